// Effect values over effect files compiled by the stand-in: compile errors,
// includes, the device lifecycle, technique validation, procedural
// textures and the game's default effect.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/values/Clock.h"
#include "engine/render/material/D3DXInclude.h"
#include "engine/render/material/EffectMacros.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/ProceduralImage.h"
#include "engine/render/material/ShaderException.h"
#include "platform/com/ComSupport.h"
#include "support/TempDir.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Brak;

namespace {

// Blocks shared by most effects below. technique() names "vs" as its vertex shader, so a text that
// uses it has to contain this one too.
const char* const vertexAndPixel = R"(
vertexshader vs { void main() { gl_Position = vec4(inPosition.xyz, 1.0); } }
pixelshader white { void main() { oColor = vec4(1.0); } }
)";

// A texture parameter asking for a procedural texture of function, 8 x 4
// A8R8G8B8, and a sampler reading it.
std::string proceduralTexture(const std::string& name, const std::string& function)
{
    // The sampler is called name + "Sampler", which is the name sampling() reads; the two have to
    // agree.
    return "texture " + name + " : procedural_TX < string _function = \"" + function +
        "\"; int _size[2] = {8, 4}; int _d3dFormat = 21; >;\n" + "sampler2D " + name + "Sampler : register(s0) = " +
        "sampler_state { Texture = <" + name + ">; };\n";
}

// A pixel block that samples the sampler of texture name.
std::string sampling(const std::string& block, const std::string& name)
{
    // Reading the sampler is what makes the texture count as used by a technique with this block.
    // Without it no procedural texture would be made.
    return "pixelshader " + block + " { void main() { oColor = texture(" + name + "Sampler, vec2(0.5)); } }\n";
}

// The argument pixel is the name of a pixel block, not its code, and that block has to be in the
// same text.
std::string technique(const std::string& name, const std::string& pixel)
{
    return "technique " + name + " { pass P0 { VertexShader = vs; PixelShader = " + pixel + "; } }\n";
}

// A dependant of an effect value, as a bound material is.
struct Dependant : CDependentObject {
    // Joins the source's list and starts valid, so that a later isValid() of false means the
    // source sent word. It has to go before its source does.
    explicit Dependant(CDependentObject& from) : source(from)
    {
        addTo(source);
        setValid(true);
    }
    ~Dependant() { removeFrom(source); }
    Dependant(const Dependant&) = delete;
    Dependant& operator=(const Dependant&) = delete;
    CDependentObject& source;
};

// Adds the macro FIXED to the list of every device set up.
void createTablesWithFixed()
{
    // The list is built from empty each time, so a second device does not add the macro twice. The
    // end mark comes last, since D3DX reads macros up to a null entry.
    clearEffectMacros();
    addEffectMacro("FIXED", "1");
    terminateEffectMacros();
}

class EffectFile : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        // Saved before a test can put its own function into the hooks; TearDown() puts this copy
        // back.
        savedHooks = getRenderCoreHooks();
        installEffectTables();
        // Clears mounts and cached files first, so that no file of an earlier test can answer for
        // one of this test's.
        resetFiles();
        // Two files of one name with different contents: the parameter found in the compiled
        // effect tells which of them an include reached.
        dir.write("common.fxh", "float rootValue;\n");
        dir.write("Shaders/common.fxh", "float systemValue;\n");
        // Writes the texture coordinate out as a colour, so each texel shows the position at which
        // it was computed.
        dir.write("Shaders/uv.glsl", "void main() { oColor = vec4(texCoord, 0.0, 1.0); }\n");
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        // The device goes first, so the hooks and the macro list change back while no device is
        // set.
        setDevice(nullptr);
        getRenderCoreHooks() = savedHooks;
        clearEffectMacros();
        resetFiles();
        RenderFixture::TearDown();
    }
    static void resetFiles()
    {
        // Open includes and cached files are let go before the resource system they came from is
        // shut down.
        CD3DXInclude::closeAll();
        clearResourceCaches();
        shutdownResourceSystem();
    }

    // A mapped shader over a new file of that name and text.
    CRefPtr<JMappedShader> shader(const std::string& name, const std::string& text)
    {
        // The file goes into the directory mounted by SetUp(), where openResourceFile() then finds
        // it. Building the shader does not raise compile errors; those come when the value is read
        // or validated.
        dir.write(name, text);
        CRefPtr<JMappedMemory> file;
        openResourceFile(file, name, nullptr);
        return new JMappedShader(file.get(), "");
    }

    // The error text of reading value, or "" when it reads.
    static std::string readError(JMappedShader& value)
    {
        // Takes any standard exception, because a missing include raises a resource error instead
        // of a CShaderException.
        try {
            value.getValue();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // The pointer is borrowed from the value. A test that needs the effect to outlive a device
    // change has to hold a counted pointer of its own.
    static ID3DXEffect* effectOf(JMappedShader& value) { return value.getValue(); }

    // Texel (x, y) of an A8R8G8B8 texture value's level 0.
    static std::uint32_t texel(JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>& value, UINT x, UINT y)
    {
        // The base pointer is borrowed, but QueryInterface adds a reference to the texture, which
        // is released below. If a step fails, the marker 0xDEADBEEF comes back; its blue byte is
        // not zero, so it cannot pass for a good texel of the test below.
        IDirect3DBaseTexture9* base = value.getValue();
        IDirect3DTexture9* texture = nullptr;
        if (!base || FAILED(base->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture))))
            return 0xDEADBEEF;
        D3DLOCKED_RECT locked{};
        std::uint32_t pixel = 0xDEADBEEF;
        if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
            // The pitch is in bytes and may be more than the width times 4, so the row is stepped
            // in bytes first and x is applied to 32-bit pixels after the cast.
            pixel = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x];
            texture->UnlockRect(0);
        }
        texture->Release();
        return pixel;
    }

    // Holds the files of one test. As a member it outlives TearDown(), so the directory is still
    // there while the resource system shuts down.
    testsupport::TempDir dir;
    CRenderCoreHooks savedHooks;
};

TEST_F(EffectFile, CompileErrorsNameTheFileAndCarryTheCompilerMessages)
{
    startDevice();
    // The pass state "Bogus" does not exist, so the compiler has a message to give. The text is a
    // single line, which is why the position must start with "(1,".
    CRefPtr<JMappedShader> bad = shader("Shaders/bad.fx", "technique t { pass p { Bogus = 1; } }");
    const std::string prefix = "\"" + bad->getSource()->getName() + "\" ";
    const std::string error = readError(*bad);
    ASSERT_EQ(error.substr(0, prefix.size()), prefix) << error;
    EXPECT_NE(error.find("(1,"), std::string::npos) << error;
    EXPECT_NE(error.find("error"), std::string::npos) << error;
    // The failure is raised once: this second read gives null instead of throwing again.
    EXPECT_EQ(effectOf(*bad), nullptr) << "the value keeps no effect";

    // No message from the compiler (an empty file): the fixed text.
    CRefPtr<JMappedShader> empty = shader("Shaders/empty.fx", "");
    EXPECT_EQ(readError(*empty), "\"" + empty->getSource()->getName() + "\" Shader compile error");

    // An unnamed value gives the messages alone.
    CRefPtr<JMappedShader> unnamed = shader("Shaders/unnamed.fx", "");
    // Clearing the name is not enough, as the source file has one as well; the nameless source
    // below takes that away too.
    unnamed->setSourceName("");
    // An empty source without a name. getData() still gives a valid pointer, to an empty string,
    // so that only the size of 0 says there is nothing to compile.
    struct JUnnamed : JMappedMemory {
        std::uint32_t getSize() override { return 0; }
        CRefPtr<JMappedMemory>& createChild(CRefPtr<JMappedMemory>& out, std::uint32_t, std::uint32_t) override
        {
            return out;
        }
        CRefPtr<JMappedMemory>& openChild(CRefPtr<JMappedMemory>& out, std::uint32_t, std::uint32_t) override
        {
            return out;
        }
        std::string getName() override { return ""; }
        const std::uint8_t* getData() override { return reinterpret_cast<const std::uint8_t*>(""); }
        std::uint8_t* getWritableData() override { return nullptr; }
    };
    unnamed->setSource(new JUnnamed);
    EXPECT_EQ(readError(*unnamed), "Shader compile error");
    // Failed compiles must leave no include open either.
    EXPECT_EQ(CD3DXInclude::getOpenCount(), 0u);
}

TEST_F(EffectFile, IncludesComeFromTheRootAndFromShadersAndAreClosedAfterEveryCompile)
{
    startDevice();
    // The quoted form must find the file at the root and the angled form the one in Shaders. If
    // both led to the same file, one of the two parameters below would be missing.
    CRefPtr<JMappedShader> value = shader("Shaders/includes.fx",
        "#include \"common.fxh\"\n#include <common.fxh>\ntechnique t { pass p { } }\n");
    ID3DXEffect* effect = effectOf(*value);
    ASSERT_NE(effect, nullptr) << readError(*value);
    EXPECT_NE(effect->GetParameterByName(nullptr, "rootValue"), nullptr);
    EXPECT_NE(effect->GetParameterByName(nullptr, "systemValue"), nullptr);
    EXPECT_EQ(CD3DXInclude::getOpenCount(), 0u);

    // A missing include raises the resource error itself.
    CRefPtr<JMappedShader> missing = shader("Shaders/missing.fx", "#include <nowhere.fxh>\ntechnique t { pass p { } }\n");
    // This message has no effect name in front, unlike compile errors: the resource error passes
    // through unchanged.
    EXPECT_EQ(readError(*missing), "Can not open resource file \"shaders/nowhere.fxh\"");
    EXPECT_EQ(effectOf(*missing), nullptr);
    EXPECT_EQ(CD3DXInclude::getOpenCount(), 0u);
}

TEST_F(EffectFile, ACompileFailureLeavesValidationAndDeviceCreationAndTheNextDeviceTriesAgain)
{
    // The text is good only where the macro FIXED is defined, so the same file can fail on one
    // device and compile on the next.
    const char* text = "#ifdef FIXED\ntechnique t { pass p { } }\n#else\ntechnique t { pass p { Bogus = 1; } }\n#endif\n";
    CRefPtr<JMappedShader> value = shader("Shaders/fixable.fx", text);

    // Validation with a device compiles at once.
    startDevice();
    EXPECT_THROW(value->setInvalid(false), CShaderException);
    // The failed validation leaves a readable null, so this read does not throw.
    EXPECT_EQ(effectOf(*value), nullptr);

    // Registered, it is compiled at every device creation.
    setDevice(nullptr);
    // The error comes out of setDevice() itself, although nobody reads the value: creating the
    // device compiles each registered shader.
    EXPECT_THROW(setDevice(device), CShaderException);
    EXPECT_EQ(effectOf(*value), nullptr);

    setDevice(nullptr);
    // The hook is changed while no device is set, so the next device builds its macro list with
    // FIXED in it. Had the failure above taken the value off the list, it would not be compiled
    // now.
    getRenderCoreHooks().createSharedTables = &createTablesWithFixed;
    setDevice(device);
    EXPECT_NE(effectOf(*value), nullptr);
    EXPECT_EQ(value->getTechniqueRecords().size(), 1u);
}

TEST_F(EffectFile, TheEffectSurvivesResetsAndANewDeviceCompilesANewOne)
{
    startDevice();
    CRefPtr<JMappedShader> value = shader("Shaders/life.fx", std::string(vertexAndPixel) + technique("t", "white"));
    // A counted pointer keeps the first effect alive to the end of the test. If it were freed, the
    // second could get the same address and the comparison below would prove nothing.
    _com_ptr_t<ID3DXEffect> first(effectOf(*value));
    ASSERT_TRUE(first) << readError(*value);
    Dependant material(*value);

    // A loss followed by a return of the same device: the effect object must stay, and the
    // dependant must not be told.
    restoreDevice(false);
    restoreDevice(true);
    EXPECT_EQ(effectOf(*value), static_cast<ID3DXEffect*>(first));
    EXPECT_TRUE(material.isValid());

    setDevice(nullptr);
    EXPECT_FALSE(material.isValid());
    // Without a device the value reads as null and raises no error.
    EXPECT_EQ(effectOf(*value), nullptr);
    startDevice();
    ID3DXEffect* second = effectOf(*value);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, static_cast<ID3DXEffect*>(first));
    EXPECT_EQ(value->getTechniqueRecords().size(), 1u);

    // A clone compiles its own from the same file, under the same name.
    CRefPtr<JSceneGraphObject> copy;
    value->clone(copy, nullptr);
    // clone() hands back a base type; a null cast would mean that it built some other class.
    auto* cloned = dynamic_cast<JMappedShader*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    // The copy shares the source file with the original, but not the compiled effect, as the last
    // check shows.
    EXPECT_EQ(cloned->getSource(), value->getSource());
    EXPECT_EQ(cloned->getEffectName(), value->getEffectName());
    ID3DXEffect* own = effectOf(*cloned);
    EXPECT_NE(own, nullptr);
    EXPECT_NE(own, second);
}

TEST_F(EffectFile, TechniquesThatDoNotLinkAreDropped)
{
    startDevice();
    // An undeclared name in the pixel block does not stop the effect from compiling. It shows when
    // the technique is validated, so "first" is dropped while "second" stays.
    const std::string text = std::string(vertexAndPixel) +
        "pixelshader broken { void main() { oColor = notDeclared; } }\n" + technique("first", "broken") +
        technique("second", "white");
    CRefPtr<JMappedShader> value = shader("Shaders/links.fx", text);
    ID3DXEffect* effect = effectOf(*value);
    ASSERT_NE(effect, nullptr) << readError(*value);
    ASSERT_EQ(value->getTechniqueRecords().size(), 1u);
    EXPECT_EQ(value->getTechniqueRecords()[0].technique, effect->GetTechniqueByName("second"));

    // The same fault in the only technique leaves none, which is an error instead of an empty
    // list.
    CRefPtr<JMappedShader> none =
        shader("Shaders/none.fx", std::string(vertexAndPixel) +
            "pixelshader broken { void main() { oColor = notDeclared; } }\n" + technique("only", "broken"));
    EXPECT_EQ(readError(*none), "\"" + none->getSource()->getName() + "\" No valid techniques in shader");
}

TEST_F(EffectFile, AProceduralTextureIsFilledByItsTextureShaderAtTexelCentres)
{
    startDevice();
    // The texture shader's body comes from an include inside its block.
    const std::string text = std::string(vertexAndPixel) + proceduralTexture("uv", "uvFill") +
        "textureshader uvFill {\n#include <uv.glsl>\n}\n" + sampling("reads", "uv") + technique("t", "reads");
    CRefPtr<JMappedShader> value = shader("Shaders/uv.fx", text);
    ID3DXEffect* effect = effectOf(*value);
    ASSERT_NE(effect, nullptr) << readError(*value);
    EXPECT_EQ(CD3DXInclude::getOpenCount(), 0u);
    // The textures are kept under the handle of their parameter, so a lookup needs the effect that
    // gave the handle.
    const auto& textures = value->getProceduralTextures();
    ASSERT_EQ(textures.size(), 1u);
    const D3DXHANDLE handle = effect->GetParameterByName(nullptr, "uv");
    ASSERT_EQ(textures.count(handle), 1u);
    auto* image = dynamic_cast<JProceduralImage*>(textures.at(handle).get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 8u);
    EXPECT_EQ(image->getHeight(), 4u);
    EXPECT_EQ(image->getFormat(), D3DFMT_A8R8G8B8);
    // This texture shader declares no "time" uniform, so there is no constant to set and no reason
    // to fill it again.
    EXPECT_EQ(image->getTimeConstant(), nullptr);

    // u = (x + 0.5) / 8 in red, v = (y + 0.5) / 4 in green, v = 0 on top.
    struct Corner {
        UINT x, y;
    } corners[] = {{0, 0}, {7, 0}, {0, 3}, {7, 3}};
    // Column 0 gives 0.5 / 8 x 255 = 15.9 and column 7 gives 239.1; row 0 gives 31.9 and row 3
    // gives 223.1. All four corners are read so that a flipped or swapped axis is caught; the
    // tolerance of 1 covers rounding.
    for (const Corner& c : corners) {
        const std::uint32_t pixel = texel(*image, c.x, c.y);
        const int red = int((pixel >> 16) & 0xFF);
        const int green = int((pixel >> 8) & 0xFF);
        EXPECT_NEAR(red, (c.x + 0.5) / 8 * 255, 1.0) << c.x << "," << c.y;
        EXPECT_NEAR(green, (c.y + 0.5) / 4 * 255, 1.0) << c.x << "," << c.y;
        // The mask leaves alpha and blue: alpha must be full and blue zero.
        EXPECT_EQ(pixel & 0xFF0000FFu, 0xFF000000u) << c.x << "," << c.y;
    }
}

TEST_F(EffectFile, ATextureShaderThatDoesNotCompileNamesTheFileTheParameterAndTheCompilersMessage)
{
    startDevice();
    // The effect's own blocks are good. The undeclared name sits in the texture shader, which is
    // compiled separately while the value is evaluated.
    const std::string text = std::string(vertexAndPixel) + proceduralTexture("bad", "badFill") +
        "textureshader badFill { void main() { oColor = notDeclared; } }\n" + sampling("reads", "bad") +
        technique("t", "reads");
    CRefPtr<JMappedShader> value = shader("Shaders/badfill.fx", text);
    const std::string error = readError(*value);
    const std::string prefix = "\"" + value->getSource()->getName() +
        "\" Parameter \"bad\": the texture shader \"badFill\" does not compile: ";
    ASSERT_EQ(error.substr(0, prefix.size()), prefix) << error;
    // The compiler's message quotes the undeclared name, so finding it shows that the message was
    // passed on.
    EXPECT_NE(error.find("notDeclared"), std::string::npos) << error;
    // A texture that could not be filled must not stay in the map.
    EXPECT_TRUE(value->getProceduralTextures().empty());
    EXPECT_EQ(CD3DXInclude::getOpenCount(), 0u);
}

TEST_F(EffectFile, ATextureShaderWithTimeIsFilledAgainEveryFrame)
{
    startDevice();
    // Dividing by 255 makes the red byte equal to time % 200: a time of 250 gives 50 / 255, stored
    // as 50.
    const std::string text = std::string(vertexAndPixel) + proceduralTexture("pulse", "pulseFill") +
        "textureshader pulseFill { uniform int time;\n"
        "void main() { oColor = vec4(float(time % 200) / 255.0, 0.0, 0.0, 1.0); } }\n" +
        sampling("reads", "pulse") + technique("t", "reads");
    CRefPtr<JMappedShader> value = shader("Shaders/pulse.fx", text);
    ASSERT_NE(effectOf(*value), nullptr) << readError(*value);
    ASSERT_EQ(value->getProceduralTextures().size(), 1u);
    auto& image = *value->getProceduralTextures().begin()->second;
    // Brings the image up to date before the clock moves, so that the changes seen below come from
    // the clock.
    image.setInvalid(false);

    std::vector<std::uint32_t> reds;
    for (int frame = 0; frame < 2; ++frame) {
        // Steps of 50 within a cycle of 200 leave the two reds 50 or 150 apart, so they cannot be
        // equal by chance.
        advanceClock(50);
        const std::uint32_t red = (texel(image, 3, 2) >> 16) & 0xFF;
        // Compared with the clock's own time, so the test does not depend on the time at which it
        // starts.
        EXPECT_NEAR(double(red), double(getClock().getTime() % 200), 1.0) << "frame " << frame;
        reds.push_back(red);
    }
    EXPECT_NE(reds[0], reds[1]);
}

TEST_F(EffectFile, OnlyUsedTextureParametersGetTexturesAndTheLaterTechniqueWins)
{
    startDevice();
    // "unused" is sampled by no technique. "tint" is used by "c" and has the right semantic and
    // annotations, but is a float4. Techniques "a" and "b" share "used", which must still end up
    // as one entry.
    const std::string text = std::string(vertexAndPixel) + proceduralTexture("used", "uvFill") +
        "texture unused : procedural_TX < string _function = \"uvFill\"; int _size[2] = {4, 4}; "
        "int _d3dFormat = 21; >;\n"
        "float4 tint : PROCEDURAL_TX < string _function = \"uvFill\"; int _size[2] = {4, 4}; int _d3dFormat = 21; >;\n"
        "textureshader uvFill {\n#include <uv.glsl>\n}\n" + sampling("reads", "used") +
        "pixelshader tinted { void main() { oColor = tint; } }\n" + technique("a", "reads") + technique("b", "reads") +
        technique("c", "tinted");
    CRefPtr<JMappedShader> value = shader("Shaders/shared.fx", text);
    ID3DXEffect* effect = effectOf(*value);
    ASSERT_NE(effect, nullptr) << readError(*value);
    ASSERT_EQ(value->getTechniqueRecords().size(), 3u);
    // A reference to the value's own map, so it shows the result of the later evaluation without
    // being fetched again.
    const auto& textures = value->getProceduralTextures();
    ASSERT_EQ(textures.size(), 1u) << "an unused or non-texture parameter got a texture";
    const D3DXHANDLE used = effect->GetParameterByName(nullptr, "used");
    ASSERT_EQ(textures.count(used), 1u);

    // Each evaluation replaces the texture under the handle; the value
    // made for the first technique did not survive the second.
    CRefPtr<JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>> kept = textures.at(used);
    value->setValid(false);
    value->getValue();
    ASSERT_EQ(textures.size(), 1u);
    // The old texture is still held by "kept", so the new one cannot have its address; different
    // pointers do mean a new object.
    EXPECT_NE(textures.at(used).get(), kept.get());

    // A new effect object: nothing stays under the old handles.
    setDevice(nullptr);
    // The map is emptied as soon as the device goes, since its keys belong to the effect that went
    // with it.
    EXPECT_TRUE(value->getProceduralTextures().empty());
    startDevice();
    ID3DXEffect* renewed = effectOf(*value);
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(value->getProceduralTextures().count(used), 0u) << "a handle of the old effect was kept";
    EXPECT_EQ(value->getProceduralTextures().count(renewed->GetParameterByName(nullptr, "used")), 1u);
}

TEST_F(EffectFile, TheDefaultEffectValidatesItsThreeTechniquesWithTheirPipeMaps)
{
    // Mounted in addition to the test's own directory, which has no default.fx.
    ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));
    startDevice();
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, "default.fx", "Shaders");
    CRefPtr<JMappedShader> value(new JMappedShader(file.get(), ""));
    ID3DXEffect* effect = effectOf(*value);
    ASSERT_NE(effect, nullptr) << readError(*value);

    D3DXEFFECT_DESC desc{};
    ASSERT_EQ(effect->GetDesc(&desc), D3D_OK);
    // With no parameters at all, the effect cannot ask for a procedural texture either.
    EXPECT_EQ(desc.Parameters, 0u);
    const auto& records = value->getTechniqueRecords();
    ASSERT_EQ(records.size(), 3u);
    std::vector<std::string> maps;
    for (const auto& record : records) {
        // Each technique becomes one string such as "mainMap 0;detailMap 1;", so names, stages and
        // their order are compared together. A technique without maps still adds an empty string
        // and keeps its place.
        std::string list;
        for (const auto& map : record.pipeMaps)
            list += map.name + " " + std::to_string(map.stage) + ";";
        maps.push_back(list);
        D3DXHANDLE pass = effect->GetPass(record.technique, 0);
        D3DXPASS_DESC passDesc{};
        ASSERT_EQ(effect->GetPassDesc(pass, &passDesc), D3D_OK);
        // A null function means that the pass sets no vertex shader.
        EXPECT_EQ(passDesc.pVertexShaderFunction, nullptr) << "fixed-function passes only";
    }
    EXPECT_EQ(maps, (std::vector<std::string>{"mainMap 0;detailMap 1;", "mainMap 0;", ""}));
}

} // namespace
