#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "support/TempDir.h"
#include "tools/demodata/DemoScenes.h"

#include <gtest/gtest.h>

using Q = Brak::CQuaternion<float>;

TEST(DemoScenes, DemoSceneLoadsWithCameraLightAndSpinningGroup)
{
    testsupport::TempDir game;
    demodata::writeDemoScenes(game.path() / "Media");
    ASSERT_TRUE(Brak::mountResourceComponent((game.path() / "Media").string().c_str()));
    {
        Brak::CRefPtr<Brak::JScene> scene = Brak::loadScene("Scenes/demo.scn", nullptr);
        Brak::CRefPtr<Brak::JCamera> camera;
        scene->find<Brak::JCamera>("Camera", camera);
        EXPECT_FLOAT_EQ(camera->getWorldMatrix()._43, -10.0f);
        Brak::CRefPtr<Brak::JDirectionalLight> sun;
        scene->find<Brak::JDirectionalLight>("Sun", sun);
        Brak::CRefPtr<Brak::JNode> spinner;
        scene->findNode("Spinner", spinner);
        EXPECT_TRUE(sun->getLitNodes().count(spinner->getParent()));

        auto* alpha = dynamic_cast<Brak::JAlpha*>(scene->alpha.get());
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 4000);
        auto* spin = dynamic_cast<Brak::JPRSTransform*>(spinner->getTransformSlot().get());
        ASSERT_NE(spin, nullptr);
        auto* turn = dynamic_cast<Brak::JPathInterpolator<Q>*>(spin->getRotationSlot().get());
        ASSERT_NE(turn, nullptr);
        EXPECT_EQ(turn->getAlpha(), alpha);
        ASSERT_EQ(turn->getPath()->getKeys().size(), 5u);
        // Half way: half a turn about the vertical axis.
        EXPECT_NEAR(turn->getPath()->getValueAt(0.5f).y, 1.0f, 1e-6f);

        Brak::CRefPtr<Brak::JNode> marker;
        scene->findNode("Marker", marker);
        EXPECT_EQ(marker->getParent(), spinner.get());
    }
    Brak::clearResourceCaches();
    Brak::shutdownResourceSystem();
}
