// The segment sweep through the game's objects: solid box models, whose
// collision trees need the device.
#include "game/objects/base/DamageFixture.h"
#include "render_gl/material/MaterialFixture.h"

#include "engine/render/core/Frame.h"

#include <gtest/gtest.h>

using namespace damagetest;
using Brak::CMatrix;

namespace {

// Ordnance that names its launcher.
class CShell : public CTarget {
public:
    JGameObject* getLauncher() const override { return launcher; }
    JGameObject* launcher = nullptr;
};

class SegmentHitTest : public materialtest::MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        startDevice();
    }
    void TearDown() override
    {
        world.list.clear();
        world.named.clear();
        MaterialFixture::TearDown();
    }

    gametest::FakeGameWorld world;

    // A pickable box object at x on the z axis.
    CTarget* boxAt(const std::string& name, float x, float z = 0.0f)
    {
        CPartsObject made = makePartsObject();
        made.object->position = V3(x, 0, z);
        made.object->setTransform(CMatrix::createTranslation(made.object->position));
        made.object->setFlagBits(2, 0xFFFFFFFFu, Brak::JNode::FlagAssign,
                                 Brak::JNode::FlagSelf | Brak::JNode::FlagChildren);
        world.add(name, made.object.get());
        return made.object.get();
    }
};

TEST_F(SegmentHitTest, TheFirstHitNamesOwnerTestedObjectAndWorldPoint)
{
    CRefPtr<CShell> shell(new CShell());
    CTarget* target = boxAt("target", 100.0f);
    world.add("shell", shell.get());
    // Down the x = 100 line from above: the hull's top (y = 2.5 with the
    // debris pieces, 2 elsewhere) at z = 1.
    ASSERT_TRUE(shell->findSegmentHit(V3(100, 10, 1), V3(100, -10, 1)));
    const JGameObject::CSegmentHit& hit = JGameObject::getSegmentHit();
    EXPECT_EQ(hit.owner, target);
    EXPECT_EQ(hit.tested, target);
    EXPECT_NEAR(hit.point.x, 100.0f, 1e-4f);
    EXPECT_NEAR(hit.point.y, 2.0f, 1e-4f);
    EXPECT_NEAR(hit.point.z, 1.0f, 1e-4f);
    // A miss clears the record.
    EXPECT_FALSE(shell->findSegmentHit(V3(90, 10, 1), V3(90, -10, 1)));
    EXPECT_EQ(JGameObject::getSegmentHit().owner, nullptr);
    EXPECT_EQ(JGameObject::getSegmentHit().tested, nullptr);
}

TEST_F(SegmentHitTest, SkipsItselfItsLauncherAndFarObjects)
{
    CTarget* launcher = boxAt("launcher", 0.0f);
    CRefPtr<CShell> shell(new CShell());
    shell->launcher = launcher;
    world.add("shell", shell.get());
    // Through the launcher only: nothing.
    EXPECT_FALSE(shell->findSegmentHit(V3(0, 10, 0), V3(0, -10, 0)));
    // The launcher itself skips only itself: the shell has no model.
    EXPECT_FALSE(launcher->findSegmentHit(V3(0, 10, 0), V3(0, -10, 0)));
    // A segment 2500 long through an object whose centre is 2001 from
    // both ends is not tested; 1999 from one end is.
    CTarget* far = boxAt("far", 5000.0f);
    EXPECT_FALSE(shell->findSegmentHit(V3(5000, 2001, 0), V3(5000, -2001, 0)));
    EXPECT_TRUE(shell->findSegmentHit(V3(5000, 1999, 0), V3(5000, -2500, 0)));
    EXPECT_EQ(JGameObject::getSegmentHit().tested, far);
}

// Moves a test body into a frame move of 100 ms.
class FrameRoot : public Brak::JNode {
public:
    explicit FrameRoot(std::function<void()> body) : body(std::move(body)) {}
    void update() override { body(); }
    std::function<void()> body;
};

TEST_F(SegmentHitTest, AMovingTargetIsTestedWithTheStartMovedBack)
{
    CTarget* target = boxAt("target", 0.0f);
    target->velocity = V3(0, 0, 200);
    CRefPtr<CShell> shell(new CShell());
    // Segments at y = 1 ending at z = 13, short of the box (z up to 3).
    // In a 100 ms frame the start moves back by 200 x 0.1 = 20: from 23.5
    // to 3.5, still short; from 22 to 2, inside the box.
    bool outside = true, inside = false;
    CRefPtr<FrameRoot> root(new FrameRoot([&] {
        outside = shell->findSegmentHit(V3(0, 1, 23.5f), V3(0, 1, 13));
        inside = shell->findSegmentHit(V3(0, 1, 22), V3(0, 1, 13));
    }));
    Brak::setSceneRoot(root);
    Brak::frameMove(100);
    Brak::setSceneRoot(nullptr);
    EXPECT_FALSE(outside);
    EXPECT_TRUE(inside);
    // Outside a frame move the step is 0.
    EXPECT_FALSE(shell->findSegmentHit(V3(0, 1, 22), V3(0, 1, 13)));
}

} // namespace
