/*
 * Builds scene files word by word, loads them through the resource system and checks the render
 * objects that come out, for several format versions. The fixture writes the words into a mounted
 * temporary directory and loads the scene by name, so shaders, textures and sounds named in the
 * file resolve against small files beside it. Objects are numbered as they are defined: a marker
 * equal to the next free number starts a definition, a lower one refers back, -1 is empty and -2
 * is followed by a plain value. One word too many or too few shifts what follows it.
 */
#include "core/scenefile/SceneBytes.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/values/MaterialController.h"
#include "engine/render/material/MappedImage.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/SkinnedModel.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/sound/MappedSoundData.h"
#include "engine/render/sound/Sound3D.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using Brak::CRefPtr;
using scenebytes::CSceneBytes;

namespace {

class RenderScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset has to come before the mount, because it shuts down the resource system that
        // the mount then sets up.
        reset();
        Brak::registerRenderSceneTypes();
        dir.write("Shaders/default.fx", "technique t {}");
        dir.write("Shaders/glass.fx", "technique g {}");
        // The sizes are checked after loading: "DDS wood" is 8 bytes and "RIFF" is 4.
        dir.write("Textures/wood.dds", "DDS wood");
        dir.write("Sounds/engine.wav", "RIFF");
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        reset();
        Brak::setSceneFileTypes(nullptr);
    }
    static void reset()
    {
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }
    CRefPtr<Brak::JScene> load(const std::string& name, const CSceneBytes& b)
    {
        // The scene is loaded by the name it was just written under, so the loops over versions
        // build a different name on each pass.
        dir.write(name, b.file());
        return Brak::loadScene(name, nullptr);
    }
    // Returns the exception's text, or an empty string if the scene loads. A find() on the empty
    // string gives npos, so the caller's check then fails.
    std::string loadError(const std::string& name, const CSceneBytes& b)
    {
        dir.write(name, b.file());
        try {
            Brak::loadScene(name, nullptr);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    testsupport::TempDir dir;
};

// A model group "m" as the only child (entry 1) with no data and one
// material record written by material (entry 2 onwards), no children.
CSceneBytes& modelWithMaterial(CSceneBytes& b, std::int32_t version)
{
    b.begin(version).i32(1).i32(1).name("m").tag("MGRO").i32(-1);
    // From version 15 a collision data word stands between the data and the materials. Without it
    // the reader would take the material count for that word.
    if (version >= 15)
        b.i32(-1);
    // The material is entry 2, so the next object a test defines is entry 3.
    return b.i32(1).i32(2);
}

// Lighting, factor and mode words of a material record.
CSceneBytes& materialBody(CSceneBytes& b)
{
    // -1 leaves the lighting empty and -2 puts the factor 0.5 in place. The last of the four mode
    // words is 9, yet it is expected to come back as 3.
    return b.i32(-1).i32(-2).f32(0.5f).u32(2).u32(1).u32(2).u32(9);
}

// Gives null when the first child is not a model group or has no materials, so callers assert on
// the result before using it.
Brak::JMaterial2* firstMaterial(const CRefPtr<Brak::JScene>& scene)
{
    auto* group = dynamic_cast<Brak::JModelGroup*>(scene->getChild(0));
    return group && !group->getMaterials().empty() ? group->getMaterials()[0].get() : nullptr;
}

} // namespace

// A version 11 material record stops after its mode words, with no named lists and no effect
// reference. The effect must then be the shared default.fx.
TEST_F(RenderScene, Version11MaterialKeepsTheDefaultEffect)
{
    CSceneBytes b;
    modelWithMaterial(b, 11);
    // One texture map whose texture has a negative name offset: no
    // texture, and the next definition (the MATE) reuses its marker.
    b.i32(1).name("diffuse").i32(3).u32(2).u32(2).u32(1).u32(3).u32(3).u32(0).i32(-1).u32(0x01000001).i32(4).i32(-1);
    b.i32(4).tag("MATE").i32(-1).i32(-1).i32(-1).i32(-1).i32(-1).i32(-1);
    // An empty lighting factor, then the mode words 5, 3, 2, 0. The first comes back as BlendMode
    // 5, the last as 3 instead of 0.
    b.i32(-1).u32(5).u32(3).u32(2).u32(0);
    b.i32(0).tail().end();
    auto scene = load("v11.scn", b);
    Brak::JMaterial2* material = firstMaterial(scene);
    ASSERT_TRUE(material);
    auto* effect = dynamic_cast<Brak::JMappedShader*>(material->getEffect());
    ASSERT_TRUE(effect);
    // Compares pointers under another spelling: the shader cache has to ignore letter case in both
    // file and folder.
    EXPECT_EQ(effect, Brak::loadShader("DEFAULT.fx", "shaders").get());
    EXPECT_EQ(material->getModeWord(Brak::JMaterial2::BlendMode), 5u);
    EXPECT_EQ(material->getModeWord(Brak::JMaterial2::FourthMode), 3u);
    EXPECT_TRUE(material->getLightingFactorSlot().isEmpty());
    auto* mate = dynamic_cast<Brak::JMaterial*>(material->getGouraudLightingSlot().get());
    ASSERT_TRUE(mate);
    EXPECT_TRUE(mate->getAmbientSlot().isEmpty() && mate->getOpacitySlot().isEmpty());
    ASSERT_EQ(material->getTextureMaps().size(), 1u);
    const auto& map = material->getTextureMaps().at("diffuse");
    EXPECT_EQ(map->getWrapModeU(), 3u);
    EXPECT_EQ(map->getCoordSource(), 0x01000001u);
    EXPECT_TRUE(map->getTextureSlot().isEmpty());
    EXPECT_TRUE(map->getTransformSlot().isEmpty());
}

// Version 12 has the vector and matrix lists and an effect. From 13 the float and texture lists
// stand between the matrices and the effect.
TEST_F(RenderScene, NamedListsAndEffectsByVersion)
{
    for (std::int32_t version : {12, 13, 15}) {
        CSceneBytes b;
        const std::int32_t glass = b.addString("glass.fx");
        const std::int32_t wood = b.addString("Textures/wood.dds");
        // The 0 means no texture maps, so the lighting word of materialBody comes next.
        modelWithMaterial(b, version).i32(0);
        materialBody(b);
        b.i32(1).name("tint").i32(-2).floats({1, 2, 3, 4});          // four-component
        b.i32(2).name("sun").i32(-2).floats({5, 6, 7}).name("gone").i32(-1); // three-component
        // The VALU carries marker 3 but takes no entry: the next definition uses 3 again, which is
        // the ALPH from version 13 on and the effect in version 12.
        b.i32(1).name("world").i32(3).tag("VALU").identity();          // matrices
        if (version >= 13) {
            b.i32(1).name("fade").i32(3).tag("ALPH").u32(10);          // floats: the ALPH is entry 3
            b.i32(2).name("wood").i32(4).i32(wood).name("none").i32(-1); // textures: wood is entry 4
        }
        // With the ALPH as 3 and the texture as 4, the effect is 5. Version 12 has neither, so
        // there it is 3.
        b.i32(version >= 13 ? 5 : 3).i32(glass);                     // effect
        b.i32(0).tail().end();
        auto scene = load(std::string("v").append(std::to_string(version)).append(".scn"), b);
        Brak::JMaterial2* material = firstMaterial(scene);
        ASSERT_TRUE(material) << version;
        EXPECT_EQ(material->getModeWord(Brak::JMaterial2::CullMode), 2u);
        EXPECT_EQ(material->getModeWord(Brak::JMaterial2::FourthMode), 3u);
        EXPECT_FLOAT_EQ(*material->getLightingFactorSlot().getValuePtr(), 0.5f);
        EXPECT_FLOAT_EQ(material->getVectorParameters().at("tint").value->getValue().w, 4.0f);
        EXPECT_EQ(material->getVector3Parameters().count("sun"), 1u);
        EXPECT_EQ(material->getVector3Parameters().count("gone"), 0u);
        EXPECT_TRUE(material->getMatrixParameters().at("world").connected);
        auto* effect = dynamic_cast<Brak::JMappedShader*>(material->getEffect());
        ASSERT_TRUE(effect);
        // The file holds a bare glass.fx, so the loader must look in the shader folder and reach
        // the same cached object as this call.
        EXPECT_EQ(effect, Brak::loadShader("Glass.fx", "Shaders").get());
        if (version >= 13) {
            EXPECT_TRUE(material->getFloatParameters().at("fade").connected);
            auto* texture = dynamic_cast<Brak::JMappedImage*>(material->getTextureParameters().at("wood").get());
            ASSERT_TRUE(texture);
            EXPECT_EQ(texture->getFile()->getSize(), 8u);
            EXPECT_EQ(material->getTextureParameters().count("none"), 0u) << "no texture drops the name";
        } else {
            EXPECT_TRUE(material->getFloatParameters().empty());
        }
    }
}

TEST_F(RenderScene, ModelGroupDataBlocksAndCollisionFromVersion15)
{
    for (std::int32_t version : {14, 15}) {
        CSceneBytes b;
        b.begin(version).i32(1).i32(1).name("hull").tag("MGRO");
        // The length word counts the 5 real bytes and leaves out the padding, so the source must
        // come back as exactly "abcde".
        b.i32(2).i32(3).u32(5).raw("abcde").pad();                 // data (2), source block (3), padded
        // One mesh: block 4 with 2 bytes, its transform, then a count of 3 and the remapping words
        // 7, 8, 9.
        b.i32(1).i32(4).u32(2).raw("xy").pad().translation(1, 2, 3).u32(3).u32(7).u32(8).u32(9);
        if (version >= 15)
            b.i32(5).i32(6).u32(4).u32(0xAABBCCDD);                // collision data (5) over block (6)
        b.i32(0);                                                  // materials
        // Collision data and its block use up entries 5 and 6, so the child is entry 7 in version
        // 15 but 5 in version 14.
        b.i32(1).i32(version >= 15 ? 7 : 5).name("turret").tag("NODE").tail();
        // The turret's own tail is already written; this one closes the group.
        b.tail().end();
        auto scene = load("mgro" + std::to_string(version) + ".scn", b);
        auto* group = dynamic_cast<Brak::JModelGroup*>(scene->getChild(0));
        ASSERT_TRUE(group);
        Brak::JModelGroupData* data = group->getData();
        ASSERT_TRUE(data);
        EXPECT_EQ(data->getFormat(), static_cast<std::uint32_t>(version));
        ASSERT_TRUE(data->getSource());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getSource()->getData()), 5), "abcde");
        ASSERT_EQ(data->getMeshes().size(), 1u);
        const auto& mesh = data->getMeshes()[0];
        EXPECT_EQ(mesh.block->getSize(), 2u);
        EXPECT_FLOAT_EQ(mesh.transform._42, 2.0f);
        EXPECT_EQ(mesh.remapping, (std::vector<std::uint32_t>{7, 8, 9}));
        ASSERT_EQ(group->getChildCount(), 1u);
        EXPECT_EQ(group->getChild(0)->getName(), "turret");
        if (version >= 15) {
            ASSERT_TRUE(group->getCollisionData());
            EXPECT_EQ(group->getCollisionData()->getSource()->getSize(), 4u);
            EXPECT_EQ(group->getCollisionObject()->getOwner(), group);
        } else {
            // Before version 15 there must be no collision object at all, not one with empty data.
            EXPECT_FALSE(group->getCollisionObject());
        }
    }
}

TEST_F(RenderScene, SkinnedModelBonesAndMesh)
{
    CSceneBytes b;
    b.begin(15).i32(2).i32(1).name("bone").tag("NODE").tail();
    // No materials, then three bones: 1 refers back to the node above, -1 is a gap that keeps its
    // place in the list, and 3 defines a node on the spot.
    b.i32(2).name("skin").tag("SKIN").i32(0).i32(3).i32(1).i32(-1).i32(3).name("tip").tag("NODE").tail();
    b.i32(4).u32(3).raw("abc").pad();
    b.tail().end();
    auto scene = load("skin.scn", b);
    auto* skin = dynamic_cast<Brak::JSkinnedModel*>(scene->getChild(1));
    ASSERT_TRUE(skin);
    ASSERT_EQ(skin->getBones().size(), 3u);
    EXPECT_EQ(skin->getBones()[0].get(), scene->getChild(0));
    EXPECT_FALSE(skin->getBones()[1]);
    // A bone defined in place belongs to no group.
    ASSERT_TRUE(skin->getBones()[2]);
    EXPECT_EQ(skin->getBones()[2]->getName(), "tip");
    EXPECT_EQ(skin->getBones()[2]->getParent(), nullptr);
    ASSERT_TRUE(skin->getMesh());
    EXPECT_EQ(skin->getMesh()->getSource()->getSize(), 3u);
}

TEST_F(RenderScene, SoundsReadTheObsoleteSlotBefore14)
{
    const struct {
        std::int32_t version;
        bool obsolete;
    } cases[] = {{11, true}, {13, true}, {14, false}, {15, false}};
    for (const auto& c : cases) {
        CSceneBytes b;
        const std::int32_t wave = b.addString("Sounds/engine.wav");
        b.begin(c.version).i32(1).i32(1).name("snd").tag("SND3").i32(2).i32(wave).byte(0);
        b.i32(-2).f32(0.8f).i32(-1);
        // This slot has to be read and dropped. If it were left in the stream, the inside cone
        // angle would come out as 99 instead of 1.
        if (c.obsolete)
            b.i32(-2).f32(99);
        b.i32(-2).f32(1.0f).i32(-1).i32(-2).f32(0.25f);
        b.tail().end();
        auto scene = load("snd" + std::to_string(c.version) + ".scn", b);
        auto* sound = dynamic_cast<Brak::JSound3D*>(scene->getChild(0));
        ASSERT_TRUE(sound) << c.version;
        EXPECT_FALSE(sound->isLooping());
        EXPECT_FLOAT_EQ(*sound->getVolume(), 0.8f);
        EXPECT_TRUE(sound->getMinDistanceSlot().isEmpty());
        EXPECT_FLOAT_EQ(*sound->getInsideConeAngleSlot().getValuePtr(), 1.0f);
        EXPECT_TRUE(sound->getOutsideConeAngleSlot().isEmpty());
        EXPECT_FLOAT_EQ(*sound->getOutsideConeVolumeSlot().getValuePtr(), 0.25f);
        auto* data = dynamic_cast<Brak::JMappedSoundData*>(sound->getSoundDataSlot().get());
        ASSERT_TRUE(data);
        EXPECT_EQ(data->getFile()->getSize(), 4u);
    }
    CSceneBytes bad;
    // The words stop at the obsolete slot. Its marker 7 is neither -1 nor -2, and the error has to
    // name that slot.
    bad.begin(13).i32(1).i32(1).name("snd").tag("SND3").i32(-1).byte(1).i32(-1).i32(-1).i32(7);
    EXPECT_NE(loadError("snd_bad.scn", bad).find("obsolete sound slot"), std::string::npos);
}

TEST_F(RenderScene, ErrorsOfMaterialsBlocksAndTheDefaultEffect)
{
    CSceneBytes mate;
    // The lighting has the tag MATX where MATE is accepted. The message is compared whole, with
    // the scene's name in front.
    modelWithMaterial(mate, 15).i32(0).i32(3).tag("MATX");
    EXPECT_EQ(loadError("mate.scn", mate), "mate.scn: Brak::getD3DMATERIAL9Value: Unsupported ID");

    CSceneBytes block;
    // The length promises 1000 bytes but 5 follow, so the reader has to check it against what the
    // file still holds.
    block.begin(15).i32(1).i32(1).name("m").tag("MGRO").i32(2).i32(3).u32(1000).raw("short");
    EXPECT_NE(loadError("block.scn", block).find("data block of 1000 bytes"), std::string::npos);

    CSceneBytes meshes;
    // An empty source, then a mesh count far beyond what the rest of the file could hold; the
    // error must quote it.
    meshes.begin(15).i32(1).i32(1).name("m").tag("MGRO").i32(2).i32(-1).i32(1000000);
    EXPECT_NE(loadError("meshes.scn", meshes).find("count 1000000"), std::string::npos);

    CSceneBytes plain;
    modelWithMaterial(plain, 15).i32(0);
    // Five empty lists, then -1 for the effect, which sends the loader to default.fx.
    materialBody(plain).i32(0).i32(0).i32(0).i32(0).i32(0).i32(-1).i32(0).tail().end();
    dir.write("plain.scn", plain.file());
    std::filesystem::remove(dir.path() / "Shaders/default.fx");
    // Without this, a default.fx cached by an earlier load could be handed out and the missing
    // file would go unnoticed.
    Brak::clearResourceCaches();
    try {
        Brak::loadScene("plain.scn", nullptr);
        ADD_FAILURE() << "loaded without default.fx";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "plain.scn: Can not open resource file \"Shaders/default.fx\"");
    }
}
