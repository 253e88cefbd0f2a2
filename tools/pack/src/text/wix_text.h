// Text that the WiX tools (wixl, and the WiX toolset's candle and light)
// would change before it reaches the package: their preprocessor expands
// $(env.NAME), $(sys.NAME) and $(var.NAME) from the build machine, and
// light's binder !(loc.NAME), !(wix.NAME) and !(bind.NAME).
#pragma once

#include <string>

namespace qpack {

// Why a text written into the WiX source would not reach the package as
// written, as a clause ("holds '$(', which ..."); "" when it would once
// wixText has escaped it.
std::string wixTextFault(const std::string& text);

// The text with each '$' doubled, as both tools read a '$' that starts no
// reference. A text wixTextFault refuses has no such form: wixl keeps one
// '$' of a run of them and expands "$$(" all the same, so "$(" and "$$" are
// refused rather than escaped.
std::string wixText(const std::string& text);

}  // namespace qpack
