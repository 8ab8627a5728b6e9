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

float cross2(float lx, float ly, float rx, float ry) { return lx * ry - ly * rx; }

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

struct CState {
    JCollisionObject::JEncounter* encounter = nullptr;
    std::vector<CContactRecord>* contacts = nullptr;
    std::int32_t passCounter = 0;
    std::size_t leafPairsTested = 0;
    CContactRecord record;
    CPairState working;
    CVisits visits;
    std::vector<CVector> normals;
    std::vector<float> levelA, levelB;
    std::vector<std::pair<float, float>> hullA, hullB;
};

CState state;

// ---- box test ----

bool boxesOverlap(const CBoxNode& a, const CMatrix& ma, const CBoxNode& b, const CMatrix& mb)
{
    const CMatrix invA = rigidInverse(ma);
    const CMatrix invB = rigidInverse(mb);
    const CMatrix r = mb * invA;
    const CMatrix r2 = ma * invB;
    const float hA[3] = {(a.max[0] - a.min[0]) * 0.5f, (a.max[1] - a.min[1]) * 0.5f, (a.max[2] - a.min[2]) * 0.5f};
    const float hB[3] = {(b.max[0] - b.min[0]) * 0.5f, (b.max[1] - b.min[1]) * 0.5f, (b.max[2] - b.min[2]) * 0.5f};
    const CVector cA((a.max[0] + a.min[0]) * 0.5f, (a.max[1] + a.min[1]) * 0.5f, (a.max[2] + a.min[2]) * 0.5f);
    const CVector cB((b.max[0] + b.min[0]) * 0.5f, (b.max[1] + b.min[1]) * 0.5f, (b.max[2] + b.min[2]) * 0.5f);

    const auto separated = [](const CVector& offset, const float* own, const float* other, const CMatrix& m) {
        const float o[3] = {offset.x, offset.y, offset.z};
        for (int i = 0; i < 3; ++i) {
            float reach = own[i];
            for (int j = 0; j < 3; ++j)
                reach += other[j] * std::fabs(m.m[j][i]);
            if (std::fabs(o[i]) > reach)
                return true;
        }
        return false;
    };
    if (separated(transformPoint(cB, r) - cA, hA, hB, r))
        return false;
    return !separated(transformPoint(cA, r2) - cB, hB, hA, r2);
}

// ---- narrow phase ----

// false when the normals leave no separating direction.
bool coneCheck(const CVector& n, CVector& best)
{
    const std::vector<CVector>& normals = state.normals;
    const std::size_t count = normals.size();
    if (count == 1)
        return true;
    if (count == 2) {
        // Opposite normals leave no direction between them.
        const CVector sum = normals[0] + normals[1];
        if (sum.getLength() <= epsilon)
            return false;
        best = sum.getNormalized();
        return true;
    }
    if (dot(n, best) >= 0)
        return true;

    CMatrix m = CMatrix::identity();
    const CVector axis = n.cross(CVector(0, 0, 1));
    const float axisLength = axis.getLength();
    if (axisLength >= epsilon) {
        D3DXQUATERNION q;
        const CVector unitAxis = axis * (1.0f / axisLength);
        D3DXQuaternionRotationAxis(&q, &unitAxis, std::atan2(axisLength, n.z));
        D3DXMatrixRotationQuaternion(&m, &q);
    } else if (n.z > 0) {
        m._22 = -1;
        m._33 = -1;
    }
    const auto project = [&](const CVector& v) { return transformDirection(v, m); };
    // The older normals seen across n: the wedge from l round to r. One
    // along n adds nothing there; one against n leaves no direction at all.
    CVector l, r;
    int sides = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const CVector p = project(normals[i]);
        if (std::sqrt(p.x * p.x + p.y * p.y) < epsilon) {
            if (dot(normals[i], n) < 0)
                return false;
            continue;
        }
        if (sides == 0) {
            l = p;
            ++sides;
            continue;
        }
        if (sides == 1) {
            r = p;
            ++sides;
            if (cross2(l.x, l.y, r.x, r.y) < 0)
                std::swap(l, r);
            continue;
        }
        const float cL = cross2(l.x, l.y, p.x, p.y);
        const float cR = cross2(r.x, r.y, p.x, p.y);
        if (cL > 0 && cR > 0) {
            r = p;
        } else if (cL <= 0 && cR < 0) {
            l = p;
        } else if (cL <= 0 && cR >= 0) {
            // Opposite the wedge, unless l, r and p all point one way.
            if (!(l.x * p.x + l.y * p.y > 0 && r.x * p.x + r.y * p.y > 0))
                return false;
        }
    }
    if (sides == 0) {
        // Every older normal lies along n.
        best = n;
        return true;
    }
    if (sides == 1)
        r = l;
    const float lLength = std::sqrt(l.x * l.x + l.y * l.y);
    const float rLength = std::sqrt(r.x * r.x + r.y * r.y);
    const CVector mid(r.x / rLength + l.x / lLength, r.y / rLength + l.y / lLength, 0);
    if (std::sqrt(mid.x * mid.x + mid.y * mid.y) <= epsilon)
        return false;
    CMatrix back;
    D3DXMatrixTranspose(&back, &m);
    best = transformDirection(mid, back).getNormalized();
    return true;
}

// The vertices of a piece level with vertex best along dir (own frame),
// under m, in the plane coordinates u, v.
void levelFeature(const CPiece& piece, const CMatrix& m, const CVector& dir, std::uint32_t best, const CVector& u,
                  const CVector& v, std::vector<float>& out)
{
    out.clear();
    const float level = dot(piece.vertices[best], dir);
    for (const CVector& vertex : piece.vertices) {
        if (dot(vertex, dir) != level)
            continue;
        const CVector p = transformPoint(vertex, m);
        out.push_back(dot(p, u));
        out.push_back(dot(p, v));
    }
}

// The convex hull of points in a plane (x, y pairs), counter-clockwise,
// collinear points dropped: one point, the two ends of a segment, or a polygon.
void planeHull(std::vector<float>& points, std::vector<std::pair<float, float>>& hull)
{
    std::vector<std::pair<float, float>> sorted;
    sorted.reserve(points.size() / 2);
    for (std::size_t i = 0; i < points.size(); i += 2)
        sorted.emplace_back(points[i], points[i + 1]);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    hull.clear();
    if (sorted.size() < 3) {
        hull = sorted;
        return;
    }
    const auto turn = [](const std::pair<float, float>& o, const std::pair<float, float>& a,
                         const std::pair<float, float>& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    hull.resize(2 * sorted.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], sorted[i]) <= 0)
            --k;
        hull[k++] = sorted[i];
    }
    for (std::size_t i = sorted.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], sorted[i]) <= 0)
            --k;
        hull[k++] = sorted[i];
    }
    hull.resize(k - 1);
}

// Whether two convex hulls in a plane share a point: a separating-axis test
// over the plane's axes and each hull edge's normal and direction (the
// direction settles segments on one line). Touching counts as meeting.
bool hullsMeet(const std::vector<std::pair<float, float>>& p, const std::vector<std::pair<float, float>>& q)
{
    const auto separatedAlong = [&](float ax, float ay) {
        float minP = FLT_MAX, maxP = -FLT_MAX, minQ = FLT_MAX, maxQ = -FLT_MAX;
        for (const auto& [x, y] : p) {
            const float t = x * ax + y * ay;
            minP = std::min(minP, t);
            maxP = std::max(maxP, t);
        }
        for (const auto& [x, y] : q) {
            const float t = x * ax + y * ay;
            minQ = std::min(minQ, t);
            maxQ = std::max(maxQ, t);
        }
        return maxP < minQ || maxQ < minP;
    };
    if (p.empty() || q.empty() || separatedAlong(1, 0) || separatedAlong(0, 1))
        return false;
    for (const auto* hull : {&p, &q}) {
        const std::size_t n = hull->size();
        for (std::size_t i = 0; n >= 2 && i < n; ++i) {
            const auto& a = (*hull)[i];
            const auto& b = (*hull)[(i + 1) % n];
            const float ex = b.first - a.first, ey = b.second - a.second;
            if (separatedAlong(-ey, ex) || separatedAlong(ex, ey))
                return false;
        }
    }
    return true;
}

// Supports a and b are level along d (world): whether A's and B's faces,
// edges or vertices in that plane meet.
bool levelFeaturesMeet(const CPiece& pieceA, const CPiece& pieceB, const CMatrix& ma, const CMatrix& mb,
                       const CMatrix& invA, const CMatrix& invB, const CVector& d, std::uint32_t a, std::uint32_t b)
{
    const CVector axis = d.getNormalized();
    const CVector helper = std::fabs(axis.x) < 0.5f ? CVector(1, 0, 0) : CVector(0, 1, 0);
    const CVector u = axis.cross(helper).getNormalized();
    const CVector v = axis.cross(u);
    levelFeature(pieceA, ma, transformDirection(d, invA), a, u, v, state.levelA);
    levelFeature(pieceB, mb, transformDirection(-d, invB), b, u, v, state.levelB);
    planeHull(state.levelA, state.hullA);
    planeHull(state.levelB, state.hullB);
    return hullsMeet(state.hullA, state.hullB);
}

std::uint32_t narrowPhase(const CPiece& pieceA, const CPiece& pieceB, const CMatrix& ma, const CMatrix& mb)
{
    const std::uint32_t mask = pieceA.mask & pieceB.mask;
    if (mask == 0)
        return 0;
    const CMatrix invA = rigidInverse(ma);
    const CMatrix invB = rigidInverse(mb);
    const std::uint64_t nB = pieceB.vertices.size();
    state.visits.begin(pieceA.vertices.size() * nB);
    state.normals.clear();

    CVector d = state.working.direction;
    const float length = d.getLength();
    if (!(length > 0) || std::isnan(length))
        d = CVector(1, 0, 0);
    CVector best;
    std::int64_t lastPair = -1;
    std::uint32_t result = 0;
    for (;;) {
        const std::uint32_t a = support(pieceA, transformDirection(d, invA));
        const std::uint32_t b = support(pieceB, transformDirection(-d, invB));
        const CVector pA = transformPoint(pieceA.vertices[a], ma);
        const CVector pB = transformPoint(pieceB.vertices[b], mb);
        const CVector offset = pB - pA;
        const float offsetLength = offset.getLength();
        if (offsetLength == 0) {
            // The two supports coincide: the pieces share a point.
            result = mask;
            break;
        }
        CVector n = offset * (1.0f / offsetLength);
        const float gap = dot(n, d);
        if (gap > 0)
            break; // d separates
        if (gap == 0) {
            // Level supports: the pieces meet, if at all, only in the plane
            // across d, so this decides it whichever piece comes first. A
            // zero d gives no plane and stays a miss.
            if ((d.x != 0 || d.y != 0 || d.z != 0) && levelFeaturesMeet(pieceA, pieceB, ma, mb, invA, invB, d, a, b))
                result = mask;
            break;
        }
        const std::uint64_t k = a * nB + b;
        if (!state.visits.seen(k)) {
            n = n.getNormalized();
            state.normals.push_back(n);
            if (!coneCheck(n, best)) {
                result = mask;
                break;
            }
            state.visits.mark(k);
            lastPair = -1;
            d = d - n * (2 * dot(n, d));
        } else {
            if (static_cast<std::int64_t>(k) == lastPair)
                break;
            lastPair = static_cast<std::int64_t>(k);
            d = best;
        }
    }
    state.working.direction = d;
    return result;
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

std::uint32_t leafPair(const CPiece& pieceA, const CPiece& pieceB, const CMatrix& ma, const CMatrix& mb)
{
    JCollisionObject* objectA = state.record.objectA;
    JCollisionObject* objectB = state.record.objectB;
    CPairState& cached =
        state.encounter->getPairCache()[JCollisionObject::JEncounter::makeKey(&pieceA, &pieceB, objectA, objectB)];
    state.working = cached;
    const std::uint32_t hit = narrowPhase(pieceA, pieceB, ma, mb);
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

std::uint32_t treeTest(const CBoxNode* rootA, const CBoxNode* rootB, const CMatrix& ma, const CMatrix& mb)
{
    struct CPair {
        const CBoxNode* a;
        const CBoxNode* b;
    };
    std::vector<CPair> stack{{rootA, rootB}};
    std::uint32_t result = 0;
    while (!stack.empty()) {
        const CPair p = stack.back();
        stack.pop_back();
        if (!boxesOverlap(*p.a, ma, *p.b, mb))
            continue;
        const bool leafA = p.a->isLeaf(), leafB = p.b->isLeaf();
        // Pushed in reverse so that sub-pairs run in their order.
        if (leafA && leafB) {
            if (state.leafPairsTested >= maxLeafPairsPerPass)
                break; // the pass has done all it may
            ++state.leafPairsTested;
            result |= leafPair(*p.a->piece, *p.b->piece, ma, mb);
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
    return treeTest(dataA->getRoot(), dataB->getRoot(), CMatrix::identity(), relative);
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

} // namespace Brak
