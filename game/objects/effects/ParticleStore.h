// What the game's particle geometries share when they fill the ring: the
// walk over their stored records and the count of their one draw.
#pragma once

#include "engine/render/core/RenderDevice.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace Brak {

// Calls write(record, t) for the live records among the newest `limit`, in
// order, t being the record's age over lifetime (0 to 1); then drops the
// dead records at the front (a dead one behind a live one waits). Returns
// how many were written.
template <class P, class Write>
std::size_t writeNewestLive(std::deque<P>& particles, std::uint32_t now, std::uint32_t lifetime, std::size_t limit,
                            Write&& write)
{
    const std::size_t total = particles.size();
    const std::size_t firstWritten = total - std::min(total, limit);
    std::size_t written = 0;
    std::size_t deadAtFront = 0;
    bool allDeadSoFar = true;
    for (std::size_t i = 0; i < total; ++i) {
        const P& p = particles[i];
        const std::uint32_t age = now - p.birth;
        if (age >= lifetime) {
            if (allDeadSoFar)
                ++deadAtFront;
            continue;
        }
        allDeadSoFar = false;
        if (i < firstWritten)
            continue;
        write(p, static_cast<float>(age) / static_cast<float>(lifetime));
        ++written;
    }
    particles.erase(particles.begin(), particles.begin() + static_cast<std::ptrdiff_t>(deadAtFront));
    return written;
}

// One draw call of these primitives and vertices in the frame's counts.
inline void countDraw(std::size_t primitives, std::size_t vertices)
{
    CRenderStats& stats = getRenderStats();
    stats.drawCalls += 1;
    stats.primitives += static_cast<int>(primitives);
    stats.vertices += static_cast<int>(vertices);
}

} // namespace Brak
