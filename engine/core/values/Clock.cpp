/*
 * Holds the single engine clock, built on first use, and advances it.
 */
#include "engine/core/values/Clock.h"

namespace Brak {

CClock& getClock()
{
    static CClock clock;
    return clock;
}

void advanceClock(std::uint32_t ms) { getClock().advance(ms); }

} // namespace Brak
