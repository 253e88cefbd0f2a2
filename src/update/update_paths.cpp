// The application's name as a file name, for the update check's state
// folder and the launcher's stamp of its last check.
#include "update/update_paths.h"

#include "platform/text.h"

bool appendUpdateName(char* dst, size_t capacity, const char* application) {
  bool fits = true;
  for (const char* c = application; *c != '\0'; ++c) {
    bool kept = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_' ||
                *c == '-' || *c == ' ';
    char one[2] = {kept ? *c : '-', '\0'};
    fits = text::appendTo(dst, capacity, one) && fits;
  }
  return fits;
}
