#include "proxylist/ProxyList.h"

#include "platform/FileFailure.h"
#include "platform/Files.h"
#include "proxylist/ListLineReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The files a save in this run has replaced after it lost what they held, each with
// whether it was copied first (a file gone since it was loaded had nothing to copy).
std::map<std::string, bool>& backedUpFiles()
{
    static std::map<std::string, bool> files;
    return files;
}

// What this program last wrote to each list file in this run, as a digest: a later save
// compares the file with it rather than with what was read before that write.
std::map<std::string, std::uint64_t>& writtenDigests()
{
    static std::map<std::string, std::uint64_t> digests;
    return digests;
}

// FNV-1a over the bytes, continued from `hash`.
constexpr std::uint64_t kDigestStart = 14695981039346656037ull;
std::uint64_t digestOf(const char* data, std::size_t n, std::uint64_t hash = kDigestStart)
{
    for (std::size_t i = 0; i < n; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Splits a line of the browser's file such as Proxy3_HTTP="host" into the entry's number
// ("3"), the key ("HTTP") and the value. False for any other line.
bool splitBrowserKey(std::string_view line, std::string_view& number, std::string_view& key,
                     std::string_view& value)
{
    constexpr std::string_view kPrefix = "Proxy";
    if (line.substr(0, kPrefix.size()) != kPrefix)
        return false;
    std::size_t i = kPrefix.size();
    const std::size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        ++i;
    if (i == digits || i >= line.size() || line[i] != '_')
        return false;
    number = line.substr(digits, i - digits);
    const std::size_t eq = line.find('=', i + 1);
    if (eq == std::string_view::npos)
        return false;
    key = line.substr(i + 1, eq - i - 1);
    value = line.substr(eq + 1);
    // The browser puts text values in double quotes.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return true;
}

// The browser keeps each proxy's address in its ProxyN_HTTP and ProxyN_HTTPPort lines and
// lets the user name the title. Follows the entry being read, whose lines stand together,
// so that one whose title gives no address is taken from those two lines when it ends.
class BrowserEntry
{
public:
    // Looks at a line; when it begins another entry and the one it ends is to be taken
    // from its address lines, returns true with that entry's host and its address as
    // host:port text.
    bool Next(std::string_view line, bool lineHeldAddress, std::string& host, std::string& address)
    {
        std::string_view number, key, value;
        if (!splitBrowserKey(line, number, key, value))
            return false;
        bool ended = false;
        if (number != m_number) {
            ended = End(host, address);
            *this = BrowserEntry{};
            m_number = number;
        }
        if (key == "Title")
            m_titleHeldAddress = m_titleHeldAddress || lineHeldAddress;
        else if (key == "HTTP")
            m_host = value;
        else if (key == "HTTPPort")
            m_port = value;
        return ended;
    }

    // The same at the end of the file, for the entry read last.
    bool End(std::string& host, std::string& address) const
    {
        if (m_titleHeldAddress || m_host.empty() || m_port.empty() ||
            m_port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        host = m_host;
        address = m_host + ":" + m_port;
        return true;
    }

private:
    std::string m_number;
    bool m_titleHeldAddress = false;
    std::string m_host;
    std::string m_port;
};

} // namespace

namespace {

// Follows bytes as they are made beside a file's bytes as they are read: once they differ,
// nothing more is made.
class Follower
{
public:
    explicit Follower(std::function<bool(std::string_view&)> next) : m_next(std::move(next)) {}

    void Feed(const char* data, std::size_t n)
    {
        while (m_same && n > 0) {
            if (m_pos == m_piece.size()) {
                // The file goes on where the bytes have ended.
                if (!m_next(m_piece))
                    m_same = false;
                m_pos = 0;
                continue;
            }
            const std::size_t k = std::min(n, m_piece.size() - m_pos);
            m_same = std::memcmp(m_piece.data() + m_pos, data, k) == 0;
            m_pos += k;
            data += k;
            n -= k;
        }
    }

    // At the file's end: whether the bytes were the same and end there too.
    bool SameToEnd()
    {
        while (m_same && m_pos == m_piece.size()) {
            if (!m_next(m_piece))
                return true;
            m_pos = 0;
        }
        return false;
    }

private:
    std::function<bool(std::string_view&)> m_next;
    std::string_view m_piece;
    std::size_t m_pos = 0;
    bool m_same = true;
};

std::function<bool(std::string_view&)> wholeOnce(const std::string& text)
{
    return [&text, given = false](std::string_view& piece) mutable {
        if (given)
            return false;
        given = true;
        piece = text;
        return true;
    };
}

std::function<bool(std::string_view&)> piecesOf(ListFileBytes& bytes)
{
    return [&bytes](std::string_view& piece) { return bytes.Next(piece); };
}

void compareWith(std::FILE* file, Follower plain, Follower sleipnir, ListFileFigures& load)
{
    load.plainAsRead = load.sleipnirAsRead = load.digested = false;
    if (!load.file.empty())
        writtenDigests().erase(load.file);
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return;
    std::size_t pos = 0;
    std::uint64_t digest = kDigestStart;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        if (n == 0)
            break;
        digest = digestOf(buffer.data(), n, digest);
        plain.Feed(buffer.data(), n);
        sleipnir.Feed(buffer.data(), n);
        pos += n;
    }
    load.heldBytes = pos > 0;
    if (std::ferror(file))
        return;
    load.digested = true;
    load.digest = digest;
    load.plainAsRead = plain.SameToEnd();
    load.sleipnirAsRead = sleipnir.SameToEnd();
}

} // namespace

void CompareListFile(std::FILE* file, const std::string& plain, const std::string& sleipnir,
                     ListFileFigures& load)
{
    compareWith(file, Follower(wholeOnce(plain)), Follower(wholeOnce(sleipnir)), load);
}

void CompareListFile(std::FILE* file, ListFileBytes& plain, ListFileBytes& sleipnir,
                     ListFileFigures& load)
{
    compareWith(file, Follower(piecesOf(plain)), Follower(piecesOf(sleipnir)), load);
}

namespace {

// Reads what the file at `path` holds now, piece by piece into `take`; `exists` tells
// whether there is a file. False when it is there but could not be read; `failed` then says
// so: the save of that file cannot go on, as what it holds could not be kept.
bool readPieces(const std::string& path, bool& exists, platform::FileFailure& failed,
                const std::function<void(const char*, std::size_t)>& take)
{
    exists = false;
    std::string why;
    const platform::UniqueFile file = platform::OpenRegularFile(path, &why);
    if (!file) {
        // Gone since it was loaded: there is nothing left to keep.
        if (!platform::PathExists(path))
            return true;
        failed = {platform::FileFailure::Action::Write, path,
                  "what it holds could not be read first: " + why};
        return false;
    }
    exists = true;
    std::vector<char> buffer(64 * 1024);
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get()))
        take(buffer.data(), n);
    if (std::ferror(file.get())) {
        const int error = errno;
        failed = {platform::FileFailure::Action::Write, path,
                  std::string("what it holds could not be read first") +
                      (error != 0 ? std::string(": ") + std::strerror(error) : std::string())};
        return false;
    }
    return true;
}

// What the file at `path` holds now, whole.
bool readNow(const std::string& path, std::string& bytes, bool& exists,
             platform::FileFailure& failed)
{
    return readPieces(path, exists, failed,
                      [&bytes](const char* piece, std::size_t n) { bytes.append(piece, n); });
}

// Its digest only; `held` tells whether it holds any byte.
bool digestNow(const std::string& path, std::uint64_t& digest, bool& held, bool& exists,
               platform::FileFailure& failed)
{
    held = false;
    digest = kDigestStart;
    return readPieces(path, exists, failed, [&](const char* piece, std::size_t n) {
        digest = digestOf(piece, n, digest);
        held = true;
    });
}

// Copies `bytes`, what the file at `path` holds now, to its backup. False when that failed;
// `failed` then names the backup.
bool backUp(const std::string& path, const std::string& bytes, platform::FileFailure& failed)
{
    const std::string backup = path + kBackupSuffix;
    const platform::ReplaceResult result = platform::ReplaceFileContents(backup, bytes);
    if (result != platform::ReplaceResult::Ok) {
        failed = platform::ReplaceFailure(backup, result);
        return false;
    }
    return true;
}

} // namespace

std::string FormatHostPort(const std::string& host, int port)
{
    return host + ":" + std::to_string(port);
}

void CProxyList::LoadFile(const std::string& path)
{
    Clear();
    m_strListFile = path;
    m_load.file = path;
    // What is read now is what a save compares the file with.
    writtenDigests().erase(path);
    // A directory or a device is no list file: it gives an empty list, like a missing file,
    // but one that is there must not be replaced by what a save would make of it.
    std::string why;
    const platform::UniqueFile file = platform::OpenRegularFile(path, &why);
    if (!file) {
        m_load.unreadable = platform::PathExists(path);
        if (m_load.unreadable)
            m_load.problem = why;
        return;
    }
    // The entries read so far stay, but a file not read to its end is not ours to replace.
    if (!ReadLines(file.get())) {
        m_load.unreadable = true;
        return;
    }
    CompareListFile(file.get(), FormatAs(false), FormatAs(true), m_load);
}

void CProxyList::TakeEntry(const ListEntry& entry)
{
    if (Holds(entry.host, entry.port, entry.form))
        return;
    if (m_nCount >= MAX_PROXY)
        ++m_load.leftOut;
    else
        Insert(entry.host, entry.port, m_nCount, entry.form);
}

bool ReadListAddresses(std::FILE* file, const std::function<void(const ListEntry&)>& take,
                       ListFileFigures& load,
                       const std::function<std::string_view(std::string_view)>& lineText)
{
    const auto reader = std::make_unique<ListLineReader>(file);
    std::string_view line;
    bool first = true, browserFile = false;
    BrowserEntry entry;
    ListEntry found;
    // An entry of the browser's file taken from its address lines: by the same rules as an
    // address anywhere, and the whole of the HTTP line's value must be its host.
    const auto takeEntry = [&](const std::string& address, const std::string& entryHost) {
        ListEntry fromLines;
        if (CProxyList::FindAddress(address, fromLines.host, fromLines.port) &&
            fromLines.host == entryHost)
            take(fromLines);
    };
    while (reader->Next(line)) {
        if (first)
            browserFile = line == "[Proxy]";
        first = false;
        if (lineText)
            line = lineText(line);
        // The browser's file holds addresses only; its lines are searched as they always were.
        const bool held = browserFile ? CProxyList::FindAddress(line, found.host, found.port)
                                      : ReadEntryLine(line, found);
        if (browserFile)
            found.form = EntryForm{};
        // An entry of the browser's file may end here, before this line's own address.
        std::string entryHost, address;
        if (browserFile && entry.Next(line, held, entryHost, address))
            takeEntry(address, entryHost);
        if (held)
            take(found);
        else
            ++load.noAddress;
    }
    if (std::string entryHost, address; browserFile && entry.End(entryHost, address))
        takeEntry(address, entryHost);
    if (reader->Failed())
        load.problem = std::string("a read failed") +
                       (reader->Error() != 0 ? std::string(": ") + std::strerror(reader->Error())
                                             : std::string());
    return !reader->Failed();
}

bool CProxyList::ReadLines(std::FILE* file)
{
    // The ports the list holds: once it is full, a line of a big file whose port none of its
    // entries has is left out without comparing it with each of them.
    std::vector<bool> heldPorts(65536, false);
    const auto hold = [&heldPorts](int port) {
        if (port >= 0 && port < 65536)
            heldPorts[static_cast<std::size_t>(port)] = true;
    };
    for (int i = 0; i < m_nCount; ++i)
        hold(m_nPort[i]);
    return ReadListAddresses(
        file,
        [&](const ListEntry& entry) {
            if (m_nCount >= MAX_PROXY && entry.port >= 0 && entry.port < 65536 &&
                !heldPorts[static_cast<std::size_t>(entry.port)]) {
                ++m_load.leftOut;
                return;
            }
            const int before = m_nCount;
            TakeEntry(entry);
            if (m_nCount != before)
                hold(entry.port);
        },
        m_load);
}

namespace {

// A piece is made up to about this size: big enough that a write or a comparison costs little
// per entry, small beside any list.
constexpr std::size_t kPieceBytes = 64 * 1024;

void appendNumber(std::string& out, long long n)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

} // namespace

ListFileBytes::ListFileBytes(bool sleipnir, std::size_t count,
                             std::function<ListAddress(std::size_t)> at)
    : m_sleipnir(sleipnir), m_count(count), m_at(std::move(at))
{
}

void ListFileBytes::append(const ListAddress& a, std::size_t n)
{
    const long long port = a.port;
    if (!m_sleipnir) {
        if (a.form && !a.form->IsPlain()) {
            m_piece += EntryLine(std::string(a.host), a.port, *a.form);
        } else {
            m_piece += a.host;
            m_piece += ':';
            appendNumber(m_piece, port);
        }
        m_piece += "\r\n";
        return;
    }
    m_piece += "Proxy";
    appendNumber(m_piece, static_cast<long long>(n));
    m_piece += "_Title=\"";
    m_piece += a.host;
    m_piece += ':';
    appendNumber(m_piece, port);
    m_piece += "\"\r\nProxy";
    appendNumber(m_piece, static_cast<long long>(n));
    m_piece += "_HTTP=\"";
    m_piece += a.host;
    m_piece += "\"\r\nProxy";
    appendNumber(m_piece, static_cast<long long>(n));
    m_piece += "_HTTPPort=";
    appendNumber(m_piece, port);
    m_piece += "\r\n";
}

bool ListFileBytes::Next(std::string_view& piece)
{
    m_piece.clear();
    const bool first = !m_headDone;
    m_headDone = true;
    if (m_sleipnir && first) {
        m_piece += "[Proxy]\r\nCount=";
        appendNumber(m_piece, static_cast<long long>(m_count));
        m_piece += "\r\n";
    }
    while (m_next < m_count && m_piece.size() < kPieceBytes) {
        append(m_at(m_next), m_next);
        ++m_next;
    }
    // A first line that begins with the bytes of a byte-order mark (an entry whose account
    // does) would lose them when the file is read again, which takes them for the file's
    // own mark: the file gets a UTF-8 mark before them, which the reading takes instead.
    if (first && !m_sleipnir && ByteOrderMarkLength(m_piece) != 0)
        m_piece.insert(0, "\xEF\xBB\xBF");
    piece = m_piece;
    return !m_piece.empty();
}

std::string FormatListFile(bool sleipnir, std::size_t count,
                           const std::function<ListAddress(std::size_t)>& at)
{
    ListFileBytes bytes(sleipnir, count, at);
    std::string out;
    std::string_view piece;
    while (bytes.Next(piece))
        out += piece;
    return out;
}

std::string CProxyList::FormatAs(bool sleipnir) const
{
    return FormatListFile(sleipnir, static_cast<std::size_t>(m_nCount), [this](std::size_t n) {
        return ListAddress{m_strHost[n], m_nPort[n], &m_form[n]};
    });
}

std::string CProxyList::FormatFile() const { return FormatAs(m_bSleipnir); }

bool CProxyList::SaveLosesFileContent() const
{
    // The browser's format has no place for a scheme or credentials.
    if (m_bSleipnir && HoldsForms())
        return true;
    if (!m_load.heldBytes || m_load.file != m_strListFile)
        return false;
    if (m_bSchemesAdopted)
        return true;
    return !(m_bSleipnir ? m_load.sleipnirAsRead : m_load.plainAsRead);
}

bool ReplaceListFile(const std::string& path, const std::string& bytes, bool losesContent,
                     bool* backedUp, const ListFileFigures* asRead, platform::FileFailure* failure)
{
    if (backedUp)
        *backedUp = false;
    // Set by the steps before the replacement when one of them is what failed.
    std::optional<platform::FileFailure> failed;
    const bool backUpFirst = losesContent && backedUpFiles().count(path) == 0;
    // What the file should hold now, as far as this program knows: what it last wrote there,
    // else what it read (a file that was not there held nothing).
    std::optional<std::uint64_t> known;
    if (const auto written = writtenDigests().find(path); written != writtenDigests().end())
        known = written->second;
    else if (asRead)
        known = asRead->digested ? asRead->digest : kDigestStart;
    // Copied only once the new content is on disk, right before it takes the file's place:
    // a save that fails earlier leaves no backup of a file it did not replace.
    bool made = false;
    const auto beforeReplace = [&] {
        if (!backUpFirst && !known)
            return true;
        bool exists = false;
        if (!backUpFirst) {
            // Only a change is copied: the file is read whole only then.
            std::uint64_t digest = 0;
            bool held = false;
            if (!digestNow(path, digest, held, exists, failed.emplace()))
                return false;
            failed.reset();
            if (!exists || !held || digest == *known)
                return true;
        }
        std::string now;
        if (!readNow(path, now, exists, failed.emplace()))
            return false;
        failed.reset();
        const bool changed =
            known && exists && !now.empty() && digestOf(now.data(), now.size()) != *known;
        if (!exists || !(backUpFirst || changed))
            return true;
        made = backUp(path, now, failed.emplace());
        if (made)
            failed.reset();
        return made;
    };
    const platform::ReplaceResult result =
        platform::ReplaceFileContents(path, bytes, beforeReplace);
    if (result == platform::ReplaceResult::Ok) {
        // Once replaced, the file holds what the program wrote: nothing more to keep.
        if (backUpFirst)
            backedUpFiles().emplace(path, made);
        else if (made)
            backedUpFiles()[path] = true;
        writtenDigests()[path] = digestOf(bytes.data(), bytes.size());
        if (backedUp)
            *backedUp = made;
        return true;
    }
    return platform::Fail(failure, failed ? *failed : platform::ReplaceFailure(path, result));
}

bool CProxyList::SaveFile(bool* backedUp, platform::FileFailure* failure) const
{
    if (backedUp)
        *backedUp = false;
    if (m_strListFile.empty())
        return true;
    // What the file held was never seen; writing the list would destroy it.
    if (m_load.unreadable) {
        return platform::Fail(
            failure, {platform::FileFailure::Action::Write, m_strListFile,
                      "it could not be read when the list was loaded" +
                          (m_load.problem.empty() ? std::string() : ": " + m_load.problem)});
    }
    return ReplaceListFile(m_strListFile, FormatFile(), SaveLosesFileContent(), backedUp,
                           m_load.file == m_strListFile ? &m_load : nullptr, failure);
}

bool ListFileBackedUp(const std::string& path)
{
    const auto found = backedUpFiles().find(path);
    return found != backedUpFiles().end() && found->second;
}

void ForgetListFileBackups()
{
    backedUpFiles().clear();
    writtenDigests().clear();
}

bool HasSleipnirHeader(const std::string& path)
{
    const platform::UniqueFile file = platform::OpenRegularFile(path);
    if (!file)
        return false;
    // Read as the list reading reads it, so a file the editor saved as Unicode counts too.
    const auto reader = std::make_unique<ListLineReader>(file.get());
    std::string_view line;
    return reader->Next(line) && line == "[Proxy]";
}

bool SleipnirFromFlag(int flag, const std::string& path)
{
    if (flag == 0 || flag == 1)
        return flag == 1;
    return HasSleipnirHeader(path);
}
