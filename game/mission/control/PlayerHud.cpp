/*
 * Holds the one HUD pointer, null until set, without owning it.
 */
#include "game/mission/control/PlayerHud.h"

namespace {

IPlayerHud* playerHud = nullptr;

} // namespace

IPlayerHud* getPlayerHud() { return playerHud; }

void setPlayerHud(IPlayerHud* hud) { playerHud = hud; }
