// The program's own reader of the MaxMind DB format (version 2): a binary search tree over
// the address bits, a data section of typed values, and a metadata map at the end of the
// file behind a marker. Every offset the file gives is checked against its size, since a
// damaged or hostile file must end in an error, never in a read outside it.
#include "geoip/MmdbSource.h"

#include "platform/Files.h"

#include <cstring>

namespace geoip {
namespace {

constexpr char kMetadataMarker[] = "\xAB\xCD\xEFMaxMind.com";
constexpr std::size_t kMarkerSize = sizeof kMetadataMarker - 1;
// The metadata is at most this far from the end of the file.
constexpr std::size_t kMetadataSearch = 128 * 1024;
constexpr int kMaxDepth = 32;

enum Type {
    kExtended = 0,
    kPointer = 1,
    kUtf8 = 2,
    kDouble = 3,
    kBytes = 4,
    kUint16 = 5,
    kUint32 = 6,
    kMap = 7,
    kInt32 = 8,
    kUint64 = 9,
    kUint128 = 10,
    kArray = 11,
    kContainer = 12,
    kEndMarker = 13,
    kBoolean = 14,
    kFloat = 15,
};

// One decoded control: the type, its size field, where its payload starts (the members of a
// map or an array follow there), and whether it was reached through a pointer.
struct Field
{
    int type = 0;
    std::size_t size = 0;
    std::size_t payload = 0;
    bool pointed = false;
};

// A view of one section (the data section or the metadata), offsets relative to its start.
class Section
{
public:
    Section(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Decodes the control at `offset`, following a pointer to what it points at. `next` is
    // where the stream goes on: after the pointer, after a scalar's payload, or at the first
    // member of a map or an array.
    bool Read(std::size_t offset, Field& field, std::size_t& next, int depth = 0) const
    {
        if (offset >= size_ || depth > 1) {
            return false; // a pointer to a pointer is not allowed by the format
        }
        const std::uint8_t control = data_[offset++];
        int type = control >> 5;
        if (type == kPointer) {
            const std::size_t extra = ((control >> 3) & 3u) + 1;
            if (offset + extra > size_) {
                return false;
            }
            std::size_t target = extra == 4 ? 0 : (control & 7u);
            for (std::size_t i = 0; i < extra; ++i) {
                target = target << 8 | data_[offset + i];
            }
            static constexpr std::size_t kBias[] = {0, 0, 2048, 526336, 0};
            target += kBias[extra];
            next = offset + extra;
            std::size_t ignored = 0;
            if (!Read(target, field, ignored, depth + 1)) {
                return false;
            }
            field.pointed = true;
            return true;
        }
        if (type == kExtended) {
            if (offset >= size_) {
                return false;
            }
            type = 7 + data_[offset++];
            if (type <= kMap || type > kFloat) {
                return false;
            }
        }
        std::size_t size = control & 31u;
        if (size >= 29) {
            const std::size_t extra = size - 28;
            if (offset + extra > size_) {
                return false;
            }
            std::size_t value = 0;
            for (std::size_t i = 0; i < extra; ++i) {
                value = value << 8 | data_[offset + i];
            }
            static constexpr std::size_t kBase[] = {0, 29, 285, 65821};
            size = kBase[extra] + value;
            offset += extra;
        }
        field = {type, size, offset};
        next = offset;
        if (type == kMap || type == kArray) {
            return true; // their members follow; Skip walks them
        }
        const std::size_t length = type == kBoolean ? 0 : size;
        if (length > size_ - offset) {
            return false;
        }
        next = offset + length;
        return true;
    }

    // The offset right after the value at `offset`, members of maps and arrays included.
    bool Skip(std::size_t offset, std::size_t& next, int depth = 0) const
    {
        Field field;
        if (depth > kMaxDepth || !Read(offset, field, next)) {
            return false;
        }
        if (field.pointed || (field.type != kMap && field.type != kArray)) {
            return true;
        }
        const std::size_t members = field.type == kMap ? field.size * 2 : field.size;
        for (std::size_t i = 0; i < members; ++i) {
            if (next >= size_ || !Skip(next, next, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    std::optional<std::string> String(const Field& field) const
    {
        if (field.type != kUtf8) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(data_ + field.payload), field.size);
    }

    std::optional<std::uint64_t> Unsigned(const Field& field) const
    {
        if (field.type != kUint16 && field.type != kUint32 && field.type != kUint64) {
            return std::nullopt;
        }
        if (field.size > 8) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < field.size; ++i) {
            value = value << 8 | data_[field.payload + i];
        }
        return value;
    }

    // The value under `key` in the map at `offset`.
    bool Member(std::size_t offset, std::string_view key, std::size_t& at) const
    {
        Field map;
        std::size_t next = 0;
        if (!Read(offset, map, next) || map.type != kMap) {
            return false;
        }
        next = map.payload;
        for (std::size_t i = 0; i < map.size; ++i) {
            Field name;
            std::size_t afterName = 0;
            if (!Read(next, name, afterName)) {
                return false;
            }
            const std::optional<std::string> text = String(name);
            if (text && *text == key) {
                at = afterName;
                return true;
            }
            if (!Skip(afterName, next)) {
                return false;
            }
        }
        return false;
    }

    std::optional<Scalar> At(std::size_t offset, const KeyPath& path) const
    {
        for (std::string_view key : path) {
            if (!Member(offset, key, offset)) {
                return std::nullopt;
            }
        }
        Field field;
        std::size_t next = 0;
        if (!Read(offset, field, next)) {
            return std::nullopt;
        }
        if (auto text = String(field)) {
            return Scalar(std::move(*text));
        }
        if (auto number = Unsigned(field)) {
            return Scalar(*number);
        }
        return std::nullopt;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

class Record final : public MmdbRecord
{
public:
    Record(const Section& data, std::size_t offset) : data_(data), offset_(offset) {}
    std::optional<Scalar> At(const KeyPath& path) const override { return data_.At(offset_, path); }

private:
    const Section& data_;
    std::size_t offset_;
};

class OwnReader final : public MmdbSource
{
public:
    static std::unique_ptr<OwnReader> Open(const std::string& path, std::string& error)
    {
        std::string why;
        platform::UniqueFile file = platform::OpenRegularFile(path, &why);
        if (!file) {
            error = why;
            return nullptr;
        }
        std::vector<std::uint8_t> bytes;
        char buffer[65536];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        if (std::ferror(file.get())) {
            error = "read error";
            return nullptr;
        }
        return FromBytes(std::move(bytes), error);
    }

    static std::unique_ptr<OwnReader> FromBytes(std::vector<std::uint8_t> bytes, std::string& error)
    {
        auto reader = std::unique_ptr<OwnReader>(new OwnReader);
        reader->bytes_ = std::move(bytes);
        if (!reader->ReadMetadata(error)) {
            return nullptr;
        }
        return reader;
    }

    bool Lookup(const IpAddress& address,
                const std::function<void(const MmdbRecord&)>& found) const override
    {
        if (address.bits == 128 && ipVersion_ == 4) {
            return false;
        }
        std::uint64_t node = address.bits == 32 ? ipv4Start_ : 0;
        for (int i = 0; i < address.bits && node < nodeCount_; ++i) {
            node = RecordOf(node, address.Bit(i));
        }
        if (node <= nodeCount_) {
            return false; // no network of the tree holds the address
        }
        const std::uint64_t offset = node - nodeCount_ - 16;
        const Section data(bytes_.data() + dataStart_, metadataStart_ - dataStart_);
        Record record(data, static_cast<std::size_t>(offset));
        found(record);
        return true;
    }

private:
    OwnReader() = default;

    std::uint64_t RecordOf(std::uint64_t node, bool right) const
    {
        const std::uint8_t* p = bytes_.data() + node * recordSize_ / 4;
        switch (recordSize_) {
        case 24:
            p += right ? 3 : 0;
            return std::uint64_t{p[0]} << 16 | std::uint64_t{p[1]} << 8 | p[2];
        case 28:
            if (right) {
                return std::uint64_t{p[3] & 0x0fu} << 24 | std::uint64_t{p[4]} << 16 |
                       std::uint64_t{p[5]} << 8 | p[6];
            }
            return std::uint64_t{p[3] & 0xf0u} << 20 | std::uint64_t{p[0]} << 16 |
                   std::uint64_t{p[1]} << 8 | p[2];
        default:
            p += right ? 4 : 0;
            return std::uint64_t{p[0]} << 24 | std::uint64_t{p[1]} << 16 |
                   std::uint64_t{p[2]} << 8 | p[3];
        }
    }

    bool ReadMetadata(std::string& error)
    {
        const std::size_t size = bytes_.size();
        const std::size_t from = size > kMetadataSearch ? size - kMetadataSearch : 0;
        std::size_t marker = std::string::npos;
        for (std::size_t at = size >= kMarkerSize ? size - kMarkerSize + 1 : 0; at-- > from;) {
            if (std::memcmp(bytes_.data() + at, kMetadataMarker, kMarkerSize) == 0) {
                marker = at;
                break;
            }
        }
        if (marker == std::string::npos) {
            error = "not a MaxMind DB file (no metadata)";
            return false;
        }
        metadataStart_ = marker;
        const Section metadata(bytes_.data() + marker + kMarkerSize, size - marker - kMarkerSize);
        auto number = [&](std::string_view key) -> std::uint64_t {
            const std::optional<Scalar> value = metadata.At(0, {key});
            return value && std::holds_alternative<std::uint64_t>(*value)
                       ? std::get<std::uint64_t>(*value)
                       : 0;
        };
        if (number("binary_format_major_version") != 2) {
            error = "not a MaxMind DB file of format version 2";
            return false;
        }
        nodeCount_ = number("node_count");
        recordSize_ = number("record_size");
        ipVersion_ = number("ip_version");
        if ((recordSize_ != 24 && recordSize_ != 28 && recordSize_ != 32) ||
            (ipVersion_ != 4 && ipVersion_ != 6) || nodeCount_ == 0 ||
            nodeCount_ > marker / (recordSize_ / 4)) {
            error = "damaged MaxMind DB file (metadata)";
            return false;
        }
        const std::size_t treeSize = static_cast<std::size_t>(nodeCount_ * recordSize_ / 4);
        dataStart_ = treeSize + 16;
        if (dataStart_ > marker) {
            error = "damaged MaxMind DB file (search tree)";
            return false;
        }
        for (std::size_t i = treeSize; i < dataStart_; ++i) {
            if (bytes_[i] != 0) {
                error = "damaged MaxMind DB file (data section separator)";
                return false;
            }
        }
        // IPv4 addresses sit at ::a.b.c.d in an IPv6 tree: the node 96 steps left of the root.
        ipv4Start_ = 0;
        if (ipVersion_ == 6) {
            for (int i = 0; i < 96 && ipv4Start_ < nodeCount_; ++i) {
                ipv4Start_ = RecordOf(ipv4Start_, false);
            }
        }
        return true;
    }

    std::vector<std::uint8_t> bytes_;
    std::uint64_t nodeCount_ = 0;
    std::uint64_t recordSize_ = 0;
    std::uint64_t ipVersion_ = 0;
    std::size_t dataStart_ = 0;
    std::size_t metadataStart_ = 0;
    std::uint64_t ipv4Start_ = 0;
};

} // namespace

std::unique_ptr<MmdbSource> OpenMmdbWithOwnReader(const std::string& path, std::string& error)
{
    return OwnReader::Open(path, error);
}

std::unique_ptr<MmdbSource> ReadMmdbBytes(std::vector<std::uint8_t> bytes, std::string& error)
{
    return OwnReader::FromBytes(std::move(bytes), error);
}

} // namespace geoip
