// Environment-map generators without a device: update modes and the frame
// queue, face cameras, the map and the lifetimes of map and generator.
#include "engine/core/scene/RenderCore.h"
#include "engine/world/sky/EnvMapGen.h"

#include <gtest/gtest.h>

using namespace Brak;

namespace {

// The frame queue and the render core are shared by the whole process, so both are reset before
// and after each test. Otherwise a generator queued by one test would be counted in the next.
class EnvMapGenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetRenderCore();
        JEnvMapGen::resetQueue();
    }
    void TearDown() override
    {
        JEnvMapGen::resetQueue();
        resetRenderCore();
    }
};

// A generator that reports its destruction.
class CTrackedGen : public JEnvMapGen {
public:
    CTrackedGen(bool& destroyed) : JEnvMapGen(32, KindCube), destroyed(destroyed) {}
    ~CTrackedGen() override { destroyed = true; }
    // Refers to a flag owned by the test, which must therefore be declared before the references
    // that keep the generator alive.
    bool& destroyed;
};

std::size_t countCameras(const JGroup& group)
{
    std::size_t n = 0;
    for (const CRefPtr<JNode>& child : group.getChildren())
        if (dynamic_cast<JCamera*>(child.get()))
            ++n;
    return n;
}

} // namespace

TEST_F(EnvMapGenTest, UpdateModesQueueOnceEveryFrameOrNever)
{
    struct Case {
        int mode;
        int queuedFrames; // of three
        int modeAfter;
    };
    // Mode 0 never queues. Mode 1 queues once and falls back to 0, so its three frames add up to 1
    // + 0 + 0. Mode 2 queues in each frame and stays as it is.
    for (const Case c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 3, 2}}) {
        CRefPtr<JEnvMapGen> generator(new JEnvMapGen(64, JEnvMapGen::KindParabolic));
        EXPECT_EQ(generator->getUpdateMode(), 1) << "mode at construction";
        generator->setUpdateMode(c.mode);
        int queued = 0;
        for (int frame = 0; frame < 3; ++frame) {
            generator->update();
            queued += int(JEnvMapGen::getQueuedCount());
            // Emptying the queue stands for the end of a frame. Without it, a generator queued in
            // the first frame would be counted again in the later ones.
            JEnvMapGen::resetQueue();
        }
        EXPECT_EQ(queued, c.queuedFrames) << "mode " << c.mode;
        EXPECT_EQ(generator->getUpdateMode(), c.modeAfter) << "mode " << c.mode;
    }
}

TEST_F(EnvMapGenTest, FaceCamerasLookAlongTheCubeFacesAndAreMadeOnce)
{
    CRefPtr<JEnvMapGen> generator(new JEnvMapGen(32, JEnvMapGen::KindCube));
    generator->ensureValid();
    ASSERT_EQ(countCameras(*generator), 6u);

    // Each camera's world z axis (its look) and y axis (its up).
    const float looks[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The up vector cannot be y for the two faces that look along y, so these use -z and +z, as
    // Direct3D lays out its cube faces.
    const float ups[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 6; ++i) {
        JCamera* camera = generator->getFaceCamera(i);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->getParent(), generator.get());
        // A quarter turn, pi / 2: six square views of 90 degrees meet at their edges and cover all
        // directions.
        EXPECT_FLOAT_EQ(*camera->getFOV(), 1.5707964f);
        EXPECT_FLOAT_EQ(*camera->getNearPlane(), 10.0f);
        EXPECT_FLOAT_EQ(*camera->getFarPlane(), 90000.0f);
        EXPECT_EQ(camera->getFOVMode(), JCamera::FovVertical);
        const CMatrix& world = camera->getWorldMatrix();
        // Rows of the world matrix are the camera's axes in world space: row 1 is up, row 2 the
        // look direction and row 3 the position, which is the generator's origin here.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(world.m[2][k], looks[i][k], 1e-6) << "face " << i;
            EXPECT_NEAR(world.m[1][k], ups[i][k], 1e-6) << "face " << i;
            EXPECT_NEAR(world.m[3][k], 0.0f, 1e-6) << "face " << i;
        }
    }

    // Invalidated and validated again: six cameras, not twelve; the old ones
    // are gone from the group.
    CRefPtr<JCamera> old(generator->getFaceCamera(0));
    // The reference in old keeps the first camera alive. Its parent can then still be read, and
    // its address cannot be reused by a new camera, which would spoil the inequality check at the
    // end.
    generator->markChanged();
    EXPECT_EQ(countCameras(*generator), 0u);
    EXPECT_EQ(old->getParent(), nullptr);
    generator->ensureValid();
    EXPECT_EQ(countCameras(*generator), 6u);
    EXPECT_NE(generator->getFaceCamera(0), old.get());
}

TEST_F(EnvMapGenTest, ATurnedGeneratorTurnsItsFaceCameras)
{
    CRefPtr<JGroup> world(new JGroup);
    CRefPtr<JEnvMapGen> generator(new JEnvMapGen(64, JEnvMapGen::KindParabolic));
    D3DXMATRIX turn;
    // With row vectors, a quarter turn about x takes +z to (0, -1, 0), so face 4 must look along
    // -y once the generator's transform is applied.
    D3DXMatrixRotationX(&turn, 1.5707964f);
    generator->setTransform(CMatrix(turn));
    world->addChild(generator.get());
    world->attachChild(*generator);
    generator->ensureValid();
    // The +z face looks down.
    const CMatrix& world4 = generator->getFaceCamera(4)->getWorldMatrix();
    EXPECT_NEAR(world4.m[2][0], 0.0f, 1e-6);
    EXPECT_NEAR(world4.m[2][1], -1.0f, 1e-6);
    EXPECT_NEAR(world4.m[2][2], 0.0f, 1e-6);
}

TEST_F(EnvMapGenTest, TheMapIsMadeOnceAndKeepsItsGeneratorAlive)
{
    bool destroyed = false;
    CRefPtr<JEnvMapGen> generator(new CTrackedGen(destroyed));
    CRefPtr<JEnvMap> first, second;
    generator->getEnvMap(first);
    generator->getEnvMap(second);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getGenerator(), generator.get());
    EXPECT_EQ(first->getValue(), nullptr) << "no texture before a device";

    // The map holds a counted reference to its generator. The generator cannot hold one back, or
    // the pair would keep each other alive and the last check would fail.
    generator = nullptr;
    EXPECT_FALSE(destroyed) << "the map holds it";
    second = nullptr;
    EXPECT_FALSE(destroyed);
    first = nullptr;
    EXPECT_TRUE(destroyed) << "the last map reference let it go";
}

TEST_F(EnvMapGenTest, AMapReleasedBeforeItsGeneratorIsForgotten)
{
    CRefPtr<JEnvMapGen> generator(new JEnvMapGen(32, JEnvMapGen::KindCube));
    CRefPtr<JEnvMap> map;
    generator->getEnvMap(map);
    map = nullptr;
    CRefPtr<JEnvMap> next;
    generator->getEnvMap(next);
    ASSERT_TRUE(next);
    // The test compares the generator and not the map's address, since a new map may be allocated
    // where the freed one was.
    EXPECT_EQ(next->getGenerator(), generator.get()) << "a new map; the freed one is not touched";
}

TEST_F(EnvMapGenTest, AGeneratorLeavesTheQueueWhenReleasedOrInvalidated)
{
    // Released between its update and the frame render.
    {
        CRefPtr<JGroup> world(new JGroup);
        CRefPtr<JEnvMapGen> generator(new JEnvMapGen(32, JEnvMapGen::KindCube));
        world->addChild(generator.get());
        world->attachChild(*generator);
        // From here on the world holds the last reference, so releasing the world destroys the
        // generator while it is still queued.
        generator = nullptr;
        world->update();
        ASSERT_EQ(JEnvMapGen::getQueuedCount(), 1u);
        world = nullptr;
        EXPECT_EQ(JEnvMapGen::getQueuedCount(), 0u);
        JEnvMapGen::renderQueued(); // nothing left to draw (and no device needed)
    }
    // Invalidated: out of the queue, and a one-shot render is kept.
    {
        CRefPtr<JGroup> world(new JGroup);
        CRefPtr<JEnvMapGen> generator(new JEnvMapGen(32, JEnvMapGen::KindCube));
        world->addChild(generator.get());
        world->attachChild(*generator);
        world->ensureValid();
        generator->ensureValid();
        world->update();
        ASSERT_EQ(JEnvMapGen::getQueuedCount(), 1u);
        EXPECT_EQ(generator->getUpdateMode(), 0);
        world->markChanged(); // the world's children are marked too
        // The mark takes the generator out of the queue before its image was made. Mode 1, already
        // used up by the update, is therefore set again, and the next update queues it once more.
        EXPECT_EQ(JEnvMapGen::getQueuedCount(), 0u);
        EXPECT_EQ(generator->getUpdateMode(), 1) << "the one-shot render moves to the next frame";
        world->update();
        EXPECT_EQ(JEnvMapGen::getQueuedCount(), 1u);
    }
}

// A child attached to a generator is drawn neither with the render flag false nor with it true.
// The counter in the child would show a generator that passes the normal traversal on as a plain
// group does.
TEST_F(EnvMapGenTest, TheNormalPassDrawsNothing)
{
    struct CCounting : JNode {
        void render(bool, IRenderContext&) override { ++renders; }
        int renders = 0;
    };
    CRefPtr<JEnvMapGen> generator(new JEnvMapGen(32, JEnvMapGen::KindCube));
    CRefPtr<CCounting> child(new CCounting);
    generator->addChild(child.get());
    generator->attachChild(*child);
    IRenderContext none;
    generator->render(false, none);
    generator->render(true, none);
    EXPECT_EQ(child->renders, 0);
}
