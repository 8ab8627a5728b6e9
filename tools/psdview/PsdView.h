// psdview: draws a layered image of a game folder at its own size, in a
// window until it is closed, or off screen into a PNG (--shot).
#pragma once

#include <ostream>

namespace psdview {

void printUsage(std::ostream& out);
// The command line without the program's own name handling: 0 on success,
// 1 when the image cannot be loaded or drawn, 2 for a wrong command line.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace psdview
