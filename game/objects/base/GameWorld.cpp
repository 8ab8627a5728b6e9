/*
 * Holds one program-wide pointer, null until set; replacing it deletes nothing.
 */
#include "game/objects/base/GameWorld.h"

namespace {
IGameWorld* gameWorld = nullptr;
}

IGameWorld* getGameWorld() { return gameWorld; }

void setGameWorld(IGameWorld* world) { gameWorld = world; }
