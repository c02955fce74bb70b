// The browser's proxy file as the browser itself writes it: titles the user named, other
// keys between an entry's lines.
#include "ListFileFixture.h"

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

std::string entry(int n, const std::string& title, const std::string& host, const std::string& port)
{
    const std::string p = "Proxy" + std::to_string(n);
    return p + "_Title=\"" + title + "\"\r\n" + p + "_HTTP=\"" + host + "\"\r\n" + p +
           "_HTTPPort=" + port + "\r\n";
}

TEST_F(ListFileTest, AnEntryWhoseTitleIsANameTakesItsAddressLines)
{
    const std::string head = "[Proxy]\r\nCount=2\r\n";
    const struct
    {
        const char* name;
        std::string bytes;
        const char* hosts;
    } rows[] = {
        {"titles that are names",
         head + entry(0, "Tokyo fast", "proxyhost01", "8080") +
             entry(1, "Osaka", "proxyhost02", "81"),
         "proxyhost01:8080;proxyhost02:81;"},
        {"a name between titles with addresses",
         head + entry(0, "proxyhost01:80", "proxyhost01", "80") +
             entry(1, "Tokyo", "proxyhost02", "81") +
             entry(2, "proxyhost03:82", "proxyhost03", "82"),
         "proxyhost01:80;proxyhost02:81;proxyhost03:82;"},
        // The title's address wins over the entry's address lines, as it always has.
        {"a title with another address",
         head + entry(0, "Tokyo proxyhost09:90", "proxyhost01", "80"), "proxyhost09:90;"},
        {"a name with a colon but no port", head + entry(0, "Tokyo: fast", "proxyhost01", "80"),
         "proxyhost01:80;"},
        {"the last entry without a line end",
         head + entry(0, "Tokyo", "proxyhost01", "80")
                    .substr(0, entry(0, "Tokyo", "proxyhost01", "80").size() - 2),
         "proxyhost01:80;"},
        // The browser keeps more keys per proxy, in its own order.
        {"other keys and another order",
         head +
             "Proxy0_HTTPPort=80\r\nProxy0_HTTPS=\"secure.host\"\r\nProxy0_HTTP=\"proxyhost01\"\r\n"
             "Proxy0_Title=\"Tokyo\"\r\nProxy0_Enable=1\r\n",
         "proxyhost01:80;"},
        {"no title at all", head + "Proxy0_HTTP=\"proxyhost01\"\r\nProxy0_HTTPPort=80\r\n",
         "proxyhost01:80;"},
        {"a quoted port",
         head +
             "Proxy0_Title=\"Tokyo\"\r\nProxy0_HTTP=\"proxyhost01\"\r\nProxy0_HTTPPort=\"80\"\r\n",
         "proxyhost01:80;"},
        {"the same proxy twice",
         head + entry(0, "Tokyo", "proxyhost01", "80") +
             entry(1, "proxyhost01:80", "proxyhost01", "80"),
         "proxyhost01:80;"},
        // The address lines follow the rules of an address anywhere, and the whole value
        // is the host.
        {"host with a space", head + entry(0, "Tokyo", "proxy host01", "80"), ""},
        {"host too short", head + entry(0, "Tokyo", "a.b.c", "80"), ""},
        {"host with two dots in a row", head + entry(0, "Tokyo", "proxy..host01", "80"), ""},
        {"empty host", head + entry(0, "Tokyo", "", "80"), ""},
        {"port 0", head + entry(0, "Tokyo", "proxyhost01", "0"), ""},
        {"port 65536", head + entry(0, "Tokyo", "proxyhost01", "65536"), ""},
        {"port with letters", head + entry(0, "Tokyo", "proxyhost01", "80x"), ""},
        {"no port", head + "Proxy0_Title=\"Tokyo\"\r\nProxy0_HTTP=\"proxyhost01\"\r\n", ""},
        // An HTTP line of another entry does not complete this one.
        {"address lines of two entries",
         head + "Proxy0_Title=\"Tokyo\"\r\nProxy0_HTTP=\"proxyhost01\"\r\nProxy1_HTTPPort=80\r\n",
         ""},
        // Only the browser's file is read so.
        {"not the browser's file",
         "Proxy0_Title=\"Tokyo\"\r\nProxy0_HTTP=\"proxyhost01\"\r\nProxy0_HTTPPort=80\r\n", ""},
    };
    const std::string path = dir.file("proxy.ini");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(path, row.bytes);
        list.LoadFile(path);
        EXPECT_EQ(hosts(), row.hosts);
    }
}

TEST_F(ListFileTest, ABrowserFileOfNamedTitlesIsWrittenBackWithItsEntries)
{
    const std::string path = dir.file("proxy.ini");
    const std::string old =
        "[Proxy]\r\nCount=2\r\n" + entry(0, "Tokyo fast", "proxyhost01", "8080") +
        "Proxy0_HTTPS=\"proxyhost01\"\r\n" + entry(1, "Osaka", "proxyhost02", "81");
    WriteFileBytes(path, old);
    list.LoadFile(path);
    list.m_bSleipnir = HasSleipnirHeader(path);
    ASSERT_TRUE(list.m_bSleipnir);
    ASSERT_EQ(hosts(), "proxyhost01:8080;proxyhost02:81;");
    bool backedUp = false;
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_EQ(ReadFileBytes(path), "[Proxy]\r\nCount=2\r\n" +
                                       entry(0, "proxyhost01:8080", "proxyhost01", "8080") +
                                       entry(1, "proxyhost02:81", "proxyhost02", "81"));
    // The names and the browser's other keys are only in the backup now.
    EXPECT_TRUE(backedUp);
    EXPECT_EQ(ReadFileBytes(path + ".QuorvantelixBak"), old);
    list.LoadFile(path);
    EXPECT_EQ(hosts(), "proxyhost01:8080;proxyhost02:81;");
}

} // namespace
