/*
 * Checks how scene files that refer to other files are loaded, cached, copied and refused, and how
 * layered images, textures, effects and .x files are shared. Small builders put together the scene
 * bytes, and the tests load them through paths spelled with differing case and slashes. Sharing is
 * shown by comparing pointers, failure mostly by comparing error text. Order matters within a
 * test: a referenced file must be on disk before the file that refers to it is loaded, and an old
 * object stays referenced while a new one is compared with it.
 */
#include "core/scenefile/SceneFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/text/ErrorLogLine.h"
#include "platform/com/ComSupport.h"

using Brak::CRefPtr;
using scenebytes::CSceneBytes;
using scenetest::SceneFile;

namespace {

// A part file: group "body" holding node "wheel"; both named.
CSceneBytes partFile()
{
    // Number 1 is "body" and number 2 is "wheel", nested in it; the first tail closes "wheel", the
    // second "body".
    CSceneBytes b;
    b.begin(15).i32(1).i32(1).name("body").tag("GROU").i32(1).i32(2).name("wheel").tag("NODE").tail().tail();
    // The named-node records repeat those numbers: "body" is 1, "wheel" is 2. The last field holds
    // one word pair, "pair" with 1 and 2, which the tests look for in copies.
    b.i32(2).name("body").i32(1).name("wheel").i32(2).i32(0).i32(-1).i32(0).i32(1).name("pair").u32(1).u32(2);
    return b;
}

// A scene with two XREFs of part.scn; the second renamed, and its own
// named-node record for "wheel" pointing at its first XREF.
CSceneBytes assemblyFile(std::int32_t version = 15)
{
    CSceneBytes b;
    // Both XREFs use this one offset into the string area, so they name the same file.
    const std::int32_t part = b.addString("part.scn");
    b.begin(version).i32(2);
    b.i32(1).name("left").tag("XREF").i32(part).tail();
    b.i32(2).name("right").tag("XREF").i32(part).tail();
    // The record points at number 1, the XREF "left". Its upper-case name also checks that the
    // later lookup of "wheel" ignores case.
    b.i32(1).name("WHEEL").i32(1).i32(0).i32(-1).i32(0).i32(0);
    return b;
}

// Stands in for a real picture loader. It names the layer after the file's size, so a test can
// tell from the name which bytes arrived here.
void layeredImage(CRefPtr<Brak::JScene>& out, const CRefPtr<JMappedMemory>& file)
{
    out = new Brak::JScene();
    CRefPtr<Brak::JNode> layer(new Brak::JNode());
    layer->setName(std::to_string(file->getSize()));
    out->namedNodes["Layer 1"] = layer;
}

} // namespace

TEST_F(SceneFile, ExternalScenesAreReadOnceAndCopiedPerReference)
{
    // Written first, because loading the assembly opens it.
    dir.write("part.scn", partFile().file());
    auto assembly = load("assembly.scn", assemblyFile());
    // Loaded in its own right and in another case, to get the scene that the two children must be
    // copies of.
    auto shared = Brak::loadScene("PART.SCN", nullptr);
    ASSERT_EQ(assembly->getChildCount(), 2u);
    auto* left = dynamic_cast<Brak::JScene*>(assembly->getChild(0));
    auto* right = dynamic_cast<Brak::JScene*>(assembly->getChild(1));
    ASSERT_TRUE(left && right);
    EXPECT_NE(left, shared.get());
    EXPECT_NE(left, right);
    EXPECT_EQ(left->getName(), "left");
    // Naming the copy "left" must not rename the scene it was copied from.
    EXPECT_EQ(shared->getName(), "");
    EXPECT_EQ(right->namedWordPairs["pair"].second, 2u);
    // The copy's named nodes point into the copy.
    CRefPtr<Brak::JNode> body;
    right->findNode("body", body);
    EXPECT_EQ(body.get(), right->getChild(0));
    // "body" comes from the later XREF; "wheel" from the scene's own record.
    CRefPtr<Brak::JNode> found;
    assembly->findNode("body", found);
    EXPECT_EQ(found.get(), right->getChild(0));
    // Both copies hold a "wheel" of their own, yet the record in the assembly wins over them.
    assembly->findNode("wheel", found);
    EXPECT_EQ(found.get(), left);
}

TEST_F(SceneFile, ExternalCyclesAreRefused)
{
    CSceneBytes self;
    // addString touches the string area and not the body, so it may be called in the middle of the
    // chain.
    self.begin(15).i32(1).i32(1).name("me").tag("XREF").i32(self.addString("self.scn")).tail().end();
    EXPECT_NE(loadError("self.scn", self).find("refers to itself"), std::string::npos);

    CSceneBytes a, b;
    a.begin(15).i32(1).i32(1).name("b").tag("XREF").i32(a.addString("b.scn")).tail().end();
    // The way back is spelled "A.scn" while the load starts at "a.scn", so the cycle must be found
    // without regard to case.
    b.begin(15).i32(1).i32(1).name("a").tag("XREF").i32(b.addString("A.scn")).tail().end();
    dir.write("b.scn", b.file());
    EXPECT_NE(loadError("a.scn", a).find("refers to itself"), std::string::npos);
    // Nothing was cached: both still fail, and the in-progress marks are gone.
    EXPECT_NE(errorOf([] { Brak::loadScene("b.scn", nullptr); }).find("refers to itself"), std::string::npos);
}

namespace {

// A scene file whose root holds one XREF of next per copy (no XREF: a leaf).
CSceneBytes externalsFile(const std::string& next, int copies)
{
    // Without a next file this is the end of a chain: a scene with a single plain node.
    CSceneBytes b;
    if (next.empty())
        return b.begin(15).i32(1).i32(1).name("leaf").tag("NODE").tail().end();
    const std::int32_t offset = b.addString(next);
    b.begin(15).i32(copies);
    // Each XREF needs a number of its own, since a number used again is read as a back-reference
    // to the earlier node.
    for (int i = 0; i < copies; ++i)
        b.i32(i + 1).name("copy").tag("XREF").i32(offset).tail();
    return b.end();
}

} // namespace

TEST_F(SceneFile, ExternalScenesLoadWithinOneBudget)
{
    // A legitimate scene: ten copies of one part.
    dir.write("Parts/part.scn", partFile().file());
    auto hub = load("hub.scn", externalsFile("Parts/part.scn", 10));
    ASSERT_EQ(hub->getChildCount(), 10u);
    // Ten references give separate children, not one child listed ten times.
    EXPECT_NE(hub->getChild(0), hub->getChild(9));

    // Nineteen files that each copy the next twice (2^19 nodes), and a chain
    // of 3,000 distinct files: both stop at a limit, name the top file and
    // the file where the limit was reached, and leave nothing cached.
    for (int i = 0; i < 19; ++i)
        dir.write("Double/d" + std::to_string(i) + ".scn",
                  externalsFile(i < 18 ? "Double/d" + std::to_string(i + 1) + ".scn" : "", 2).file());
    // c0 refers to c1 and so on down to c2999, the leaf. Each file adds few nodes, so it is the
    // depth that stops this load: c64 is still allowed, c65 is not.
    for (int i = 0; i < 3000; ++i)
        dir.write("Chain/c" + std::to_string(i) + ".scn",
                  externalsFile(i < 2999 ? "Chain/c" + std::to_string(i + 1) + ".scn" : "", 1).file());
    // Taken after the hub has loaded, as its scenes may stay cached. The failed loads are held
    // against this count, not against zero.
    const std::size_t cached = Brak::getCachedSceneCount();
    // The doubling stops in a file far enough from the leaf that its copies
    // pass the limit.
    const struct {
        const char* top;
        // d2 lies 16 references above the leaf file d18, so its tree alone has 2^16 = 65,536
        // leaves, and the scenes holding them come on top. The leading colon makes the text match
        // as a part that follows the top file's name.
        std::string message;
    } cases[] = {
        {"Double/d0.scn", ": Double/d2.scn: the load makes more than 200000 nodes (copies of external scenes counted in full)"},
        {"Chain/c0.scn", ": Chain/c64.scn: external scene \"Chain/c65.scn\" lies more than 64 levels deep"},
    };
    for (const auto& c : cases) {
        // Stays empty if the load does not throw, and then the prefix check below fails.
        std::string error;
        try {
            Brak::loadScene(c.top, nullptr);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // rfind from position 0 can match at the very start alone, so this tests for a prefix.
        EXPECT_EQ(error.rfind(std::string(c.top) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(Brak::getCachedSceneCount(), cached) << c.top;
    }
}

TEST_F(SceneFile, SharedChildrenCountAtEachPlace)
{
    // Level i is a group that holds level i + 1 twice (a definition, then a
    // back-reference); the tree as walks see it has 2^levels nodes.
    const auto shared = [](int levels) {
        // With 2 levels the numbers run: group 1, group 2, leaf 3 with its tail, 3 again, tail of
        // group 2, 2 again, tail of group 1. A back-reference is the bare number, with no name or
        // tag.
        CSceneBytes b;
        b.begin(15).i32(1);
        for (int i = 0; i < levels; ++i)
            b.i32(i + 1).name("g" + std::to_string(i)).tag("GROU").i32(2);
        b.i32(levels + 1).name("leaf").tag("NODE").tail().i32(levels + 1).tail();
        // Works outwards from the second innermost group. Group i has number i + 1, so i + 2 is
        // the child it already holds, and the tail then closes group i.
        for (int i = levels - 2; i >= 0; --i)
            b.i32(i + 2).tail();
        return b.end();
    };
    auto small = load("small.scn", shared(8));
    auto* top = dynamic_cast<Brak::JGroup*>(small->getChild(0));
    ASSERT_TRUE(top && top->getChildCount() == 2);
    // Both places hold the same object; the back-reference makes no copy.
    EXPECT_EQ(top->getChild(0), top->getChild(1));
    // The file defines just 25 nodes below its root, but a walk meets 2^24 leaves, so counting
    // objects instead of places would let it through.
    const std::string error = loadError("wide.scn", shared(24));
    EXPECT_EQ(error, "wide.scn: a group's tree passes 200000 nodes as walks see it (shared nodes counted at each place)");

    // Copies of an external scene count as its walked tree.
    dir.write("wide_part.scn", shared(16).file());
    // One part has 65,536 leaves and 65,535 groups, 131,071 places in all, which stays under the
    // limit. Four copies come to over 520,000.
    const std::string copies = loadError("four.scn", externalsFile("wide_part.scn", 4));
    EXPECT_EQ(copies.rfind("four.scn: ", 0), 0u) << copies;
    EXPECT_NE(copies.find("200000 nodes"), std::string::npos) << copies;
}

TEST_F(SceneFile, ErrorsNameTheTopFileAndTheFileAtFault)
{
    CSceneBytes bad;
    bad.begin(15).i32(1).i32(1).name("n").tag("QQQQ");
    dir.write("Scenes/bad.scn", bad.file());
    dir.write("Scenes/middle.scn", externalsFile("Scenes/bad.scn", 1).file());
    dir.write("Scenes/top.scn", externalsFile("Scenes/middle.scn", 1).file());
    // Loaded directly, the faulty file is also the top file and is named once.
    EXPECT_EQ(errorOf([] { Brak::loadScene("Scenes/bad.scn", nullptr); }),
              "Scenes/bad.scn: Brak::getNode: Unsupported node ID");
    // middle.scn lies between the two and is left out of the message.
    EXPECT_EQ(errorOf([] { Brak::loadScene("Scenes/top.scn", nullptr); }),
              "Scenes/top.scn: Scenes/bad.scn: Brak::getNode: Unsupported node ID");
    dir.write("Scenes/lost.scn", externalsFile("Scenes/nowhere.scn", 1).file());
    // A file that can't be opened is named by the message itself, so the prefix is the file that
    // refers to it.
    EXPECT_EQ(errorOf([] { Brak::loadScene("Scenes/lost.scn", nullptr); }),
              "Scenes/lost.scn: Can not open resource file \"Scenes/nowhere.scn\"");
    // The files that led to a failing one must not stay cached either.
    EXPECT_EQ(Brak::getCachedSceneCount(), 0u);
}

TEST_F(SceneFile, CacheSharesOneSceneUntilTheFileIsDropped)
{
    dir.write("Models/part.scn", partFile().file());
    // One file under three spellings: other case, a backslash, and a directory passed apart from
    // the name. All must lead to one cache entry.
    auto first = Brak::loadScene("models/PART.scn", nullptr);
    EXPECT_EQ(Brak::loadScene("Models\\part.scn", nullptr).get(), first.get());
    EXPECT_EQ(Brak::loadScene("part.scn", "MODELS").get(), first.get());

    // The result counts the dropped entries, so a second call finds nothing.
    EXPECT_EQ(Brak::uncacheResourceFile("Models/Part.scn"), 1u);
    EXPECT_EQ(Brak::uncacheResourceFile("Models/Part.scn"), 0u);
    auto second = Brak::loadScene("Models/part.scn", nullptr);
    // first still holds the old scene, so its address can't be used again for the new one and the
    // comparison is sound. The same goes for second and third below.
    EXPECT_NE(second.get(), first.get());

    Brak::uncacheScene("models/part.scn");
    auto third = Brak::loadScene("Models/part.scn", nullptr);
    EXPECT_NE(third.get(), second.get());
    // Dropping a file that was not loaded must do no harm.
    Brak::uncacheScene("never/opened.scn");

    Brak::clearResourceCaches();
    EXPECT_NE(Brak::loadScene("Models/part.scn", nullptr).get(), third.get());
}

TEST_F(SceneFile, FailedLoadsCacheNothing)
{
    // A missing top file gets no file name in front, since the message already gives it.
    EXPECT_EQ(errorOf([] { Brak::loadScene("missing.scn", nullptr); }),
              "Can not open resource file \"missing.scn\"");
    CSceneBytes bad;
    bad.begin(15).i32(1).i32(1).name("n").tag("QQQQ");
    EXPECT_EQ(loadError("bad.scn", bad), "bad.scn: Brak::getNode: Unsupported node ID");
    // The second try must fail with the same text, not find a half-read scene in the cache.
    EXPECT_EQ(errorOf([] { Brak::loadScene("bad.scn", nullptr); }), "bad.scn: Brak::getNode: Unsupported node ID");
}

// The error log names a failed load's type plainly, not as the file's own
// class in its anonymous namespace.
TEST_F(SceneFile, FailedLoadsLogAPlainTypeName)
{
    CSceneBytes bad;
    bad.begin(15).i32(1).i32(1).name("n").tag("QQQQ");
    dir.write("bad.scn", bad.file());
    try {
        Brak::loadScene("bad.scn", nullptr);
        ADD_FAILURE() << "bad.scn loaded";
    } catch (const std::exception& e) {
        // e is a reference to a polymorphic type, so typeid gives the type that was thrown, not
        // std::exception.
        EXPECT_EQ(readableTypeName(typeid(e)), "Brak::CSceneLoadError");
    }
}

TEST_F(SceneFile, LayeredImagesGoToTheRegisteredLoader)
{
    // The length is passed because the bytes contain a NUL, which would otherwise end the string
    // after 4. The loader turns these 10 bytes into the name "10" checked below.
    dir.write("menu.psd", std::string("8BPS\0\1rest", 10));
    // Needs that no loader is registered yet.
    EXPECT_NE(errorOf([] { Brak::loadScene("menu.psd", nullptr); }).find("no layered-image loader"), std::string::npos);
    Brak::setLayeredImageLoader(layeredImage);
    auto scene = Brak::loadScene("menu.psd", nullptr);
    CRefPtr<Brak::JNode> layer;
    scene->findNode("layer 1", layer);
    EXPECT_EQ(layer->getName(), "10");
    // The stub makes a new scene on each call, so an equal pointer means that the result came from
    // the cache.
    EXPECT_EQ(Brak::loadScene("MENU.psd", nullptr).get(), scene.get());
}

// A picture without the signature (empty, cut before it, garbled) goes to
// the layered-image loader too, which refuses it as any bad picture; other
// names still go to the scene reader.
TEST_F(SceneFile, PicturesWithoutTheSignatureGoToTheLayeredImageLoader)
{
    Brak::setLayeredImageLoader(layeredImage);
    const struct {
        const char* name;
        std::string bytes;
    } pictures[] = {
        {"empty.psd", ""},
        {"cut.psd", "8B"},
        {"garbled.psd", std::string("\x97\x0a\x30\x9e\x00\xd3\x85", 7)},
        {"upper.PSD", "PSD?"},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        dir.write(p.name, p.bytes);
        CRefPtr<Brak::JNode> layer;
        // The scene returned here is a temporary; layer keeps its own reference to the node.
        Brak::loadScene(p.name, nullptr)->findNode("layer 1", layer);
        EXPECT_EQ(layer->getName(), std::to_string(p.bytes.size()));
    }
    dir.write("empty.scn", "");
    EXPECT_NE(errorOf([] { Brak::loadScene("empty.scn", nullptr); }).find("empty.scn: "), std::string::npos);
    // A file called just "psd" has no extension, so it must go to the scene reader.
    dir.write("psd", "");
    EXPECT_NE(errorOf([] { Brak::loadScene("psd", nullptr); }).find("psd: "), std::string::npos);
}

TEST_F(SceneFile, CopyKeepsOutsideNamedNodesShared)
{
    dir.write("part.scn", partFile().file());
    auto shared = Brak::loadScene("part.scn", nullptr);
    // "outside" is a node that is named but not in the tree.
    CRefPtr<Brak::JNode> outside(new Brak::JNode());
    // The copy has no counterpart for this node, so its record must go on pointing at the
    // original, while "wheel" must point at the copied node.
    shared->namedNodes["outside"] = outside;
    shared->alpha = new Brak::JValue<float>(0.5f);

    CRefPtr<Brak::JSceneGraphObject> copied;
    Brak::cloneTemplate(shared.get(), copied, nullptr);
    auto* copy = dynamic_cast<Brak::JScene*>(copied.get());
    ASSERT_TRUE(copy);
    CRefPtr<Brak::JNode> node;
    copy->findNode("outside", node);
    EXPECT_EQ(node.get(), outside.get());
    copy->findNode("wheel", node);
    EXPECT_NE(node.get(), nullptr);
    EXPECT_EQ(node->getParent(), copy->getChild(0));
    // The alpha value is shared with the copy, not cloned.
    EXPECT_EQ(copy->alpha.get(), shared->alpha.get());
    EXPECT_EQ(copy->namedWordPairs["PAIR"].first, 1u);
}

TEST_F(SceneFile, ImagesAndEffectsAreSharedPerFile)
{
    dir.write("Textures/sky.dds", "DDS ");
    dir.write("Shaders/water.fx", "effect");
    auto image = Brak::loadImage("textures/SKY.dds", nullptr);
    EXPECT_EQ(Brak::loadImage("Textures\\sky.dds", nullptr).get(), image.get());
    // The cast reaches the fake's file, to show that the bytes on disk, 4 here, were handed to the
    // type the fixture registered.
    auto* fake = dynamic_cast<scenetest::JFakeFileValue<_com_ptr_t<IDirect3DBaseTexture9>>*>(image.get());
    ASSERT_TRUE(fake);
    EXPECT_EQ(fake->file->getSize(), 4u);

    auto effect = Brak::loadShader("water.fx", "shaders");
    EXPECT_EQ(Brak::loadShader("water.fx", "Shaders").get(), effect.get());
    Brak::uncacheResourceFile("Shaders/water.fx");
    EXPECT_NE(Brak::loadShader("water.fx", "Shaders").get(), effect.get());

    EXPECT_THROW(Brak::loadImage("none.dds", nullptr), std::runtime_error);
    // A new file is needed, because a cached image could be returned without asking for the
    // renderer types that the next line removes.
    dir.write("Textures/other.dds", "x");
    Brak::setSceneFileTypes(nullptr);
    EXPECT_NE(errorOf([] { Brak::loadImage("textures/other.dds", nullptr); }).find("no renderer types"),
              std::string::npos);
}

TEST_F(SceneFile, XFilesAreEnumeratedOncePerFileAndSurviveClearing)
{
    dir.write("mesh.x", "xof 0303txt 0032\nFrame Root {\n  Mesh body { 1; 0.0;0.0;0.0;; }\n}\n");
    dir.write("broken.x", "xof 0303bin 0032");
    CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "mesh.x", nullptr);
    auto first = Brak::openXFile(file);
    ASSERT_TRUE(first);
    auto again = Brak::openXFile(file);
    EXPECT_EQ(again.GetInterfacePtr(), first.GetInterfacePtr());
    Brak::clearResourceCaches();
    // Unlike the scenes above, the opened .x file stays the same after the caches are cleared.
    EXPECT_EQ(Brak::openXFile(file).GetInterfacePtr(), first.GetInterfacePtr());

    IDirectXFileData* root = nullptr;
    // first is shared, and reading an object moves it on. Nothing has been read so far, so the
    // outermost object, the Frame, comes first.
    ASSERT_EQ(first->GetNextDataObject(&root), S_OK);
    const char* type = nullptr;
    root->GetTypeName(&type);
    EXPECT_STREQ(type, "Frame");
    // The test owns the object it was given. The type name is checked before this, as the string
    // may go away with the object.
    root->Release();

    CRefPtr<JMappedMemory> broken;
    Brak::openResourceFile(broken, "broken.x", nullptr);
    try {
        Brak::openXFile(broken);
        ADD_FAILURE() << "binary .x data was accepted";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), DXFILEERR_BADFILETYPE);
    }
}
