// The fast distance to a transformed box against a plain reference: the
// nearest point over every face the point sees, each by its sub-simplices.
#include "game/objects/base/BoxDistance.h"
#include "engine/core/math/Matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using V3 = Brak::CVector3<float>;
using Brak::CMatrix;

float dot(const V3 &a, const V3 &b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

V3 cross(const V3 &a, const V3 &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The point of the segment nearest to the origin; callers subtract the query point first. With a =
// (-1, 2, 0) and b = (3, 2, 0) the fraction is 4 / 16 = 0.25 and the result (0, 2, 0). Clamping
// keeps it between the ends.
V3 nearestOnSegment(const V3 &a, const V3 &b) {
  const V3 ab = b - a;
  const float len2 = dot(ab, ab);
  // Both ends coincide, and the division below would be by 0.
  if (len2 <= 0.0f)
    return a;
  return a + ab * std::clamp(-dot(a, ab) / len2, 0.0f, 1.0f);
}

// The point of the triangle nearest to the origin, found by ruling out the regions of the corners
// and edges before the inside. For a = (-1, -1, 2), b = (3, -1, 2), c = (-1, 3, 2) no corner or
// edge applies; va, vb, vc are 128, 64, 64, so the result is a + ab / 4 + ac / 4 = (0, 0, 2).
V3 nearestOnTriangle(const V3 &a, const V3 &b, const V3 &c) {
  const V3 ab = b - a, ac = c - a;
  const float d1 = dot(ab, -a), d2 = dot(ac, -a);
  if (d1 <= 0.0f && d2 <= 0.0f)
    return a;
  const float d3 = dot(ab, -b), d4 = dot(ac, -b);
  if (d3 >= 0.0f && d4 <= d3)
    return b;
  // vc, vb and va are the unscaled weights of c, b and a. One that is not positive puts the origin
  // beyond the opposite edge, and the signs of the projections then tell whether it falls between
  // that edge's ends.
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
    return a + ab * (d1 / (d1 - d3));
  const float d5 = dot(ab, -c), d6 = dot(ac, -c);
  if (d6 >= 0.0f && d5 <= d6)
    return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
    return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f)
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const float sum = va + vb + vc;
  // Written as a negation so that a NaN sum also lands here. A triangle without area has no usable
  // weights, so the nearest of its three edges decides.
  if (!(sum > 0.0f)) {
    V3 best = nearestOnSegment(a, b);
    for (const V3 &q : {nearestOnSegment(b, c), nearestOnSegment(a, c)})
      if (dot(q, q) < dot(best, best))
        best = q;
    return best;
  }
  return a + ab * (vb / sum) + ac * (vc / sum);
}

// True if the origin and the fourth corner d lie on opposite sides of the plane through a, b and
// c. Measuring against d makes the winding irrelevant, so mirrored hulls work too. An origin on
// the plane gives 0 and does not count as outside.
bool originOutsideFace(const V3 &a, const V3 &b, const V3 &c, const V3 &d) {
  const V3 n = cross(b - a, c - a);
  return dot(-a, n) * dot(d - a, n) < 0.0f;
}

// Every corner through the full transform, every face tested on its own.
float referenceDistance(const V3 &point, const Brak::CBoundingBox<float> &box,
                        const CMatrix &m) {
  // Relative to the point, so that the helpers above can measure from the origin.
  const V3 p[4] = {
      V3(box.min.x, box.min.y, box.min.z).transformCoord(m) - point,
      V3(box.max.x, box.min.y, box.min.z).transformCoord(m) - point,
      V3(box.min.x, box.max.y, box.min.z).transformCoord(m) - point,
      V3(box.min.x, box.min.y, box.max.z).transformCoord(m) - point,
  };
  // Three corners of each face, then the corner left over, which marks the inner side.
  static constexpr int faces[4][4] = {
      {0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
  bool inside = true;
  float best = INFINITY;
  for (const auto &f : faces) {
    if (!originOutsideFace(p[f[0]], p[f[1]], p[f[2]], p[f[3]]))
      continue;
    inside = false;
    const V3 q = nearestOnTriangle(p[f[0]], p[f[1]], p[f[2]]);
    best = std::min(best, dot(q, q));
  }
  if (inside) {
    // No face sees the point in two situations. With a volume the point is within the hull and the
    // distance is 0. A flat hull makes every side test 0, so all its faces have to be measured
    // instead.
    if (dot(cross(p[1] - p[0], p[2] - p[0]), p[3] - p[0]) != 0.0f)
      return 0.0f;
    for (const auto &f : faces) {
      const V3 q = nearestOnTriangle(p[f[0]], p[f[1]], p[f[2]]);
      best = std::min(best, dot(q, q));
    }
  }
  return std::sqrt(best);
}

TEST(BoxDistanceTest, AgreesWithTheReferenceOverRandomBoxesMatricesAndPoints) {
  // The fixed seed repeats the same cases in one build. Other compilers may draw different ones,
  // because the order in which the arguments below are evaluated is not specified.
  std::mt19937 gen(12345);
  auto uniform = [&](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(gen);
  };
  auto turn = [&] {
    D3DXQUATERNION q(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1),
                     uniform(-1, 1));
    // Only a unit quaternion gives a pure rotation.
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q.x /= n, q.y /= n, q.z /= n, q.w /= n;
    return CMatrix::createRotationQuaternion(q);
  };
  for (int i = 0; i < 20000; ++i) {
    const V3 lo(uniform(-3, 1), uniform(-3, 1), uniform(-3, 1));
    const Brak::CBoundingBox<float> box(
        lo, lo + V3(uniform(0.1f, 4), uniform(0.1f, 4), uniform(0.1f, 4)));
    // A turn, a non-uniform scale (a mirror now and then), another turn
    // and a move: a general affine matrix.
    const float mirror = i % 7 == 0 ? -1.0f : 1.0f;
    const CMatrix m =
        turn() *
        CMatrix::createScaling(
            V3(mirror * uniform(0.2f, 3), uniform(0.2f, 3), uniform(0.2f, 3))) *
        turn() *
        CMatrix::createTranslation(
            V3(uniform(-20, 20), uniform(-20, 20), uniform(-20, 20)));
    // Points near the box, farther out, and within the hull (local
    // coordinates u, v, w >= 0 with u + v + w < 1, some on its faces).
    const V3 corner = V3(box.min.x, box.min.y, box.min.z).transformCoord(m);
    V3 point;
    // Example: u, v, w = 0.2, 0.3, 0.7 add up to 1.2, so they become 0.8, 0.7, 0; u + v is still
    // above 1, and the second reflection gives 0.2, 0.3, 0.
    if (i % 3 == 2) {
      float u = uniform(0, 1), v = uniform(0, 1), w = uniform(0, 1);
      if (u + v + w > 1)
        u = 1 - u, v = 1 - v,
        w = 0; // on the face w = 0, reflected inside it when needed
      if (u + v > 1)
        u = 1 - u, v = 1 - v;
      point = V3(box.min.x + u * (box.max.x - box.min.x),
                 box.min.y + v * (box.max.y - box.min.y),
                 box.min.z + w * (box.max.z - box.min.z))
                  .transformCoord(m);
    } else {
      // A remainder of 1 gives the near points, 0 the far ones.
      const float reach = i % 3 ? 3.0f : 30.0f;
      point = corner + V3(uniform(-reach, reach), uniform(-reach, reach),
                          uniform(-reach, reach));
    }
    const float want = referenceDistance(point, box, m);
    const float got = distanceToTransformedBox(point, box, m);
    // Relative, with the hull's own size as the floor near its surface.
    const float scale = std::max(want, 1.0f);
    // Fatal, so that a broken distance stops at its first case instead of reporting thousands.
    ASSERT_NEAR(got, want, 1e-4f * scale) << "case " << i;
  }
}

TEST(BoxDistanceTest, AProjectiveMatrixStillDividesByW) {
  const Brak::CBoundingBox<float> box(V3(0, 0, 0), V3(1, 1, 1));
  CMatrix m = CMatrix::identity();
  // Of the four hull corners only the one at x = 1 is affected: its w is 1.5 and it lands at x =
  // 2/3. From (3, 0.2, 0.2) the distance is then about 2.35; without the division it would be
  // 2.02.
  m._14 = 0.5f; // w = 1 + x / 2
  for (const V3 &point :
       {V3(3, 0.2f, 0.2f), V3(-2, -1, 0.5f), V3(0.1f, 0.1f, 0.1f), V3(1, 1, 1)})
    EXPECT_NEAR(distanceToTransformedBox(point, box, m),
                referenceDistance(point, box, m), 1e-5f);
}

// A hull kept across calls measures as a fresh one after each change of
// its box or matrix, whichever part changes, and again after going back.
TEST(BoxDistanceTest, APlacedHullFollowsItsBoxAndMatrix) {
  const Brak::CBoundingBox<float> box(V3(-1, -1, -2), V3(1, 1, 2));
  D3DXQUATERNION q(0.3f, -0.5f, 0.1f, 0.8f);
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  q.x /= n, q.y /= n, q.z /= n, q.w /= n;
  const CMatrix turned = CMatrix::createRotationQuaternion(q) *
                         CMatrix::createTranslation(V3(4, 1, -3));
  // Each variant changes a single matrix element, so a check that overlooks that element would
  // keep the old hull.
  CMatrix moved = turned;
  moved._42 += 2.0f;
  CMatrix sheared = turned;
  sheared._21 += 0.5f;
  CMatrix projective = turned;
  projective._14 = 0.25f;
  // Differs from box only in max.z, and the next one only in min.x.
  const Brak::CBoundingBox<float> longer(V3(-1, -1, -2), V3(1, 1, 6));
  const Brak::CBoundingBox<float> shifted(V3(0, -1, -2), V3(1, 1, 2));
  const struct {
    const char *what;
    Brak::CBoundingBox<float> box;
    CMatrix m;
  } steps[] = {
      {"first", box, turned},          {"again", box, turned},
      {"moved", box, moved},           {"sheared", box, sheared},
      {"projective", box, projective}, {"a longer box", longer, projective},
      {"a longer box, affine", longer, turned},
      {"a shifted box", shifted, turned},
      {"back to the first", box, turned},
  };
  // (4, 1, -3) is where turned puts the box's centre. It lies in the box but outside the hull,
  // since its fractions 0.5 + 0.5 + 0.5 exceed 1.
  const V3 points[] = {{3, 2, -1}, {-6, 0.5f, 2}, {4, 1, -3}, {10, -4, 7}};
  // One hull for all steps; a new one for each step could not show a stale result.
  CPlacedBoxHull hull;
  for (const auto &step : steps) {
    hull.place(step.box, step.m);
    for (const V3 &point : points)
      EXPECT_EQ(hull.distance(point),
                distanceToTransformedBox(point, step.box, step.m))
          << step.what << " at " << point.x << " " << point.y << " "
          << point.z;
  }
}

} // namespace
