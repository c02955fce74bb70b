#pragma once

#include <cstddef>
#include <string>

namespace platform {

// How a safe replacement names its temporary file beside the target: a hidden name that is
// clearly ours, ".NAME.qvtmp-" followed by six letters or digits.
inline constexpr std::size_t kTempSuffixLength = 6;

// ".NAME.qvtmp-" for the target file named `baseName`.
std::string TempNamePrefix(const std::string& baseName);

// True when `suffix` (what follows the prefix in a directory entry) is exactly six letters or
// digits, as a temporary file of ours has; anything else beside the target is the user's.
bool IsTempSuffix(const char* suffix);

} // namespace platform
