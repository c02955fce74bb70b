/*
 * Checks SplitLines against a table of texts, comparing the pieces and their order.
 */
#include "check/LogLines.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Only one CR goes with the LF, so "a\rb\r\r\n" keeps "a\rb\r"; a final line end adds no empty
// line after it.
TEST(SplitLines, AtEachLineEnd)
{
    using Lines = std::vector<std::string_view>;
    const struct
    {
        const char* name;
        std::string text;
        Lines lines;
    } rows[] = {
        {"CR LF ends", "a\r\nb\r\n", {"a", "b"}},
        {"a blank line kept", "a\r\n\r\nb", {"a", "", "b"}},
        {"bare LF", "a\nb", {"a", "b"}},
        {"a CR alone stays", "a\rb\r\r\n", {"a\rb\r"}},
        {"empty", "", {}},
        {"only an end", "\r\n", {""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SplitLines(row.text), row.lines);
    }
}

} // namespace
