// Operations over a whole subtree that prepare a loaded model for use as a
// private, separately animated copy.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/values/AbstractValue.h"

namespace Brak {

// Sets duplicateOnClone on every node component met in the subtree: each
// node's transform, through a position/rotation/scale transform its
// position, rotation and scale values, and through path interpolators their
// alpha inputs. A copy of the model then gets animations of its own.
void markTreeComponents(JNode& root);

// Walks the subtree as markTreeComponents does and makes value the alpha of
// every position and rotation path interpolator met. With onlyReplace set,
// only where the interpolator has an alpha that is not itself an
// animation alpha (JAlpha). One value then drives the subtree's animations.
void connectTreeAlpha(JNode& root, JAbstractValue<float>* value, bool onlyReplace);

// Sets the group's visible flag to what it reads, which replaces a
// visibility value shared with another node by one of its own.
void makeVisibilityOwn(JNode& node);

} // namespace Brak
