// Particle systems drawn on a headless 160 x 120 device with the demo
// game's particle material, effect and descriptions, over a puff texture
// written by the test.
#include "render_gl/material/MaterialFixture.h"
#include "render_gl/material/TextureFiles.h"

#include "engine/core/math/Random.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/particles/ParticleSystem.h"
#include "engine/render/scenefile/RenderSceneTypes.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace Brak;

namespace {

constexpr UINT kViewWidth = 160;
constexpr UINT kViewHeight = 120;

// The game's particle effects.
const char* const kDemoEffects[] = {"air_explosion.txt", "blimp_burn.txt", "blimp_explosion.txt",
    "building10_burn.txt", "building30_burn.txt", "building50_burn.txt", "building_burn.txt",
    "building_explosion.txt", "dust_smoke.txt", "flack_explosion.txt", "ground_explosion.txt", "object_burn.txt",
    "oil_burn.txt", "train_smoke.txt", "train_steam.txt", "unit_explosion.txt", "water_explosion.txt"};

// A cloud thrown towards the camera's right, fading out.
const char* const kCloud = R"(Material "particle_mat.txt"
Particle {
    Emit { Delay 0.02 Size { 0.5 0.5 } XForm { 0 0 -1 0  0 1 0 0  1 0 0 0  -2 0 0 1 } }
    LifeTime { Base 700 Variation 200 }
    Move { AngularVariation 60 Drag 0.001 Force { 0 -0.000005 0 } Speed 6 SpeedVariation 2 }
    Rotation { Speed 90 SpeedVariation 90 Variation 180 }
    Size { Base 0.7 FadeTime 300 GrowTime 100 Variation 0.2 }
})";

// Puffs standing where they are born, for longer than the tests run.
const char* const kStill = R"(Material "particle_mat.txt"
Particle {
    Emit { Delay 0.05 }
    LifeTime { Base 60000 }
    Size { Base 0.4 }
})";

// The lit pixels' count and their mean position.
struct CLitSpot {
    int count = 0;
    double x = 0, y = 0;
};

CLitSpot litSpot(const std::vector<std::uint32_t>& pixels, UINT width)
{
    CLitSpot spot;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if ((pixels[i] & 0xFFFFFFu) == 0)
            continue;
        ++spot.count;
        spot.x += double(i % width);
        spot.y += double(i / width);
    }
    if (spot.count > 0) {
        spot.x /= spot.count;
        spot.y /= spot.count;
    }
    return spot;
}

class ParticleRender : public materialtest::MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        params.BackBufferWidth = kViewWidth;
        params.BackBufferHeight = kViewHeight;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        // A soft white disc, opaque in the middle.
        dir.write("particles/puff.tga", texturetest::tgaFile(16, 16, 32, [](std::uint32_t x, std::uint32_t y) {
            const float dx = (float(x) - 7.5f) / 8.0f, dy = (float(y) - 7.5f) / 8.0f;
            const float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            return (std::uint32_t(std::lround(a * 255.0f)) << 24) | 0xFFFFFFu;
        }));
        ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));
        registerRenderSceneTypes();
        startDevice();
        setViewportSize(kViewWidth, kViewHeight);
        cameraHolder = new JGroup(CMatrix::createTranslation(CVector3<float>(0, 0, -10)));
        camera = new JCamera(1.0f, 1.0f, 100.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        root = new JGroup();
        setSceneRoot(CRefPtr<JNode>(root.get()));
        resetFrameState();
    }
    void TearDown() override
    {
        setSceneRoot(nullptr);
        root = nullptr;
        clearParticleCaches();
        device->SetTexture(0, nullptr);
        MaterialFixture::TearDown();
        setSceneFileTypes(nullptr);
    }

    // Black, then the root drawn through the plain context (which draws
    // each ordered batch at once).
    std::vector<std::uint32_t> drawScene()
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        advanceRenderFrame();
        camera->makeCurrent();
        IRenderContext plain;
        getRenderStats() = CRenderStats();
        root->render(true, plain);
        endScene();
        return readBack();
    }

    CRefPtr<JGroup> root;
};

TEST_F(ParticleRender, TheDemoEffectsLoadAndShareTwoMaterials)
{
    // Fires and fireballs share the warm fire material, the rest (smoke,
    // dust, steam, spray, flak) the plain puff material. The building burns
    // share their own, whose colour fades them out, and run on TimeScale 1.
    const std::set<std::string> fires = {"air_explosion.txt", "blimp_explosion.txt", "oil_burn.txt",
        "unit_explosion.txt"};
    const std::set<std::string> burns = {"blimp_burn.txt", "building10_burn.txt", "building30_burn.txt",
        "building50_burn.txt", "building_burn.txt", "object_burn.txt"};
    JMaterial2* shared[2] = {nullptr, nullptr};
    JMaterial2* burn = nullptr;
    for (const char* name : kDemoEffects) {
        SCOPED_TRACE(name);
        CRefPtr<JParticleSystem2> system;
        ASSERT_NO_THROW(loadParticleSystem(system, name, "particles"));
        ASSERT_NE(system->getMaterial(), nullptr);
        if (burns.count(name)) {
            if (!burn)
                burn = system->getMaterial();
            EXPECT_EQ(system->getMaterial(), burn);
            EXPECT_EQ(system->getTimeScale(), 1.0f);
            continue;
        }
        JMaterial2*& material = shared[fires.count(name)];
        if (!material)
            material = system->getMaterial();
        EXPECT_EQ(system->getMaterial(), material);
        EXPECT_FALSE(system->getDelaySlot().isEmpty());
        EXPECT_FALSE(system->getLifeTimeBaseSlot().isEmpty());
    }
    EXPECT_EQ(getParticleCacheSize(), std::size(kDemoEffects));
    ASSERT_NE(shared[0], shared[1]);
    ASSERT_NE(burn, nullptr);
    EXPECT_NE(burn, shared[0]);
    EXPECT_NE(burn, shared[1]);
    // The three effects compile and bind their shader technique.
    for (JMaterial2* material : {shared[0], shared[1], burn}) {
        ASSERT_NO_THROW(material->bindSemantics());
        ASSERT_NO_THROW(material->onResetDevice());
        EXPECT_NE(material->getTechnique(), nullptr);
        EXPECT_FALSE(material->hasFixedFunctionPass());
    }
}

TEST_F(ParticleRender, ACloneDrawsItsCloudThenLeavesItsParent)
{
    dir.write("particles/cloud.txt", kCloud);
    CRefPtr<JParticleSystem2> cloudTemplate;
    loadParticleSystem(cloudTemplate, "cloud.txt", "particles");
    CRefPtr<JSceneGraphObject> copy;
    cloudTemplate->clone(copy, nullptr);
    auto* cloud = static_cast<JParticleSystem2*>(copy.get());
    root->insertChildAt(cloud, 0);
    copy = nullptr;

    Brak::srand(1);
    for (int i = 0; i < 20; ++i)
        frameMove(20);
    ASSERT_GT(cloud->getLiveCount(), 0);
    const std::vector<std::uint32_t> pixels = drawScene();
    EXPECT_EQ(getRenderStats().drawCalls, 1) << "one draw for the one pass";
    EXPECT_EQ(getRenderStats().vertices, 4 * cloud->getLiveCount());
    EXPECT_EQ(getRenderStats().primitives, 2 * cloud->getLiveCount());
    EXPECT_TRUE(cloudTemplate->getParticles().empty()) << "the template never runs";

    // The edge rows and columns stay black; the middle holds the cloud.
    for (UINT x = 0; x < kViewWidth; ++x) {
        EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, 0), 0)) << x;
        EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, kViewHeight - 1), 0)) << x;
    }
    for (UINT y = 0; y < kViewHeight; ++y) {
        EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, 0, y), 0)) << y;
        EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, kViewWidth - 1, y), 0)) << y;
    }

    // Against the reference image, made once by this test (with
    // BRAK_WRITE_REFERENCE set) and checked by eye.
    const std::string reference = std::string(BRAK_TEST_SOURCE_DIR) + "/render_gl/particles/particle_cloud.tga";
    std::string bytes = texturetest::tgaFile(kViewWidth, kViewHeight, 24, [&](std::uint32_t x, std::uint32_t y) {
        return pixelAt(pixels, x, y) | 0xFF000000u;
    });
    if (std::getenv("BRAK_WRITE_REFERENCE")) {
        std::ofstream(reference, std::ios::binary) << bytes;
    }
    std::ifstream in(reference, std::ios::binary);
    ASSERT_TRUE(in.good()) << reference;
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(stored.size(), bytes.size());
    int lit = 0, off = 0;
    for (std::size_t i = 18; i < bytes.size(); ++i) {
        lit += static_cast<unsigned char>(stored[i]) > 16 ? 1 : 0;
        off += std::abs(int(static_cast<unsigned char>(stored[i])) - int(static_cast<unsigned char>(bytes[i]))) > 3;
    }
    EXPECT_GT(lit, 300) << "the cloud covers part of the picture";
    EXPECT_EQ(off, 0) << "channels more than 3 off the reference";

    // Switched off: the clone leaves its parent after its last particle.
    cloud->emitting = false;
    for (int i = 0; i < 60 && root->getChildCount() > 0; ++i)
        frameMove(20);
    EXPECT_EQ(root->getChildCount(), 0u);
}

// Particles live in their particle group's frame: wherever the group and
// the system stand, and however the group moves after they are born, they
// are drawn where that frame puts them, as a system without a group at that
// place draws them. A system emits from its own place, unless its group
// hangs in the system's frame: then from the group's.
TEST_F(ParticleRender, ParticlesAreDrawnWhereTheirGroupPutsThem)
{
    dir.write("particles/still.txt", kStill);
    CRefPtr<JParticleSystem2> stillTemplate;
    loadParticleSystem(stillTemplate, "still.txt", "particles");
    using V = CVector3<float>;
    struct CCase {
        const char* name;
        V systemAt;
        bool grouped;      // a particle group of its own, else none
        bool groupIsHolder; // the group is the system's own holder
        bool groupInHolder; // the group hangs under the system's holder
        V groupAt;
        V groupMovesBy;    // after the particles are born
        V seenAt;
    };
    const CCase cases[] = {
        {"no group", V(1, 0, 0), false, false, false, V(), V(), V(1, 0, 0)},
        {"the holder as group", V(1, 0, 0), true, true, false, V(1, 0, 0), V(), V(1, 0, 0)},
        {"the holder as group, moved", V(1, 0, 0), true, true, false, V(1, 0, 0), V(-2, 1, 0), V(-1, 1, 0)},
        {"a group elsewhere", V(1, 0, 0), true, false, false, V(-3, 1, 0), V(), V(1, 0, 0)},
        {"a group elsewhere, moved", V(1, 0, 0), true, false, false, V(-3, 1, 0), V(0, 2, 0), V(1, 2, 0)},
        {"a group elsewhere, the system moved", V(-1, -2, 0), true, false, false, V(2, 2, 0), V(-2, 1, 0),
            V(-3, -1, 0)},
        // The group hangs in the holder's frame: the puffs start at the group.
        {"a group in the holder", V(1, 0, 0), true, false, true, V(-3, 1, 0), V(), V(-2, 1, 0)},
        {"a group in the holder, moved", V(1, -1, 0), true, false, true, V(1, 0, 0), V(-4, 2, 0), V(-2, 1, 0)},
    };
    // The same puffs, born from the same random draws, at one place.
    const auto run = [&](const V& systemAt, const CCase* grouped) {
        CRefPtr<JGroup> holder(new JGroup(CMatrix::createTranslation(systemAt)));
        CRefPtr<JGroup> group;
        if (grouped && grouped->groupIsHolder)
            group = holder;
        else if (grouped)
            group = new JGroup(CMatrix::createTranslation(grouped->groupAt));
        CRefPtr<JSceneGraphObject> copy;
        stillTemplate->clone(copy, nullptr);
        CRefPtr<JParticleSystem2> system(static_cast<JParticleSystem2*>(copy.get()));
        system->removeWhenDone = false;
        system->setParticleGroup(group.get());
        holder->insertChildAt(system.get(), 0);
        root->insertChildAt(holder.get(), 0);
        if (group && grouped->groupInHolder)
            holder->insertChildAt(group.get(), 1);
        else if (group && group != holder)
            root->insertChildAt(group.get(), 1);
        Brak::srand(7);
        for (int i = 0; i < 10; ++i)
            frameMove(20);
        system->emitting = false;
        if (group)
            group->setTransform(CMatrix::createTranslation(grouped->groupAt + grouped->groupMovesBy));
        frameMove(20);
        EXPECT_GT(system->getLiveCount(), 0);
        const std::vector<std::uint32_t> pixels = drawScene();
        while (root->getChildCount() > 0)
            root->removeChildAt(0);
        return pixels;
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> want = run(c.seenAt, nullptr);
        const std::vector<std::uint32_t> got = run(c.systemAt, c.grouped ? &c : nullptr);
        const CLitSpot w = litSpot(want, kViewWidth), g = litSpot(got, kViewWidth);
        ASSERT_GT(w.count, 20) << "the reference puffs are in the picture";
        EXPECT_NEAR(g.count, w.count, w.count / 20 + 2);
        EXPECT_NEAR(g.x, w.x, 0.25);
        EXPECT_NEAR(g.y, w.y, 0.25);
        // Edge rows and columns stay black.
        for (UINT x = 0; x < kViewWidth; ++x) {
            EXPECT_EQ(pixelAt(got, x, 0) & 0xFFFFFFu, 0u) << x;
            EXPECT_EQ(pixelAt(got, x, kViewHeight - 1) & 0xFFFFFFu, 0u) << x;
        }
        for (UINT y = 0; y < kViewHeight; ++y) {
            EXPECT_EQ(pixelAt(got, 0, y) & 0xFFFFFFu, 0u) << y;
            EXPECT_EQ(pixelAt(got, kViewWidth - 1, y) & 0xFFFFFFu, 0u) << y;
        }
    }
}

} // namespace
