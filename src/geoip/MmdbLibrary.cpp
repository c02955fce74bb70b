// Where the build has libmaxminddb, the databases are read by it.
#include "geoip/MmdbSource.h"

#include "platform/Files.h"

#include <maxminddb.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace geoip {
namespace {

// A record as the library hands it out: the entry refers back to the open database, so it is
// usable only while its source lives.
class LibraryRecord final : public MmdbRecord
{
public:
    explicit LibraryRecord(MMDB_entry_s entry) : entry_(entry) {}

    std::optional<Scalar> At(const KeyPath& path) const override
    {
        // The library wants null-terminated strings, so the keys are copied. `names` points into
        // these copies, which must stay unchanged until the call below is done.
        std::vector<std::string> keys(path.begin(), path.end());
        std::vector<const char*> names;
        names.reserve(keys.size() + 1);
        for (const std::string& key : keys) {
            names.push_back(key.c_str());
        }
        // The null pointer is how the library finds the end of the path.
        names.push_back(nullptr);
        // The library takes a pointer to a non-const entry, while this method is const, hence the
        // copy.
        MMDB_entry_s entry = entry_;
        MMDB_entry_data_s data{};
        if (MMDB_aget_value(&entry, &data, names.data()) != MMDB_SUCCESS || !data.has_data) {
            return std::nullopt;
        }
        switch (data.type) {
        case MMDB_DATA_TYPE_UTF8_STRING:
            // Strings in the file have no terminator, so the length has to come from data_size.
            return Scalar(std::string(data.utf8_string, data.data_size));
        // The unsigned widths all become 64 bits, so that callers such as AsNumber have a single
        // integer type to test for.
        case MMDB_DATA_TYPE_UINT16:
            return Scalar(std::uint64_t{data.uint16});
        case MMDB_DATA_TYPE_UINT32:
            return Scalar(std::uint64_t{data.uint32});
        case MMDB_DATA_TYPE_UINT64:
            return Scalar(data.uint64);
        // Maps, arrays and the remaining types count as no value. Asking for "country" ends here
        // when the layout keeps a map under that key.
        default:
            return std::nullopt;
        }
    }

private:
    MMDB_entry_s entry_;
};

class LibrarySource final : public MmdbSource
{
public:
    LibrarySource() = default;
    // A copy would share the mapping, and both destructors would then close it.
    LibrarySource(const LibrarySource&) = delete;
    LibrarySource& operator=(const LibrarySource&) = delete;
    ~LibrarySource() override
    {
        // Only a database that MMDB_open accepted is closed; after a failed open the flag is still
        // false.
        if (open_) {
            MMDB_close(&mmdb_);
        }
    }

    bool Open(const std::string& path, std::string& error)
    {
        const int status = MMDB_open(path.c_str(), MMDB_MODE_MMAP, &mmdb_);
        if (status != MMDB_SUCCESS) {
            // For an I/O error the system's own reason is in errno and says more than the
            // library's general text. It is read at once, before another call can change it.
            error = status == MMDB_IO_ERROR ? std::strerror(errno) : MMDB_strerror(status);
            return false;
        }
        open_ = true;
        return true;
    }

    bool Lookup(const IpAddress& address,
                const std::function<void(const MmdbRecord&)>& found) const override
    {
        // The lookup goes by the family and the address alone, so the port stays zero. The bytes
        // are already in network order and are copied as they are.
        sockaddr_storage storage{};
        if (address.bits == 32) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            v4->sin_family = AF_INET;
            std::memcpy(&v4->sin_addr, address.bytes.data(), 4);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
            v6->sin6_family = AF_INET6;
            std::memcpy(&v6->sin6_addr, address.bytes.data(), 16);
        }
        int error = 0;
        const MMDB_lookup_result_s result =
            MMDB_lookup_sockaddr(&mmdb_, reinterpret_cast<const sockaddr*>(&storage), &error);
        // An error, such as an IPv6 address asked of an IPv4-only database, is reported just like
        // an address without an entry.
        if (error != MMDB_SUCCESS || !result.found_entry) {
            return false;
        }
        // The record is a temporary that ends with this call, so the callback must copy what it
        // wants to keep.
        found(LibraryRecord(result.entry));
        return true;
    }

private:
    MMDB_s mmdb_{};
    bool open_ = false;
};

} // namespace

std::unique_ptr<MmdbSource> OpenMmdb(const std::string& path, std::string& error)
{
    // The library maps any file it is given; what is not a regular file (a FIFO that would
    // hold the open, a device) is refused first, as for every file the program reads.
    if (!platform::OpenRegularFile(path, &error)) {
        return nullptr;
    }
    auto source = std::make_unique<LibrarySource>();
    if (!source->Open(path, error)) {
        return nullptr;
    }
    return source;
}

} // namespace geoip
