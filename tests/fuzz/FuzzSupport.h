#pragma once

#include "proxylist/ProxyList.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

// Invariant checks of the fuzz targets: a broken one aborts, which the fuzzer reports.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzzsupport {

inline bool validHost(const std::string& h)
{
    if (h.size() < 6 || h.find("..") != std::string::npos)
        return false;
    for (unsigned char c : h)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '.' || c == '-'))
            return false;
    return true;
}

// At most 100 entries, each a valid address, none twice, figures consistent.
inline void CheckList(const CProxyList& list)
{
    FUZZ_CHECK(list.m_nCount >= 0 && list.m_nCount <= MAX_PROXY);
    for (int i = 0; i < list.m_nCount; ++i) {
        FUZZ_CHECK(validHost(list.m_strHost[i]));
        FUZZ_CHECK(list.m_nPort[i] >= 1 && list.m_nPort[i] <= 65535);
        // The same proxy (scheme, user, host and port) never twice; two accounts may be.
        for (int k = 0; k < i; ++k)
            FUZZ_CHECK(!SameProxy(list.m_strHost[k], list.m_nPort[k], list.m_form[k],
                                  list.m_strHost[i], list.m_nPort[i], list.m_form[i]));
        FUZZ_CHECK(list.m_nSuccess[i] >= 0 && list.m_nSuccess[i] <= list.m_nTry[i]);
    }
    for (int i = list.m_nCount; i < MAX_PROXY; ++i)
        FUZZ_CHECK(list.m_strHost[i].empty() && list.m_nPort[i] == 0);
}

inline bool SameEntries(const CProxyList& a, const CProxyList& b)
{
    if (a.m_nCount != b.m_nCount)
        return false;
    for (int i = 0; i < a.m_nCount; ++i)
        if (a.m_strHost[i] != b.m_strHost[i] || a.m_nPort[i] != b.m_nPort[i] ||
            !(a.m_form[i] == b.m_form[i]))
            return false;
    return true;
}

// A file of our own in the system's temporary directory, made once per process.
inline const std::string& ScratchPath(const char* tag)
{
    static std::string dir = [] {
        std::string t = "/tmp/qvfuzz-XXXXXX";
        if (!::mkdtemp(t.data()))
            std::abort();
        return t;
    }();
    static std::string paths[8];
    static int used = 0;
    for (int i = 0; i < used; ++i)
        if (paths[i].ends_with(tag))
            return paths[i];
    paths[used] = dir + "/" + tag;
    return paths[used++];
}

} // namespace fuzzsupport
