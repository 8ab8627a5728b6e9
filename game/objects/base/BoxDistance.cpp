#include "game/objects/base/BoxDistance.h"

#include <algorithm>
#include <cmath>

using V3 = Brak::CVector3<float>;

namespace {

inline float dot(const V3 &a, const V3 &b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline V3 cross(const V3 &a, const V3 &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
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
float triangleDist2(const V3 &a, const V3 &b, const V3 &c) {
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
  // The min corner relative to the point, and the three edges from it.
  V3 p0, e1, e2, e3;
  if (m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && m._44 == 1.0f) {
    // Affine: the edges are the matrix rows scaled by the box sides.
    const float x = box.min.x, y = box.min.y, z = box.min.z;
    p0 = V3(x * m._11 + y * m._21 + z * m._31 + m._41,
            x * m._12 + y * m._22 + z * m._32 + m._42,
            x * m._13 + y * m._23 + z * m._33 + m._43) -
         point;
    const float sx = box.max.x - x, sy = box.max.y - y, sz = box.max.z - z;
    e1 = V3(m._11, m._12, m._13) * sx;
    e2 = V3(m._21, m._22, m._23) * sy;
    e3 = V3(m._31, m._32, m._33) * sz;
  } else {
    p0 = V3(box.min.x, box.min.y, box.min.z).transformCoord(m) - point;
    e1 = V3(box.max.x, box.min.y, box.min.z).transformCoord(m) - point - p0;
    e2 = V3(box.min.x, box.max.y, box.min.z).transformCoord(m) - point - p0;
    e3 = V3(box.min.x, box.min.y, box.max.z).transformCoord(m) - point - p0;
  }
  // The point in the tetrahedron's own coordinates, times its volume: it
  // lies outside the face opposite corner i when a_i has the volume's
  // opposite sign, and outside the far face when the sum passes the volume.
  const V3 c1 = cross(e2, e3), c2 = cross(e3, e1), c3 = cross(e1, e2);
  const float volume = dot(e1, c1);
  const float a1 = -dot(p0, c1), a2 = -dot(p0, c2), a3 = -dot(p0, c3);
  const bool out1 = a1 * volume < 0.0f, out2 = a2 * volume < 0.0f,
             out3 = a3 * volume < 0.0f;
  const bool out0 = (a1 + a2 + a3 - volume) * volume > 0.0f;
  const bool flat = volume == 0.0f;
  if (!(out0 || out1 || out2 || out3 || flat))
    return 0.0f;
  // Outside: the nearest point lies on a face the point sees (on every
  // face when the hull is flat).
  const V3 p1 = p0 + e1, p2 = p0 + e2, p3 = p0 + e3;
  float best = INFINITY;
  if (out3 || flat)
    best = std::min(best, triangleDist2(p0, p1, p2));
  if (out1 || flat)
    best = std::min(best, triangleDist2(p0, p2, p3));
  if (out2 || flat)
    best = std::min(best, triangleDist2(p0, p3, p1));
  if (out0 || flat)
    best = std::min(best, triangleDist2(p1, p3, p2));
  return std::sqrt(best);
}
