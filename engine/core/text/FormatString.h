// printf-style formatting into a std::string of any length.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, std::va_list args);

// Text from a file quoted in an error message: at most quotedTextLimit
// characters, a longer text cut there and ended with "...", with control
// and non-UTF-8 bytes written as \xNN (platform::printableText).
constexpr std::size_t quotedTextLimit = 200;
std::string quotedToken(std::string_view text);
// The message with every run between two double quotes that is longer than
// quotedTextLimit cut as quotedToken cuts it; an unpaired quote's tail too.
std::string capQuotedRuns(std::string_view message);
