#include "cli/JsonText.h"

#include <cmath>

namespace jsontext {

namespace {

// Doubles up to here are whole numbers exactly.
constexpr double kExactWhole = 9007199254740992.0; // 2^53

std::string scalar(const Value& v)
{
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write(const Value& v, std::string& out, int indent, bool compact)
{
    const std::string inner(compact ? 0 : static_cast<std::size_t>(4 * (indent + 1)), ' ');
    const std::string outer(compact ? 0 : static_cast<std::size_t>(4 * indent), ' ');
    const char* const lineEnd = compact ? "" : "\n";
    if (v.is_object()) {
        out += "{";
        out += lineEnd;
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) {
                out += ",";
                out += lineEnd;
            }
            first = false;
            out += inner + scalar(Value(it.key())) + (compact ? ":" : ": ");
            write(it.value(), out, indent + 1, compact);
        }
        if (!first)
            out += lineEnd;
        out += outer + "}";
    } else if (v.is_array()) {
        out += "[";
        out += lineEnd;
        bool first = true;
        for (const Value& e : v) {
            if (!first) {
                out += ",";
                out += lineEnd;
            }
            first = false;
            out += inner;
            write(e, out, indent + 1, compact);
        }
        if (!first)
            out += lineEnd;
        out += outer + "]";
    } else {
        out += scalar(v);
    }
}

} // namespace

Value Number(double v)
{
    if (std::isfinite(v) && std::fabs(v) <= kExactWhole && std::trunc(v) == v)
        return static_cast<long long>(v);
    return v;
}

std::string Indented(const Value& v)
{
    std::string out;
    write(v, out, 0, false);
    return out + "\n";
}

std::string Compact(const Value& v)
{
    std::string out;
    write(v, out, 0, true);
    return out;
}

} // namespace jsontext
