/*
 * Feeds typed text to the readers of integer and decimal fields and checks both the message they
 * return and the number they leave behind. No message means accepted. Text that is no number of
 * the right kind gets a fixed message, while a readable number outside the range gets one naming
 * both limits and is still stored. The last test goes the other way, from number to text and back.
 */
#include "settings/SettingFields.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Returned for text that cannot be read at all; the messages that name limits depend on the range
// passed in.
const char* const kNoInt = "整数を入力してください。";
const char* const kNoNumber = "数値を入力してください。";

// Both windows read their fields through these, on every system: the C library under them
// differs (glibc here, the Windows one there), what is accepted must not.
TEST(SettingFieldsTest, IntegersAreReadWithinTheirRange)
{
    // Blanks around the digits are skipped, blanks between them are not. 2147483647 still fits an
    // int and fails only on the range, while 2147483648 does not fit and counts as no integer. The
    // caller must go by the message, since 80 is stored although it is refused.
    const struct
    {
        const char* typed;
        IntRange range;
        const char* message; // nullptr: accepted
        int value;           // what the field then holds
    } rows[] = {
        {"1024", kPortRange, nullptr, 1024},
        {"65535", kPortRange, nullptr, 65535},
        {" 62111\t", kPortRange, nullptr, 62111},
        {"+80", kPortRange, "1024 から 65535 までの整数を入力してください。", 80},
        {"1023", kPortRange, "1024 から 65535 までの整数を入力してください。", 1023},
        {"65536", kPortRange, "1024 から 65535 までの整数を入力してください。", 65536},
        {"-5", kRepeatRange, "1 から 10 までの整数を入力してください。", -5},
        {"2147483647", kRepeatRange, "1 から 10 までの整数を入力してください。", 2147483647},
        {"2147483648", kRepeatRange, kNoInt, 0},
        {"99999999999999999999", kRepeatRange, kNoInt, 0},
        {"2.5", kRepeatRange, kNoInt, 0},
        {"0x10", kMaxThreadsRange, kNoInt, 0},
        {"", kMaxThreadsRange, kNoInt, 0},
        {"  ", kMaxThreadsRange, kNoInt, 0},
        {"5 6", kMaxThreadsRange, kNoInt, 0},
        {"１", kMaxThreadsRange, kNoInt, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.typed + "\"");
        int value = 0;
        const auto message = ReadIntField(row.typed, row.range, value);
        if (row.message) {
            ASSERT_TRUE(message.has_value());
            EXPECT_EQ(*message, row.message);
        } else {
            // The message is dereferenced only when the expectation fails, which is when there is
            // one.
            EXPECT_FALSE(message.has_value()) << *message;
        }
        EXPECT_EQ(value, row.value);
    }
}

TEST(SettingFieldsTest, NumbersAreReadWithinTheirRange)
{
    // Both ends belong to the range, as 10 and 100 show. Exponents are accepted, but nan, inf and
    // 1e999, which overflows a double, count as no number, and so does a decimal comma.
    const struct
    {
        const char* typed;
        DoubleRange range;
        const char* message;
        double value;
    } rows[] = {
        {"10", kTimeoutRange, nullptr, 10.0},
        {"100", kTimeoutRange, nullptr, 100.0},
        {"20.5", kTimeoutRange, nullptr, 20.5},
        {"1e1", kTimeoutRange, nullptr, 10.0},
        {" 0.5 ", kSlowSecRange, nullptr, 0.5},
        {"0", kNgPercentRange, nullptr, 0.0},
        {"9.99", kTimeoutRange, "10 から 100 までの数値を入力してください。", 9.99},
        {"100.01", kTimeoutRange, "10 から 100 までの数値を入力してください。", 100.01},
        {"-0.01", kSlowSecRange, "0 から 100 までの数値を入力してください。", -0.01},
        {"nan", kTimeoutRange, kNoNumber, 0.0},
        {"-nan", kNgPercentRange, kNoNumber, 0.0},
        {"inf", kTimeoutRange, kNoNumber, 0.0},
        {"1e999", kNgPercentRange, kNoNumber, 0.0},
        {"12,5", kNgPercentRange, kNoNumber, 0.0},
        {"abc", kNgPercentRange, kNoNumber, 0.0},
        {"", kNgPercentRange, kNoNumber, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.typed + "\"");
        double value = 0.0;
        const auto message = ReadDoubleField(row.typed, row.range, value);
        if (row.message) {
            ASSERT_TRUE(message.has_value());
            EXPECT_EQ(*message, row.message);
        } else {
            EXPECT_FALSE(message.has_value()) << *message;
        }
        EXPECT_EQ(value, row.value);
    }
}

TEST(SettingFieldsTest, NumbersShowInTheirShortestForm)
{
    // One third shows 15 significant digits, few enough that 0.1 does not grow a tail.
    const struct
    {
        double value;
        const char* shown;
    } rows[] = {
        {10.0, "10"},     {0.5, "0.5"}, {100.0, "100"},
        {12.25, "12.25"}, {0.1, "0.1"}, {1.0 / 3.0, "0.333333333333333"},
        {1e20, "1e+20"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(FormatDoubleField(row.value), row.shown);
        double back = 0.0;
        // The range is wide enough to let every row through.
        ReadDoubleField(FormatDoubleField(row.value), {-1e300, 1e300}, back);
        // Cutting to 15 digits loses a little: one third comes back about 3.3e-16 lower, within
        // the 3.3e-15 allowed here.
        EXPECT_NEAR(back, row.value, std::abs(row.value) * 1e-14);
    }
    EXPECT_EQ(FormatIntField(-7), "-7");
}

} // namespace
