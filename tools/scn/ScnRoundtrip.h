// "scn roundtrip <in.scn> <out.scn>": reads a scene file, writes it again
// (version 15, with a name for every texture, effect, sound buffer and
// copy of another scene file it uses) and checks that the written file
// reads back to the same scene: writing that scene again must give the same
// bytes. Names in the file resolve against the input's folder and its
// parents up to a "Media" folder, as in the game folder.
#pragma once

#include <ostream>

namespace scn {

// Exit code: 0 done, 1 the scene failed to load, write or read back the
// same, 2 bad arguments.
int roundtrip(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace scn
