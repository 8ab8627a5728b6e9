// printf-style formatting into a std::string of any length.
#pragma once

#include <cstdarg>
#include <string>

std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, std::va_list args);
