// Surface objects without a device: smoke placement, the models a surface
// takes from the tiles scene, their tree-effect batches, and the cells of
// copies with their cache.
#include "core/scenefile/ModelBlockBytes.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/SmokeInstance.h"
#include "engine/world/terra/Terra.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Brak;

namespace {

using V3 = CVector3<float>;

CMatrix translation(float x, float y, float z) { return CMatrix::createTranslation(V3(x, y, z)); }

// Multiplies the point as a row vector, so the translation sits in the fourth row (_41 to _43) and
// in a product A * B the left matrix applies first. The fourth column is ignored, which suits the
// affine matrices used here.
CVector3<float> transformPoint(const CMatrix& m, float x, float y, float z)
{
    return V3(x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
              x * m._13 + y * m._23 + z * m._33 + m._43);
}

// The group takes its own reference in addChild, so callers may pass the pointer of a temporary
// CRefPtr that dies at the end of the statement. attachChild then goes with addChild to make the
// parent link that getParent reports.
void add(JGroup& parent, JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

CRefPtr<JNode> namedNode(const std::string& name, const CMatrix& m = CMatrix::identity())
{
    CRefPtr<JNode> node(new JNode(m));
    node->setName(name);
    return node;
}

// Builds the prototypes that placeSmokes copies from, keyed by the child name they replace. All
// share the colour (0.25, 0.5, 0.75), which the tests look for on the copies; only the size
// differs.
JTerra::SmokeGroup smokeGroup(std::initializer_list<std::pair<const char*, float>> instances)
{
    JTerra::SmokeGroup group;
    for (const auto& [name, size] : instances)
        group[name] = new JSmokeInstance(V3(0.25f, 0.5f, 0.75f), size);
    return group;
}

// With the same group as source and target, a matching child is replaced in its own slot: three
// children stay three, and the wall keeps index 1. Names match without regard to case, since the
// key "chimney" also claims the child "Chimney".
TEST(TerraSmokePlacement, CopiesTakeTheChildsPlaceInTheGroupItself)
{
    CRefPtr<JGroup> group(new JGroup(CMatrix::identity()));
    CRefPtr<JNode> first = namedNode("chimney", translation(3, 4, 5));
    add(*group, first.get());
    add(*group, namedNode("wall").get());
    add(*group, namedNode("Chimney", translation(-1, 0, 0)).get());
    const JTerra::SmokeGroup smokes = smokeGroup({{"chimney", 2.0f}});
    const CMatrix fade = JTerra::fadeTransform(100, 300);

    JTerra::placeSmokes(*group, *group, fade, smokes);

    ASSERT_EQ(group->getChildCount(), 3u);
    EXPECT_EQ(first->getParent(), nullptr); // detached and released by the group
    // The local pointer holds the last reference, so the replaced child was really let go and not
    // kept in some other list.
    EXPECT_EQ(first->getRefCount(), 1u);
    EXPECT_EQ(group->getChild(1)->getName(), "wall");
    auto* a = dynamic_cast<JSmokeInstance*>(group->getChild(0));
    auto* b = dynamic_cast<JSmokeInstance*>(group->getChild(2));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // The prototype itself must not enter the scene, because one smoke group serves many children
    // and a node has a single parent.
    EXPECT_NE(a, smokes.at("chimney").get());
    EXPECT_EQ(a->getParent(), group.get());
    // The size scales, the position does not.
    const CMatrix& m = *a->getTransformSlot().getValuePtr();
    EXPECT_EQ(m._11, 2.0f);
    EXPECT_EQ(m._22, 2.0f);
    EXPECT_EQ(transformPoint(m, 0, 0, 0), V3(3, 4, 5));
    // Scaling comes before the move: (1, 0, 0) times size 2 gives (2, 0, 0), and the child's
    // offset of -1 brings it to (1, 0, 0). In the opposite order the offset would be doubled too
    // and the result would be 0.
    EXPECT_EQ(transformPoint(*b->getTransformSlot().getValuePtr(), 1, 0, 0), V3(1, 0, 0));
    // The copy carries fade matrix and colour, not the size.
    EXPECT_EQ(a->getFadeMatrix(), fade);
    EXPECT_EQ(a->getColour(), V3(0.25f, 0.5f, 0.75f));
    // The size is already in the matrix, so the copy's own size is 1; keeping 2 there as well
    // would let it count twice.
    EXPECT_EQ(a->getSize(), 1.0f);
    // Only the copy receives the fade matrix. The prototype stays as it was and can be placed
    // again with another fade range.
    EXPECT_EQ(smokes.at("chimney")->getFadeMatrix(), CMatrix::identity());

    // Through a clone map an instance is copied once.
    CloneMap map;
    // The map remembers which original gave which copy, so the second call with the same map hands
    // back x instead of making another instance.
    CRefPtr<JSmokeInstance> x, y;
    cloneObject<JSmokeInstance>(a, x, &map);
    cloneObject<JSmokeInstance>(a, y, &map);
    EXPECT_EQ(x, y);
    EXPECT_NE(x.get(), a);
}

// With a different target the source group is left whole and the copies are appended to the
// target. Names without a partner on either side, here "door" and "roof", add nothing and are no
// error.
TEST(TerraSmokePlacement, CopiesJoinAnOtherParentAtTheChildsPlaceInIt)
{
    CRefPtr<JGroup> parent(new JGroup(CMatrix::identity()));
    CRefPtr<JGroup> group(new JGroup(translation(10, 0, 0)));
    add(*parent, group.get());
    add(*group, namedNode("chimney", translation(1, 2, 3)).get());
    add(*group, namedNode("door").get());

    JTerra::placeSmokes(*group, *parent, CMatrix::identity(), smokeGroup({{"chimney", 1.0f}, {"roof", 1.0f}}));

    EXPECT_EQ(group->getChildCount(), 2u);
    EXPECT_EQ(group->getChild(0)->getName(), "chimney");
    ASSERT_EQ(parent->getChildCount(), 2u);
    auto* copy = dynamic_cast<JSmokeInstance*>(parent->getChild(1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getParent(), parent.get());
    // The copy now hangs one level higher, so its matrix must include the group's own: the
    // chimney's (1, 2, 3) moved by the group's (10, 0, 0) gives (11, 2, 3).
    EXPECT_EQ(transformPoint(*copy->getTransformSlot().getValuePtr(), 0, 0, 0), V3(11, 2, 3));
}

// Each axis is mapped alike and on its own, from negative coordinates: -end goes to 0.375 and
// -start to 0.625, linear between. For 400 to 2500 the scale is 0.25 / 2100, so -1450, which is
// 1050 from the end, lands on 0.375 + 0.125 = 0.5.
TEST(TerraSmokePlacement, FadeTransformMapsTheFadeRangeOntoTheRamp)
{
    const CMatrix m = JTerra::fadeTransform(400, 2500);
    EXPECT_NEAR(transformPoint(m, -2500, 0, 0).x, 0.375f, 1e-6f);
    EXPECT_NEAR(transformPoint(m, 0, -400, 0).y, 0.625f, 1e-6f);
    EXPECT_NEAR(transformPoint(m, 0, 0, -1450).z, 0.5f, 1e-6f);
}

// A mounted folder with the tree effect, the fade texture and two model
// materials; tiles scenes are built in code.
class TerraObjects : public ::testing::Test {
protected:
    // Starts from reset() because workspace, caches and resource system are global to the process
    // and may hold state from an earlier test. The folder has to be mounted before quad.blk and
    // model.fx are loaded, as both are looked up by resource name.
    void SetUp() override
    {
        reset();
        registerRenderSceneTypes();
        using testsupport::texturefiles::tga;
        dir.write("textures/alphacolor01.tga", tga(64, 4, 32, [](unsigned, unsigned, unsigned, unsigned) { return 0u; }));
        dir.write("terra/shaders/trees.fx", "technique t {}");
        dir.write("shaders/model.fx", "technique m {}");
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
        // A merge source: one lit part of one quad.
        modelbytes::CBlock quad;
        quad.parts.resize(1);
        quad.parts[0].fvf = modelbytes::kFvfLit;
        quad.parts[0].floatsPerVertex = 9;
        modelbytes::addQuad(quad.parts[0], 0, 0, 1, 1, 0, 0);
        quad.subsets.resize(1);
        dir.write("quad.blk", modelbytes::buildBlock(quad));
        openResourceFile(block, "quad.blk", nullptr);
        // Both materials use the same effect but are separate objects, so the tests can tell by
        // pointer which one a clone came from. Each gets its own mainMap, whose filters are
        // checked on the clone later.
        for (auto* m : {&wood, &stone}) {
            *m = new JMaterial2(loadShader("model.fx", "shaders").get());
            (*m)->connectParameter("mainMap", CRefPtr<JModelTextureMap>(new JModelTextureMap()).get());
        }
    }
    // The fixture's references go first, then the caches and the resource system they came from.
    void TearDown() override
    {
        terra = nullptr;
        wood = stone = nullptr;
        block = nullptr;
        reset();
        setSceneFileTypes(nullptr);
    }
    static void reset()
    {
        JTerra::resetWorkspace();
        clearResourceCaches();
        shutdownResourceSystem();
    }

    // Every model gets its own group data over the one mapped block, so models differ only in
    // their material and in the children added afterwards.
    CRefPtr<JModelGroup> model(JMaterial2* material)
    {
        CRefPtr<JModelGroup> m(new JModelGroup(new JModelGroupData(block.get())));
        m->changeMaterials() = {material};
        return m;
    }
    // A group named name with count children: each a model group of
    // material (wood for even, stone for odd indices) holding a "chimney".
    CRefPtr<JGroup> surfaceGroup(const std::string& name, std::size_t count)
    {
        // The group's name is data, not a label: loadSurfaces reads it as the surface's object
        // count n.
        CRefPtr<JGroup> group(new JGroup(CMatrix::identity()));
        group->setName(name);
        for (std::size_t i = 0; i < count; ++i) {
            CRefPtr<JModelGroup> house = model(i % 2 ? stone.get() : wood.get());
            add(*house, namedNode("chimney", translation(0, 5, 0)).get());
            add(*group, house.get());
        }
        return group;
    }

    // Loads a fresh terrain from the given texts and turns an exception into its message, so that
    // a failing ASSERT_EQ in the caller prints the reason. Each call replaces terra; references
    // into the previous terrain's surfaces must not be used after it.
    std::string load(const std::string& surfaces, JScene* tiles, const std::string& smokes = "")
    {
        CStructuredDataText surfaceReader;
        surfaceReader.initFromText(surfaces.c_str());
        CStructuredDataText detailReader;
        detailReader.initFromText("");
        CStructuredDataText smokeReader;
        smokeReader.initFromText(smokes.c_str());
        terra = new JTerra();
        try {
            terra->loadSurfaces(surfaceReader, detailReader, tiles, smokeReader);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    testsupport::TempDir dir;
    // The mapped quad.blk, shared by the data of every model that model() builds.
    CRefPtr<JMappedMemory> block;
    CRefPtr<JMaterial2> wood;
    CRefPtr<JMaterial2> stone;
    CRefPtr<JTerra> terra;
};

// The tiles scene is searched by surface ID for a group; the group's own name gives n and its
// child count gives p. The cases fit p = children / (6 * n) in whole numbers: 12 / 12 = 1, 13 / 12
// = 1, 48 / 24 = 2 and 11 / 12 = 0. When n or p comes to 0, or the fade end does not exceed the
// fade start, the surface gets no objects at all.
TEST_F(TerraObjects, SurfacesTakeFullBlocksOfModelsFromTheTilesScene)
{
    struct Case {
        const char* name;   // the named node's own name
        std::size_t children;
        const char* fades;  // fade start and end
        std::int32_t n, p;
    };
    const Case cases[] = {
        {"2", 12, "400 2500", 2, 1},
        {"2", 13, "400 2500", 2, 1},
        {"4", 48, "400 2500", 4, 2},
        {"2", 11, "400 2500", 0, 0}, // fewer than 6n: no full block
        {"0", 12, "400 2500", 0, 0},
        {"trees", 12, "400 2500", 0, 0},
        {"2", 12, "500 500", 0, 0},  // no fade range
        {"2", 12, "600 500", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.children) + " " + c.fades);
        CRefPtr<JScene> tiles(new JScene());
        // The key "7" must equal the ID that opens the surface record below; c.name is the
        // separate name that carries n.
        tiles->namedNodes["7"] = surfaceGroup(c.name, c.children);
        ASSERT_EQ(load(std::string("7 512 2 ") + c.fades + " t.tga 1 1 1", tiles.get()), "");
        const JTerra::CSurface& s = terra->getSurfaces()[0];
        EXPECT_EQ(s.objectCount, c.n);
        EXPECT_EQ(s.objectsPerTile, c.p);
        // Children beyond the last full block are kept too: 13 children with n = 2 give 13
        // objects, though p is still 1.
        EXPECT_EQ(s.objects.size(), c.n ? c.children : 0u);
        // Fade maps are made only for surfaces that have objects, so code using fadeMap must
        // expect null elsewhere.
        EXPECT_EQ(s.fadeMap != nullptr, c.n != 0);
    }
    // No node of the ID: no objects.
    CRefPtr<JScene> tiles(new JScene());
    tiles->namedNodes["8"] = surfaceGroup("2", 12);
    ASSERT_EQ(load("7 512 2 400 2500 t.tga 1 1 1", tiles.get()), "");
    EXPECT_EQ(terra->getSurfaces()[0].objectCount, 0);
}

// Follows two surfaces through one load: smoke placement in the source models, the conversion of
// each model into a batch, and the wiring of the cloned materials to the fade maps of their
// surface.
TEST_F(TerraObjects, ModelsBecomeTreeBatchesWithOneCloneOfEachMaterialPerSurface)
{
    CRefPtr<JScene> tiles(new JScene());
    CRefPtr<JGroup> village = surfaceGroup("1", 7);
    // A plain node and an empty group leave empty slots.
    village->replaceChildAt(5, namedNode("post").get());
    village->replaceChildAt(6, CRefPtr<JGroup>(new JGroup()).get());
    tiles->namedNodes["2"] = village;
    tiles->namedNodes["3"] = surfaceGroup("1", 6);
    // Holds two surface records, IDs 2 and 3. A smoke group is chosen by the surface's texture
    // name, so the entry for village.tga reaches the first surface and leaves farm.tga without
    // smokes.
    ASSERT_EQ(load("2 512 2 400 2500 village.tga 1 1 1  3 512 2 400 2500 farm.tga 1 1 1", tiles.get(),
                   "village.tga { chimney 0.3 0.3 0.3 1.5 }"),
              "");
    const JTerra::CSurface& a = terra->getSurfaces()[0];
    const JTerra::CSurface& b = terra->getSurfaces()[1];

    // The smoke group of the surface replaced the chimneys of its models in
    // the tiles scene; the other surface's group is empty.
    auto* house = static_cast<JGroup*>(village->getChild(0));
    EXPECT_NE(dynamic_cast<JSmokeInstance*>(house->getChild(0)), nullptr);
    auto* farm = static_cast<JGroup*>(static_cast<JGroup*>(tiles->namedNodes["3"].get())->getChild(0));
    EXPECT_EQ(dynamic_cast<JSmokeInstance*>(farm->getChild(0)), nullptr);

    // Children that give no batch stay as null entries instead of being dropped. The position in
    // this list decides in which cell and at which corner an object stands, so closing the gaps
    // would shift all later objects.
    ASSERT_EQ(a.objects.size(), 7u);
    EXPECT_EQ(a.objects[5], nullptr);
    EXPECT_EQ(a.objects[6], nullptr);
    std::vector<JMaterial2*> clones;
    // The first five children are models in the order wood, stone, wood, stone, wood, so equal
    // materials are two places apart.
    for (std::size_t j = 0; j < 5; ++j) {
        auto* batch = dynamic_cast<JModelGroup*>(a.objects[j].get());
        ASSERT_NE(batch, nullptr) << j;
        ASSERT_EQ(batch->getMaterials().size(), 1u);
        clones.push_back(batch->getMaterials()[0].get());
    }
    EXPECT_EQ(clones[0], clones[2]); // wood
    EXPECT_EQ(clones[1], clones[3]); // stone
    EXPECT_NE(clones[0], clones[1]);
    // The clone is switched to the tree effect and the surface's maps, so it has to be a different
    // object from the scene's material.
    EXPECT_NE(clones[0], wood.get());
    auto* other = dynamic_cast<JModelGroup*>(b.objects[0].get());
    ASSERT_NE(other, nullptr);
    // Wood is used by both surfaces, yet it is cloned once for each: a clone points at the fade
    // maps of its surface, and these can differ in range.
    EXPECT_NE(other->getMaterials()[0].get(), clones[0]);

    // Fade maps: camera-space position, three coordinates; only the first
    // has the fade texture.
    for (JModelTextureMap* map : {a.fadeMap.get(), a.fadeMapPS.get()}) {
        EXPECT_EQ(map->getCoordSource(), std::uint32_t(D3DTSS_TCI_CAMERASPACEPOSITION));
        EXPECT_EQ(map->getCoordTransformFlags(), std::uint32_t(D3DTTFF_COUNT3));
        EXPECT_EQ(map->getTransform(), CMatrix::identity());
    }
    // Comparing pointers works because loading the same path again returns the cached image; the
    // effect check below relies on the same for shaders.
    EXPECT_EQ(a.fadeMap->getTextureSlot().get(), loadImage("textures/alphacolor01.tga", nullptr).get());
    EXPECT_EQ(a.fadeMapPS->getTextureSlot().get(), nullptr);
    EXPECT_EQ(a.fadeMap->getMagFilter(), 2u);
    EXPECT_EQ(a.fadeMap->getMinFilter(), 2u);
    EXPECT_EQ(a.fadeMap->getMipFilter(), 0u);
    EXPECT_EQ(a.fadeMap->getWrapModeU(), std::uint32_t(D3DTADDRESS_CLAMP));
    EXPECT_EQ(a.fadeMapPS->getMagFilter(), 3u); // cloned before the filters were set

    JMaterial2* tree = clones[0];
    EXPECT_EQ(tree->getEffect(), loadShader("trees.fx", "terra/shaders").get());
    // The clones refer to the surface's own map objects, not to copies, so a change to a fade map
    // reaches every batch of that surface.
    EXPECT_EQ(tree->getTextureMaps().at("fadeMap").get(), a.fadeMap.get());
    EXPECT_EQ(tree->getTextureMaps().at("fadeMapPS").get(), a.fadeMapPS.get());
    JModelTextureMap* main = tree->getTextureMaps().at("mainMap").get();
    EXPECT_EQ(main->getMagFilter(), 2u);
    EXPECT_EQ(main->getMinFilter(), 2u);
    EXPECT_EQ(main->getMipFilter(), 1u);
    // The effect parameter and the map's transform slot hold the same matrix value. Storing a new
    // matrix into that value updates both, while putting another value object into the slot would
    // part them.
    EXPECT_EQ(tree->getMatrixParameters().at("fadeMapPSXForm").get(), a.fadeMapPS->getTransformSlot().get());
    EXPECT_EQ(tree->getVectorParameters().at("ambientAndDiffuse").get()->getValue(),
              CVector4<float>(0.65f, 0.65f, 0.65f, 1.0f));
}

// Cells over one surface of n = 2, p = 2 whose 24 objects are named by
// their index.
class TerraCells : public ::testing::Test {
protected:
    // Fills the surfaces by hand, so no files or loading are needed. Surface 0 holds 6 * 2 * 2 =
    // 24 objects, enough for four different cells; surface 1 keeps its defaults and serves as the
    // one without objects.
    void SetUp() override
    {
        JTerra::resetWorkspace();
        terra = new JTerra();
        auto& surfaces = terra->getSurfaces();
        surfaces.resize(2);
        surfaces[0].objectCount = 2;
        surfaces[0].objectsPerTile = 2;
        for (int i = 0; i < 24; ++i) {
            CRefPtr<JNode> object = namedNode("o" + std::to_string(i));
            // Gives the originals a flag value other than the default, so the test can see that
            // their copies in a cell are set back.
            object->setFlagBits(0, 5, JNode::FlagAssign, JNode::FlagSelf);
            surfaces[0].objects.push_back(object);
        }
    }
    void TearDown() override
    {
        terra = nullptr;
        JTerra::resetWorkspace();
    }
    // The surface is an index into getSurfaces(), passed as a float. With wants at 0 the corner
    // asks for no object, even if its surface has some.
    static CTerraGridCorner corner(float x, float y, float z, float surface = 0, std::uint32_t wants = 1)
    {
        return {x, y, z, surface, wants};
    }
    // The names of the objects of triangle t of the cell.
    static std::string names(JGroup* cell, std::size_t t)
    {
        std::string out;
        auto* triangle = static_cast<JGroup*>(cell->getChild(t));
        for (const auto& child : triangle->getChildren())
            out += (out.empty() ? "" : " ") + child->getName();
        return out;
    }

    CRefPtr<JTerra> terra;
};

// A cell uses six objects in a row, three for the corners of each triangle, starting at ((cellZ &
// 1) * 2 + (cellX & 1)) * 6 for this surface. Cell (3, -1) has both low bits set and starts at 18;
// (-2, 6) has none and starts at 0. Masking keeps negative cells in range, where -1 % 2 would give
// -1.
TEST_F(TerraCells, EachCellTakesTheBlockOfItsLowCoordinateBits)
{
    struct Case {
        int cellZ, cellX;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {0, 0, "o0 o1 o2", "o3 o4 o5"},
        {0, 1, "o6 o7 o8", "o9 o10 o11"},
        {1, 0, "o12 o13 o14", "o15 o16 o17"},
        {3, -1, "o18 o19 o20", "o21 o22 o23"},
        {-2, 6, "o0 o1 o2", "o3 o4 o5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cellZ) + ", " + std::to_string(c.cellX));
        const CTerraGridCorner k = corner(0, 0, 0);
        JGroup* cell = terra->buildCellObjects(c.cellZ, c.cellX, k, k, k, k);
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(cell->getChildCount(), 2u);
        EXPECT_EQ(names(cell, 0), c.first);
        EXPECT_EQ(names(cell, 1), c.second);
    }
    // Corners of a surface without objects add nothing; copies only.
    const CTerraGridCorner bare = corner(0, 0, 0, 1);
    // Only c0 stands on the surface with objects. Cell (5, 5) starts at 18; c0 is the first corner
    // of triangle 0, giving o18, and the second corner of triangle 1, giving 18 + 3 + 1 = o22. The
    // cell must be one not built above, or the cached group would come back whatever the corners
    // are.
    JGroup* cell = terra->buildCellObjects(5, 5, corner(0, 0, 0), bare, bare, bare);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->getChildCount(), 2u);
    EXPECT_EQ(names(cell, 0), "o18");
    EXPECT_EQ(names(cell, 1), "o22");
    // The cell holds a clone, since the same object stands in every cell with the same low bits.
    EXPECT_NE(static_cast<JGroup*>(cell->getChild(0))->getChild(0), terra->getSurfaces()[0].objects[18].get());
    // The cell's flags are back at their defaults, its children's too.
    for (JNode* node : {static_cast<JNode*>(cell), static_cast<JGroup*>(cell->getChild(0))->getChild(0)}) {
        EXPECT_EQ(node->getFlagValue(0), 0u);
        EXPECT_EQ(node->getFlagValue(1), ~0u);
    }
}

// Each triangle's matrix takes positions local to the cell, leaves x and z steps as they are and
// lifts y onto the triangle's plane. In the first triangle the ground starts at 10 and rises by 20
// over 256 units in both x and z, so c1 lies at 10 + 20 + 20 = 50.
TEST_F(TerraCells, ObjectsStandOnTheTrianglesPlane)
{
    // Cell (cellZ 2, cellX 1): corners at x 256..512, z 512..768.
    const CTerraGridCorner c0 = corner(256, 10, 512), c1 = corner(512, 50, 768), c2 = corner(256, 30, 768),
                           c3 = corner(512, 20, 512);
    JGroup* cell = terra->buildCellObjects(2, 1, c0, c1, c2, c3);
    ASSERT_NE(cell, nullptr);
    // Both triangles share the edge c0 to c1. The order of corners within a triangle is also the
    // order in which its three objects are handed out.
    const CTerraGridCorner* triangles[2][3] = {{&c0, &c1, &c2}, {&c1, &c0, &c3}};
    for (int t = 0; t < 2; ++t) {
        const CMatrix& m = *cell->getChild(t)->getTransformSlot().getValuePtr();
        for (const CTerraGridCorner* k : triangles[t]) {
            const V3 p = transformPoint(m, k->x - 256, 0, k->z - 512);
            EXPECT_NEAR(p.x, k->x, 1e-3f);
            EXPECT_NEAR(p.y, k->y, 1e-3f);
            EXPECT_NEAR(p.z, k->z, 1e-3f);
        }
        // A point 3 above the ground stays 3 above it.
        const V3 top = transformPoint(m, triangles[t][0]->x - 256, 3, triangles[t][0]->z - 512);
        EXPECT_NEAR(top.y, triangles[t][0]->y + 3, 1e-3f);
    }
}

// Cells are keyed by their full coordinates, and a hit makes a cell the most recent. The cache
// owns the groups, so a returned pointer holds only while its cell stays cached.
TEST_F(TerraCells, CellsAreCachedByRecencyAndTrimmedOldestFirst)
{
    const CTerraGridCorner none = corner(0, 0, 0, 0, 0);
    // If no corner wants an object, the call returns before the cache is touched, so such cells
    // take no entry.
    EXPECT_EQ(terra->buildCellObjects(0, 0, none, none, none, none), nullptr);
    EXPECT_EQ(terra->getCellCacheSize(), 0u);

    const CTerraGridCorner k = corner(0, 0, 0);
    JGroup* first = terra->buildCellObjects(0, 0, k, k, k, k);
    EXPECT_EQ(terra->buildCellObjects(0, 0, k, k, k, k), first);
    // Same low bits, another key: another cell.
    EXPECT_NE(terra->buildCellObjects(0, 2, k, k, k, k), first);
    // A cell where nothing stands is cached and gives none.
    const CTerraGridCorner bare = corner(0, 0, 0, 1);
    EXPECT_EQ(terra->buildCellObjects(9, 9, bare, bare, bare, bare), nullptr);
    EXPECT_EQ(terra->buildCellObjects(9, 9, bare, bare, bare, bare), nullptr);
    // The entries are (0, 0), (0, 2) and the empty (9, 9). The empty one is stored as well, so its
    // corners are not examined again on the next call.
    EXPECT_EQ(terra->getCellCacheSize(), 3u);

    // Adds 4100 new keys, (1, 0) to (1, 4099), for a total of 4103. Corners without objects keep
    // these cells cheap to build.
    for (int x = 0; x < 4100; ++x)
        terra->buildCellObjects(1, x, bare, bare, bare, bare);
    EXPECT_EQ(terra->buildCellObjects(0, 0, k, k, k, k), first); // now the most recent
    EXPECT_EQ(terra->getCellCacheSize(), 4103u);
    // The limit is twice the argument but at least 4096. 3000 gives 6000, above the 4103 entries,
    // so nothing goes; 10 would give 20 and is raised to 4096, so the seven oldest entries go.
    terra->trimCellCache(3000); // limit 6000
    EXPECT_EQ(terra->getCellCacheSize(), 4103u);
    terra->trimCellCache(10); // limit 4096
    EXPECT_EQ(terra->getCellCacheSize(), 4096u);
    // The same pointer shows that the hit just before trimming saved this cell, although it was
    // the first one built.
    EXPECT_EQ(terra->buildCellObjects(0, 0, k, k, k, k), first);
    EXPECT_EQ(terra->getCellCacheSize(), 4096u);
    // The oldest went: (0, 2), (9, 9), (1, 0) ...
    terra->buildCellObjects(0, 2, k, k, k, k);
    // The cell had been trimmed and was built anew. Building alone does not enforce the limit, so
    // the cache may exceed 4096 until trimCellCache is called again.
    EXPECT_EQ(terra->getCellCacheSize(), 4097u);
    // The last cell added by the loop is still cached, so this is a hit and the size stays the
    // same.
    terra->buildCellObjects(1, 4099, bare, bare, bare, bare);
    EXPECT_EQ(terra->getCellCacheSize(), 4097u);
}

} // namespace
