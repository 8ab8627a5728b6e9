// Evaluation of effect values over a scripted effect on a real device: the
// techniques kept, their pipe maps and the device stages they empty, the
// checks made before any texture shader is compiled, and the lifecycle.
#include "TextureFiles.h"
#include "render/material/FakeEffect.h"
#include "render_gl/core/RenderFixture.h"

#include "engine/render/material/EffectMacros.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/ShaderException.h"

#include <string>
#include <vector>

using namespace Brak;
using effecttest::FakeEffect;
using effecttest::intAnnotation;
using effecttest::stringAnnotation;
using texturetest::JTestImageFile;

namespace {

// The mapped shader with the scripted effect in place of a compiled one.
class JFakeShader : public JMappedShader {
public:
    // The effect is borrowed as a plain pointer; the shader takes a counted reference when
    // storeEffect() runs. A null effect makes a shader that creates nothing.
    JFakeShader(JMappedMemory* file, FakeEffect* effect) : JMappedShader(file, ""), fake(effect) {}
    void onCreateDevice() override
    {
        // Counted even when there is no effect to store, so a test can tell "not called" from
        // "called with nothing".
        ++creates;
        if (fake)
            storeEffect(_com_ptr_t<ID3DXEffect>(fake));
    }
    // Swaps in another effect outside device creation, through the same storeEffect() path.
    void store(ID3DXEffect* effect) { storeEffect(_com_ptr_t<ID3DXEffect>(effect)); }

    FakeEffect* fake;
    int creates = 0;
};

struct Dependant : CDependentObject {
    // Registers with the source and then starts out valid, so a later isValid() of false shows
    // that the source's notification arrived. The source must outlive this object, because the
    // destructor takes it off the source's list again.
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

// Stage 3 is the highest that the valid pipe maps below name. stages() gives one letter per entry
// in this order, so a change here alters every expected string.
constexpr DWORD StageProbe[] = {0, 1, 2, 3};

class EffectEvaluation : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        installEffectTables();
        startDevice();
        // The text is not compiled, as JFakeShader stores the scripted effect instead. The name
        // matters: the error messages below quote "fake.fx".
        file = new JTestImageFile("technique t {}", "fake.fx");
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    }
    void TearDown() override
    {
        // The shader goes first, while the device and the fake effect it refers to still exist.
        shader = nullptr;
        // A device holds a reference to each bound texture, so the stages are unbound before the
        // fixture gives up its own reference.
        for (DWORD stage : StageProbe)
            device->SetTexture(stage, nullptr);
        if (texture)
            texture->Release();
        RenderFixture::TearDown();
    }

    // Replaces the shader of an earlier call, so a reference returned before is dead afterwards.
    // Errors in the scripted effect show up when the value is read, not here.
    JFakeShader& makeShader()
    {
        shader = new JFakeShader(file.get(), &fake);
        return *shader;
    }

    // Every probed stage holds the test texture and a transform flag.
    void fillStages()
    {
        for (DWORD stage : StageProbe) {
            ASSERT_EQ(device->SetTexture(stage, texture), D3D_OK);
            ASSERT_EQ(device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2), D3D_OK);
        }
    }
    // "E" for an emptied stage (no texture, transform disabled), "T" for a
    // stage that still has both.
    std::string stages()
    {
        std::string out;
        for (DWORD stage : StageProbe) {
            IDirect3DBaseTexture9* bound = nullptr;
            DWORD flags = 0;
            // GetTexture adds a reference, which is given back below; after that the pointer is
            // only tested for null.
            device->GetTexture(stage, &bound);
            device->GetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
            if (bound)
                bound->Release();
            // A stage where just one of the two settings changed gives '?', which no expected
            // string contains, so a half-emptied stage fails the test.
            out += !bound && flags == D3DTTFF_DISABLE ? 'E' : bound && flags == D3DTTFF_COUNT2 ? 'T' : '?';
        }
        return out;
    }

    // The error text of reading the value, or "" when it reads.
    std::string readError()
    {
        // Catches std::exception rather than the shader's own type, because the errors checked
        // through it may also come from the annotation's text reader.
        try {
            shader->getValue();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    FakeEffect fake;
    CRefPtr<JTestImageFile> file;
    CRefPtr<JFakeShader> shader;
    IDirect3DTexture9* texture = nullptr;
};

TEST_F(EffectEvaluation, OnlyTechniquesThatValidateAreKeptInOrder)
{
    // For valid = {true, false, true} the effect has t0, t1 and t2, and the records must hold the
    // handles of t0 and t2, in that order.
    struct Case {
        std::vector<bool> valid;
        std::vector<std::size_t> kept;
    } cases[] = {{{false, true}, {1}}, {{true, false, true}, {0, 2}}, {{true}, {0}}};
    for (const Case& c : cases) {
        // A fresh fake also starts its description count at 0, so the counts of 1 and 2 below hold
        // for each case by itself.
        fake = FakeEffect();
        for (std::size_t i = 0; i < c.valid.size(); ++i)
            fake.techniques.push_back({"t" + std::to_string(i), {}, c.valid[i], {}});
        JFakeShader& value = makeShader();
        EXPECT_EQ(static_cast<ID3DXEffect*>(value.getValue()), &fake);
        EXPECT_EQ(fake.getDescCalls(), 1);
        std::vector<std::size_t> kept;
        for (const auto& record : value.getTechniqueRecords()) {
            // Turns each record's handle back into the index of its technique, so that order and
            // identity are compared in one go.
            for (std::size_t i = 0; i < c.valid.size(); ++i)
                if (record.technique == fake.techniqueHandle(i))
                    kept.push_back(i);
            EXPECT_TRUE(record.pipeMaps.empty());
        }
        EXPECT_EQ(kept, c.kept);
        // The description still counts the techniques that were dropped: 3 in the second case,
        // against 2 records.
        EXPECT_EQ(value.getEffectDesc().Techniques, c.valid.size());

        // The description is read again at every evaluation.
        value.setValid(false);
        value.getValue();
        EXPECT_EQ(fake.getDescCalls(), 2);
        // The records are rebuilt, not appended to: two stay two after the second evaluation.
        EXPECT_EQ(value.getTechniqueRecords().size(), c.kept.size());
        // Let go before the next round overwrites the fake that this shader still points at.
        shader = nullptr;
    }
}

TEST_F(EffectEvaluation, NoValidTechniqueRaisesTheShaderErrorWithTheEffectName)
{
    fake.techniques = {{"a", {}, false, {}}, {"b", {}, false, {}}};
    makeShader();
    // With two techniques and both refused, the read fails as a whole instead of giving an effect
    // that nothing can be drawn with.
    EXPECT_EQ(readError(), "\"fake.fx\" No valid techniques in shader");
    EXPECT_TRUE(shader->getTechniqueRecords().empty());
}

TEST_F(EffectEvaluation, WithoutAnEffectTheValueIsCurrentAndEmpty)
{
    // Having no effect at all is not an error, unlike an effect without a valid technique: the
    // creation runs once, stores nothing, and the null value counts as valid.
    shader = new JFakeShader(file.get(), nullptr);
    EXPECT_EQ(static_cast<ID3DXEffect*>(shader->getValue()), nullptr);
    EXPECT_EQ(shader->creates, 1);
    EXPECT_TRUE(shader->isValid());
    EXPECT_TRUE(shader->getTechniqueRecords().empty());
}

TEST_F(EffectEvaluation, PipeMapsAreReadInOrderAndEmptyTheirStagesBeforeValidation)
{
    // The second annotation name is in capitals, so the lookup must ignore case. "both" fails
    // validation on purpose, to show that its stages are emptied all the same.
    fake.techniques = {
        {"both", {stringAnnotation("_pipe_maps", "mainMap 0 detailMap 1")}, false, {}},
        {"glow", {stringAnnotation("_PIPE_MAPS", "glowMap 3 mainMap 0")}, true, {}},
    };
    std::vector<std::string> atValidation;
    // Takes the stages at the moment of each validation; looking at them after the evaluation
    // could not show which came first.
    fake.onValidate = [&](const std::string& name) { atValidation.push_back(name + " " + stages()); };
    fillStages();
    makeShader().getValue();

    // Stages 0 and 1 were emptied before the first (failing) validation,
    // stage 3 only before the second; stage 2 is nobody's.
    EXPECT_EQ(atValidation, (std::vector<std::string>{"both EETT", "glow EETE"}));
    // Dropping "both" does not bring its stage 1 back: the texture stays unbound.
    EXPECT_EQ(stages(), "EETE");
    ASSERT_EQ(shader->getTechniqueRecords().size(), 1u);
    const auto& maps = shader->getTechniqueRecords()[0].pipeMaps;
    ASSERT_EQ(maps.size(), 2u);
    // The maps keep the order of the annotation's text, not that of the stage numbers: 3 comes
    // before 0.
    EXPECT_EQ(maps[0].name, "glowMap");
    EXPECT_EQ(maps[0].stage, 3);
    EXPECT_EQ(maps[1].name, "mainMap");
    EXPECT_EQ(maps[1].stage, 0);
}

TEST_F(EffectEvaluation, BadPipeMapsAreRefusedBeforeAnyStageIsTouched)
{
    // "mainMap" has 7 characters, so the missing number is reported at column 8. In "mainMap 0 bad
    // 8" the first pair is good, yet stage 0 must stay filled: the whole text is checked before a
    // stage is emptied.
    struct Case {
        std::string text;
        std::string error; // the text ends with this
    } cases[] = {
        {"{ mainMap 0 }", "line 1, column 2 - Opening section while data is expected"},
        {"mainMap", "line 1, column 8 - Attempt to read element past the end of text"},
        {"mainMap first", "Integer expected"},
        {"mainMap 0 bad 8", "\"fake.fx\" Technique \"t\": stage 8 of \"bad\" is outside 0..7"},
        {"bad -1", "\"fake.fx\" Technique \"t\": stage -1 of \"bad\" is outside 0..7"},
    };
    for (const Case& c : cases) {
        fake = FakeEffect();
        fake.techniques = {{"t", {stringAnnotation("_pipe_maps", c.text)}, true, {}}};
        fillStages();
        makeShader();
        const std::string error = readError();
        // Stops here when the message is shorter than the expected ending; the subtraction in the
        // next line would wrap around and substr would throw.
        ASSERT_GE(error.size(), c.error.size()) << c.text << ": " << error;
        EXPECT_EQ(error.substr(error.size() - c.error.size()), c.error) << c.text;
        EXPECT_EQ(stages(), "TTTT") << c.text;
        // A validation would add a second entry to the log.
        EXPECT_TRUE(fake.log.size() == 1) << c.text << ": validated after the error";
        EXPECT_TRUE(shader->getTechniqueRecords().empty()) << c.text;
        shader = nullptr;
    }

    // A "_pipe_maps" that is not a string is refused too.
    fake = FakeEffect();
    // The value has the right name but holds an integer, so there is no text to parse.
    fake.techniques = {{"t", {intAnnotation("_pipe_maps", {1})}, true, {}}};
    makeShader();
    EXPECT_EQ(readError(), "\"fake.fx\" Technique \"t\": \"_pipe_maps\" is not a string");
}

// A used texture parameter asking for a procedural texture, with the
// annotations given.
effecttest::Parameter procedural(std::vector<effecttest::Annotation> annotations)
{
    // The fields are name, semantic, type and annotations. The name "noise" is what the errors
    // below quote.
    return {"noise", "procedural_TX", D3DXPT_TEXTURE, std::move(annotations)};
}

TEST_F(EffectEvaluation, BadProceduralAnnotationsAreRefusedBeforeTheCompile)
{
    // The good annotations. Each case leaves out or spoils one of them, so the error can have one
    // cause only.
    const auto function = stringAnnotation("_function", "noise");
    const auto size = intAnnotation("_size", {8, 4});
    const auto format = intAnnotation("_d3dFormat", {D3DFMT_A8R8G8B8});
    // The sizes 0 and 4097 lie just outside the two ends of the range. DXT1 is a four-character
    // code with the value 0x31545844, which the message prints in decimal as 827611204.
    struct Case {
        std::vector<effecttest::Annotation> annotations;
        std::string error;
    } cases[] = {
        {{size, format}, "no annotation \"_function\""},
        {{intAnnotation("_function", {1}), size, format}, "annotation \"_function\" has the wrong type"},
        {{function, format}, "no annotation \"_size\""},
        {{function, intAnnotation("_size", {8}), format}, "annotation \"_size\" has the wrong type"},
        {{function, intAnnotation("_size", {8, 4, 2}), format}, "annotation \"_size\" has the wrong type"},
        {{function, stringAnnotation("_size", "8 4"), format}, "annotation \"_size\" has the wrong type"},
        {{function, intAnnotation("_size", {0, 4}), format}, "size 0 x 4 is outside 1..4096"},
        {{function, intAnnotation("_size", {8, 4097}), format}, "size 8 x 4097 is outside 1..4096"},
        {{function, intAnnotation("_size", {-8, 4}), format}, "size -8 x 4 is outside 1..4096"},
        {{function, size}, "no annotation \"_d3dFormat\""},
        {{function, size, intAnnotation("_d3dFormat", {21, 22})}, "annotation \"_d3dFormat\" has the wrong type"},
        {{function, size, intAnnotation("_d3dFormat", {D3DFMT_DXT1})}, "format 827611204 cannot be filled"},
        {{function, size, intAnnotation("_d3dFormat", {D3DFMT_R8G8B8})}, "format 20 cannot be filled"},
    };
    for (const Case& c : cases) {
        fake = FakeEffect();
        fake.parameters = {procedural(c.annotations)};
        // The technique uses parameter 0. Without that the parameter would be passed over and its
        // annotations not looked at.
        fake.techniques = {{"t", {}, true, {0}}};
        makeShader();
        // Only CShaderException is caught, so the type of the error is tested along with its text;
        // another type fails the test.
        try {
            shader->getValue();
            ADD_FAILURE() << c.error << ": accepted";
        } catch (const CShaderException& e) {
            EXPECT_EQ(std::string(e.what()), "\"fake.fx\" Parameter \"noise\": " + c.error);
        }
        EXPECT_TRUE(shader->getProceduralTextures().empty());
        shader = nullptr;
    }
}

TEST_F(EffectEvaluation, OnlyUsedTextureParametersAskingForOneGetProceduralTextures)
{
    // All four parameters carry the same good annotations, so the reason noted beside each is the
    // one thing that keeps it from getting a texture.
    const std::vector<effecttest::Annotation> annotations = {stringAnnotation("_function", "noise"),
        intAnnotation("_size", {8, 4}), intAnnotation("_d3dFormat", {D3DFMT_A8R8G8B8})};
    fake.parameters = {
        {"unused", "procedural_TX", D3DXPT_TEXTURE, annotations}, // not used by the technique
        {"number", "procedural_TX", D3DXPT_FLOAT, annotations},   // not a texture
        {"plain", "diffuseMap", D3DXPT_TEXTURE, annotations},     // another semantic
        {"none", "", D3DXPT_TEXTURE2D, annotations},              // no semantic
    };
    // Index 0 is left out, which makes "unused" the one parameter that the technique does not use.
    fake.techniques = {{"t", {}, true, {1, 2, 3}}};
    makeShader().getValue();
    EXPECT_EQ(shader->getTechniqueRecords().size(), 1u);
    EXPECT_TRUE(shader->getProceduralTextures().empty());
}

TEST_F(EffectEvaluation, StoringAnotherEffectEmptiesTheRecordsAndEvaluatesAgain)
{
    fake.techniques = {{"t", {}, true, {}}};
    makeShader().getValue();
    ASSERT_EQ(shader->getTechniqueRecords().size(), 1u);
    // This effect is local and dies before TearDown() runs, so the shader has to be released
    // inside the test body, as is done at its end.
    FakeEffect other;
    other.techniques = {{"a", {}, true, {}}, {"b", {}, true, {}}};
    {
        Dependant material(*shader);
        // The dependants must be told at the store itself; no read of the value comes between this
        // and the check.
        shader->store(&other);
        EXPECT_FALSE(material.isValid()) << "the dependants were not told";
    }
    EXPECT_FALSE(shader->isValid());
    EXPECT_TRUE(shader->getTechniqueRecords().empty()) << "records of the old effect kept";
    // Evaluating again must work on the stored effect. Had it gone through onCreateDevice(), the
    // first fake would be back.
    EXPECT_EQ(static_cast<ID3DXEffect*>(shader->getValue()), &other);
    EXPECT_EQ(shader->getTechniqueRecords().size(), 2u);
    // One reference is left, the count the fake starts with, so the shader has let go of the old
    // effect.
    EXPECT_EQ(fake.refs, 1u);
    shader = nullptr;
    EXPECT_EQ(other.refs, 1u);
}

TEST_F(EffectEvaluation, AResetKeepsTheEffectADeviceReleaseDropsItAndTheNextCreatesAgain)
{
    fake.techniques = {{"t", {}, true, {}}};
    makeShader().getValue();
    EXPECT_EQ(shader->creates, 1);
    Dependant material(*shader);
    // The effect may have been reset before this point, so the test compares against the count so
    // far.
    const int resets = fake.resets;

    // False and then true play a device loss and its return. The pair must reach the effect as one
    // loss and one reset, without a new creation.
    restoreDevice(false);
    restoreDevice(true);
    EXPECT_EQ(fake.lost, 1);
    EXPECT_EQ(fake.resets, resets + 1);
    EXPECT_EQ(static_cast<ID3DXEffect*>(shader->getValue()), &fake);
    EXPECT_TRUE(material.isValid()) << "a reset changes nothing the materials see";

    // Giving up the device releases the effect at once and tells the dependants, with no read of
    // the value in between.
    setDevice(nullptr);
    EXPECT_EQ(fake.refs, 1u) << "the effect outlived the device";
    EXPECT_FALSE(material.isValid());
    EXPECT_TRUE(shader->getTechniqueRecords().empty());

    setDevice(device);
    // The new device alone brings the count to 2, before the value is read.
    EXPECT_EQ(shader->creates, 2);
    EXPECT_EQ(static_cast<ID3DXEffect*>(shader->getValue()), &fake);
    EXPECT_EQ(shader->getTechniqueRecords().size(), 1u);
}

} // namespace
