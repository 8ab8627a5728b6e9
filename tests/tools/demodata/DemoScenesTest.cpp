/*
 * Checks the demo's scene files by writing them, loading them back through the engine and
 * inspecting the objects that result; no device is created. Each test writes the scenes into a
 * fresh temporary folder, mounts it as a resource component, registers the render scene types and
 * loads scenes by name. Mounts, resource caches and registered types outlive a single test, so
 * each test releases its scene references in an inner block and then undoes that state. The last
 * test goes below the scene objects and walks the collision tree stored in a model's block to
 * learn whether a point is solid.
 */
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/render/model/ModelBlock.h"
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
#include <utility>

using Q = Brak::CQuaternion<float>;

// The aircraft scene as the game folder holds it: the demo's descriptions
// and effects (the package's sources) beside the written Media folder.
// Pictures and sounds are not read until a device exists.
TEST(DemoScenes, DemoSceneLoadsTheLitAircraftWithItsPropellerBannerSoundEmittersTrailAndFlare)
{
    // Declared first so that it is destroyed last: the folder is removed only after the resource
    // system that mounts it has been shut down at the end of the test.
    testsupport::TempDir game;
    demodata::writeDemoScenes(game.path() / "Media");
    // The trail's ribbon picture comes from the particle texture tool; the
    // scene only names it.
    game.write("Media/fx/SMOKETRAIL.TGA", "stands for the picture");
    ASSERT_TRUE(Brak::mountResourceComponent(BRAK_DEMO_DATA_DIR));
    ASSERT_TRUE(Brak::mountResourceComponent((game.path() / "Media").string().c_str()));
    // Has to come before loadScene, since the checks below cast the loaded objects to render
    // classes such as JModelGroup and JSkinnedModel.
    Brak::registerRenderSceneTypes();
    {
        // The scene and the references taken from it live in this block, so they are released
        // before the caches are cleared below.
        Brak::CRefPtr<Brak::JScene> scene = Brak::loadScene("Scenes/demo.scn", nullptr);
        EXPECT_EQ(scene->namedNodes.count("Camera"), 0u) << "a viewer frames it";

        Brak::CRefPtr<Brak::JDirectionalLight> sun;
        scene->find<Brak::JDirectionalLight>("Sun", sun);
        Brak::CRefPtr<Brak::JGroup> aircraft;
        scene->find<Brak::JGroup>("Aircraft", aircraft);
        // The lit set holds the aircraft's parent, not the aircraft itself, so a change of nesting
        // in the written scene has to keep the light's list in step.
        EXPECT_TRUE(sun->getLitNodes().count(aircraft->getParent()));

        // Fuselage, wings and tail in one model of three effect materials.
        auto* body = dynamic_cast<Brak::JModelGroup*>(aircraft->getChild(0));
        // An assertion and not an expectation, because the lines below dereference the pointer.
        // The model is found by position, so it must stay the aircraft's first child.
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
        // The duration is in milliseconds. The path positions used below are fractions of it, so
        // 1.5 s is 1500 / 4000 = 0.375.
        EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 4000);
        Brak::CRefPtr<Brak::JGroup> propeller;
        scene->find<Brak::JGroup>("Propeller", propeller);
        auto* spin = dynamic_cast<Brak::JPRSTransform*>(propeller->getTransformSlot().get());
        ASSERT_NE(spin, nullptr);
        auto* turn = dynamic_cast<Brak::JPathInterpolator<Q>*>(spin->getRotationSlot().get());
        ASSERT_NE(turn, nullptr);
        // The controller must hold the scene's own alpha, not an equal copy. The banner's bones
        // and the trail's circuit are held to the same object below, which keeps them on one
        // clock.
        EXPECT_EQ(turn->getAlpha(), alpha);
        const Q at = turn->getPath()->getValueAt(0.375f);
        // A unit quaternion holds the sine and cosine of half the turned angle. Five turns are
        // 1800 degrees, of which 0.375 is 675, so the half angle is 337.5 degrees; dividing by 360
        // instead of 180 does the halving and the change to radians in one step.
        const float half = 675.0f * 3.14159265f / 360.0f;
        // Magnitudes are compared because q and -q are the same rotation and the path may return
        // either. Here the sine is about -0.383 and the cosine about 0.924.
        EXPECT_NEAR(std::fabs(at.z), std::fabs(std::sin(half)), 1e-4f);
        EXPECT_NEAR(std::fabs(at.w), std::fabs(std::cos(half)), 1e-4f);
        // Fixes the direction of the spin, which the magnitudes leave open. The product of z and w
        // keeps its sign when the whole quaternion is negated, yet changes it when the propeller
        // turns the other way: -0.383 * 0.924 is below zero, the reverse spin gives the same size
        // above zero.
        EXPECT_LT(at.z * at.w, 0.0f);

        Brak::CRefPtr<Brak::JSound3D> engine;
        scene->find<Brak::JSound3D>("Engine sound", engine);
        EXPECT_TRUE(engine->isLooping());
        EXPECT_NE(engine->getSoundDataSlot().get(), nullptr);
        // _43 is the z translation in a Direct3D style matrix, so only the place along the z axis
        // is compared; a sideways or vertical offset would pass.
        EXPECT_FLOAT_EQ(engine->getTransformSlot().get()->getValue()._43,
            propeller->getTransformSlot().get()->getValue()._43) << "at the hub";

        // The emitters name particle descriptions of the demo folder.
        for (const char* effect : {demodata::kFireEffect, demodata::kSmokeEffect}) {
            // One string serves twice: it is the emitter's node name in the scene and the path of
            // its particle description, so renaming either side alone breaks one of the two checks
            // below.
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
        // Starts at 1 because bone 0 is the root of the chain and has no bone before it. Each
        // later bone must hang from the one before, so that a swing carries on down the sheet.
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
        // The rotation sits on the source's parent, not on the source: turning the parent is what
        // carries the source round in a circle.
        auto* round = dynamic_cast<Brak::JPRSTransform*>(source->getParent()->getTransformSlot().get());
        ASSERT_NE(round, nullptr);
        auto* circuit = dynamic_cast<Brak::JPathInterpolator<Q>*>(round->getRotationSlot().get());
        ASSERT_NE(circuit, nullptr);
        EXPECT_EQ(circuit->getAlpha(), alpha);
        // Half of one turn about y is 180 degrees, whose half angle is 90, so y is sin 90 = 1 and
        // the other components vanish. The sign may be either, as q and -q are the same rotation.
        EXPECT_NEAR(std::fabs(circuit->getPath()->getValueAt(0.5f).y), 1.0f, 1e-6f) << "half way round";
        // The trail's texture map is registered under the same name as its source node, so the two
        // names have to change together.
        EXPECT_NE(scene->namedTextureMaps.count(demodata::kTrailSource), 0u);

        const auto flare = scene->namedTextureMaps.find("Flare");
        ASSERT_NE(flare, scene->namedTextureMaps.end());
        auto* map = dynamic_cast<Brak::JModelTextureMap*>(flare->second.get());
        ASSERT_NE(map, nullptr);
        EXPECT_NE(map->getTextureSlot().get(), nullptr);
    }
    // Runs after the block above has let go of the scene. Without it the next test would start
    // with this test's mounts, cached resources and registered types, while the folder behind them
    // is gone.
    Brak::clearResourceCaches();
    Brak::shutdownResourceSystem();
    Brak::setSceneFileTypes(nullptr);
}

// The cut-scene as read back from its file: its sun shines on the plane (a
// light lights only its lit nodes), and since the scene stays in the
// mission world after its end, nothing of it shows then: the plane hides
// at the end of the time line and the scene brings no ground of its own.
TEST(DemoScenes, TheFlybyPlaneIsLitAndGoneAtTheEnd)
{
    testsupport::TempDir game;
    demodata::writeDemoScenes(game.path() / "Media");
    ASSERT_TRUE(Brak::mountResourceComponent(BRAK_DEMO_DATA_DIR));
    ASSERT_TRUE(Brak::mountResourceComponent((game.path() / "Media").string().c_str()));
    Brak::registerRenderSceneTypes();
    {
        Brak::CRefPtr<Brak::JScene> scene = Brak::loadScene("Scenes/cut_flyby.scn", nullptr);
        Brak::CRefPtr<Brak::JDirectionalLight> sun;
        scene->find<Brak::JDirectionalLight>("Sun", sun);
        Brak::CRefPtr<Brak::JNode> plane;
        scene->findNode("plane", plane);
        EXPECT_TRUE(sun->getLitNodes().count(plane.get()));
        EXPECT_EQ(scene->namedNodes.count("ground"), 0u);
        // Looks at the scene's direct children only: each must be the plane itself or something
        // other than a model. A model nested inside another group would not be noticed here.
        for (const auto& child : scene->getChildren())
            EXPECT_TRUE(child.get() == plane.get() || !dynamic_cast<Brak::JModelGroup*>(child.get()))
                << child->getName() << ": a model that would stay in the world";

        auto* alpha = dynamic_cast<Brak::JAlpha*>(scene->alpha.get());
        ASSERT_NE(alpha, nullptr);
        // The plane's visibility is a path of bool values driven by the scene's alpha, so the
        // hiding is part of the animation and needs no code at the end.
        auto* shown = dynamic_cast<Brak::JPathInterpolator<bool>*>(plane->getVisibleSlot().get());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->getAlpha(), alpha);
        // Samples both sides of the switch: still visible at 0.999 and hidden at exactly 1.0, so
        // the plane must not vanish before the last moment of the time line.
        for (const auto& [t, visible] : {std::pair{0.0f, true}, std::pair{0.5f, true}, std::pair{0.999f, true},
                                         std::pair{1.0f, false}})
            EXPECT_EQ(shown->getPath()->getValueAt(t), visible) << "at " << t;
    }
    Brak::clearResourceCaches();
    Brak::shutdownResourceSystem();
    Brak::setSceneFileTypes(nullptr);
}

// Loads the tiles scene and looks up its groups by the names "2" (village) and "4" (forest),
// checking their child counts first and then one house and one tree in detail. Only the written
// Media folder is mounted, not the demo data folder, so the effect and textures the scene refers
// to are created by the test itself.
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
            // Every child must be a group with something in it; a right count of empty slots would
            // not do. The casts and first-child lookups further down rely on this loop having
            // passed.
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
        // The order of the two children matters: index 0 is the roof model and index 1 the chimney
        // node.
        ASSERT_EQ(house->getChildCount(), 2u);
        EXPECT_NE(dynamic_cast<Brak::JModelGroup*>(house->getChild(0)), nullptr);
        EXPECT_EQ(house->getChild(1)->getName(), "chimney");
        Brak::CVector3<float> chimney;
        // Measured relative to the house and not to the tile, so where the house stands in the
        // village has no effect on the height.
        Brak::getRelativePosition(chimney, house->getChild(1), house);
        EXPECT_GT(chimney.y, 6.0f);
        ASSERT_EQ(house->getMaterials().size(), 1u);
        EXPECT_EQ(house->getMaterials()[0]->getTextureMaps().count("mainMap"), 1u);
        // A tree: one model of about twenty triangles.
        Brak::CRefPtr<Brak::JGroup> forest;
        scene->find<Brak::JGroup>("4", forest);
        // The static_cast is valid because the loop above has already asserted that each child of
        // this group is a JGroup with at least one child.
        auto* tree = dynamic_cast<Brak::JModelGroup*>(static_cast<Brak::JGroup*>(forest->getChild(0))->getChild(0));
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(tree->getData(), nullptr);
        // Parses the model's stored bytes directly, which gives the face count without a device or
        // a created mesh.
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

namespace {

// The content of the leaf of model's collision tree a point (in the
// model's frame) falls in, as the engine walks the tree (in front of a
// plane: its front child); 0 with a failure when the model has no tree.
std::uint32_t collisionContent(const Brak::JModelGroup& model, const Brak::CVector3<float>& p)
{
    const Brak::CModelBlock block = Brak::readModelBlock(model.getData()->getSource()->getData(),
                                                         model.getData()->getSource()->getSize(), model.getName());
    // Without this check the walk below would read node 0 of an empty list. The failure is not
    // fatal, so the caller still gets a 0, which reads as empty space.
    if (block.collisionNodes.empty()) {
        ADD_FAILURE() << model.getName() << " has no collision tree";
        return 0;
    }
    std::uint32_t i = 0;
    // Guards against a cycle in the child indices. A proper tree of n nodes reaches a leaf within
    // n steps, so using up n + 1 steps proves that some node was visited twice.
    for (std::size_t steps = 0; steps <= block.collisionNodes.size(); ++steps) {
        const Brak::CBlockTreeNode& n = block.collisionNodes[i];
        if (n.front == Brak::kNoChild && n.back == Brak::kNoChild)
            return n.content;
        // With one child missing the walk takes the other whatever the plane says; only with both
        // present does the side decide. For a plane y = 8 (b = 1, d = -8) a point at y = 9 gives 1
        // and goes to the front, one at y = 7 gives -1 and goes to the back. A point exactly on
        // the plane gives 0 and counts as behind.
        const bool front =
            n.back == Brak::kNoChild || (n.front != Brak::kNoChild && n.a * p.x + n.b * p.y + n.c * p.z + n.d > 0);
        i = front ? n.front : n.back;
    }
    ADD_FAILURE() << model.getName() << "'s tree has a loop";
    return 0;
}

} // namespace

// Rockets and rounds strike the bridge's span, the aircraft's fuselage,
// wing and tailplane, the depot's tank, the houses' walls, the hangar, the
// train's and the column's units and the ships' hulls and deck houses (the
// "low" models the ships test segments with): their models carry
// collision trees that hold them solid and leave the air around them empty.
TEST(DemoScenes, TheTargetsOfRoundsAndRocketsAreSolid)
{
    Brak::registerRenderSceneTypes();
    testsupport::TempDir game;
    const auto media = game.path() / "Media";
    demodata::writeDemoScenes(media);
    game.write("Media/shaders/default.fx", "technique t {}");
    game.write("Media/shaders/disc.fx", "technique t {}");
    ASSERT_TRUE(Brak::mountResourceComponent(media.string().c_str()));
    {
        // Solid and empty points are chosen to bracket surfaces, so that a tree which is solid or
        // empty everywhere fails. On the depot tank's axis, for example, y = 8.5 is solid and y =
        // 10 is empty, which puts the top between them. When a model's size changes, its points
        // have to be checked against the new shape.
        struct Case {
            const char* file;
            const char* node;
            Brak::CVector3<float> point;
            bool solid;
        };
        // Points in each model's own frame (the aircraft's boxes are four
        // metres a unit).
        const Case cases[] = {
            {"Models/Buildings/bridge.scn", "span01", {5, 6.5f, 0}, true},
            {"Models/Buildings/bridge.scn", "span01", {-29, 6.5f, 3}, true},
            {"Models/Buildings/bridge.scn", "span01", {10, 7.8f, -3.8f}, true},
            {"Models/Buildings/bridge.scn", "span01", {0, 3, 0}, false},
            {"Models/Buildings/bridge.scn", "span01", {0, 9, 0}, false},
            {"Models/Buildings/bridge.scn", "span01", {0, 6.5f, 5}, false},
            {"Models/Buildings/bridge.scn", "span01", {31, 6.5f, 0}, false},
            {"Models/Aircrafts/demo_fighter.scn", "Fuselage1", {0, 0, 0}, true},
            {"Models/Aircrafts/demo_fighter.scn", "Fuselage1", {0.5f, 0.5f, 6.0f}, true},
            {"Models/Aircrafts/demo_fighter.scn", "Fuselage1", {0, 2.0f, 0}, false},
            {"Models/Aircrafts/demo_fighter.scn", "Fuselage1", {0, 0, 8.0f}, false},
            {"Models/Aircrafts/demo_fighter.scn", "Wing1", {-9.0f, 0, 1.0f}, true},
            {"Models/Aircrafts/demo_fighter.scn", "Wing1", {9.0f, 0, 1.0f}, true},
            {"Models/Aircrafts/demo_fighter.scn", "Wing1", {9.0f, 0, -2.0f}, false},
            {"Models/Aircrafts/demo_fighter.scn", "Wing1", {11.0f, 0, 1.0f}, false},
            {"Models/Aircrafts/demo_fighter.scn", "Elevator1", {3.0f, 0, -7.0f}, true},
            {"Models/Aircrafts/demo_fighter.scn", "Elevator1", {3.0f, 1.0f, -7.0f}, false},
            {"Models/Aircrafts/demo_enemy.scn", "Fuselage1", {0, 0, -7.0f}, true},
            {"Models/Aircrafts/demo_enemy.scn", "Wing1", {-5.0f, 0.1f, 0}, true},
            {"Models/Aircrafts/demo_bomber.scn", "Wing1", {-15.0f, 0, 2.0f}, true},
            {"Models/Aircrafts/demo_jet.scn", "Fuselage1", {0, 1.0f, 0}, true},
            {"Models/Buildings/depot.scn", "tank01", {5, 4, 2}, true},
            {"Models/Buildings/depot.scn", "tank01", {0, 8.5f, 0}, true},
            {"Models/Buildings/depot.scn", "tank01", {0, 10, 0}, false},
            {"Models/Buildings/depot.scn", "tank01", {0, 4, 5}, false},
            {"Models/Buildings/depot.scn", "flakpos01", {0, 0.6f, 0}, true},
            {"Models/Buildings/house_gun.scn", "walls", {0, 4, 0}, true},
            {"Models/Buildings/house_gun.scn", "walls", {7, 4, 0}, false},
            {"Models/Buildings/house_wide.scn", "walls", {7, 3, 4}, true},
            {"Models/Buildings/shed.scn", "walls", {0, 2, 0}, true},
            {"Models/Buildings/airfield.scn", "hangar01", {10, 5, -5}, true},
            {"Models/Buildings/airfield.scn", "hangar01", {0, 12, 0}, true},
            {"Models/Buildings/airfield.scn", "hangar01", {0, 14, 0}, false},
            {"Models/Machinery/loco.scn", "!", {0, 2, 0}, true},
            {"Models/Machinery/loco.scn", "!", {0, 0.5f, -4.5f}, true},
            {"Models/Machinery/loco.scn", "!", {0, 5, 0}, false},
            {"Models/Machinery/loco.scn", "!", {2, 2, 0}, false},
            {"Models/Machinery/wagon.scn", "!", {1, 3, 4}, true},
            {"Models/Machinery/wagon.scn", "!", {0, 2, 6}, false},
            {"Models/Machinery/truck.scn", "!", {0, 1.5f, 0}, true},
            {"Models/Machinery/truck.scn", "!", {0, 3.5f, 0}, false},
            {"Models/Machinery/flaktruck.scn", "!", {0, 1, -2}, true},
            {"Models/Ships/gunboat.scn", "low1", {0, 0, 0}, true},
            {"Models/Ships/gunboat.scn", "low1", {0, 2, 25}, true},
            {"Models/Ships/gunboat.scn", "low1", {0, 4, 20}, false},
            {"Models/Ships/gunboat.scn", "low1", {6, 0, 0}, false},
            {"Models/Ships/gunboat.scn", "low2", {0, 5, 0}, true},
            {"Models/Ships/gunboat.scn", "low2", {0, 5, 10}, false},
            {"Models/Ships/transport.scn", "low1", {0, 0, 0}, true},
            {"Models/Ships/transport.scn", "low1", {0, 6, 20}, false},
            {"Models/Ships/transport.scn", "low2", {0, 6, -25}, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.file) + " " + c.node);
            Brak::CRefPtr<Brak::JScene> scene = Brak::loadScene(c.file, nullptr);
            Brak::CRefPtr<Brak::JModelGroup> model;
            scene->find<Brak::JModelGroup>(c.node, model);
            ASSERT_NE(model, nullptr);
            ASSERT_NE(model->getData(), nullptr);
            // Any content other than 0 counts as solid; which value it is does not matter. A
            // mismatch is reported with its point and the remaining cases still run, whereas a
            // missing model or missing data above ends the test.
            EXPECT_EQ(collisionContent(*model, c.point) != 0, c.solid)
                << "(" << c.point.x << ", " << c.point.y << ", " << c.point.z << ")";
        }
    }
    Brak::clearResourceCaches();
    Brak::shutdownResourceSystem();
    Brak::setSceneFileTypes(nullptr);
}
