// Road geometry helpers shared by the terrain's road loader and the world's
// road objects, and the ground-plate outline reader of the bases.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/world/terra/Terra.h"
#include "engine/world/terra/TerraTessellation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Brak {

// The unit side direction (dz, 0, -dx) / |(dx, dz)| of a road segment.
CVector3<float> horizontalPerpendicular(const CVector3<float>& direction);

// Rounds the corners of a polyline: an inner point that turns by more than
// a bend of 0.1 (and is not anchored) becomes a sampled quadratic curve.
// Points equal in x and z to the one before are dropped first (the kept
// one anchored if either was). anchored and outAnchored may be null.
void smoothRoadPoints(const std::vector<CVector3<float>>& points, const std::vector<bool>* anchored,
                      std::vector<CVector3<float>>& out, std::vector<bool>* outAnchored);

// The outline of a base plate from its model-group data block: world x, z
// of the vertices through plateMatrix, their u, v as values, and the
// texture matrix taking world points to the plate's u, v. False for a
// plate without triangles. Throws std::runtime_error naming plateName and
// sceneName for a bad block, an open or a forked outline.
bool readPlateOutline(const std::uint8_t* data, std::size_t size, const CMatrix& plateMatrix,
                      const std::string& plateName, const std::string& sceneName, JTerra::CRoadBase& out);

} // namespace Brak

namespace Brak {

// The ground triangles of the sample window columns c0..c1, rows r0..r1 of
// the current terrain (split by the diagonal rule), clipped by the planes
// in order, each keeping a x + b y + c z + d >= 0. Polygons that vanish are
// dropped; out holds only the vertices the remaining polygons use.
void cutGroundPatch(int c0, int r0, int c1, int r1, const D3DXPLANE* planes, int planeCount, CClipMesh& out);
// Fan triangles of the polygons of a clipped mesh.
std::size_t countFanTriangles(const CClipMesh& mesh);
// The sample window around [lo, hi] in world units: floor-like and
// ceiling-like rounding; false when not finite or wider than maxCells.
bool groundWindow(float lo, float hi, int maxCells, int& first, int& last);

// A ground shadow vertex (FVF XYZ | TEX1).
struct CShadowVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(CShadowVertex) == 20);
// The shadow of half-axes U, V (terrain space) around c on the current
// terrain: lifted vertices with u, v over the parallelogram, and fan indices
// in the patch's own numbers. False (outputs empty) when it casts none: a
// near-vertical axis, a window over 128 x 128 samples, or more than the
// dynamic rings hold.
bool projectGroundShadow(const CVector3<float>& c, const CVector3<float>& U, const CVector3<float>& V, float lift,
                         std::vector<CShadowVertex>& vertices, std::vector<std::uint16_t>& indices);

} // namespace Brak
