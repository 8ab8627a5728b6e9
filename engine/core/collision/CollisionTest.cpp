#include "engine/core/collision/CollisionTest.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace Brak {

namespace {

using CVector = CVector3<float>;
using CPiece = JCollisionObject::CPiece;
using CBoxNode = JCollisionObject::CBoxNode;

constexpr float epsilon = 1e-5f;
// Above this many vertex pairs the visits go to a hash set instead of the table.
constexpr std::size_t visitTableLimit = std::size_t(1) << 22;

float dot(const CVector& a, const CVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

CVector transformPoint(const CVector& v, const CMatrix& m)
{
    return {v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
            v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43};
}

CVector transformDirection(const CVector& v, const CMatrix& m)
{
    return {v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
            v.x * m._13 + v.y * m._23 + v.z * m._33};
}

// Transpose of the rotation, translation taken back.
CMatrix rigidInverse(const CMatrix& m)
{
    CMatrix r = CMatrix::identity();
    r._11 = m._11; r._12 = m._21; r._13 = m._31;
    r._21 = m._12; r._22 = m._22; r._23 = m._32;
    r._31 = m._13; r._32 = m._23; r._33 = m._33;
    const CVector t = transformDirection(CVector(m._41, m._42, m._43), r);
    r._41 = -t.x;
    r._42 = -t.y;
    r._43 = -t.z;
    return r;
}

// The vertex with the greatest dot product; ties go to the lowest index.
std::uint32_t support(const CPiece& piece, const CVector& d)
{
    std::uint32_t best = 0;
    float bestDot = dot(piece.vertices[0], d);
    for (std::uint32_t i = 1; i < piece.vertices.size(); ++i) {
        const float v = dot(piece.vertices[i], d);
        if (v > bestDot) {
            bestDot = v;
            best = i;
        }
    }
    return best;
}

// Vertex pairs seen in the current search.
struct CVisits {
    std::vector<std::uint32_t> table;
    std::uint32_t stamp = 0;
    std::unordered_set<std::uint64_t> large;
    bool useLarge = false;

    void grow(std::size_t count)
    {
        if (table.size() < count)
            table.resize(count, stamp);
    }
    void begin(std::size_t pairCount)
    {
        useLarge = pairCount > visitTableLimit;
        if (useLarge) {
            large.clear();
            return;
        }
        grow(pairCount);
        if (++stamp == 0) {
            std::fill(table.begin(), table.end(), 0);
            stamp = 1;
        }
    }
    bool seen(std::uint64_t k) const { return useLarge ? large.count(k) != 0 : table[k] == stamp; }
    void mark(std::uint64_t k)
    {
        if (useLarge)
            large.insert(k);
        else
            table[k] = stamp;
    }
};

struct CSweepEntry {
    float min[3], max[3];
    std::uint32_t index;
};

struct CState {
    JCollisionObject::JEncounter* encounter = nullptr;
    std::vector<CContactRecord>* contacts = nullptr;
    std::int32_t passCounter = 0;
    std::size_t leafPairsTested = 0;
    CContactRecord record;
    CPairState working;
    CVisits visits;
    CBroadPhase broadPhase = CBroadPhase::Automatic;
    std::vector<const CBoxNode*> leavesA, leavesB;
    std::vector<CSweepEntry> sweepA, sweepB;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sweepPairs;
};

CState state;

// ---- box test ----

// The box test's matrices for one pair of frames, made once per object
// pair: r takes B's frame into A's, r2 A's into B's.
struct CBoxFrame {
    CMatrix r, r2;
    float absR[3][3], absR2[3][3];

    CBoxFrame(const CMatrix& ma, const CMatrix& mb)
    {
        const CMatrix invA = rigidInverse(ma);
        const CMatrix invB = rigidInverse(mb);
        r = mb * invA;
        r2 = ma * invB;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                absR[i][j] = std::fabs(r.m[i][j]);
                absR2[i][j] = std::fabs(r2.m[i][j]);
            }
    }
};

void halfAndCentre(const CBoxNode& box, float (&h)[3], CVector& c)
{
    for (int i = 0; i < 3; ++i)
        h[i] = (box.max[i] - box.min[i]) * 0.5f;
    c = CVector((box.max[0] + box.min[0]) * 0.5f, (box.max[1] + box.min[1]) * 0.5f, (box.max[2] + box.min[2]) * 0.5f);
}

// Separating-axis test over the six face axes: along each, the boxes are
// apart when the centre offset exceeds the reach; equality overlaps.
bool boxesOverlap(const CBoxNode& a, const CBoxNode& b, const CBoxFrame& frame)
{
    float hA[3], hB[3];
    CVector cA, cB;
    halfAndCentre(a, hA, cA);
    halfAndCentre(b, hB, cB);
    const auto separated = [](const CVector& offset, const float* own, const float* other, const float (&m)[3][3]) {
        const float o[3] = {offset.x, offset.y, offset.z};
        for (int i = 0; i < 3; ++i) {
            float reach = own[i];
            for (int j = 0; j < 3; ++j)
                reach += other[j] * m[j][i];
            if (std::fabs(o[i]) > reach)
                return true;
        }
        return false;
    };
    if (separated(transformPoint(cB, frame.r) - cA, hA, hB, frame.absR))
        return false;
    return !separated(transformPoint(cA, frame.r2) - cB, hB, hA, frame.absR2);
}

// ---- narrow phase ----
//
// A distance search over the Minkowski difference A - B, in double: the
// point v of a simplex of difference points nearest the origin is an upper
// bound of the distance, and v.w / |v| for the support point w along -v a
// lower bound. The search ends when the upper bound is within the touching
// tolerance (a hit), the lower bound beyond it (a miss), or when v stops
// shrinking (then |v| is the distance up to rounding). A search that runs out
// of steps falls back to the separating-axis test.

struct CDvec {
    double x = 0, y = 0, z = 0;
    CDvec operator+(const CDvec& b) const { return {x + b.x, y + b.y, z + b.z}; }
    CDvec operator-(const CDvec& b) const { return {x - b.x, y - b.y, z - b.z}; }
    CDvec operator*(double s) const { return {x * s, y * s, z * s}; }
    CDvec operator-() const { return {-x, -y, -z}; }
};

double dotd(const CDvec& a, const CDvec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
CDvec crossd(const CDvec& a, const CDvec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A piece under a matrix, in double.
struct CPosedPiece {
    const CPiece& piece;
    double m[4][3];

    CPosedPiece(const CPiece& p, const CMatrix& matrix) : piece(p)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = matrix.m[r][c];
    }
    CDvec point(std::uint32_t i) const
    {
        const CVector& v = piece.vertices[i];
        return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + m[3][0],
                v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + m[3][1],
                v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + m[3][2]};
    }
    // The vertex furthest along d (frame of the search), lowest index on ties.
    std::uint32_t support(const CDvec& d) const
    {
        // d into the piece's own frame: the transpose of the rotation.
        const double lx = m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z;
        const double ly = m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z;
        const double lz = m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z;
        std::uint32_t best = 0;
        double bestDot = -DBL_MAX;
        for (std::uint32_t i = 0; i < piece.vertices.size(); ++i) {
            const CVector& v = piece.vertices[i];
            const double t = v.x * lx + v.y * ly + v.z * lz;
            if (t > bestDot) {
                bestDot = t;
                best = i;
            }
        }
        return best;
    }
    // A bound of the coordinate magnitudes of the piece's points, from the
    // box that holds it in its own frame.
    double reach(const CBoxNode& box) const
    {
        double local = 0;
        for (int i = 0; i < 3; ++i)
            local = std::max({local, std::fabs(double(box.min[i])), std::fabs(double(box.max[i]))});
        double offset = 0;
        for (int i = 0; i < 3; ++i)
            offset = std::max(offset, std::fabs(m[3][i]));
        return offset + local * 1.7320508075688772;
    }
};

// Up to four difference points; closest() reduces it to the smallest
// subset whose hull holds the point nearest the origin.
struct CGjkSimplex {
    CDvec p[4];
    int count = 0;

    void keep(std::initializer_list<int> which)
    {
        CDvec q[4];
        int n = 0;
        for (int i : which)
            q[n++] = p[i];
        for (int i = 0; i < n; ++i)
            p[i] = q[i];
        count = n;
    }

    CDvec segment(int ia, int ib)
    {
        const CDvec a = p[ia], ab = p[ib] - a;
        const double t = -dotd(a, ab), len = dotd(ab, ab);
        if (t <= 0 || len <= 0) {
            keep({ia});
            return a;
        }
        if (t >= len) {
            keep({ib});
            return p[0];
        }
        keep({ia, ib});
        return a + ab * (t / len);
    }

    // Nearest point of triangle (ia, ib, ic) to the origin, by its Voronoi
    // regions; the simplex keeps the feature that holds it.
    CDvec triangle(int ia, int ib, int ic)
    {
        const CDvec a = p[ia], b = p[ib], c = p[ic];
        const CDvec ab = b - a, ac = c - a, ap = -a;
        const double d1 = dotd(ab, ap), d2 = dotd(ac, ap);
        if (d1 <= 0 && d2 <= 0) {
            keep({ia});
            return a;
        }
        const CDvec bp = -b;
        const double d3 = dotd(ab, bp), d4 = dotd(ac, bp);
        if (d3 >= 0 && d4 <= d3) {
            keep({ib});
            return b;
        }
        const double vc = d1 * d4 - d3 * d2;
        if (vc <= 0 && d1 >= 0 && d3 <= 0) {
            const double t = d1 / (d1 - d3);
            keep({ia, ib});
            return a + ab * t;
        }
        const CDvec cp = -c;
        const double d5 = dotd(ab, cp), d6 = dotd(ac, cp);
        if (d6 >= 0 && d5 <= d6) {
            keep({ic});
            return c;
        }
        const double vb = d5 * d2 - d1 * d6;
        if (vb <= 0 && d2 >= 0 && d6 <= 0) {
            const double t = d2 / (d2 - d6);
            keep({ia, ic});
            return a + ac * t;
        }
        const double va = d3 * d6 - d5 * d4;
        if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
            const double t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
            keep({ib, ic});
            return b + (c - b) * t;
        }
        const double sum = va + vb + vc;
        if (!(sum > 0)) {
            // A degenerate triangle: its longest edge holds the nearest point.
            const CDvec onAB = CGjkSimplex{{a, b}, 2}.closestCopy();
            const CDvec onAC = CGjkSimplex{{a, c}, 2}.closestCopy();
            const CDvec onBC = CGjkSimplex{{b, c}, 2}.closestCopy();
            const double lAB = dotd(onAB, onAB), lAC = dotd(onAC, onAC), lBC = dotd(onBC, onBC);
            if (lAB <= lAC && lAB <= lBC)
                return segment(ia, ib);
            if (lAC <= lBC)
                return segment(ia, ic);
            return segment(ib, ic);
        }
        keep({ia, ib, ic});
        return a * (va / sum) + b * (vb / sum) + c * (vc / sum);
    }

    CDvec closestCopy() const
    {
        CGjkSimplex copy = *this;
        bool inside = false;
        return copy.closest(inside);
    }

    // inside: the origin lies in the tetrahedron (or on its boundary).
    CDvec closest(bool& inside)
    {
        inside = false;
        switch (count) {
        case 1:
            return p[0];
        case 2:
            return segment(0, 1);
        case 3:
            return triangle(0, 1, 2);
        default:
            break;
        }
        // The faces with the origin on their outer side (or in their plane);
        // none: the origin is inside. A flat tetrahedron has all four.
        static const int faces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
        CDvec best;
        double bestLength = DBL_MAX;
        CGjkSimplex bestSimplex;
        bool anyOutside = false;
        for (const auto& f : faces) {
            const CDvec a = p[f[0]], b = p[f[1]], c = p[f[2]], d = p[f[3]];
            const CDvec n = crossd(b - a, c - a);
            const double signOrigin = -dotd(a, n), signOther = dotd(d - a, n);
            if (signOrigin * signOther > 0)
                continue;
            anyOutside = true;
            CGjkSimplex face{{a, b, c}, 3};
            const CDvec q = face.triangle(0, 1, 2);
            const double length = dotd(q, q);
            if (length < bestLength) {
                bestLength = length;
                best = q;
                bestSimplex = face;
            }
        }
        if (!anyOutside) {
            inside = true;
            return {};
        }
        *this = bestSimplex;
        return best;
    }
};

// Separating-axis fallback over the planes of every vertex triple of each
// piece and the cross products of every pair of vertex segments, one from
// each: a sound answer for any pair of point sets, at a cost that grows fast
// with their size. Touching counts as meeting.
bool separatingAxisMeet(const CPosedPiece& a, const CPosedPiece& b, double tolerance)
{
    std::vector<CDvec> pa, pb;
    for (std::uint32_t i = 0; i < a.piece.vertices.size(); ++i)
        pa.push_back(a.point(i));
    for (std::uint32_t i = 0; i < b.piece.vertices.size(); ++i)
        pb.push_back(b.point(i));
    const auto separates = [&](const CDvec& axis) {
        const double length = std::sqrt(dotd(axis, axis));
        if (!(length > 1e-12))
            return false;
        const CDvec n = axis * (1 / length);
        double minA = DBL_MAX, maxA = -DBL_MAX, minB = DBL_MAX, maxB = -DBL_MAX;
        for (const CDvec& q : pa) {
            minA = std::min(minA, dotd(q, n));
            maxA = std::max(maxA, dotd(q, n));
        }
        for (const CDvec& q : pb) {
            minB = std::min(minB, dotd(q, n));
            maxB = std::max(maxB, dotd(q, n));
        }
        return minB - maxA > tolerance || minA - maxB > tolerance;
    };
    for (const std::vector<CDvec>* set : {&pa, &pb}) {
        const std::vector<CDvec>& q = *set;
        for (std::size_t i = 0; i < q.size(); ++i)
            for (std::size_t j = i + 1; j < q.size(); ++j)
                for (std::size_t k = j + 1; k < q.size(); ++k)
                    if (separates(crossd(q[j] - q[i], q[k] - q[i])))
                        return false;
    }
    for (std::size_t i = 0; i < pa.size(); ++i)
        for (std::size_t j = i + 1; j < pa.size(); ++j)
            for (std::size_t k = 0; k < pb.size(); ++k)
                for (std::size_t l = k + 1; l < pb.size(); ++l)
                    if (separates(crossd(pa[j] - pa[i], pb[l] - pb[k])))
                        return false;
    // Sets of one or two points have no plane: their own direction decides.
    if (pa.size() <= 2 || pb.size() <= 2) {
        for (const CDvec& q : pa)
            for (const CDvec& r : pb)
                if (separates(r - q))
                    return false;
    }
    return true;
}

// A box that lies along the axes of the search frame against any box, by
// the separating axes of the two: A's face normals (the axes), B's face
// normals, and the cross products of an axis with an edge of B. Apart when
// an axis separates them by more than the tolerance (and a little more, so
// that the distance search would say the same); axis is then that normal,
// unit, from A towards B. Meet when no axis separates them at all. Unsure
// otherwise, and when an edge of B is nearly but not exactly along an axis
// (their cross product is then too rough to trust): the distance search
// decides.
enum class CBoxAnswer { Meet, Apart, Unsure };

// The tolerance is asked for only when some axis shows a gap.
template <class CTolerance>
CBoxAnswer boxesMeet(const JCollisionObject::CBoxShape& boxA, const CDvec& offsetA,
                     const JCollisionObject::CBoxShape& boxB, const CMatrix& mb, const CTolerance& toleranceOf,
                     CDvec& axis)
{
    const auto direction = [&](const double* v) {
        return CDvec{v[0] * mb._11 + v[1] * mb._21 + v[2] * mb._31, v[0] * mb._12 + v[1] * mb._22 + v[2] * mb._32,
                     v[0] * mb._13 + v[1] * mb._23 + v[2] * mb._33};
    };
    double e[3][3];
    for (int j = 0; j < 3; ++j) {
        const CDvec v = direction(boxB.edge[j]);
        e[j][0] = v.x;
        e[j][1] = v.y;
        e[j][2] = v.z;
    }
    const CDvec centreB = direction(boxB.centre) + CDvec{mb._41, mb._42, mb._43};
    const double t[3] = {centreB.x - boxA.centre[0] - offsetA.x, centreB.y - boxA.centre[1] - offsetA.y,
                         centreB.z - boxA.centre[2] - offsetA.z};
    const double* h = boxA.half;
    if (!std::isfinite(t[0] + t[1] + t[2] + e[0][0] + e[0][1] + e[0][2] + e[1][0] + e[1][1] + e[1][2] + e[2][0] +
                       e[2][1] + e[2][2]))
        return CBoxAnswer::Unsure;

    double limit = -1;
    bool unsure = false;
    // Along an axis of squared length lengthSquared: the centres' offset
    // against the two half widths, all scaled by the axis's length.
    const auto separates = [&](double offset, double reach, double lengthSquared) {
        const double gap = std::fabs(offset) - reach;
        if (!(gap > 0))
            return false;
        if (limit < 0)
            limit = toleranceOf() * 1.001;
        if (gap * gap <= limit * limit * lengthSquared) {
            unsure = true;
            return false;
        }
        return true;
    };
    const auto apart = [&](const CDvec& l, double offset, double lengthSquared) {
        axis = l * ((offset > 0 ? 1 : -1) / std::sqrt(lengthSquared));
        return CBoxAnswer::Apart;
    };

    for (int k = 0; k < 3; ++k) {
        const double reach = h[k] + 0.5 * (std::fabs(e[0][k]) + std::fabs(e[1][k]) + std::fabs(e[2][k]));
        if (separates(t[k], reach, 1))
            return apart(CDvec{k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0}, t[k], 1);
    }
    CDvec n[3];
    for (int j = 0; j < 3; ++j) {
        const double* p = e[(j + 1) % 3];
        const double* q = e[(j + 2) % 3];
        n[j] = CDvec{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    }
    const double halfVolume = 0.5 * std::fabs(e[0][0] * n[0].x + e[0][1] * n[0].y + e[0][2] * n[0].z);
    for (const CDvec& l : n) {
        const double lengthSquared = dotd(l, l);
        if (!(lengthSquared > 0))
            return CBoxAnswer::Unsure;
        const double offset = l.x * t[0] + l.y * t[1] + l.z * t[2];
        const double reach = h[0] * std::fabs(l.x) + h[1] * std::fabs(l.y) + h[2] * std::fabs(l.z) + halfVolume;
        if (separates(offset, reach, lengthSquared))
            return apart(l, offset, lengthSquared);
    }
    // Along axis k x e[j] (components k1 = -e[j][k2], k2 = e[j][k1]): A
    // reaches by its other two half extents, B by its other two edges,
    // which reach as far as its other two normals do along axis k.
    const double nAbs[3][3] = {{std::fabs(n[0].x), std::fabs(n[0].y), std::fabs(n[0].z)},
                               {std::fabs(n[1].x), std::fabs(n[1].y), std::fabs(n[1].z)},
                               {std::fabs(n[2].x), std::fabs(n[2].y), std::fabs(n[2].z)}};
    const double nk[3] = {nAbs[0][0] + nAbs[1][0] + nAbs[2][0], nAbs[0][1] + nAbs[1][1] + nAbs[2][1],
                          nAbs[0][2] + nAbs[1][2] + nAbs[2][2]};
    // Called with constants, so that each of the nine unrolls.
    const auto edgeSeparates = [&](int k, int k1, int k2, int j) {
        const double u = e[j][k1], v = e[j][k2];
        const double lengthSquared = u * u + v * v;
        if (lengthSquared == 0)
            return false; // an edge along the axis: the face normals stand in
        if (!(lengthSquared > 1e-6 * (lengthSquared + e[j][k] * e[j][k]))) {
            unsure = true;
            return false;
        }
        const double offset = u * t[k2] - v * t[k1];
        const double reach = h[k1] * std::fabs(v) + h[k2] * std::fabs(u) + 0.5 * (nk[k] - nAbs[j][k]);
        if (!separates(offset, reach, lengthSquared))
            return false;
        double l[3];
        l[k] = 0;
        l[k1] = -v;
        l[k2] = u;
        apart(CDvec{l[0], l[1], l[2]}, offset, lengthSquared);
        return true;
    };
    if (edgeSeparates(0, 1, 2, 0) || edgeSeparates(0, 1, 2, 1) || edgeSeparates(0, 1, 2, 2) ||
        edgeSeparates(1, 2, 0, 0) || edgeSeparates(1, 2, 0, 1) || edgeSeparates(1, 2, 0, 2) ||
        edgeSeparates(2, 0, 1, 0) || edgeSeparates(2, 0, 1, 1) || edgeSeparates(2, 0, 1, 2))
        return CBoxAnswer::Apart;
    return unsure ? CBoxAnswer::Unsure : CBoxAnswer::Meet;
}

// Whether a matrix turns nothing: the distance search may then see piece A
// as its box along the axes, moved by the matrix's translation.
bool turnsNothing(const CMatrix& m)
{
    return m._11 == 1 && m._12 == 0 && m._13 == 0 && m._21 == 0 && m._22 == 1 && m._23 == 0 && m._31 == 0 &&
           m._32 == 0 && m._33 == 1;
}

// The distance search, from the cached direction. Kept out of line, so that
// pairs the box test decides run through a small function.
[[gnu::noinline]] std::uint32_t searchPhase(std::uint32_t mask, const CPiece& pieceA, const CPiece& pieceB, const CMatrix& ma,
                          const CMatrix& mb, double tolerance)
{
    const CPosedPiece a(pieceA, ma), b(pieceB, mb);
    const double toleranceSquared = tolerance * tolerance;

    CVector cached = state.working.direction;
    const float cachedLength = cached.getLength();
    if (!(cachedLength > 0) || !std::isfinite(cachedLength))
        cached = CVector(1, 0, 0);
    // d points from A towards B: v = -d starts the search.
    CDvec d{cached.x, cached.y, cached.z};
    const auto supportPoint = [&](const CDvec& dir) { return a.point(a.support(dir)) - b.point(b.support(-dir)); };

    CGjkSimplex simplex;
    simplex.p[0] = supportPoint(d);
    simplex.count = 1;
    CDvec v = simplex.p[0];
    double vv = dotd(v, v);
    bool hit = false, decided = false;
    const std::size_t maxSteps = 32 + 4 * (pieceA.vertices.size() + pieceB.vertices.size());
    for (std::size_t step = 0; step < maxSteps; ++step) {
        if (vv <= toleranceSquared) {
            hit = decided = true;
            break;
        }
        const CDvec w = supportPoint(-v);
        const double vw = dotd(v, w);
        if (vw > 0 && vw * vw > toleranceSquared * vv) {
            decided = true; // w's plane separates by more than the tolerance
            break;
        }
        bool repeated = vv - vw <= 1e-12 * vv;
        for (int i = 0; i < simplex.count && !repeated; ++i)
            repeated = simplex.p[i].x == w.x && simplex.p[i].y == w.y && simplex.p[i].z == w.z;
        if (repeated) {
            decided = true; // no progress: |v| is the distance
            hit = vv <= toleranceSquared;
            break;
        }
        simplex.p[simplex.count++] = w;
        bool inside = false;
        const CDvec next = simplex.closest(inside);
        if (inside) {
            hit = decided = true;
            break;
        }
        const double nextLength = dotd(next, next);
        v = next;
        if (nextLength >= vv) {
            vv = nextLength;
            decided = true;
            hit = vv <= toleranceSquared;
            break;
        }
        vv = nextLength;
    }
    if (!decided)
        hit = separatingAxisMeet(a, b, tolerance);

    if (vv > 0 && std::isfinite(vv)) {
        const double length = std::sqrt(vv);
        state.working.direction = CVector(float(-v.x / length), float(-v.y / length), float(-v.z / length));
    }
    return hit ? mask : 0;
}

std::uint32_t narrowPhase(const CPiece& pieceA, const CPiece& pieceB, const CMatrix& ma, const CMatrix& mb,
                          const CBoxNode& boxA, const CBoxNode& boxB)
{
    const std::uint32_t mask = pieceA.mask & pieceB.mask;
    if (mask == 0)
        return 0;
    // Touching within float rounding of the coordinates counts as meeting.
    const auto toleranceOf = [&] {
        return 1e-6 * std::max(1.0, std::max(CPosedPiece(pieceA, ma).reach(boxA), CPosedPiece(pieceB, mb).reach(boxB)));
    };
    if (pieceA.isBox && pieceA.box.aligned && pieceB.isBox && turnsNothing(ma)) {
        CDvec axis;
        switch (boxesMeet(pieceA.box, CDvec{ma._41, ma._42, ma._43}, pieceB.box, mb, toleranceOf, axis)) {
        case CBoxAnswer::Meet:
            return mask;
        case CBoxAnswer::Apart:
            state.working.direction = CVector(float(axis.x), float(axis.y), float(axis.z));
            return 0;
        case CBoxAnswer::Unsure:
            break;
        }
    }
    return searchPhase(mask, pieceA, pieceB, ma, mb, toleranceOf());
}

// ---- contact step ----

struct CSimplex {
    CVector point[4];
    float weight[4] = {0, 0, 0, 0};
};

// Johnson's sub-algorithm: the smallest subset of the slots in use whose
// affine hull holds the point nearest the origin. Updates slotMask and the
// weights; false when no subset qualifies.
bool reduce(CSimplex& simplex, std::uint32_t& slotMask, float tolerance)
{
    float dp[4][4];
    for (int i = 0; i < 4; ++i) {
        if (!(slotMask & (1u << i)))
            continue;
        for (int j = 0; j < 4; ++j) {
            if (slotMask & (1u << j))
                dp[i][j] = dot(simplex.point[i], simplex.point[j]);
        }
    }
    float det[16][4] = {};
    for (std::uint32_t s = 1; s < 16; ++s) {
        if ((s & slotMask) != s)
            continue;
        for (int j = 0; j < 4; ++j) {
            if (!(s & (1u << j)))
                continue;
            const std::uint32_t rest = s & ~(1u << j);
            if (rest == 0) {
                det[s][j] = 1;
                continue;
            }
            int k = 0;
            while (!(rest & (1u << k)))
                ++k;
            float sum = 0;
            for (int i = 0; i < 4; ++i) {
                if (rest & (1u << i))
                    sum += det[rest][i] * (dp[i][k] - dp[i][j]);
            }
            det[s][j] = sum;
        }
    }
    for (std::uint32_t s = 1; s < 15; ++s) {
        if ((s & slotMask) != s)
            continue;
        bool taken = true;
        float total = 0;
        for (int i = 0; i < 4 && taken; ++i) {
            if (s & (1u << i)) {
                taken = det[s][i] > -tolerance;
                total += det[s][i];
            } else if (slotMask & (1u << i)) {
                taken = det[s | (1u << i)][i] <= 0;
            }
        }
        if (!taken || !(std::fabs(total) > tolerance))
            continue;
        slotMask = s;
        for (int i = 0; i < 4; ++i)
            simplex.weight[i] = (s & (1u << i)) ? det[s][i] / total : 0;
        return true;
    }
    return false;
}

// Closest points of segments p1-q1 and p2-q2: parameters s and t.
void closestSegmentPoints(const CVector& p1, const CVector& q1, const CVector& p2, const CVector& q2, float& s,
                          float& t)
{
    const CVector d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const float a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    if (a <= FLT_EPSILON && e <= FLT_EPSILON) {
        s = t = 0;
        return;
    }
    if (a <= FLT_EPSILON) {
        s = 0;
        t = std::clamp(f / e, 0.0f, 1.0f);
        return;
    }
    const float c = dot(d1, r);
    if (e <= FLT_EPSILON) {
        t = 0;
        s = std::clamp(-c / a, 0.0f, 1.0f);
        return;
    }
    const float b = dot(d1, d2), denom = a * e - b * b;
    s = denom != 0 ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0;
    t = (b * s + f) / e;
    if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0f, 1.0f);
    } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
    }
}

// Unit normal of a triangle; fallback when it is degenerate.
CVector triangleNormal(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& fallback)
{
    const CVector n = (p1 - p0).cross(p2 - p0);
    const float length = n.getLength();
    return length > 0 && std::isfinite(length) ? n * (1.0f / length) : fallback;
}

// One side's triangle against the other side's vertices: the nearest
// vertex over the triangle, else the nearest pair of edges. The triangle
// side's point comes out in its own frame as the same combination of its
// vertices; the other side's likewise.
struct CFeatureContact {
    CVector trianglePoint;
    CVector otherPoint;
    CVector normal;
};

CFeatureContact triangleContact(const CPiece& tri, const std::uint32_t (&triIndex)[3], const CMatrix& triWorld,
                                const CPiece& other, const std::vector<std::uint32_t>& otherIndex,
                                const CMatrix& otherWorld, const CVector& fallback)
{
    CVector t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = transformPoint(tri.vertices[triIndex[i]], triWorld);
    CFeatureContact out;
    out.normal = triangleNormal(t[0], t[1], t[2], fallback);

    float bestDistance = FLT_MAX;
    bool found = false;
    const CVector e0 = t[1] - t[0], e1 = t[2] - t[0];
    const float d00 = dot(e0, e0), d01 = dot(e0, e1), d11 = dot(e1, e1);
    const float denom = d00 * d11 - d01 * d01;
    for (std::uint32_t index : otherIndex) {
        const CVector q = transformPoint(other.vertices[index], otherWorld);
        if (denom == 0)
            break;
        const CVector r = q - t[0];
        const float d20 = dot(r, e0), d21 = dot(r, e1);
        const float v = (d11 * d20 - d01 * d21) / denom;
        const float w = (d00 * d21 - d01 * d20) / denom;
        const float u = 1 - v - w;
        if (!(u >= 0 && v >= 0 && w >= 0))
            continue;
        const CVector nearest = t[0] * u + t[1] * v + t[2] * w;
        const float dist = (q - nearest).getLength();
        if (dist < bestDistance) {
            bestDistance = dist;
            found = true;
            out.trianglePoint = tri.vertices[triIndex[0]] * u + tri.vertices[triIndex[1]] * v +
                                tri.vertices[triIndex[2]] * w;
            out.otherPoint = other.vertices[index];
        }
    }
    if (found)
        return out;

    // Edges of the triangle against the edges between the other side's vertices.
    bestDistance = FLT_MAX;
    for (int i = 0; i < 3; ++i) {
        const int i2 = (i + 1) % 3;
        for (std::size_t j = 0; j < otherIndex.size(); ++j) {
            for (std::size_t j2 = j + 1; j2 < otherIndex.size(); ++j2) {
                const CVector& o1 = other.vertices[otherIndex[j]];
                const CVector& o2 = other.vertices[otherIndex[j2]];
                float s, u;
                closestSegmentPoints(t[i], t[i2], transformPoint(o1, otherWorld), transformPoint(o2, otherWorld), s,
                                     u);
                const CVector pt = t[i] + (t[i2] - t[i]) * s;
                const CVector po = transformPoint(o1 + (o2 - o1) * u, otherWorld);
                const float dist = (po - pt).getLength();
                if (!found || dist < bestDistance) {
                    found = true;
                    bestDistance = dist;
                    const CVector& l1 = tri.vertices[triIndex[i]];
                    const CVector& l2 = tri.vertices[triIndex[i2]];
                    out.trianglePoint = l1 + (l2 - l1) * s;
                    out.otherPoint = o1 + (o2 - o1) * u;
                }
            }
        }
    }
    return out;
}

void clearRecordContact()
{
    state.record.distance = -1;
    state.record.point = CVector();
    state.record.featurePoint = CVector();
    state.record.normal = CVector();
}

void contactStep(const CPiece& pieceA, const CPiece& pieceB, const CMatrix& worldA, const CMatrix& worldB)
{
    const std::uint64_t nA = pieceA.vertices.size(), nB = pieceB.vertices.size();
    state.visits.begin(nA * nB);
    const CMatrix invA = rigidInverse(worldA);
    const CMatrix invB = rigidInverse(worldB);
    const float tolerance = 0;

    CPairState& pair = state.working;
    // A cached simplex made with the pieces in the other order, or for other
    // data, starts afresh.
    for (int i = 0; i < 4; ++i) {
        if ((pair.slotMask & (1u << i)) && (pair.indexA[i] >= nA || pair.indexB[i] >= nB))
            pair.slotMask = 0;
    }
    pair.slotMask &= 0xF;
    if (pair.slotMask == 0) {
        const std::uint32_t k = nA >= 2 && nB >= 2 ? 2 : std::uint32_t(std::min(nA, nB));
        for (std::uint32_t i = 0; i < k; ++i) {
            pair.indexA[i] = i;
            pair.indexB[i] = i;
        }
        pair.slotMask = (1u << k) - 1;
    }
    CSimplex simplex;
    const auto setSlot = [&](int i) {
        simplex.point[i] = transformPoint(pieceB.vertices[pair.indexB[i]], worldB) -
                           transformPoint(pieceA.vertices[pair.indexA[i]], worldA);
        state.visits.mark(pair.indexA[i] * nB + pair.indexB[i]);
    };
    for (int i = 0; i < 4; ++i) {
        if (pair.slotMask & (1u << i))
            setSlot(i);
    }
    if (!reduce(simplex, pair.slotMask, tolerance)) {
        clearRecordContact();
        return;
    }

    CVector v;
    int repeats = 0;
    for (;;) {
        v = CVector();
        int kept[4];
        int keptCount = 0;
        for (int i = 0; i < 4; ++i) {
            if (pair.slotMask & (1u << i)) {
                v += simplex.point[i] * simplex.weight[i];
                kept[keptCount++] = i;
            }
        }
        if (v.getLength() >= epsilon)
            v.normalize();
        else if (keptCount == 3)
            v = triangleNormal(simplex.point[kept[0]], simplex.point[kept[1]], simplex.point[kept[2]],
                               CVector(0, 0, 1));
        else
            v = CVector(0, 0, 1);

        int slot = 0;
        while (pair.slotMask & (1u << slot))
            ++slot;
        const std::uint32_t a = support(pieceA, transformDirection(v, invA));
        const std::uint32_t b = support(pieceB, transformDirection(-v, invB));
        if (state.visits.seen(a * nB + b) && ++repeats == 2)
            break;
        const std::uint32_t before = pair.slotMask;
        const CSimplex saved = simplex;
        pair.indexA[slot] = a;
        pair.indexB[slot] = b;
        setSlot(slot);
        pair.slotMask |= 1u << slot;
        if (!reduce(simplex, pair.slotMask, tolerance)) {
            pair.slotMask = before;
            simplex = saved;
            break;
        }
    }

    // Features: the distinct vertices of each side.
    std::vector<std::uint32_t> featureA, featureB;
    for (int i = 0; i < 4; ++i) {
        if (!(pair.slotMask & (1u << i)))
            continue;
        if (std::find(featureA.begin(), featureA.end(), pair.indexA[i]) == featureA.end())
            featureA.push_back(pair.indexA[i]);
        if (std::find(featureB.begin(), featureB.end(), pair.indexB[i]) == featureB.end())
            featureB.push_back(pair.indexB[i]);
    }

    CContactRecord& record = state.record;
    if (featureA.size() == 3 && featureB.size() >= 2) {
        const std::uint32_t tri[3] = {featureA[0], featureA[1], featureA[2]};
        const CFeatureContact c = triangleContact(pieceA, tri, worldA, pieceB, featureB, worldB, v);
        record.point = c.trianglePoint;
        record.featurePoint = c.otherPoint;
        record.normal = c.normal;
    } else if (featureB.size() == 3 && featureA.size() >= 2) {
        const std::uint32_t tri[3] = {featureB[0], featureB[1], featureB[2]};
        const CFeatureContact c = triangleContact(pieceB, tri, worldB, pieceA, featureA, worldA, v);
        record.point = c.otherPoint;
        record.featurePoint = c.trianglePoint;
        record.normal = c.normal;
    } else {
        CVector pa, pb;
        for (int i = 0; i < 4; ++i) {
            if (pair.slotMask & (1u << i)) {
                pa += pieceA.vertices[pair.indexA[i]] * simplex.weight[i];
                pb += pieceB.vertices[pair.indexB[i]] * simplex.weight[i];
            }
        }
        record.point = pa;
        record.featurePoint = pb;
        const CVector line = transformPoint(pb, worldB) - transformPoint(pa, worldA);
        const float length = line.getLength();
        // Coinciding points give no line: the last search direction stands in.
        record.normal = length >= epsilon && std::isfinite(length) ? line * (1.0f / length) : v;
    }
    const CVector pointWorld = transformPoint(record.point, worldA);
    const CVector featureWorld = transformPoint(record.featurePoint, worldB);
    if (dot(record.normal, featureWorld - pointWorld) < 0)
        record.normal = -record.normal;
    record.distance = (pointWorld - featureWorld).getLength();
}

// ---- leaf pairs and the tree walk ----

bool touchedRecently(std::int32_t lastContactPass)
{
    if (lastContactPass == INT32_MIN)
        return false;
    const std::uint32_t since = std::uint32_t(state.passCounter) - std::uint32_t(lastContactPass);
    return since <= 1;
}

std::uint32_t leafPair(const CBoxNode& leafA, const CBoxNode& leafB, const CMatrix& ma, const CMatrix& mb)
{
    const CPiece& pieceA = *leafA.piece;
    const CPiece& pieceB = *leafB.piece;
    JCollisionObject* objectA = state.record.objectA;
    JCollisionObject* objectB = state.record.objectB;
    CPairState& cached =
        state.encounter->getPairCache()[JCollisionObject::JEncounter::makeKey(&pieceA, &pieceB, objectA, objectB)];
    state.working = cached;
    const std::uint32_t hit = narrowPhase(pieceA, pieceB, ma, mb, leafA, leafB);
    state.record.pieceA = &pieceA;
    state.record.pieceB = &pieceB;
    if (hit && !touchedRecently(state.working.lastContactPass))
        contactStep(pieceA, pieceB, objectA->getWorld(), objectB->getWorld());
    else
        clearRecordContact();
    if (hit) {
        state.contacts->push_back(state.record);
        state.working.lastContactPass = state.passCounter;
    }
    cached = state.working;
    return hit;
}

std::uint32_t testLeafPair(const CBoxNode& a, const CBoxNode& b, const CMatrix& ma, const CMatrix& mb, bool& full)
{
    if (state.leafPairsTested >= maxLeafPairsPerPass) {
        full = true; // the pass has done all it may
        return 0;
    }
    ++state.leafPairsTested;
    return leafPair(a, b, ma, mb);
}

// Both trees walked together from their roots.
std::uint32_t treeTest(const CBoxNode* rootA, const CBoxNode* rootB, const CMatrix& ma, const CMatrix& mb,
                       const CBoxFrame& frame)
{
    struct CPair {
        const CBoxNode* a;
        const CBoxNode* b;
    };
    std::vector<CPair> stack{{rootA, rootB}};
    std::uint32_t result = 0;
    bool full = false;
    while (!stack.empty() && !full) {
        const CPair p = stack.back();
        stack.pop_back();
        if (!boxesOverlap(*p.a, *p.b, frame))
            continue;
        const bool leafA = p.a->isLeaf(), leafB = p.b->isLeaf();
        // Pushed in reverse so that sub-pairs run in their order.
        if (leafA && leafB) {
            result |= testLeafPair(*p.a, *p.b, ma, mb, full);
        } else if (leafA) {
            stack.push_back({p.a, p.b->child1});
            stack.push_back({p.a, p.b->child0});
        } else if (leafB) {
            stack.push_back({p.a->child1, p.b});
            stack.push_back({p.a->child0, p.b});
        } else {
            stack.push_back({p.a->child1, p.b->child1});
            stack.push_back({p.a->child0, p.b->child1});
            stack.push_back({p.a->child1, p.b->child0});
            stack.push_back({p.a->child0, p.b->child0});
        }
    }
    return result;
}

// Sweep and prune over the leaf boxes, both taken into A's frame as the
// boxes that hold them (B's under r): only pairs overlapping along all three
// axes there meet the box test, which then decides as in the tree walk. The
// bounds are widened by a little more than their rounding, so that no pair
// the box test would pass is dropped here.
std::uint32_t sweepTest(const CBoxNode* rootA, const CBoxNode* rootB, const std::vector<const CBoxNode*>& leavesA,
                        const std::vector<const CBoxNode*>& leavesB, const CMatrix& ma, const CMatrix& mb,
                        const CBoxFrame& frame)
{
    using CEntry = CSweepEntry;
    const CBoxFrame intoA(CMatrix::identity(), ma);
    const auto bounds = [](const std::vector<const CBoxNode*>& leaves, const CMatrix& m, const float (&absM)[3][3],
                           std::vector<CEntry>& out) {
        out.resize(leaves.size());
        for (std::uint32_t k = 0; k < leaves.size(); ++k) {
            float h[3];
            CVector c;
            halfAndCentre(*leaves[k], h, c);
            const CVector centre = transformPoint(c, m);
            const float cc[3] = {centre.x, centre.y, centre.z};
            CEntry& e = out[k];
            for (int i = 0; i < 3; ++i) {
                float reach = 0;
                for (int j = 0; j < 3; ++j)
                    reach += h[j] * absM[j][i];
                const float slack = (std::fabs(cc[i]) + reach) * 1e-5f;
                e.min[i] = cc[i] - reach - slack;
                e.max[i] = cc[i] + reach + slack;
            }
            e.index = k;
        }
        std::sort(out.begin(), out.end(), [](const CEntry& x, const CEntry& y) { return x.min[0] < y.min[0]; });
    };
    std::vector<CEntry>& a = state.sweepA;
    std::vector<CEntry>& b = state.sweepB;
    // A's leaves under ma (the identity in an object test), B's under mb:
    // both through A's frame.
    bounds(leavesA, ma, intoA.absR, a);
    bounds(leavesB, frame.r, frame.absR, b);

    std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs = state.sweepPairs;
    pairs.clear();
    const auto meet = [](const CEntry& x, const CEntry& y) {
        return x.min[1] <= y.max[1] && y.min[1] <= x.max[1] && x.min[2] <= y.max[2] && y.min[2] <= x.max[2];
    };
    // Far more candidates than a pass may test: the tree walk reaches the
    // limit without listing them all.
    const std::size_t candidateLimit = 4 * maxLeafPairsPerPass;
    std::size_t ia = 0, ib = 0;
    while (ia < a.size() && ib < b.size() && pairs.size() <= candidateLimit) {
        if (a[ia].min[0] <= b[ib].min[0]) {
            for (std::size_t k = ib; k < b.size() && b[k].min[0] <= a[ia].max[0]; ++k)
                if (meet(a[ia], b[k]))
                    pairs.emplace_back(a[ia].index, b[k].index);
            ++ia;
        } else {
            for (std::size_t k = ia; k < a.size() && a[k].min[0] <= b[ib].max[0]; ++k)
                if (meet(a[k], b[ib]))
                    pairs.emplace_back(a[k].index, b[ib].index);
            ++ib;
        }
    }
    if (pairs.size() > candidateLimit)
        return treeTest(rootA, rootB, ma, mb, frame);
    // Leaf order, A first, as the pieces are stored.
    std::sort(pairs.begin(), pairs.end());
    std::uint32_t result = 0;
    bool full = false;
    for (const auto& [i, j] : pairs) {
        if (!boxesOverlap(*leavesA[i], *leavesB[j], frame))
            continue;
        result |= testLeafPair(*leavesA[i], *leavesB[j], ma, mb, full);
        if (full)
            break;
    }
    return result;
}

std::uint32_t pairTest(const JCollisionObject::JData& dataA, const JCollisionObject::JData& dataB,
                       const CMatrix& ma, const CMatrix& mb)
{
    const CBoxFrame frame(ma, mb);
    // Measured on grids of thousands of leaves each, the tree walk (with the
    // box test's matrices made once) beats the sweep: it stays the default.
    if (state.broadPhase != CBroadPhase::Sweep)
        return treeTest(dataA.getRoot(), dataB.getRoot(), ma, mb, frame);
    const auto pointers = [](const std::vector<CBoxNode>& leaves, std::vector<const CBoxNode*>& out) {
        out.clear();
        for (const CBoxNode& leaf : leaves)
            out.push_back(&leaf);
    };
    pointers(dataA.getLeaves(), state.leavesA);
    pointers(dataB.getLeaves(), state.leavesB);
    return sweepTest(dataA.getRoot(), dataB.getRoot(), state.leavesA, state.leavesB, ma, mb, frame);
}

// Total order on distances; a non-number sorts last.
bool distanceBefore(const CContactRecord& a, const CContactRecord& b)
{
    if (std::isnan(b.distance))
        return !std::isnan(a.distance);
    return a.distance < b.distance;
}

} // namespace

CMatrix getRelativeMatrix(const JCollisionObject& a, const JCollisionObject& b)
{
    CCollisionNodeLink& link = getCollisionNodeLink();
    JSceneGraphObject* frameA = a.getOwner() ? link.getFrameNode(a.getOwner()) : nullptr;
    JSceneGraphObject* frameB = b.getOwner() ? link.getFrameNode(b.getOwner()) : nullptr;
    if (frameA == frameB)
        return CMatrix::identity();
    if (!frameA)
        return link.getWorldMatrix(frameB);
    if (!frameB)
        return link.getInverseWorldMatrix(frameA);
    return link.getWorldMatrix(frameB) * link.getInverseWorldMatrix(frameA);
}

std::uint32_t collideObjects(JCollisionObject& a, JCollisionObject& b)
{
    if (!state.encounter || !state.contacts)
        throw std::logic_error("collideObjects: no collision pass is running");
    a.ensureValid();
    b.ensureValid();
    JCollisionObject::JData* dataA = a.getData();
    JCollisionObject::JData* dataB = b.getData();
    if (dataA)
        dataA->ensureValid();
    if (dataB)
        dataB->ensureValid();

    state.record = CContactRecord();
    state.record.objectA = &a;
    state.record.objectB = &b;
    const CMatrix relative = getRelativeMatrix(a, b);
    // Data that failed to parse (or never had a source) has no root: no collision.
    if (!dataA || !dataB || !dataA->getRoot() || !dataB->getRoot())
        return 0;
    return pairTest(*dataA, *dataB, CMatrix::identity(), relative);
}

void reserveScratch(std::size_t count) { state.visits.grow(count); }

void sortContacts(std::vector<CContactRecord>& contacts)
{
    std::sort(contacts.begin(), contacts.end(), distanceBefore);
}

CCollisionPass::CCollisionPass(std::vector<CContactRecord>& contacts)
{
    if (state.contacts)
        throw std::logic_error("CCollisionPass: a collision pass is already running");
    // Wraps without overflow; INT32_MIN stays the mark of a pair never touched.
    state.passCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.passCounter) + 1);
    if (state.passCounter == INT32_MIN)
        ++state.passCounter;
    state.contacts = &contacts;
    state.leafPairsTested = 0;
}

CCollisionPass::~CCollisionPass()
{
    state.contacts = nullptr;
    state.encounter = nullptr;
}

void CCollisionPass::setEncounter(JCollisionObject::JEncounter* encounter) { state.encounter = encounter; }

std::size_t getLeafPairsTested() { return state.leafPairsTested; }

std::int32_t getCollisionPassCounter() { return state.passCounter; }

void resetCollisionState() { state = CState(); }

void setBroadPhase(CBroadPhase broadPhase) { state.broadPhase = broadPhase; }

} // namespace Brak
