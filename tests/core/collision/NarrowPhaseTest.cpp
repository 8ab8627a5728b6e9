// The piece search against an exact box test, on the configurations that
// are hard for it: coplanar faces, shared edges and corners, symmetric
// offsets, quarter turns.
#include "CollisionFixtures.h"

#include "engine/core/collision/CollisionSolver.h"
#include "engine/core/math/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace collision_test;

namespace {

struct Pose {
    Vec size;
    CMatrix world;
};

CRefPtr<FakeNode> posedBox(const Pose& pose)
{
    CRefPtr<FakeNode> node = new FakeNode;
    node->attach(boxBlock({0, 0, 0}, pose.size));
    node->place(pose.world);
    return node;
}

// x tested against y in one pass of a fresh encounter, then again in a
// second pass that resumes from the cached search state.
std::pair<bool, bool> collideTwice(FakeNode& x, FakeNode& y)
{
    CRefPtr<JCollisionObject::JEncounter> encounter = new JCollisionObject::JEncounter(&x, &y);
    std::vector<Brak::CContactRecord> contacts;
    bool results[2];
    for (bool& result : results) {
        Brak::CCollisionPass pass(contacts);
        pass.setEncounter(encounter.get());
        result = Brak::collideObjects(*x.object, *y.object) != 0;
    }
    return {results[0], results[1]};
}

struct Dvec {
    double x, y, z;
};

double dotd(const Dvec& a, const Dvec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Dvec crossd(const Dvec& a, const Dvec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The largest signed gap between two point sets over the axes (negative:
// the overlap depth); axes shorter than minLength are skipped.
double largestGap(const std::vector<Dvec>& axes, const std::vector<Dvec>& a, const std::vector<Dvec>& b,
                  double minLength)
{
    double gap = -1e30;
    for (const Dvec& axis : axes) {
        const double length = std::sqrt(dotd(axis, axis));
        if (length < minLength)
            continue;
        const Dvec n{axis.x / length, axis.y / length, axis.z / length};
        double minA = 1e30, maxA = -1e30, minB = 1e30, maxB = -1e30;
        for (const Dvec& p : a) {
            minA = std::min(minA, dotd(p, n));
            maxA = std::max(maxA, dotd(p, n));
        }
        for (const Dvec& p : b) {
            minB = std::min(minB, dotd(p, n));
            maxB = std::max(maxB, dotd(p, n));
        }
        gap = std::max(gap, std::max(minB - maxA, minA - maxB));
    }
    return gap;
}

// Separating-axis test over the 15 axes of two boxes, in double: the
// largest signed gap over the axes (negative: the overlap depth).
double exactGap(const Pose& a, const Pose& b)
{
    const auto corners = [](const Pose& p) {
        std::vector<Dvec> out;
        for (const Vec& v : boxCorners({0, 0, 0}, p.size)) {
            const double x = v.x, y = v.y, z = v.z;
            const CMatrix& m = p.world;
            out.push_back({x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
                           x * m._13 + y * m._23 + z * m._33 + m._43});
        }
        return out;
    };
    const auto axesOf = [](const CMatrix& m) {
        return std::vector<Dvec>{{m._11, m._12, m._13}, {m._21, m._22, m._23}, {m._31, m._32, m._33}};
    };
    const std::vector<Dvec> ca = corners(a), cb = corners(b);
    std::vector<Dvec> axes = axesOf(a.world);
    for (const Dvec& v : axesOf(b.world))
        axes.push_back(v);
    for (int i = 0; i < 3; ++i)
        for (int j = 3; j < 6; ++j)
            axes.push_back(crossd(axes[i], axes[j]));
    return largestGap(axes, ca, cb, 1e-6);
}

// Gaps this close to zero are exact touching (a shared face, edge or
// corner) up to float rounding: either answer is right.
constexpr double touchBand = 1e-4;

std::string describe(const Pose& p)
{
    std::ostringstream s;
    const CMatrix& m = p.world;
    s << "size (" << p.size.x << ", " << p.size.y << ", " << p.size.z << ") rows [" << m._11 << " " << m._12 << " "
      << m._13 << " | " << m._21 << " " << m._22 << " " << m._23 << " | " << m._31 << " " << m._32 << " " << m._33
      << " | " << m._41 << " " << m._42 << " " << m._43 << "]";
    return s.str();
}

// Both orders, both passes: hit exactly when the exact test says so
// (either answer inside the touching band). Counts the failures.
int checkPair(const Pose& a, const Pose& b, double& gapOut)
{
    const double gap = exactGap(a, b);
    gapOut = gap;
    CRefPtr<FakeNode> nodeA = posedBox(a), nodeB = posedBox(b);
    const std::pair<bool, bool> ab = collideTwice(*nodeA, *nodeB);
    const std::pair<bool, bool> ba = collideTwice(*nodeB, *nodeA);
    if (std::fabs(gap) <= touchBand)
        return 0;
    const bool expected = gap < 0;
    const bool answers[4] = {ab.first, ab.second, ba.first, ba.second};
    const char* names[4] = {"A-B first pass", "A-B cached pass", "B-A first pass", "B-A cached pass"};
    int failures = 0;
    for (int i = 0; i < 4; ++i) {
        if (answers[i] == expected)
            continue;
        ++failures;
        ADD_FAILURE() << names[i] << ": " << (expected ? "missed an overlap" : "hit across a gap") << " (gap "
                      << gap << ")\n  A " << describe(a) << "\n  B " << describe(b);
    }
    return failures;
}

CMatrix translation(float x, float y, float z) { return CMatrix::createTranslation(D3DXVECTOR3(x, y, z)); }

// Exact quarter turns: axis 0, 1, 2 = x, y, z; turns 0..3.
CMatrix quarterTurn(int axis, int turns)
{
    static const float c[4] = {1, 0, -1, 0};
    static const float s[4] = {0, 1, 0, -1};
    const float cs = c[turns & 3], sn = s[turns & 3];
    CMatrix m = CMatrix::identity();
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    m.m[u][u] = cs;
    m.m[u][v] = sn;
    m.m[v][u] = -sn;
    m.m[v][v] = cs;
    return m;
}

CMatrix axisRotation(int axis, float angle)
{
    D3DXQUATERNION q;
    const D3DXVECTOR3 v(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
    D3DXQuaternionRotationAxis(&q, &v, angle);
    return CMatrix::createRotationQuaternion(q);
}

TEST(NarrowPhase, DegenerateOverlapsAreHits)
{
    // Each overlaps with positive volume, with faces coplanar along some
    // axis; each was once missed in one order or the other.
    struct Case {
        const char* name;
        Pose a, b;
    };
    const Vec unit(1, 1, 1);
    const Case cases[] = {
        {"unit boxes, offset (0.5, 0.5, 0)", {unit, CMatrix::identity()}, {unit, translation(0.5f, 0.5f, 0)}},
        {"unit boxes, overlapping by 1 x 1 x 0.5", {unit, CMatrix::identity()}, {unit, translation(0, 0, 0.5f)}},
        {"unit boxes, half turn about z, offset (0.5, 1, 0)",
         {unit, CMatrix::identity()},
         {unit, quarterTurn(2, 2) * translation(0.5f, 1, 0)}},
        {"unit boxes, quarter turn about y, offset (0.5, -0.25, 0.5)",
         {unit, CMatrix::identity()},
         {unit, quarterTurn(1, 3) * translation(0.5f, -0.25f, 0.5f)}},
        {"long against unit, offset (0, -0.75, -0.75)",
         {Vec(2, 1, 1), CMatrix::identity()},
         {unit, translation(0, -0.75f, -0.75f)}},
        {"tall against unit, offset (0.5, 0, 0.5)",
         {Vec(1, 2, 1.5f), CMatrix::identity()},
         {unit, translation(0.5f, 0, 0.5f)}},
        {"block against slab, offset (1.75, 0.75, 0)",
         {Vec(1.5f, 1.5f, 2), translation(1.25f, -0.5f, -0.5f)},
         {Vec(1, 0.5f, 0.5f), translation(1.75f, 0.75f, 0)}},
        {"flat against tall, offset (0.75, -0.25, 0.75)",
         {Vec(2, 0.5f, 1), CMatrix::identity()},
         {Vec(1, 1, 2), translation(0.75f, -0.25f, 0.75f)}},
        {"quarter turn against five eighths about y",
         {unit, quarterTurn(1, 1) * translation(-2, -0.5f, 1)},
         {Vec(0.5f, 2, 1), axisRotation(1, 5 * 0.785398163f) * translation(-0.75f, -0.5f, 0.5f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkScope scope;
        double gap = 0;
        EXPECT_LT(exactGap(c.a, c.b), -touchBand) << "the case must overlap";
        EXPECT_EQ(checkPair(c.a, c.b, gap), 0);

        // The same through a solver, as the scene runs it.
        CRefPtr<FakeNode> a = posedBox(c.a), b = posedBox(c.b);
        CRefPtr<Brak::JCollisionSolver> solver = new Brak::JCollisionSolver;
        solver->addParticipant(a.get(), false);
        solver->addParticipant(b.get(), true);
        EXPECT_TRUE(solver->solve());
        EXPECT_EQ(solver->getContacts().size(), 1u);
        for (const Brak::CContactRecord& contact : solver->getContacts()) {
            EXPECT_TRUE(std::isfinite(contact.distance) && contact.distance >= 0);
            EXPECT_NEAR(contact.normal.getLength(), 1.0f, 1e-4f);
        }
    }
}

// Boxes that only touch collide, whichever is tested against the other;
// a gap of 1e-3 is a miss both ways.
TEST(NarrowPhase, TangentContactIsSymmetric)
{
    struct Case {
        const char* name;
        Pose a, b;
        bool hit;
    };
    const Vec unit(1, 1, 1);
    const Pose origin{unit, CMatrix::identity()};
    const Case cases[] = {
        {"face, aligned", origin, {unit, translation(1, 0, 0)}, true},
        {"face, shifted", origin, {unit, translation(1, 0.5f, 0.25f)}, true},
        {"face, shifted, below", origin, {unit, translation(-0.25f, -0.5f, -1)}, true},
        {"face, shifted, above", origin, {unit, translation(0.5f, 1, -0.75f)}, true},
        {"face, small box inside the face",
         {Vec(2, 2, 1), CMatrix::identity()},
         {Vec(0.5f, 0.5f, 1), translation(0.75f, 0.5f, 1)},
         true},
        {"face, quarter turn", origin, {unit, quarterTurn(2, 1) * translation(2, 0.5f, 0)}, true},
        {"edge", origin, {unit, translation(1, 1, 0)}, true},
        {"edge, shifted", origin, {unit, translation(1, -1, 0.5f)}, true},
        {"edge, long box", origin, {Vec(1, 3, 1), translation(-1, -1, 1)}, true},
        {"corner", origin, {unit, translation(1, 1, 1)}, true},
        {"corner, below", origin, {unit, translation(-1, -1, -1)}, true},
        {"face, 1e-3 apart", origin, {unit, translation(1.001f, 0, 0)}, false},
        {"face, shifted, 1e-3 apart", origin, {unit, translation(0.5f, 0.25f, 1.001f)}, false},
        {"edge, 1e-3 apart", origin, {unit, translation(1.001f, 1.001f, 0)}, false},
        {"corner, 1e-3 apart", origin, {unit, translation(-1.001f, 1.001f, 1.001f)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkScope scope;
        CRefPtr<FakeNode> a = posedBox(c.a), b = posedBox(c.b);
        const std::pair<bool, bool> ab = collideTwice(*a, *b);
        const std::pair<bool, bool> ba = collideTwice(*b, *a);
        EXPECT_EQ(ab.first, c.hit) << "A against B";
        EXPECT_EQ(ab.second, c.hit) << "A against B, cached";
        EXPECT_EQ(ba.first, c.hit) << "B against A";
        EXPECT_EQ(ba.second, c.hit) << "B against A, cached";
    }
}

TEST(NarrowPhase, NearMissesWithCoplanarFacesAreMisses)
{
    const Vec unit(1, 1, 1);
    const Pose a{unit, CMatrix::identity()};
    const CMatrix gaps[] = {
        translation(1.25f, 0.5f, 0), translation(0.5f, 1.25f, 0), translation(-1.25f, -0.5f, 0),
        translation(1.25f, 1.25f, 0), translation(0, 0, 1.25f), quarterTurn(2, 1) * translation(2.25f, 0.5f, 0),
    };
    for (const CMatrix& world : gaps) {
        LinkScope scope;
        double gap = 0;
        EXPECT_EQ(checkPair(a, {unit, world}, gap), 0);
        EXPECT_GT(gap, touchBand);
    }
}

// Random box poses, drawn so that equal extents, offsets on a quarter grid,
// quarter turns and shared faces, edges and corners are common.
struct RandomPoses {
    static int pick(int n) { return Brak::rand() % n; }
    static Vec size()
    {
        static const float sizes[] = {0.5f, 1, 1, 1, 1.5f, 2};
        if (pick(3) == 0)
            return Vec(1, 1, 1);
        return Vec(sizes[pick(6)], sizes[pick(6)], sizes[pick(6)]);
    }
    static float gridOffset() { return float(pick(11) - 5) * 0.25f; }
    static CMatrix rotation()
    {
        switch (pick(8)) {
        case 0:
        case 1:
        case 2:
            return CMatrix::identity();
        case 3:
            return quarterTurn(pick(3), pick(4));
        case 4:
            return quarterTurn(pick(3), pick(4)) * quarterTurn(pick(3), pick(4));
        case 5:
            return axisRotation(pick(3), float(pick(8)) * 0.785398163f);
        default: {
            D3DXQUATERNION q(Brak::randomRange(-1, 1), Brak::randomRange(-1, 1), Brak::randomRange(-1, 1),
                             Brak::randomRange(-1, 1));
            D3DXQuaternionNormalize(&q, &q);
            return CMatrix::createRotationQuaternion(q);
        }
        }
    }
    static std::pair<Pose, Pose> pair()
    {
        Pose a{size(), CMatrix::identity()};
        if (pick(4) == 0)
            a.world = rotation() * translation(gridOffset(), gridOffset(), gridOffset());
        Pose b{size(), rotation()};
        b.world = b.world * a.world * translation(gridOffset(), gridOffset(), gridOffset());
        return {a, b};
    }
};

TEST(NarrowPhase, AgreesWithExactBoxTestOnRandomPairs)
{
    LinkScope scope;
    Brak::srand(12345);
    int overlaps = 0, gaps = 0, touching = 0, failures = 0;
    for (int i = 0; i < 6000 && failures < 10; ++i) {
        const auto [a, b] = RandomPoses::pair();
        double gap = 0;
        failures += checkPair(a, b, gap);
        if (std::fabs(gap) <= touchBand)
            ++touching;
        else if (gap < 0)
            ++overlaps;
        else
            ++gaps;
    }
    EXPECT_EQ(failures, 0);
    // The draw must really reach every kind of configuration.
    EXPECT_GT(overlaps, 1000);
    EXPECT_GT(gaps, 1000);
    EXPECT_GT(touching, 300);
}

// A piece of eight corners is a box, which the separating axes of boxes
// decide; the same corners with the centre as a ninth point have the same
// hull but go to the distance search. Both must give the same hits, both
// ways round, in a first and a cached pass, and the same contacts.
struct Shape {
    std::vector<Vec> corners;
    CMatrix world;
};

std::vector<Brak::CContactRecord> collideShapes(const Shape& x, const Shape& y, bool withCentre, bool& first,
                                                bool& cached)
{
    const auto node = [&](const Shape& shape) {
        std::vector<Vec> vertices = shape.corners;
        if (withCentre) {
            Vec centre;
            for (const Vec& v : shape.corners)
                centre += v;
            vertices.push_back(centre * 0.125f);
        }
        CRefPtr<FakeNode> n = new FakeNode;
        n->attach(piecesBlock({{vertices}}));
        n->place(shape.world);
        return n;
    };
    CRefPtr<FakeNode> a = node(x), b = node(y);
    CRefPtr<JCollisionObject::JEncounter> encounter = new JCollisionObject::JEncounter(a.get(), b.get());
    std::vector<Brak::CContactRecord> contacts, firstContacts;
    for (bool* result : {&first, &cached}) {
        contacts.clear();
        Brak::CCollisionPass pass(contacts);
        pass.setEncounter(encounter.get());
        *result = Brak::collideObjects(*a->object, *b->object) != 0;
        if (result == &first)
            firstContacts = contacts;
    }
    return firstContacts;
}

int checkBoxShortcut(const Shape& a, const Shape& b)
{
    int failures = 0;
    for (const bool aFirst : {true, false}) {
        const Shape& x = aFirst ? a : b;
        const Shape& y = aFirst ? b : a;
        bool boxFirst = false, boxCached = false, searchFirst = false, searchCached = false;
        const auto boxContacts = collideShapes(x, y, false, boxFirst, boxCached);
        const auto searchContacts = collideShapes(x, y, true, searchFirst, searchCached);
        const bool same = boxFirst == searchFirst && boxCached == searchCached &&
                          boxContacts.size() == searchContacts.size() &&
                          (boxContacts.empty() || (boxContacts[0].distance == searchContacts[0].distance &&
                                                   boxContacts[0].point == searchContacts[0].point &&
                                                   boxContacts[0].featurePoint == searchContacts[0].featurePoint &&
                                                   boxContacts[0].normal == searchContacts[0].normal));
        if (same)
            continue;
        ++failures;
        ADD_FAILURE() << (aFirst ? "A against B" : "B against A") << ": boxes " << boxFirst << "/" << boxCached
                      << ", distance search " << searchFirst << "/" << searchCached;
    }
    return failures;
}

std::vector<Vec> corners(const Vec& size) { return boxCorners({0, 0, 0}, size); }

TEST(NarrowPhase, BoxShortcutAgreesWithDistanceSearch)
{
    const Vec unit(1, 1, 1);
    const Shape origin{corners(unit), CMatrix::identity()};
    std::vector<Vec> sheared;
    for (int i = 0; i < 8; ++i)
        sheared.push_back(Vec(1, 0.5f, 0) * float(i & 1) + Vec(0, 1, 0) * float((i >> 1) & 1) +
                          Vec(0.25f, 0, 1) * float(i >> 2));
    struct Case {
        const char* name;
        Shape a, b;
    };
    const Case cases[] = {
        {"overlapping", origin, {corners(unit), translation(0.5f, 0.5f, 0)}},
        {"face", origin, {corners(unit), translation(1, 0.25f, 0.5f)}},
        {"edge", origin, {corners(unit), translation(1, 1, 0.5f)}},
        {"corner", origin, {corners(unit), translation(-1, -1, -1)}},
        {"face, 2e-6 apart", origin, {corners(unit), translation(1.000002f, 0, 0)}},
        {"face, 1e-5 apart", origin, {corners(unit), translation(1.00001f, 0, 0)}},
        {"face, 1e-3 apart", origin, {corners(unit), translation(0.5f, 1.001f, 0)}},
        {"eighth turn, corner into a face", origin,
         {corners(unit), axisRotation(2, 0.785398163f) * translation(1.5f, 0.25f, 0)}},
        {"eighth turn, corner short of a face", origin,
         {corners(unit), axisRotation(2, 0.785398163f) * translation(1.75f, 0.25f, 0)}},
        {"edges crossing", origin,
         {corners(Vec(3, 0.25f, 0.25f)), axisRotation(2, 0.785398163f) * axisRotation(0, 0.3f) * translation(0, 0.5f, 1.1f)}},
        {"edges crossing, apart", origin,
         {corners(Vec(3, 0.25f, 0.25f)), axisRotation(2, 0.785398163f) * axisRotation(0, 0.3f) * translation(0, 0.5f, 1.3f)}},
        {"turned by 1e-4 about x, face", origin, {corners(unit), axisRotation(0, 1e-4f) * translation(0, 0, 1)}},
        {"turned by 1e-4 about x, apart", origin, {corners(unit), axisRotation(0, 1e-4f) * translation(0, 0, 1.01f)}},
        {"sheared, overlapping", origin, {sheared, translation(0.75f, 0.5f, 0.5f)}},
        {"sheared, beside", origin, {sheared, translation(0.6f, 0.9f, 0.5f)}},
        {"sheared against sheared, turned", {sheared, axisRotation(1, 0.5f)}, {sheared, translation(1, 0.75f, 0.25f)}},
        {"long against small, both turned",
         {corners(Vec(4, 0.5f, 0.5f)), axisRotation(2, 0.3f)},
         {corners(Vec(0.5f, 0.5f, 0.5f)), axisRotation(0, 0.7f) * translation(1.5f, 0.9f, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkScope scope;
        EXPECT_EQ(checkBoxShortcut(c.a, c.b), 0);
    }

    LinkScope scope;
    Brak::srand(777);
    int failures = 0;
    for (int i = 0; i < 1500 && failures < 10; ++i) {
        const auto [a, b] = RandomPoses::pair();
        failures += checkBoxShortcut({corners(a.size), a.world}, {corners(b.size), b.world});
    }
    EXPECT_EQ(failures, 0);

    // Turned boxes moved apart along a random direction until the exact gap
    // is just inside, at and just outside the touching tolerance (about
    // 2e-6 here), where the box axes leave the answer to the search.
    for (int i = 0; i < 40 && failures < 10; ++i) {
        D3DXQUATERNION q(Brak::randomRange(-1, 1), Brak::randomRange(-1, 1), Brak::randomRange(-1, 1),
                         Brak::randomRange(-1, 1));
        D3DXQuaternionNormalize(&q, &q);
        const CMatrix turn = CMatrix::createRotationQuaternion(q);
        Vec direction(Brak::randomRange(-1, 1), Brak::randomRange(-1, 1), Brak::randomRange(-1, 1));
        direction.normalize();
        const Pose a{unit, CMatrix::identity()};
        const auto at = [&](double s) {
            const Vec offset = direction * float(s);
            return Pose{unit, turn * translation(offset.x, offset.y, offset.z)};
        };
        for (const double target : {-2e-6, 1e-6, 2.5e-6, 4e-6, 1e-5}) {
            double low = 0, high = 4;
            for (int step = 0; step < 60; ++step) {
                const double mid = (low + high) / 2;
                (exactGap(a, at(mid)) < target ? low : high) = mid;
            }
            const Pose b = at(high);
            failures += checkBoxShortcut({corners(unit), a.world}, {corners(unit), b.world});
        }
    }
    EXPECT_EQ(failures, 0);
}

// Separating-axis test of two boxes given by their corners (in the order
// of boxCorners), by brute force over their face normals and the cross
// products of their edges, in double: the signed gap along the best axis
// (negative: overlap depth).
double boxCornersGap(const std::vector<Vec>& a, const std::vector<Vec>& b)
{
    const auto toDouble = [](const Vec& v) { return Dvec{v.x, v.y, v.z}; };
    const auto edges = [&](const std::vector<Vec>& c) {
        std::vector<Dvec> out;
        for (int k : {1, 2, 4})
            out.push_back(toDouble(c[k] - c[0]));
        return out;
    };
    const std::vector<Dvec> ea = edges(a), eb = edges(b);
    std::vector<Dvec> axes;
    for (int i = 0; i < 3; ++i) {
        axes.push_back(crossd(ea[(i + 1) % 3], ea[(i + 2) % 3]));
        axes.push_back(crossd(eb[(i + 1) % 3], eb[(i + 2) % 3]));
        for (int j = 0; j < 3; ++j)
            axes.push_back(crossd(ea[i], eb[j]));
    }
    std::vector<Dvec> da, db;
    for (const Vec& p : a)
        da.push_back(toDouble(p));
    for (const Vec& p : b)
        db.push_back(toDouble(p));
    return largestGap(axes, da, db, 1e-9);
}

// Two objects of 256 sticks each at right angles (every stick of one
// crosses every stick of the other): all 65,536 piece pairs, tested both
// ways round, against the brute-force reference. The sticks overlap by
// 1 x 1 x 0.5, or touch face to face.
TEST(NarrowPhase, CrossingSticksAgreeWithSeparatingAxisReference)
{
    constexpr int count = 256;
    const float length = float(count) * 2;
    for (const float lift : {0.5f, 1.0f}) {
        SCOPED_TRACE(lift);
        LinkScope scope;
        std::vector<ConvexPiece> along, across;
        for (int i = 0; i < count; ++i) {
            const float at = float(i) * 2;
            along.push_back({boxCorners({0, at, 0}, {length, at + 1, 1})});
            across.push_back({boxCorners({at, 0, lift}, {at + 1, length, lift + 1})});
        }
        std::vector<char> expected(std::size_t(count) * count);
        for (int i = 0; i < count; ++i)
            for (int j = 0; j < count; ++j)
                expected[std::size_t(i) * count + j] =
                    boxCornersGap(along[i].vertices, across[j].vertices) <= 1e-6;

        CRefPtr<FakeNode> a = new FakeNode, b = new FakeNode;
        a->attach(piecesBlock(along));
        b->attach(piecesBlock(across));
        for (const bool aFirst : {true, false}) {
            SCOPED_TRACE(aFirst ? "along against across" : "across against along");
            FakeNode& x = aFirst ? *a : *b;
            FakeNode& y = aFirst ? *b : *a;
            CRefPtr<JCollisionObject::JEncounter> encounter = new JCollisionObject::JEncounter(&x, &y);
            std::vector<Brak::CContactRecord> contacts;
            {
                Brak::CCollisionPass pass(contacts);
                pass.setEncounter(encounter.get());
                Brak::collideObjects(*x.object, *y.object);
                ASSERT_EQ(Brak::getLeafPairsTested(), expected.size());
            }
            const auto& piecesX = x.object->getData()->getPieces();
            const auto& piecesY = y.object->getData()->getPieces();
            std::vector<char> found(expected.size());
            for (const Brak::CContactRecord& c : contacts) {
                const std::size_t i = std::size_t(c.pieceA - piecesX.data());
                const std::size_t j = std::size_t(c.pieceB - piecesY.data());
                found[aFirst ? i * count + j : j * count + i] = 1;
            }
            int missed = 0, extra = 0;
            for (std::size_t k = 0; k < expected.size(); ++k) {
                missed += expected[k] && !found[k];
                extra += !expected[k] && found[k];
            }
            EXPECT_EQ(missed, 0);
            EXPECT_EQ(extra, 0);
            EXPECT_EQ(std::count(expected.begin(), expected.end(), 1), count * count);
        }
    }
}

} // namespace
