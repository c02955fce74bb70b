// LoadSettings on arbitrary bytes: a file that loads gives only values the dialog could have
// set, and comes back the same after a save.
#include "FuzzSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

SettingsRecord g_settings;
SettingsRecord g_before;
ProxyLists g_lists;
std::string g_paths[4];
bool g_flags[4];

// Keeps what the round trip is compared with. Of each list only the file path and the format flag
// are kept, not the entries.
void remember()
{
    g_before = g_settings;
    for (int i = 0; i < 4; ++i) {
        g_paths[i] = g_lists[i].m_strListFile;
        g_flags[i] = g_lists[i].m_bSleipnir;
    }
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // List paths come from the input: keep them inside our scratch directory.
    if (std::memchr(data, '/', size))
        return 0;
    const std::string& path = fuzzsupport::ScratchPath("Quorvantelix.ini");
    // Done once per process. Input with a slash was turned away above, so a list path read from
    // the file is a bare name and resolves in this directory.
    static bool moved = [&] {
        return ::chdir(path.substr(0, path.find_last_of('/')).c_str()) == 0;
    }();
    FUZZ_CHECK(moved);
    {
        // The inner block closes the stream, so the bytes are in the file before it is loaded.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The globals still hold the previous input's values, so they are reset to keep one run from
    // affecting the next.
    g_settings = SettingsRecord{};
    for (CProxyList& l : g_lists)
        l.Clear();
    const bool ok = LoadSettingsFile(path, g_settings, g_lists);
    // The lists must be consistent even when the load reports failure, so this comes before the
    // early return.
    for (const CProxyList& l : g_lists)
        fuzzsupport::CheckList(l);
    if (!ok)
        return 0;
    // Whatever the file held, the values in force are those the dialog could have set.
    FUZZ_CHECK(g_settings.nRepeat >= kRepeatRange.low && g_settings.nRepeat <= kRepeatRange.high);
    // A NaN fails both comparisons, so these range checks catch it as well as values that are too
    // large or too small.
    FUZZ_CHECK(g_settings.dTimeout >= kTimeoutRange.low &&
               g_settings.dTimeout <= kTimeoutRange.high);
    FUZZ_CHECK(g_settings.dNgPercent >= kNgPercentRange.low &&
               g_settings.dNgPercent <= kNgPercentRange.high);
    FUZZ_CHECK(g_settings.dSlowSec >= kSlowSecRange.low &&
               g_settings.dSlowSec <= kSlowSecRange.high);
    FUZZ_CHECK(g_settings.nPort >= kPortRange.low && g_settings.nPort <= kPortRange.high);
    FUZZ_CHECK(g_settings.nServerMode == 0 || g_settings.nServerMode == 1);
    FUZZ_CHECK(g_settings.nMaxThreads >= kMaxThreadsRange.low &&
               g_settings.nMaxThreads <= kMaxThreadsRange.high);
    remember();
    FUZZ_CHECK(SaveSettingsFile(path, g_settings, g_lists));
    // Everything is reset before the second load; otherwise values left in memory would compare
    // equal even if the save had dropped them.
    g_settings = SettingsRecord{};
    for (CProxyList& l : g_lists)
        l.Clear();
    FUZZ_CHECK(LoadSettingsFile(path, g_settings, g_lists));
    // The values saved were already within range, so loading them back must have nothing to
    // correct.
    FUZZ_CHECK(SettingsCorrectedOnLoad().empty());
    FUZZ_CHECK(g_settings.nRepeat == g_before.nRepeat && g_settings.nPort == g_before.nPort &&
               g_settings.nServerMode == g_before.nServerMode &&
               g_settings.nMaxThreads == g_before.nMaxThreads);
    FUZZ_CHECK(sameDouble(g_settings.dTimeout, g_before.dTimeout) &&
               sameDouble(g_settings.dNgPercent, g_before.dNgPercent) &&
               sameDouble(g_settings.dSlowSec, g_before.dSlowSec));
    FUZZ_CHECK(g_settings.strServerURL == g_before.strServerURL &&
               g_settings.strHostAddr == g_before.strHostAddr);
    for (int i = 0; i < 4; ++i) {
        FUZZ_CHECK(g_lists[i].m_strListFile == g_paths[i]);
        FUZZ_CHECK(g_lists[i].m_bSleipnir == g_flags[i]);
    }
    return 0;
}
