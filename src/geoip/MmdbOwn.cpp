// Where the build has no libmaxminddb (the Windows build), the program's own reader is used.
#include "geoip/MmdbSource.h"

namespace geoip {

std::unique_ptr<MmdbSource> OpenMmdb(const std::string& path, std::string& error)
{
    return OpenMmdbWithOwnReader(path, error);
}

} // namespace geoip
