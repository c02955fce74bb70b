/*
 * Reads whole files through OpenRegularFile and holds the one seam that both platforms'
 * ReplaceFileContents run their steps through.
 */
#include "platform/Files.h"

namespace platform {

ReplaceStepSeam& ReplaceSteps()
{
    static ReplaceStepSeam seam(
        [](ReplaceStep, const std::function<bool()>& step) { return step(); });
    return seam;
}

bool ReadFileContents(const std::string& path, std::string& out)
{
    out.clear();
    const UniqueFile file = OpenRegularFile(path);
    if (!file)
        return false;
    char block[64 * 1024];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, file.get());
        out.append(block, n);
        // A short block is either the end or an error; a file of exactly 65536 bytes takes a
        // second, empty read.
        if (n < sizeof block)
            return std::ferror(file.get()) == 0;
    }
}

} // namespace platform
