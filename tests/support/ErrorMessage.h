// The message of an error a test provokes, for tables of bad inputs that
// compare or search it.
#pragma once

#include "engine/core/text/StructuredDataText.h"

#include <algorithm>
#include <string>

namespace testsupport {

// "line L, column C" of the place just past the first occurrence of token
// in text (which must hold it), as the structured text reader gives it for
// an error raised at that token.
inline std::string placePast(const std::string& text, const std::string& token)
{
    const std::size_t end = text.find(token) + token.size();
    const std::size_t lineStart = text.rfind('\n', end - 1);
    const auto line = std::count(text.begin(), text.begin() + std::ptrdiff_t(end), '\n') + 1;
    const std::size_t column = end - (lineStart == std::string::npos ? 0 : lineStart + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// What follows `File "<name>", ` in a reader's error: the place and the
// message ("" when the error names no place).
inline std::string placeAndMessage(const std::string& error)
{
    const std::size_t at = error.find("\", line ");
    return at == std::string::npos ? std::string() : error.substr(at + 3);
}

// The what() of the Error that run throws, or "" when it returns. Errors
// of other types pass through.
template <class Error, class Run>
std::string errorOf(Run&& run)
{
    try {
        run();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// The message of the Error that read raises over a reader of text, or ""
// when it reads.
template <class Error = CStructuredDataText::exception, class Read>
std::string readError(const std::string& text, Read&& read)
{
    CStructuredDataText reader;
    reader.init(text.data(), text.size());
    return errorOf<Error>([&] { read(reader); });
}

} // namespace testsupport
