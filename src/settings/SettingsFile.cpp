#include "settings/SettingsFile.h"

#include "platform/FileFailure.h"
#include "platform/Files.h"
#include "proxylist/ProxyList.h"
#include "settings/SettingFields.h"
#include "settings/Settings.h"

#include <bit>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <utility>

namespace {

// Little-endian whatever the machine: the file is shared with the program's other builds.
bool readUnsigned(std::istream& in, int bytes, std::uint64_t& value)
{
    unsigned char buf[8];
    in.read(reinterpret_cast<char*>(buf), bytes);
    if (in.gcount() != bytes)
        return false;
    value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | buf[i];
    return true;
}

bool readInt(std::istream& in, int& out)
{
    std::uint64_t v;
    if (!readUnsigned(in, 4, v))
        return false;
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
}

bool readDouble(std::istream& in, double& out)
{
    std::uint64_t v;
    if (!readUnsigned(in, 8, v))
        return false;
    out = std::bit_cast<double>(v);
    return true;
}

enum class TextRead { Ok, AtEnd, Error };

// A text field ends at LF (a CR right before it is dropped). At the end of the file
// before its first byte there is no field; a field cut short is taken as far as it goes.
TextRead readText(std::istream& in, std::string& out)
{
    if (in.peek() == std::char_traits<char>::eof())
        return in.bad() ? TextRead::Error : TextRead::AtEnd;
    out.clear();
    std::getline(in, out);
    if (in.bad())
        return TextRead::Error;
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    // getline sets failbit only when it extracted nothing, which peek() ruled out; the
    // eofbit of a field cut short must not spoil the next read's error check.
    in.clear(in.rdstate() & ~std::ios::failbit);
    return TextRead::Ok;
}

void putUnsigned(std::string& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putInt(std::string& out, int v)
{
    putUnsigned(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), 4);
}

void putDouble(std::string& out, double v) { putUnsigned(out, std::bit_cast<std::uint64_t>(v), 8); }

std::vector<SettingCorrection>& correctedOnLoad()
{
    static std::vector<SettingCorrection> corrected;
    return corrected;
}

std::vector<RefusedSettingText>& refusedOnLoad()
{
    static std::vector<RefusedSettingText> refused;
    return refused;
}

// A damaged settings file whose copy could not be made: it is not written over in this run.
std::string& unkeptDamagedFile()
{
    static std::string path;
    return path;
}

// Copies a damaged settings file beside itself, before the defaults that replace its values
// are written over it: it may hold the only copy of a test URL or a host address.
void keepDamagedFile(const std::string& path)
{
    std::string bytes;
    const bool read = platform::ReadFileContents(path, bytes);
    if (!read || (!bytes.empty() && platform::ReplaceFileContents(path + kBackupSuffix, bytes) !=
                                        platform::ReplaceResult::Ok))
        unkeptDamagedFile() = path;
}

SettingsLoad readSettings(const std::string& path, SettingsRecord& settings, ProxyLists& lists);

} // namespace

const std::vector<SettingCorrection>& SettingsCorrectedOnLoad() { return correctedOnLoad(); }

const std::vector<RefusedSettingText>& SettingsTextsRefusedOnLoad() { return refusedOnLoad(); }

SettingsLoad ReadSettingsFile(const std::string& path, SettingsRecord& settings, ProxyLists& lists)
{
    const SettingsLoad result = readSettings(path, settings, lists);
    if (result == SettingsLoad::Ok) {
        unkeptDamagedFile().clear();
    } else if (result != SettingsLoad::Missing) {
        // A file that could not be read to its end is not half used: no list stays bound
        // from it, so that the defaults the caller applies are the defaults wholly.
        for (CProxyList& list : lists)
            list.Clear();
        refusedOnLoad().clear();
        keepDamagedFile(path);
    }
    return result;
}

namespace {

SettingsLoad readSettings(const std::string& path, SettingsRecord& settings, ProxyLists& lists)
{
    correctedOnLoad().clear();
    refusedOnLoad().clear();
    if (!platform::IsReadableFile(path))
        return SettingsLoad::Missing;
    std::string bytes;
    if (!platform::ReadFileContents(path, bytes) && bytes.empty())
        return SettingsLoad::Missing;
    std::istringstream in(std::move(bytes));

    int* const ints1[] = {&settings.nRepeat};
    double* const doubles[] = {&settings.dTimeout, &settings.dNgPercent, &settings.dSlowSec};
    int* const ints2[] = {&settings.nPort, &settings.nServerMode, &settings.nMaxThreads};
    for (int* v : ints1)
        if (!readInt(in, *v))
            return SettingsLoad::Damaged;
    for (double* v : doubles)
        if (!readDouble(in, *v))
            return SettingsLoad::Damaged;
    for (int* v : ints2)
        if (!readInt(in, *v))
            return SettingsLoad::Damaged;

    auto failure = [](TextRead r) {
        return r == TextRead::AtEnd ? SettingsLoad::EndedEarly : SettingsLoad::Damaged;
    };
    const std::pair<std::string*, const char*> texts[] = {{&settings.strServerURL, "server URL"},
                                                          {&settings.strHostAddr, "host address"}};
    for (const auto& [s, name] : texts) {
        std::string value;
        const TextRead r = readText(in, value);
        if (r != TextRead::Ok)
            return failure(r);
        // A text the request line cannot carry would make the preflight and the probes ask
        // for different things: the default is used, the file stays as it is.
        if (UrlFieldProblem(value)) {
            refusedOnLoad().push_back({name, value});
            value.clear();
        }
        *s = value;
    }
    for (CProxyList& list : lists) {
        platform::CodePageText listBytes;
        const TextRead r = readText(in, listBytes.bytes);
        if (r != TextRead::Ok)
            return failure(r);
        const std::string listPath = platform::PathFromCodePage(listBytes);
        list.LoadFile(listPath);
        int flag = 0;
        if (!readInt(in, flag))
            return SettingsLoad::Damaged;
        // After LoadFile, which resets the flag.
        list.m_bSleipnir = SleipnirFromFlag(flag, listPath);
    }
    correctedOnLoad() = BringSettingsIntoRange(settings);
    return SettingsLoad::Ok;
}

} // namespace

bool LoadSettingsFile(const std::string& path, SettingsRecord& settings, ProxyLists& lists)
{
    return ReadSettingsFile(path, settings, lists) == SettingsLoad::Ok;
}

std::string FormatSettingsFile(const SettingsRecord& settings, const ProxyLists& lists)
{
    std::string out;
    putInt(out, settings.nRepeat);
    putDouble(out, settings.dTimeout);
    putDouble(out, settings.dNgPercent);
    putDouble(out, settings.dSlowSec);
    putInt(out, settings.nPort);
    putInt(out, settings.nServerMode);
    putInt(out, settings.nMaxThreads);
    out += settings.strServerURL + "\r\n";
    out += settings.strHostAddr + "\r\n";
    for (const CProxyList& list : lists) {
        out += platform::CodePageFromPath(list.m_strListFile).bytes + "\r\n";
        putInt(out, list.m_bSleipnir ? 1 : 0);
    }
    return out;
}

bool SaveSettingsFile(const std::string& path, const SettingsRecord& settings,
                      const ProxyLists& lists, platform::FileFailure* failure)
{
    if (path == unkeptDamagedFile()) {
        return platform::Fail(failure, {platform::FileFailure::Action::Write, path,
                                        "its damaged content could not be copied first"});
    }
    const platform::ReplaceResult result =
        platform::ReplaceFileContents(path, FormatSettingsFile(settings, lists));
    if (result == platform::ReplaceResult::Ok)
        return true;
    return platform::Fail(failure, platform::ReplaceFailure(path, result));
}
