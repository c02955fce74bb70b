#pragma once

#include <cstddef>
#include <optional>
#include <string>

// What the settings dialog accepts for each value it shows, and how it reads and writes the
// numbers in its fields. Both windows use these, so a value one accepts the other accepts.
// Both ends included. A settings file's values are brought into these too.
template <typename T> struct SettingRange
{
    T low;
    T high;
};
using IntRange = SettingRange<int>;
using DoubleRange = SettingRange<double>;

inline constexpr IntRange kRepeatRange{1, 10};
inline constexpr DoubleRange kTimeoutRange{10.0, 100.0};
inline constexpr DoubleRange kNgPercentRange{0.0, 100.0};
inline constexpr DoubleRange kSlowSecRange{0.0, 100.0};
inline constexpr IntRange kPortRange{1024, 65535};
inline constexpr IntRange kServerModeRange{0, 1};
inline constexpr IntRange kMaxThreadsRange{1, 10};

// Reads a typed field (blanks around the number are ignored). Returns the message to show
// when the text is no number of that kind or lies outside the range, nothing when it is
// accepted. A number outside the range is still assigned to `value`, as the field was read.
std::optional<std::string> ReadIntField(const std::string& text, IntRange range, int& value);
std::optional<std::string> ReadDoubleField(const std::string& text, DoubleRange range,
                                           double& value);

// The longest server URL or host address that leaves room, in a probe's request line of at
// most 1,023 bytes, for "GET http://", the port, "/Quorvantelix.zip" and " HTTP/1.0".
inline constexpr std::size_t kUrlPartMax = 980;
// Why `text` (the server URL or the host address) cannot stand in the test URL, as the
// dialog says it: a space or a control byte, which the request line cannot carry, or more
// than kUrlPartMax bytes, which it cannot hold. Nothing when it can; then the preflight
// and every probe ask for the same thing.
std::optional<std::string> UrlFieldProblem(const std::string& text);

// A number as its field shows it: the shortest form, up to 15 significant digits (10, 0.5).
std::string FormatIntField(int value);
std::string FormatDoubleField(double value);
