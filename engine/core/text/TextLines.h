// The lines of a text, for the line-by-line readers of the tools.
#pragma once

#include <string_view>
#include <vector>

// The text's lines without their ends. LF, CR LF and a CR alone each end one
// line, as in the structured text; a line end that ends the text starts no
// further line.
std::vector<std::string_view> textLines(std::string_view text);
