/*
 * Lowers the soft file size limit for the object's lifetime and ignores SIGXFSZ meanwhile, so an
 * oversized write returns an error instead of killing the process.
 */
#include "FileSizeLimit.h"

#include <csignal>
#include <sys/resource.h>

namespace testsupport {

FileSizeLimit::FileSizeLimit(unsigned long bytes)
{
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim;
    ::getrlimit(RLIMIT_FSIZE, &lim);
    m_oldSoft = lim.rlim_cur;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit lim;
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = m_oldSoft;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, m_oldHandler);
}

} // namespace testsupport
