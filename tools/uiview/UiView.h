// uiview: runs a UI description of a game folder at the size of its first
// layered image (1024x768 without one), in a window until it is closed or
// the menu quits, or off screen for a number of frames into a PNG.
#pragma once

#include <ostream>

namespace uiview {

void printUsage(std::ostream& out);
// 0 on success, 1 when the description cannot be loaded or run, 2 for a
// wrong command line.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace uiview
