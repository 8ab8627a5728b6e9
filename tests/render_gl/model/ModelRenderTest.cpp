// Model groups drawn at 160 x 120 and read back: opaque subsets with two
// materials, transparent ordered faces from either side of their plane, a
// merged group against its unmerged subtree, and a device made again.
#include "ModelFixture.h"

#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/scenefile/RenderSceneWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace Brak;
using namespace modelbytes;
using namespace modeltest;
using testsupport::colourNear;

namespace {

CMatrix mirrorX()
{
    CMatrix m = CMatrix::identity();
    m._11 = -1;
    return m;
}

constexpr std::uint32_t kBackground = 0xFF000040u;

class ModelRender : public ModelFixture {
protected:
    CRefPtr<JModelGroup> pairGroup()
    {
        if (!pairFile)
            pairFile = blockFile("pair.blk", litPair());
        CRefPtr<JModelGroup> group(new JModelGroup(new JModelGroupData(pairFile.get())));
        group->changeMaterials() = {red, green};
        return group;
    }

    void expectEdgesClear(const std::vector<std::uint32_t>& pixels)
    {
        for (UINT x = 0; x < kImageWidth; x += 7) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, 0), kBackground, 0)) << "top row at " << x;
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, kImageHeight - 1), kBackground, 0)) << "bottom row at " << x;
        }
        for (UINT y = 0; y < kImageHeight; y += 7) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, 0, y), kBackground, 0)) << "left column at " << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, kImageWidth - 1, y), kBackground, 0)) << "right column at " << y;
        }
    }

    void SetUp() override
    {
        ModelFixture::SetUp();
        red = colourMaterial(1, 0, 0);
        green = colourMaterial(0, 1, 0);
    }

    void TearDown() override
    {
        red = green = nullptr;
        pairFile = nullptr;
        ModelFixture::TearDown();
    }

    CRefPtr<JMaterial2> red;
    CRefPtr<JMaterial2> green;
    CRefPtr<JMappedMemory> pairFile;
};

TEST_F(ModelRender, TwoOpaqueSubsetsDrawWithTheirMaterials)
{
    CRefPtr<JModelGroup> group = pairGroup();
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    renderFrame(*group, kBackground);
    DWORD z = 0;
    device->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(z, DWORD(TRUE));
    const std::vector<std::uint32_t> pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 70, 60), 0xFFFF0000u, 0)) << std::hex << pixelAt(pixels, 70, 60);
    EXPECT_TRUE(colourNear(pixelAt(pixels, 90, 60), 0xFF00FF00u, 0)) << std::hex << pixelAt(pixels, 90, 60);
    EXPECT_TRUE(colourNear(pixelAt(pixels, 80, 30), kBackground, 0)) << "above the quads";
    expectEdgesClear(pixels);
    EXPECT_EQ(getRenderStats().drawCalls, 2);
}

TEST_F(ModelRender, SubsetsWithoutAPartAMaterialOrFacesSubmitNothing)
{
    CBlock b = litPair();
    addQuad(b.parts[0], -1, 0.6f, 0, 1, 0, 2);
    addQuad(b.parts[0], 0, 0.6f, 1, 1, 0, 3);
    b.subsets.resize(5);
    b.subsets[2].part = 4;     // no such part
    b.subsets[3].material = 9; // no such material
    b.subsets[4].material = 1; // no face has attribute 4
    CRefPtr<JModelGroup> group(new JModelGroup(new JModelGroupData(blockFile("odd.blk", b).get())));
    group->changeMaterials() = {red, green};
    for (bool sorting : {false, true}) {
        getRenderStats() = CRenderStats();
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        renderFrame(*group, kBackground, sorting);
        EXPECT_EQ(getRenderStats().drawCalls, 2) << "the two subsets that have faces";
        DWORD z = 0;
        device->GetRenderState(D3DRS_ZENABLE, &z);
        EXPECT_EQ(z, DWORD(TRUE)) << "with or without a context";
        const std::vector<std::uint32_t> pixels = readBack();
        EXPECT_TRUE(colourNear(pixelAt(pixels, 70, 60), 0xFFFF0000u, 0));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 90, 60), 0xFF00FF00u, 0));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 70, 42), kBackground, 0));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 90, 42), kBackground, 0));
    }
}

TEST_F(ModelRender, PartsOfEachVertexFormatDrawThroughShaderAndFixedFunctionPasses)
{
    // Fixed function: unlit, the vertex colour (white when the format has
    // none).
    dir.write("Shaders/fixed.fx", "technique F { pass P0 { Lighting = FALSE; CullMode = None; "
                                  "ColorOp[0] = SelectArg2; ColorArg2[0] = Diffuse; } }\n");
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, "Shaders/fixed.fx", nullptr);
    CRefPtr<JMappedShader> fixedEffect(new JMappedShader(file.get(), ""));
    CRefPtr<JMaterial2> fixed(new JMaterial2(fixedEffect.get()));
    fixed->setModeWord(JMaterial2::CullMode, D3DCULL_NONE);
    const struct {
        std::uint32_t fvf;
        std::uint32_t floats;
        std::uint32_t vertexColour;
    } formats[] = {{0x002, 3, 0xFFFFFFFFu}, {0x152, 9, 0xFF20C040u}, {0x252, 11, 0xFF20C040u}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.fvf);
        CBlock b;
        b.parts.resize(1);
        b.parts[0].fvf = f.fvf;
        b.parts[0].floatsPerVertex = f.floats;
        addQuad(b.parts[0], -1, -1, 1, 1, 0, 0);
        if (f.floats > 3)
            for (std::size_t v = 0; v < 4; ++v)
                b.parts[0].vertices[v * f.floats + 6] = colour(f.vertexColour);
        b.subsets.resize(1);
        CRefPtr<JModelGroup> group(
            new JModelGroup(new JModelGroupData(blockFile("fvf" + std::to_string(f.fvf) + ".blk", b).get())));
        group->changeMaterials() = {red};
        renderFrame(*group, kBackground, true);
        std::vector<std::uint32_t> pixels = readBack();
        EXPECT_TRUE(colourNear(pixelAt(pixels, 80, 60), 0xFFFF0000u, 0)) << std::hex << pixelAt(pixels, 80, 60);
        expectEdgesClear(pixels);
        group->changeMaterials() = {fixed};
        renderFrame(*group, kBackground, true);
        pixels = readBack();
        EXPECT_TRUE(colourNear(pixelAt(pixels, 80, 60), f.vertexColour, 1)) << std::hex << pixelAt(pixels, 80, 60);
        expectEdgesClear(pixels);
    }
}

TEST_F(ModelRender, TransparentOrderedQuadsBlendBackToFrontFromEitherSide)
{
    // Red at z = 0, green at z = 1, both half transparent; one plane at
    // z = 0.5 lists them far first for either side.
    CBlock b;
    b.ordered.fvf = kFvfXyz;
    addQuad(b.ordered, -1, -0.5f, 1, 0.5f, 0, 0);
    addQuad(b.ordered, -1, -0.5f, 1, 0.5f, 1, 1);
    b.subsets.resize(2);
    b.subsets[1].material = 1;
    CSortNode node;
    node.c = 1;
    node.d = -0.5f;
    node.frontList = {0, 1, 2, 3};
    node.backList = {2, 3, 0, 1};
    b.sortNodes = {node};
    CRefPtr<JModelGroup> group(new JModelGroup(new JModelGroupData(blockFile("glass.blk", b).get())));
    group->setTransform(CMatrix::identity());
    group->changeMaterials() = {colourMaterial(1, 0, 0, 0.5f), colourMaterial(0, 1, 0, 0.5f)};
    const struct {
        const char* side;
        CMatrix camera;
        std::uint32_t expected;
    } cases[] = {
        {"from -z: green, then red over it", CMatrix::createTranslation(CVector3<float>(0, 0, -5)), 0xFF804010u},
        {"from +z: red, then green over it",
            CMatrix::createRotationY(3.14159265f) * CMatrix::createTranslation(CVector3<float>(0, 0, 5)), 0xFF408010u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        cameraHolder = new JGroup(c.camera);
        camera = new JCamera(1.0f, 1.0f, 100.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        camera->makeCurrent();
        for (bool sorting : {false, true}) {
            renderFrame(*group, kBackground, sorting);
            const std::vector<std::uint32_t> pixels = readBack();
            EXPECT_TRUE(colourNear(pixelAt(pixels, 80, 60), c.expected, 2))
                << std::hex << pixelAt(pixels, 80, 60) << (sorting ? " through an ordering context" : " drawn at once");
            expectEdgesClear(pixels);
        }
    }
}

TEST_F(ModelRender, AMergedGroupDrawsLikeItsSubtreeAndADeviceMadeAgainDrawsTheSame)
{
    CRefPtr<JGroup> root(new JGroup());
    const CMatrix places[] = {CMatrix::createTranslation(CVector3<float>(-1.5f, 0.8f, 0)),
        mirrorX() * CMatrix::createTranslation(CVector3<float>(1.5f, 0.8f, 0)),
        CMatrix::createTranslation(CVector3<float>(0, -0.8f, 1))};
    for (const CMatrix& m : places) {
        CRefPtr<JGroup> frame(new JGroup(m));
        CRefPtr<JModelGroup> model = pairGroup();
        frame->addChild(model.get());
        frame->attachChild(*model);
        root->addChild(frame.get());
        root->attachChild(*frame);
    }
    renderFrame(*root, kBackground, true);
    const std::vector<std::uint32_t> unmerged = readBack();

    CRefPtr<JModelGroup> merged(new JModelGroup(root.get()));
    renderFrame(*merged, kBackground, true);
    const std::vector<std::uint32_t> once = readBack();
    int differing = 0;
    int covered = 0;
    for (std::size_t i = 0; i < once.size(); ++i) {
        differing += !colourNear(once[i], unmerged[i], 2);
        covered += (once[i] & 0xFFFFFF) != (kBackground & 0xFFFFFF);
    }
    EXPECT_LE(differing, 8) << "a few edge pixels may differ";
    EXPECT_GT(covered, 1000);
    expectEdgesClear(once);

    setDevice(nullptr);
    startDevice();
    camera->makeCurrent();
    renderFrame(*merged, kBackground, true);
    EXPECT_EQ(readBack(), once);

    // Saved by the scene writer and read back, the merged group draws the
    // same again.
    ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));
    registerRenderSceneTypes();
    registerRenderSceneWriter();
    CRefPtr<JScene> scene(new JScene());
    scene->addChild(merged.get());
    std::ostringstream out(std::ios::binary);
    saveSceneFile(*scene, out, {{effects[0].get(), "model0.fx"}, {effects[1].get(), "model1.fx"}}, "merged.scn");
    dir.write("merged.scn", out.str());
    CRefPtr<JScene> loaded = loadScene("merged.scn", nullptr);
    ASSERT_EQ(loaded->getChildCount(), 1u);
    auto* reread = dynamic_cast<JModelGroup*>(loaded->getChild(0));
    ASSERT_NE(reread, nullptr);
    ASSERT_NE(reread->getData(), nullptr);
    EXPECT_EQ(reread->getData()->getMeshes().size(), 3u);
    EXPECT_EQ(reread->getMaterials().size(), 2u);
    renderFrame(*reread, kBackground, true);
    const std::vector<std::uint32_t> again = readBack();
    differing = 0;
    for (std::size_t i = 0; i < once.size(); ++i)
        differing += !colourNear(again[i], once[i], 2);
    EXPECT_EQ(differing, 0);
    setSceneWriterTypes(nullptr);
    setSceneFileTypes(nullptr);
}

// A 4 x 4 flare image of one colour, made with the device.
class JFlareImage : public JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>> {
public:
    static constexpr std::uint32_t texel = 0xFF0080FFu;
    void clone(CRefPtr<JSceneGraphObject>&, CloneMap*) const override {}
    void onCreateDevice() override
    {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(requireDevice().CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT rect{};
        ASSERT_EQ(texture->LockRect(0, &rect, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<char*>(rect.pBits) + y * rect.Pitch)[x] = texel;
        texture->UnlockRect(0);
        setComValue(_com_ptr_t<IDirect3DBaseTexture9>(texture));
        texture->Release();
    }
};

// The opaque subsets a state-sorted viewport flushes leave blending off and
// alpha testing on; the lens flare drawn after them still adds its image,
// and the whole picture is the direct viewport's.
TEST_F(ModelRender, AStateSortedViewportDrawsTheFlareAsADirectOne)
{
    CRefPtr<JModelGroup> group = pairGroup();
    CRefPtr<JFlareImage> image(new JFlareImage);
    // Specular 0.5, no element colour: vertex colour 64.
    CRefPtr<JDirectionalLight> light(new JDirectionalLight({0, 0, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}));
    light->addFlare(image.get(), 0.05f);
    light->setInvalid(false);
    // The source 0.3 rad above the view axis: above the quads, not hidden.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    CRefPtr<JGroup> lightFrame(new JGroup(CMatrix(1, 0, 0, 0, 0, -c, s, 0, 0, -s, -c, 0, 0, 0, 0, 1)));
    lightFrame->insertChildAt(light.get(), 0);
    CRefPtr<JViewport> viewport(new JViewport);
    viewport->setClearColour(CVector4<float>(0, 0, 0.25f, 1));
    viewport->setClearDepth(1.0f);
    viewport->setCamera(camera.get());
    viewport->insertChildAt(cameraHolder.get(), 0);
    viewport->insertChildAt(group.get(), 1);
    viewport->insertChildAt(lightFrame.get(), 2);
    // A top-level viewport: no camera encloses it.
    detail::setCurrentCamera(nullptr, CMatrix::identity());

    // The flare's centre: tan 0.3 / tan 0.5 of the half height above the middle.
    const UINT flareY = UINT(std::lround(60.0 - 60.0 * std::tan(0.3) / std::tan(0.5)));
    // Background plus MODULATE2X of texel and vertex colour (64).
    const std::uint32_t flare = 0xFF0040C0u;
    std::vector<std::uint32_t> direct;
    for (const std::uint32_t mode : {JViewport::StateSorted, JViewport::DrawDirectly, JViewport::StateSorted}) {
        const std::string what = mode == JViewport::StateSorted ? "state sorted" : "direct";
        viewport->setRenderMode(mode);
        setViewport(D3DVIEWPORT9{0, 0, kImageWidth, kImageHeight, 0, 1});
        advanceRenderFrame();
        IRenderContext context;
        viewport->render(true, context);
        endScene();
        const std::vector<std::uint32_t> pixels = readBack();
        EXPECT_TRUE(colourNear(pixelAt(pixels, 70, 60), 0xFFFF0000u, 0)) << what;
        EXPECT_TRUE(colourNear(pixelAt(pixels, 90, 60), 0xFF00FF00u, 0)) << what;
        EXPECT_TRUE(colourNear(pixelAt(pixels, 80, flareY), flare, 3)) << what << ": " << std::hex
                                                                       << pixelAt(pixels, 80, flareY);
        EXPECT_TRUE(colourNear(pixelAt(pixels, 80, 5), kBackground, 0)) << what << ": above the flare";
        expectEdgesClear(pixels);
        if (mode == JViewport::DrawDirectly) {
            direct = pixels;
        } else if (!direct.empty()) {
            EXPECT_EQ(pixels, direct) << what;
        }
        // The render core's own blend for the next round.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    EXPECT_FALSE(direct.empty());
    // The device keeps the flare image bound.
    device->SetTexture(0, nullptr);
}

} // namespace
