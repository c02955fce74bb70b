#pragma once

#include <optional>
#include <string>

// What the settings dialog accepts for each value it shows, and how it reads and writes the
// numbers in its fields. Both windows use these, so a value one accepts the other accepts.
struct IntRange
{
    int lo;
    int hi;
};
struct DoubleRange
{
    double lo;
    double hi;
};

inline constexpr IntRange kRepeatRange{1, 10};
inline constexpr DoubleRange kTimeoutRange{10.0, 100.0};
inline constexpr DoubleRange kNgPercentRange{0.0, 100.0};
inline constexpr DoubleRange kSlowSecRange{0.0, 100.0};
inline constexpr IntRange kPortRange{1024, 65535};
inline constexpr IntRange kMaxThreadsRange{1, 10};

// Reads a typed field (blanks around the number are ignored). Returns the message to show
// when the text is no number of that kind or lies outside the range, nothing when it is
// accepted. A number outside the range is still assigned to `value`, as the field was read.
std::optional<std::string> ReadIntField(const std::string& text, IntRange range, int& value);
std::optional<std::string> ReadDoubleField(const std::string& text, DoubleRange range,
                                           double& value);

// A number as its field shows it: the shortest form, up to 15 significant digits (10, 0.5).
std::string FormatIntField(int value);
std::string FormatDoubleField(double value);
