// Lens flares drawn headless: the vertices a record puts in the ring, and a
// viewport at 64 x 64 whose light adds its flare at the screen centre.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/light/LensFlare.h"

#include <bit>
#include <cmath>
#include <string>

using namespace Brak;
using rendertest::RenderFixture;
using testsupport::colourNear;

namespace {

constexpr UINT kSize = 64;
constexpr float kFov = 1.0f;
// The flare's texel and the clear colour (0.25 -> 64).
constexpr std::uint32_t kTexel = 0xFF0080FFu;
constexpr std::uint32_t kClear = 0xFF404040u;

// A 4 x 4 texture of one colour, made with the device.
class JFlareTexture : public JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>> {
public:
    void clone(CRefPtr<JSceneGraphObject>&, CloneMap*) const override {}
    void onCreateDevice() override
    {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(requireDevice().CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT rect{};
        ASSERT_EQ(texture->LockRect(0, &rect, nullptr, 0), D3D_OK);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<char*>(rect.pBits) + y * rect.Pitch)[x] = kTexel;
        texture->UnlockRect(0);
        setComValue(_com_ptr_t<IDirect3DBaseTexture9>(texture));
        texture->Release();
    }
};

struct CFlareVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};

class LensFlareRenderTest : public RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        startDevice();
        setViewport(D3DVIEWPORT9{0, 0, kSize, kSize, 0, 1});
    }
    void TearDown() override
    {
        device->SetTexture(0, nullptr);
        RenderFixture::TearDown();
    }

    DWORD renderState(D3DRENDERSTATETYPE type)
    {
        DWORD value = 0;
        device->GetRenderState(type, &value);
        return value;
    }
};

TEST_F(LensFlareRenderTest, ARecordPutsTheFanInTheRing)
{
    beginScene();
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    setDynamicVertexStream(0, sizeof(CFlareVertex));
    // A quarter turn: (h, h) becomes (-h, h), (h, -h) becomes (h, h).
    CLensFlareBatch record(CVector3<float>(1, 2, 30), 2.0f, float(M_PI / 2), 0x80112233u);
    record.draw();

    const int first = getDynamicBufferState().vertexFirst;
    ASSERT_GE(first, 0);
    IDirect3DVertexBuffer9* ring = getDynamicVertexBuffer();
    ASSERT_NE(ring, nullptr);
    void* data = nullptr;
    ASSERT_EQ(ring->Lock(UINT(first) * 24, 4 * 24, &data, D3DLOCK_READONLY), D3D_OK);
    const auto* v = static_cast<const CFlareVertex*>(data);
    const CFlareVertex expected[4] = {
        {-1, 4, 30, 0x80112233u, 0, 0},
        {3, 4, 30, 0x80112233u, 1, 0},
        {3, 0, 30, 0x80112233u, 1, 1},
        {-1, 0, 30, 0x80112233u, 0, 1},
    };
    for (int i = 0; i < 4; ++i) {
        const std::string what = "vertex " + std::to_string(i);
        EXPECT_NEAR(v[i].x, expected[i].x, 1e-5f) << what;
        EXPECT_NEAR(v[i].y, expected[i].y, 1e-5f) << what;
        EXPECT_EQ(v[i].z, expected[i].z) << what;
        EXPECT_EQ(v[i].colour, expected[i].colour) << what;
        EXPECT_EQ(v[i].u, expected[i].u) << what;
        EXPECT_EQ(v[i].v, expected[i].v) << what;
    }
    ring->Unlock();
}

// The flare is drawn without depth test and fog, whatever the scene had;
// both states come back as they were found, either way round.
TEST_F(LensFlareRenderTest, AFlareAddsItsTextureAtTheCentreAndTheStatesComeBack)
{
    CRefPtr<JFlareTexture> texture(new JFlareTexture);
    // Specular 0.5, no element colour: vertex colour 64 per channel.
    CRefPtr<JDirectionalLight> light(new JDirectionalLight({0, 0, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}));
    // Half size 4 at depth 30: 4 / (30 tan(kFov / 2)) of the half screen, 7.8 pixels.
    light->addFlare(texture.get(), 4.0f / (30.0f * std::tan(0.0174533f) * 57.29578f));
    light->setInvalid(false); // the texture is made now

    CRefPtr<JViewport> viewport(new JViewport);
    viewport->setClearColour(CVector4<float>(0.25f, 0.25f, 0.25f, 1));
    CRefPtr<JCamera> camera(new JCamera(kFov, 1.0f, 1000.0f));
    viewport->setCamera(camera.get());
    viewport->insertChildAt(camera.get(), 0);
    // Turned half round about x: the light comes straight at the camera.
    CRefPtr<JGroup> lightFrame(new JGroup(CMatrix(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1)));
    lightFrame->insertChildAt(light.get(), 0);
    viewport->insertChildAt(lightFrame.get(), 1);

    // MODULATE2X of texel and vertex colour (64), added to the clear colour.
    const auto lit = [](std::uint32_t clear) {
        std::uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t t = (kTexel >> shift) & 0xFF;
            const std::uint32_t sum = ((clear >> shift) & 0xFF) + t * 64 * 2 / 255;
            out |= std::min(sum, 255u) << shift;
        }
        return out;
    };

    for (const bool onBefore : {true, false}) {
        const std::string what = onBefore ? "depth test and fog on" : "depth test and fog off";
        // Depth cleared to 0 fails every depth test; fog would turn the
        // flare red.
        viewport->setClearDepth(0.0f);
        device->SetRenderState(D3DRS_ZENABLE, onBefore ? D3DZB_TRUE : D3DZB_FALSE);
        device->SetRenderState(D3DRS_FOGENABLE, onBefore ? TRUE : FALSE);
        device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000u);
        const float fogStart = 0.0f, fogEnd = 1.0f;
        device->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(fogStart));
        device->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(fogEnd));

        IRenderContext context;
        viewport->render(true, context);
        endScene();
        advanceRenderFrame();

        EXPECT_EQ(renderState(D3DRS_ZENABLE), DWORD(onBefore ? D3DZB_TRUE : D3DZB_FALSE)) << what;
        EXPECT_EQ(renderState(D3DRS_FOGENABLE), DWORD(onBefore ? TRUE : FALSE)) << what;
        EXPECT_EQ(renderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA)) << what;
        EXPECT_EQ(renderState(D3DRS_LIGHTING), DWORD(TRUE)) << what;
        DWORD address = 0;
        device->GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
        EXPECT_EQ(address, DWORD(D3DTADDRESS_WRAP)) << what;

        // The quad covers pixels 24..39 (7.8 pixels each way of the centre).
        const std::vector<std::uint32_t> pixels = readBack();
        for (UINT y : {0u, 20u, 26u, 32u, 37u, 43u, 63u})
            for (UINT x : {0u, 20u, 26u, 32u, 37u, 43u, 63u}) {
                const bool inside = x >= 24 && x <= 39 && y >= 24 && y <= 39;
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), inside ? lit(kClear) : kClear, 3))
                    << what << " at " << x << ", " << y;
            }
    }
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

// Opaque work as a model group leaves it when a state sorter draws it: its
// batch turns blending off, alpha testing on and stage 0 to the vertex
// colour alone. Without a sorter it draws nothing.
class JOpaqueLeftovers : public JNode, public CStateSorter::IBatch {
public:
    void clone(CRefPtr<JSceneGraphObject>&, CloneMap*) const override {}
    void render(bool, IRenderContext&) override
    {
        if (CStateSorter* sorter = getCurrentStateSorter())
            sorter->addBatch(*this);
    }
    void draw() override
    {
        IDirect3DDevice9& device = requireDevice();
        device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        ++drawn;
    }
    int drawn = 0;
};

// A state-sorted viewport draws the flare as a direct one does, whatever
// its sorted work left; the states the flare changed go back as found.
TEST_F(LensFlareRenderTest, AStateSortedViewportDrawsTheFlareAsADirectOne)
{
    CRefPtr<JFlareTexture> texture(new JFlareTexture);
    CRefPtr<JDirectionalLight> light(new JDirectionalLight({0, 0, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}));
    light->addFlare(texture.get(), 4.0f / (30.0f * std::tan(0.0174533f) * 57.29578f));
    light->setInvalid(false);
    CRefPtr<JViewport> viewport(new JViewport);
    viewport->setClearColour(CVector4<float>(0.25f, 0.25f, 0.25f, 1));
    viewport->setClearDepth(1.0f);
    CRefPtr<JCamera> camera(new JCamera(kFov, 1.0f, 1000.0f));
    viewport->setCamera(camera.get());
    viewport->insertChildAt(camera.get(), 0);
    CRefPtr<JOpaqueLeftovers> opaque(new JOpaqueLeftovers);
    viewport->insertChildAt(opaque.get(), 1);
    CRefPtr<JGroup> lightFrame(new JGroup(CMatrix(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1)));
    lightFrame->insertChildAt(light.get(), 0);
    viewport->insertChildAt(lightFrame.get(), 2);

    std::vector<std::uint32_t> direct;
    // Sorted first too: the direct picture must not lean on the sorted one.
    for (const std::uint32_t mode : {JViewport::StateSorted, JViewport::DrawDirectly, JViewport::StateSorted}) {
        const std::string what = mode == JViewport::StateSorted ? "state sorted" : "direct";
        viewport->setRenderMode(mode);
        opaque->drawn = 0;
        IRenderContext context;
        viewport->render(true, context);
        endScene();
        advanceRenderFrame();
        EXPECT_EQ(opaque->drawn, mode == JViewport::StateSorted ? 1 : 0) << what;
        if (mode == JViewport::StateSorted) {
            // What the sorted work left, back in force after the flare.
            EXPECT_EQ(renderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE)) << what;
            EXPECT_EQ(renderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE)) << what;
            EXPECT_EQ(renderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_ONE)) << what;
            DWORD op = 0;
            device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
            EXPECT_EQ(op, DWORD(D3DTOP_SELECTARG2)) << what;
            // The render core's own set-up for the next round.
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        }
        const std::vector<std::uint32_t> pixels = readBack();
        // The flare's centre is the clear colour plus the texel: never the
        // texel alone, nor grey.
        EXPECT_TRUE(colourNear(pixelAt(pixels, 32, 32), 0xFF4080C0u, 3))
            << what << ": " << std::hex << pixelAt(pixels, 32, 32);
        for (UINT edge : {0u, kSize - 1}) {
            for (UINT i = 0; i < kSize; i += 9) {
                EXPECT_EQ(pixelAt(pixels, edge, i), kClear) << what << " column " << edge << " row " << i;
                EXPECT_EQ(pixelAt(pixels, i, edge), kClear) << what << " row " << edge << " column " << i;
            }
        }
        if (mode == JViewport::DrawDirectly) {
            direct = pixels;
        } else if (!direct.empty()) {
            EXPECT_EQ(pixels, direct) << what << " differs from direct";
        }
    }
    EXPECT_FALSE(direct.empty());
}

// Records the textures bound on their way to the render core's binder.
TextureBinder renderCoreBinder = nullptr;
std::vector<IDirect3DBaseTexture9*> boundTextures;
void recordBinding(std::uint32_t stage, IDirect3DBaseTexture9* texture)
{
    boundTextures.push_back(texture);
    renderCoreBinder(stage, texture);
}

TEST_F(LensFlareRenderTest, RecordsAreDrawnGroupedByTexture)
{
    CRefPtr<JFlareTexture> a(new JFlareTexture);
    CRefPtr<JFlareTexture> b(new JFlareTexture);
    CRefPtr<JDirectionalLight> light(new JDirectionalLight({0, 0, 0}, {1, 1, 1}, {1, 1, 1}));
    light->addFlare(a.get(), 0.01f);
    light->addFlare(b.get(), 0.02f);
    light->addFlare(a.get(), 0.03f);
    light->setInvalid(false);
    ASSERT_NE(a->getValue(), nullptr);
    ASSERT_NE(b->getValue(), a->getValue());
    CRefPtr<JCamera> camera(new JCamera(kFov, 1.0f, 1000.0f));
    camera->makeCurrent();
    CRefPtr<JGroup> lightFrame(new JGroup(CMatrix(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1)));
    lightFrame->insertChildAt(light.get(), 0);

    CLensFlareQueue queue(nullptr);
    queue.queueFlares(*light);
    ASSERT_EQ(queue.getRecords().size(), 3u);
    renderCoreBinder = getTextureBinder();
    boundTextures.clear();
    setTextureBinder(&recordBinding);
    drawLensFlares(queue);
    setTextureBinder(renderCoreBinder);
    endScene();
    const std::vector<IDirect3DBaseTexture9*> once = {a->getValue(), b->getValue()};
    EXPECT_EQ(boundTextures, once) << "each texture bound once";
    EXPECT_TRUE(queue.isEmpty());
}

TEST_F(LensFlareRenderTest, WithoutFlaresTheViewportLeavesTheStatesAlone)
{
    CRefPtr<JViewport> viewport(new JViewport);
    CRefPtr<JCamera> camera(new JCamera(kFov, 1.0f, 1000.0f));
    viewport->setCamera(camera.get());
    viewport->insertChildAt(camera.get(), 0);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    IRenderContext context;
    viewport->render(true, context);
    EXPECT_EQ(renderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_ZERO));
    EXPECT_EQ(renderState(D3DRS_LIGHTING), DWORD(FALSE));
    EXPECT_EQ(getLensFlareQueue(), nullptr) << "the viewport's queue is gone with it";
}

} // namespace
