/*
 * Holds the program's one settings record, built on the first call.
 */
#include "game/mission/settings/GameSettings.h"

CGameSettings& getGameSettings()
{
    static CGameSettings settings;
    return settings;
}
