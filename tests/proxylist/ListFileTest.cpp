/*
 * Loads proxy lists from files in a temporary directory, saves them back and compares hosts,
 * counters and raw bytes. LoadFile fills the list from a path, binds that path in m_strListFile
 * and leaves its tallies in m_load; SaveFile then writes to the bound path, in the format that
 * m_bSleipnir selects. Tests that save without loading therefore clear the list and set
 * m_strListFile themselves. The last test leaves the list aside and drives the layer that makes a
 * file's bytes in pieces and compares them with an open file.
 */
#include "ListFileFixture.h"
#include "OrdinaryUser.h"
#include "TempDir.h"
#include "platform/MessageBox.h"
#include "proxylist/ProxyList.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// Of the four lines two survive: the text without an address and the second proxyhost01:80 are
// dropped, and the order of first appearance is kept.
TEST_F(ListFileTest, PlainFileSkipsJunkAndDuplicates)
{
    const std::string path = dir.file("list.txt");
    for (const char* eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        const std::string e = eol;
        // The last line has no line end and must still be read.
        WriteFileBytes(path, "proxyhost01:80" + e + "some other text" + e + "proxyhost01:80" + e +
                                 "proxyhost02:81");
        list.LoadFile(path);
        EXPECT_EQ(hosts(), "proxyhost01:80;proxyhost02:81;");
        EXPECT_EQ(list.m_strListFile, path);
        EXPECT_FALSE(list.m_bSleipnir);
        EXPECT_EQ(list.m_nStatus[1], STATUS_UNCHECKED);
    }
}

// Every kind of line end ends a line, a CR LF split between two reads included, and a
// file of lone CRs is saved as one line per address.
TEST_F(ListFileTest, EveryKindOfLineEndEndsALine)
{
    const std::string path = dir.file("list.txt");
    // Padding that puts the CR of a CR LF at the last byte of the reader's first read.
    const std::string pad = std::string(64 * 1024 - 1 - 14, ' ') + "a.example:1000";
    // pad is 65521 spaces plus the 14 bytes of a.example:1000, so the CR sits at offset 65535 and
    // its LF at 65536, the first byte of the next 64 KiB. A reader that forgot the CR in between
    // would see an extra empty line, and noAddress would be 1 instead of 0.
    const struct
    {
        const char* name;
        std::string bytes;
        std::string hosts;
        // Lines that yield no address. In the mixed row the two CRs after port 1002 end that line
        // and then an empty one, hence the 1.
        int noAddress;
    } rows[] = {
        {"lone CR", "10.1.0.1:1000\r10.1.0.2:1001\r", "10.1.0.1:1000;10.1.0.2:1001;", 0},
        {"mixed", "10.1.0.1:1000\r\n10.1.0.2:1001\n10.1.0.3:1002\r\r10.1.0.4:1003",
         "10.1.0.1:1000;10.1.0.2:1001;10.1.0.3:1002;10.1.0.4:1003;", 1},
        {"CR LF across reads", pad + "\r\n10.1.0.2:1001\r\n", "a.example:1000;10.1.0.2:1001;", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(path, row.bytes);
        list.LoadFile(path);
        EXPECT_EQ(hosts(), row.hosts);
        EXPECT_EQ(list.m_load.noAddress, row.noAddress);
    }
    // Saving writes CR LF whatever ended the lines on loading: the 28 bytes of the lone CR row
    // become 30.
    WriteFileBytes(path, rows[0].bytes);
    list.LoadFile(path);
    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(ReadFileBytes(path), "10.1.0.1:1000\r\n10.1.0.2:1001\r\n");
}

TEST_F(ListFileTest, SaveAndReloadInBothFormats)
{
    const std::string path = dir.file("list.txt");
    // An empty list still gives a file: no bytes at all in the plain format, the header and a zero
    // count in the other.
    list.Clear();
    list.m_strListFile = path;
    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(ReadFileBytes(path), "");
    list.m_bSleipnir = true;
    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(ReadFileBytes(path), "[Proxy]\r\nCount=0\r\n");

    list.Insert("proxyhost01", 80, 0);
    list.Insert("proxyhost02", 81, 1);
    // Try count and log live in memory only. The expected bytes have no place for them, so the
    // reload below must start again from 0 and an empty log.
    list.m_nTry[0] = 5;
    list.m_strLog[0] = "old log";
    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(ReadFileBytes(path), "[Proxy]\r\n"
                                   "Count=2\r\n"
                                   "Proxy0_Title=\"proxyhost01:80\"\r\n"
                                   "Proxy0_HTTP=\"proxyhost01\"\r\n"
                                   "Proxy0_HTTPPort=80\r\n"
                                   "Proxy1_Title=\"proxyhost02:81\"\r\n"
                                   "Proxy1_HTTP=\"proxyhost02\"\r\n"
                                   "Proxy1_HTTPPort=81\r\n");
    EXPECT_TRUE(HasSleipnirHeader(path));

    list.LoadFile(path);
    EXPECT_EQ(hosts(), "proxyhost01:80;proxyhost02:81;");
    EXPECT_EQ(list.m_nTry[0], 0);
    EXPECT_TRUE(list.m_strLog[0].empty());
    // Loading clears the format flag even though this file has the header, so the next save turns
    // the file into a plain one.
    EXPECT_FALSE(list.m_bSleipnir);

    ASSERT_TRUE(list.SaveFile());
    EXPECT_EQ(ReadFileBytes(path), "proxyhost01:80\r\nproxyhost02:81\r\n");
    EXPECT_FALSE(HasSleipnirHeader(path));
}

// The header counts only as the exact first line, ended by CR LF, LF or the end of the file.
TEST_F(ListFileTest, SleipnirHeaderTest)
{
    const struct
    {
        const char* name;
        std::string bytes;
        bool sleipnir;
    } rows[] = {
        {"CR LF", "[Proxy]\r\nCount=0\r\n", true},
        {"LF", "[Proxy]\nCount=0\n", true},
        {"alone", "[Proxy]", true},
        {"trailing space", "[Proxy] \r\n", false},
        {"lower case", "[proxy]\r\n", false},
        {"second line", "\r\n[Proxy]\r\n", false},
        {"longer", "[Proxy]abc\r\n", false},
        {"empty", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(dir.file("f"), row.bytes);
        EXPECT_EQ(HasSleipnirHeader(dir.file("f")), row.sleipnir);
    }
    // A missing file and a directory both answer false.
    EXPECT_FALSE(HasSleipnirHeader(dir.file("missing")));
    EXPECT_FALSE(HasSleipnirHeader(dir.path()));
}

// The file holds host1000 to host1149. Entry 99 must be host1099, which shows that the earliest
// lines are kept and the later ones dropped.
TEST_F(ListFileTest, OnlyTheFirstHundredDistinctAddressesLoad)
{
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "host" + std::to_string(1000 + i) + ":8080\r\n";
    const std::string path = dir.file("many.txt");
    WriteFileBytes(path, text);
    list.LoadFile(path);
    ASSERT_EQ(list.m_nCount, 100);
    EXPECT_EQ(list.m_strHost[99], "host1099");
    // The save makes the cut lasting: the file shrinks from 150 lines to 100 lines of 15 bytes,
    // 1500 in all.
    ASSERT_TRUE(list.SaveFile());
    list.LoadFile(path);
    EXPECT_EQ(list.m_nCount, 100);
    EXPECT_EQ(ReadFileBytes(path).size(), 100u * std::string("host1000:8080\r\n").size());
}

TEST_F(ListFileTest, LoadCountsTheAddressesLeftOutAndTheLinesWithout)
{
    std::string hundred, fifty;
    for (int i = 0; i < 150; ++i)
        (i < 100 ? hundred : fifty) += "host" + std::to_string(1000 + i) + ":8080\r\n";
    const std::string longRun(10 * 1024 * 1024, 'x');
    // In the Sleipnir row only the two title lines of the eight yield an address; the header, the
    // count line and the two HTTP and two HTTPPort lines make up the 6 without one.
    const struct
    {
        const char* name;
        std::string bytes;
        int count;
        // leftOut counts lines whose new address found no room, noAddress those that yield none. A
        // repeat of an entry already held counts in neither.
        long long leftOut, noAddress;
    } rows[] = {
        {"150 distinct", hundred + fifty, 100, 50, 0},
        {"junk, an empty line, a repeat",
         "proxyhost01:80\r\nsome other text\r\n\r\nproxyhost01:80\r\nproxyhost02:81", 2, 0, 2},
        // A repeat of an entry held is no loss; a new address past the capacity is, each time.
        {"repeats past the capacity",
         hundred + "host1000:8080\r\nnew.host1:1\nnew.host1:1\nnew.host2:8080\n", 100, 3, 0},
        {"Sleipnir file of two",
         "[Proxy]\r\nCount=2\r\nProxy0_Title=\"proxyhost01:80\"\r\nProxy0_HTTP=\"proxyhost01\"\r\n"
         "Proxy0_HTTPPort=80\r\nProxy1_Title=\"proxyhost02:81\"\r\nProxy1_HTTP=\"proxyhost02\"\r\n"
         "Proxy1_HTTPPort=81\r\n",
         2, 0, 6},
        // Only the start of a very long line is looked at, so memory stays small.
        {"address behind a long run on its line", longRun + " proxyhost01:80\nproxyhost02:81\n", 1,
         0, 1},
        {"address behind a short run on its line", std::string(1000, 'x') + " proxyhost01:80", 1, 0,
         0},
        {"one line end", "\n", 0, 0, 1},
        {"empty", "", 0, 0, 0},
    };
    const std::string path = dir.file("list.txt");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(path, row.bytes);
        list.LoadFile(path);
        EXPECT_EQ(list.m_nCount, row.count);
        EXPECT_EQ(list.m_load.leftOut, row.leftOut);
        EXPECT_EQ(list.m_load.noAddress, row.noAddress);
        // An empty file is not a failed read: it gives no entries either, but unreadable stays
        // false.
        EXPECT_FALSE(list.m_load.unreadable);
    }
}

TEST_F(ListFileTest, AReadOnlyFileIsNotReplaced)
{
    // Permission bits do not hold root back, so the load and the save run as an ordinary user, and
    // the test is skipped where none is available.
    std::string why;
    if (!testsupport::OrdinaryUserAvailable(why))
        GTEST_SKIP() << why;
    namespace fs = std::filesystem;
    const std::string path = dir.file("mine.txt");
    const std::string old = "proxyhost01:80\r\nproxyhost02:81\r\n";
    WriteFileBytes(path, old);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    testsupport::HandToOrdinaryUser(dir.path());
    testsupport::RunAsOrdinaryUser([&] {
        list.LoadFile(path);
        EXPECT_EQ(list.m_nCount, 2);
        // The other format makes the bytes to be saved differ from those on disk, so the save
        // really has something to replace.
        list.m_bSleipnir = true;
        const platform::FileFailure failure = failedSave();
        EXPECT_EQ(failure.path, path);
        EXPECT_EQ(failure.action, platform::FileFailure::Action::Create);
    });
    EXPECT_EQ(ReadFileBytes(path), old);
    // A refused save must not leave a temporary file beside its target either.
    EXPECT_EQ(names(), std::vector<std::string>{"mine.txt"});
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

// A leftover is known by the whole shape of its name: a dot, the target's name, .qvtmp- and
// exactly six characters. The look-alikes miss it in turn by a seventh character, by having only
// five, by another target's name, by lacking the marker and by lacking the leading dot.
TEST_F(ListFileTest, ASaveClearsOnlyTheTemporaryFilesItsTargetLeftBehind)
{
    const std::string path = dir.file("list.txt");
    WriteFileBytes(path, "old.content:1\r\n");
    // What saves of list.txt that were killed before their rename leave behind...
    for (const char* stale : {".list.txt.qvtmp-a1B2c3", ".list.txt.qvtmp-ZZZZZZ"})
        WriteFileBytes(dir.file(stale), "half");
    // ...and names that only look alike.
    const std::vector<std::string> others = {".list.txt.qvtmp-a1B2c3d", ".list.txt.qvtmp-notes",
                                             ".other.txt.qvtmp-a1B2c3", "list.txt.a1B2c3",
                                             "list.txt.qvtmp-a1B2c3"};
    for (const std::string& name : others)
        WriteFileBytes(dir.file(name), "keep");
    list.Clear();
    list.Insert("proxyhost01", 80, 0);
    list.m_strListFile = path;
    ASSERT_TRUE(list.SaveFile());
    std::vector<std::string> expected = others;
    expected.push_back("list.txt");
    // names() returns its result sorted, so the expected names need the same order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(ReadFileBytes(path), "proxyhost01:80\r\n");
}

TEST_F(ListFileTest, BadInputGivesAnEmptyOrPartialListQuietly)
{
    const std::string garbage = dir.file("garbage.bin");
    std::string bytes;
    // 7919 is odd, so the low byte of i * 7919 takes all 256 values, 16 times each in 4096 steps.
    // The garbage thus includes NUL, CR and LF, and is the same on every run.
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(static_cast<char>((i * 7919) & 0xFF));
    // The length is given because the literal would otherwise end at its first NUL: 2 NULs, 13
    // bytes of address and the CR LF make 17.
    bytes += std::string("\0\0good.host1:81\r\n", 17);
    bytes += std::string(10 * 1024 * 1024, 'x') + "\n";
    bytes += "after.long.line:82";
    WriteFileBytes(garbage, bytes);
    list.LoadFile(garbage);
    // The NUL bytes end their line's text; the address behind them on that line is lost,
    // as any text after a NUL would be.
    EXPECT_EQ(list.m_strListFile, garbage);
    // The garbage might happen to form addresses of its own, so the test looks for two known hosts
    // instead of expecting a fixed count.
    bool sawAfter = false, sawBehindNul = false;
    for (int i = 0; i < list.m_nCount; ++i) {
        sawAfter |= list.m_strHost[i] == "after.long.line";
        sawBehindNul |= list.m_strHost[i] == "good.host1";
    }
    EXPECT_TRUE(sawAfter);
    EXPECT_FALSE(sawBehindNul);

    // A missing file, a directory and an empty path each leave no entry from the load before, yet
    // the list is bound to the path it was given.
    for (const std::string& path : {dir.file("missing.txt"), dir.path(), std::string()}) {
        SCOPED_TRACE(path);
        list.LoadFile(path);
        EXPECT_EQ(list.m_nCount, 0);
        EXPECT_EQ(list.m_strListFile, path);
    }
}

// A list many pieces long is made and compared with its file piece by piece: the bytes are
// those of each line in turn, and a difference anywhere, past the first piece too, is seen.
TEST_F(ListFileTest, TheBytesOfALongListAreMadeAndComparedInPieces)
{
    std::vector<ListEntry> entries;
    std::string plain, sleipnir;
    constexpr int kCount = 6000;
    sleipnir = "[Proxy]\r\nCount=" + std::to_string(kCount) + "\r\n";
    for (int i = 0; i < kCount; ++i) {
        ListEntry e;
        e.host = "proxy" + std::to_string(i) + ".example";
        e.port = 1000 + i;
        const std::string address = e.host + ":" + std::to_string(e.port);
        if (i % 7 == 3) {
            e.form.form = LineForm::UserAt;
            e.form.user = "user" + std::to_string(i);
            e.form.password = "pw";
            e.form.hasPassword = true;
            plain += e.form.user + ":pw@" + address + "\r\n";
        } else {
            plain += address + "\r\n";
        }
        const std::string n = std::to_string(i);
        sleipnir += "Proxy" + n + "_Title=\"" + address + "\"\r\nProxy" + n + "_HTTP=\"" + e.host +
                    "\"\r\nProxy" + n + "_HTTPPort=" + std::to_string(e.port) + "\r\n";
        entries.push_back(e);
    }
    // The result points at the form inside entries, so entries must not grow or go away while at
    // is in use.
    const auto at = [&](std::size_t n) {
        return ListAddress{entries[n].host, entries[n].port, &entries[n].form};
    };
    EXPECT_EQ(FormatListFile(false, entries.size(), at), plain);
    EXPECT_EQ(FormatListFile(true, entries.size(), at), sleipnir);
    ListFileBytes bytes(false, entries.size(), at);
    std::string_view piece;
    int pieces = 0;
    // Next hands out one piece after another until it returns false. The 6000 lines have at least
    // 21 bytes each, 126000 in all, which must not come as a single piece.
    while (bytes.Next(piece)) {
        EXPECT_FALSE(piece.empty());
        ++pieces;
    }
    EXPECT_GT(pieces, 1);

    std::string changed = plain;
    // Offset 100000 lies within the at least 126000 bytes. Flipping one bit keeps the size, so
    // only a comparison of the content can tell the difference.
    changed[100 * 1000] ^= 1;
    const struct
    {
        const char* name;
        std::string file;
        // True only if the file equals the whole list in that format. The rows with a byte more
        // and a byte less rule out a match on a common start alone.
        bool plainAsRead, sleipnirAsRead;
    } rows[] = {
        {"the plain bytes", plain, true, false},
        {"the browser's bytes", sleipnir, false, true},
        {"a byte changed past the first piece", changed, false, false},
        {"a byte more", plain + "x", false, false},
        {"a byte less", plain.substr(0, plain.size() - 1), false, false},
        {"nothing", "", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(dir.file("list.txt"), row.file);
        std::FILE* const file = std::fopen(dir.file("list.txt").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // Next moves a ListFileBytes forward, so each row needs a fresh pair, and fresh figures
        // too.
        ListFileBytes asPlain(false, entries.size(), at), asSleipnir(true, entries.size(), at);
        ListFileFigures load;
        CompareListFile(file, asPlain, asSleipnir, load);
        std::fclose(file);
        EXPECT_TRUE(load.digested);
        // digested is set for the empty file as well; heldBytes is what tells it from a file whose
        // content matches neither format.
        EXPECT_EQ(load.heldBytes, !row.file.empty());
        EXPECT_EQ(load.plainAsRead, row.plainAsRead);
        EXPECT_EQ(load.sleipnirAsRead, row.sleipnirAsRead);
    }
}

} // namespace
