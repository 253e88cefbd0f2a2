#include "configuration/java_version.h"

#include <tuple>
#include <vector>

namespace qpack::reading {

namespace {
// The launcher pads each part to this width, so that text order is version order.
constexpr std::size_t kPartDigits = 3;
// Major, minor and update.
constexpr std::size_t kMostParts = 3;
}  // namespace

std::string javaVersionFault(const std::string& text, JavaVersion* version) {
  const std::string kForm =
      "; give one to three numbers of up to three digits separated by dots, as \"17\", "
      "\"17.0.2\" or \"1.8.0_281\"";
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end = 0; end != std::string::npos; start = end + 1) {
    end = text.find_first_of("._", start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  for (const std::string& part : parts) {
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) {
      return "is no version the launcher can compare" + kForm;
    }
    if (part.size() > kPartDigits) {
      return "has a part of more than three digits, which the launcher compares out of order" + kForm;
    }
  }
  // The old form's leading "1" is no part of its own: "1.8" is 8 (and "1"
  // alone is 0, as the launcher reads it).
  if (parts[0] == "1") parts.erase(parts.begin());
  if (parts.size() > kMostParts) {
    return "has " + std::to_string(parts.size()) +
           " parts; the launcher compares major, minor and update (\"21.0.2\" "
           "of \"21.0.2.13\") and drops the rest";
  }
  int* fields[kMostParts] = {&version->major, &version->minor, &version->update};
  *version = JavaVersion{};
  for (std::size_t i = 0; i < parts.size(); ++i) *fields[i] = std::stoi(parts[i]);
  version->parts = static_cast<int>(parts.size());
  return "";
}

bool rangeHoldsAVersion(const JavaVersion& min, const JavaVersion& max, bool maxHoldsItsUpdates) {
  if (maxHoldsItsUpdates && max.parts < 3) return std::tie(min.major, min.minor) <= std::tie(max.major, max.minor);
  return std::tie(min.major, min.minor, min.update) <= std::tie(max.major, max.minor, max.update);
}

}  // namespace qpack::reading
