// "scn roundtrip <in.scn> <out.scn>": reads a scene file, writes it again
// (version 15, with a name for every texture, effect, sound buffer and
// copy of another scene file it uses) and checks that the written file
// reads back to the same scene: writing that scene again must give the same
// bytes. Only the file's own records are read: the files it refers to keep
// the names the file gives them and are never opened, so the input may lie
// anywhere.
#pragma once

#include <ostream>

namespace scn {

// Exit code: 0 done, 1 the scene failed to load, write or read back the
// same, 2 bad arguments.
int roundtrip(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace scn
