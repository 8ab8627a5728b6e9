/*
 * Checks how an effect material is filled from its text description: an effect name followed by
 * typed parameters and an optional colour block. The fixture writes small files into a temporary
 * folder and mounts it, and readText stores a description there, reads it into a material and
 * returns the error text. Tests then compare dump's listing of the parameter tables, the effect
 * and the colour slot. Loaders, caches and the mounted folder are global state, so the fixture
 * resets them before and after each test.
 */
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/MaterialController.h"
#include "engine/render/material/MappedImage.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/Material2Description.h"
#include "engine/render/material/ShaderException.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

using Brak::CRefPtr;
using Brak::JMaterial2;

namespace {

// A game folder with the effects, images and colour files of the tests in
// "particles", the renderer's loaders installed.
class MaterialDescription : public ::testing::Test {
protected:
    // Resetting first drops whatever earlier tests left in the global caches. The files are
    // written before the folder is mounted, and a failed mount is a fatal failure, so the test
    // body does not run.
    void SetUp() override
    {
        reset();
        Brak::registerRenderSceneTypes();
        dir.write("particles/glass.fx", "technique g {}");
        dir.write("particles/smoke.fx", "technique s {}");
        dir.write("particles/wood.dds", "DDS wood");
        dir.write("particles/sand.dds", "DDS sand");
        dir.write("particles/lit.txt", "Diffuse 0.5 0.25 1\nEmissive { 0 0.5 0 }\nOpacity 0.75\n");
        dir.write("particles/broken.txt", "Diffuse 0.5 x 1\n");
        dir.write("root.fx", "technique r {}");
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    // Runs while dir still exists, so the caches and the resource system let go of the files
    // before the folder object is destroyed.
    void TearDown() override
    {
        reset();
        Brak::setSceneFileTypes(nullptr);
    }
    // Used on both sides of a test. The loaders go too, which also removes the fakes that one test
    // installs.
    static void reset()
    {
        Brak::setMaterialDescriptionLoaders(nullptr);
        Brak::clearMaterialDescriptionCache();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }

    // Reads the description file name (in "particles") into material.
    void readFile(JMaterial2& material, const std::string& name)
    {
        // Declared before the reader, so the mapped file outlives the reader working on it.
        // Exceptions from opening or reading pass on to the caller.
        CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, name, "particles");
        CStructuredDataText reader(file.get());
        material.readDescription(reader, "particles");
    }
    // Writes text as "particles/<name>" and reads it; the error text, or
    // "" when the read succeeded.
    std::string readText(JMaterial2& material, const std::string& text, const std::string& name = "m.txt")
    {
        dir.write("particles/" + name, text);
        // Tests write the same name again and again with new text; without this an earlier
        // description could be served from the cache.
        Brak::uncacheResourceFile("particles/" + name);
        try {
            // The material is passed in by the caller, so it can still be inspected after a failed
            // read.
            readFile(material, name);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // The name of the open file of name in "particles", as errors carry it.
    static std::string fileName(const std::string& name)
    {
        // Asks the opened file for its name instead of building the path by hand, since error
        // messages quote the name in that form. The file must already exist.
        CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, name, "particles");
        return file->getName();
    }

    testsupport::TempDir dir;
};

std::string imageName(const JMaterial2::TextureValue* texture)
{
    // The cast gives null both for a missing texture and for one of another type; the next step
    // tells these apart as "none" and "?".
    const auto* image = dynamic_cast<const Brak::JMappedImage*>(texture);
    if (!image)
        return texture ? "?" : "none";
    std::string name = image->getFile()->getName();
    // Without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole name is
    // kept.
    return name.substr(name.find_last_of('/') + 1);
}

// The parameter tables as text: "type name=value;" in table order, own
// entries only (a connected one shows as "connected").
std::string dump(const JMaterial2& m)
{
    std::ostringstream out;
    // Writes the word for a connected entry itself and returns false, so the callers print a
    // number only for own entries.
    auto own = [&out](const auto& entry) {
        if (entry.connected)
            out << "connected";
        return !entry.connected;
    };
    // Tables are listed by type and then by name order, not by order in the text, so expected
    // strings must follow that order.
    for (const auto& [name, e] : m.getFloatParameters()) {
        out << "float " << name << '=';
        if (own(e))
            out << e.value->getValue();
        out << ';';
    }
    for (const auto& [name, e] : m.getVector3Parameters()) {
        out << "float3 " << name << '=';
        if (own(e)) {
            const auto& v = e.value->getValue();
            out << v.x << ',' << v.y << ',' << v.z;
        }
        out << ';';
    }
    for (const auto& [name, e] : m.getVectorParameters()) {
        out << "float4 " << name << '=';
        if (own(e)) {
            const auto& v = e.value->getValue();
            out << v.x << ',' << v.y << ',' << v.z << ',' << v.w;
        }
        out << ';';
    }
    for (const auto& [name, texture] : m.getTextureParameters())
        out << "texture " << name << '=' << imageName(texture.get()) << ';';
    return out.str();
}

TEST_F(MaterialDescription, GrammarTable)
{
    // Braces are optional both around a group of parameters and around the components of one
    // vector, so several spellings share one expected dump. Empty groups add nothing.
    struct Case {
        const char* text;
        const char* parameters; // the dump after a successful read
    } cases[] = {
        {"glass.fx", ""},
        {"glass.fx texture {}", ""},
        {"glass.fx float {} float3 {} float4 {}", ""},
        {"glass.fx float4 c { 1 2 3 4 }", "float4 c=1,2,3,4;"},
        {"glass.fx float4 c 1 2 3 4", "float4 c=1,2,3,4;"},
        {"glass.fx float4 { c { 1 2 3 4 } d 5 6 7 8 }", "float4 c=1,2,3,4;float4 d=5,6,7,8;"},
        {"glass.fx float3 v 1 2 3 float3 { w { 4 5 6 } }", "float3 v=1,2,3;float3 w=4,5,6;"},
        {"glass.fx float a 0.5 float { b -2 c 1e3 }", "float a=0.5;float b=-2;float c=1000;"},
        {"glass.fx texture t wood.dds texture { u sand.dds \"v w\" wood.dds }",
         "texture t=wood.dds;texture u=sand.dds;texture v w=wood.dds;"},
        // Keywords in any case; a name may be a keyword.
        {"glass.fx FLOAT a 1 Float3 v 1 2 3 fLoAt4 c 1 2 3 4 TEXTURE t wood.dds",
         "float a=1;float3 v=1,2,3;float4 c=1,2,3,4;texture t=wood.dds;"},
        {"glass.fx float float 2 texture texture wood.dds", "float float=2;texture texture=wood.dds;"},
        // A later value replaces the earlier, also across types.
        {"glass.fx float a 1 float a 2", "float a=2;"},
        {"glass.fx float a 1 float3 a 1 2 3", "float3 a=1,2,3;"},
        {"glass.fx texture t wood.dds texture t sand.dds", "texture t=sand.dds;"},
        {"glass.fx gouraudlighting { Diffuse 1 1 1 } float a 1", "float a=1;"},
        {"// comment\nglass.fx /* c */ float a 1", "float a=1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new material for each row keeps parameters from one text out of the next dump.
        CRefPtr<JMaterial2> material(new JMaterial2(nullptr));
        EXPECT_EQ(readText(*material, c.text), "");
        EXPECT_EQ(dump(*material), c.parameters);
        EXPECT_NE(material->getEffect(), nullptr);
    }
}

TEST_F(MaterialDescription, ReaderErrorsCarryFileLineAndColumn)
{
    // The file has to exist before fileName can open it; readText overwrites it with each row's
    // text.
    dir.write("particles/m.txt", "");
    const std::string file = fileName("m.txt");
    // Columns count from 1 and point just after the text consumed so far. In "glass.fx float" the
    // text is 14 characters long, so running out of input is reported at column 15; in "{ glass.fx
    // }" the brace is column 1 and the error names column 2.
    struct Case {
        const char* text;
        const char* error; // after "File "<m.txt>", "
    } cases[] = {
        {"{ glass.fx }", "line 1, column 2 - Opening section while data is expected"},
        {"glass.fx\nfloat { a 1\n  { b } 2 }", "line 3, column 4 - Opening section while data is expected"},
        {"glass.fx texture t { wood.dds }", "line 1, column 21 - Opening section while data is expected"},
        {"glass.fx GouraudLighting { Diffuse 1 1 1 Bogus 1 }",
         "line 1, column 47 - Attempt to leave section before all data is read"},
        {"glass.fx float4 c { 1 2 3 4 5 }", "line 1, column 30 - Attempt to leave section before all data is read"},
        {"glass.fx float4 c 1 2 3", "line 1, column 24 - Attempt to read element past the end of text"},
        {"glass.fx float3 v { 1 2 }", "line 1, column 26 - Attempt to read element past the end of text"},
        {"glass.fx\n\tfloat a x", "line 2, column 11 - Float expected"},
        {"glass.fx float", "line 1, column 15 - Attempt to read element past the end of text"},
        {"glass.fx GouraudLighting", "line 1, column 25 - Attempt to read element past the end of text"},
        {"", "line 1, column 1 - Attempt to read element past the end of text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CRefPtr<JMaterial2> material(new JMaterial2(nullptr));
        EXPECT_EQ(readText(*material, c.text), "File \"" + file + "\", " + c.error);
    }
}

TEST_F(MaterialDescription, UnknownTypeWordNamesTheEffect)
{
    const std::string effect = fileName("glass.fx");
    // After each complete parameter a type word must follow. "colour" and "float2" are not types,
    // and neither is an opening brace. In the last text lit.txt already is the whole colour block,
    // so Diffuse is taken for a type word.
    for (const char* text : {"glass.fx colour c 1", "glass.fx float a 1 float2 b 1 2", "glass.fx float a 1 {}",
                             "glass.fx GouraudLighting lit.txt Diffuse 1 1 1"}) {
        SCOPED_TRACE(text);
        CRefPtr<JMaterial2> material(new JMaterial2(nullptr));
        dir.write("particles/m.txt", text);
        Brak::uncacheResourceFile("particles/m.txt");
        // Stays empty when nothing is thrown, which fails the comparison below.
        std::string error;
        try {
            readFile(*material, "m.txt");
        } catch (const Brak::CShaderException& e) {
            // Catches just the shader exception, unlike readText: an error of another type escapes
            // and fails the test. The message quotes the effect file, not the description.
            error = e.what();
        }
        EXPECT_EQ(error, "\"" + effect + "\" Unknown material parameter type");
    }
}

TEST_F(MaterialDescription, FailedReadKeepsWhatWasReadBefore)
{
    CRefPtr<JMaterial2> material(new JMaterial2(nullptr));
    // Set before the read to show that reading adds to the tables and does not clear them first.
    material->setFloatParameter("old", 7);
    const std::string error =
        readText(*material, "glass.fx GouraudLighting { Diffuse 0 1 0 } float { a 1 b 2 } float3 v 1 x 3 float c 4");
    EXPECT_NE(error.find("Float expected"), std::string::npos) << error;
    // a and b were stored one by one before the error. The vector with the bad component is not
    // stored at all, and c after it is never reached.
    EXPECT_EQ(dump(*material), "float a=1;float b=2;float old=7;");
    // Pointers can be compared because loadShader returns the same shared value while the effect
    // is cached.
    EXPECT_EQ(material->getEffect(), Brak::loadShader("glass.fx", "particles").get());
    ASSERT_NE(material->getGouraudLightingSlot().get(), nullptr);
    EXPECT_EQ(material->getGouraudLightingSlot().get()->getValue().Diffuse.g, 1.0f);

    // A missing image fails in the loader after the earlier values are set.
    CRefPtr<JMaterial2> second(new JMaterial2(nullptr));
    const std::string missing = readText(*second, "smoke.fx float a 1 texture t none.dds float b 2");
    EXPECT_NE(missing.find("Can not open resource file \"particles/none.dds\""), std::string::npos) << missing;
    EXPECT_EQ(dump(*second), "float a=1;");
    EXPECT_EQ(second->getEffect(), Brak::loadShader("smoke.fx", "particles").get());

    // A missing effect leaves the material as it was.
    CRefPtr<JMaterial2> third(new JMaterial2(nullptr));
    const std::string noEffect = readText(*third, "none.fx float a 1");
    EXPECT_NE(noEffect.find("Can not open resource file \"particles/none.fx\""), std::string::npos) << noEffect;
    // The effect comes first in the text, so when it cannot be opened no parameter has been read
    // yet.
    EXPECT_EQ(third->getEffect(), nullptr);
    EXPECT_EQ(dump(*third), "");
}

TEST_F(MaterialDescription, ValuesBecomeOwnConstants)
{
    CRefPtr<Brak::JValue<float>> outside(new Brak::JValue<float>(3));
    CRefPtr<JMaterial2> material(new JMaterial2(nullptr));
    // Both names start out linked to one outside value; the text then mentions just a.
    material->connectFloatParameter("a", outside.get());
    material->connectFloatParameter("b", outside.get());
    EXPECT_EQ(readText(*material, "glass.fx float a 1 float a 2"), "");
    // Reading replaces the link of a with an own constant, so the outside value keeps its 3 and b
    // stays connected to it.
    EXPECT_EQ(dump(*material), "float a=2;float b=connected;");
    EXPECT_EQ(outside->getValue(), 3.0f);
}

TEST_F(MaterialDescription, FilesAreLookedUpInTheGivenFolder)
{
    CRefPtr<JMaterial2> material(new JMaterial2(nullptr));
    EXPECT_EQ(readText(*material, "glass.fx GouraudLighting lit.txt texture t wood.dds"), "");
    // The same pointer as a direct load with the folder "particles" shows that the description
    // passes its folder on to the loader.
    EXPECT_EQ(material->getEffect(), Brak::loadShader("glass.fx", "particles").get());
    EXPECT_EQ(material->getTextureParameters().at("t").get(), Brak::loadImage("wood.dds", "particles").get());

    // A leading '/' names the root; a name from another folder is not found.
    CRefPtr<JMaterial2> rooted(new JMaterial2(nullptr));
    EXPECT_EQ(readText(*rooted, "/root.fx"), "");
    // A null folder means the root, so both spellings reach the same cached effect.
    EXPECT_EQ(rooted->getEffect(), Brak::loadShader("root.fx", nullptr).get());
    CRefPtr<JMaterial2> other(new JMaterial2(nullptr));
    EXPECT_NE(readText(*other, "root.fx").find("Can not open resource file \"particles/root.fx\""), std::string::npos);
    EXPECT_NE(readText(*other, "glass.fx GouraudLighting nothere.txt")
                  .find("Can not open resource file \"particles/nothere.txt\""),
              std::string::npos);

    // The loaders get the names and the folder as written.
    static std::vector<std::pair<std::string, std::string>> asked;
    // The list is static, which lets the lambdas use it without a capture; clearing it keeps a
    // repeated run in one process from seeing old entries.
    asked.clear();
    Brak::CMaterialDescriptionLoaders any;
    // The fake loaders note what they are asked for and return values holding null pointers, so
    // the names need no files behind them.
    any.loadShader = [](const std::string& name, const char* folder) -> CRefPtr<Brak::EffectValue> {
        asked.emplace_back(name, folder ? folder : "(null)");
        return new Brak::JValue<_com_ptr_t<ID3DXEffect>>(nullptr);
    };
    any.loadImage = [](const std::string& name, const char* folder) -> CRefPtr<Brak::TextureValue> {
        asked.emplace_back(name, folder ? folder : "(null)");
        return new Brak::JValue<_com_ptr_t<IDirect3DBaseTexture9>>(nullptr);
    };
    Brak::setMaterialDescriptionLoaders(&any);
    CStructuredDataText reader;
    // The reader works on text in memory here, without a description file. A null folder must
    // reach the loaders as null, which they record as "(null)".
    reader.initFromText("anything.fx texture { a x.dds b y.dds }");
    CRefPtr<JMaterial2> faked(new JMaterial2(nullptr));
    faked->readDescription(reader, nullptr);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"anything.fx", "(null)"}, {"x.dds", "(null)"}, {"y.dds", "(null)"}};
    // Also fixes the order of the requests: the effect first, then the images as they appear in
    // the text.
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(faked->getTextureParameters().size(), 2u);
}

TEST_F(MaterialDescription, ColourBlockInlineOrFromAFile)
{
    CRefPtr<JMaterial2> inlined(new JMaterial2(nullptr));
    EXPECT_EQ(readText(*inlined, "glass.fx GouraudLighting { Diffuse 0.5 0.25 1 Emissive 0 0.5 0 Opacity 0.75 }"),
              "");
    CRefPtr<JMaterial2> fromFile(new JMaterial2(nullptr));
    EXPECT_EQ(readText(*fromFile, "glass.fx GouraudLighting lit.txt"), "");
    // Both sources must give the same colours, so one set of checks serves both.
    for (const JMaterial2* m : {inlined.get(), fromFile.get()}) {
        ASSERT_NE(m->getGouraudLightingSlot().get(), nullptr);
        EXPECT_TRUE(m->getGouraudLightingSlot().isConnected());
        const D3DMATERIAL9 colour = m->getGouraudLightingSlot().get()->getValue();
        EXPECT_EQ(colour.Diffuse.r, 0.5f);
        EXPECT_EQ(colour.Diffuse.g, 0.25f);
        EXPECT_EQ(colour.Diffuse.b, 1.0f);
        // Opacity has no field of its own in the Direct3D structure; its 0.75 arrives as the
        // diffuse alpha.
        EXPECT_EQ(colour.Diffuse.a, 0.75f);
        EXPECT_EQ(colour.Emissive.g, 0.5f);
        // Neither source mentions Ambient, so this is the default.
        EXPECT_EQ(colour.Ambient.r, 1.0f);
    }
    // An inline block creates a JMaterial value for the slot.
    EXPECT_NE(dynamic_cast<Brak::JMaterial*>(inlined->getGouraudLightingSlot().get()), nullptr);

    // An inline block is each material's own.
    CRefPtr<JMaterial2> inlinedAgain(new JMaterial2(nullptr));
    EXPECT_EQ(readText(*inlinedAgain, "glass.fx GouraudLighting { Diffuse 1 1 1 }"), "");
    EXPECT_NE(inlinedAgain->getGouraudLightingSlot().get(), inlined->getGouraudLightingSlot().get());
}

TEST_F(MaterialDescription, ColourFilesAreSharedUntilTheCachesAreEmptied)
{
    // Returns a counted pointer so the colour value outlives its material. Holding the earlier
    // results also keeps their addresses from being reused, without which the "not equal" checks
    // below could fail by chance.
    auto colourOf = [this](const char* text) {
        CRefPtr<JMaterial2> material(new JMaterial2(nullptr));
        EXPECT_EQ(readText(*material, text), "");
        return CRefPtr<Brak::JAbstractValue<D3DMATERIAL9>>(material->getGouraudLightingSlot().get());
    };
    const auto first = colourOf("glass.fx GouraudLighting lit.txt");
    // Another spelling of the same file, from another description.
    const auto second = colourOf("smoke.fx gouraudlighting \"LIT.TXT\" float a 1");
    // Neither letter case, quotes nor a different effect leads to a second copy of the colour
    // file.
    EXPECT_EQ(first, second);

    // Emptying the general resource caches drops the shared colours too; further down, the
    // material cache's own clearing function does the same alone.
    Brak::clearResourceCaches();
    const auto afterClear = colourOf("glass.fx GouraudLighting lit.txt");
    EXPECT_NE(afterClear, first);
    EXPECT_EQ(colourOf("glass.fx GouraudLighting lit.txt"), afterClear);

    Brak::clearMaterialDescriptionCache();
    EXPECT_NE(colourOf("glass.fx GouraudLighting lit.txt"), afterClear);

    // A file that fails to read is not cached, and its error names it.
    for (int i = 0; i < 2; ++i) {
        CRefPtr<JMaterial2> material(new JMaterial2(nullptr));
        const std::string error = readText(*material, "glass.fx GouraudLighting broken.txt");
        // "Diffuse 0.5 x 1" has 15 characters, so column 16 lies after the last component and not
        // at the x that is wrong.
        EXPECT_EQ(error, "File \"" + fileName("broken.txt") + "\", line 1, column 16 - Float expected");
        EXPECT_TRUE(material->getGouraudLightingSlot().isEmpty());
    }
}

TEST_F(MaterialDescription, ReadStopsAtTheEndOfTheEnclosingSection)
{
    CStructuredDataText reader;
    reader.initFromText("Material { glass.fx float { a 1 } float b 2 } Next 1");
    reader.expectKeyword("Material");
    // The caller opens and closes the section around the description. readDescription has to stop
    // at the closing brace without consuming it.
    reader.enterSection();
    CRefPtr<JMaterial2> material(new JMaterial2(nullptr));
    material->readDescription(reader, "particles");
    // Leaving a section with unread data is an error, so this also proves that the whole
    // description was read.
    reader.leaveSection();
    EXPECT_TRUE(reader.isToken("Next"));
    EXPECT_EQ(dump(*material), "float a=1;float b=2;");
}

} // namespace
