// A whole file as bytes, for benchmarks that copy demo data into their
// scratch folders (empty when it cannot be read).
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace benchsupport {

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace benchsupport
