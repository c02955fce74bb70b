// Lines with a scheme or credentials: read into one entry form, saved back in the form they
// were read, and every other line read as before.
#include "ListFileFixture.h"

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

struct FormRow
{
    const char* name;
    std::string line;
    const char* host;
    int port;
    ProxyScheme scheme;
    const char* user;
    const char* password;
    bool hasPassword;
    // What the tree shows of it (never the password).
    const char* shown;
};

const FormRow kForms[] = {
    {"host:port", "proxyhost01:8080", "proxyhost01", 8080, ProxyScheme::None, "", "", false,
     "proxyhost01:8080"},
    {"user and password", "alice:s3cret@203.0.113.7:3128", "203.0.113.7", 3128, ProxyScheme::None,
     "alice", "s3cret", true, "alice@203.0.113.7:3128"},
    {"user only", "alice@203.0.113.7:3129", "203.0.113.7", 3129, ProxyScheme::None, "alice", "",
     false, "alice@203.0.113.7:3129"},
    {"empty password", "alice:@203.0.113.7:3130", "203.0.113.7", 3130, ProxyScheme::None, "alice",
     "", true, "alice@203.0.113.7:3130"},
    {"password with an at sign", "alice:p@ss@203.0.113.7:3131", "203.0.113.7", 3131,
     ProxyScheme::None, "alice", "p@ss", true, "alice@203.0.113.7:3131"},
    {"http scheme", "http://203.0.113.7:3128", "203.0.113.7", 3128, ProxyScheme::Http, "", "",
     false, "203.0.113.7:3128"},
    {"https scheme", "https://proxyhost01:443", "proxyhost01", 443, ProxyScheme::Https, "", "",
     false, "https://proxyhost01:443"},
    {"socks4", "socks4://203.0.113.7:1080", "203.0.113.7", 1080, ProxyScheme::Socks4, "", "", false,
     "socks4://203.0.113.7:1080"},
    {"socks4a", "socks4a://203.0.113.7:1080", "203.0.113.7", 1080, ProxyScheme::Socks4a, "", "",
     false, "socks4a://203.0.113.7:1080"},
    {"socks5 with credentials", "socks5://alice:s3cret@203.0.113.7:1080", "203.0.113.7", 1080,
     ProxyScheme::Socks5, "alice", "s3cret", true, "socks5://alice@203.0.113.7:1080"},
    {"socks5h with a trailing slash", "socks5h://alice@proxyhost01:1080/", "proxyhost01", 1080,
     ProxyScheme::Socks5h, "alice", "", false, "socks5h://alice@proxyhost01:1080"},
    {"percent-encoded credentials", "http://al%3Ace:p%40ss%25w%3Ard@203.0.113.7:8080",
     "203.0.113.7", 8080, ProxyScheme::Http, "al:ce", "p@ss%w:rd", true,
     "al%3Ace@203.0.113.7:8080"},
    {"an encoded user beyond ASCII, a line end in it",
     "socks5://j%C3%BCrgen%0A:pw@203.0.113.7:1081", "203.0.113.7", 1081, ProxyScheme::Socks5,
     "j\xC3\xBCrgen\n", "pw", true, "socks5://j\xC3\xBCrgen%0A@203.0.113.7:1081"},
    {"a raw user beyond ASCII", "j\xC3\xBCrgen:pw@203.0.113.7:3132", "203.0.113.7", 3132,
     ProxyScheme::None, "j\xC3\xBCrgen", "pw", true, "j\xC3\xBCrgen@203.0.113.7:3132"},
    {"seller's form", "203.0.113.7:8000:alice:s3cret", "203.0.113.7", 8000, ProxyScheme::None,
     "alice", "s3cret", true, "alice@203.0.113.7:8000"},
    {"seller's form, password with colons", "203.0.113.7:8001:alice:a:b:c", "203.0.113.7", 8001,
     ProxyScheme::None, "alice", "a:b:c", true, "alice@203.0.113.7:8001"},
};

TEST(EntryLine, EachFormIsReadAndWrittenBackAsItWas)
{
    for (const FormRow& row : kForms) {
        SCOPED_TRACE(row.name);
        ListEntry e;
        ASSERT_TRUE(ReadEntryLine(row.line, e));
        EXPECT_EQ(e.host, row.host);
        EXPECT_EQ(e.port, row.port);
        EXPECT_EQ(e.form.scheme, row.scheme);
        EXPECT_EQ(e.form.user, row.user);
        EXPECT_EQ(e.form.password, row.password);
        EXPECT_EQ(e.form.hasPassword, row.hasPassword);
        EXPECT_EQ(EntryLine(e.host, e.port, e.form), row.line);
        EXPECT_EQ(EntryShown(e.host, e.port, e.form), row.shown);
        const std::string marked = EntryShown(e.host, e.port, e.form, true);
        EXPECT_EQ(marked.find(row.password[0] ? row.password : "\x01"), std::string::npos);
        EXPECT_EQ(marked.find(":***@") != std::string::npos, row.hasPassword);
    }
}

TEST(EntryLine, AFoundSchemeMakesALineThatReadsBackWithTheSameAccount)
{
    SchemeDetection found;
    found.found = ProxyScheme::Socks5;
    for (const FormRow& row : kForms) {
        SCOPED_TRACE(row.name);
        ListEntry e;
        ASSERT_TRUE(ReadEntryLine(row.line, e));
        const EntryForm detected = DetectedForm(e.form, found);
        // A line's own scheme is never replaced; nothing found changes nothing.
        EXPECT_EQ(DetectedForm(e.form, SchemeDetection{}), e.form);
        if (row.scheme != ProxyScheme::None) {
            EXPECT_EQ(detected, e.form);
            continue;
        }
        ListEntry again;
        ASSERT_TRUE(ReadEntryLine(EntryLine(e.host, e.port, detected), again));
        EXPECT_EQ(again.form.scheme, ProxyScheme::Socks5);
        EXPECT_EQ(again.host, row.host);
        EXPECT_EQ(again.port, row.port);
        EXPECT_EQ(again.form.user, row.user);
        EXPECT_EQ(again.form.password, row.password);
        EXPECT_EQ(again.form.hasPassword, row.hasPassword);
    }
}

TEST(EntryLine, OtherLinesAreSearchedForAnAddressAsBefore)
{
    const struct
    {
        const char* name;
        std::string line;
        bool found;
        const char* host;
        int port;
    } rows[] = {
        {"unknown scheme", "ftp://proxyhost01:21", false, "", 0},
        {"a path after the address", "http://proxyhost01:80/index.html", false, "", 0},
        {"blanks in the user part", "see proxy@proxyhost01:80", true, "proxyhost01", 80},
        {"a comment after the address", "proxyhost01:80 fast", true, "proxyhost01", 80},
        {"a port with a leading zero", "alice@proxyhost01:080", true, "proxyhost01", 80},
        {"no user before the at sign", "@proxyhost01:80", true, "proxyhost01", 80},
        {"a bad percent escape", "socks5://al%4@proxyhost01:1080", false, "", 0},
        {"a host too short", "alice:pw@a.b.c:80", false, "", 0},
        {"seller's form without a password", "proxyhost01:80:alice", true, "proxyhost01", 80},
        {"seller's form without a user", "proxyhost01:80::pw", true, "proxyhost01", 80},
        {"the browser's title", "Proxy0_Title=\"proxyhost01:80\"", true, "proxyhost01", 80},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ListEntry e;
        std::string host;
        int port = 0;
        const bool before = CProxyList::FindAddress(row.line, host, port);
        EXPECT_EQ(ReadEntryLine(row.line, e), row.found);
        EXPECT_EQ(before, row.found);
        if (row.found) {
            EXPECT_EQ(e.host, row.host);
            EXPECT_EQ(e.port, row.port);
            EXPECT_EQ(host, row.host);
            EXPECT_TRUE(e.form.IsPlain());
            EXPECT_EQ(e.form, EntryForm{});
        }
    }
}

TEST(EntryLine, SchemesAreReadInAnyCaseAndWrittenInLowerCase)
{
    ListEntry e;
    ASSERT_TRUE(ReadEntryLine("SOCKS5://proxyhost01:1080", e));
    EXPECT_EQ(e.form.scheme, ProxyScheme::Socks5);
    EXPECT_EQ(EntryLine(e.host, e.port, e.form), "socks5://proxyhost01:1080");
}

TEST_F(ListFileTest, EveryFormLoadsSavesAndLoadsAgainToTheSameBytes)
{
    std::string bytes;
    for (const FormRow& row : kForms)
        bytes += row.line + "\r\n";
    const std::string path = dir.file("mixed.txt");
    WriteFileBytes(path, bytes);
    list.LoadFile(path);
    ASSERT_EQ(list.m_nCount, static_cast<int>(std::size(kForms)));
    EXPECT_FALSE(list.SaveLosesFileContent());
    EXPECT_EQ(list.FormatFile(), bytes);
    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(ReadFileBytes(path), bytes);
    EXPECT_EQ(names(), std::vector<std::string>{"mixed.txt"});

    CProxyList again;
    again.LoadFile(path);
    ASSERT_EQ(again.m_nCount, list.m_nCount);
    for (int i = 0; i < list.m_nCount; ++i) {
        SCOPED_TRACE(kForms[i].name);
        EXPECT_EQ(again.m_strHost[i], list.m_strHost[i]);
        EXPECT_EQ(again.m_nPort[i], list.m_nPort[i]);
        EXPECT_EQ(again.m_form[i], list.m_form[i]);
    }
}

TEST_F(ListFileTest, DuplicatesAreTheSameSchemeUserHostAndPort)
{
    const std::string path = dir.file("accounts.txt");
    WriteFileBytes(path, "alice:one@proxyhost01:80\r\n"
                         "bob:two@proxyhost01:80\r\n"            // another account: kept
                         "proxyhost01:80:alice:three\r\n"        // alice again, another password
                         "socks5://alice:one@proxyhost01:80\r\n" // another scheme: kept
                         "proxyhost01:80\r\n"                    // no account: kept
                         "proxyhost01:80 again\r\n");            // the same plain entry
    list.LoadFile(path);
    EXPECT_EQ(hosts(), "proxyhost01:80;proxyhost01:80;proxyhost01:80;proxyhost01:80;");
    ASSERT_EQ(list.m_nCount, 4);
    EXPECT_EQ(list.Line(0), "alice:one@proxyhost01:80");
    EXPECT_EQ(list.Line(1), "bob:two@proxyhost01:80");
    EXPECT_EQ(list.Line(2), "socks5://alice:one@proxyhost01:80");
    EXPECT_EQ(list.Line(3), "proxyhost01:80");
    EXPECT_TRUE(list.SaveLosesFileContent());

    // Paste follows the same rule, and keeps the whole entry.
    EXPECT_EQ(list.Paste("carol:pw@proxyhost01:80\r\nbob:other@proxyhost01:80", 0), 0);
    EXPECT_EQ(list.m_nCount, 5);
    EXPECT_EQ(list.Line(0), "carol:pw@proxyhost01:80");
}

TEST_F(ListFileTest, TheBrowsersFormatDropsSchemesAndCredentialsAsALossySave)
{
    const std::string path = dir.file("browser.txt");
    WriteFileBytes(path, "[Proxy]\r\nCount=0\r\n");
    list.LoadFile(path);
    list.m_bSleipnir = true;
    EXPECT_FALSE(list.SaveLosesFileContent());
    list.Paste("socks5://alice:s3cret@proxyhost01:1080", 0);
    ASSERT_EQ(list.m_nCount, 1);
    EXPECT_TRUE(list.SaveLosesFileContent());
    bool backedUp = false;
    ASSERT_TRUE(list.SaveFile(&backedUp));
    EXPECT_TRUE(backedUp);
    const std::string saved = ReadFileBytes(path);
    EXPECT_EQ(saved, "[Proxy]\r\nCount=1\r\nProxy0_Title=\"proxyhost01:1080\"\r\n"
                     "Proxy0_HTTP=\"proxyhost01\"\r\nProxy0_HTTPPort=1080\r\n");
    EXPECT_EQ(ReadFileBytes(path + kBackupSuffix), "[Proxy]\r\nCount=0\r\n");
}

TEST_F(ListFileTest, ALineReadInAnotherSpellingIsALossySave)
{
    const struct
    {
        const char* name;
        const char* line;
        const char* saved;
    } rows[] = {
        {"upper-case scheme", "HTTP://proxyhost01:80", "http://proxyhost01:80"},
        {"needless escape", "socks5://%61lice@proxyhost01:1080", "socks5://alice@proxyhost01:1080"},
        {"raw byte beyond ASCII", "http://j\xC3\xBCrgen@proxyhost01:80",
         "http://j%C3%BCrgen@proxyhost01:80"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file(std::string(row.name) + ".txt");
        WriteFileBytes(path, std::string(row.line) + "\r\n");
        list.LoadFile(path);
        ASSERT_EQ(list.m_nCount, 1);
        EXPECT_TRUE(list.SaveLosesFileContent());
        EXPECT_EQ(list.FormatFile(), std::string(row.saved) + "\r\n");
    }
}

} // namespace
