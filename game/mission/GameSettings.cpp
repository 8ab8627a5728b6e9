/*
 * Hands out the program's one settings object, constructed on the first call.
 */
#include "game/mission/GameSettings.h"

CGameSettings& getGameSettings()
{
    static CGameSettings settings;
    return settings;
}
