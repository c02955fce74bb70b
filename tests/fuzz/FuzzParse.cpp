// ParseAddress, the line forms and Paste on arbitrary text, into a list that may already be full.
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    CProxyList list;
    list.Clear();
    const int prefill = data[0] % (MAX_PROXY + 1);
    for (int i = 0; i < prefill; ++i)
        list.Insert("host" + std::to_string(10000 + i), 8080, i);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const int position = data[1] % (list.m_nCount + 2);

    std::string host;
    int port = 0;
    if (list.ParseAddress(text, host, port)) {
        FUZZ_CHECK(fuzzsupport::validHost(host));
        FUZZ_CHECK(port >= 1 && port <= 65535);
    }

    // An entry read from a line is written back as a line that reads as the same entry.
    ListEntry entry;
    if (ReadEntryLine(text, entry)) {
        FUZZ_CHECK(fuzzsupport::validHost(entry.host));
        ListEntry again;
        const std::string line = EntryLine(entry.host, entry.port, entry.form);
        FUZZ_CHECK(ReadEntryLine(line, again));
        FUZZ_CHECK(again.host == entry.host && again.port == entry.port &&
                   again.form == entry.form);
    }

    const int before = list.m_nCount;
    const int last = list.Paste(text.c_str(), position);
    FUZZ_CHECK(last == -1 || (last >= std::min(position, before) && last < MAX_PROXY));
    FUZZ_CHECK(last != -1 || list.m_nCount == before);
    fuzzsupport::CheckList(list);
    return 0;
}
