/*
 * Builds a MaxMind DB file in memory for tests. Add() turns a network into a path of bits and
 * stores its record. Bytes() threads those paths into a binary tree, encodes the records into a
 * data section, and joins the tree, a 16-byte gap, the data, a marker and the metadata. Networks
 * enter the tree in the order they were added, so a wider one must come before the narrower ones
 * inside it: added later, it overwrites the link that leads to them.
 */
#include "MmdbWriter.h"

#include "geoip/IpAddress.h"

#include <array>
#include <fstream>
#include <map>
#include <stdexcept>

MmdbValue MmdbValue::Str(std::string text)
{
    MmdbValue v;
    v.kind = String;
    v.text = std::move(text);
    return v;
}

MmdbValue MmdbValue::U16(std::uint16_t n)
{
    MmdbValue v;
    v.kind = Uint16;
    v.number = n;
    return v;
}

MmdbValue MmdbValue::U32(std::uint32_t n)
{
    MmdbValue v;
    v.kind = Uint32;
    v.number = n;
    return v;
}

MmdbValue MmdbValue::U64(std::uint64_t n)
{
    MmdbValue v;
    v.kind = Uint64;
    v.number = n;
    return v;
}

MmdbValue MmdbValue::Of(std::vector<std::pair<std::string, MmdbValue>> members)
{
    MmdbValue v;
    v.kind = Map;
    v.members = std::move(members);
    return v;
}

MmdbValue MmdbValue::List(std::vector<MmdbValue> items)
{
    MmdbValue v;
    v.kind = Array;
    v.items = std::move(items);
    return v;
}

namespace {

// Encodes values into the format's data section. Offsets count from the start of `out`, so
// pointers hold only if `out` is placed at the very start of that section.
class Encoder
{
public:
    explicit Encoder(bool pointers) : pointers_(pointers) {}

    // Writes the type and size that precede a value. Sizes under 29 fit in the first byte; larger
    // ones store the remainder in one to three more bytes. For a string of 300 bytes the size bits
    // are 30 and the remainder is 15, which gives 5E 00 0F.
    void Control(int type, std::size_t size)
    {
        const std::uint8_t typeBits = static_cast<std::uint8_t>(type <= 7 ? type << 5 : 0);
        std::string sizeBytes;
        std::uint8_t sizeBits = 0;
        if (size < 29) {
            sizeBits = static_cast<std::uint8_t>(size);
        } else if (size < 285) {
            sizeBits = 29;
            sizeBytes.push_back(static_cast<char>(size - 29));
        } else if (size < 65821) {
            sizeBits = 30;
            Big(sizeBytes, size - 285, 2);
        } else {
            sizeBits = 31;
            Big(sizeBytes, size - 65821, 3);
        }
        out.push_back(static_cast<char>(typeBits | sizeBits));
        // Types above 7 don't fit in the three type bits, which stay 0; the type minus 7 follows
        // in its own byte, before the size bytes. An array, type 11, stores 4 there.
        if (type > 7) {
            out.push_back(static_cast<char>(type - 7));
        }
        out += sizeBytes;
    }

    void Value(const MmdbValue& v)
    {
        switch (v.kind) {
        case MmdbValue::String: {
            const auto seen = strings_.find(v.text);
            if (pointers_ && seen != strings_.end()) {
                Pointer(seen->second);
                return;
            }
            // The offset is taken before the control byte is written, because a pointer has to
            // land on that byte. emplace keeps the first offset when the text is already known.
            strings_.emplace(v.text, out.size());
            Control(2, v.text.size());
            out += v.text;
            return;
        }
        case MmdbValue::Uint16:
        case MmdbValue::Uint32:
        case MmdbValue::Uint64: {
            std::string bytes;
            // Only the significant bytes are kept, highest first: 258 becomes 01 02, and 0 becomes
            // no bytes at all with size 0.
            for (std::uint64_t n = v.number; n != 0; n >>= 8) {
                bytes.insert(bytes.begin(), static_cast<char>(n & 0xff));
            }
            Control(v.kind == MmdbValue::Uint16   ? 5
                    : v.kind == MmdbValue::Uint32 ? 6
                                                  : 9,
                    bytes.size());
            out += bytes;
            return;
        }
        case MmdbValue::Map: {
            // A map met before is a pointer to its first copy too, as the providers write
            // the records' shared parts; a reader must then skip just the pointer.
            if (pointers_) {
                // The pointer-free encoding serves as the lookup key, since the normal one depends
                // on what was written earlier. Two maps match only if their members also come in
                // the same order.
                Encoder plain(false);
                plain.Value(v);
                const auto seen = maps_.find(plain.out);
                if (seen != maps_.end()) {
                    Pointer(seen->second);
                    return;
                }
                maps_.emplace(plain.out, out.size());
            }
            Control(7, v.members.size());
            for (const auto& [key, value] : v.members) {
                // Keys take the same route as string values, so a key met before shrinks to a
                // pointer too.
                Value(MmdbValue::Str(key));
                Value(value);
            }
            return;
        }
        case MmdbValue::Array:
            Control(11, v.items.size());
            for (const MmdbValue& item : v.items) {
                Value(item);
            }
            return;
        }
    }

    std::string out;

private:
    static void Big(std::string& to, std::uint64_t n, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i) {
            to.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
        }
    }

    void Pointer(std::size_t offset)
    {
        // Each longer form starts where the shorter one ends, so 2048 is subtracted in the middle
        // one. Offset 1000 gives 23 E8; offset 3000 leaves 952 and gives 28 03 B8. The four-byte
        // form stores the offset as it is.
        if (offset < 2048) {
            out.push_back(static_cast<char>(0x20 | (offset >> 8)));
            Big(out, offset, 1);
        } else if (offset < 2048 + (1u << 19)) {
            const std::size_t p = offset - 2048;
            out.push_back(static_cast<char>(0x28 | (p >> 16)));
            Big(out, p, 2);
        } else {
            out.push_back(static_cast<char>(0x38));
            Big(out, offset, 4);
        }
    }

    bool pointers_;
    std::map<std::string, std::size_t> strings_;
    std::map<std::string, std::size_t> maps_;
};

constexpr std::int64_t kEmpty = -1;

} // namespace

MmdbWriter::MmdbWriter(int ipVersion, int recordSize)
    : ipVersion_(ipVersion), recordSize_(recordSize)
{
}

void MmdbWriter::Add(std::string_view network, MmdbValue record)
{
    const std::size_t slash = network.find('/');
    const auto address = geoip::ParseIpAddress(network.substr(0, slash));
    if (!address || slash == std::string_view::npos) {
        throw std::invalid_argument("not a network: " + std::string(network));
    }
    const int length = std::stoi(std::string(network.substr(slash + 1)));
    Network n;
    if (ipVersion_ == 6 && address->bits == 32) {
        n.bits.assign(96, false);
    } else if (ipVersion_ == 4 && address->bits == 128) {
        throw std::invalid_argument("IPv6 network in an IPv4 database");
    }
    for (int i = 0; i < length; ++i) {
        n.bits.push_back(address->Bit(i));
    }
    // The index is taken before the push, so it names the record added next. Bytes() uses it to
    // find that record's data offset.
    n.record = records_.size();
    records_.push_back(std::move(record));
    networks_.push_back(std::move(n));
}

std::string MmdbWriter::Bytes() const
{
    // Records: a node's index, kEmpty, or -2 - k for the data of record k.
    std::vector<std::array<std::int64_t, 2>> nodes{{kEmpty, kEmpty}};
    for (const Network& n : networks_) {
        std::size_t node = 0;
        for (std::size_t i = 0; i < n.bits.size(); ++i) {
            // The last bit's slot receives the record itself; earlier bits lead on to a child
            // node, which is created when the slot holds none.
            std::int64_t& slot = nodes[node][n.bits[i] ? 1 : 0];
            if (i + 1 == n.bits.size()) {
                // Record numbers are shifted below kEmpty to stay apart from node indexes: record
                // 3 is stored as -5, and -2 - (-5) gives 3 back.
                slot = -2 - static_cast<std::int64_t>(n.record);
                break;
            }
            if (slot < 0) {
                // A wider network's data here is pushed down to both halves.
                const std::int64_t inherited = slot;
                // The slot must be set before push_back, which may move the nodes and leave the
                // reference dangling. That is also why the step below reads the slot through
                // `nodes` again.
                slot = static_cast<std::int64_t>(nodes.size());
                nodes.push_back({inherited, inherited});
            }
            node = static_cast<std::size_t>(nodes[node][n.bits[i] ? 1 : 0]);
        }
    }
    Encoder data(true);
    std::vector<std::size_t> offsets;
    for (const MmdbValue& r : records_) {
        // Noted before encoding, so it points at the record's first byte, even if that byte turns
        // out to begin a pointer to an equal earlier record.
        offsets.push_back(data.out.size());
        data.Value(r);
    }
    const std::uint64_t count = nodes.size();
    // Turns a slot into the number stored in the file: below `count` it is a node, `count` itself
    // means no data, and anything above is a data offset plus 16. With 10 nodes, data at offset 5
    // is stored as 31.
    auto value = [&](std::int64_t slot) -> std::uint64_t {
        if (slot == kEmpty) {
            return count;
        }
        if (slot < 0) {
            return count + 16 + offsets[static_cast<std::size_t>(-2 - slot)];
        }
        return static_cast<std::uint64_t>(slot);
    };
    std::string out;
    for (const auto& node : nodes) {
        const std::uint64_t l = value(node[0]);
        const std::uint64_t r = value(node[1]);
        auto put = [&](std::uint64_t v, int bytes) {
            for (int i = bytes - 1; i >= 0; --i) {
                out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
            }
        };
        if (recordSize_ == 24) {
            put(l, 3);
            put(r, 3);
        } else if (recordSize_ == 28) {
            put(l & 0xffffff, 3);
            // Two 28-bit records share seven bytes. This middle one holds the top four bits of the
            // left record in its high half and those of the right in its low half: a left record
            // of 0x1234567 puts 23 45 67 before it and contributes 0x10 here.
            out.push_back(static_cast<char>(((l >> 20) & 0xf0) | ((r >> 24) & 0x0f)));
            put(r & 0xffffff, 3);
        } else {
            // A record size other than 24 or 28 is laid out as 32 bits, while the metadata states
            // the size given to the constructor.
            put(l, 4);
            put(r, 4);
        }
    }
    // This gap is the 16 that `value` adds to each data offset; the two have to agree.
    out.append(16, '\0');
    out += data.out;
    out += "\xAB\xCD\xEFMaxMind.com";
    // The metadata gets an encoder of its own without pointers, so nothing in it refers to offsets
    // in the data section.
    Encoder meta(false);
    meta.Value(MmdbValue::Of({
        {"binary_format_major_version", MmdbValue::U16(2)},
        {"binary_format_minor_version", MmdbValue::U16(0)},
        {"build_epoch", MmdbValue::U64(1766620800)},
        {"database_type", MmdbValue::Str("Quorvantelix-Test")},
        {"description", MmdbValue::Of({{"en", MmdbValue::Str("test networks")}})},
        {"ip_version", MmdbValue::U16(static_cast<std::uint16_t>(ipVersion_))},
        {"languages", MmdbValue::List({MmdbValue::Str("en")})},
        {"node_count", MmdbValue::U32(static_cast<std::uint32_t>(count))},
        {"record_size", MmdbValue::U16(static_cast<std::uint16_t>(recordSize_))},
    }));
    out += meta.out;
    return out;
}

bool MmdbWriter::Write(const std::string& path) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = Bytes();
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}
