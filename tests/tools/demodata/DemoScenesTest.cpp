#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/render/model/ModelBlock.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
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

TEST(DemoScenes, TerrainTilesHoldTheVillageAndForestModelsAndTheForestMap)
{
    Brak::registerRenderSceneTypes();
    testsupport::TempDir game;
    const auto media = game.path() / "Media";
    demodata::writeDemoScenes(media);
    // The outside objects the tiles scene loads by name.
    game.write("Media/shaders/default.fx", "technique t {}");
    for (const char* name : {"tree", "house", "forest_floor"})
        game.write(std::string("Media/textures/terra/") + name + ".tga", "TGA");
    ASSERT_TRUE(Brak::mountResourceComponent(media.string().c_str()));
    {
        Brak::CRefPtr<Brak::JScene> scene = Brak::loadScene("terra/tiles3D.scn", nullptr);
        struct Case {
            const char* name;
            std::size_t children;
        };
        for (const Case& c : {Case{"2", 12}, Case{"4", 24}}) {
            SCOPED_TRACE(c.name);
            Brak::CRefPtr<Brak::JGroup> group;
            scene->find<Brak::JGroup>(c.name, group);
            EXPECT_EQ(group->getName(), c.name);
            ASSERT_EQ(group->getChildCount(), c.children);
            for (const auto& child : group->getChildren()) {
                auto* slot = dynamic_cast<Brak::JGroup*>(child.get());
                ASSERT_NE(slot, nullptr);
                ASSERT_GT(slot->getChildCount(), 0u);
            }
        }
        // A house: its roof and a chimney placeholder above the ground.
        Brak::CRefPtr<Brak::JGroup> village;
        scene->find<Brak::JGroup>("2", village);
        auto* house = dynamic_cast<Brak::JModelGroup*>(village->getChild(0));
        ASSERT_NE(house, nullptr);
        ASSERT_EQ(house->getChildCount(), 2u);
        EXPECT_NE(dynamic_cast<Brak::JModelGroup*>(house->getChild(0)), nullptr);
        EXPECT_EQ(house->getChild(1)->getName(), "chimney");
        Brak::CVector3<float> chimney;
        Brak::getRelativePosition(chimney, house->getChild(1), house);
        EXPECT_GT(chimney.y, 6.0f);
        ASSERT_EQ(house->getMaterials().size(), 1u);
        EXPECT_EQ(house->getMaterials()[0]->getTextureMaps().count("mainMap"), 1u);
        // A tree: one model of about twenty triangles.
        Brak::CRefPtr<Brak::JGroup> forest;
        scene->find<Brak::JGroup>("4", forest);
        auto* tree = dynamic_cast<Brak::JModelGroup*>(static_cast<Brak::JGroup*>(forest->getChild(0))->getChild(0));
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(tree->getData(), nullptr);
        Brak::CModelBlock block = Brak::readModelBlock(tree->getData()->getSource()->getData(),
                                                       tree->getData()->getSource()->getSize(), "tree");
        ASSERT_EQ(block.parts.size(), 1u);
        EXPECT_EQ(block.parts[0].faceCount, 20u);

        EXPECT_NE(dynamic_cast<Brak::JModelTextureMap*>(scene->namedTextureMaps.at("4").get()), nullptr);
    }
    Brak::clearResourceCaches();
    Brak::shutdownResourceSystem();
    Brak::setSceneFileTypes(nullptr);
}
