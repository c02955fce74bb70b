/*
 * Checks the text typed into settings fields and turns numbers into the text a field shows. The
 * two readers share one path: trim, parse the whole text, assign, then test the range, with the
 * range message built by the same formatters that fill the fields. An empty optional means the
 * text was accepted.
 */
#include "settings/SettingFields.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string trimmed(const std::string& s)
{
    const char* blanks = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

} // namespace

std::optional<std::string> UrlFieldProblem(const std::string& text)
{
    for (const char c : text) {
        // Unsigned, because where char is signed the bytes of Japanese text are negative and would
        // pass for control bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f)
            return std::string("URLに空白や制御文字は使えません。");
    }
    if (text.size() > kUrlPartMax)
        return "URLが長すぎます。" + std::to_string(kUrlPartMax) + " バイト以内にしてください。";
    return std::nullopt;
}

std::optional<std::string> ReadIntField(const std::string& typed, IntRange range, int& value)
{
    const std::string text = trimmed(typed);
    // strtoll sets errno on overflow but never resets it, so an old error would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Empty text needs its own test, since there *end is '\0' too. The limits make the cast to int
    // lossless: 3000000000 is refused here, before `value` is touched.
    if (text.empty() || *end != '\0' || errno != 0 || v < -2147483647LL || v > 2147483647LL)
        return std::string("整数を入力してください。");
    value = static_cast<int>(v);
    if (value < range.low || value > range.high)
        return FormatIntField(range.low) + " から " + FormatIntField(range.high) +
               " までの整数を入力してください。";
    return std::nullopt;
}

std::optional<std::string> ReadDoubleField(const std::string& typed, DoubleRange range,
                                           double& value)
{
    const std::string text = trimmed(typed);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        return std::string("数値を入力してください。");
    value = v;
    if (value < range.low || value > range.high)
        return FormatDoubleField(range.low) + " から " + FormatDoubleField(range.high) +
               " までの数値を入力してください。";
    return std::nullopt;
}

std::string FormatIntField(int value) { return std::to_string(value); }

std::string FormatDoubleField(double value)
{
    char buf[64];
    // Fifteen digits show 0.1 as "0.1"; seventeen would give 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}
