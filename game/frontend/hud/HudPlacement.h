// Placing HUD elements: matrices about a point, snapping to whole pixels,
// sheet centres, and the projection of world points onto the screen of the
// main viewport's camera. HUD coordinates are the main image's pixels, y
// down, 1024 x 768; device coordinates run -1..1 with y up.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"

#include <optional>

namespace Brak {
class JNode;
class JCamera;
} // namespace Brak

// translation(-p) x rotation about z by angle x translation(p).
Brak::CMatrix rotationAboutPoint(const Brak::CVector3<float>& p, float angle);
// translation(-p) x scaling(s) x translation(p).
Brak::CMatrix scalingAboutPoint(const Brak::CVector3<float>& p, const Brak::CVector3<float>& s);
// The HUD's one rounding: to the nearest integer, ties to even.
float roundHalfEven(float v);
// The translation's x and y replaced by floor(value + 0.5).
void snapToPixel(Brak::CMatrix& m);
// The centre of a picture sheet's bounds, with "- 1" on x and y (a sheet
// of w pixels has its centre pixel at (w - 1) / 2); the origin for a node
// that is no picture sheet.
Brak::CVector3<float> sheetCentre(Brak::JNode& node);
// The sheet bounds of a picture sheet node; false (and min = max = 0) for
// any other node or a sheet without image.
bool sheetBounds(Brak::JNode& node, Brak::CVector3<float>& min, Brak::CVector3<float>& max);

// The camera the HUD projects with: the game world's main camera, or null.
Brak::JCamera* getHudCamera();
// The point in the camera's space: (d . row 0, d . row 1, d . row 2) of its
// world matrix with d = point - camera position; the point itself without
// a camera.
Brak::CVector3<float> toCameraSpace(const Brak::CVector3<float>& point);
// The point in device coordinates (the identity projection without a
// camera); with flatten z is 0. Nothing when w is 0 (a point on the camera
// plane) or the result is not finite.
std::optional<Brak::CVector3<float>> projectToScreen(const Brak::CVector3<float>& point, bool flatten);
// True when the point's depth in the camera's space is not negative.
bool isInFront(const Brak::CVector3<float>& point);
