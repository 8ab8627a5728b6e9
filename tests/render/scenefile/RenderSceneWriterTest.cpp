/*
 * Saves scenes with render objects, loads the bytes again and checks the objects that come back.
 * buildScene puts together a model, a skinned model and a sound, and write saves them with a table
 * that gives each outside resource a name. The bytes then go into the mounted directory, where the
 * loader finds them along with the shaders, texture and sound they name. The writer recognises an
 * outside resource by the object itself, so the table must hold the very objects the scene points
 * to. Saving the loaded scene once more must give the same bytes.
 */
#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/MaterialController.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/SkinnedModel.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "engine/render/sound/MappedSoundData.h"
#include "engine/render/sound/Sound3D.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

using Brak::CMatrix;
using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;
using V4 = Brak::CVector4<float>;

namespace {

// The reference count lives in the object, so the returned pointer shares it with b and keeps the
// block alive after b is gone.
CRefPtr<JMappedMemory> block(const std::string& bytes)
{
    CRefPtr<JMemoryStreamBlock> b(new JMemoryStreamBlock());
    b->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return CRefPtr<JMappedMemory>(b.get());
}

// Takes the length from the block, so a comparison covers the size as well as the content. The
// block must not be null.
std::string bytesOf(JMappedMemory* b) { return std::string(reinterpret_cast<const char*>(b->getData()), b->getSize()); }

class RenderSceneWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        Brak::registerRenderSceneTypes();
        // Reader and writer have separate type tables. A test that saves and loads needs both, and
        // TearDown clears both.
        Brak::registerRenderSceneWriter();
        dir.write("Shaders/default.fx", "technique t {}");
        dir.write("Shaders/glass.fx", "technique g {}");
        dir.write("Textures/wood.dds", "DDS wood");
        dir.write("Sounds/engine.wav", "RIFF");
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        reset();
        Brak::setSceneFileTypes(nullptr);
        Brak::setSceneWriterTypes(nullptr);
    }
    static void reset()
    {
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }

    // Every outside resource of the scene below, by name.
    std::vector<Brak::CSceneExternal> externals()
    {
        // The image and shaders come from the caches and so are the same objects the scene holds.
        // The sound is created by the test, so its pointer is kept in the fixture; buildScene has
        // to set it before this table is made.
        return {{Brak::loadImage("Textures/wood.dds", nullptr).get(), "Textures/wood.dds"},
                {Brak::loadShader("default.fx", "Shaders").get(), "/Shaders/default.fx"},
                {Brak::loadShader("glass.fx", "shaders").get(), "glass.fx"},
                {sound.get(), "Sounds/engine.wav"}};
    }

    std::string write(Brak::JScene& scene)
    {
        std::ostringstream out(std::ios::binary);
        Brak::saveSceneFile(scene, out, externals(), "model.scn");
        return out.str();
    }

    // Several objects are reached by more than one path: the wood texture, the texture map, the
    // material, the bone and the alpha. This lets the test tell whether a shared object comes back
    // as one object or as copies.
    CRefPtr<Brak::JScene> buildScene()
    {
        CRefPtr<Brak::JScene> scene(new Brak::JScene());

        CRefPtr<Brak::JModelGroupData> data(new Brak::JModelGroupData(block("source bytes").get()));
        auto& meshes = data->changeMeshes();
        meshes.resize(1);
        meshes[0].block = block("mesh");
        meshes[0].transform._42 = 7;
        // The words are not in rising order, so sorting them on the way would show.
        meshes[0].remapping = {3, 1, 2};
        CRefPtr<Brak::JModelGroup> model(new Brak::JModelGroup(data.get()));
        model->setName("Hull");
        model->setCollisionData(CRefPtr<Brak::JCollisionObject::JData>(new Brak::JCollisionObject::JData(block("coll").get())).get());

        CRefPtr<Brak::JMaterial2> material(new Brak::JMaterial2());
        CRefPtr<Brak::JModelTextureMap> map(new Brak::JModelTextureMap());
        map->setMinFilter(2);
        map->setWrapModeV(3);
        map->setCoordSource(0x01000001);
        map->connectTexture(Brak::loadImage("Textures/wood.dds", nullptr).get());
        material->changeTextureMaps()["diffuseMap"] = map;
        material->setLightingFactor(0.5f);
        material->setModeWord(Brak::JMaterial2::BlendMode, 4);
        // The reader always sets the fourth word to 3.
        material->setModeWord(Brak::JMaterial2::FourthMode, 3);
        material->setVectorParameter("tint", V4(1, 0.5f, 0.25f, 1));
        material->setVector3ParameterValue("glow", V3(0, 1, 0));
        material->setMatrixParameter("uvMatrix", CMatrix::identity());
        material->setFloatParameter("shine", 8.0f);
        CRefPtr<Brak::JAlpha> alpha(new Brak::JAlpha(-1, 1000, 0));
        scene->alpha = alpha;
        CRefPtr<Brak::JPath<float>> path(new Brak::JPath<float>());
        path->changeKeys() = {{0, 0.0f}, {1, 1.0f}};
        // A controller in place of a plain value. It must come back as an interpolator with its
        // connected flag set, not as the number it gave when saved.
        material->connectFloatParameter("pulse", new Brak::JPathInterpolator<float>(alpha.get(), path.get()));
        material->setTextureParameter("envMap", Brak::loadImage("Textures/wood.dds", nullptr).get());
        material->connectEffect(Brak::loadShader("glass.fx", "shaders").get());
        // The null second material must keep its place, so the list has to come back with two
        // entries.
        model->changeMaterials() = {material, nullptr};
        scene->addChild(model.get());

        CRefPtr<Brak::JNode> bone(new Brak::JNode(CMatrix::identity()));
        bone->setName("Bone");
        model->addChild(bone.get());
        CRefPtr<Brak::JSkinnedModel> skin(new Brak::JSkinnedModel());
        skin->setName("Skin");
        skin->changeMaterials() = {material};
        // The bone is a child of the model, which is added to the scene before the skin, so the
        // skin refers to a node already defined. The null bone tests a gap in the list.
        skin->changeBones() = {bone, nullptr};
        skin->setMesh(new Brak::JSkinnedMesh(block("skin data").get()));
        scene->addChild(skin.get());

        CRefPtr<JMappedMemory> wave;
        Brak::openResourceFile(wave, "Sounds/engine.wav", nullptr);
        // Held in the fixture as well as in the scene, because externals() lists the sound by this
        // pointer.
        sound = new Brak::JMappedSoundData(wave.get());
        CRefPtr<Brak::JSound3D> engine(new Brak::JSound3D(sound.get(), false));
        engine->setName("Engine");
        engine->setVolume(0.8f);
        scene->addChild(engine.get());

        // The same map already sits in the material, so after loading the name must lead to that
        // object.
        scene->namedTextureMaps["diffuse"] = map;
        return scene;
    }

    testsupport::TempDir dir;
    CRefPtr<Brak::JMappedSoundData> sound;
};

TEST_F(RenderSceneWriter, ModelSkinAndSoundReadBackEqualAndWriteAgainIdentically)
{
    CRefPtr<Brak::JScene> source = buildScene();
    const std::string first = write(*source);
    dir.write("model.scn", first);
    CRefPtr<Brak::JScene> scene = Brak::loadScene("model.scn", nullptr);

    ASSERT_EQ(scene->getChildCount(), 3u);
    auto* model = dynamic_cast<Brak::JModelGroup*>(scene->getChild(0));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getName(), "Hull");
    ASSERT_NE(model->getData(), nullptr);
    EXPECT_EQ(bytesOf(model->getData()->getSource().get()), "source bytes");
    const auto& mesh = model->getData()->getMeshes().at(0);
    EXPECT_EQ(bytesOf(mesh.block.get()), "mesh");
    EXPECT_FLOAT_EQ(mesh.transform._42, 7.0f);
    EXPECT_EQ(mesh.remapping, (std::vector<std::uint32_t>{3, 1, 2}));
    ASSERT_NE(model->getCollisionData(), nullptr);
    EXPECT_EQ(bytesOf(model->getCollisionData()->getSource()), "coll");

    ASSERT_EQ(model->getMaterials().size(), 2u);
    EXPECT_EQ(model->getMaterials()[1].get(), nullptr);
    Brak::JMaterial2* material = model->getMaterials()[0].get();
    ASSERT_NE(material, nullptr);
    // The table names this shader without a folder, so equality shows that the reader looked in
    // the shader folder and got the cached object.
    EXPECT_EQ(material->getEffect(), Brak::loadShader("glass.fx", "shaders").get());
    EXPECT_EQ(material->getModeWord(Brak::JMaterial2::BlendMode), 4u);
    // The fallback 0 makes an empty slot fail against 0.5.
    EXPECT_FLOAT_EQ(material->getLightingFactorSlot().getValueOr(0), 0.5f);
    Brak::JModelTextureMap* map = material->getTextureMaps().at("diffuseMap").get();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getMinFilter(), 2u);
    EXPECT_EQ(map->getWrapModeV(), 3u);
    EXPECT_EQ(map->getCoordSource(), 0x01000001u);
    EXPECT_EQ(map->getTextureSlot().get(), Brak::loadImage("Textures/wood.dds", nullptr).get());
    EXPECT_EQ(scene->namedTextureMaps.at("diffuse").get(), map);
    EXPECT_FLOAT_EQ(material->getVectorParameters().at("tint").value->getValue().z, 0.25f);
    EXPECT_FLOAT_EQ(material->getVector3Parameters().at("glow").value->getValue().y, 1.0f);
    EXPECT_EQ(material->getMatrixParameters().count("uvMatrix"), 1u);
    EXPECT_FLOAT_EQ(material->getFloatParameters().at("shine").value->getValue(), 8.0f);
    const auto& pulse = material->getFloatParameters().at("pulse");
    EXPECT_TRUE(pulse.connected);
    EXPECT_NE(dynamic_cast<Brak::JPathInterpolator<float>*>(pulse.value.get()), nullptr);
    // One image used in two places: the parameter and the texture map must end up with the same
    // object.
    EXPECT_EQ(material->getTextureParameters().at("envMap").get(), map->getTextureSlot().get());

    auto* skin = dynamic_cast<Brak::JSkinnedModel*>(scene->getChild(1));
    ASSERT_NE(skin, nullptr);
    // The material is defined with the model and referred to by the skin. Had it been written out
    // twice, this would be a second object with equal values.
    EXPECT_EQ(skin->getMaterials().at(0).get(), material);
    ASSERT_EQ(skin->getBones().size(), 2u);
    EXPECT_EQ(skin->getBones()[0].get(), model->getChild(0));
    EXPECT_EQ(skin->getBones()[1].get(), nullptr);
    // The text is 9 bytes long, so padding counted into the block's size would make the comparison
    // fail.
    EXPECT_EQ(bytesOf(skin->getMesh()->getSource().get()), "skin data");

    auto* engine = dynamic_cast<Brak::JSound3D*>(scene->getChild(2));
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->isLooping());
    EXPECT_FLOAT_EQ(*engine->getVolume(), 0.8f);
    auto* buffer = dynamic_cast<Brak::JMappedSoundData*>(engine->getSoundDataSlot().get());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(bytesOf(buffer->getFile()), "RIFF");

    // The reader made a new sound buffer: name it for the second write.
    sound = buffer;
    // Equal bytes cover what the checks above leave out, such as the order of entries. With the
    // old buffer still in the table, the loaded sound would be unknown to the writer and the bytes
    // would differ.
    EXPECT_EQ(write(*scene), first);
}

// Saves with an empty table, so the writer has no name for the texture. The file must still load,
// with the texture missing and the objects after it intact.
TEST_F(RenderSceneWriter, UnknownOutsideObjectIsMarkerAndMinusOne)
{
    CRefPtr<Brak::JScene> scene(new Brak::JScene());
    CRefPtr<Brak::JModelTextureMap> map(new Brak::JModelTextureMap());
    map->connectTexture(Brak::loadImage("Textures/wood.dds", nullptr).get());
    scene->namedTextureMaps["a"] = map;
    // Tests the numbering after the lost texture. If map a were entry 1, the texture would carry
    // marker 2 but take no entry, and map b would be defined as 2. Writer and reader must agree on
    // this, or b's marker would be taken for a reference.
    scene->namedTextureMaps["b"] = new Brak::JModelTextureMap();
    std::ostringstream out(std::ios::binary);
    Brak::saveSceneFile(*scene, out, {}, "maps.scn");
    dir.write("maps.scn", out.str());
    CRefPtr<Brak::JScene> loaded = Brak::loadScene("maps.scn", nullptr);
    // The texture is gone, and the second map still reads as a map.
    auto* a = dynamic_cast<Brak::JModelTextureMap*>(loaded->namedTextureMaps.at("a").get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getTextureSlot().get(), nullptr);
    EXPECT_NE(dynamic_cast<Brak::JModelTextureMap*>(loaded->namedTextureMaps.at("b").get()), nullptr);
    // The loaded map has an empty texture slot, so its texture costs one word of 4 bytes here
    // against two words, 8 bytes, in the first file.
    std::ostringstream again(std::ios::binary);
    Brak::saveSceneFile(*loaded, again, {}, "maps.scn");
    // The second write meets no texture: a lone -1 instead of marker and -1.
    EXPECT_EQ(again.str().size() + 4, out.str().size());
}

} // namespace
