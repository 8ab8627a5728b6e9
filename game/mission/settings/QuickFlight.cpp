/*
 * Builds the one quick-flight record on first use; all callers share it.
 */
#include "game/mission/settings/QuickFlight.h"

CQuickFlightSettings& getQuickFlightSettings()
{
    static CQuickFlightSettings settings;
    return settings;
}
