#include "proxylist/ProxyList.h"

#include "platform/Files.h"
#include "platform/MessageBox.h"

#include <fstream>

namespace {

// Reads the next line; a line ends at LF, and a CR right before the LF is not part of it.
bool readLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace

void CProxyList::LoadFile(const std::string& path)
{
    Clear();
    m_strListFile = path;
    // A directory or a device is no list file: it gives an empty list, like a missing file.
    if (!platform::IsReadableFile(path))
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::string line;
    while (readLine(in, line)) {
        std::string host;
        int port = 0;
        // A line is text: a NUL byte ends it, as it ends the pasted text.
        if (ParseAddress(std::string_view(line.c_str()), host, port))
            Insert(host, port, m_nCount);
    }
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
    if (platform::ReplaceFileContents(m_strListFile, FormatFile()) == platform::ReplaceResult::Ok)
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
