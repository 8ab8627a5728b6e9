// The engine frame: the frame move (clock, changed values, the scene root's
// update) and the frame render (the root's tree drawn without a sorting
// context, the scene closed once). Main thread only.
#pragma once

#include "engine/core/scene/DependentObject.h"

#include <cstdint>

namespace Brak {

// One engine frame of ms milliseconds: advances the engine clock and the
// frame counter, invalidates the values marked changed since the last
// frame, then updates the scene root, and again each root that an update
// installs (the same root re-installed does not count).
void frameMove(std::uint32_t ms);

// Milliseconds of the frame move in progress; -1 outside one.
int getFrameElapsed();

// Draws the frame from the scene root (see the .cpp for the order).
void renderFrame();

// The values marked changed since the last frame move; the next frame move
// invalidates them and empties the list. Remove a value before it dies.
void addDirtyValue(CDependentObject& value);
void removeDirtyValue(CDependentObject& value);

// A frame whose picture nobody sees (a tool running frames it does not
// show): the scene is walked as usual, so every object updates, samples and
// draws its random numbers as when drawn, but work that only feeds the
// device (material passes and their batches, ordered batches, the terrain's
// ground, craters and shadows, 2D text, the loading screen) is left out. Picture sheets still draw: some fade
// by the frames they were drawn in.
void setDrawingSkipped(bool skipped);
bool isDrawingSkipped();

// Back to the start state: no dirty values, walk disabled (tests).
void resetFrameState();

} // namespace Brak
