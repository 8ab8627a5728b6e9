// gamerun: the game as quovan2 starts it, on a given game folder, run for a
// fixed number of frames of 20 ms each on a stepped clock, or driven by an
// input script through the real event path, off screen unless asked for a
// window; the last frame saved as a PNG and the scene root it ended on named.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace gamerun {

struct COptions {
    std::string folder;
    // The frame count; with a script, the cap.
    int frames = 0;
    std::string script;
    std::string outDir;
    std::string shot;
    std::uint32_t seed = 1;
    bool window = false;
    // Every frame drawn, not only those a picture is taken of.
    bool drawAll = false;
    // A line a frame of the flight's state into this file.
    std::string trace;
    // Every frame drawn and a table of the draw passes printed at the end.
    bool profile = false;
    // Fails the run when the game first opens a file outside a load.
    bool lateFiles = false;
};

// Milliseconds per frame.
inline constexpr int kFrameMs = 20;
// A script's frame cap without --frames.
inline constexpr int kScriptFrameCap = 20000;

void printUsage(std::ostream& out);

// The command line without the program name; throws tool::CUsageError.
COptions parseArguments(const std::vector<std::string>& args);

// "shell", "flight "<mission>"", the root's type name, or "none".
std::string describeSceneRoot();

// The frame's line of a trace: the scene root, and in a flight the game
// time, mission state, the player's aircraft (position, speed, life) and a
// digest of every object's position, velocity and life.
std::string traceLine(int frame);

// The tool: status 0 after a clean run, 1 when start-up fails, an exception
// ends the run, the error log grew or could not take an error of the game
// (a full disk), the shot cannot be written, or the script has a wrong
// line, a failed command or reaches the cap. An
// exception is logged and reported as the game logs it: its type and its
// text (a COM error's description, such as a sound file's). A stop request
// of the tool (SIGINT, SIGTERM) quits the game after the frame under way,
// in order, with no shot and no summary line.
int run(const COptions& options, std::ostream& out, std::ostream& err);

} // namespace gamerun
