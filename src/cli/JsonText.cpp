#include "cli/JsonText.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace jsontext {

namespace {

// Doubles up to here are whole numbers exactly.
constexpr double kExactWhole = 9007199254740992.0; // 2^53

std::string scalar(const Value& v)
{
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Text as the library writes it, without a serializer made for every key and value: a
// stream of entries writes a dozen of them per entry, and each took more than the probe.
// Text with a byte above ASCII goes to the library, which replaces what is not UTF-8.
void appendText(std::string_view text, std::string& out)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += scalar(Value(std::string(text)));
            return;
        }
    }
    // Room for the text with an escape every few dozen bytes (the lines of a log) at once.
    out.reserve(out.size() + text.size() + text.size() / 16 + 2);
    out += '"';
    std::size_t plain = 0; // the start of the bytes that need no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        }
    }
    out.append(text.substr(plain));
    out += '"';
}

template <class Integer> void appendInteger(Integer n, std::string& out)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

void appendScalar(const Value& v, std::string& out)
{
    switch (v.type()) {
    case Value::value_t::string:
        return appendText(v.get_ref<const std::string&>(), out);
    case Value::value_t::number_integer:
        return appendInteger(v.get<Value::number_integer_t>(), out);
    case Value::value_t::number_unsigned:
        return appendInteger(v.get<Value::number_unsigned_t>(), out);
    case Value::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case Value::value_t::null:
        out += "null";
        return;
    default:
        // A fraction: the library's shortest form.
        out += scalar(v);
    }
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
            out += inner;
            appendText(it.key(), out);
            out += compact ? ":" : ": ";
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
        appendScalar(v, out);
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

void AppendCompact(const Value& v, std::string& out) { write(v, out, 0, true); }

void AppendText(std::string_view text, std::string& out) { appendText(text, out); }

} // namespace jsontext
