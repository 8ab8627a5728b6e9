// hudview: draws the flight HUD's gauges (the instrument panel, the radar
// and a target marker) over the "ui/game" images of a game folder, at
// 1024 x 768, with a built-in scene around a player whose instruments come
// from the command line. A window until it is closed, or off screen into a
// PNG (--shot).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace hudview {

struct COptions {
    std::string folder;
    float speed = 400.0f;
    float altitude = 1000.0f;
    float heading = 0.0f;
    float progress = 0.4f;
    bool light = false;
    // Frames before the shot (2 by default); 0: not given.
    int frames = 0;
    std::string shot;
};

void printUsage(std::ostream& out);
// The options of a command line (without the program name); throws
// tool::CUsageError for a wrong one.
COptions parseOptions(const std::vector<std::string>& args);
// 0 on success, 1 when an image, a layer or the device fails (the file
// named), 2 for a wrong command line.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace hudview
