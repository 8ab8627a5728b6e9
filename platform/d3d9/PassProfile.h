// Draw-pass profiling: how a frame's time and pixels split between the
// passes the renderer marks (sky, ground, objects, HUD, ...). Off unless a
// tool starts it; a mark then costs one test of a pointer.
//
// While on, frames alternate between two kinds. Timing frames end each
// pass with glFinish and charge the wall time since the last mark to the
// innermost open pass. Counting frames count the samples each pass lets
// through (an occlusion query) and the back-buffer pixels it writes (a
// stencil value per stretch of a pass, read back at its end), so neither
// the queries nor the stencil writes slow the frames that are timed. Every
// Present ends a frame; the time no pass holds is "unmarked".
#pragma once

#include "platform/d3d9/D3D9.h"

#include <ostream>
#include <string>
#include <vector>

namespace Brak::d3d9 {

class CPassProfiler;

namespace detail {
extern CPassProfiler* activePassProfiler;
void beginPassMark(const char* name, bool whole);
void endPassMark();
} // namespace detail

inline bool passProfiling() { return detail::activePassProfiler != nullptr; }

// Marks a pass for the scope's life. A whole pass keeps the marks made
// inside it as its own (an environment map drawing the sky is the map's).
class CPassScope {
public:
    explicit CPassScope(const char* name, bool whole = false) : on(passProfiling())
    {
        if (on)
            detail::beginPassMark(name, whole);
    }
    ~CPassScope()
    {
        if (on)
            detail::endPassMark();
    }
    CPassScope(const CPassScope&) = delete;
    CPassScope& operator=(const CPassScope&) = delete;

private:
    bool on;
};

// Called by Present after the back buffer is shown.
void passFrameEnded();

struct CPassFigures {
    std::string name;
    double ms = 0;           // mean wall time per timed frame
    double coveredPixels = 0; // mean back-buffer pixels written per counted frame
    double samples = 0;      // mean samples passed per counted frame (any target)
};

struct CPassProfile {
    int timedFrames = 0;
    int countedFrames = 0;
    double frameMs = 0; // mean, timed frames
    double screenPixels = 0;
    bool coverageKnown = true; // false with a multisampled back buffer
    std::vector<CPassFigures> passes; // in the order first seen; "unmarked" last
};

// Starts profiling the frames of the device (a device of this layer).
void startPassProfile(IDirect3DDevice9* device);
// Stops, restores the GL state it changed and returns the figures.
CPassProfile stopPassProfile();

// The table: pass, ms, share of the frame, pixels covered and their share
// of the screen, samples per screen pixel and per covered pixel.
void printPassProfile(const CPassProfile& profile, std::ostream& out);

} // namespace Brak::d3d9
