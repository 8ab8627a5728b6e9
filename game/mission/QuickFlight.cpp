/*
 * Hands out one shared quick flight settings object, constructed on first use.
 */
#include "game/mission/QuickFlight.h"

CQuickFlightSettings& getQuickFlightSettings()
{
    static CQuickFlightSettings settings;
    return settings;
}
