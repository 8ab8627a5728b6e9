/*
 * Stores a plain pointer to the installed view, which is not owned here, and answers false to both
 * questions while it is null.
 */
#include "game/objects/base/PlayerControlView.h"

namespace {
IPlayerControlView* playerControlView = nullptr;
}

IPlayerControlView* getPlayerControlView() { return playerControlView; }

void setPlayerControlView(IPlayerControlView* view) { playerControlView = view; }

bool playerPromptOpen() { return playerControlView && playerControlView->promptOpen(); }

bool playerBonusWeaponHeld() { return playerControlView && playerControlView->bonusWeaponHeld(); }
