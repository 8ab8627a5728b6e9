/*
 * Builds scenes in memory, writes them to a string and checks the result against bytes put
 * together by hand, or loads the string again through the scene cache and compares the objects.
 * What the format does not hold, such as an alpha's extrapolation or the sharing of a stored
 * matrix, is expected to be lost, yet a second write must match the first. The other cases expect
 * errors for classes, names and streams that cannot be written, or drive the writer directly to
 * check how it numbers references.
 */
#include "core/scenefile/SceneFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/MaterialController.h"
#include "engine/core/values/MulValue.h"
#include "engine/core/values/TransformControllers.h"

#include <fstream>
#include <sstream>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JAbstractValue;
using scenebytes::CSceneBytes;
using V3 = Brak::CVector3<float>;
using Q = Brak::CQuaternion<float>;

namespace {

// A file whose body starts right after the first word.
std::string writeFile(Brak::JScene& scene, const Brak::SceneExternalMap* externals = nullptr)
{
    std::ostringstream out(std::ios::binary);
    // The first word is the body offset, 4 in little-endian bytes, so the body begins right behind
    // it. saveScene adds only the body, and with the header already in the stream its position
    // equals the position in the file.
    const char header[4] = {4, 0, 0, 0};
    out.write(header, 4);
    Brak::saveScene(scene, out, externals, "test.scn");
    return out.str();
}

// Keys are time and value pairs and are stored in the order given, so callers list them by rising
// time.
template <class T>
CRefPtr<Brak::JPath<T>> makePath(std::initializer_list<Brak::CPathKey<T>> keys)
{
    CRefPtr<Brak::JPath<T>> path(new Brak::JPath<T>());
    path->changeKeys() = keys;
    return path;
}

// One alpha may be shared between interpolators. The path is a temporary here: the pointer from
// get() is good until the end of the statement, by which time the interpolator must hold its own
// count.
template <class T>
CRefPtr<Brak::JPathInterpolator<T>> makeInterpolator(JAbstractValue<float>* alpha,
                                                      std::initializer_list<Brak::CPathKey<T>> keys)
{
    return new Brak::JPathInterpolator<T>(alpha, makePath<T>(keys).get());
}

// The offset sits in the fourth row, _41 to _43, as for row vectors.
CMatrix translation(float x, float y, float z)
{
    CMatrix m = CMatrix::identity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// A node class of the game: not a scene-file class.
class JGameThing : public Brak::JNode {
public:
    JGameThing() = default;
    JGameThing(const JGameThing& source, Brak::CloneMap* map) : Brak::JNode(source, map) {}
    void clone(CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* map) const override { cloneAs(*this, out, map); }
};

// A matrix value that has no chunk.
class JOddMatrix : public JAbstractValue<CMatrix> {
public:
    // Gives no copy; these tests only hand the class to the writer, which has to refuse it.
    void clone(CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* map) const override
    {
        out = nullptr;
        (void)map;
    }
};

template <class T>
T* child(Brak::JGroup& group, std::size_t i)
{
    return dynamic_cast<T*>(group.getChild(i));
}

class SceneWriter : public scenetest::SceneFile {
protected:
    // Built like a small level: a group with a gun on an animated transform,
    // a camera on a path, lights, matrices shared and multiplied, named
    // nodes, an animation alpha, a transform channel and word pairs.
    CRefPtr<Brak::JScene> buildScene()
    {
        CRefPtr<Brak::JScene> scene(new Brak::JScene());
        scene->setTransform(translation(1, 2, 3));
        scene->setFlagBits(2, 0x55, Brak::JNode::FlagAssign, Brak::JNode::FlagSelf);

        // The duration 2000 comes back after a reload; the extrapolation set here does not, since
        // the chunk stores one word.
        CRefPtr<Brak::JAlpha> alpha(new Brak::JAlpha(3, 2000, 150));
        alpha->setExtrapolate(true);
        // The scene's alpha also drives the interpolators below. It is defined in the file where
        // the writer first meets it, and the later uses are back-references, so a single object
        // must come back.
        scene->alpha = alpha;

        CRefPtr<Brak::JGroup> body(new Brak::JGroup());
        body->setName("Body");
        scene->addChild(body.get());

        CRefPtr<Brak::JNode> gun(new Brak::JNode());
        gun->setName("Gun");
        CRefPtr<Brak::JPRSTransform> prst(new Brak::JPRSTransform());
        prst->connectPosition(makeInterpolator<V3>(alpha.get(), {{0, V3(0, 0, 0)}, {1, V3(0, 4, 0)}}).get());
        prst->setRotation(Q(0, 0, 0.6f, 0.8f));
        gun->connectTransform(prst.get());
        gun->setFlagValue(1, makeInterpolator<std::uint32_t>(alpha.get(), {{0, 7u}, {1, 9u}}).get(),
                          Brak::JNode::FlagSelf);
        gun->connectVisible(makeInterpolator<bool>(alpha.get(), {{0, true}, {0.5f, false}}).get());
        body->addChild(gun.get());

        CRefPtr<Brak::JCamera> camera(new Brak::JCamera(0.7f, 1.0f, 500.0f, 1));
        camera->setName("Eye");
        // Takes the place of the constant 0.7 given to the constructor. Its time is a constant of
        // its own, 0.25, written inline rather than as a reference.
        CRefPtr<Brak::JPathInterpolator<float>> fov(new Brak::JPathInterpolator<float>());
        fov->setAlpha(0.25f);
        fov->setPath(makePath<float>({{0, 0.5f}, {1, 1.5f}}).get());
        camera->connectFOV(fov.get());
        body->addChild(camera.get());

        // One stored matrix on two nodes, and a product of stored matrices.
        CRefPtr<Brak::JValue<CMatrix>> shared(new Brak::JValue<CMatrix>(translation(5, 0, 0)));
        CRefPtr<Brak::JNode> left(new Brak::JNode()), right(new Brak::JNode());
        left->setName("Left");
        right->setName("Right");
        left->connectTransform(shared.get());
        right->connectTransform(shared.get());
        right->setVisible(false);
        CRefPtr<Brak::JMulValue<CMatrix, CMatrix, CMatrix>> product(new Brak::JMulValue<CMatrix, CMatrix, CMatrix>());
        CRefPtr<Brak::JConvertTransform3D2D> convert(new Brak::JConvertTransform3D2D(CMatrix::identity()));
        convert->connectSource(shared.get());
        product->connectFirst(convert.get());
        product->setSecond(translation(0, 0, 9));
        CRefPtr<Brak::JNode> placed(new Brak::JNode());
        placed->setName("Placed");
        placed->connectTransform(product.get());
        body->addChild(left.get());
        body->addChild(right.get());
        body->addChild(placed.get());

        CRefPtr<Brak::JPointLight> lamp(new Brak::JPointLight(V3(0.1f, 0.1f, 0.1f), V3(1, 0.5f, 0), V3(1, 1, 1),
                                                              V3(0, 10, 0), V3(1, 0.1f, 0)));
        lamp->setName("Lamp");
        // When the lights are written, the group and the gun already have table entries from the
        // child before them, so these lit nodes are written as back-references. The sun further
        // down lights the scene itself, entry 0.
        lamp->addLitNode(*body);
        lamp->addLitNode(*gun);
        CRefPtr<Brak::JSpotLight> spot(new Brak::JSpotLight(V3(0, 0, 0), V3(1, 1, 1), V3(1, 1, 1), V3(0, 0, 0),
                                                            V3(1, 0, 0), 0.2f, 0.9f, 2.0f));
        spot->setName("Spot");
        spot->connectPhi(makeInterpolator<float>(alpha.get(), {{0, 0.5f}, {1, 1.0f}}).get());
        CRefPtr<Brak::JDirectionalLight> sun(new Brak::JDirectionalLight(V3(0, 0, 0), V3(1, 1, 0.9f), V3(1, 1, 1)));
        sun->setName("Sun");
        sun->addLitNode(*scene);
        scene->addChild(lamp.get());
        scene->addChild(spot.get());
        scene->addChild(sun.get());

        // Without regard to case the order is a, B, gun, nothing, and they are written in that
        // order.
        scene->namedNodes["gun"] = gun;
        scene->namedNodes["B"] = body;
        scene->namedNodes["a"] = camera;
        scene->namedNodes["nothing"] = nullptr;

        Brak::JScene::CTransformChannel channel;
        channel.position = makeInterpolator<V3>(alpha.get(), {{0, V3(1, 2, 3)}});
        channel.rotation = makeInterpolator<Q>(alpha.get(), {{0, Q(0, 0, 0, 1)}, {2, Q(0, 1, 0, 0)}});
        scene->transformChannels.push_back(channel);
        // An empty channel still counts: it has to come back at index 1 with no references.
        scene->transformChannels.push_back({});
        scene->namedWordPairs["Hit"] = {1, 2};
        // All bits set in a word pair is plain data, not the -1 that marks an empty reference.
        scene->namedWordPairs["door"] = {0xFFFFFFFFu, 0};
        return scene;
    }

    CRefPtr<Brak::JScene> reload(const std::string& name, const std::string& bytes)
    {
        dir.write(name, bytes);
        return Brak::loadScene(name, nullptr);
    }
};

TEST_F(SceneWriter, WrittenSceneReadsBackEqualAndWritesAgainIdentically)
{
    CRefPtr<Brak::JScene> source = buildScene();
    const std::string first = writeFile(*source);
    CRefPtr<Brak::JScene> scene = reload("level.scn", first);

    // Root slots, children and names.
    EXPECT_FLOAT_EQ(scene->getTransformSlot().getValueOr(CMatrix())._42, 2.0f);
    EXPECT_EQ(scene->getFlagValue(2), 0x55u);
    ASSERT_EQ(scene->getChildCount(), 4u);
    auto* body = child<Brak::JGroup>(*scene, 0);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getName(), "Body");
    ASSERT_EQ(body->getChildCount(), 5u);

    // The animated gun: PRST whose position follows a path driven by the
    // scene's alpha; the flags and visibility follow paths too.
    Brak::JNode* gun = body->getChild(0);
    EXPECT_EQ(gun->getName(), "Gun");
    auto* prst = dynamic_cast<Brak::JPRSTransform*>(gun->getTransformSlot().get());
    ASSERT_NE(prst, nullptr);
    auto* position = dynamic_cast<Brak::JPathInterpolator<V3>*>(prst->getPositionSlot().get());
    ASSERT_NE(position, nullptr);
    // The same object, not an equal copy: one of the two uses went through a back-reference.
    EXPECT_EQ(position->getAlpha(), scene->alpha.get());
    ASSERT_EQ(position->getPath()->getKeys().size(), 2u);
    EXPECT_FLOAT_EQ(position->getPath()->getKeys()[1].value.y, 4.0f);
    EXPECT_FALSE(prst->getRotationSlot().isConnected());
    EXPECT_FLOAT_EQ(prst->getRotationSlot().getValueOr(Q()).z, 0.6f);
    EXPECT_NE(dynamic_cast<Brak::JPathInterpolator<std::uint32_t>*>(gun->getFlagSlot(1).get()), nullptr);
    auto* visible = dynamic_cast<Brak::JPathInterpolator<bool>*>(gun->getVisibleSlot().get());
    ASSERT_NE(visible, nullptr);
    EXPECT_FALSE(visible->getPath()->getKeys()[1].value);

    // An alpha keeps only its duration.
    auto* alpha = dynamic_cast<Brak::JAlpha*>(scene->alpha.get());
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->getIncreasingAlphaDuration(), 2000);
    EXPECT_EQ(alpha->getLoopCount(), -1);
    EXPECT_EQ(alpha->getTime(), 0);
    EXPECT_FALSE(alpha->getExtrapolate());

    // The camera: its FOV path with an own time constant.
    auto* camera = child<Brak::JCamera>(*body, 1);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getFOVMode(), 1u);
    EXPECT_FLOAT_EQ(camera->getFarPlaneSlot().getValueOr(0), 500.0f);
    auto* fov = dynamic_cast<Brak::JPathInterpolator<float>*>(camera->getFOVSlot().get());
    ASSERT_NE(fov, nullptr);
    EXPECT_FALSE(fov->isAlphaConnected());
    EXPECT_FLOAT_EQ(fov->getAlpha()->getValue(), 0.25f);

    // A stored matrix used twice comes back as two matrices; the product and
    // the conversion after it keep their places.
    Brak::JNode* left = body->getChild(2);
    Brak::JNode* right = body->getChild(3);
    // Stored matrices take no table entry, so nothing can refer back to them and each use writes
    // the 16 floats again.
    EXPECT_NE(left->getTransformSlot().get(), right->getTransformSlot().get());
    EXPECT_FLOAT_EQ(right->getTransformSlot().getValueOr(CMatrix())._41, 5.0f);
    EXPECT_FALSE(right->isVisible());
    auto* product = dynamic_cast<Brak::JMulValue<CMatrix, CMatrix, CMatrix>*>(body->getChild(4)->getTransformSlot().get());
    ASSERT_NE(product, nullptr);
    auto* convert = dynamic_cast<Brak::JConvertTransform3D2D*>(product->getFirst());
    ASSERT_NE(convert, nullptr);
    EXPECT_FLOAT_EQ(convert->getSourceSlot().getValueOr(CMatrix())._41, 5.0f);
    EXPECT_FALSE(product->isSecondConnected());

    // Lights, their values and lit nodes.
    auto* lamp = child<Brak::JPointLight>(*scene, 1);
    ASSERT_NE(lamp, nullptr);
    EXPECT_FLOAT_EQ(lamp->getPosition()->y, 10.0f);
    EXPECT_EQ(lamp->getLitNodes().size(), 2u);
    EXPECT_TRUE(lamp->getLitNodes().count(gun));
    auto* spot = child<Brak::JSpotLight>(*scene, 2);
    ASSERT_NE(spot, nullptr);
    EXPECT_FLOAT_EQ(*spot->getFalloff(), 2.0f);
    EXPECT_NE(dynamic_cast<Brak::JPathInterpolator<float>*>(spot->getPhiSlot().get()), nullptr);
    auto* sun = child<Brak::JDirectionalLight>(*scene, 3);
    ASSERT_NE(sun, nullptr);
    EXPECT_TRUE(sun->getLitNodes().count(scene.get()));

    // Named nodes point into the tree; an empty entry stays empty.
    ASSERT_EQ(scene->namedNodes.size(), 4u);
    EXPECT_EQ(scene->namedNodes.at("GUN").get(), gun);
    EXPECT_EQ(scene->namedNodes.at("b").get(), body);
    EXPECT_EQ(scene->namedNodes.at("A").get(), camera);
    EXPECT_EQ(scene->namedNodes.at("nothing").get(), nullptr);

    // Channels and word pairs.
    ASSERT_EQ(scene->transformChannels.size(), 2u);
    EXPECT_NE(dynamic_cast<Brak::JPathInterpolator<Q>*>(scene->transformChannels[0].rotation.get()), nullptr);
    EXPECT_EQ(scene->transformChannels[1].position.get(), nullptr);
    EXPECT_EQ(scene->namedWordPairs.at("DOOR").first, 0xFFFFFFFFu);
    EXPECT_EQ(scene->namedWordPairs.at("hit").second, 2u);

    // Holds although the trip changed the scene: each use of the shared matrix was already written
    // separately, and the alpha settings that were dropped are not in the file.
    EXPECT_EQ(writeFile(*scene), first);
}

TEST_F(SceneWriter, EmptySceneAndOneByteVisibility)
{
    CRefPtr<Brak::JScene> scene(new Brak::JScene());
    CSceneBytes empty;
    // A new scene as version 15: an empty transform, the flags written as constants with their
    // defaults 0, all ones, 0, all ones, then no children and the empty root fields.
    empty.i32(15).i32(-1);
    for (std::uint32_t flag : {0u, ~0u, 0u, ~0u})
        empty.i32(-2).u32(flag);
    empty.i32(0).end();
    EXPECT_EQ(writeFile(*scene), empty.file());

    // A visibility constant is one byte: the next count starts unaligned;
    // the next name pads to the file position.
    CRefPtr<Brak::JNode> node(new Brak::JNode());
    node->setName("n");
    node->setVisible(false);
    scene->addChild(node.get());
    scene->namedNodes["abc"] = node;
    CSceneBytes one;
    one.i32(15).i32(-1);
    for (std::uint32_t flag : {0u, ~0u, 0u, ~0u})
        one.i32(-2).u32(flag);
    one.i32(1).i32(1).name("n").tag("NODE").i32(-1);
    for (std::uint32_t flag : {0u, ~0u, 0u, ~0u})
        one.i32(-2).u32(flag);
    // The byte leaves the position one past a multiple of 4, and the 4-byte count and "abc" with
    // its zero keep it there, so 3 bytes of padding bring the name to a boundary. The named node
    // is then the back-reference 1.
    one.i32(-2).byte(0).i32(1).name("abc").i32(1).i32(0).i32(-1).i32(0).i32(0);
    EXPECT_EQ(writeFile(*scene), one.file());
    // The bytes made by hand are read as well, which holds the writer and the reader to the same
    // layout.
    EXPECT_FALSE(reload("one.scn", one.file())->getChild(0)->isVisible());
}

TEST_F(SceneWriter, WhatIsWrittenReadsBack)
{
    // The scene among its own named nodes: entry 0 of the table.
    CRefPtr<Brak::JScene> scene(new Brak::JScene());
    scene->namedNodes["root"] = scene;
    const std::string bytes = writeFile(*scene);
    // The entry made the scene own itself; while it stays, the scene is never freed. Clearing it
    // also keeps it out of the second write below.
    scene->namedNodes.clear();
    auto back = reload("root_named.scn", bytes);
    EXPECT_EQ(back->namedNodes["root"].get(), back.get());

    // A node name with a zero byte would end early on reading: refused.
    CRefPtr<Brak::JNode> node(new Brak::JNode());
    // The length is 3 + 1 + 6 = 10; without it the string would end at "gun" and hold no zero
    // byte.
    node->setName(std::string("gun\0barrel", 10));
    scene->addChild(node.get());
    try {
        writeFile(*scene);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Brak::saveScene: node name \"gun\\0barrel\" holds a zero byte and would not read back");
    }
}

TEST_F(SceneWriter, NamedNodesFollowTheMapOrder)
{
    CRefPtr<Brak::JScene> scene(new Brak::JScene());
    scene->namedNodes["B"] = nullptr;
    scene->namedNodes["a"] = nullptr;
    const std::string bytes = writeFile(*scene);
    // In byte order B (0x42) would come before a (0x61); the map ignores case and puts a first. A
    // one-letter name with its zero and padding is 4 bytes, which is what is searched for.
    EXPECT_LT(bytes.find(std::string("a\0\0\0", 4)), bytes.find(std::string("B\0\0\0", 4)));
}

TEST_F(SceneWriter, UnsupportedClassesThrowTheReadersPrefixes)
{
    // Catches only runtime_error, so another kind of exception ends the test as a failure; ""
    // means the scene was written.
    auto errorOf = [](Brak::JScene& scene) {
        try {
            writeFile(scene);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    CRefPtr<Brak::JScene> scene(new Brak::JScene());
    CRefPtr<JGameThing> thing(new JGameThing());
    scene->addChild(thing.get());
    EXPECT_EQ(errorOf(*scene), "Brak::saveNode: Unsupported node class '(anonymous namespace)::JGameThing'");

    // A copy of another scene file is written only through the external map.
    scene = new Brak::JScene();
    CRefPtr<Brak::JScene> copy(new Brak::JScene());
    scene->addChild(copy.get());
    EXPECT_EQ(errorOf(*scene), "Brak::saveNode: Unsupported node class 'Brak::JScene'");

    // Only matrices have a stored-value chunk.
    scene = new Brak::JScene();
    // An alpha must be an object with a chunk of its own. A stored float has none, and the reader
    // takes no inline constant in that place either.
    scene->alpha = new Brak::JValue<float>(0.5f);
    EXPECT_EQ(errorOf(*scene), "Brak::saveValue<float>: Unsupported class 'Brak::JValue<float>'");

    scene = new Brak::JScene();
    CRefPtr<Brak::JDirectionalLight> sun(new Brak::JDirectionalLight(V3(), V3(), V3()));
    sun->connectDiffuse(new Brak::JValue<V3>(V3(1, 1, 1)));
    scene->addChild(sun.get());
    EXPECT_EQ(errorOf(*scene).rfind("Brak::saveValue<T>: Unsupported class 'Brak::JValue<Brak::CVector3<float>", 0), 0u);

    scene = new Brak::JScene();
    scene->connectTransform(new JOddMatrix());
    EXPECT_EQ(errorOf(*scene), "Brak::saveValue<CMatrix>: Unsupported class '(anonymous namespace)::JOddMatrix'");

    // No slot of the scenes built here takes a material, so the value is handed to the writer
    // directly.
    CRefPtr<Brak::JValue<D3DMATERIAL9>> stored(new Brak::JValue<D3DMATERIAL9>(D3DMATERIAL9{}));
    std::ostringstream out;
    Brak::CSceneWriter writer(out, nullptr, "x");
    try {
        Brak::saveValue<D3DMATERIAL9>(writer, stored.get());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Brak::saveValue<D3DMATERIAL9>: Unsupported class 'Brak::JValue<", 0), 0u);
    }
}

TEST_F(SceneWriter, OutsideObjectsAndRepeatedObjects)
{
    // Mode 1: a known object is its index and name offset; an unknown one is
    // the next index and -1 and takes no index, like a stored matrix.
    CRefPtr<Brak::JNode> known(new Brak::JNode()), unknown(new Brak::JNode()), local(new Brak::JNode());
    Brak::SceneExternalMap externals{{known.get(), {40, 0}}};
    std::ostringstream out;
    Brak::CSceneWriter writer(out, &externals, "x");
    writer.enter(local.get());
    // False means the object has neither a table entry nor an external name, so its definition is
    // still open; true means the reference is complete.
    EXPECT_FALSE(writer.writeReference(unknown.get(), 1));
    EXPECT_TRUE(writer.writeReference(known.get(), 1));
    EXPECT_TRUE(writer.writeReference(known.get(), 1));
    Brak::saveValue<CMatrix>(writer, CRefPtr<JAbstractValue<CMatrix>>(new Brak::JValue<CMatrix>(CMatrix::identity())).get());
    EXPECT_FALSE(writer.writeReference(unknown.get(), 0));
    CSceneBytes expected;
    // With local as entry 0, unknown in mode 1 gives 1, -1; known gives 1, 40 and takes entry 1;
    // known again gives just 1; the matrix starts with 2 and takes no entry; unknown in mode 0
    // therefore gives 2 again.
    expected.i32(1).i32(-1).i32(1).i32(40).i32(1).i32(2).tag("VALU").identity().i32(2);
    // file() puts the header word in front, which the bare writer does not produce, so 4 bytes are
    // dropped.
    EXPECT_EQ(out.str(), expected.file().substr(4));
}

TEST_F(SceneWriter, FailedStreamNamesTheFile)
{
    CRefPtr<Brak::JScene> scene(new Brak::JScene());
    // Never opened, so writes to it fail. Streams record that in their state and do not throw
    // unless told to, so saveScene has to look at the state and raise the error with the file
    // name.
    std::ofstream closed;
    try {
        Brak::saveScene(*scene, closed, nullptr, "out/level.scn");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("\"out/level.scn\""), std::string::npos);
    }
}

} // namespace
