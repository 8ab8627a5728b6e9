// skyshot: the sky of a game folder, drawn once off screen and saved as a
// PNG, for a weather, a sun angle, an eye height and a view heading.
#pragma once

#include <ostream>

namespace skyshot {

void printUsage(std::ostream& out);
// The command line; 0 on success, 1 when drawing or saving fails, 2 for
// bad arguments.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace skyshot
