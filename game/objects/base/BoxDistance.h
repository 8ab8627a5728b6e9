// The distance from a point to a box placed by a matrix, as the blast
// reaction measures it.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"

// The distance from point to the hull of four corners of box transformed by
// m: the min corner and its three neighbours along x, y and z (a
// tetrahedron, not the whole box); 0 inside it.
float distanceToTransformedBox(const Brak::CVector3<float>& point, const Brak::CBoundingBox<float>& box,
                               const Brak::CMatrix& m);
