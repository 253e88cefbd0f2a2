// The one line that says where a packed launcher will look for Java.
#pragma once

#include <string>

#include "configuration/pack_plan.h"

namespace qpack {

// "looks for Java in ..." for [runtime] paths and min_version as the plan
// holds them: the paths in their order, then (only with a minimum version)
// the registry. UTF-8.
std::string runtimeSearchSummary(const PackPlan& plan);

}  // namespace qpack
