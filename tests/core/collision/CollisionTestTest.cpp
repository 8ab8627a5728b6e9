#include "CollisionFixtures.h"

#include "engine/core/collision/CollisionSolver.h"
#include "engine/core/math/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace collision_test;
using Brak::CContactRecord;
using Brak::JCollisionSolver;

namespace {

CRefPtr<FakeNode> boxNode(const Vec& min, const Vec& max, std::uint32_t mask = 1)
{
    CRefPtr<FakeNode> node = new FakeNode;
    node->attach(boxBlock(min, max, mask));
    return node;
}

CRefPtr<FakeNode> treeNode(const std::vector<Box>& boxes)
{
    CRefPtr<FakeNode> node = new FakeNode;
    node->attach(treeBlock(boxes));
    return node;
}

// A solver over two nodes paired with each other.
struct Pair {
    Pair(const CRefPtr<FakeNode>& a, const CRefPtr<FakeNode>& b) : a(a), b(b)
    {
        solver->addParticipant(a.get(), false);
        solver->addParticipant(b.get(), true);
    }
    CRefPtr<FakeNode> a, b;
    CRefPtr<JCollisionSolver> solver = new JCollisionSolver;
};

void expectUnit(const Vec& v, const char* what)
{
    EXPECT_NEAR(v.getLength(), 1.0f, 1e-4f) << what;
}

TEST(CollisionTest, HitAndMissInASolverPass)
{
    LinkScope scope;
    struct Case {
        const char* name;
        Vec min, max;
        std::uint32_t mask;
        bool hit;
    };
    const Case cases[] = {
        {"overlapping", {0.5f, 0.5f, 0.5f}, {2, 2, 2}, 1, true},
        {"apart", {3, 0, 0}, {4, 1, 1}, 1, false},
        {"apart on a diagonal", {1.2f, 1.2f, 1.2f}, {2, 2, 2}, 1, false},
        {"inside", {0.2f, 0.2f, 0.2f}, {0.4f, 0.4f, 0.4f}, 1, true},
        {"overlapping, masks share no bit", {0.5f, 0.5f, 0.5f}, {2, 2, 2}, 2, false},
    };
    for (const Case& c : cases) {
        Pair pair(boxNode({0, 0, 0}, {1, 1, 1}), boxNode(c.min, c.max, c.mask));
        EXPECT_EQ(pair.solver->solve(), c.hit) << c.name;
        EXPECT_EQ(pair.solver->getContacts().size(), c.hit ? 1u : 0u) << c.name;
    }
}

TEST(CollisionTest, ContactOnFirstTouchThenMinusOne)
{
    LinkScope scope;
    CRefPtr<FakeNode> a = boxNode({0, 0, 0}, {1, 1, 1});
    CRefPtr<FakeNode> b = boxNode({0, 0, 0}, {1, 1, 1});
    a->place(CMatrix::identity());
    b->place(CMatrix::createTranslation(D3DXVECTOR3(0.8f, 0.3f, 0.1f)));
    Pair pair(a, b);

    ASSERT_TRUE(pair.solver->solve());
    ASSERT_EQ(pair.solver->getContacts().size(), 1u);
    const CContactRecord first = pair.solver->getContacts()[0];
    EXPECT_TRUE(std::isfinite(first.distance));
    EXPECT_GE(first.distance, 0.0f);
    expectUnit(first.normal, "first touch");
    EXPECT_NE(first.pieceA, nullptr);
    EXPECT_NE(first.pieceB, nullptr);
    EXPECT_TRUE((first.objectA == a->object.get() && first.objectB == b->object.get()) ||
                (first.objectA == b->object.get() && first.objectB == a->object.get()));

    // Still touching: no contact step, and no stale contact fields.
    ASSERT_TRUE(pair.solver->solve());
    ASSERT_EQ(pair.solver->getContacts().size(), 1u);
    const CContactRecord next = pair.solver->getContacts()[0];
    EXPECT_EQ(next.distance, -1.0f);
    EXPECT_EQ(next.normal, Vec());
    EXPECT_EQ(next.point, Vec());

    // Apart for a pass, then touching again: a new contact.
    b->world = CMatrix::createTranslation(D3DXVECTOR3(5, 0, 0));
    EXPECT_FALSE(pair.solver->solve());
    b->world = CMatrix::createTranslation(D3DXVECTOR3(0.5f, 0, 0));
    ASSERT_TRUE(pair.solver->solve());
    EXPECT_GE(pair.solver->getContacts()[0].distance, 0.0f);
    expectUnit(pair.solver->getContacts()[0].normal, "second touch");
}

TEST(CollisionTest, ContactsWithMovingAndRotatedFrames)
{
    LinkScope scope;
    // A few poses, each a fresh pair: the first pass always computes a contact.
    const CMatrix poses[] = {
        CMatrix::createTranslation(D3DXVECTOR3(0.9f, 0, 0)),
        CMatrix::createRotationY(0.7f) * CMatrix::createTranslation(D3DXVECTOR3(0.6f, 0.2f, 0.1f)),
        CMatrix::createRotationY(-0.3f) * CMatrix::createTranslation(D3DXVECTOR3(0.1f, 0.95f, 0.5f)),
        CMatrix::createTranslation(D3DXVECTOR3(0.5f, 0.5f, 0.5f)),
    };
    int index = 0;
    for (const CMatrix& pose : poses) {
        SCOPED_TRACE(index++);
        CRefPtr<FakeNode> a = boxNode({0, 0, 0}, {1, 1, 1});
        CRefPtr<FakeNode> b = boxNode({0, 0, 0}, {1, 1, 1});
        a->place(CMatrix::createTranslation(D3DXVECTOR3(10, 0, 0)));
        b->place(pose * a->world);
        Pair pair(a, b);
        ASSERT_TRUE(pair.solver->solve());
        const CContactRecord& c = pair.solver->getContacts()[0];
        EXPECT_TRUE(std::isfinite(c.distance) && c.distance >= 0);
        expectUnit(c.normal, "posed");
    }
}

TEST(CollisionTest, ResultIsOrOfTouchingPairMasks)
{
    LinkScope scope;
    // A: piece 0 (mask 3) at the origin, piece 1 (mask 4) far along x.
    const std::vector<Box> a = {{{0, 0, 0}, {1, 1, 1}, 3}, {{5, 0, 0}, {6, 1, 1}, 4}};
    struct Case {
        const char* name;
        std::vector<Box> b;
        std::uint32_t expected;
        std::size_t records;
    };
    const Case cases[] = {
        {"touches piece 0 only", {{{0.5f, 0, 0}, {1.5f, 1, 1}, 7}}, 3, 1},
        {"spans both", {{{0.5f, 0, 0}, {5.5f, 1, 1}, 7}}, 7, 2},
        {"mask misses the touching piece", {{{0.5f, 0, 0}, {1.5f, 1, 1}, 4}}, 0, 0},
        {"two pieces, one each", {{{0.5f, 0, 0}, {1.5f, 1, 1}, 1}, {{5.5f, 0, 0}, {7, 1, 1}, 4}}, 5, 2},
        {"near but apart", {{{1.5f, 0, 0}, {4.5f, 1, 1}, 7}}, 0, 0},
    };
    for (const Case& c : cases) {
        CRefPtr<FakeNode> nodeA = treeNode(a);
        CRefPtr<FakeNode> nodeB = treeNode(c.b);
        CRefPtr<JCollisionSolver> solver = new JCollisionSolver;
        solver->getEncounter(nodeA.get(), nodeB.get());
        solver->solve();
        // The encounter orders its nodes by address: take the result either way.
        EXPECT_EQ(scope.link.lastResult, c.expected) << c.name;
        EXPECT_EQ(solver->getContacts().size(), c.records) << c.name;
    }
}

TEST(CollisionTest, TreeOf64PiecesVisitsEveryTouchingPair)
{
    LinkScope scope;
    std::vector<Box> pieces;
    for (int i = 0; i < 64; ++i)
        pieces.push_back({{float(i % 8) * 2, float(i / 8) * 2, 0}, {float(i % 8) * 2 + 1, float(i / 8) * 2 + 1, 1}, 1});
    // A slab across the first two rows touches 16 pieces.
    Pair pair(treeNode(pieces), boxNode({-1, -1, 0.5f}, {16, 2.5f, 2}));
    EXPECT_TRUE(pair.solver->solve());
    EXPECT_EQ(pair.solver->getContacts().size(), 16u);
}

TEST(CollisionTest, ContactsSortedWithMinusOneFirst)
{
    LinkScope scope;
    CRefPtr<JCollisionSolver> solver = new JCollisionSolver;
    CRefPtr<FakeNode> a = boxNode({0, 0, 0}, {1, 1, 1});
    CRefPtr<FakeNode> b = boxNode({0.5f, 0, 0}, {1.5f, 1, 1});
    solver->addParticipant(a.get(), true);
    solver->addParticipant(b.get(), true);
    ASSERT_TRUE(solver->solve());
    // A newcomer touching both: its pairs are new, the old one repeats (-1).
    CRefPtr<FakeNode> c = boxNode({0.2f, 0.2f, 0.2f}, {1.2f, 0.6f, 0.6f});
    solver->addParticipant(c.get(), true);
    ASSERT_TRUE(solver->solve());
    const auto& contacts = solver->getContacts();
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0].distance, -1.0f);
    for (std::size_t i = 1; i < contacts.size(); ++i)
        EXPECT_LE(contacts[i - 1].distance, contacts[i].distance);
    EXPECT_GE(contacts[1].distance, 0.0f);

    std::vector<CContactRecord> records(6);
    const float distances[] = {2, -1, 0.5f, NAN, -1, 0};
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].distance = distances[i];
    Brak::sortContacts(records);
    EXPECT_EQ(records[0].distance, -1.0f);
    EXPECT_EQ(records[1].distance, -1.0f);
    EXPECT_EQ(records[2].distance, 0.0f);
    EXPECT_EQ(records[4].distance, 2.0f);
    EXPECT_TRUE(std::isnan(records[5].distance));
}

TEST(CollisionTest, OutsideAPassThrowsAndTouchesNothing)
{
    LinkScope scope;
    CRefPtr<FakeNode> a = boxNode({0, 0, 0}, {1, 1, 1});
    CRefPtr<FakeNode> b = boxNode({0, 0, 0}, {1, 1, 1});
    const std::int32_t pass = Brak::getCollisionPassCounter();
    EXPECT_THROW(Brak::collideObjects(*a->object, *b->object), std::logic_error);
    EXPECT_EQ(Brak::getCollisionPassCounter(), pass);
    EXPECT_TRUE(a->object->isInvalid());
}

TEST(CollisionTest, RelativeMatrixCases)
{
    LinkScope scope;
    const CMatrix ta = CMatrix::createTranslation(D3DXVECTOR3(1, 0, 0));
    const CMatrix tb = CMatrix::createTranslation(D3DXVECTOR3(0, 2, 0));
    CRefPtr<FakeNode> a = boxNode({0, 0, 0}, {1, 1, 1});
    CRefPtr<FakeNode> b = boxNode({0, 0, 0}, {1, 1, 1});
    const auto rel = [&] { return Brak::getRelativeMatrix(*a->object, *b->object); };

    EXPECT_TRUE(D3DXMatrixIsIdentity(&static_cast<const D3DXMATRIX&>(rel()))) << "both frames null";
    a->place(ta);
    EXPECT_EQ(rel()._41, -1.0f) << "only B's null: inverse of A's";
    b->frame = a.get();
    EXPECT_TRUE(D3DXMatrixIsIdentity(&static_cast<const D3DXMATRIX&>(rel()))) << "same frame node";
    b->place(tb);
    EXPECT_EQ(rel()._41, -1.0f);
    EXPECT_EQ(rel()._42, 2.0f) << "B's world times A's inverse";
    a->frame = nullptr;
    EXPECT_EQ(rel()._41, 0.0f);
    EXPECT_EQ(rel()._42, 2.0f) << "only A's null: B's world";
}

TEST(CollisionTest, FacesTouchingWithEqualExtentsCollide)
{
    LinkScope scope;
    // Boxes that share the face x = 1 exactly.
    Pair pair(boxNode({0, 0, 0}, {1, 1, 1}), boxNode({1, 0, 0}, {2, 1, 1}));
    // Touching is a hit, with one contact at distance 0.
    EXPECT_TRUE(pair.solver->solve());
    ASSERT_EQ(pair.solver->getContacts().size(), 1u);
    EXPECT_NEAR(pair.solver->getContacts()[0].distance, 0.0f, 1e-6f);
}

// Sticks at right angles: every stick of one object crosses every stick of
// the other. A pass tests at most maxLeafPairsPerPass leaf pairs. (Masks
// that share no bit keep the large cases cheap: the pairs are still walked.)
TEST(CollisionTest, APassTestsAtMostTheLeafPairLimit)
{
    LinkScope scope;
    const auto sticks = [](int count, bool across, std::uint32_t mask) {
        std::vector<Box> boxes;
        const float length = float(count) * 2;
        for (int i = 0; i < count; ++i) {
            const float at = float(i) * 2;
            boxes.push_back(across ? Box{Vec(at, 0, 0.5f), Vec(at + 1, length, 1.5f), mask}
                                   : Box{Vec(0, at, 0), Vec(length, at + 1, 1), mask});
        }
        return boxes;
    };
    struct Case {
        int count;
        std::uint32_t maskB;
        std::size_t tested;
    } const cases[] = {
        {12, 1, 12 * 12},
        {200, 2, 200 * 200},
        {300, 2, Brak::maxLeafPairsPerPass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        CRefPtr<FakeNode> a = treeNode(sticks(c.count, false, 1)), b = treeNode(sticks(c.count, true, c.maskB));
        CRefPtr<JCollisionObject::JEncounter> encounter = new JCollisionObject::JEncounter(a.get(), b.get());
        std::vector<CContactRecord> contacts;
        for (int passes = 0; passes < 2; ++passes) {
            contacts.clear();
            Brak::CCollisionPass pass(contacts);
            pass.setEncounter(encounter.get());
            EXPECT_EQ(Brak::collideObjects(*a->object, *b->object), c.maskB == 1 ? 1u : 0u);
            EXPECT_EQ(Brak::getLeafPairsTested(), c.tested);
            if (c.maskB == 1) {
                EXPECT_EQ(contacts.size(), c.tested);
            }
            // Both ways round in one pass: the second test gets what is left.
            Brak::collideObjects(*b->object, *a->object);
            EXPECT_EQ(Brak::getLeafPairsTested(), std::min(2 * c.tested, Brak::maxLeafPairsPerPass));
        }
    }
}

// The sweep over the leaf boxes finds the same leaf pairs as the tree walk:
// random boxes, rotated and stacked so that many leaf boxes overlap, touch
// or nearly touch, tested both ways round under each broad phase.
TEST(CollisionTest, SweepAndTreeWalkTestTheSamePairs)
{
    LinkScope scope;
    Brak::srand(99);
    const auto grid = [] { return float(Brak::rand() % 17) * 0.25f; };
    const auto randomBoxes = [&](int count) {
        std::vector<Box> boxes;
        for (int i = 0; i < count; ++i) {
            const Vec mn(grid(), grid(), grid() * 0.5f);
            boxes.push_back({mn, mn + Vec(0.25f + grid() * 0.25f, 0.25f + grid() * 0.25f, 0.5f), 1});
        }
        return boxes;
    };
    // A pair as the pieces' indices, A's first.
    using PairSet = std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>;
    int compared = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        CRefPtr<FakeNode> a = treeNode(randomBoxes(20 + round * 7)), b = treeNode(randomBoxes(30 + round * 5));
        CMatrix tilt;
        D3DXMatrixRotationX(&tilt, float(round) * 0.3f);
        b->place(round % 3 == 0 ? CMatrix::createTranslation(D3DXVECTOR3(0.5f, 0.25f, 0))
                                : tilt * CMatrix::createRotationY(float(round) * 0.5f) *
                                      CMatrix::createTranslation(D3DXVECTOR3(2, 1, 0.5f)));
        for (const bool aFirst : {true, false}) {
            FakeNode& x = aFirst ? *a : *b;
            FakeNode& y = aFirst ? *b : *a;
            const auto run = [&](Brak::CBroadPhase broadPhase, std::size_t& tested) {
                Brak::setBroadPhase(broadPhase);
                CRefPtr<JCollisionObject::JEncounter> encounter = new JCollisionObject::JEncounter(&x, &y);
                std::vector<CContactRecord> contacts;
                Brak::CCollisionPass pass(contacts);
                pass.setEncounter(encounter.get());
                Brak::collideObjects(*x.object, *y.object);
                tested = Brak::getLeafPairsTested();
                PairSet pairs;
                for (const CContactRecord& c : contacts)
                    pairs.emplace_back(c.pieceA - x.object->getData()->getPieces().data(),
                                       c.pieceB - y.object->getData()->getPieces().data());
                std::sort(pairs.begin(), pairs.end());
                return pairs;
            };
            std::size_t testedTree = 0, testedSweep = 0;
            const PairSet tree = run(Brak::CBroadPhase::Tree, testedTree);
            const PairSet sweep = run(Brak::CBroadPhase::Sweep, testedSweep);
            EXPECT_EQ(testedSweep, testedTree);
            EXPECT_EQ(sweep, tree);
            compared += int(tree.size());
        }
    }
    Brak::setBroadPhase(Brak::CBroadPhase::Automatic);
    EXPECT_GT(compared, 500) << "the draw must make many touching pairs";
}

TEST(CollisionTest, ChangedObjectEmptiesThePairCache)
{
    LinkScope scope;
    Pair pair(boxNode({0, 0, 0}, {1, 1, 1}), boxNode({0.5f, 0, 0}, {1.5f, 1, 1}));
    ASSERT_TRUE(pair.solver->solve());
    ASSERT_TRUE(pair.solver->solve());
    EXPECT_EQ(pair.solver->getContacts()[0].distance, -1.0f);
    JCollisionObject::JEncounter* encounter = pair.solver->getEncounters().front().get();
    EXPECT_FALSE(encounter->getPairCache().empty());

    pair.b->object->changeOwner(pair.b.get());
    EXPECT_TRUE(encounter->getPairCache().empty());
    ASSERT_TRUE(pair.solver->solve());
    EXPECT_GE(pair.solver->getContacts()[0].distance, 0.0f) << "the contact step runs again";

    // An object dropped while the encounter lives leaves no dangling pointer.
    pair.b->object = nullptr;
    EXPECT_FALSE(pair.solver->solve());
}

TEST(CollisionTest, SolverBookkeeping)
{
    LinkScope scope;
    const std::size_t before = JCollisionSolver::getSolverCount();
    CRefPtr<JCollisionSolver> solver = new JCollisionSolver;
    EXPECT_EQ(JCollisionSolver::getSolverCount(), before + 1);
    CRefPtr<FakeNode> a = boxNode({0, 0, 0}, {1, 1, 1});
    CRefPtr<FakeNode> b = boxNode({0, 0, 0}, {1, 1, 1});
    CRefPtr<FakeNode> c = boxNode({0, 0, 0}, {1, 1, 1});
    solver->addParticipant(a.get(), true);
    solver->addParticipant(b.get(), true);
    solver->addParticipant(c.get(), false);
    EXPECT_EQ(solver->getEncounters().size(), 1u);
    EXPECT_EQ(solver->getEncounter(b.get(), a.get()), solver->getEncounters().front().get());
    solver->getEncounter(c.get(), a.get());
    EXPECT_EQ(solver->getEncounters().size(), 2u);
    solver->removeEncounter(a.get(), b.get());
    EXPECT_EQ(solver->getEncounters().size(), 1u);
    solver->removeParticipant(a.get());
    EXPECT_EQ(solver->getEncounters().size(), 0u);
    EXPECT_EQ(solver->getParticipants().size(), 2u);
    solver = nullptr;
    EXPECT_EQ(JCollisionSolver::getSolverCount(), before);
}

TEST(CollisionTest, BrokenDataCollidesWithNothing)
{
    LinkScope scope;
    BlockWriter bad;
    bad.u32(1).u32(5);
    CRefPtr<FakeNode> a = new FakeNode;
    a->attach(bad.block());
    Pair pair(a, boxNode({0, 0, 0}, {1, 1, 1}));
    EXPECT_THROW(pair.solver->solve(), std::runtime_error);
    EXPECT_FALSE(pair.solver->solve());
}

} // namespace

namespace {

// Separating-axis test over all 15 axes of two unit cubes; the signed gap
// along the best axis (negative: overlap depth).
float exactGap(const std::vector<Vec>& a, const std::vector<Vec>& b)
{
    const auto axesOf = [](const std::vector<Vec>& c) {
        return std::vector<Vec>{c[1] - c[0], c[2] - c[0], c[4] - c[0]};
    };
    std::vector<Vec> axes = axesOf(a);
    for (const Vec& v : axesOf(b))
        axes.push_back(v);
    for (int i = 0; i < 3; ++i)
        for (int j = 3; j < 6; ++j)
            axes.push_back(axes[i].cross(axes[j]));
    float best = -1e30f;
    for (const Vec& axis : axes) {
        if (axis.getLength() < 1e-4f)
            continue;
        const Vec n = axis.getNormalized();
        float minA = 1e30f, maxA = -1e30f, minB = 1e30f, maxB = -1e30f;
        for (const Vec& p : a) {
            const float d = p.x * n.x + p.y * n.y + p.z * n.z;
            minA = std::min(minA, d);
            maxA = std::max(maxA, d);
        }
        for (const Vec& p : b) {
            const float d = p.x * n.x + p.y * n.y + p.z * n.z;
            minB = std::min(minB, d);
            maxB = std::max(maxB, d);
        }
        best = std::max(best, std::max(minB - maxA, minA - maxB));
    }
    return best;
}

TEST(CollisionTest, AgreesWithExactTestOnRandomBoxes)
{
    LinkScope scope;
    Brak::srand(7);
    const auto random = [] { return float(Brak::rand()) / 32767.0f; };
    int checked = 0, wrong = 0;
    for (int i = 0; i < 400; ++i) {
        CMatrix pose = CMatrix::createRotationY(random() * 6.3f);
        CMatrix tilt;
        D3DXMatrixRotationX(&tilt, random() * 6.3f);
        pose = tilt * pose * CMatrix::createTranslation(D3DXVECTOR3(random() * 3 - 1, random() * 3 - 1, random() * 3 - 1));
        CRefPtr<FakeNode> a = boxNode({0, 0, 0}, {1, 1, 1});
        CRefPtr<FakeNode> b = boxNode({0, 0, 0}, {1, 1, 1});
        b->place(pose);
        std::vector<Vec> cornersB;
        for (const Vec& v : boxCorners({0, 0, 0}, {1, 1, 1}))
            cornersB.push_back(v.transformCoord(pose));
        const float gap = exactGap(boxCorners({0, 0, 0}, {1, 1, 1}), cornersB);
        if (std::fabs(gap) < 1e-3f)
            continue;
        Pair pair(a, b);
        ++checked;
        if (pair.solver->solve() != (gap < 0))
            ++wrong;
    }
    EXPECT_GT(checked, 300);
    EXPECT_EQ(wrong, 0);
}

} // namespace
