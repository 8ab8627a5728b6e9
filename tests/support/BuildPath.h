#pragma once

// The folder or program of the build a test reads under the given name
// (BRAK_GAME_DIR and the like expand to a call of this). Each program gets
// its values from a source the build writes for it.
const char* brakBuildPath(const char* name);
