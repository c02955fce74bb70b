#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The checker's JSON as text. Objects list their keys in order of name, an empty array of
// the indented form opens and closes on lines of their own, a number without a fraction is
// written as a whole number ("total_time": 0) and text that is not valid UTF-8 is written
// with U+FFFD in place of its bad bytes: the documents read the same as they always have.
namespace jsontext {

using Value = nlohmann::json;

// A figure in seconds or a count held as a double.
Value Number(double v);

// One document, indented by four spaces and ended by a line end.
std::string Indented(const Value& v);
// One line without blanks and without its line end, for a stream of objects.
std::string Compact(const Value& v);
// Appends `v` or `text` as Compact writes it, for a line put together without a Value.
void AppendCompact(const Value& v, std::string& out);
void AppendText(std::string_view text, std::string& out);

} // namespace jsontext
