/*
 * Checks scene nodes by what a caller can observe: cached world matrices and their inverses,
 * positions, directions and matrices between two frames, flag slots, validation, render state and
 * cloning. The tests build small trees, change a transform, a shared value or a flag, then read
 * back both the result and the identity of the object that supplied it. A counted pointer holds
 * the root, and most children are used through raw pointers that stay valid only while they remain
 * in the tree. The order of reads matters, since a read can fill a cache or validate a node and so
 * change what the next expectation sees.
 */
#include "SceneTestNodes.h"

#include "engine/core/scene/Light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JGroup;
using Brak::JNode;
using Brak::JValue;
using scenetest::translation;

namespace {

struct NodeTest : scenetest::SceneFixture {};

// The translation sits in the fourth row of a matrix, so this is the frame's origin in the space
// the matrix maps to.
CVector3<float> positionOf(const CMatrix& m) { return {m._41, m._42, m._43}; }

TEST_F(NodeTest, WorldMatrixFollowsAnAncestorLazily)
{
    CRefPtr<JGroup> root(new JGroup(translation(1, 0, 0)));
    JGroup* middle = add(*root, new JGroup()); // no Transform: shares the root's frame
    // Held here as well as by the leaf, so that the test can later change the value without going
    // through the node.
    CRefPtr<JValue<CMatrix>> local(new JValue<CMatrix>(translation(0, 2, 0)));
    JNode* leaf = add(*middle, new JNode(local.get()));

    // A node with a Transform is its own frame, and one without answers the nearest ancestor that
    // has one. The leaf's parent frame is therefore the root, with the middle group skipped.
    EXPECT_EQ(leaf->getFrameNode(), leaf);
    EXPECT_EQ(leaf->getParentFrameNode(), root.get());
    EXPECT_EQ(middle->getFrameNode(), root.get());
    EXPECT_EQ(positionOf(leaf->getWorldMatrix()), CVector3<float>(1, 2, 0));
    EXPECT_TRUE(leaf->isWorldMatrixCurrent());

    // The change has to reach the leaf through the middle group, which has no Transform of its
    // own. The leaf was current after the read above, so the cleared state seen next comes from
    // this call.
    root->setTransform(translation(5, 0, 0));
    EXPECT_FALSE(leaf->isWorldMatrixCurrent()) << "cleared, not recomputed";
    EXPECT_EQ(positionOf(leaf->getWorldMatrix()), CVector3<float>(5, 2, 0));
    EXPECT_EQ(positionOf(local->getValue()), CVector3<float>(0, 2, 0)) << "the child's own value is not touched";
    EXPECT_EQ(positionOf(leaf->getInverseWorldMatrix()), CVector3<float>(-5, -2, 0));

    // Both matrices of the leaf have been read by now. If a write to the value object cleared only
    // one of them, the other would still answer the old y of 2 or -2.
    local->setValue(translation(0, 3, 0));
    EXPECT_EQ(positionOf(leaf->getWorldMatrix()), CVector3<float>(5, 3, 0));
    EXPECT_EQ(positionOf(leaf->getInverseWorldMatrix()), CVector3<float>(-5, -3, 0));
}

// The matrix caches are made on first read; whichever of a child and its
// frame is read first, later changes of either still reach the child.
TEST_F(NodeTest, MatrixCachesMadeInEitherOrderFollowChanges)
{
    // The tree is built anew for each pass, because the order of the first reads can be tested
    // only once per pair of nodes.
    for (const bool parentFirst : {true, false}) {
        SCOPED_TRACE(parentFirst ? "frame read first" : "child read first");
        CRefPtr<JGroup> root(new JGroup(translation(1, 0, 0)));
        JNode* leaf = add(*root, new JNode(translation(0, 2, 0)));
        EXPECT_FALSE(leaf->isWorldMatrixCurrent());
        if (parentFirst) {
            EXPECT_EQ(positionOf(root->getWorldMatrix()), CVector3<float>(1, 0, 0));
        }
        // Asking for the inverse also brings the world matrix up to date, which the next line
        // checks without having read that matrix itself.
        EXPECT_EQ(positionOf(leaf->getInverseWorldMatrix()), CVector3<float>(-1, -2, 0)) << "inverse asked first";
        EXPECT_TRUE(leaf->isWorldMatrixCurrent());

        root->setTransform(translation(4, 0, 0));
        EXPECT_FALSE(leaf->isWorldMatrixCurrent());
        EXPECT_EQ(positionOf(leaf->getInverseWorldMatrix()), CVector3<float>(-4, -2, 0));
        // Only the leaf changes here, while the frame stays at (4, 0, 0). The combined position
        // becomes (4, 5, 0), and the inverse negates it.
        leaf->setTransform(translation(0, 5, 0));
        EXPECT_EQ(positionOf(leaf->getInverseWorldMatrix()), CVector3<float>(-4, -5, 0));
        EXPECT_EQ(positionOf(leaf->getWorldMatrix()), CVector3<float>(4, 5, 0));
        // The root's inverse is read for the first time here, after its transform has changed, so
        // it must be built from (4, 0, 0) and not from the initial (1, 0, 0).
        EXPECT_EQ(positionOf(root->getInverseWorldMatrix()), CVector3<float>(-4, 0, 0));
    }
}

// A node whose caches exist relinks them when it moves to a frame that has
// none yet, or loses and regains its Transform.
TEST_F(NodeTest, MatrixCachesRelinkOnMoveAndNewTransform)
{
    CRefPtr<JGroup> first(new JGroup(translation(1, 0, 0)));
    CRefPtr<JGroup> second(new JGroup(translation(0, 0, 7)));
    // The leaf needs a counted pointer of its own: between removal from the first group and
    // insertion into the second, no group holds it.
    CRefPtr<JNode> leaf(new JNode(translation(0, 2, 0)));
    first->insertChildAt(leaf.get(), 0);
    EXPECT_EQ(positionOf(leaf->getWorldMatrix()), CVector3<float>(1, 2, 0));
    EXPECT_EQ(positionOf(leaf->getInverseWorldMatrix()), CVector3<float>(-1, -2, 0));

    first->removeChildAt(0);
    second->insertChildAt(leaf.get(), 0);
    EXPECT_EQ(positionOf(leaf->getWorldMatrix()), CVector3<float>(0, 2, 7));
    // The read above left the leaf current, so a link left over from the first group would show up
    // here as a cleared matrix.
    first->setTransform(translation(9, 9, 9));
    EXPECT_TRUE(leaf->isWorldMatrixCurrent()) << "the old frame no longer reaches it";
    second->setTransform(translation(0, 0, 3));
    EXPECT_FALSE(leaf->isWorldMatrixCurrent());
    EXPECT_EQ(positionOf(leaf->getInverseWorldMatrix()), CVector3<float>(0, -2, -3));

    // Without a Transform the leaf answers the matrix of the second group. Setting one again must
    // build a matrix of its own and link it back to that group: (6, 0, 0) plus (0, 0, 3) gives (6,
    // 0, 3).
    leaf->connectTransform(nullptr);
    EXPECT_EQ(positionOf(leaf->getWorldMatrix()), CVector3<float>(0, 0, 3)) << "the frame's matrix";
    leaf->setTransform(translation(6, 0, 0));
    EXPECT_EQ(positionOf(leaf->getWorldMatrix()), CVector3<float>(6, 0, 3));
    // This proves the restored link: the move to z = 1 has to reach the leaf's inverse, whose last
    // value was made under another transform.
    second->setTransform(translation(0, 0, 1));
    EXPECT_EQ(positionOf(leaf->getInverseWorldMatrix()), CVector3<float>(-6, 0, -1));
}

// The stamp answered with a world matrix is new after every change that
// reaches the matrix, the same while nothing does, and a node without
// Transform answers its frame's stamp (0 with the identity, without one).
TEST_F(NodeTest, WorldMatrixStampsTellChangedMatricesApart)
{
    CRefPtr<JGroup> root(new JGroup(translation(1, 0, 0)));
    CRefPtr<JGroup> other(new JGroup(translation(0, 0, 7)));
    CRefPtr<JValue<CMatrix>> local(new JValue<CMatrix>(translation(0, 2, 0)));
    CRefPtr<JGroup> leaf(new JGroup(local.get()));
    root->insertChildAt(leaf.get(), 0);
    JNode* inner = add(*leaf, new JNode());
    CRefPtr<JNode> loose(new JNode());
    // Starts at 1 so that the 0 expected below must have been written by the call.
    std::uint64_t stamp = 1;
    EXPECT_EQ(&loose->getWorldMatrix(stamp), &loose->getWorldMatrix());
    EXPECT_EQ(stamp, 0u);

    // Seeded with 0, the stamp of a node without any frame, so that a matrix under a real frame
    // may not answer it either.
    std::vector<std::uint64_t> seen{0};
    // The steps run in order on one tree, and each builds on the state the last one left. The
    // first changes nothing and covers the initial read.
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"first read", [] {}},
        {"the frame moved", [&] { root->setTransform(translation(3, 0, 0)); }},
        {"the value changed", [&] { local->setValue(translation(0, 4, 0)); }},
        {"moved to another frame",
         [&] {
             // The test's own pointer keeps the leaf alive while it belongs to neither group.
             root->removeChildAt(0);
             other->insertChildAt(leaf.get(), 0);
         }},
        {"a new own value", [&] { leaf->setTransform(translation(0, 1, 0)); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        std::uint64_t first = 0, again = 0, inside = 0;
        // Matrices are compared by address, so each form of the call must answer the same stored
        // matrix. The inner node has no Transform and must hand out the leaf's matrix itself, not
        // an equal copy.
        const CMatrix& m = leaf->getWorldMatrix(first);
        EXPECT_EQ(&m, &leaf->getWorldMatrix());
        EXPECT_EQ(&leaf->getWorldMatrix(again), &m);
        EXPECT_EQ(again, first) << "nothing changed in between";
        EXPECT_EQ(&inner->getWorldMatrix(inside), &m);
        EXPECT_EQ(inside, first) << "the frame's stamp";
        EXPECT_EQ(std::find(seen.begin(), seen.end(), first), seen.end()) << "a stamp given before";
        seen.push_back(first);
    }
    // Stamps must differ between nodes as well as over time, so the root's stamp is searched for
    // among all those the leaf has given.
    std::uint64_t rootStamp = 0;
    root->getWorldMatrix(rootStamp);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), rootStamp), seen.end()) << "another node's stamp";
}

TEST_F(NodeTest, PositionsBetweenFrames)
{
    CRefPtr<JGroup> root(new JGroup());
    JNode* a = add(*root, new JNode());
    JNode* b = add(*root, new JNode());
    // Filled with nines so that a call which leaves the result unwritten fails the zero check.
    CVector3<float> out(9, 9, 9);
    Brak::getRelativePosition(out, a, b);
    EXPECT_EQ(out, CVector3<float>()) << "no frame on either side";

    JNode* p = add(*root, new JNode(translation(1, 2, 3)));
    JNode* q = add(*root, new JNode(translation(4, 4, 4)));
    // The origin of p as seen from q: (1, 2, 3) minus (4, 4, 4) is (-3, -2, -1).
    Brak::getRelativePosition(out, p, q);
    EXPECT_EQ(out, CVector3<float>(-3, -2, -1));
    // A null node stands for world space on either side. First the world origin is seen from q,
    // then the origin of p is seen from the world.
    Brak::getPositionInNodeSpace(out, nullptr, q);
    EXPECT_EQ(out, CVector3<float>(-4, -4, -4)) << "translation row of the inverse";
    Brak::getPositionInNodeSpace(out, p, nullptr);
    EXPECT_EQ(out, CVector3<float>(1, 2, 3));
    Brak::getRelativePosition(out, a, p);
    EXPECT_EQ(out, CVector3<float>(-1, -2, -3)) << "a has no frame: the space's own origin";
}

TEST_F(NodeTest, RelativeDirectionIsTheZAxisSeenFromTheOtherFrame)
{
    CRefPtr<JGroup> root(new JGroup());
    const float quarter = 1.5707964f;
    JNode* turned = add(*root, new JNode(Brak::CMatrix::createRotationY(quarter)));
    JNode* plain = add(*root, new JNode());
    // The rotation is the left factor, so it acts first and the translation stays unrotated in the
    // fourth row as (500, 40, -2).
    const CMatrix turnedAway = Brak::CMatrix::createRotationY(quarter) * translation(500, 40, -2);
    JNode* far = add(*root, new JNode(turnedAway));
    JNode* shifted = add(*root, new JNode(translation(0, 0, -2)));
    // Sine and cosine leave rounding errors, so directions are compared within 1e-5, while the
    // pure translations of the other tests are compared exactly.
    auto near = [](const CVector3<float>& a, const CVector3<float>& b) {
        return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
    };
    // The parent has no Transform, so this matrix is the plain rotation. Its third row is the
    // direction of the node's z axis in world space.
    const CMatrix& r = turned->getWorldMatrix();
    const CVector3<float> turnedZ(r._31, r._32, r._33);

    CVector3<float> out(9, 9, 9);
    // Equal frames give the zero vector and not (0, 0, 1). Callers cannot take the result for a
    // unit vector in this case, nor when neither side has a frame.
    Brak::getRelativeDirection(out, turned, turned);
    EXPECT_EQ(out, CVector3<float>()) << "a node against itself";
    Brak::getRelativeDirection(out, plain, nullptr);
    EXPECT_EQ(out, CVector3<float>()) << "neither has a frame";

    Brak::getRelativeDirection(out, turned, nullptr);
    EXPECT_TRUE(near(out, turnedZ)) << "the z axis in world space";
    // The inverse of a pure rotation is its transpose. The world axis (0, 0, 1) seen from the node
    // is thus the third column of the matrix, where the call before gave the third row.
    Brak::getRelativeDirection(out, nullptr, turned);
    EXPECT_TRUE(near(out, CVector3<float>(r._13, r._23, r._33))) << "the world z axis seen from the node";
    // Both nodes have the same rotation but lie about 500 units apart, so any share of the
    // translation in the result would be far outside the tolerance.
    Brak::getRelativeDirection(out, turned, far);
    EXPECT_TRUE(near(out, CVector3<float>(0, 0, 1))) << "the same rotation: the frame's own z, translation ignored";
    // Seen from a frame moved along -z: a divide by the transposed
    // translation (w = -1) would turn the direction round.
    Brak::getRelativeDirection(out, plain, shifted);
    EXPECT_TRUE(near(out, CVector3<float>(0, 0, 1))) << "plain has no frame: the world z axis";
    JNode* level = add(*root, new JNode(translation(3, 3, 3)));
    Brak::getRelativeDirection(out, level, shifted);
    EXPECT_TRUE(near(out, CVector3<float>(0, 0, 1))) << out.x << " " << out.y << " " << out.z;
    // The level node is only moved, so its z axis is the world's. Seen from the turned frame, it
    // is the third column of that frame's matrix, as above.
    Brak::getRelativeDirectionOfOwners(out, level, far);
    const CMatrix& f = far->getWorldMatrix();
    EXPECT_TRUE(near(out, CVector3<float>(f._13, f._23, f._33))) << "the world z seen from the turned frame";
}

TEST_F(NodeTest, FrameAndRelativeMatrices)
{
    CRefPtr<JGroup> root(new JGroup());
    JNode* plain = add(*root, new JNode());
    JNode* p = add(*root, new JNode(translation(1, 2, 3)));
    CRefPtr<JGroup> holder(new JGroup(translation(10, 0, 0)));
    root->addChild(holder.get());
    root->attachChild(*holder);
    JNode* inner = add(*holder, new JNode());
    // Under the holder at (10, 0, 0) this node has its world origin at (10, 5, 0), the figure used
    // in the expectations below.
    JNode* q = add(*holder, new JNode(translation(0, 5, 0)));
    auto origin = [](const CMatrix& m) { return CVector3<float>(m._41, m._42, m._43); };

    // Starts as a translation so that the identity results below must have been written by the
    // calls.
    CMatrix out = translation(7, 7, 7);
    JNode::getFrameMatrix(out, inner, holder.get());
    EXPECT_EQ(out, CMatrix::identity()) << "inner stands for its frame, the holder";
    JNode::getFrameMatrix(out, plain, nullptr);
    EXPECT_EQ(out, CMatrix::identity()) << "neither has a frame";
    JNode::getFrameMatrix(out, q, p);
    EXPECT_EQ(origin(out), CVector3<float>(9, 3, -3)) << "q at (10, 5, 0) seen from p at (1, 2, 3)";
    JNode::getFrameMatrix(out, p, q);
    EXPECT_EQ(origin(out), CVector3<float>(-9, -3, 3));
    // The inner node stands for the holder at (10, 0, 0), and the plain node has no frame and
    // counts as world space, so the holder's own position comes out.
    JNode::getFrameMatrix(out, inner, plain);
    EXPECT_EQ(origin(out), CVector3<float>(10, 0, 0));

    // With null for world space on one side, the result is the world matrix or its inverse,
    // depending on which side is null. With null on both sides it is the identity.
    JNode::getRelativeMatrix(out, q, nullptr);
    EXPECT_EQ(origin(out), CVector3<float>(10, 5, 0)) << "the world matrix";
    JNode::getRelativeMatrix(out, nullptr, q);
    EXPECT_EQ(origin(out), CVector3<float>(-10, -5, 0)) << "the inverse world matrix";
    JNode::getRelativeMatrix(out, q, p);
    EXPECT_EQ(origin(out), CVector3<float>(9, 3, -3));
    JNode::getRelativeMatrix(out, nullptr, nullptr);
    EXPECT_EQ(out, CMatrix::identity());
}

TEST_F(NodeTest, FlagDefaultsAndOperations)
{
    CRefPtr<JNode> node(new JNode());
    // Flags 1 and 3 start with every bit set, flags 0 and 2 with none. Code that combines bits
    // with an untouched flag depends on this: an OR on flag 1 changes nothing.
    EXPECT_EQ(node->getFlagValue(0), 0u);
    EXPECT_EQ(node->getFlagValue(1), 0xFFFFFFFFu);
    EXPECT_EQ(node->getFlagValue(2), 0u);
    EXPECT_EQ(node->getFlagValue(3), 0xFFFFFFFFu);

    struct Case {
        std::uint32_t op;
        std::uint32_t expected;
    };
    // Each case applies 1010 to a flag holding 1100: op 0 assigns 1010, 1 ORs to 1110, 2 ANDs to
    // 1000 and 3 XORs to 0110. An unknown op such as 99 leaves 1100 as it was and does not throw.
    for (const Case& c : {Case{0, 0b1010}, {1, 0b1110}, {2, 0b1000}, {3, 0b0110}, {4, 0b1100}, {99, 0b1100}}) {
        node->setFlagBits(0, 0b1100, JNode::FlagAssign, JNode::FlagSelf);
        // Taken after the assignment, so that the comparison below covers only the write made by
        // the tested op.
        auto* own = node->getFlagSlot(0).get();
        node->setFlagBits(0, 0b1010, c.op, JNode::FlagSelf);
        EXPECT_EQ(node->getFlagValue(0), c.expected) << "op " << c.op;
        EXPECT_EQ(node->getFlagSlot(0).get(), own) << "an own flag is written in place";
    }
    // Slots are numbered 0 to 3. The first number past the end throws on writing and on reading
    // alike.
    EXPECT_THROW(node->setFlagBits(4, 1, 0, 1), std::invalid_argument);
    EXPECT_THROW(node->setFlagValue(4, nullptr, 1), std::invalid_argument);
    EXPECT_THROW(node->getFlagValue(4), std::invalid_argument);
}

TEST_F(NodeTest, BitsOnAConnectedFlagReplaceItWithAnOwnValue)
{
    CRefPtr<JNode> node(new JNode());
    // Validated first, so that the invalid state checked below can only come from setFlagValue.
    node->ensureValid();
    CRefPtr<JValue<std::uint32_t>> bound(new JValue<std::uint32_t>(0x30));
    node->setFlagValue(2, bound.get(), JNode::FlagSelf);
    EXPECT_TRUE(node->isInvalid()) << "setFlagValue marks the node changed";
    EXPECT_TRUE(node->getFlagSlot(2).isConnected());
    EXPECT_EQ(node->getFlagValue(2), 0x30u);

    // The value is bound again in each pass, because the previous pass has replaced it. An OR of 4
    // into 0x30 would give 0x34 and an AND would give 0, but the result is 4 each time. This also
    // holds for 7, which lies outside the ops 0 to 3.
    for (std::uint32_t op : {1u, 2u, 3u, 7u}) {
        node->setFlagValue(2, bound.get(), JNode::FlagSelf);
        // Clears the mark that binding has just set, so that the check at the end of the pass
        // shows setFlagBits marking the node as changed by itself.
        node->ensureValid();
        node->setFlagBits(2, 4, op, JNode::FlagSelf);
        EXPECT_EQ(node->getFlagValue(2), 4u) << "op " << op << ": replaced by the bits whatever the op";
        EXPECT_FALSE(node->getFlagSlot(2).isConnected());
        EXPECT_TRUE(node->isInvalid());
        EXPECT_EQ(bound->getValue(), 0x30u) << "the bound value is never written";
    }
}

TEST_F(NodeTest, FlagModesReachSelfSubtreeOrAncestors)
{
    CRefPtr<JGroup> root(new JGroup());
    JGroup* middle = add(*root, new JGroup());
    JGroup* sibling = add(*root, new JGroup());
    JNode* leaf = add(*middle, new JNode());
    JNode* cousin = add(*sibling, new JNode());
    // The expected lists below follow this order: root, middle, sibling, leaf, cousin.
    const std::vector<JNode*> all = {root.get(), middle, sibling, leaf, cousin};
    auto bitsSet = [&](std::uint32_t bit) {
        std::vector<bool> set;
        for (JNode* n : all)
            set.push_back((n->getFlagValue(0) & bit) != 0);
        return set;
    };

    // Each call uses a bit of its own, so earlier calls cannot hide a wrong reach. Mode 1 touches
    // the node alone, mode 3 adds everything below it, and mode 5 adds its ancestors.
    middle->setFlagBits(0, 1, JNode::FlagOr, 1);
    EXPECT_EQ(bitsSet(1), (std::vector<bool>{false, true, false, false, false}));
    middle->setFlagBits(0, 2, JNode::FlagOr, 3);
    EXPECT_EQ(bitsSet(2), (std::vector<bool>{false, true, false, true, false}));
    // Going up from the leaf sets middle and root. The sibling branch stays clear although it
    // hangs under the same root.
    leaf->setFlagBits(0, 4, JNode::FlagOr, 5);
    EXPECT_EQ(bitsSet(4), (std::vector<bool>{true, true, false, true, false}));
    root->setFlagBits(0, 8, JNode::FlagOr, 3);
    EXPECT_EQ(bitsSet(8), (std::vector<bool>{true, true, true, true, true}));

    CRefPtr<JValue<std::uint32_t>> shared(new JValue<std::uint32_t>(6));
    // In subtree mode every slot gets the same value object, not a copy, so a later write to it
    // would be seen by all five nodes.
    root->setFlagValue(3, shared.get(), 3);
    for (JNode* n : all)
        EXPECT_EQ(n->getFlagSlot(3).get(), shared.get());
}

TEST_F(NodeTest, VelocityAndEmptiedSlotsReadAsDefaults)
{
    CRefPtr<JGroup> group(new JGroup());
    auto* leaf = add(*group, new scenetest::JRecorder("leaf"));
    EXPECT_EQ(leaf->getVelocity(), CVector3<float>()) << "no velocity value yet";
    leaf->setVelocity({1, 2, 3});
    EXPECT_EQ(leaf->getVelocity(), CVector3<float>(1, 2, 3));

    // A scene file may empty these slots.
    leaf->connectVisible(nullptr);
    leaf->connectActive(nullptr);
    // Flag 2 is emptied on the group as well, so both levels fall back to the default of 0.
    leaf->setFlagValue(2, nullptr, JNode::FlagSelf);
    group->setFlagValue(2, nullptr, JNode::FlagSelf);
    EXPECT_TRUE(leaf->isVisible());
    EXPECT_EQ(leaf->getFlagValue(2), 0u);

    scenetest::CNullContext context;
    group->update();
    group->render(true, context);
    // All mask bits are set, so the mask itself cannot be what keeps the segment query from the
    // leaf.
    Brak::getSegmentQuery().mask = 0xFFFFFFFF;
    group->intersectSegment({{0, 0, 0}, {1, 1, 1}}, true);
    Brak::getQueryState().queryMask = 1;
    EXPECT_EQ(group->querySegment(), nullptr);
    // The log also shows that the emptied Active and Visible slots count as true, since update and
    // render still reach the leaf.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"update leaf", "effect leaf"}))
        << "flag 2 reads 0, so neither query reaches the leaf";
}

TEST_F(NodeTest, InvalidateDropsEffectLightsAndValidateRunsTheParentFirst)
{
    CRefPtr<JGroup> root(new JGroup(translation(1, 0, 0)));
    JNode* leaf = add(*root, new JNode());
    EXPECT_TRUE(root->isInvalid());
    // This read is what validates: it brings the leaf up to date and the root with it, so the
    // invalid state seen further down comes from markChanged.
    EXPECT_EQ(leaf->getFrameNode(), root.get()) << "validating the leaf validated the parent";
    EXPECT_FALSE(root->isInvalid());
    // A null entry is enough, as the test only asks whether the list has been emptied.
    leaf->getEffectiveLights().push_back(nullptr);
    root->markChanged();
    EXPECT_TRUE(leaf->isInvalid()) << "a group passes the change to its children";
    EXPECT_TRUE(leaf->getEffectiveLights().empty());
    // The leaf has no Transform, so its frame is the root itself. The parent frame is the one
    // above that, and the root has none.
    EXPECT_EQ(leaf->getParentFrameNode(), nullptr);
}

TEST_F(NodeTest, RenderStateIsMadeOnFirstUseAndValidateMarksItStale)
{
    CRefPtr<JGroup> root(new JGroup(translation(1, 0, 0)));
    JNode* leaf = add(*root, new JNode());
    // Validates the root before any render state exists, which must not create one.
    root->getFrameNode();
    Brak::advanceRenderFrame();
    EXPECT_FALSE(root->hasRenderState()) << "drawing and culling make it, reading scenes does not";
    // Without render state the stamp still answers one less than the frame counter, so the frustum
    // counts as stale and is made on first use.
    EXPECT_EQ(root->getLocalFrustumStamp(), Brak::getRenderFrameCounter() - 1);

    // Only the frustum is stamped for the current frame. The camera space matrix in the same state
    // stays one behind, so it still has to be computed when asked for, and the leaf gets no state
    // at all.
    JNode::getLocalFrustum(root.get());
    ASSERT_TRUE(root->hasRenderState());
    EXPECT_EQ(root->getLocalFrustumStamp(), Brak::getRenderFrameCounter());
    EXPECT_EQ(root->getRenderState().cameraSpace.stamp, Brak::getRenderFrameCounter() - 1) << "made stale";
    EXPECT_FALSE(leaf->hasRenderState());

    root->markChanged();
    Brak::advanceRenderFrame();
    // Validation in the new frame puts the stamps one behind the counter again but keeps the
    // render state, so values made before the change are not taken as current.
    root->getFrameNode();
    EXPECT_EQ(root->getLocalFrustumStamp(), Brak::getRenderFrameCounter() - 1);
    EXPECT_EQ(root->getRenderState().inverseCameraSpace.stamp, Brak::getRenderFrameCounter() - 1);
}

TEST_F(NodeTest, CloneCopiesOwnValuesAndSharesConnectedOnes)
{
    // The clone treats slots in three ways: a connected value is shared, a connected value marked
    // for duplication is copied, and the node's own value, here flag 1, is copied without being
    // marked.
    CRefPtr<JValue<CMatrix>> shared(new JValue<CMatrix>(translation(1, 1, 1)));
    CRefPtr<JValue<bool>> duplicated(new JValue<bool>(false));
    duplicated->setDuplicateOnClone(true);
    CRefPtr<JNode> node(new JNode(shared.get()));
    node->connectActive(duplicated.get());
    node->setFlagBits(1, 0x55, JNode::FlagAssign, 1);
    node->setName("n");

    Brak::CRefPtr<JNode> copy;
    Brak::cloneObject<JNode>(node.get(), copy, nullptr);
    EXPECT_EQ(copy->getName(), "n");
    EXPECT_EQ(copy->getTransformSlot().get(), shared.get());
    EXPECT_TRUE(copy->getTransformSlot().isConnected());
    EXPECT_NE(copy->getActiveSlot().get(), duplicated.get());
    // The duplicate takes over the value false along with the slot.
    EXPECT_FALSE(copy->isActive());
    EXPECT_NE(copy->getFlagSlot(1).get(), node->getFlagSlot(1).get());
    EXPECT_FALSE(copy->getFlagSlot(1).isConnected());
    EXPECT_EQ(copy->getFlagValue(1), 0x55u);
    EXPECT_EQ(copy->getParent(), nullptr);

    CRefPtr<JNode> ownNode(new JNode(translation(0, 7, 0)));
    // The pointer still holds the first clone, which this call replaces.
    Brak::cloneObject<JNode>(ownNode.get(), copy, nullptr);
    EXPECT_NE(copy->getTransformSlot().get(), ownNode->getTransformSlot().get());
    EXPECT_EQ(positionOf(copy->getWorldMatrix()), CVector3<float>(0, 7, 0));
}

TEST_F(NodeTest, CloneRelightsTheCopyWithLightCopies)
{
    const CVector3<float> white(1, 1, 1);
    CRefPtr<JGroup> root(new JGroup());
    auto* light = add(*root, new Brak::JDirectionalLight(white, white, white));
    JNode* lit = add(*root, new JNode());
    // Adding a node a second time must leave a single entry on its side.
    light->addLitNode(*lit);
    light->addLitNode(*lit);
    EXPECT_EQ(lit->getLights().size(), 1u);

    // The node alone: its light is copied with it.
    CRefPtr<JNode> alone;
    Brak::cloneObject<JNode>(lit, alone, nullptr);
    ASSERT_EQ(alone->getLights().size(), 1u);
    Brak::JLight* lightCopy = alone->getLights().begin()->get();
    EXPECT_NE(lightCopy, light);
    // The copies are linked to each other in both directions, and the original light's set does
    // not gain the new node.
    EXPECT_EQ(lightCopy->getLitNodes(), (std::unordered_set<JNode*>{alone.get()}));
    EXPECT_EQ(light->getLitNodes(), (std::unordered_set<JNode*>{lit}));

    // Node and light in one clone: one light copy, the one in the tree.
    CRefPtr<JGroup> tree;
    // The clone reaches the light twice, as a child and through the lit node. Both paths must end
    // at the same copy, or the tree would hold a light that lights nothing.
    Brak::cloneObject<JGroup>(root.get(), tree, nullptr);
    JNode* treeLight = tree->getChild(0);
    JNode* treeLit = tree->getChild(1);
    ASSERT_EQ(treeLit->getLights().size(), 1u);
    EXPECT_EQ(treeLit->getLights().begin()->get(), treeLight);

    // An unlit node has no lights; removing one leaves the node unlit.
    JNode* unlit = add(*root, new JNode());
    EXPECT_TRUE(unlit->getLights().empty());
    EXPECT_EQ(unlit->getLights().begin(), unlit->getLights().end());
    // Removing a node the light never lit has no effect. The pair after it shows that a real
    // removal clears both sides.
    light->removeLitNode(*unlit);
    EXPECT_TRUE(unlit->getLights().empty());
    light->addLitNode(*unlit);
    light->removeLitNode(*unlit);
    EXPECT_EQ(unlit->getLights().size(), 0u);
    EXPECT_EQ(light->getLitNodes(), (std::unordered_set<JNode*>{lit}));
    // The children are light, lit and unlit at 0, 1 and 2. The raw pointer to the unlit node must
    // not be used after this.
    root->removeChildAt(2);

    // A destroyed node leaves its lights' sets.
    alone = nullptr;
    // The tree held the last reference to this node. A light stores plain pointers to the nodes it
    // lights, so a destroyed node has to take itself out or the set would keep a dangling entry.
    root->removeChildAt(1);
    EXPECT_TRUE(light->getLitNodes().empty());
}

} // namespace
