#include "platform/Files.h"

namespace platform {

ReplaceStepSeam& ReplaceSteps()
{
    static ReplaceStepSeam seam(
        [](ReplaceStep, const std::function<bool()>& step) { return step(); });
    return seam;
}

} // namespace platform
