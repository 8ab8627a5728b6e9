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
[[gnu::always_inline]] inline float triangleDist2(const V3 &a, const V3 &b,
                                                  const V3 &c) {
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

// triangleDist2 of the corners in the x, y, z lanes of a, b and c, out of
// line: most faces are settled before it.
[[gnu::noinline]] float faceDist2(F4 a, F4 b, F4 c) {
  return triangleDist2(vector(a), vector(b), vector(c));
}

inline void storeLanes(float *to, F4 v) { std::memcpy(to, &v, sizeof(v)); }

// The faces' normals c1 = e2 x e3, c2 = e3 x e1, c3 = e1 x e2, one lane
// each, x, y and z apart (c = a x b with a = (e2, e3, e1), b = (e3, e1,
// e2)), and the hull's volume (times 6).
struct CNormals {
  F4 x, y, z;
  float volume;
};

inline CNormals faceNormals(F4 e1, F4 e2, F4 e3) {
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
  CNormals n;
  n.x = ay * bz - az * by;
  n.y = az * bx - ax * bz;
  n.z = ax * by - ay * bx;
  n.volume = (ex * n.x + ey * n.y + ez * n.z)[0];
  return n;
}

// The squared length of q, as dot(q, q) makes it.
inline float length2(F4 q) {
  const F4 s = q * q;
  return s[0] + s[1] + s[2];
}

// triangleDist2 of the face (a, b, c) of corners ia, ib, ic (x, y, z lanes),
// its edges ab = b - a and ac = c - a, from the dot products made ahead,
// lane i of gb, gc and n being ab, ac and corner i itself dotted with
// corner i. The same regions in the same order, the same float operations.
[[gnu::always_inline]] inline float faceDist2(F4 a, F4 b, F4 c, F4 ab, F4 ac,
                                              F4 gb, F4 gc, int ia, int ib,
                                              int ic, F4 n) {
  const float d1 = -gb[ia], d2 = -gc[ia];
  if (d1 <= 0.0f && d2 <= 0.0f)
    return n[ia];
  const float d3 = -gb[ib], d4 = -gc[ib];
  if (d3 >= 0.0f && d4 <= d3)
    return n[ib];
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
    return length2(a + ab * splat(d1 / (d1 - d3)));
  const float d5 = -gb[ic], d6 = -gc[ic];
  if (d6 >= 0.0f && d5 <= d6)
    return n[ic];
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
    return length2(a + ac * splat(d2 / (d2 - d6)));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f)
    return length2(b + (c - b) * splat((d4 - d3) / ((d4 - d3) + (d5 - d6))));
  // Within the face, or a flat face: rare.
  return faceDist2(a, b, c);
}

// The dot products of the edge e (x, y, z lanes) with the corners whose
// x, y and z lie across the lanes of px, py, pz.
inline F4 edgeDots(F4 e, F4 px, F4 py, F4 pz) {
  return splat(e[0]) * px + splat(e[1]) * py + splat(e[2]) * pz;
}

// The squared distance from the origin to the hull of corner p0 and edges
// e1, e2, e3 (x, y, z lanes), 0 inside it.
[[gnu::always_inline]] inline float hullDist2(F4 p0, F4 e1, F4 e2, F4 e3,
                                              const CNormals &c) {
  // The point in the tetrahedron's own coordinates, times its volume: it
  // lies outside the face opposite corner i when a_i has the volume's
  // opposite sign, and outside the far face when the sum passes the volume.
  const float volume = c.volume;
  const F4 a = -(splat(p0[0]) * c.x + splat(p0[1]) * c.y + splat(p0[2]) * c.z);
  const float a1 = a[0], a2 = a[1], a3 = a[2];
  const bool out1 = a1 * volume < 0.0f, out2 = a2 * volume < 0.0f,
             out3 = a3 * volume < 0.0f;
  const bool out0 = (a1 + a2 + a3 - volume) * volume > 0.0f;
  const bool flat = volume == 0.0f;
  if (!(out0 || out1 || out2 || out3 || flat))
    return 0.0f;
  // Outside: the nearest point lies on a face the point sees (on every
  // face when the hull is flat), each face by triangleDist2; a face whose
  // nearest point is a corner straight from the dot products below.
  const F4 q1 = p0 + e1, q2 = p0 + e2, q3 = p0 + e3;
  // The corners' x, y and z across the lanes, and their squared distances.
  const F4 lo01 = __builtin_shufflevector(p0, q1, 0, 4, 1, 5),
           lo23 = __builtin_shufflevector(q2, q3, 0, 4, 1, 5),
           hi01 = __builtin_shufflevector(p0, q1, 2, 6, 3, 7),
           hi23 = __builtin_shufflevector(q2, q3, 2, 6, 3, 7);
  const F4 px = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5),
           py = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7),
           pz = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
  const F4 n = px * px + py * py + pz * pz;
  float best = INFINITY;
  if (out3 || out1 || out2 || flat) {
    // The faces of corner 0, with gj[i] = (qj - p0) . corner i.
    const F4 f1 = q1 - p0, f2 = q2 - p0, f3 = q3 - p0;
    const F4 g1 = edgeDots(f1, px, py, pz), g2 = edgeDots(f2, px, py, pz),
             g3 = edgeDots(f3, px, py, pz);
    if (out3 || flat)
      best = std::min(best, faceDist2(p0, q1, q2, f1, f2, g1, g2, 0, 1, 2, n));
    if (out1 || flat)
      best = std::min(best, faceDist2(p0, q2, q3, f2, f3, g2, g3, 0, 2, 3, n));
    if (out2 || flat)
      best = std::min(best, faceDist2(p0, q3, q1, f3, f1, g3, g1, 0, 3, 1, n));
  }
  if (out0 || flat) {
    // The far face (1 3 2), its edges from corner 1.
    const F4 f13 = q3 - q1, f12 = q2 - q1;
    best = std::min(best,
                    faceDist2(q1, q3, q2, f13, f12, edgeDots(f13, px, py, pz),
                              edgeDots(f12, px, py, pz), 1, 3, 2, n));
  }
  return best;
}

// The distance for a matrix that is not affine: every corner through the
// full transform.
[[gnu::noinline]] float projectiveDistance(const V3 &point,
                                           const Brak::CBoundingBox<float> &box,
                                           const Brak::CMatrix &m) {
  const V3 corner =
      V3(box.min.x, box.min.y, box.min.z).transformCoord(m) - point;
  const F4 p0 = lanes(corner);
  const F4 e1 = lanes(V3(box.max.x, box.min.y, box.min.z).transformCoord(m) -
                      point - corner);
  const F4 e2 = lanes(V3(box.min.x, box.max.y, box.min.z).transformCoord(m) -
                      point - corner);
  const F4 e3 = lanes(V3(box.min.x, box.min.y, box.max.z).transformCoord(m) -
                      point - corner);
  return std::sqrt(hullDist2(p0, e1, e2, e3, faceNormals(e1, e2, e3)));
}

} // namespace

void CPlacedBoxHull::place(const Brak::CBoundingBox<float> &b,
                           const Brak::CMatrix &m) {
  box = b;
  matrix = m;
  stamped = false;
  make();
}

void CPlacedBoxHull::placeStamped(const Brak::CBoundingBox<float> &b,
                                  const Brak::CMatrix &m, std::uint64_t s) {
  box = b;
  matrix = m;
  stamp = s;
  stamped = true;
  make();
}

void CPlacedBoxHull::make() {
  const Brak::CMatrix &m = matrix;
  affine = m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && m._44 == 1.0f;
  if (!affine)
    return;
  // The edges are the matrix rows scaled by the box sides. Every lane does
  // the same float operations, in the same order, as the plain vector
  // arithmetic would.
  const F4 r1 = row(&m._11), r2 = row(&m._21), r3 = row(&m._31),
           r4 = row(&m._41);
  const float x = box.min.x, y = box.min.y, z = box.min.z;
  const F4 e1 = r1 * splat(box.max.x - x), e2 = r2 * splat(box.max.y - y),
           e3 = r3 * splat(box.max.z - z);
  storeLanes(corner, splat(x) * r1 + splat(y) * r2 + splat(z) * r3 + r4);
  storeLanes(edges[0], e1);
  storeLanes(edges[1], e2);
  storeLanes(edges[2], e3);
  const CNormals c = faceNormals(e1, e2, e3);
  volume = c.volume;
  storeLanes(normals[0], c.x);
  storeLanes(normals[1], c.y);
  storeLanes(normals[2], c.z);
}

float CPlacedBoxHull::distance(const V3 &point) const {
  if (!affine)
    return projectiveDistance(point, box, matrix);
  const CNormals c{row(normals[0]), row(normals[1]), row(normals[2]), volume};
  return std::sqrt(hullDist2(row(corner) - lanes(point), row(edges[0]),
                             row(edges[1]), row(edges[2]), c));
}

float distanceToTransformedBox(const V3 &point,
                               const Brak::CBoundingBox<float> &box,
                               const Brak::CMatrix &m) {
  CPlacedBoxHull hull;
  hull.place(box, m);
  return hull.distance(point);
}
