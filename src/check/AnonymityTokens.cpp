/*
 * Tracks each token from issue to return in one mutex-guarded map. Issue adds it with no arrival,
 * Record fills that place at most once, and Take removes it with whatever came. Places count from
 * issue, filled or not, so every issued token has to be taken back.
 */
#include "check/AnonymityTokens.h"

#include <algorithm>
#include <cstdint>

AnonymityTokens::AnonymityTokens(std::size_t capacity) : m_capacity(capacity)
{
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device()};
    m_random.seed(seed);
}

std::string AnonymityTokens::Issue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_heads.size() >= m_capacity)
        return std::string();
    std::string token;
    // Each 64-bit draw gives 16 digits, lowest four bits first: 0x1A becomes "a1" and fourteen
    // zeros. A token already in the table is drawn again.
    do {
        token.clear();
        for (int word = 0; word < 2; ++word) {
            std::uint64_t value = m_random();
            for (int digit = 0; digit < 16; ++digit, value >>= 4)
                token += "0123456789abcdef"[value & 0xF];
        }
    } while (m_heads.count(token) != 0);
    m_heads.emplace(token, std::nullopt);
    return token;
}

std::string AnonymityTokens::TokenOf(std::string_view request)
{
    const std::string_view line = request.substr(0, request.find_first_of("\r\n"));
    const size_t targetStart = line.find(' ');
    if (targetStart == std::string_view::npos)
        return std::string();
    std::string_view target = line.substr(targetStart + 1);
    target = target.substr(0, target.find(' '));
    const size_t query = target.find('?');
    if (query == std::string_view::npos)
        return std::string();
    std::string_view rest = target.substr(query + 1);
    rest = rest.substr(0, rest.find('#'));
    // For "a=1&qv=ab" the first pair ends at 3, the next starts at 4 and yields "ab". Without a
    // further '&' the end is the query's size, so the following position passes it and the loop
    // stops.
    for (size_t pos = 0; pos <= rest.size();) {
        const size_t end = std::min(rest.find('&', pos), rest.size());
        const std::string_view pair = rest.substr(pos, end - pos);
        if (pair.starts_with("qv="))
            return std::string(pair.substr(3));
        pos = end + 1;
    }
    return std::string();
}

bool AnonymityTokens::Record(std::string_view request, std::string from)
{
    const std::string token = TokenOf(request);
    if (token.empty())
        return false;
    std::string_view head = request.substr(0, request.find('\0'));
    // The earlier blank line wins; with neither present both searches give npos and the head stays
    // whole.
    head = head.substr(0, std::min(head.find("\r\n\r\n"), head.find("\n\n")));
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_heads.find(token);
    // The first arrival stands: a repeat of the same request, or one after Take, changes nothing.
    if (it == m_heads.end() || it->second)
        return false;
    it->second = Arrival{std::string(head), std::move(from)};
    return true;
}

std::optional<AnonymityTokens::Arrival> AnonymityTokens::Take(const std::string& token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_heads.find(token);
    if (it == m_heads.end())
        return std::nullopt;
    std::optional<Arrival> arrival = std::move(it->second);
    m_heads.erase(it);
    return arrival;
}

std::size_t AnonymityTokens::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_heads.size();
}

AnonymityTokens& AnonymityTable()
{
    // Built on the first call, which the language makes safe when several threads arrive at once.
    static AnonymityTokens table;
    return table;
}
