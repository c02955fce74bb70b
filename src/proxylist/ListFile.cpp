#include "proxylist/ProxyList.h"

#include "platform/Files.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

// The longest line the loader looks at. An address is a few dozen bytes; the rest of a
// longer line is skipped, so no file, however it is made, costs more memory than this.
constexpr size_t kMaxLineBytes = 64 * 1024;
constexpr size_t kReadBytes = 64 * 1024;

// Splits a byte stream into lines: a line ends at LF, a CR right before the LF is not part
// of it, and the last line needs no line end. Bytes past kMaxLineBytes of a line are dropped.
class LineSplitter
{
public:
    explicit LineSplitter(std::FILE* file) : m_file(file) { m_line.reserve(kMaxLineBytes); }

    // The next line, valid until the next call; false at the end of the file.
    bool next(std::string_view& line)
    {
        m_line.clear();
        bool any = false, cut = false;
        while (m_pos < m_end || fill()) {
            const char* start = m_buffer + m_pos;
            const auto* lf = static_cast<const char*>(std::memchr(start, '\n', m_end - m_pos));
            const size_t n = lf ? static_cast<size_t>(lf - start) : m_end - m_pos;
            const size_t room = kMaxLineBytes - m_line.size();
            m_line.append(start, std::min(n, room));
            cut = cut || n > room;
            any = any || n > 0;
            m_pos += n;
            if (lf) {
                ++m_pos;
                return finish(cut, line);
            }
        }
        return any && finish(cut, line);
    }

    bool failed() const { return m_failed; }

private:
    bool fill()
    {
        m_pos = 0;
        m_end = 0;
        // A read error ends the reading: reading on would wait on a pipe again after Ctrl+C
        // had interrupted the wait.
        if (m_failed)
            return false;
        m_end = std::fread(m_buffer, 1, sizeof m_buffer, m_file);
        m_failed = m_failed || std::ferror(m_file) != 0;
        return m_end > 0;
    }

    bool finish(bool cut, std::string_view& line)
    {
        if (!cut && !m_line.empty() && m_line.back() == '\r')
            m_line.pop_back();
        line = m_line;
        return true;
    }

    std::FILE* m_file;
    char m_buffer[kReadBytes];
    size_t m_pos = 0, m_end = 0;
    bool m_failed = false;
    std::string m_line;
};

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

void CProxyList::LoadFile(const std::string& path)
{
    Clear();
    m_strListFile = path;
    // A directory or a device is no list file: it gives an empty list, like a missing file,
    // but one that is there must not be replaced by what a save would make of it.
    if (!platform::IsReadableFile(path)) {
        m_load.unreadable = platform::PathExists(path);
        return;
    }
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        m_load.unreadable = true;
        return;
    }
    // The entries read so far stay, but a file not read to its end is not ours to replace.
    m_load.unreadable = !ReadLines(file.get());
}

bool CProxyList::ReadLines(std::FILE* file)
{
    auto splitter = std::make_unique<LineSplitter>(file);
    std::string_view line;
    while (splitter->next(line)) {
        std::string host;
        int port = 0;
        // A line is text: a NUL byte ends it, as it ends the pasted text.
        const std::string_view text = line.substr(0, line.find('\0'));
        if (!FindAddress(text, host, port))
            ++m_load.noAddress;
        else if (Holds(host, port))
            continue;
        else if (m_nCount >= MAX_PROXY)
            ++m_load.leftOut;
        else
            Insert(host, port, m_nCount);
    }
    return !splitter->failed();
}

std::string CProxyList::FormatFile() const
{
    std::string out;
    if (m_bSleipnir) {
        out += "[Proxy]\r\n";
        out += "Count=" + std::to_string(m_nCount) + "\r\n";
        for (int n = 0; n < m_nCount; ++n) {
            const std::string num = std::to_string(n);
            const std::string port = std::to_string(m_nPort[n]);
            out += "Proxy" + num + "_Title=\"" + m_strHost[n] + ":" + port + "\"\r\n";
            out += "Proxy" + num + "_HTTP=\"" + m_strHost[n] + "\"\r\n";
            out += "Proxy" + num + "_HTTPPort=" + port + "\r\n";
        }
    } else {
        for (int n = 0; n < m_nCount; ++n)
            out += m_strHost[n] + ":" + std::to_string(m_nPort[n]) + "\r\n";
    }
    return out;
}

bool CProxyList::SaveFile() const
{
    if (m_strListFile.empty())
        return true;
    // What the file held was never seen; writing the list would destroy it.
    if (!m_load.unreadable &&
        platform::ReplaceFileContents(m_strListFile, FormatFile()) == platform::ReplaceResult::Ok)
        return true;
    platform::ShowMessageBox(m_strListFile + "の書きこみに失敗しました。");
    return false;
}

bool HasSleipnirHeader(const std::string& path)
{
    if (!platform::IsReadableFile(path))
        return false;
    std::ifstream in(path, std::ios::binary);
    // Only the first line matters; no need to read a huge one past "[Proxy]\r\n".
    char head[10] = {};
    in.read(head, sizeof head);
    std::string line(head, static_cast<size_t>(in.gcount()));
    const auto lf = line.find('\n');
    if (lf != std::string::npos) {
        line.resize(lf);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
    return line == "[Proxy]";
}
