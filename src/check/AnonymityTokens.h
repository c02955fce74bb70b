#pragma once

#include "proxylist/ProxyList.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>

// One token for each entry of a run at most.
inline constexpr std::size_t kAnonymityTokenCapacity = NUM_LISTS * MAX_PROXY;

// The tokens of the anonymity requests under way and the heads the built-in server received
// for them. A worker issues a token, sends its request through the proxy and takes the token
// back with whatever head arrived, so the table is empty again when a run has ended; the
// server only hands over the bytes of each request it answers. A request whose token the
// table does not expect (unknown, already taken, or late) is answered all the same and
// nothing is kept for it, so the table never holds more than its capacity of heads, each no
// larger than a request the server reads. Safe to use from any thread.
class AnonymityTokens
{
public:
    // What reached the built-in server for a token: the request's head, and the address the
    // connection came from (the proxy's exit, which for a chained or rotating proxy is not
    // the address in the list).
    struct Arrival
    {
        std::string head;
        std::string from;
    };

    explicit AnonymityTokens(std::size_t capacity = kAnonymityTokenCapacity);

    // A fresh random token (32 lower-case hex digits) that the table now expects; empty when
    // the table already holds its capacity of tokens.
    std::string Issue();
    // The bytes of a request the server received: when its request line carries a token
    // (qv=TOKEN in the query) that is expected and has no head yet, the head (the bytes up
    // to the blank line) is kept for it with `from`, the peer's address. True when it was
    // kept.
    bool Record(std::string_view request, std::string from = std::string());
    // What was kept for `token`, which the table then forgets; nothing when none arrived.
    std::optional<Arrival> Take(const std::string& token);
    std::size_t Size() const;

    // The token in a request line's query, empty when it has none.
    static std::string TokenOf(std::string_view request);

private:
    mutable std::mutex m_mutex;
    std::size_t m_capacity;
    std::unordered_map<std::string, std::optional<Arrival>> m_heads;
    std::mt19937_64 m_random;
};

// The table that the built-in server and the workers of a run share.
AnonymityTokens& AnonymityTable();
