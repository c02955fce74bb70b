#pragma once

#include <string_view>
#include <vector>

// The lines of a log or of a request's head: split at each LF, the CR of a CR LF end taken
// off. A last line without its end is a line; the end of the text starts none.
std::vector<std::string_view> SplitLines(std::string_view text);
