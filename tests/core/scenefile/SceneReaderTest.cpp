/*
 * Builds scene files byte by byte, loads them through the fixture and checks the resulting objects
 * or the error text. The bytes follow the reading order: version, root slots, children, named
 * nodes, texture maps, alpha, transform channels, word pairs. Objects share one index table with
 * the scene as entry 0. A reference equal to the table's size starts a new definition, a smaller
 * one points back, -1 leaves a slot empty and -2 precedes an inline constant. A wrong marker or
 * count shifts the fields after it, so indexes must be recounted when a case is edited.
 */
#include "core/scenefile/SceneFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/MulValue.h"
#include "engine/core/values/TransformControllers.h"

#include <cstring>

using Brak::CMatrix;
using Brak::CQuaternion;
using Brak::CRefPtr;
using scenebytes::CSceneBytes;
using scenetest::SceneFile;

namespace {

// Null if the child is of another class, so the tests assert the result before using it. The
// pointer is borrowed and good only while the loaded scene lives.
template <class T>
T* child(Brak::JGroup& group, std::size_t index)
{
    return dynamic_cast<T*>(group.getChild(index));
}

CSceneBytes& camera(CSceneBytes& b, const std::string& name)
{
    return b.name(name).tag("CAME");
}

} // namespace

TEST_F(SceneFile, PathExampleAndItsBackReference)
{
    // A camera (entry 1) whose FOV is a float PATH with the constant time
    // 0.5 and two keys; its near plane refers back to the same interpolator.
    CSceneBytes b;
    b.begin(15).i32(1).i32(1);
    camera(b, "cam");
    // Entry 2 is the interpolator and entry 3 its path. The constant time 0.5 lies a quarter of
    // the way from the key at 0 to the key at 2, so the FOV is 1 + 0.25 * 2 = 1.5.
    b.i32(2).tag("PATH").i32(-2).f32(0.5f).i32(3).u32(2).floats({0, 1.0f, 2, 3.0f}); // FOV
    b.u32(0);                                                                         // FOV mode
    b.i32(2);                                                                         // near: back-reference
    b.i32(-2).f32(100.0f);                                                            // far
    b.tail().end();
    auto scene = load("path.scn", b);

    ASSERT_EQ(scene->getChildCount(), 1u);
    auto* cam = child<Brak::JCamera>(*scene, 0);
    ASSERT_TRUE(cam);
    auto* path = dynamic_cast<Brak::JPathInterpolator<float>*>(cam->getFOVSlot().get());
    ASSERT_TRUE(path);
    EXPECT_TRUE(cam->getFOVSlot().isConnected());
    EXPECT_EQ(cam->getNearPlaneSlot().get(), path);
    EXPECT_FALSE(path->isAlphaConnected());
    ASSERT_TRUE(path->getPath());
    ASSERT_EQ(path->getPath()->getKeys().size(), 2u);
    EXPECT_FLOAT_EQ(path->getPath()->getKeys()[1].value, 3.0f);
    EXPECT_FLOAT_EQ(*cam->getFOV(), 1.5f);
    EXPECT_FALSE(cam->getFarPlaneSlot().isConnected());
    EXPECT_FLOAT_EQ(*cam->getFarPlane(), 100.0f);
    EXPECT_EQ(cam->getName(), "cam");
}

TEST_F(SceneFile, ValuTakesNoIndexSoTheSameMarkerRepeats)
{
    // Root transform: VALU with marker 1. The child node is then also
    // introduced by 1, and so is a second VALU in its tail.
    CSceneBytes b;
    // Only the scene is in the table here, so 1 is the next index and starts a definition. The
    // stored matrix is not entered, which leaves 1 free for the node below.
    b.i32(15).i32(1).tag("VALU").translation(1, 2, 3);
    for (int i = 0; i < 4; ++i)
        b.i32(-1);
    b.i32(1).i32(1).name("n").tag("NODE");
    b.i32(2).tag("VALU").translation(4, 5, 6); // the node took 1: the next marker is 2
    for (int i = 0; i < 4; ++i)
        b.i32(-1);
    b.i32(-1);
    b.end();
    auto scene = load("valu.scn", b);
    ASSERT_EQ(scene->getChildCount(), 1u);
    EXPECT_FLOAT_EQ(scene->getTransformSlot().getValuePtr()->_42, 2.0f);
    EXPECT_TRUE(scene->getTransformSlot().isConnected());
    const CMatrix* m = scene->getChild(0)->getTransformSlot().getValuePtr();
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->_43, 6.0f);
}

TEST_F(SceneFile, TailFlagsVisibilityAndUnalignedNames)
{
    // Group with two nodes. The first ends with a one-byte visibility
    // constant, so the second's reference and name start one byte past a
    // multiple of 4; its padding runs to the next multiple of 4 of the file.
    CSceneBytes b;
    b.begin(14).i32(1).i32(1).name("g").tag("GROU").i32(2);
    b.i32(2).name("abcd").tag("NODE").i32(-2).translation(0, 0, 7);
    b.i32(-2).u32(0x10).i32(-1).i32(-2).u32(5).i32(-1);
    b.i32(-2).byte(2); // visibility: true
    const std::size_t before = b.bodySize();
    // The name starts one byte past a multiple of 4, counted from the start of the file and so
    // including the 4-byte header word. Its four bytes with the zero keep that remainder, so 3
    // bytes of padding follow. Written raw, the expected padding does not depend on the builder.
    b.i32(3).raw(std::string("abc\0", 4)).raw(std::string(3, '\0')).tag("NODE");
    EXPECT_EQ((before + 4) % 4, 1u);
    b.tail();
    b.i32(-1).i32(-1).i32(-1).i32(-1).i32(-1).i32(-2).byte(0); // the group's tail ends unaligned too
    b.end();
    auto scene = load("tail.scn", b);
    auto* group = child<Brak::JGroup>(*scene, 0);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->getChildCount(), 2u);
    Brak::JNode* first = group->getChild(0);
    EXPECT_EQ(first->getName(), "abcd");
    EXPECT_EQ(first->getFlagValue(0), 0x10u);
    EXPECT_EQ(first->getFlagValue(2), 5u);
    EXPECT_TRUE(first->getFlagSlot(1).isEmpty());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->getVisibleSlot().isConnected());
    EXPECT_FLOAT_EQ(first->getTransformSlot().getValuePtr()->_43, 7.0f);
    EXPECT_EQ(group->getChild(1)->getName(), "abc");
    EXPECT_FALSE(group->getChild(1)->hasTransform());
    // A -1 leaves the slot connected but without a value, while the constant visibility of the
    // first node leaves its slot unconnected.
    EXPECT_TRUE(group->getChild(1)->getTransformSlot().isConnected());
    EXPECT_FALSE(group->isVisible());
    EXPECT_EQ(group->getChild(0)->getParent(), group);
}

// Versions 11 to 15 are accepted, both ends included; 10 and 16 sit just outside, and -1 must
// appear in the message as a signed number.
TEST_F(SceneFile, VersionGate)
{
    const struct {
        std::int32_t version;
        bool accepted;
    } cases[] = {{10, false}, {11, true}, {12, true}, {15, true}, {16, false}, {-1, false}};
    for (const auto& c : cases) {
        CSceneBytes b;
        b.begin(c.version).i32(0).end();
        const std::string name = "v" + std::to_string(c.version) + ".scn";
        const std::string error = loadError(name, b);
        if (c.accepted)
            EXPECT_EQ(error, "") << c.version;
        else
            EXPECT_EQ(error, name + ": Invalid scene file version " + std::to_string(c.version) +
                                 " (must be greater 10 and less or equal 15)");
    }
}

TEST_F(SceneFile, UnsupportedIdsAreRefusedWordForWord)
{
    // Each byte sequence stops right after the tag in question. The messages are compared whole,
    // so the tag must be refused before the reader asks for more bytes and reports the end of the
    // data instead. PATH and ALPH are tags the reader knows elsewhere; they are wrong only for the
    // kind of value expected at that place.
    const struct {
        const char* file;
        CSceneBytes bytes;
        const char* message;
    } cases[] = {
        {"float.scn", CSceneBytes().begin(15).i32(1).i32(1).name("c").tag("CAME").i32(2).tag("XXXX"),
         "Brak::getfloatValue: Unsupported ID"},
        {"bool.scn", CSceneBytes().begin(15).i32(1).i32(1).name("n").tag("NODE").i32(-1).i32(-1).i32(-1).i32(-1).i32(-1).i32(2).tag("ALPH"),
         "Brak::getValue<>: Unsupported ID"},
        {"matrix.scn", CSceneBytes().i32(15).i32(1).tag("PATH"), "Brak::getCMatrixValue: Unsupported ID"},
        {"node.scn", CSceneBytes().begin(15).i32(1).i32(1).name("n").tag("BOXX"), "Brak::getNode: Unsupported node ID"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadError(c.file, c.bytes), std::string(c.file) + ": " + c.message);
}

TEST_F(SceneFile, ComputedValuesTakeSlotsAndEmptyInputs)
{
    // Root transform: MULV(PRST(...), CT32(-1)). Inputs given -1 or a
    // back-reference of the wrong class stay empty and connected.
    CSceneBytes b;
    // Each object takes its index before its inputs are read: the product is 1, its first input 2
    // and its second 3, which makes the alpha at the end 4.
    b.i32(13).i32(1).tag("MULV");
    b.i32(2).tag("PRST").i32(-2).floats({1, 2, 3}).i32(-1).i32(0).i32(-2).floats({0, 0, 0}); // scale: the scene (wrong class)
    b.i32(3).tag("CT32").i32(-1);
    for (int i = 0; i < 4; ++i)
        b.i32(-1);
    b.i32(0).i32(0).i32(0).i32(4).tag("ALPH").u32(250).i32(0).i32(0);
    auto scene = load("values.scn", b);
    auto* product = dynamic_cast<Brak::JMulValue<CMatrix, CMatrix, CMatrix>*>(scene->getTransformSlot().get());
    ASSERT_TRUE(product);
    auto* prst = dynamic_cast<Brak::JPRSTransform*>(product->getFirst());
    auto* convert = dynamic_cast<Brak::JConvertTransform3D2D*>(product->getSecond());
    ASSERT_TRUE(prst && convert);
    EXPECT_FALSE(prst->getPositionSlot().isConnected());
    EXPECT_TRUE(prst->getRotationSlot().isEmpty() && prst->getRotationSlot().isConnected());
    EXPECT_TRUE(prst->getScaleSlot().isEmpty());
    EXPECT_TRUE(convert->getSourceSlot().isEmpty() && convert->getSourceSlot().isConnected());
    // Empty inputs read as the class defaults: PRST is a translation here.
    const CMatrix& m = product->getValue();
    // This is the translation by (1, 2, 3) times an empty conversion: _41 stays 1, and _11 stays 1
    // because the empty scale counts as no scaling rather than as zero.
    EXPECT_FLOAT_EQ(m._41, 1.0f);
    EXPECT_FLOAT_EQ(m._11, 1.0f);

    auto* alpha = dynamic_cast<Brak::JAlpha*>(scene->alpha.get());
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->getLoopCount(), -1);
    EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 250);
    EXPECT_EQ(alpha->getTime(), 0);
    EXPECT_TRUE(alpha->isRunning());
    EXPECT_FALSE(alpha->getExtrapolate());
}

TEST_F(SceneFile, TypedPathsCopyTheirKeyRecords)
{
    // Visibility: a bool PATH (8-byte keys, value in the 5th byte); flag 0:
    // a DWORD PATH; the root's transform channel 0: a quaternion PATH
    // (20-byte keys) for the rotation.
    CSceneBytes b;
    b.begin(15).i32(1).i32(1).name("n").tag("NODE").i32(-1);
    b.i32(2).tag("PATH").i32(-2).f32(1.5f).i32(3).u32(2).f32(0).u32(10).f32(2).u32(30); // flag 0
    b.i32(-1).i32(-1).i32(-1);
    // Visibility keys are 8 bytes: a float time, one value byte and three bytes the reader must
    // skip, filled with 0xEE. The time constant 1.0 falls on the second key, whose 7 reads as
    // true.
    b.i32(4).tag("PATH").i32(-2).f32(1.0f).i32(5).u32(2).f32(0).u32(0).f32(1).byte(7).byte(0xEE).byte(0xEE).byte(0xEE);
    b.i32(0).i32(0).i32(-1);
    // One channel holds four references: position empty, rotation as entry 6 with its path as
    // entry 7, and two more left empty. The key is 5 floats, the time 0 and then x, y, z, w, so w
    // is 1.
    b.i32(1).i32(-1).i32(6).tag("PATH").i32(-1).i32(7).u32(1).floats({0, 0, 0, 0, 1}).i32(-1).i32(-1);
    b.i32(0);
    auto scene = load("paths.scn", b);
    Brak::JNode* node = scene->getChild(0);
    EXPECT_EQ(node->getFlagValue(0), 25u); // 10 + 0.75 * 20, rounded
    EXPECT_TRUE(node->isVisible());
    auto* visible = dynamic_cast<Brak::JPathInterpolator<bool>*>(node->getVisibleSlot().get());
    ASSERT_TRUE(visible && visible->getPath());
    EXPECT_FALSE(visible->getPath()->getKeys()[0].value);
    ASSERT_EQ(scene->transformChannels.size(), 1u);
    auto* rotation = dynamic_cast<Brak::JPathInterpolator<CQuaternion<float>>*>(scene->transformChannels[0].rotation.get());
    ASSERT_TRUE(rotation && rotation->getPath());
    EXPECT_FLOAT_EQ(rotation->getPath()->getKeys()[0].value.w, 1.0f);
    EXPECT_TRUE(rotation->getAlpha() == nullptr);
    EXPECT_FALSE(scene->transformChannels[0].position);
}

TEST_F(SceneFile, LightsCamerasAndLitNodes)
{
    // DLIG lighting a node defined in place (not attached anywhere), the
    // same node again, and a reference -5; PLIG and SLIG with constants.
    CSceneBytes b;
    b.begin(15).i32(3);
    b.i32(1).name("sun").tag("DLIG").i32(-2).floats({0.1f, 0.2f, 0.3f}).i32(-1).i32(-1);
    // Three records but one lit node: entry 2 is defined here, named again by a back-reference,
    // and -5 adds nothing. In a value slot a reference below -2 is refused instead.
    b.i32(3).i32(2).name("lit").tag("NODE").tail().i32(2).i32(-5);
    b.tail();
    b.i32(3).name("lamp").tag("PLIG").i32(-1).i32(-1).i32(-1).i32(-2).floats({1, 2, 3}).i32(-2).floats({0, 1, 0}).i32(0).tail();
    b.i32(4).name("spot").tag("SLIG").i32(-1).i32(-1).i32(-1).i32(-1).i32(-1);
    b.i32(-2).f32(0.25f).i32(-2).f32(0.5f).i32(-1).i32(2).i32(1).i32(2).tail();
    // Lights hold their lit nodes uncounted: the name keeps "lit" alive.
    b.i32(1).name("lit").i32(2).i32(0).i32(-1).i32(0).i32(0);
    auto scene = load("lights.scn", b);
    ASSERT_EQ(scene->getChildCount(), 3u);
    auto* sun = child<Brak::JDirectionalLight>(*scene, 0);
    ASSERT_TRUE(sun);
    EXPECT_FLOAT_EQ(sun->getAmbient()->y, 0.2f);
    EXPECT_TRUE(sun->getDiffuseSlot().isEmpty());
    ASSERT_EQ(sun->getLitNodes().size(), 1u);
    Brak::JNode* lit = *sun->getLitNodes().begin();
    EXPECT_EQ(lit->getName(), "lit");
    EXPECT_EQ(lit->getParent(), nullptr);
    auto* lamp = child<Brak::JPointLight>(*scene, 1);
    ASSERT_TRUE(lamp);
    EXPECT_FLOAT_EQ(lamp->getPosition()->z, 3.0f);
    EXPECT_FLOAT_EQ(lamp->getAttenuation()->y, 1.0f);
    auto* spot = child<Brak::JSpotLight>(*scene, 2);
    ASSERT_TRUE(spot);
    EXPECT_FLOAT_EQ(*spot->getTheta(), 0.25f);
    EXPECT_TRUE(spot->getFalloffSlot().isEmpty());
    // The spot lights the sun (entry 1) and the lit node (entry 2).
    EXPECT_EQ(spot->getLitNodes().size(), 2u);
    EXPECT_EQ(lit->getLights().size(), 2u);
}

TEST_F(SceneFile, CameraFieldsAndRootFields)
{
    CSceneBytes b;
    b.begin(15).i32(1).i32(1).name("cam").tag("CAME").i32(-1).u32(1).i32(-2).f32(2.0f).i32(-2).f32(500.0f).tail();
    b.i32(3).name("Cam").i32(1).name("nobody").i32(-1).name("CAM").i32(1); // named nodes
    // Entry 2 is the texture map read by the fake types, whose single word is 77; "other" is
    // empty, but its name stays in the map.
    b.i32(2).name("stage").i32(2).u32(77).name("other").i32(-1);          // texture maps
    b.i32(-1).i32(0);
    b.i32(2).name("wheel").u32(1).u32(2).name("Wheel").u32(3).u32(4);
    b.raw("trailing bytes are ignored");
    auto scene = load("root.scn", b);
    auto* cam = child<Brak::JCamera>(*scene, 0);
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->getFOVMode(), 1u);
    EXPECT_TRUE(cam->getFOVSlot().isEmpty());
    EXPECT_FLOAT_EQ(*cam->getFarPlane(), 500.0f);
    // Names compare without regard to case; the later record replaces.
    EXPECT_EQ(scene->namedNodes.size(), 2u);
    CRefPtr<Brak::JCamera> found;
    scene->find<Brak::JCamera>("cAm", found);
    EXPECT_EQ(found.get(), cam);
    ASSERT_EQ(scene->namedTextureMaps.size(), 2u);
    auto* stage = dynamic_cast<scenetest::JFakeTextureMap*>(scene->namedTextureMaps["stage"].get());
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->word, 77u);
    EXPECT_FALSE(scene->namedTextureMaps["other"]);
    ASSERT_EQ(scene->namedWordPairs.size(), 1u);
    EXPECT_EQ(scene->namedWordPairs["WHEEL"].first, 3u);
    EXPECT_TRUE(scene->transformChannels.empty());
}

TEST_F(SceneFile, EmptyCameraSlotsReadTheDefaults)
{
    Brak::setViewportSize(800, 600);
    CSceneBytes b;
    b.begin(15).i32(1).i32(1).name("cam").tag("CAME").i32(-1).u32(0).i32(-1).i32(-1).tail().end();
    auto scene = load("empty_cam.scn", b);
    auto* cam = child<Brak::JCamera>(*scene, 0);
    ASSERT_TRUE(cam);
    // With empty slots the camera falls back to a FOV of 0.5235988 rad (30 degrees), near plane 3
    // and far plane 2000000, and takes the aspect from the viewport size set above. The comparison
    // is bit for bit, so the expected matrix has to come from the same floats.
    const CMatrix expected = CMatrix::perspectiveFovLH(0.5235988f, 800.0f / 600.0f, 3.0f, 2000000.0f);
    EXPECT_EQ(std::memcmp(&cam->getProjectionMatrix(), &expected, sizeof expected), 0);
}

TEST_F(SceneFile, ANamedNodeRecordMayNameTheSceneItself)
{
    CSceneBytes b;
    // A named node may point to entry 0, the scene, or define a node in place: "n" becomes entry 1
    // without being a child of the scene.
    b.begin(15).i32(0).i32(2).name("self").i32(0).name("other").i32(1).name("n").tag("NODE").tail();
    b.i32(0).i32(-1).i32(0).i32(0);
    auto scene = load("self_named.scn", b);
    EXPECT_EQ(scene->namedNodes["SELF"].get(), scene.get());
    EXPECT_EQ(scene->namedNodes["other"]->getName(), "n");
    // The scene owns itself; emptying the cache lets it go (the leak check
    // of the sanitizer build sees it).
}

TEST_F(SceneFile, LookupErrors)
{
    CSceneBytes b;
    b.begin(15).i32(1).i32(1).name("cam").tag("CAME").i32(-1).u32(0).i32(-1).i32(-1).tail();
    b.i32(2).name("cam").i32(1).name("empty").i32(-1).i32(0).i32(-1).i32(0).i32(0);
    auto scene = load("lookup.scn", b);
    CRefPtr<Brak::JNode> node;
    CRefPtr<Brak::JGroup> group;
    EXPECT_EQ(errorOf([&] { scene->findNode("missing", node); }), "No such object - \"missing\"");
    // The message repeats the name as the caller spelled it, while the lookup itself ignores case.
    // A known name without an object is an error of its own, apart from an unknown name.
    EXPECT_EQ(errorOf([&] { scene->findNode("EMPTY", node); }), "Object \"EMPTY\" is NULL");
    EXPECT_EQ(errorOf([&] { scene->find<Brak::JGroup>("cam", group); }), "Can't cast object \"cam\" to \"Brak::JGroup\"");
    EXPECT_THROW(scene->findNode("missing", node), Brak::JScene::exception);
    scene->findNode("cam", node);
    EXPECT_TRUE(dynamic_cast<Brak::JCamera*>(node.get()));
}

TEST_F(SceneFile, OutOfFormatDataIsRefusedWithTheFileName)
{
    // With only the scene in the table, 5 is neither a known index nor the next one, 1. A position
    // key is 16 bytes, so 0x10000000 keys make 2^32 bytes, which wraps to 0 in 32 bits; the count
    // must be refused all the same. The last three cases refer back to an object that is still
    // being read, which would make it contain itself.
    const struct {
        const char* what;
        CSceneBytes bytes;
    } cases[] = {
        {"slot reference below -2", CSceneBytes().i32(15).i32(-3)},
        {"back-reference past the table", CSceneBytes().i32(15).i32(5)},
        {"alpha given inline", CSceneBytes().begin(15).i32(0).i32(0).i32(0).i32(-2).f32(1)},
        {"key count past the end", CSceneBytes().i32(15).i32(1).tag("PRST").i32(2).tag("PATH").i32(-1).i32(3).u32(0x10000000)},
        {"child count past the end", CSceneBytes().begin(15).i32(0x7FFFFFFF)},
        {"name without end", CSceneBytes().begin(15).i32(1).i32(1).raw("abcd")},
        {"string offset outside", CSceneBytes().begin(15).i32(1).i32(1).name("x").tag("XREF").i32(1000)},
        {"negative external name", CSceneBytes().begin(15).i32(1).i32(1).name("x").tag("XREF").i32(-1)},
        {"truncated", CSceneBytes().i32(15).i32(-2).f32(1)},
        {"the root as its own child", CSceneBytes().begin(15).i32(1).i32(0)},
        {"a group inside itself", CSceneBytes().begin(15).i32(1).i32(1).name("g").tag("GROU").i32(1).i32(1)},
        {"a product inside its own input", CSceneBytes().i32(15).i32(1).tag("CT32").i32(2).tag("MULV").i32(1)},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("bad_") + std::to_string(&c - cases) + ".scn";
        const std::string error = loadError(name, c.bytes);
        EXPECT_EQ(error.rfind(name + ": ", 0), 0u)
            << c.what << ": " << error;
    }
    // A body offset past the end.
    dir.write("offset.scn", std::string("\x40\0\0\0\x0f\0\0\0", 8));
    EXPECT_NE(errorOf([] { Brak::loadScene("offset.scn", nullptr); }).find("body offset"), std::string::npos);
}

TEST_F(SceneFile, EveryPrefixOfAFileFailsCleanly)
{
    CSceneBytes b;
    b.begin(15).i32(2);
    b.i32(1).name("g").tag("GROU").i32(1).i32(2).name("cam").tag("CAME");
    // Entries 3, 4 and 5 are the interpolator, its alpha and its path. Later fields refer back to
    // 2, 3 and 4, so the cuts below fall in definitions, back-references and the unaligned data
    // after the one-byte visibility.
    b.i32(3).tag("PATH").i32(4).tag("ALPH").u32(100).i32(5).u32(2).floats({0, 1, 1, 2});
    b.u32(0).i32(-2).f32(1).i32(3);                                  // mode, near, far
    b.i32(-1).i32(-1).i32(-1).i32(-1).i32(-1).i32(-2).byte(1);      // the camera's tail
    b.i32(-1).i32(-1).i32(-1).i32(-1).i32(-1).i32(-1);              // the group's tail
    b.i32(6).name("n").tag("NODE").tail();
    b.i32(1).name("cam").i32(2).i32(0).i32(4).i32(1).i32(-1).i32(-1).i32(-1).i32(-1).i32(1).name("p").u32(1).u32(2);
    const std::string whole = b.file();
    dir.write("whole.scn", whole);
    // The whole file must load first; otherwise the failures below could come from a mistake in
    // the bytes instead of the cut.
    ASSERT_EQ(errorOf([] { Brak::loadScene("whole.scn", nullptr); }), "");
    for (std::size_t length = 0; length + 1 < whole.size(); ++length) {
        const std::string name = "prefix" + std::to_string(length) + ".scn";
        dir.write(name, whole.substr(0, length));
        EXPECT_NE(errorOf([&] { Brak::loadScene(name, nullptr); }), "") << length;
    }
}

TEST_F(SceneFile, NestingIsBounded)
{
    CSceneBytes b;
    b.begin(15).i32(1);
    // Ten groups more than allowed. Their tails are not written: the reader has to stop on the way
    // down, and the message tells this apart from running out of bytes.
    const int depth = Brak::CSceneReader::maxDepth + 10;
    for (int i = 0; i < depth; ++i)
        b.i32(i + 1).name("g").tag("GROU").i32(1);
    b.i32(-1);
    EXPECT_NE(loadError("deep.scn", b).find("nested too deeply"), std::string::npos);

    // Nesting counts across external scenes: two files of 200 levels each,
    // the second inside the first's innermost group.
    const auto nested = [](int levels, const std::string& external) {
        CSceneBytes f;
        const std::int32_t offset = external.empty() ? 0 : f.addString(external);
        f.begin(15).i32(1);
        for (int i = 0; i < levels; ++i)
            f.i32(i + 1).name("g").tag("GROU").i32(1);
        if (external.empty())
            f.i32(-1);
        else
            f.i32(levels + 1).name("x").tag("XREF").i32(offset).tail();
        for (int i = 0; i < levels; ++i)
            f.tail();
        return f.end();
    };
    dir.write("inner.scn", nested(200, "").file());
    EXPECT_EQ(errorOf([] { Brak::loadScene("inner.scn", nullptr); }), "");
    // inner.scn has just been loaded on its own. It is dropped from the cache so that it is read
    // again inside outer.scn, where its 200 levels add to the 200 around it.
    Brak::clearSceneCache();
    EXPECT_EQ(loadError("outer.scn", nested(200, "inner.scn")),
              "outer.scn: inner.scn: definitions nested too deeply (external scenes included)");
}
