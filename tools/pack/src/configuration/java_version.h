// Java versions as the launcher reads a configured bound (runtime.min_version,
// [[jvm.when]] min_version and max_version): the versions it can compare, and
// where one range is empty.
#pragma once

#include <string>

namespace qpack::reading {

// A bound's numbers after the leading "1." of the old form: "1.8.0_281" is
// 8, 0, 281; parts counts the numbers given (a missing one is 0).
struct JavaVersion {
  int major = 0;
  int minor = 0;
  int update = 0;
  int parts = 0;
};

// Why the launcher cannot compare text as a version ("" when it can, and
// *version holds it). The launcher splits a bound at "." and "_", pads each
// part to three digits and compares the texts byte by byte: a part that is
// no number of up to three digits compares out of order, and a fourth part
// is dropped.
std::string javaVersionFault(const std::string& text, JavaVersion* version);

// Whether a runtime version lies at or above min and at or below max. The
// launcher holds every update of a [[jvm.when]] max_version that names none
// ("18" holds 18.0.2); runtime.max_version holds only what it names.
bool rangeHoldsAVersion(const JavaVersion& min, const JavaVersion& max, bool maxHoldsItsUpdates);

}  // namespace qpack::reading
