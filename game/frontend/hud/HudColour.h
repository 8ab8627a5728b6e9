// Fades and flashes of HUD layers through the "color" parameter of a
// picture sheet's material (the sheet effect multiplies its texture by it),
// and the small layer helpers that go with them.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/Value.h"

#include <vector>

// Fades the node's colour in (show) or out over ms on the engine clock;
// the node is made visible. Fading out gives a value that is true for ms
// and false after, for the caller to connect to the node's visibility;
// fading in gives null. With enabled false nothing changes (null).
Brak::CRefPtr<Brak::JAbstractValue<bool>> fadeNode(Brak::JNode& node, bool enabled, bool show, int ms);
// Flashes the node's colour from base to flash and back count times within
// ms; the node is made visible. Gives a value true for ms and false after.
Brak::CRefPtr<Brak::JAbstractValue<bool>> blinkNode(Brak::JNode& node, const Brak::CVector4<float>& base,
                                                     const Brak::CVector4<float>& flash, int count, int ms);
// The flash keys: (0, base), then ((i + 0.5) / count, flash) and
// ((i + 1) / count, base) for each flash.
std::vector<Brak::CPathKey<Brak::CVector4<float>>> blinkKeys(const Brak::CVector4<float>& base,
                                                               const Brak::CVector4<float>& flash, int count);
// The node's colour becomes the constant (1, 1, 1, alpha).
void setNodeAlpha(Brak::JNode& node, float alpha);
// Sets the node's visibility, takes it from its parent (if any) and adds
// it to newParent.
void reparentNode(Brak::JNode& node, Brak::JGroup& newParent, bool visible);
