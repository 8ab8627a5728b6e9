// The node pool over counting prototypes: reuse, growth, placement,
// hiding, the steady state and a clear in mid-frame.
#include "engine/core/scene/Group.h"
#include "game/frontend/widgets/NodesAdditor.h"

#include <gtest/gtest.h>

namespace {

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::JNode;

// A node that counts its copies.
class JCountingNode : public JNode {
public:
    JCountingNode() : JNode(CMatrix::identity()) {}
    JCountingNode(const JCountingNode& source, Brak::CloneMap* cloneMap) : JNode(source, cloneMap) {}
    // The count rises before cloneAs builds the copy, so each copy the pool makes through clone
    // adds one, whichever prototype it came from.
    void clone(CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override
    {
        ++clones;
        cloneAs(*this, out, cloneMap);
    }
    // Being static, it is shared by p, q and later prototypes and outlives a test, which is why
    // SetUp sets it back to 0.
    static inline int clones = 0;
};

CMatrix at(float x) { return CMatrix::createTranslation({x, 0, 0}); }

class NodesAdditorTest : public ::testing::Test {
protected:
    void SetUp() override { JCountingNode::clones = 0; }

    // Counts over all the slot's copies, including those not handed out in the current frame, so a
    // copy left visible by mistake shows up here.
    int visibleCount(std::size_t slot) const
    {
        int n = 0;
        for (const auto& node : pool->getInstances(slot))
            n += node->isVisible() ? 1 : 0;
        return n;
    }

    CRefPtr<JCountingNode> p{new JCountingNode};
    CRefPtr<JCountingNode> q{new JCountingNode};
    CRefPtr<JNodesAdditor> pool{new JNodesAdditor(1)};
};

TEST_F(NodesAdditorTest, AFrameReusesCopiesAndHidesTheRest)
{
    pool->resetUsage();
    std::vector<JNode*> first;
    for (int i = 0; i < 3; ++i)
        first.push_back(pool->add(p.get()));
    pool->hideUnused();
    EXPECT_EQ(visibleCount(0), 3);

    // With the use count back at 0, the next add hands out the slot's first copy again. One add
    // and hideUnused then leave 1 of the 3 copies visible.
    pool->resetUsage();
    JNode* again = pool->add(p.get());
    pool->hideUnused();
    EXPECT_EQ(again, first[0]);
    ASSERT_EQ(pool->getInstances(0).size(), 3u);
    EXPECT_EQ(visibleCount(0), 1);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(JCountingNode::clones, 3);
    // The copies are the pool's children, in creation order.
    ASSERT_EQ(pool->getChildCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pool->getChild(i), first[i]);
        EXPECT_EQ(first[i]->getParent(), pool.get());
    }

    // A hidden copy comes back visible.
    pool->resetUsage();
    // There is no hideUnused in this round, so the visibility must come back from add itself.
    for (int i = 0; i < 3; ++i)
        pool->add(p.get());
    EXPECT_EQ(visibleCount(0), 3);
    EXPECT_THROW(pool->add(nullptr), std::invalid_argument);
}

// Slots go to prototypes in the order of their first add: p gets slot 0 and q slot 1.
TEST_F(NodesAdditorTest, ASecondPrototypeGrowsTheSlots)
{
    JNode* a = pool->add(p.get());
    JNode* b = pool->add(q.get());
    EXPECT_EQ(pool->getSlotCount(), 2u);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool->getInstances(1).front().get(), b);
    EXPECT_EQ(pool->getUsed(0), 1u);
    EXPECT_EQ(pool->getUsed(1), 1u);
    // Each slot keeps its own copies.
    pool->resetUsage();
    // The order is turned round against the first frame, so a copy must be found by its prototype
    // and not by the position of the call.
    EXPECT_EQ(pool->add(q.get()), b);
    EXPECT_EQ(pool->add(p.get()), a);

    // Many prototypes: each keeps its slot.
    std::vector<CRefPtr<JCountingNode>> more;
    std::vector<JNode*> copies;
    for (int i = 0; i < 12; ++i) {
        more.emplace_back(new JCountingNode);
        copies.push_back(pool->add(more.back().get()));
    }
    // The slots of p and q plus 12 new ones.
    EXPECT_EQ(pool->getSlotCount(), 14u);
    pool->resetUsage();
    for (int i = 11; i >= 0; --i)
        EXPECT_EQ(pool->add(more[std::size_t(i)].get()), copies[std::size_t(i)]) << i;
    // One copy for each of the 14 prototypes; the second round, run backwards, made none.
    EXPECT_EQ(JCountingNode::clones, 14);
}

// The matrix is an optional pointer. Without it a reused copy keeps the transform of its last
// placed frame, here x = 5, until another matrix replaces it.
TEST_F(NodesAdditorTest, AddWithoutAMatrixLeavesTheCopyWhereItWas)
{
    const CMatrix five = at(5), seven = at(7);
    JNode* placed = pool->add(p.get(), &five);
    pool->resetUsage();
    EXPECT_EQ(pool->add(p.get()), placed);
    EXPECT_EQ(placed->getTransformSlot().getValueOr(CMatrix())._41, 5.0f);
    pool->resetUsage();
    pool->add(p.get(), &seven);
    EXPECT_EQ(placed->getTransformSlot().getValueOr(CMatrix())._41, 7.0f);
    // The prototype stays where it was.
    EXPECT_EQ(p->getTransformSlot().getValueOr(CMatrix())._41, 0.0f);
}

TEST_F(NodesAdditorTest, SteadyFramesCloneNothing)
{
    for (int frame = 0; frame < 100; ++frame) {
        pool->resetUsage();
        for (int i = 0; i < 3; ++i) {
            const CMatrix m = at(float(frame + i));
            pool->add(p.get(), &m);
        }
        for (int i = 0; i < frame % 3; ++i)
            pool->add(q.get());
        pool->hideUnused();
    }
    // The copies grow to the largest demand of a single frame: 3 of p, and frame % 3 asks for at
    // most 2 of q, first at frame 2. That makes 3 + 2 = 5, and the later frames reuse them.
    EXPECT_EQ(JCountingNode::clones, 5);
    EXPECT_EQ(pool->getChildCount(), 5u);
}

TEST_F(NodesAdditorTest, ClearInMidFrameThenAdd)
{
    pool->resetUsage();
    pool->add(p.get());
    pool->add(p.get());
    // Two copies are in use at this point. The clear must reset the use count along with the
    // copies, or the next add would look for a third copy in an empty slot.
    pool->clear();
    EXPECT_EQ(pool->getChildCount(), 0u);
    JNode* fresh = pool->add(p.get());
    ASSERT_EQ(pool->getInstances(0).size(), 1u);
    EXPECT_EQ(pool->getInstances(0).front().get(), fresh);
    EXPECT_EQ(pool->getUsed(0), 1u);
    EXPECT_EQ(pool->getChildCount(), 1u);
    // Two copies before the clear and one after it; cleared copies are not reused.
    EXPECT_EQ(JCountingNode::clones, 3);
}

} // namespace
