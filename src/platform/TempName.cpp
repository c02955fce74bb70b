/*
 * Builds and checks the names of temporary files.
 */
#include "platform/TempName.h"

namespace platform {

std::string TempNamePrefix(const std::string& baseName) { return "." + baseName + ".qvtmp-"; }

bool IsTempSuffix(const char* suffix)
{
    // n ends as the length, so an empty, shorter or longer suffix fails the final comparison.
    std::size_t n = 0;
    for (; suffix[n] != '\0'; ++n) {
        const char c = suffix[n];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return n == kTempSuffixLength;
}

} // namespace platform
