// Any bytes as an MSI for --inspect: the Property table and the summary's
// package code are read or refused with a FormatError (any other exception
// aborts); what is read is UTF-8 and named once; the inspection's TOML
// reads back as TOML with the product's name as read; and stamping a
// package code that reads writes within the summary stream alone.
#include <algorithm>
#include <set>

#include <toml++/toml.h>

#include "../fuzz_check.h"
#include "installer/compound_file.h"
#include "installer/msi_inspector.h"
#include "installer/msi_reader.h"
#include "installer/msi_summary.h"
#include "text/codepage.h"

using namespace qpack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteSource msi(Bytes(data, data + size));
  std::vector<MsiProperty> properties;
  try {
    properties = readMsiProperties(msi);
  } catch (const FormatError&) {
    properties.clear();
  }
  std::set<std::string> names;
  for (const MsiProperty& p : properties) {
    FUZZ_CHECK(isUtf8(p.name) && isUtf8(p.value));
    FUZZ_CHECK(!p.name.empty() && names.insert(p.name).second);
    FUZZ_CHECK(p.name.size() <= 3 * size && p.value.size() <= 3 * size);  // a byte is at most three in UTF-8
  }
  std::string packageCode;
  try {
    packageCode = msiPackageCode(msi);
  } catch (const FormatError&) {
  }
  if (!properties.empty()) {
    MsiInspection inspection = inspectMsi(msi, "fuzz.msi");
    toml::parse_result parsed = toml::parse(inspection.toml);
    FUZZ_CHECK(parsed.succeeded());
    const toml::table* installer = parsed.table()["installer"].as_table();
    FUZZ_CHECK(installer != nullptr && (*installer)["scope"].is_string());
    for (const MsiProperty& p : properties) {
      if (p.name == "ProductName") FUZZ_CHECK((*installer)["name"].value<std::string>() == p.value);
    }
  }
  if (packageCode.empty()) return 0;
  // Stamping writes within the summary stream's bytes and nowhere else.
  FUZZ_CHECK(packageCode.size() == 38);
  ByteSource stamped = stampedMsi(msi, "6F0B7E1C-2C4D-4E8A-9B1F-3A5C7D9E0F12", 0);
  FUZZ_CHECK(stamped.size() == size);
  std::string code = msiPackageCode(stamped);
  FUZZ_CHECK(code.size() == 38 && code.front() == '{' && code.back() == '}');
  // The stamped bytes with the summary's put back are the input.
  Bytes after = stamped.readAll(size);
  CompoundFile file(msi);
  for (const FileExtent& extent :
       file.extents(*file.findStreams({{u"\x05SummaryInformation", "summary"}}).front(), "summary")) {
    std::copy(data + extent.offset, data + extent.offset + extent.size,
              after.begin() + static_cast<std::ptrdiff_t>(extent.offset));
  }
  FUZZ_CHECK(std::equal(after.begin(), after.end(), data));
  return 0;
}
