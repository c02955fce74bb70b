// LoadFile on arbitrary bytes (the rule of a lossy save checked against them), then a
// save-load round trip in both formats.
#include "FuzzSupport.h"

#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& in = fuzzsupport::ScratchPath("input.txt");
    {
        std::ofstream f(in, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CProxyList list;
    list.LoadFile(in);
    fuzzsupport::CheckList(list);
    FUZZ_CHECK(list.m_strListFile == in);
    // A save loses what the file held exactly when it would write other bytes.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (bool sleipnir : {false, true}) {
        CProxyList probe = list;
        probe.m_bSleipnir = sleipnir;
        FUZZ_CHECK(probe.SaveLosesFileContent() == (size > 0 && probe.FormatFile() != bytes));
    }
    for (bool sleipnir : {false, true}) {
        CProxyList copy = list;
        copy.m_strListFile = fuzzsupport::ScratchPath("output.txt");
        copy.m_bSleipnir = sleipnir;
        FUZZ_CHECK(copy.SaveFile());
        FUZZ_CHECK(HasSleipnirHeader(copy.m_strListFile) == sleipnir);
        CProxyList again;
        again.LoadFile(copy.m_strListFile);
        // The browser's format keeps the addresses alone: two accounts of one proxy are one
        // entry there.
        CProxyList expected = list;
        if (sleipnir) {
            std::string addresses;
            for (int i = 0; i < list.m_nCount; ++i)
                addresses += list.Address(i) + "\n";
            expected.Clear();
            expected.Paste(addresses.c_str(), 0);
        }
        FUZZ_CHECK(fuzzsupport::SameEntries(expected, again));
    }
    return 0;
}
