// Binding effect materials: which technique is chosen, what feeds each
// parameter, how failures leave the material, external semantics on
// copies, invalidation and the device lifecycle.
#include "MaterialFixture.h"

#include <gtest/gtest.h>

using namespace Brak;
using namespace materialtest;

namespace {

const char* const kVertex = "vertexshader vs { void main() { gl_Position = inPosition; } }\n";

std::string shaderTechnique(const std::string& name, const std::string& pixel, const std::string& annotation = "")
{
    return "technique " + name + (annotation.empty() ? "" : " < " + annotation + " >") +
        " { pass P0 { VertexShader = vs; PixelShader = " + pixel + "; } }\n";
}

std::string pixelBlock(const std::string& name, const std::string& colour)
{
    return "pixelshader " + name + " { void main() { oColor = " + colour + "; } }\n";
}

class MaterialBinding : public MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        startDevice();
    }
};

struct BindingCase {
    const char* what;
    std::string effect;
    std::function<void(JMaterial2&)> setUp;
    std::string technique; // expected choice; "" when binding fails
    std::string error;     // expected message without the effect name
};

TEST_F(MaterialBinding, ChoosesTheFirstTechniqueItCanFeed)
{
    const std::string header = std::string(kVertex) + pixelBlock("plain", "vec4(1.0)");
    const std::vector<BindingCase> cases = {
        {"a missing pipe map falls back to the next technique",
            "technique Both < string _pipe_maps = \"mainMap 0 detailMap 1\"; > { pass P0 { ColorOp[0] = Modulate; } }\n"
            "technique Main < string _pipe_maps = \"mainMap 0\"; > { pass P0 { ColorOp[0] = Modulate; } }\n",
            [](JMaterial2& m) { m.connectParameter("mainMap", emptyMap().get()); }, "Main", ""},
        {"pipe map names ignore case",
            "technique Both < string _pipe_maps = \"mainMap 0 detailMap 1\"; > { pass P0 { ColorOp[0] = Modulate; } }\n"
            "technique None { pass P0 { ColorOp[0] = Modulate; } }\n",
            [](JMaterial2& m) {
                m.connectParameter("MAINMAP", emptyMap().get());
                m.connectParameter("detailmap", emptyMap().get());
            },
            "Both", ""},
        {"a missing named value rejects the technique",
            header + "float4 tint;\n" + pixelBlock("tinted", "tint") + shaderTechnique("Tinted", "tinted") +
                shaderTechnique("Plain", "plain"),
            [](JMaterial2&) {}, "Plain", ""},
        {"a named value present lets it bind",
            header + "float4 tint;\n" + pixelBlock("tinted", "tint") + shaderTechnique("Tinted", "tinted") +
                shaderTechnique("Plain", "plain"),
            [](JMaterial2& m) { m.setVectorParameter("Tint", CVector4<float>(1, 0, 0, 1)); }, "Tinted", ""},
        {"a named value in the wrong table rejects it",
            header + "float4 tint;\n" + pixelBlock("tinted", "tint") + shaderTechnique("Tinted", "tinted") +
                shaderTechnique("Plain", "plain"),
            [](JMaterial2& m) { m.setVector3ParameterValue("tint", CVector3<float>(1, 0, 0)); }, "Plain", ""},
        {"a named value of an unsupported shape rejects it",
            header + "float2 offset;\n" + pixelBlock("offset", "vec4(offset, 0.0, 1.0)") +
                shaderTechnique("Offset", "offset") + shaderTechnique("Plain", "plain"),
            [](JMaterial2& m) { m.setFloatParameter("offset", 1.0f); }, "Plain", ""},
        {"an integer named value rejects it",
            header + "int count;\n" + pixelBlock("counted", "vec4(float(count))") + shaderTechnique("Counted", "counted") +
                shaderTechnique("Plain", "plain"),
            [](JMaterial2& m) { m.setFloatParameter("count", 1.0f); }, "Plain", ""},
        {"3x1 binds like 1x3",
            header + "float3x1 glow;\n" + pixelBlock("glowing", "vec4(glow, 1.0)") + shaderTechnique("Glowing", "glowing") +
                shaderTechnique("Plain", "plain"),
            [](JMaterial2& m) { m.setVector3ParameterValue("glow", CVector3<float>(0, 1, 0)); }, "Glowing", ""},
        {"a semantic in capitals binds",
            std::string("float4x4 m : XFORMTOCAMERA;\n") +
                "vertexshader vs { void main() { gl_Position = inPosition * m; } }\n" + pixelBlock("plain", "vec4(1.0)") +
                shaderTechnique("Camera", "plain"),
            [](JMaterial2&) {}, "Camera", ""},
        {"an unknown semantic on a used parameter ends binding",
            header + "float4 odd : Strange;\n" + pixelBlock("odd", "odd") + shaderTechnique("Odd", "odd") +
                shaderTechnique("Plain", "plain"),
            [](JMaterial2&) {}, "", "Unknown semantic \"Strange\" on parameter \"odd\""},
        {"an unknown semantic on an unused parameter is skipped",
            header + "float4 odd : Strange;\n" + pixelBlock("odd", "odd") + shaderTechnique("Plain", "plain") +
                shaderTechnique("Odd", "odd"),
            [](JMaterial2&) {}, "Plain", ""},
        {"an engine semantic of the wrong type is unknown",
            header + "float4 fog : fogDensity;\n" + pixelBlock("fogged", "fog") + shaderTechnique("Fogged", "fogged"),
            [](JMaterial2&) {}, "", "Unknown semantic \"fogDensity\" on parameter \"fog\""},
        {"an effect that does not parse keeps the parser's message",
            "technique Main { pass P0 {\n ColorOp[0] = Bogus; } }\n", [](JMaterial2&) {}, "",
            "(2,15): error: unknown value 'Bogus' for 'ColorOp'\n"},
        {"no technique it can feed",
            "technique Main < string _pipe_maps = \"mainMap 0\"; > { pass P0 { ColorOp[0] = Modulate; } }\n",
            [](JMaterial2&) {}, "", "No bindable techniques in shader"},
    };
    int index = 0;
    for (const BindingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "bind" + std::to_string(index++) + ".fx";
        CRefPtr<JLoggedShader> effect = shader(name, c.effect);
        CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
        c.setUp(*material);
        const std::string error = bindError(*material);
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(chosen(*material), c.technique);
            EXPECT_TRUE(material->isBound());
        } else {
            EXPECT_EQ(error, CShaderException::format(effect->getSource()->getName(), c.error));
            EXPECT_FALSE(material->isBound());
            EXPECT_EQ(material->getTechnique(), nullptr);
        }
    }
}

TEST_F(MaterialBinding, HandlesGoToTheEntriesTheChosenTechniqueUses)
{
    CRefPtr<JLoggedShader> effect = shader("handles.fx",
        std::string(kVertex) + "float4 tint;\nfloat shine;\nfloat3 glow;\nfloat4x4 uv;\n" +
            "texture wood;\nsampler2D woodSampler : register(s0) = sampler_state { Texture = <wood>; };\n" +
            "float4 lights[3] : LightsDiffuse;\nint counts[3] : lightsDeviceID;\nfloat fog : fogDensity;\n" +
            pixelBlock("all", "tint * shine + vec4(glow, 1.0) * uv + texture(woodSampler, vec2(0.5)) + lights[2] + "
                              "vec4(float(counts[1]) + fog)") +
            pixelBlock("tint", "tint") + shaderTechnique("All", "all") + shaderTechnique("Tint", "tint"));
    CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
    material->setVectorParameter("tint", CVector4<float>(1, 1, 1, 1));
    material->setFloatParameter("shine", 1.0f);
    material->setVector3ParameterValue("glow", CVector3<float>(1, 1, 1));
    material->setMatrixParameter("uv", CMatrix::identity());
    material->setTextureParameterValue("wood", nullptr);
    material->setFloatParameter("unused", 2.0f);
    ASSERT_EQ(bindError(*material), "");
    EXPECT_EQ(chosen(*material), "All");
    EXPECT_NE(material->getVectorParameters().at("tint").handle, nullptr);
    EXPECT_NE(material->getFloatParameters().at("shine").handle, nullptr);
    EXPECT_NE(material->getVector3Parameters().at("glow").handle, nullptr);
    EXPECT_NE(material->getMatrixParameters().at("uv").handle, nullptr);
    EXPECT_NE(material->getTextureParameters().at("wood").handle, nullptr);
    EXPECT_EQ(material->getFloatParameters().at("unused").handle, nullptr);
    EXPECT_NE(material->getSemanticHandle("lightsDiffuse"), nullptr);
    EXPECT_NE(material->getSemanticHandle("lightsDeviceID"), nullptr);
    EXPECT_NE(material->getSemanticHandle("fogDensity"), nullptr);
    EXPECT_EQ(material->getSemanticHandle("xformToCamera"), nullptr);
    EXPECT_EQ(material->getLightCapacity(), 3);
    EXPECT_FALSE(material->hasFixedFunctionPass());

    // Without shine the first technique is rejected: the second holds only
    // tint, every other handle is cleared.
    material->removeFloatParameter("shine");
    ASSERT_EQ(bindError(*material), "");
    EXPECT_EQ(chosen(*material), "Tint");
    EXPECT_NE(material->getVectorParameters().at("tint").handle, nullptr);
    EXPECT_EQ(material->getVector3Parameters().at("glow").handle, nullptr);
    EXPECT_EQ(material->getTextureParameters().at("wood").handle, nullptr);
    EXPECT_EQ(material->getSemanticHandle("lightsDiffuse"), nullptr);
    EXPECT_EQ(material->getLightCapacity(), 0);
}

TEST_F(MaterialBinding, AParameterSetAfterDrawingCanChooseARejectedTechnique)
{
    CRefPtr<JLoggedShader> effect = shader("late.fx", std::string(kVertex) + "float4 tint;\n" +
                                                         pixelBlock("tinted", "tint") + pixelBlock("plain", "vec4(1.0)") +
                                                         shaderTechnique("Tinted", "tinted") +
                                                         shaderTechnique("Plain", "plain"));
    CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
    material->beginPasses(nullptr, JMaterial2::NoDrawUpload);
    while (material->nextPass()) {
    }
    material->endPasses();
    EXPECT_EQ(chosen(*material), "Plain");
    material->setVectorParameter("tint", CVector4<float>(1, 0, 0, 1));
    EXPECT_FALSE(material->isBound());
    material->beginPasses(nullptr, JMaterial2::NoDrawUpload);
    material->endPasses();
    EXPECT_EQ(chosen(*material), "Tinted");
}

TEST_F(MaterialBinding, ProceduralTexturesOfARejectedTechniqueNeverReachTheChosenOne)
{
    const std::string procedural =
        "texture noise : procedural_TX < string _function = \"fill\"; int _size[2] = {4, 4}; int _d3dFormat = 21; >;\n"
        "sampler2D noiseSampler : register(s0) = sampler_state { Texture = <noise>; };\n"
        "texture other : procedural_TX < string _function = \"fill\"; int _size[2] = {4, 4}; int _d3dFormat = 21; >;\n"
        "sampler2D otherSampler : register(s1) = sampler_state { Texture = <other>; };\n"
        "textureshader fill { void main() { oColor = vec4(texCoord, 0.0, 1.0); } }\n"
        "float4 tint;\n";
    CRefPtr<JLoggedShader> effect = shader("procedural.fx",
        std::string(kVertex) + procedural + pixelBlock("first", "tint + texture(noiseSampler, vec2(0.5))") +
            pixelBlock("second", "texture(otherSampler, vec2(0.5))") + shaderTechnique("First", "first") +
            shaderTechnique("Second", "second"));
    CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
    ASSERT_EQ(bindError(*material), "");
    EXPECT_EQ(chosen(*material), "Second");
    ID3DXEffect* real = effect->real();
    ASSERT_EQ(material->getProceduralTextures().size(), 1u);
    EXPECT_EQ(material->getProceduralTextures().begin()->first, real->GetParameterByName(nullptr, "other"));

    material->setVectorParameter("tint", CVector4<float>(0, 0, 0, 0));
    ASSERT_EQ(bindError(*material), "");
    EXPECT_EQ(chosen(*material), "First");
    ASSERT_EQ(material->getProceduralTextures().size(), 1u);
    EXPECT_EQ(material->getProceduralTextures().begin()->first, real->GetParameterByName(nullptr, "noise"));

    // The begin hands the procedural texture to the effect last.
    material->beginPasses(nullptr, JMaterial2::NoDrawUpload);
    material->endPasses();
    const std::vector<std::string> sets = effect->calls("SetTexture");
    EXPECT_EQ(sets, std::vector<std::string>{"SetTexture noise"});
}

TEST_F(MaterialBinding, AFixedFunctionPassIsNotedExactlyWhenSomePassHasNoVertexShader)
{
    const std::string base = std::string(kVertex) + pixelBlock("plain", "vec4(1.0)");
    const struct {
        const char* technique;
        bool fixed;
    } cases[] = {
        {"technique T { pass P0 { VertexShader = vs; PixelShader = plain; } }\n", false},
        {"technique T { pass P0 { VertexShader = vs; PixelShader = plain; } pass P1 { ColorOp[0] = Modulate; } }\n",
            true},
        {"technique T { pass P0 { ColorOp[0] = Modulate; } }\n", true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.technique);
        CRefPtr<JLoggedShader> effect = shader("passes" + std::to_string(index++) + ".fx", base + c.technique);
        CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
        ASSERT_EQ(bindError(*material), "");
        EXPECT_EQ(material->hasFixedFunctionPass(), c.fixed);
    }
}

TEST_F(MaterialBinding, AFailedBindingDrawsNothingAndTheNextDrawTriesAgain)
{
    CRefPtr<JLoggedShader> effect = shader("fail.fx", std::string(kVertex) + "float4 odd : Strange;\n" +
                                                         pixelBlock("odd", "odd") + shaderTechnique("Odd", "odd"));
    CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
    CStateSorter sorter;
    CRecordingBatch batch;
    CCountingState state;
    const std::string expected =
        CShaderException::format(effect->getSource()->getName(), "Unknown semantic \"Strange\" on parameter \"odd\"");
    const std::vector<std::pair<const char*, std::function<void()>>> draws = {
        {"beginPasses", [&] { material->beginPasses(nullptr, 0); }},
        {"addBatch", [&] { material->addBatch(batch, 0); }},
        {"addStateBatch", [&] { material->addStateBatch(state, batch, 0); }},
    };
    for (bool sorted : {true, false}) {
        setCurrentStateSorter(sorted ? &sorter : nullptr);
        for (const auto& [what, call] : draws) {
            SCOPED_TRACE(std::string(what) + (sorted ? " sorted" : " at once"));
            effect->log().clear();
            try {
                call();
                ADD_FAILURE() << "no error";
            } catch (const CShaderException& e) {
                EXPECT_EQ(std::string(e.what()), expected);
            }
            EXPECT_EQ(getMaterialNestingDepth(), 0);
            EXPECT_FALSE(material->isBound());
            EXPECT_TRUE(effect->calls("Begin").empty());
            EXPECT_TRUE(sorter.isEmpty());
            EXPECT_EQ(batch.draws, 0);
        }
    }
    setCurrentStateSorter(nullptr);

    // The next draw binds again; once the semantic is registered it draws.
    CRefPtr<JMaterial2::JExternalSemantic> odd = material->getExternalSemantic("strange");
    material->addBatch(batch, 0);
    EXPECT_EQ(batch.draws, 1);
    EXPECT_NE(odd->getHandle(), nullptr);
    EXPECT_EQ(getMaterialNestingDepth(), 0);
}

// Holds a material copy and registers its external semantic again in its
// validate, as a picture sheet does.
class JSheetLike : public JNodeComponent {
public:
    explicit JSheetLike(JMaterial2& source)
    {
        CRefPtr<JSceneGraphObject> copy;
        source.clone(copy, nullptr);
        material = static_cast<JMaterial2*>(copy.get());
    }
    void clone(CRefPtr<JSceneGraphObject>&, CloneMap*) const override {}
    CRefPtr<JMaterial2> material;
    CRefPtr<JMaterial2::JExternalSemantic> frame;

protected:
    void validate() override { frame = material->getExternalSemantic("sheetFrame"); }
};

TEST_F(MaterialBinding, ACopyHasNoExternalSemanticsUntilItsOwnerRegistersThem)
{
    CRefPtr<JLoggedShader> effect = shader("sheet.fx", std::string(kVertex) + "float4 frame : sheetFrame;\n" +
                                                          pixelBlock("framed", "frame") + shaderTechnique("Framed", "framed"));
    CRefPtr<JMaterial2> original(new JMaterial2(effect.get()));
    CRefPtr<JMaterial2::JExternalSemantic> frame = original->getExternalSemantic("sheetFrame");
    EXPECT_EQ(original->getExternalSemantic("SHEETFRAME").get(), frame.get()) << "one per name, any case";
    ASSERT_EQ(bindError(*original), "");
    EXPECT_NE(frame->getHandle(), nullptr);

    CRefPtr<JSceneGraphObject> copied;
    original->clone(copied, nullptr);
    auto* copy = static_cast<JMaterial2*>(copied.get());
    EXPECT_TRUE(copy->getExternalSemantics().empty());
    EXPECT_FALSE(copy->isBound());
    EXPECT_EQ(copy->getTechnique(), nullptr);
    EXPECT_EQ(bindError(*copy), CShaderException::format(effect->getSource()->getName(),
                                    "Unknown semantic \"sheetFrame\" on parameter \"frame\""));
    // The original is untouched by its copy.
    EXPECT_EQ(original->getExternalSemantics().size(), 1u);
    EXPECT_TRUE(original->isBound());

    CRefPtr<JMaterial2::JExternalSemantic> own = copy->getExternalSemantic("sheetFrame");
    EXPECT_NE(own.get(), frame.get());
    EXPECT_EQ(bindError(*copy), "");
    EXPECT_NE(own->getHandle(), nullptr);

    // A dying semantic leaves its material's table and unbinds it.
    own = nullptr;
    EXPECT_TRUE(copy->getExternalSemantics().empty());
    EXPECT_FALSE(copy->isBound());
    copied = nullptr;
    EXPECT_EQ(original->getExternalSemantics().size(), 1u);

    // The picture-sheet way: the owner's validate registers it on its copy.
    CRefPtr<JSheetLike> sheet(new JSheetLike(*original));
    sheet->ensureValid();
    CRecordingBatch batch;
    sheet->material->addBatch(batch, 0);
    EXPECT_EQ(batch.draws, 1);
}

TEST_F(MaterialBinding, SetInvalidReachesTheEffectTheMapsAndEveryTableValue)
{
    CRefPtr<JLoggedShader> effect = shader("plain.fx", std::string(kVertex) + pixelBlock("plain", "vec4(1.0)") +
                                                          shaderTechnique("Plain", "plain"));
    CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
    CRefPtr<JModelTextureMap> map = emptyMap();
    material->connectParameter("mainMap", map.get());
    material->setFloatParameter("f", 1.0f);
    material->setVector3ParameterValue("v3", CVector3<float>());
    material->setVectorParameter("v4", CVector4<float>());
    material->setMatrixParameter("m", CMatrix::identity());
    CRefPtr<JValue<_com_ptr_t<IDirect3DBaseTexture9>>> texture(
        new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>()));
    material->setTextureParameter("t", texture.get());

    std::vector<JSceneGraphObject*> parts = {effect.get(), map.get(), material->getFloatParameters().at("f").value.get(),
        material->getVector3Parameters().at("v3").value.get(), material->getVectorParameters().at("v4").value.get(),
        material->getMatrixParameters().at("m").value.get(), texture.get(), material.get()};
    material->setInvalid(false);
    for (std::size_t i = 0; i < parts.size(); ++i)
        EXPECT_FALSE(parts[i]->isInvalid()) << "part " << i;
    material->setInvalid(true);
    for (std::size_t i = 0; i < parts.size(); ++i)
        EXPECT_TRUE(parts[i]->isInvalid()) << "part " << i;
}

TEST_F(MaterialBinding, ALossDropsBlocksAndTechniqueAResetAndANewDeviceBindAgain)
{
    CRefPtr<JLoggedShader> effect = shader("life.fx", std::string(kVertex) + pixelBlock("plain", "vec4(1.0)") +
                                                         "texture wood;\nsampler2D s : register(s0) = sampler_state { Texture = <wood>; };\n" +
                                                         pixelBlock("wooden", "texture(s, vec2(0.5))") +
                                                         shaderTechnique("Wooden", "wooden"));
    CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
    material->setTextureParameterValue("wood", nullptr);
    material->setModeWord(JMaterial2::BlendMode, 2);
    material->beginPasses(nullptr, JMaterial2::NoDrawUpload);
    material->endPasses();
    ASSERT_TRUE(material->isBound());
    ASSERT_NE(material->getApplyBlock(), nullptr);
    ASSERT_NE(material->getRestoreBlock(), nullptr);
    const D3DXHANDLE first = material->getTextureParameters().at("wood").handle;
    ASSERT_NE(first, nullptr);

    restoreDevice(false);
    EXPECT_EQ(material->getApplyBlock(), nullptr);
    EXPECT_EQ(material->getRestoreBlock(), nullptr);
    EXPECT_EQ(material->getTechnique(), nullptr);
    EXPECT_FALSE(material->isBound());
    EXPECT_EQ(material->getTextureParameters().at("wood").handle, nullptr);

    ASSERT_EQ(device->Reset(&params), D3D_OK);
    restoreDevice(true);
    EXPECT_TRUE(material->isBound()) << "a reset binds again";
    EXPECT_EQ(chosen(*material), "Wooden");
    EXPECT_EQ(material->getTextureParameters().at("wood").handle, first) << "the same effect";

    // A new device compiles a new effect, and the material binds to it.
    setDevice(nullptr);
    EXPECT_FALSE(material->isBound());
    startDevice();
    material->beginPasses(nullptr, JMaterial2::NoDrawUpload);
    material->endPasses();
    EXPECT_TRUE(material->isBound());
    const D3DXHANDLE second = material->getTextureParameters().at("wood").handle;
    EXPECT_NE(second, first) << "handles of the new effect";
    EXPECT_EQ(effect->real()->GetParameterByName(nullptr, "wood"), second);
    EXPECT_EQ(effect->calls("Begin"), std::vector<std::string>{"Begin"});
}

} // namespace
