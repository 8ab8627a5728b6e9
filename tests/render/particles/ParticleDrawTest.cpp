/*
 * Checks what a particle system hands to the renderer: one batch at the centre of its bounds in
 * camera space, a draw list sorted by depth, and four vertices for each particle. The tests hang
 * systems below a scene root, step time with frameMove so that particles are born and age, and
 * then render or list them. A recording context stands in for both the renderer and the light
 * scope, so the order of their calls ends up in one log.
 */
#include "ParticleFixture.h"

#include "engine/core/scene/Camera.h"

#include <cmath>
#include <string>
#include <vector>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JGroup;
using Brak::JParticleSystem2;

namespace {

// Records the batches handed over, and the light scopes around them.
class CRecordingContext : public Brak::IRenderContext, public Brak::ILightScope {
public:
    void addBatch(const CVector3<float>& position, COrderedBatch& batch) override
    {
        positions.push_back(position);
        batches.push_back(&batch);
        log.push_back("batch");
    }
    void pushEffectLights(Brak::JNode&) override { log.push_back("push"); }
    void popEffectLights(Brak::JNode&) override { log.push_back("pop"); }
    void enableDeviceLights(Brak::JNode&) override { log.push_back("enable"); }
    void disableDeviceLights(Brak::JNode&) override { log.push_back("disable"); }
    std::vector<CVector3<float>> positions;
    std::vector<COrderedBatch*> batches;
    std::vector<std::string> log;
};

CMatrix translation(float x, float y, float z) { return CMatrix::createTranslation(CVector3<float>(x, y, z)); }

// A camera 5 units back on -z looking along +z, and a system with a
// material in a holder group placed at `at`.
class ParticleDrawTest : public particletest::ParticleFixture {
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        Brak::setViewportSize(160, 120);
        root = new JGroup();
        rig = new JGroup(translation(0, 0, -5));
        camera = new Brak::JCamera(1.0f, 1.0f, 100.0f);
        rig->insertChildAt(camera.get(), 0);
        root->insertChildAt(rig.get(), 0);
        Brak::setSceneRoot(CRefPtr<Brak::JNode>(root.get()));
        camera->makeCurrent();
    }
    // Lets go of the scene root and the nodes before the base class clears the caches and resets
    // the render core.
    void TearDown() override
    {
        Brak::setSceneRoot(nullptr);
        root = nullptr;
        rig = nullptr;
        camera = nullptr;
        ParticleFixture::TearDown();
    }

    // Appends the holder as the last child of root, so a test can take it off again by index. The
    // tree keeps the reference: the returned pointer must not be used once the holder is removed.
    // The delay is in seconds, the life in milliseconds.
    JParticleSystem2* place(const CMatrix& at, float delaySeconds = 1.0f, int life = 100)
    {
        auto* holder = new JGroup(at);
        root->insertChildAt(holder, root->getChildCount());
        auto* system = new JParticleSystem2();
        system->setDelay(delaySeconds);
        system->setLifeTimeBase(life);
        system->setMaterial(new Brak::JMaterial2(nullptr));
        holder->insertChildAt(system, 0);
        return system;
    }

    CRefPtr<JGroup> root;
    CRefPtr<JGroup> rig;
    CRefPtr<Brak::JCamera> camera;
};

TEST_F(ParticleDrawTest, RenderHandsOverOneBatchAtTheBoundsCentreInCameraSpace)
{
    // With the camera at z = -5 these stand at depths 15, -15 and 15, so the second fails only by
    // its place and the third only by its missing material.
    JParticleSystem2* seen = place(translation(1, 2, 10));
    JParticleSystem2* behind = place(translation(0, 0, -20));
    JParticleSystem2* bare = place(translation(0, 0, 10));
    bare->setMaterial(nullptr);
    CRecordingContext context;
    Brak::setLightScope(&context);
    seen->render(true, context);
    EXPECT_TRUE(context.batches.empty()) << "nothing alive yet";

    Brak::frameMove(10);
    camera->makeCurrent();
    seen->render(true, context);
    behind->render(true, context);
    bare->render(true, context);
    ASSERT_EQ(context.batches.size(), 1u) << "only the system in the frustum with a material";
    EXPECT_EQ(context.batches[0], static_cast<Brak::IRenderContext::COrderedBatch*>(seen));
    const Brak::CBoundingBox<float>& b = seen->getBounds();
    // The holder is shifted but not turned, so the centre moves by (1, 2, 10), and by 5 more in z
    // for the camera.
    EXPECT_FLOAT_EQ(context.positions[0].x, 1 + (b.min.x + b.max.x) * 0.5f);
    EXPECT_FLOAT_EQ(context.positions[0].y, 2 + (b.min.y + b.max.y) * 0.5f);
    EXPECT_FLOAT_EQ(context.positions[0].z, 15 + (b.min.z + b.max.z) * 0.5f);
    // The log also covers the renders that gave no batch: had one of them opened a light scope,
    // more entries would stand here.
    EXPECT_EQ(context.log, (std::vector<std::string>{"push", "batch", "pop"})) << "inside the effect light scope";
    Brak::setLightScope(nullptr);
}

TEST_F(ParticleDrawTest, QuadsGrowFadeTurnAndCarryTheirAge)
{
    struct CCase {
        const char* what;
        int grow, fade;
        float rotation;
        int frame;
        float size; // expected half width
    };
    // The two ramps multiply: at age 50 of 100, growing gives 0.5 and fading gives 0.5, hence 0.25
    // for both.
    const CCase cases[] = {
        {"full size", 0, 0, 0, 50, 1.0f},
        {"GrowTime 100 at age 50", 100, 0, 0, 50, 0.5f},
        {"FadeTime 100 with 25 left", 0, 100, 0, 75, 0.25f},
        {"both", 100, 100, 0, 50, 0.25f},
        {"turned a quarter", 0, 0, static_cast<float>(M_PI / 2), 50, 1.0f},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        JParticleSystem2* system = place(translation(0, 0, 0));
        system->setGrowTime(c.grow);
        system->setFadeTime(c.fade);
        system->setRotationBase(c.rotation);
        system->setSizeVariation(0);
        Brak::frameMove(static_cast<std::uint32_t>(c.frame));
        camera->makeCurrent();
        std::vector<JParticleSystem2::CParticle*> list;
        system->listForDraw(list);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_FLOAT_EQ(list[0]->depth, 5.0f) << "camera-space z";
        JParticleSystem2::CVertex v[4];
        system->writeQuads(list, v);
        const float s = c.size;
        // Corners P + a, P + b, P - a, P - b; a = (R + U) s, b = (R - U) s,
        // turned about the view axis.
        const float cosA = std::cos(c.rotation), sinA = std::sin(c.rotation);
        // Unturned, a = (s, s) and b = (s, -s). A quarter turn makes them (-s, s) and (s, s),
        // while each corner keeps its texture coordinates.
        const float ax = (cosA - sinA) * s, ay = (sinA + cosA) * s;
        const float bx = (cosA + sinA) * s, by = (sinA - cosA) * s;
        const float want[4][4] = {{ax, ay, 1, 0}, {bx, by, 1, 1}, {-ax, -ay, 0, 1}, {-bx, -by, 0, 0}};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(v[i].x, want[i][0], 1e-6);
            EXPECT_NEAR(v[i].y, want[i][1], 1e-6);
            EXPECT_EQ(v[i].z, 0.0f);
            EXPECT_EQ(v[i].u0, want[i][2]);
            EXPECT_EQ(v[i].v0, want[i][3]);
            // The share of life used up, such as 75 / 100 = 0.75.
            EXPECT_FLOAT_EQ(v[i].u1, static_cast<float>(c.frame) / 100.0f);
            EXPECT_EQ(v[i].v1, list[0]->random);
        }
        // Takes this case's system out, so the next frameMove steps only the new one.
        root->removeChildAt(root->getChildCount() - 1);
    }
}

TEST_F(ParticleDrawTest, TheListHoldsTheLiveParticlesFarthestFirst)
{
    JParticleSystem2* system = place(translation(0, 0, 0), 0.01f, 1000);
    system->setSpeed(1000); // along +z, away from the camera
    // Births fall at 0, 10 and 20, and each particle moves by the whole step in which it is born.
    // They end at z = 30, 20 and 10, which is depth 35, 25 and 15.
    for (int i = 0; i < 3; ++i)
        Brak::frameMove(10);
    camera->makeCurrent();
    std::vector<JParticleSystem2::CParticle*> list;
    system->listForDraw(list);
    ASSERT_EQ(list.size(), 3u);
    // The oldest moved farthest.
    EXPECT_EQ(list[0]->birth, 0);
    EXPECT_EQ(list[2]->birth, 20);
    EXPECT_FLOAT_EQ(list[0]->depth, 5 + 30.0f);
}

} // namespace
