// The aircraft's own model loading: the scene copy, query flags, the
// animation length, flames only for jets, own gear components, the frozen
// box, the player's ground shadow and a missing scene.
#include "AircraftFixture.h"

#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/render/model/ModelGroup.h"
#include "support/TextureFiles.h"
#include "tools/demodata/DemoModels.h"

#include <map>

using namespace Brak;
using namespace aircrafttest;

namespace {

// The scenes served under their file names; others from the scene cache.
std::map<std::string, CRefPtr<JScene>>& served()
{
    // One map lives for the whole test program, so whatever a test registers stays until it is
    // cleared; TearDown() does that, or the next test would be served this one's scenes.
    static std::map<std::string, CRefPtr<JScene>> scenes;
    return scenes;
}

// The scene loader the fixture installs, trying three sources in order: a scene registered under
// exactly this name, the scene cache for other aircraft models, and the in-memory flash scene for
// everything else. An unregistered model name therefore reaches the real file lookup and fails
// there, which the missing-scene test relies on.
CRefPtr<JScene> serve(const std::string& name)
{
    auto it = served().find(name);
    if (it != served().end())
        return it->second;
    // Comparing with 0 makes this a prefix test: a name without the folder gives npos, and one
    // with it further in gives a larger position.
    if (name.find("Models/Aircrafts/") == 0)
        return loadScene(name, nullptr);
    return flashScene(name);
}

class AircraftModel : public AircraftFixture {
protected:
    void SetUp() override
    {
        AircraftFixture::SetUp();
        // Must follow the base SetUp(), which installs flashScene as the loader and would replace
        // this one.
        setAircraftSceneLoader(&serve);
        dir.write("Textures/airplaneshadow2.tga", testsupport::texturefiles::tga(4, 4, 32, [](unsigned, unsigned, unsigned, unsigned) { return 0x80000000u; }));
    }
    void TearDown() override
    {
        served().clear();
        AircraftFixture::TearDown();
    }
    // The synthetic model with an animation alpha, served for type.
    CRefPtr<JScene> serveModel(const std::string& type)
    {
        // The map and the caller hold the same scene object, so a test can still add nodes to it
        // after this call, as long as it does so before the aircraft loads its model.
        CRefPtr<JScene> scene = model();
        scene->alpha = new JAlpha(1, 1000, 0);
        served()["Models/Aircrafts/" + type + ".scn"] = scene;
        return scene;
    }
    static JScene* modelOf(JAircraft& a) { return static_cast<JScene*>(a.model.get()); }
};

TEST_F(AircraftModel, LoadsAPickableCopyWithItsOwnAnimation)
{
    CRefPtr<JScene> shared = serveModel("testplane");
    JAircraft* a = create("testplane");
    a->ensureValid();
    JScene* m = modelOf(*a);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m, shared.get());
    EXPECT_EQ(m->getParent(), a);
    EXPECT_TRUE(a->isSetUp());
    EXPECT_EQ(m->getFlagValue(2), 0xFFFFFFFFu);
    EXPECT_EQ(m->namedNodes.at("Wing1")->getFlagValue(2), 0xFFFFFFFFu) << "children too";
    auto* alpha = dynamic_cast<JAlpha*>(m->alpha.get());
    ASSERT_NE(alpha, nullptr);
    // The served alpha runs for 1000 ms and the loaded copy's for 2000, so the length was changed
    // on an alpha the copy owns.
    EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 2000);
    EXPECT_EQ(static_cast<JAlpha*>(shared->alpha.get())->getIncreasingAlphaDuration(), 1000)
        << "the shared scene keeps its length";
    EXPECT_TRUE(a->fireGroups.empty()) << "no flames for a propeller type";
    EXPECT_TRUE(terrain.groundShadows.empty()) << "only the player's aircraft has a shadow";

    // The box is frozen before the parts are set up.
    EXPECT_FALSE(m->getBoundingBoxSlot().isEmpty());
    // Not empty but also not connected: the slot holds a fixed box and no component feeds it a new
    // one.
    EXPECT_FALSE(m->getBoundingBoxSlot().isConnected());

    // The gear of two aircraft of the type animates apart.
    JAircraft* b = create("testplane");
    b->ensureValid();
    // The leg is the first child that model() hangs under Shassi1, and its transform is the
    // animated one; the gear node's own transform is a constant.
    const auto leg = [](JAircraft& x) {
        auto* gear = static_cast<JGroup*>(modelOf(x)->namedNodes.at("Shassi1").get());
        return gear->getChildren().at(0).get();
    };
    const auto* legA = leg(*a);
    const auto* legB = leg(*b);
    // Both must exist first, because a null on one side only would also count as different below.
    ASSERT_TRUE(legA->getTransformSlot().get() && legB->getTransformSlot().get());
    EXPECT_NE(legA->getTransformSlot().get(), legB->getTransformSlot().get());

    // Bound already: nothing is loaded again.
    JAircraft* bound = build("testplane");
    // build() has already given this aircraft a scene, while one is still served for its type; a
    // second load would succeed and show up as another pointer.
    JScene* before = modelOf(*bound);
    bound->loadModel();
    EXPECT_EQ(modelOf(*bound), before);
}

TEST_F(AircraftModel, FlamesOnlyForJetsWithNullEntriesKept)
{
    // A Fire node that is no model group: a null entry and no images.
    CRefPtr<JScene> jetModel = serveModel("jet");
    // part() makes a plain JGroup, so the name is found but the node has the wrong class. The list
    // then keeps a null in that place, unlike the propeller type below, whose list stays empty
    // with the same node.
    part(*jetModel, *jetModel, "Fire1");
    JAircraft* jet = create("jet");
    jet->ensureValid();
    ASSERT_EQ(jet->fireGroups.size(), 1u);
    EXPECT_EQ(jet->fireGroups[0], nullptr);

    CRefPtr<JScene> prop = serveModel("testplane");
    part(*prop, *prop, "Fire1");
    JAircraft* plane = create("testplane");
    plane->ensureValid();
    EXPECT_TRUE(plane->fireGroups.empty());
}

TEST_F(AircraftModel, JetFlamesGetTheFireImagesOnTheirMaterials)
{
    using testsupport::texturefiles::dds;
    for (const char* name : {"Fx/fire.dds", "Fx/fire2.dds"})
        dir.write(name, dds({}, [](unsigned, unsigned, unsigned, unsigned) { return 0xFFFF8000u; }));
    CRefPtr<JScene> scene = serveModel("jet");
    // Fire1 and Fire2 of two materials, Fire3 of one; Fire5 after the gap.
    const auto flame = [&](const char* name, int materials) {
        // Each flame hangs under a hidden holder, while the name is registered for the group
        // inside it. Loading has to reach the holder through getParent() to show the flame.
        CRefPtr<JGroup> holder(new JGroup(CMatrix::identity()));
        holder->setVisible(false);
        scene->addChild(holder.get());
        scene->attachChild(*holder);
        CRefPtr<JModelGroup> group(new JModelGroup(demodata::boxModel({{{0, 0, 0}, {1, 1, 1}, 0}}, 1, 1.0f).get()));
        // The materials start without texture maps, so a mainMap found later was put there by the
        // loading.
        for (int i = 0; i < materials; ++i)
            group->changeMaterials().push_back(new JMaterial2());
        holder->addChild(group.get());
        holder->attachChild(*group);
        scene->namedNodes[name] = group.get();
        return holder.get();
    };
    JGroup* first = flame("Fire1", 2);
    flame("Fire2", 2);
    flame("Fire3", 1);
    flame("Fire5", 2);
    JAircraft* jet = create("jet");
    jet->ensureValid();
    // The search counts up from Fire1 and ends at the first missing name: Fire4 does not exist, so
    // three groups are found and Fire5 is never reached.
    ASSERT_EQ(jet->fireGroups.size(), 3u);
    JScene* own = modelOf(*jet);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        JModelGroup* group = jet->fireGroups[i];
        ASSERT_NE(group, nullptr);
        // Index i belongs to name i + 1, and the group must come from the aircraft's own copy, not
        // from the served scene.
        EXPECT_EQ(group, own->namedNodes.at("Fire" + std::to_string(i + 1)).get());
        EXPECT_TRUE(group->getParent()->isVisible());
        const auto& materials = group->getMaterials();
        for (std::size_t m = 0; m < materials.size(); ++m) {
            const auto& maps = materials[m]->getTextureMaps();
            ASSERT_EQ(maps.count("mainMap"), 1u) << m;
            const JModelTextureMap& map = *maps.at("mainMap");
            EXPECT_EQ(map.getMagFilter(), 2u);
            EXPECT_EQ(map.getMinFilter(), 2u);
            EXPECT_EQ(map.getMipFilter(), 2u);
            EXPECT_FALSE(map.getTextureSlot().isEmpty());
        }
    }
    // The two maps are different images: material 0 "Fx/fire2.dds", 1 "Fx/fire.dds".
    const auto texture = [&](std::size_t m) {
        return jet->fireGroups[0]->getMaterials()[m]->getTextureMaps().at("mainMap")->getTextureSlot().get();
    };
    // Pointers can be compared because loadImage() hands out the same image object when a name is
    // asked for again.
    EXPECT_EQ(texture(0), loadImage("Fx/fire2.dds", nullptr).get());
    EXPECT_EQ(texture(1), loadImage("Fx/fire.dds", nullptr).get());
    EXPECT_FALSE(first->isVisible()) << "the shared scene is not touched";
    // The holder past the gap stays hidden in the aircraft's copy too, so it was not merely left
    // out of the list.
    EXPECT_FALSE(static_cast<JGroup*>(own->namedNodes.at("Fire5")->getParent())->isVisible());
}

TEST_F(AircraftModel, PlayersShadowAndMissingScene)
{
    CRefPtr<JScene> scene = serveModel("quad");
    // The hull is deliberately off centre along z: its ends are -2 and 8, its length 10 and its
    // middle 3, so mixing these up would change the expected shadow. Across x it is symmetric,
    // with a half width of 4.
    CRefPtr<JModelGroup> hull(
        new JModelGroup(demodata::boxModel({{{-4, -1, -2}, {4, 1, 8}, 0}}, 1, 1.0f).get()));
    hull->setTransform(CMatrix::identity());
    scene->addChild(hull.get());
    scene->attachChild(*hull);
    JAircraft* player = create("quad", true);
    // Only "Textures/airplaneshadow2.tga" exists.
    player->getParameters().shadowInd = 2;
    player->ensureValid();
    // A fatal check, since the first entry is taken right after it.
    ASSERT_EQ(terrain.groundShadows.size(), 1u);
    const auto& shadow = terrain.groundShadows[0];
    EXPECT_EQ(shadow.node, player);
    EXPECT_EQ(shadow.axisU, CVector3<float>(4, 0, 0));
    EXPECT_EQ(shadow.axisV, CVector3<float>(0, 0, 8));
    EXPECT_NEAR(shadow.centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(shadow.centre.y, 0.0f, 1e-6f);
    EXPECT_NEAR(shadow.centre.z, 0.6f, 1e-6f);
    ASSERT_TRUE(shadow.map);
    EXPECT_EQ(shadow.map->getWrapModeU(), 3u);
    EXPECT_EQ(shadow.map->getWrapModeV(), 3u);

    // No scene is registered for "jet" in this test, so serve() passes the name on to the scene
    // cache, which finds no file and throws.
    JAircraft* lost = create("jet");
    try {
        lost->loadModel();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Can not open resource file"), std::string::npos) << e.what();
    }
    // A failed load leaves no half-built model behind on the aircraft.
    EXPECT_FALSE(lost->model);
}

// A shadow texture that is not there is named with the aircraft table's
// line that chose it.
TEST_F(AircraftModel, AMissingShadowNamesTheTableLine)
{
    // The returned reference can be dropped because the map keeps the scene alive.
    serveModel("quad");
    JAircraft* player = create("quad", true);
    player->getParameters().shadowInd = 5;
    // Copied before the load, so the error text is compared with the place the table recorded.
    const std::string place = player->getParameters().shadowPlace;
    EXPECT_NE(place.find("\", line "), std::string::npos) << place;
    try {
        player->ensureValid();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        const std::string what = e.what();
        // rfind() with position 0 can only match at the very start, so the message has to begin
        // with the table's place.
        EXPECT_EQ(what.rfind(place + " - Can not open resource file", 0), 0u) << what;
        EXPECT_NE(what.find("airplaneshadow5.tga"), std::string::npos) << what;
    }
}

} // namespace
