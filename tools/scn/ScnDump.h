// The scn tool: "scn dump <game folder> <scene name>" mounts the folder as
// the game does ("Media", the packages "data####.bpk" from the highest
// number down, "Storage"), loads the scene by name and prints its tree: each
// node's class and name, its transform, flags and visibility, its type's
// values, then its children; then the scene's named nodes. A node listed
// in several groups is printed in full the first time only.
#pragma once

#include <filesystem>
#include <ostream>

namespace scn {

// Mounts folder as the game mounts its own folder: "Media", the packages
// "data####.bpk" from the highest number down, the storage folder the game
// would use (see findStorageFolder). False when none of them is there.
// withMedia false leaves "Media" out.
bool mountGameFolder(const std::filesystem::path& folder, bool withMedia = true);

// The tool's usage: both commands, what a scene name is, examples.
void printUsage(std::ostream& out);

// Runs the tool; "--help" prints the usage. The exit code: 0 done, 1 the
// scene failed to load, 2 bad arguments (the usage goes to err) or nothing
// to mount.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace scn
