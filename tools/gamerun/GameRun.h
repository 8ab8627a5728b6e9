// gamerun: the game as quovan2 starts it, on a given game folder, run for a
// fixed number of frames of 20 ms each on a stepped clock, off screen unless
// asked for a window; the last frame saved as a PNG and the scene root it
// ended on named.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace gamerun {

struct COptions {
    std::string folder;
    int frames = 0;
    std::string shot;
    std::uint32_t seed = 1;
    bool window = false;
};

// Milliseconds per frame.
inline constexpr int kFrameMs = 20;

void printUsage(std::ostream& out);

// The command line without the program name; throws tool::CUsageError.
COptions parseArguments(const std::vector<std::string>& args);

// "shell", "flight "<mission>"", the root's type name, or "none".
std::string describeSceneRoot();

// The tool: status 0 after a clean run, 1 when start-up fails, an exception
// ends the run, the error log grew or the shot cannot be written.
int run(const COptions& options, std::ostream& out, std::ostream& err);

} // namespace gamerun
