#include "game/objects/base/BoxDistance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using V3 = Brak::CVector3<float>;

namespace {

inline float dot(const V3 &a, const V3 &b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Four floats, each operation done lane by lane as on a single float.
typedef float F4 __attribute__((vector_size(16)));

inline F4 splat(float f) { return F4{f, f, f, f}; }

// A vector's x, y, z in the first three lanes.
inline F4 lanes(const V3 &v) { return F4{v.x, v.y, v.z, 0.0f}; }

inline V3 vector(F4 v) { return V3(v[0], v[1], v[2]); }

// A matrix row: four floats from r.
inline F4 row(const float *r) {
  F4 v;
  std::memcpy(&v, r, sizeof(v));
  return v;
}

// The squared distance from the origin to segment a, a + ab.
inline float segmentDist2(const V3 &a, const V3 &ab) {
  const float len2 = dot(ab, ab);
  const float t =
      len2 > 0.0f ? std::clamp(-dot(a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  const V3 q = a + ab * t;
  return dot(q, q);
}

// The squared distance from the origin to triangle abc, by its
// sub-simplices: the vertex, edge or face region the origin projects into.
[[gnu::always_inline]] inline float triangleDist2(const V3 &a, const V3 &b, const V3 &c) {
  const V3 ab = b - a, ac = c - a;
  const float d1 = -dot(ab, a), d2 = -dot(ac, a);
  if (d1 <= 0.0f && d2 <= 0.0f)
    return dot(a, a);
  const float d3 = -dot(ab, b), d4 = -dot(ac, b);
  if (d3 >= 0.0f && d4 <= d3)
    return dot(b, b);
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
    const V3 q = a + ab * (d1 / (d1 - d3));
    return dot(q, q);
  }
  const float d5 = -dot(ab, c), d6 = -dot(ac, c);
  if (d6 >= 0.0f && d5 <= d6)
    return dot(c, c);
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
    const V3 q = a + ac * (d2 / (d2 - d6));
    return dot(q, q);
  }
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
    const V3 q = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    return dot(q, q);
  }
  const float sum = va + vb + vc;
  if (!(sum > 0.0f)) // a flat triangle: its nearest edge
    return std::min(
        {segmentDist2(a, ab), segmentDist2(b, c - b), segmentDist2(a, ac)});
  const V3 q = a + ab * (vb / sum) + ac * (vc / sum);
  return dot(q, q);
}

} // namespace

float distanceToTransformedBox(const V3 &point,
                               const Brak::CBoundingBox<float> &box,
                               const Brak::CMatrix &m) {
  // The min corner relative to the point, and the three edges from it, as
  // x, y, z lanes (the fourth unused). Every lane does the same float
  // operations, in the same order, as the plain vector arithmetic would.
  F4 p0, e1, e2, e3;
  if (m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && m._44 == 1.0f) {
    // Affine: the edges are the matrix rows scaled by the box sides.
    const F4 r1 = row(&m._11), r2 = row(&m._21), r3 = row(&m._31),
             r4 = row(&m._41);
    const float x = box.min.x, y = box.min.y, z = box.min.z;
    p0 = splat(x) * r1 + splat(y) * r2 + splat(z) * r3 + r4 - lanes(point);
    e1 = r1 * splat(box.max.x - x);
    e2 = r2 * splat(box.max.y - y);
    e3 = r3 * splat(box.max.z - z);
  } else {
    const V3 corner =
        V3(box.min.x, box.min.y, box.min.z).transformCoord(m) - point;
    p0 = lanes(corner);
    e1 = lanes(V3(box.max.x, box.min.y, box.min.z).transformCoord(m) - point -
               corner);
    e2 = lanes(V3(box.min.x, box.max.y, box.min.z).transformCoord(m) - point -
               corner);
    e3 = lanes(V3(box.min.x, box.min.y, box.max.z).transformCoord(m) - point -
               corner);
  }
  // The faces' normals c1 = e2 x e3, c2 = e3 x e1, c3 = e1 x e2, one lane
  // each, x, y and z apart: c = a x b with a = (e2, e3, e1), b = (e3, e1, e2).
  const F4 xy = __builtin_shufflevector(e1, e2, 0, 4, 1, 5),
           zw = __builtin_shufflevector(e1, e2, 2, 6, 3, 7);
  const F4 ex = __builtin_shufflevector(xy, e3, 0, 1, 4, 7),
           ey = __builtin_shufflevector(xy, e3, 2, 3, 5, 7),
           ez = __builtin_shufflevector(zw, e3, 0, 1, 6, 7);
  const F4 ax = __builtin_shufflevector(ex, ex, 1, 2, 0, 3),
           ay = __builtin_shufflevector(ey, ey, 1, 2, 0, 3),
           az = __builtin_shufflevector(ez, ez, 1, 2, 0, 3);
  const F4 bx = __builtin_shufflevector(ex, ex, 2, 0, 1, 3),
           by = __builtin_shufflevector(ey, ey, 2, 0, 1, 3),
           bz = __builtin_shufflevector(ez, ez, 2, 0, 1, 3);
  const F4 cx = ay * bz - az * by, cy = az * bx - ax * bz,
           cz = ax * by - ay * bx;
  // The point in the tetrahedron's own coordinates, times its volume: it
  // lies outside the face opposite corner i when a_i has the volume's
  // opposite sign, and outside the far face when the sum passes the volume.
  const float volume = (ex * cx + ey * cy + ez * cz)[0];
  const F4 a = -(splat(p0[0]) * cx + splat(p0[1]) * cy + splat(p0[2]) * cz);
  const float a1 = a[0], a2 = a[1], a3 = a[2];
  const bool out1 = a1 * volume < 0.0f, out2 = a2 * volume < 0.0f,
             out3 = a3 * volume < 0.0f;
  const bool out0 = (a1 + a2 + a3 - volume) * volume > 0.0f;
  const bool flat = volume == 0.0f;
  if (!(out0 || out1 || out2 || out3 || flat))
    return 0.0f;
  const V3 v0 = vector(p0), v1 = vector(p0 + e1), v2 = vector(p0 + e2),
           v3 = vector(p0 + e3);
  // Outside: the nearest point lies on a face the point sees (on every
  // face when the hull is flat).
  float best = INFINITY;
  if (out3 || flat)
    best = std::min(best, triangleDist2(v0, v1, v2));
  if (out1 || flat)
    best = std::min(best, triangleDist2(v0, v2, v3));
  if (out2 || flat)
    best = std::min(best, triangleDist2(v0, v3, v1));
  if (out0 || flat)
    best = std::min(best, triangleDist2(v1, v3, v2));
  return std::sqrt(best);
}
