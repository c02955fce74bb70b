#include "cli/BigRunOutput.h"
#include "proxylist/ProxyList.h"

#include <gtest/gtest.h>

// A plain entry's line is written straight from its record: byte for byte the line of its
// JSON object, for every kind of figure and text the record holds.
TEST(BigEntryJsonLine, APlainEntrysLineIsItsObjectsLine)
{
    const struct
    {
        const char* host;
        int port, list, tries, successes;
        double total;
        bool givenUp;
        int status;
        const char* log;
    } rows[] = {
        {"127.1.0.1", 8080, 0, 3, 3, 0.603, false, STATUS_OK,
         "Connecting to 127.1.0.1:8080\r\nOK! ( time: [0.201] sec )\r\n\r\n"},
        {"10.0.0.2", 1, 3, 3, 0, 0.0, false, STATUS_NG, "Wrong data.\t\"\\\x01\r\n"},
        {"proxy.example", 65535, 1, 1, 1, 2.0, true, STATUS_OK, ""},
        // Bytes above ASCII, one of them no UTF-8.
        {"h\xc3\xa9te\xff", 3128, 2, 2, 1, 5.25, false, STATUS_SLOW, "\xe6\x97\xa5"},
        {"127.0.0.1", 80, 0, 0, 0, 0.0, false, STATUS_UNCHECKED, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        BigRunLists lists;
        lists.repeat = 3;
        RunEntry e;
        e.host = row.host;
        e.port = row.port;
        e.list = static_cast<std::int8_t>(row.list);
        e.tries = static_cast<std::int16_t>(row.tries);
        e.successes = static_cast<std::int16_t>(row.successes);
        e.totalTime = row.total;
        e.givenUp = row.givenUp;
        e.status = static_cast<std::int8_t>(row.status);
        e.log = row.log;
        lists.entries.push_back(e);
        const RunEntry& held = lists.entries[0];
        EXPECT_EQ(BigEntryJsonLine(lists, held, 41, false),
                  BigEntryObjectLine(lists, held, 41, false));
    }
}
