/*
 * Builds JSON values in memory and compares their text, indented and compact, with literal strings
 * or with the library's own dump. The cases fix the order of keys, the layout of empty arrays, the
 * form of numbers, the escapes and what becomes of bytes that are not UTF-8.
 */
#include "cli/JsonText.h"

#include <gtest/gtest.h>

TEST(JsonText, DocumentsKeepTheirLayout)
{
    // Keys come out sorted, not in the order they were set: "lists" goes in first and is written
    // last. An empty array takes two lines when indented but is "[]" in compact text.
    jsontext::Value root = jsontext::Value::object();
    root["lists"] = jsontext::Value::array();
    root["lists"].push_back({{"port", 80}, {"entries", jsontext::Value::array()}});
    // A whole double loses its fraction: 0.0 is written as 0, while 2.5 stays as it is.
    root["a"] = jsontext::Number(0.0);
    root["b"] = jsontext::Number(2.5);
    root["c"] = nullptr;
    EXPECT_EQ(jsontext::Indented(root), "{\n"
                                        "    \"a\": 0,\n"
                                        "    \"b\": 2.5,\n"
                                        "    \"c\": null,\n"
                                        "    \"lists\": [\n"
                                        "        {\n"
                                        "            \"entries\": [\n"
                                        "            ],\n"
                                        "            \"port\": 80\n"
                                        "        }\n"
                                        "    ]\n"
                                        "}\n");
    EXPECT_EQ(jsontext::Compact(root),
              R"({"a":0,"b":2.5,"c":null,"lists":[{"entries":[],"port":80}]})");
}

TEST(JsonText, TextIsAlwaysValidJson)
{
    const struct
    {
        std::string text;
        const char* json;
    } rows[] = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\r\nend\t\x01", R"("line\r\nend\t\u0001")"},
        {"\b\f\x1f\x7f~", "\"\\b\\f\\u001f\x7f~\""},
        {"", R"("")"},
        {"\xe8\xa8\xad", "\"\xe8\xa8\xad\""},
        // A byte that is not UTF-8 (a host from a list in another encoding) is no error.
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(jsontext::Compact(jsontext::Value(row.text)), row.json);
    }
    // JSON has no infinity, so the number becomes null.
    EXPECT_EQ(jsontext::Compact(jsontext::Number(1.0 / 0.0)), "null");
}

// Keys and every kind of value of the stream of entries, as the library itself writes them.
TEST(JsonText, CompactLinesAreTheLibrarysOwnText)
{
    jsontext::Value o = jsontext::Value::object();
    o["log"] = "Connecting to 127.0.0.1:8080\r\nResponse [HTTP/1.0 200 OK]\r\n";
    o["say \"hi\"\t"] = true;
    o["no"] = false;
    o["tries"] = -3;
    // The largest unsigned 64-bit value, which a detour through double would round.
    o["big"] = 18446744073709551615ull;
    o["average"] = jsontext::Number(0.2015);
    o["host"] = "\xe3\x83\x97\xff";
    o["none"] = nullptr;
    o["list"] = jsontext::Value::array({1, "two", 3.5});
    // The replace handler is needed for the stray \xff in "host"; with its default handler dump()
    // throws on it.
    EXPECT_EQ(jsontext::Compact(o),
              o.dump(-1, ' ', false, jsontext::Value::error_handler_t::replace));
}
