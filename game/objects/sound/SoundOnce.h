// One-shot messages: a copy of a table sound played once in the game
// world's group, which removes it when it has played.
#pragma once

class IGameWorld;

// Nothing without a world, a world group or a sound of that id.
void playSoundOnce(IGameWorld* world, int id);
