#include "engine/render/sound/Volume.h"

#include <cmath>

namespace Brak {

LONG volumeToMillibels(float v)
{
    if (!(v > 0.00001f)) // NaN is silence too
        return -10000;
    if (v > 1.0f)
        return 0;
    // nearbyint rounds half to even in the default rounding mode.
    return static_cast<LONG>(std::nearbyint(2000.0 * std::log10(static_cast<double>(v))));
}

} // namespace Brak
