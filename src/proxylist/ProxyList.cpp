#include "proxylist/ProxyList.h"

#include "platform/NamedMutex.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

CProxyList::~CProxyList() = default;

void CProxyList::Clear()
{
    m_nCount = 0;
    m_strListFile.clear();
    m_load = ListFileFigures{};
    m_bSleipnir = false;
    m_bSchemesAdopted = false;
    for (int i = 0; i < MAX_PROXY; ++i)
        BlankSlot(i);
}

namespace {

// Stands in for the field of EntryFigures that a column has not.
constexpr std::nullptr_t kNoFigure = nullptr;

// Every per-entry column of a list, listed once: its array and, for the columns a probe
// leaves, the field of EntryFigures that carries it. Blanking, copying, swapping, inserting
// from a snapshot and reading the figures all walk this list, so a new column is added here
// and nowhere else.
template <class F> void forEachColumn(F&& f)
{
    f(&CProxyList::m_strHost, kNoFigure);
    f(&CProxyList::m_nPort, kNoFigure);
    f(&CProxyList::m_strLog, &EntryFigures::strLog);
    f(&CProxyList::m_nStatus, &EntryFigures::nStatus);
    f(&CProxyList::m_nSuccess, &EntryFigures::nSuccess);
    f(&CProxyList::m_nTry, &EntryFigures::nTry);
    f(&CProxyList::m_dTotalTime, &EntryFigures::dTotalTime);
    f(&CProxyList::m_bGivenUp, &EntryFigures::bGivenUp);
    f(&CProxyList::m_nAnonymity, &EntryFigures::nAnonymity);
    f(&CProxyList::m_exits, &EntryFigures::exits);
    f(&CProxyList::m_targets, &EntryFigures::targets);
    f(&CProxyList::m_form, kNoFigure);
    f(&CProxyList::m_detection, &EntryFigures::detection);
}

} // namespace

void CProxyList::BlankSlot(int slot)
{
    // A blank slot holds what a fresh entry's figures hold, and empty or zero elsewhere.
    static const EntryFigures blank{};
    forEachColumn([&](auto column, auto figure) {
        auto& cell = (this->*column)[slot];
        if constexpr (std::is_null_pointer_v<decltype(figure)>)
            cell = std::remove_reference_t<decltype(cell)>{};
        else
            cell = blank.*figure;
    });
}

void CProxyList::CopySlot(int from, int to)
{
    forEachColumn([&](auto column, auto) { (this->*column)[to] = (this->*column)[from]; });
}

void CProxyList::SwapSlots(int a, int b)
{
    forEachColumn([&](auto column, auto) {
        using std::swap;
        swap((this->*column)[a], (this->*column)[b]);
    });
}

EntryFigures CProxyList::Figures(int nIndex) const
{
    EntryFigures out;
    if (nIndex < 0 || nIndex >= MAX_PROXY)
        return out;
    platform::NamedMutex result(kResultLockName);
    platform::NamedLock lock(result);
    forEachColumn([&](auto column, auto figure) {
        if constexpr (!std::is_null_pointer_v<decltype(figure)>)
            out.*figure = (this->*column)[nIndex];
    });
    return out;
}

int VerdictOf(int nTry, int nSuccess, double dTotalTime, const SettingsRecord& settings)
{
    if (nTry <= 0)
        return STATUS_UNCHECKED;
    // Division first, then the multiplication: 29 of 50 gives 57.99999999999999.
    const double rate = static_cast<double>(nSuccess) / static_cast<double>(nTry) * 100.0;
    if (rate < settings.dNgPercent)
        return STATUS_NG;
    // Tries without a single success pass the NG test only when the threshold is 0; such a
    // proxy never delivered the file, so it is NG rather than judged on an undefined average.
    if (nSuccess <= 0)
        return STATUS_NG;
    const double average = dTotalTime / static_cast<double>(nSuccess);
    return average > settings.dSlowSec ? STATUS_SLOW : STATUS_OK;
}

void CProxyList::UpdateVerdict(int nIndex, const SettingsRecord& settings)
{
    if (nIndex < 0 || nIndex >= MAX_PROXY)
        return;
    m_nStatus[nIndex] =
        VerdictOf(m_nTry[nIndex], m_nSuccess[nIndex], m_dTotalTime[nIndex], settings);
}

void UpdateAllVerdicts(ProxyLists& lists, const SettingsRecord& settings)
{
    for (CProxyList& list : lists)
        for (int i = 0; i < list.m_nCount; ++i)
            list.UpdateVerdict(i, settings);
}

void CProxyList::AdoptDetectedSchemes()
{
    for (int i = 0; i < m_nCount; ++i) {
        const EntryForm found = DetectedForm(m_form[i], m_detection[i]);
        if (found == m_form[i])
            continue;
        m_form[i] = found;
        m_bSchemesAdopted = true;
    }
}

bool CProxyList::Holds(const std::string& host, int port, const EntryForm& form) const
{
    for (int i = 0; i < m_nCount; ++i) {
        // The port first: a full list is asked this for every further line of a big file.
        if (m_nPort[i] == port && SameProxy(m_strHost[i], m_nPort[i], m_form[i], host, port, form))
            return true;
    }
    return false;
}

bool CProxyList::HoldsForms() const
{
    for (int i = 0; i < m_nCount; ++i) {
        if (!m_form[i].IsPlain())
            return true;
    }
    return false;
}

namespace {

bool isHostByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-';
}

} // namespace

bool CProxyList::ParseAddress(std::string_view line, std::string& host, int& port) const
{
    std::string found;
    int foundPort = 0;
    if (!FindAddress(line, found, foundPort) || Holds(found, foundPort, EntryForm{}))
        return false;
    host = std::move(found);
    port = foundPort;
    return true;
}

bool CProxyList::ParseEntry(std::string_view line, ListEntry& entry) const
{
    ListEntry found;
    if (!ReadEntryLine(line, found) || Holds(found.host, found.port, found.form))
        return false;
    entry = std::move(found);
    return true;
}

bool CProxyList::FindAddress(std::string_view line, std::string& host, int& port)
{
    // The host is the run of host bytes right before the first colon; a byte that is none,
    // and the second dot of "..", start it again after them.
    std::size_t start = 0;
    size_t i = 0;
    for (; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == ':')
            break;
        if (!isHostByte(c) || (c == '.' && i > 0 && line[i - 1] == '.'))
            start = i + 1;
    }
    if (i == line.size())
        return false;
    const std::string_view found = line.substr(start, i - start);

    // The digit run right after the first colon; once it passes 65535 it can only be
    // rejected, so the value stops growing there and cannot overflow.
    long value = 0;
    for (++i; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        if (value <= 65535)
            value = value * 10 + (line[i] - '0');
    }
    if (found.size() < 6 || value <= 0 || value >= 65536)
        return false;
    host.assign(found);
    port = static_cast<int>(value);
    return true;
}

int CProxyList::Insert(const std::string& host, int port, int nIndex, const EntryForm& form)
{
    if (nIndex < 0 || nIndex >= MAX_PROXY)
        return -1;
    // A position past the end would leave a blank slot inside the list: append instead.
    nIndex = std::min(nIndex, m_nCount);
    for (int s = MAX_PROXY - 1; s > nIndex; --s)
        CopySlot(s - 1, s);
    BlankSlot(nIndex);
    m_strHost[nIndex] = host;
    m_nPort[nIndex] = port;
    m_form[nIndex] = form;
    if (m_nCount < MAX_PROXY)
        ++m_nCount;
    return nIndex;
}

int CProxyList::Paste(const char* text, int nIndex)
{
    int last = -1;
    int position = nIndex;
    auto take = [&](std::string_view piece) {
        ListEntry entry;
        if (!ParseEntry(piece, entry))
            return;
        if (const int at = Insert(entry.host, entry.port, position, entry.form); at != -1)
            last = at;
        ++position;
    };
    if (!text)
        return -1;
    const char* start = text;
    const char* p = text;
    for (; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            take(std::string_view(start, static_cast<size_t>(p - start)));
            start = p + 1;
        }
    }
    take(std::string_view(start, static_cast<size_t>(p - start)));
    return last;
}

double SpeedKeyOf(int nTry, int nSuccess, double dTotalTime, const SettingsRecord& settings)
{
    if (nTry == 0)
        return 10000.0;
    const double rate = static_cast<double>(nSuccess) / static_cast<double>(nTry) * 100.0;
    if (rate < settings.dNgPercent)
        return 1000000.0;
    if (nSuccess > 0)
        return dTotalTime / static_cast<double>(nSuccess);
    return 10000.0;
}

double CProxyList::SpeedKey(int nIndex, const SettingsRecord& settings) const
{
    return SpeedKeyOf(m_nTry[nIndex], m_nSuccess[nIndex], m_dTotalTime[nIndex], settings);
}

void CProxyList::SortBySpeed(const SettingsRecord& settings)
{
    // A bubble sort that exchanges neighbours only when strictly out of order: stable.
    for (int i = 0; i < m_nCount; ++i) {
        for (int j = 1; j < m_nCount - i; ++j) {
            if (SpeedKey(j - 1, settings) > SpeedKey(j, settings))
                SwapSlots(j - 1, j);
        }
    }
}

bool CProxyList::InsertFrom(const CProxyList& snapshot, int nSrc, int nDst)
{
    if (nDst < 0 || nDst >= MAX_PROXY || nSrc < 0 || nSrc >= MAX_PROXY)
        return false;
    nDst = std::min(nDst, m_nCount);
    for (int s = MAX_PROXY - 1; s > nDst; --s)
        CopySlot(s - 1, s);
    forEachColumn([&](auto column, auto) { (this->*column)[nDst] = (snapshot.*column)[nSrc]; });
    if (m_nCount < MAX_PROXY)
        ++m_nCount;
    return true;
}

bool CProxyList::InsertUniqueFrom(const CProxyList& snapshot, int nSrc, int nDst)
{
    if (nSrc < 0 || nSrc >= MAX_PROXY)
        return false;
    if (Holds(snapshot.m_strHost[nSrc], snapshot.m_nPort[nSrc], snapshot.m_form[nSrc]))
        return false;
    return InsertFrom(snapshot, nSrc, nDst);
}

bool CProxyList::RemoveAt(int nIndex)
{
    if (nIndex < 0 || nIndex >= m_nCount)
        return false;
    for (int s = nIndex; s < MAX_PROXY - 1; ++s)
        CopySlot(s + 1, s);
    BlankSlot(MAX_PROXY - 1);
    --m_nCount;
    return true;
}
