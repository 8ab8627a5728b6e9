// Drawing with effect materials: the recorded render states, the pass
// protocol and nesting depth, sorted and immediate batches, the constant
// uploads of a begin and the per-draw upload (culling, normalisation,
// transforms, lights, commits).
#include "MaterialFixture.h"

#include "engine/core/scene/Light.h"
#include "engine/render/material/EffectMacros.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Brak;
using namespace materialtest;

namespace {

const char* const kFixed = "technique Fixed { pass P0 { ColorOp[0] = Modulate; } }\n";
const char* const kTwoPasses = R"(
vertexshader vs { void main() { gl_Position = inPosition; } }
pixelshader white { void main() { oColor = vec4(1.0); } }
technique Twice { pass P0 { VertexShader = vs; PixelShader = white; } pass P1 { VertexShader = vs; PixelShader = white; } }
)";

D3DMATERIAL9 diffuseOnly()
{
    D3DMATERIAL9 m{};
    m.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    return m;
}

class MaterialDraw : public MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        startDevice();
        makeCamera();
    }

    DWORD state(D3DRENDERSTATETYPE which)
    {
        DWORD v = 0;
        device->GetRenderState(which, &v);
        return v;
    }

    CRefPtr<JMaterial2> material(const std::string& name, const std::string& text)
    {
        effect = shader(name, text);
        return new JMaterial2(effect.get());
    }

    static int count(const std::vector<std::string>& log, const std::string& entry)
    {
        return int(std::count(log.begin(), log.end(), entry));
    }

    CRefPtr<JLoggedShader> effect;
};

TEST_F(MaterialDraw, StateBlocksFollowTheModesAndTheColourBlock)
{
    struct Case {
        std::uint32_t blend, fill, cull, normalize;
        bool gouraud;
        DWORD lighting, normalizeNormals, source, destination, cullMode, fillMode; // while drawing
        bool restores;
    };
    const Case cases[] = {
        {0, 3, 3, 0, true, TRUE, FALSE, 5, 6, 3, 3, false},
        {1, 3, 3, 0, true, TRUE, FALSE, 5, 6, 3, 3, false},
        {0, 3, 3, 0, false, FALSE, FALSE, 5, 6, 3, 3, true},
        {0, 3, 3, 1, true, TRUE, TRUE, 5, 6, 3, 3, true},
        {0, 3, 3, 1, false, FALSE, FALSE, 5, 6, 3, 3, true},
        {0, 3, 3, 3, true, TRUE, FALSE, 5, 6, 3, 3, false},
        {0, 3, 3, 2, true, TRUE, FALSE, 5, 6, 3, 3, false},
        {2, 3, 3, 0, true, TRUE, FALSE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 3, 3, true},
        {3, 3, 3, 0, true, TRUE, FALSE, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 3, 3, true},
        {4, 3, 3, 0, true, TRUE, FALSE, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 3, 3, true},
        {7, 3, 3, 0, true, TRUE, FALSE, 5, 6, 3, 3, false},
        {0, 2, 3, 0, true, TRUE, FALSE, 5, 6, 3, 2, true},
        {0, 9, 3, 0, true, TRUE, FALSE, 5, 6, 3, 3, false},
        {0, 3, 1, 0, true, TRUE, FALSE, 5, 6, 1, 3, true},
        {0, 3, 2, 0, true, TRUE, FALSE, 5, 6, 2, 3, true},
        {0, 3, JMaterial2::MirroredCull, 0, true, TRUE, FALSE, 5, 6, 3, 3, false},
        {0, 3, 5, 0, true, TRUE, FALSE, 5, 6, 3, 3, false},
    };
    const D3DRENDERSTATETYPE watched[] = {
        D3DRS_LIGHTING, D3DRS_NORMALIZENORMALS, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_CULLMODE, D3DRS_FILLMODE};
    const DWORD defaults[] = {TRUE, FALSE, 5, 6, 3, 3};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index));
        CRefPtr<JMaterial2> m = material("blocks" + std::to_string(index++) + ".fx", kFixed);
        m->setModeWord(JMaterial2::BlendMode, c.blend);
        m->setModeWord(JMaterial2::FillMode, c.fill);
        m->setModeWord(JMaterial2::CullMode, c.cull);
        m->setModeWord(JMaterial2::FourthMode, c.normalize);
        if (c.gouraud)
            m->setGouraudLighting(diffuseOnly());
        for (std::size_t i = 0; i < 6; ++i)
            device->SetRenderState(watched[i], defaults[i]);
        m->beginPasses(nullptr, JMaterial2::NoDrawUpload);
        const DWORD during[] = {c.lighting, c.normalizeNormals, c.source, c.destination, c.cullMode, c.fillMode};
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(state(watched[i]), during[i]) << "state " << watched[i] << " while drawing";
        EXPECT_NE(m->getApplyBlock(), nullptr);
        EXPECT_EQ(m->getRestoreBlock() != nullptr, c.restores);
        m->endPasses();
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(state(watched[i]), defaults[i]) << "state " << watched[i] << " after";
    }
}

TEST_F(MaterialDraw, HalvedColoursOnAFixedFunctionPassUnlessTheLightingFactorIsSet)
{
    D3DMATERIAL9 colours{};
    colours.Diffuse = D3DCOLORVALUE{0.8f, 0.6f, 0.4f, 1.0f};
    colours.Ambient = D3DCOLORVALUE{0.2f, 0.4f, 0.6f, 0.8f};
    colours.Specular = D3DCOLORVALUE{1.0f, 0.5f, 0.25f, 1.0f};
    colours.Emissive = D3DCOLORVALUE{0.1f, 0.2f, 0.3f, 0.4f};
    colours.Power = 7.0f;
    const D3DMATERIAL9 marker{{0.9f, 0.9f, 0.9f, 0.9f}, {}, {}, {}, 3.0f};
    // A negative factor: none set.
    for (const float factor : {-1.0f, 0.0005f, 0.5f}) {
        SCOPED_TRACE(factor);
        CRefPtr<JMaterial2> m = material("halved.fx", kFixed);
        m->setGouraudLighting(colours);
        if (factor >= 0.0f)
            m->setLightingFactor(factor);
        device->SetMaterial(&marker);
        m->beginPasses(nullptr, JMaterial2::NoDrawUpload);
        D3DMATERIAL9 set{};
        device->GetMaterial(&set);
        m->endPasses();
        if (factor >= 0.001f) {
            EXPECT_EQ(set.Power, 3.0f) << "the factor's colours come with the draw upload";
            continue;
        }
        EXPECT_FLOAT_EQ(set.Diffuse.r, 0.4f);
        EXPECT_FLOAT_EQ(set.Diffuse.b, 0.2f);
        EXPECT_FLOAT_EQ(set.Diffuse.a, 1.0f);
        EXPECT_FLOAT_EQ(set.Ambient.g, 0.2f);
        EXPECT_FLOAT_EQ(set.Ambient.a, 0.4f);
        EXPECT_FLOAT_EQ(set.Specular.g, 0.5f);
        EXPECT_FLOAT_EQ(set.Emissive.b, 0.15f);
        EXPECT_FLOAT_EQ(set.Emissive.a, 0.2f);
        EXPECT_FLOAT_EQ(set.Power, 7.0f);
    }
}

TEST_F(MaterialDraw, APowerOfZeroGivesNoHighlightOnEitherPath)
{
    // Both the halved block and the lighting factor's block.
    struct Case {
        float power, factor;
        float specular; // green sent to the device
    };
    for (const Case& c : {Case{0.0f, -1.0f, 0.0f}, Case{0.0f, 0.5f, 0.0f}, Case{-2.0f, -1.0f, 0.0f},
                          Case{0.5f, -1.0f, 0.5f}, Case{0.5f, 0.5f, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << c.power << " " << c.factor);
        D3DMATERIAL9 colours{};
        colours.Diffuse = D3DCOLORVALUE{0.85f, 0.85f, 0.85f, 1.0f};
        colours.Specular = D3DCOLORVALUE{0.85f, 0.5f, 0.85f, 1.0f};
        colours.Power = c.power;
        CRefPtr<JMaterial2> m = material("power.fx", kFixed);
        m->setGouraudLighting(colours);
        if (c.factor >= 0.0f)
            m->setLightingFactor(c.factor);
        CRefPtr<JNode> node(new JNode());
        m->beginPasses(node.get(), 0);
        D3DMATERIAL9 set{};
        device->GetMaterial(&set);
        m->endPasses();
        EXPECT_FLOAT_EQ(set.Specular.g, c.specular);
        EXPECT_FLOAT_EQ(set.Power, c.power);
        EXPECT_FLOAT_EQ(set.Diffuse.g, c.factor > 0 ? 0.2125f : 0.425f);
    }
}

TEST_F(MaterialDraw, PassesAndNestingDepth)
{
    CRefPtr<JMaterial2> m = material("depth.fx", kFixed);
    m->beginPasses(nullptr, 0);
    EXPECT_EQ(getMaterialNestingDepth(), 3) << "with the draw upload";
    EXPECT_EQ(m->getPassCount(), 1);
    std::vector<bool> answers;
    for (int i = 0; i < 4; ++i)
        answers.push_back(m->nextPass());
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false}));
    m->endPasses();
    EXPECT_EQ(getMaterialNestingDepth(), 0);
    EXPECT_EQ(m->getPassIndex(), -3);

    m->beginPasses(nullptr, JMaterial2::NoDrawUpload);
    EXPECT_EQ(getMaterialNestingDepth(), 2);
    m->uploadDrawParameters(nullptr);
    EXPECT_EQ(getMaterialNestingDepth(), 3);
    m->restoreDrawStates();
    EXPECT_EQ(getMaterialNestingDepth(), 2);
    m->endPasses();
    EXPECT_EQ(getMaterialNestingDepth(), 0);
    EXPECT_EQ(effect->calls("Begin"), (std::vector<std::string>{"Begin", "BeginPass", "Begin"}));
    EXPECT_EQ(getRenderStats().shaderChanges, 2);
}

TEST_F(MaterialDraw, SortedDrawingBeginsOncePerFrameForOnePassAndPerBatchForSeveral)
{
    for (bool several : {false, true}) {
        SCOPED_TRACE(several ? "two passes" : "one pass");
        getRenderStats() = CRenderStats();
        CRefPtr<JMaterial2> m = material(several ? "sorted2.fx" : "sorted1.fx", several ? kTwoPasses : kFixed);
        CStateSorter sorter;
        setCurrentStateSorter(&sorter);
        CRecordingBatch a(m.get(), several), b(m.get(), several), c(m.get(), several);
        CCountingState state;
        m->addBatch(a, 0);
        m->addStateBatch(state, b, 0);
        m->addBatch(c, 0);
        m->addStateBatch(state, a, 0);
        EXPECT_TRUE(effect->calls("Begin").empty()) << "nothing drawn before the flush";
        sorter.flush();
        EXPECT_EQ(a.draws, 2);
        EXPECT_EQ(b.draws, 1);
        EXPECT_EQ(c.draws, 1);
        EXPECT_EQ(state.applied, 1);
        const int begins = count(effect->log(), "Begin");
        if (several) {
            EXPECT_EQ(begins, 4);
            EXPECT_EQ(a.passes, 4) << "each batch runs both passes";
            EXPECT_EQ(a.passIndices, (std::vector<int>{0, 0}));
        } else {
            EXPECT_EQ(begins, 1);
            EXPECT_EQ(a.passes, 0) << "the single pass is open already";
            EXPECT_EQ(a.passIndices, (std::vector<int>{2, 2}));
        }
        EXPECT_EQ(a.depths, (std::vector<int>{2, 2}));
        EXPECT_EQ(getMaterialNestingDepth(), 0);
        EXPECT_EQ(getRenderStats().shaderChanges, begins);

        // A stale frame stamp: the sorter's call draws nothing.
        effect->log().clear();
        advanceRenderFrame();
        m->draw();
        EXPECT_TRUE(effect->log().empty());
        // The next frame queues afresh.
        m->addBatch(c, 0);
        sorter.flush();
        EXPECT_EQ(c.draws, 2);
        setCurrentStateSorter(nullptr);
    }
}

// A flush in mid-frame and a sorter nested in another each draw the
// batches queued in their own stream, once.
TEST_F(MaterialDraw, EachSorterStreamDrawsTheBatchesQueuedInItOnce)
{
    CRefPtr<JMaterial2> m = material("streams.fx", kFixed);
    CRecordingBatch a(m.get()), b(m.get()), c(m.get()), d(m.get());
    CCountingState state;
    CStateSorter outer;
    setCurrentStateSorter(&outer);
    m->addBatch(a, 0);
    outer.flush();
    EXPECT_EQ(a.draws, 1);
    // The same frame, the same sorter, the next stream.
    m->addBatch(b, 0);
    m->addStateBatch(state, c, 0);
    EXPECT_FALSE(outer.isEmpty()) << "the material joins the new stream";
    {
        CStateSorter inner;
        setCurrentStateSorter(&inner);
        m->addBatch(d, 0);
        inner.flush();
        setCurrentStateSorter(&outer);
    }
    EXPECT_EQ(d.draws, 1);
    EXPECT_EQ(b.draws, 0) << "the outer stream is not the inner one's";
    // A sorter made where the inner one was: a stream of its own.
    {
        CStateSorter again;
        EXPECT_NE(again.getStream(), outer.getStream());
        setCurrentStateSorter(&again);
        m->addBatch(d, 0);
        again.flush();
        setCurrentStateSorter(&outer);
    }
    EXPECT_EQ(d.draws, 2);
    outer.flush();
    EXPECT_EQ(a.draws, 1);
    EXPECT_EQ(b.draws, 1);
    EXPECT_EQ(c.draws, 1);
    EXPECT_EQ(d.draws, 2);
    EXPECT_EQ(state.applied, 1);
    // Every queue is drawn: the material's own call draws nothing more.
    m->draw();
    EXPECT_EQ(a.draws + b.draws + c.draws + d.draws, 5);
    setCurrentStateSorter(nullptr);
}

TEST_F(MaterialDraw, WithoutAStateSorterABatchIsDrawnAtOnce)
{
    CRefPtr<JMaterial2> m = material("atonce.fx", kFixed);
    CRecordingBatch batch(m.get());
    CCountingState state;
    m->addBatch(batch, 0);
    EXPECT_EQ(batch.draws, 1);
    EXPECT_EQ(batch.depths, std::vector<int>{2});
    m->addStateBatch(state, batch, 0);
    EXPECT_EQ(batch.draws, 2);
    EXPECT_EQ(state.applied, 1);
    EXPECT_EQ(count(effect->log(), "Begin"), 2);
    EXPECT_EQ(getMaterialNestingDepth(), 0);
}

TEST_F(MaterialDraw, StageMapTexturesComeFromTheSortersStatesWithTheirTransforms)
{
    CRefPtr<JMaterial2> m = material("stages.fx",
        "technique Main < string _pipe_maps = \"mainMap 1\"; > { pass P0 { ColorOp[0] = Modulate; } }\n");
    IDirect3DTexture9* raw = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &raw, nullptr), D3D_OK);
    CRefPtr<JValue<_com_ptr_t<IDirect3DBaseTexture9>>> texture(
        new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>(raw)));
    raw->Release();
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(texture.get()));
    map->setCoordTransformFlags(D3DTTFF_COUNT2);
    // A generated transform: only the batches' stage state sets the map's own.
    map->setCoordSource(0x01000000u);
    map->setTransform(CMatrix::createTranslation(CVector3<float>(0.25f, 0.5f, 0)));
    m->connectParameter("mainMap", map.get());
    for (std::uint32_t transformArg : {0u, 1u}) {
        SCOPED_TRACE(transformArg);
        for (bool sorted : {true, false}) {
            CStateSorter sorter;
            setCurrentStateSorter(sorted ? &sorter : nullptr);
            device->SetTexture(1, nullptr);
            const D3DMATRIX zero{};
            device->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + 1), &zero);
            IDirect3DBaseTexture9* bound = nullptr;
            D3DMATRIX transform{};
            CRecordingBatch batch(m.get());
            batch.onDraw = [&] {
                device->GetTexture(1, &bound);
                device->GetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + 1), &transform);
            };
            m->addBatch(batch, transformArg);
            if (sorted)
                sorter.flush();
            advanceRenderFrame();
            EXPECT_EQ(batch.draws, 1);
            EXPECT_EQ(bound, raw);
            if (bound)
                bound->Release();
            EXPECT_EQ(transform._41, transformArg ? 0.25f : 0.0f);
            EXPECT_EQ(transform._42, transformArg ? 0.5f : 0.0f);
        }
    }
    setCurrentStateSorter(nullptr);
    device->SetTexture(1, nullptr);
}

TEST_F(MaterialDraw, ABeginUploadsTheTablesThenTheFogThenTheProceduralTextures)
{
    CRefPtr<JMaterial2> m = material("order.fx", R"(
float shine;
float3 glow;
float4 tint;
float4x4 uv;
float fog : FogDensity;
texture wood;
sampler2D woodSampler : register(s0) = sampler_state { Texture = <wood>; };
texture noise : procedural_TX < string _function = "fill"; int _size[2] = {4, 4}; int _d3dFormat = 21; >;
sampler2D noiseSampler : register(s1) = sampler_state { Texture = <noise>; };
textureshader fill { void main() { oColor = vec4(texCoord, 0.0, 1.0); } }
vertexshader vs { void main() { gl_Position = inPosition * uv; } }
pixelshader ps { void main() { oColor = tint * shine + vec4(glow, fog) + texture(woodSampler, vec2(0.5)) + texture(noiseSampler, vec2(0.5)); } }
technique T { pass P0 { VertexShader = vs; PixelShader = ps; } }
)");
    m->setTextureParameterValue("wood", nullptr);
    m->setMatrixParameter("uv", CMatrix::identity());
    m->setVectorParameter("tint", CVector4<float>(0.5f, 0.25f, 0.125f, 1.0f));
    m->setVector3ParameterValue("glow", CVector3<float>(1, 2, 3));
    m->setFloatParameter("shine", 4.0f);
    m->setFloatParameter("notInTheEffect", 1.0f);
    setFogDensity(0.75f);
    m->beginPasses(nullptr, JMaterial2::NoDrawUpload);
    const std::vector<std::string> expected = {"SetTechnique", "SetValue shine", "SetValue glow", "SetValue tint",
        "SetValue uv", "SetTexture wood", "SetFloat fog", "SetTexture noise", "Begin"};
    std::vector<std::string> log = effect->log();
    const auto last = std::find(log.rbegin(), log.rend(), "SetTechnique");
    ASSERT_NE(last, log.rend());
    EXPECT_EQ(std::vector<std::string>(std::prev(last.base()), log.end()), expected);
    ID3DXEffect* fx = effect->real();
    D3DXVECTOR4 tint{};
    fx->GetVector(fx->GetParameterByName(nullptr, "tint"), &tint);
    EXPECT_EQ(tint.y, 0.25f);
    float glow[3] = {};
    fx->GetValue(fx->GetParameterByName(nullptr, "glow"), glow, sizeof(glow));
    EXPECT_EQ(glow[2], 3.0f);
    float fog = 0;
    fx->GetFloat(fx->GetParameterByName(nullptr, "fog"), &fog);
    EXPECT_EQ(fog, 0.75f);
    m->endPasses();
    EXPECT_EQ(getRenderStats().textureSets, 1);
}

TEST_F(MaterialDraw, MirroredCullingFollowsTheFramesDeterminant)
{
    CRefPtr<JNode> plain(new JNode(CMatrix::createTranslation(CVector3<float>(1, 0, 0))));
    CRefPtr<JNode> mirrored(new JNode(CMatrix::createScaling(CVector3<float>(-1, 1, 1))));
    const struct {
        std::uint32_t cull;
        JNode* node;
        DWORD expected; // D3DCULL_NONE: nothing set
    } cases[] = {
        {JMaterial2::MirroredCull, plain.get(), D3DCULL_NONE},
        {JMaterial2::MirroredCull, mirrored.get(), D3DCULL_CW},
        {JMaterial2::MirroredCull + 1, plain.get(), D3DCULL_CW},
        {JMaterial2::MirroredCull + 1, mirrored.get(), D3DCULL_NONE},
        {3, mirrored.get(), D3DCULL_NONE},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index));
        CRefPtr<JMaterial2> m = material("cull" + std::to_string(index++) + ".fx", kFixed);
        m->setModeWord(JMaterial2::CullMode, c.cull);
        m->beginPasses(nullptr, JMaterial2::NoDrawUpload);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m->uploadDrawParameters(c.node);
        EXPECT_EQ(state(D3DRS_CULLMODE), c.expected);
        m->restoreDrawStates();
        EXPECT_EQ(state(D3DRS_CULLMODE), c.expected == D3DCULL_NONE ? DWORD(D3DCULL_NONE) : DWORD(D3DCULL_CCW));
        m->endPasses();
    }
}

TEST_F(MaterialDraw, AutomaticNormalisationAtTheThreshold)
{
    const struct {
        float scale;
        bool gouraud;
        std::uint32_t mode;
        bool normalizes;
    } cases[] = {
        {1.0f, true, 3, false},
        {1.0f + std::ldexp(1.0f, -21), true, 3, true},
        {1.0f + std::ldexp(1.0f, -23), true, 3, false},
        {1.0f - std::ldexp(1.0f, -21), true, 3, true},
        {2.0f, false, 3, false},
        {2.0f, true, 0, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("case " + std::to_string(index));
        CRefPtr<JNode> node(new JNode(CMatrix::createScaling(CVector3<float>(c.scale, 1, 1))));
        CRefPtr<JMaterial2> m = material("normal" + std::to_string(index++) + ".fx", kFixed);
        if (c.gouraud)
            m->setGouraudLighting(diffuseOnly());
        m->setModeWord(JMaterial2::FourthMode, c.mode);
        m->beginPasses(nullptr, JMaterial2::NoDrawUpload);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
        m->uploadDrawParameters(node.get());
        EXPECT_EQ(state(D3DRS_NORMALIZENORMALS), DWORD(c.normalizes));
        m->restoreDrawStates();
        EXPECT_EQ(state(D3DRS_NORMALIZENORMALS), DWORD(FALSE));
        m->endPasses();
    }
}

TEST_F(MaterialDraw, CameraTransformsForTheCamerasFrameWorldSpaceAndANodeFrame)
{
    CRefPtr<JMaterial2> m = material("camera.fx", R"(
float4x4 toCamera : xformToCamera;
float4x4 fromCamera : xformFromCamera;
float4x4 projection : xformProjection;
vertexshader vs { void main() { gl_Position = ((inPosition * toCamera) * fromCamera) * projection; } }
pixelshader white { void main() { oColor = vec4(1.0); } }
technique T { pass P0 { VertexShader = vs; PixelShader = white; } }
)");
    CRefPtr<JNode> node(new JNode(CMatrix::createTranslation(CVector3<float>(1, 2, 3))));
    const CMatrix view = getViewMatrix();
    const struct {
        const char* what;
        JNode* item;
        CMatrix to;
    } cases[] = {
        {"the camera's frame", camera.get(), CMatrix::identity()},
        {"world space", nullptr, view},
        {"a node frame", node.get(), CMatrix::createTranslation(CVector3<float>(1, 2, 8))},
    };
    ID3DXEffect* fx = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m->beginPasses(c.item, 0);
        fx = effect->real();
        D3DXMATRIX to{}, from{}, projection{};
        fx->GetMatrix(fx->GetParameterByName(nullptr, "toCamera"), &to);
        fx->GetMatrix(fx->GetParameterByName(nullptr, "fromCamera"), &from);
        fx->GetMatrix(fx->GetParameterByName(nullptr, "projection"), &projection);
        m->endPasses();
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(to.m[i / 4][i % 4], c.to.m[i / 4][i % 4], 1e-5f) << i;
            EXPECT_NEAR(from.m[i / 4][i % 4], c.to.getInverse().m[i / 4][i % 4], 1e-5f) << i;
        }
        EXPECT_EQ(CMatrix(projection), camera->getProjectionMatrix());
    }
}

TEST_F(MaterialDraw, ChangesAreCommittedOnlyInsideAnOpenPass)
{
    CRefPtr<JMaterial2> m = material("commit.fx", std::string(kCameraShaders) +
                                                       "technique T { pass P0 { VertexShader = vs; PixelShader = white; } }\n");
    CRefPtr<JNode> node(new JNode(CMatrix::createTranslation(CVector3<float>(1, 0, 0))));
    m->beginPasses(node.get(), 0);
    EXPECT_EQ(count(effect->log(), "CommitChanges"), 0) << "depth 1: no effect open";
    m->uploadDrawParameters(node.get());
    EXPECT_EQ(count(effect->log(), "CommitChanges"), 0) << "depth 3";
    m->restoreDrawStates();
    m->restoreDrawStates();
    m->uploadDrawParameters(node.get());
    EXPECT_EQ(count(effect->log(), "CommitChanges"), 1) << "depth 2";
    m->endPasses();
    EXPECT_EQ(getMaterialNestingDepth(), 0);

    // Nothing bound that changes per draw: nothing to commit.
    CRefPtr<JMaterial2> fixed = material("nocommit.fx", kFixed);
    fixed->beginPasses(nullptr, JMaterial2::NoDrawUpload);
    fixed->uploadDrawParameters(node.get());
    fixed->endPasses();
    EXPECT_EQ(count(effect->log(), "CommitChanges"), 0);
}

TEST_F(MaterialDraw, FixedFunctionUploadsSetTheWorldTransformAndStageMapTransformsFollowTheOwner)
{
    CRefPtr<JGroup> frame(new JGroup(CMatrix::createTranslation(CVector3<float>(0, 3, 0))));
    CRefPtr<JNode> node(new JNode());
    frame->insertChildAt(node.get(), 0);
    for (bool gouraud : {false, true}) {
        SCOPED_TRACE(gouraud ? "with GouraudLighting" : "without");
        CRefPtr<JMaterial2> m = material(gouraud ? "world1.fx" : "world0.fx",
            "technique Main < string _pipe_maps = \"mainMap 0\"; > { pass P0 { ColorOp[0] = Modulate; } }\n");
        CRefPtr<JModelTextureMap> map(new JModelTextureMap());
        map->setCoordSource(0x01000000u);
        m->connectParameter("mainMap", map.get());
        if (gouraud)
            m->setGouraudLighting(diffuseOnly());
        forgetWorldTransform();
        m->beginPasses(node.get(), 0);
        EXPECT_EQ(getAppliedFrame(), frame.get());
        D3DMATRIX world{}, texture{};
        device->GetTransform(D3DTS_WORLD, &world);
        device->GetTransform(D3DTS_TEXTURE0, &texture);
        m->endPasses();
        EXPECT_EQ(world._42, 3.0f);
        EXPECT_EQ(world._43, 5.0f);
        const CMatrix* inverse = JNode::getInverseCameraSpaceMatrix(node.get());
        ASSERT_NE(inverse, nullptr);
        EXPECT_EQ(CMatrix(texture), *inverse) << "the owner's inverse camera-space matrix";
    }

    // A shader technique leaves the world transform alone.
    CRefPtr<JMaterial2> shaded = material("world2.fx", std::string(kCameraShaders) +
                                                          "technique T { pass P0 { VertexShader = vs; PixelShader = white; } }\n");
    forgetWorldTransform();
    shaded->beginPasses(node.get(), 0);
    shaded->endPasses();
    EXPECT_EQ(getAppliedFrame(), nullptr);
}

class MaterialLights : public MaterialDraw {
protected:
    const char* const kLit = R"(
float4 ambient[2] : lightsAmbient;
float4 diffuse[2] : lightsDiffuse;
float4 direction[2] : lightsDirection;
int total : lightsTotalNumber;
int3 number : lightsNumber;
float3 sum : lightsTotalDiffuse;
vertexshader vs { void main() { gl_Position = inPosition + ambient[1] + diffuse[1] + direction[1] + vec4(sum, float(total + number.x)); } }
pixelshader white { void main() { oColor = vec4(1.0); } }
technique T { pass P0 { VertexShader = vs; PixelShader = white; } }
)";

    CRefPtr<JLight> light(const CVector3<float>& ambient, const CVector3<float>& diffuse)
    {
        CRefPtr<JLight> l(new JDirectionalLight(ambient, diffuse, CVector3<float>()));
        lights.push_back(l);
        return l;
    }
    void TearDown() override
    {
        for (const CRefPtr<JNode>& n : scoped)
            JNode::popEffectLights(*n);
        getEngineLights().reset();
        lights.clear();
        scoped.clear();
        MaterialDraw::TearDown();
    }
    // Opens node's effect light scope for the rest of the test.
    void openScope(JNode& node)
    {
        JNode::pushEffectLights(node);
        scoped.push_back(&node);
    }
    int readInt(const char* name)
    {
        INT v = -1;
        effect->real()->GetInt(effect->real()->GetParameterByName(nullptr, name), &v);
        return v;
    }

    std::vector<CRefPtr<JLight>> lights;
    std::vector<CRefPtr<JNode>> scoped;
};

TEST_F(MaterialLights, MoreLightsThanTheArraysHoldAreClampedButCountedInFull)
{
    CRefPtr<JMaterial2> m = material("many.fx", kLit);
    CRefPtr<JNode> node(new JNode());
    for (int i = 0; i < 3; ++i)
        light(CVector3<float>(0.1f, 0.1f, 0.1f), CVector3<float>(0.25f, 0.5f, 1.0f))->addLitNode(*node);
    openScope(*node);
    m->beginPasses(node.get(), 0);
    m->endPasses();
    EXPECT_EQ(m->getLightCapacity(), 2);
    EXPECT_EQ(readInt("total"), 2);
    INT number[3] = {-1, -1, -1};
    effect->real()->GetValue(effect->real()->GetParameterByName(nullptr, "number"), number, sizeof(number));
    EXPECT_EQ(number[0], 3);
    EXPECT_EQ(number[1], 0);
    EXPECT_EQ(number[2], 0);
    EXPECT_EQ(getRenderStats().effectLights, 3);
    float sum[3] = {};
    effect->real()->GetValue(effect->real()->GetParameterByName(nullptr, "sum"), sum, sizeof(sum));
    EXPECT_FLOAT_EQ(sum[2], 3.0f) << "the totals count every light";
    EXPECT_EQ(getMaterialScratchSizes(), (std::pair<std::size_t, std::size_t>{10, 2}));

    // The scratch arrays are shared tables: released with the device, beside
    // the effect macro list.
    EXPECT_EQ(getRenderCoreHooks().clearSharedTables, &clearSharedMaterialTables);
    EXPECT_FALSE(getEffectMacros().empty());
    setDevice(nullptr);
    EXPECT_EQ(getMaterialScratchSizes(), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_TRUE(getEffectMacros().empty());
}

TEST_F(MaterialLights, ALightingFactorMovesDiffuseIntoEmissiveByTheTotalLight)
{
    CRefPtr<JMaterial2> m = material("factor.fx", kFixed);
    D3DMATERIAL9 colours{};
    colours.Diffuse = D3DCOLORVALUE{0.8f, 0.6f, 0.4f, 1.0f};
    colours.Emissive = D3DCOLORVALUE{0.2f, 0.2f, 0.2f, 1.0f};
    m->setGouraudLighting(colours);
    m->setLightingFactor(0.5f);
    CRefPtr<JNode> node(new JNode());
    light(CVector3<float>(), CVector3<float>(1.0f, 0.5f, 0.25f))->addLitNode(*node);
    openScope(*node);
    m->beginPasses(node.get(), 0);
    D3DMATERIAL9 set{};
    device->GetMaterial(&set);
    m->endPasses();
    // Emissive: halved own + halved diffuse x light x 0.33 x 0.5.
    EXPECT_FLOAT_EQ(set.Emissive.r, 0.1f + 0.4f * 1.0f * 0.165f);
    EXPECT_FLOAT_EQ(set.Emissive.g, 0.1f + 0.3f * 0.5f * 0.165f);
    EXPECT_FLOAT_EQ(set.Emissive.b, 0.1f + 0.2f * 0.25f * 0.165f);
    EXPECT_FLOAT_EQ(set.Emissive.a, 0.5f);
    // Diffuse: halved, times 1 - 0.5; its alpha untouched.
    EXPECT_FLOAT_EQ(set.Diffuse.r, 0.2f);
    EXPECT_FLOAT_EQ(set.Diffuse.b, 0.1f);
    EXPECT_FLOAT_EQ(set.Diffuse.a, 1.0f);
}

TEST_F(MaterialLights, NoLightsUploadATotalOfZeroAndNoArrays)
{
    CRefPtr<JMaterial2> m = material("none.fx", kLit);
    CRefPtr<JNode> node(new JNode());
    openScope(*node);
    m->bindSemantics();
    effect->real()->SetInt(effect->real()->GetParameterByName(nullptr, "total"), 5);
    m->beginPasses(node.get(), 0);
    m->endPasses();
    EXPECT_EQ(readInt("total"), 0);
    EXPECT_TRUE(effect->calls("SetVectorArray").empty());
    EXPECT_TRUE(effect->calls("SetArrayRange").empty());
}

// An effect keeps the lights uploaded to it across begins; they are
// collected again for another scope, another frame or camera, a light
// switched from outside the effect scopes, or another effect in between.
TEST_F(MaterialLights, AnEffectKeepsItsLightsUntilTheScopeFrameCameraOrLightsChange)
{
    CRefPtr<JMaterial2> m = material("kept.fx", kLit);
    CRefPtr<JLoggedShader> firstEffect = effect;
    CRefPtr<JMaterial2> other = material("kept2.fx", kLit);
    effect = firstEffect;
    // Node a lit by a red light in a frame turned about y, node b by a blue
    // one; node c's green light is switched on by the fixed-function path.
    CRefPtr<JGroup> frame(new JGroup(CMatrix::createRotationY(0.5f)));
    CRefPtr<JLight> red = light(CVector3<float>(), CVector3<float>(1, 0, 0));
    frame->insertChildAt(red.get(), 0);
    CRefPtr<JNode> a(new JNode()), b(new JNode()), c(new JNode());
    red->addLitNode(*a);
    light(CVector3<float>(), CVector3<float>(0, 0, 1))->addLitNode(*b);
    light(CVector3<float>(), CVector3<float>(0, 1, 0))->addLitNode(*c);
    m->bindSemantics();
    ID3DXEffect* fx = effect->real();
    ASSERT_NE(fx, nullptr);

    struct CSeen {
        int uploads;
        int total;
        D3DXVECTOR4 diffuse;
        D3DXVECTOR4 direction;
    };
    auto drawWith = [&](JMaterial2& material, JNode& node) {
        const std::size_t before = effect->calls("SetVectorArray").size();
        JNode::pushEffectLights(node);
        material.beginPasses(&node, 0);
        material.endPasses();
        JNode::popEffectLights(node);
        CSeen seen{int(effect->calls("SetVectorArray").size() - before), readInt("total"), {}, {}};
        D3DXVECTOR4 values[2]{};
        fx->GetVectorArray(fx->GetParameterByName(nullptr, "diffuse"), values, 2);
        seen.diffuse = values[0];
        fx->GetVectorArray(fx->GetParameterByName(nullptr, "direction"), values, 2);
        seen.direction = values[0];
        return seen;
    };
    auto draw = [&](JNode& node) { return drawWith(*m, node); };
    const float s = std::sin(0.5f), co = std::cos(0.5f);

    CSeen seen = draw(*a);
    EXPECT_EQ(seen.uploads, 3);
    EXPECT_FLOAT_EQ(seen.diffuse.x, 1.0f);
    EXPECT_NEAR(seen.direction.x, s, 1e-5f);
    EXPECT_NEAR(seen.direction.z, co, 1e-5f);
    EXPECT_EQ(draw(*a).uploads, 0) << "the same scope, frame and camera: kept";

    seen = draw(*b);
    EXPECT_EQ(seen.uploads, 3);
    EXPECT_FLOAT_EQ(seen.diffuse.z, 1.0f);
    seen = draw(*a);
    EXPECT_EQ(seen.uploads, 3) << "back to a after b";
    EXPECT_FLOAT_EQ(seen.diffuse.x, 1.0f);

    // Another effect in between leaves this one's lights as they were.
    drawWith(*other, *b);
    EXPECT_EQ(draw(*a).uploads, 3) << "the cache follows the last effect";

    // The light turns between frames.
    frame->setTransform(CMatrix::createRotationY(-0.5f));
    EXPECT_EQ(draw(*a).uploads, 0) << "within the frame the entries stand";
    advanceRenderFrame();
    seen = draw(*a);
    EXPECT_EQ(seen.uploads, 3);
    EXPECT_NEAR(seen.direction.x, -s, 1e-5f);

    // A second camera in the same frame, turned with the light.
    CRefPtr<JGroup> turned(new JGroup(CMatrix::createRotationY(-0.5f)));
    CRefPtr<JCamera> second(new JCamera(1.0f, 1.0f, 100.0f));
    turned->insertChildAt(second.get(), 0);
    second->makeCurrent();
    seen = draw(*a);
    EXPECT_EQ(seen.uploads, 3);
    EXPECT_NEAR(seen.direction.x, 0.0f, 1e-5f);
    EXPECT_NEAR(seen.direction.z, 1.0f, 1e-5f);
    camera->makeCurrent();
    seen = draw(*a);
    EXPECT_NEAR(seen.direction.x, -s, 1e-5f) << "the first camera again";

    // A light switched on outside the effect scopes joins a's lights.
    JNode::enableDeviceLights(*c);
    seen = draw(*a);
    EXPECT_EQ(seen.total, 2);
    JNode::disableDeviceLights(*c);
    seen = draw(*a);
    EXPECT_EQ(seen.total, 1);
    EXPECT_FLOAT_EQ(seen.diffuse.x, 1.0f);
}

TEST_F(MaterialLights, AmbientAndDiffuseColoursLandInTheirArrays)
{
    CRefPtr<JMaterial2> m = material("colours.fx", kLit);
    CRefPtr<JNode> node(new JNode());
    light(CVector3<float>(0.1f, 0.2f, 0.3f), CVector3<float>(0.4f, 0.5f, 0.6f))->addLitNode(*node);
    openScope(*node);
    m->beginPasses(node.get(), 0);
    // A second draw under the same scope in the same begin fills nothing.
    const std::size_t arrays = effect->calls("SetVectorArray").size();
    m->restoreDrawStates();
    m->uploadDrawParameters(node.get());
    EXPECT_EQ(effect->calls("SetVectorArray").size(), arrays);
    m->endPasses();
    EXPECT_EQ(arrays, 3u);
    EXPECT_EQ(readInt("total"), 1);
    D3DXVECTOR4 ambient[2]{}, diffuse[2]{};
    ID3DXEffect* fx = effect->real();
    fx->GetVectorArray(fx->GetParameterByName(nullptr, "ambient"), ambient, 2);
    fx->GetVectorArray(fx->GetParameterByName(nullptr, "diffuse"), diffuse, 2);
    EXPECT_FLOAT_EQ(ambient[0].x, 0.1f);
    EXPECT_FLOAT_EQ(ambient[0].z, 0.3f);
    EXPECT_FLOAT_EQ(diffuse[0].x, 0.4f);
    EXPECT_FLOAT_EQ(diffuse[0].z, 0.6f);
    EXPECT_EQ(effect->calls("SetArrayRange"), (std::vector<std::string>{"SetArrayRange ambient",
                                                  "SetArrayRange diffuse", "SetArrayRange direction"}));
}

} // namespace
