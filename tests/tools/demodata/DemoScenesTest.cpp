#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/SkinnedModel.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/sound/Sound3D.h"
#include "support/TempDir.h"
#include "tools/demodata/DemoAircraft.h"
#include "tools/demodata/DemoScenes.h"

#include <gtest/gtest.h>

#include <cmath>

using Q = Brak::CQuaternion<float>;

// The aircraft scene as the game folder holds it: the demo's descriptions
// and effects (the package's sources) beside the written Media folder.
// Pictures and sounds are not read until a device exists.
TEST(DemoScenes, DemoSceneLoadsTheLitAircraftWithItsPropellerBannerSoundEmittersTrailAndFlare)
{
    testsupport::TempDir game;
    demodata::writeDemoScenes(game.path() / "Media");
    // The trail's ribbon picture comes from the particle texture tool; the
    // scene only names it.
    game.write("Media/FX/SMOKETRAIL.TGA", "stands for the picture");
    ASSERT_TRUE(Brak::mountResourceComponent(BRAK_DEMO_DATA_DIR));
    ASSERT_TRUE(Brak::mountResourceComponent((game.path() / "Media").string().c_str()));
    Brak::registerRenderSceneTypes();
    {
        Brak::CRefPtr<Brak::JScene> scene = Brak::loadScene("Scenes/demo.scn", nullptr);
        EXPECT_EQ(scene->namedNodes.count("Camera"), 0u) << "a viewer frames it";

        Brak::CRefPtr<Brak::JDirectionalLight> sun;
        scene->find<Brak::JDirectionalLight>("Sun", sun);
        Brak::CRefPtr<Brak::JGroup> aircraft;
        scene->find<Brak::JGroup>("Aircraft", aircraft);
        EXPECT_TRUE(sun->getLitNodes().count(aircraft->getParent()));

        // Fuselage, wings and tail in one model of three effect materials.
        auto* body = dynamic_cast<Brak::JModelGroup*>(aircraft->getChild(0));
        ASSERT_NE(body, nullptr);
        ASSERT_EQ(body->getMaterials().size(), 3u);
        for (const auto& material : body->getMaterials())
            EXPECT_NE(material->getEffect(), nullptr);
        Brak::CBoundingBox<float> box;
        aircraft->getBoundingBox(box);
        EXPECT_NEAR(box.max.x - box.min.x, 20.8f, 1e-3f) << "the wingspan";

        // Five turns in the alpha's four seconds: at 1.5 s, 675 degrees.
        auto* alpha = dynamic_cast<Brak::JAlpha*>(scene->alpha.get());
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 4000);
        Brak::CRefPtr<Brak::JGroup> propeller;
        scene->find<Brak::JGroup>("Propeller", propeller);
        auto* spin = dynamic_cast<Brak::JPRSTransform*>(propeller->getTransformSlot().get());
        ASSERT_NE(spin, nullptr);
        auto* turn = dynamic_cast<Brak::JPathInterpolator<Q>*>(spin->getRotationSlot().get());
        ASSERT_NE(turn, nullptr);
        EXPECT_EQ(turn->getAlpha(), alpha);
        const Q at = turn->getPath()->getValueAt(0.375f);
        const float half = 675.0f * 3.14159265f / 360.0f;
        EXPECT_NEAR(std::fabs(at.z), std::fabs(std::sin(half)), 1e-4f);
        EXPECT_NEAR(std::fabs(at.w), std::fabs(std::cos(half)), 1e-4f);
        EXPECT_LT(at.z * at.w, 0.0f);

        Brak::CRefPtr<Brak::JSound3D> engine;
        scene->find<Brak::JSound3D>("Engine sound", engine);
        EXPECT_TRUE(engine->isLooping());
        EXPECT_NE(engine->getSoundDataSlot().get(), nullptr);
        EXPECT_FLOAT_EQ(engine->getTransformSlot().get()->getValue()._43,
            propeller->getTransformSlot().get()->getValue()._43) << "at the hub";

        // The emitters name particle descriptions of the demo folder.
        for (const char* effect : {demodata::kFireEffect, demodata::kSmokeEffect}) {
            Brak::CRefPtr<Brak::JNode> emitter;
            scene->findNode(effect, emitter);
            EXPECT_EQ(emitter->getParent(), aircraft.get()) << effect;
            EXPECT_TRUE(Brak::resourceFileExists(effect, nullptr)) << effect;
        }
        // The banner: a skinned sheet on a chain of four bones, all but the
        // first swinging with the alpha.
        Brak::CRefPtr<Brak::JSkinnedModel> banner;
        scene->find<Brak::JSkinnedModel>("Banner", banner);
        EXPECT_NE(banner->getMesh(), nullptr);
        ASSERT_EQ(banner->getMaterials().size(), 1u);
        ASSERT_EQ(banner->getBones().size(), 4u);
        for (std::size_t b = 1; b < 4; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(banner->getBones()[b]->getParent(), banner->getBones()[b - 1].get());
            auto* swing = dynamic_cast<Brak::JPRSTransform*>(banner->getBones()[b]->getTransformSlot().get());
            ASSERT_NE(swing, nullptr);
            auto* wave = dynamic_cast<Brak::JPathInterpolator<Q>*>(swing->getRotationSlot().get());
            ASSERT_NE(wave, nullptr);
            EXPECT_EQ(wave->getAlpha(), alpha);
        }

        // The trail's source goes once round the aircraft in the four seconds.
        Brak::CRefPtr<Brak::JNode> source;
        scene->findNode(demodata::kTrailSource, source);
        auto* round = dynamic_cast<Brak::JPRSTransform*>(source->getParent()->getTransformSlot().get());
        ASSERT_NE(round, nullptr);
        auto* circuit = dynamic_cast<Brak::JPathInterpolator<Q>*>(round->getRotationSlot().get());
        ASSERT_NE(circuit, nullptr);
        EXPECT_EQ(circuit->getAlpha(), alpha);
        EXPECT_NEAR(std::fabs(circuit->getPath()->getValueAt(0.5f).y), 1.0f, 1e-6f) << "half way round";
        EXPECT_NE(scene->namedTextureMaps.count(demodata::kTrailSource), 0u);

        const auto flare = scene->namedTextureMaps.find("Flare");
        ASSERT_NE(flare, scene->namedTextureMaps.end());
        auto* map = dynamic_cast<Brak::JModelTextureMap*>(flare->second.get());
        ASSERT_NE(map, nullptr);
        EXPECT_NE(map->getTextureSlot().get(), nullptr);
    }
    Brak::clearResourceCaches();
    Brak::shutdownResourceSystem();
    Brak::setSceneFileTypes(nullptr);
}
