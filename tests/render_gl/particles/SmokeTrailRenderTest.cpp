// Smoke trails drawn on a headless device: the ribbon's vertices (width,
// fading, tint, packing, sides), the end-on puff quads, and a trail behind
// a node crossing the view against its reference image.
#include "TrailFixture.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/Light.h"
#include "engine/render/light/LightScope.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/particles/SmokeTrail.h"

#include <cmath>

using namespace Brak;
using namespace trailtest;

namespace {

CMatrix translation(float x, float y, float z) { return CMatrix::createTranslation(CVector3<float>(x, y, z)); }

class SmokeTrailRender : public TrailFixture {
protected:
    void SetUp() override
    {
        TrailFixture::SetUp();
        source = new JNode(translation(0, 0, 0));
        root->insertChildAt(source.get(), root->getChildCount());
        trail = new JSmokeTrail();
        holder->insertChildAt(trail.get(), 0);
        trail->setSource(source.get());
        // The trail factory's numbers.
        trail->setColor(0.8f, 0.8f, 0.8f, 0.5f);
        trail->setLifetime(3000);
        trail->setWidthGrowth(0.6f);
        trail->setBaseWidth(0.1f);
        trail->setTextureScale(0.125f);
        Brak::srand(1);
    }
    void TearDown() override
    {
        trail = nullptr;
        source = nullptr;
        light = nullptr;
        TrailFixture::TearDown();
    }

    // A directional light on the trail: diffuse 0.6, ambient 0.2, so the
    // tint is (0.6 x 0.33 + 0.2) x 0.5 = 0.199.
    void addLight()
    {
        light = new JDirectionalLight(CVector3<float>(0.2f, 0.2f, 0.2f), CVector3<float>(0.6f, 0.6f, 0.6f), {0, 0, 0});
        root->insertChildAt(light.get(), root->getChildCount());
        light->addLitNode(*trail);
    }

    // A source sample at base + at.
    void sampleAt(int at, const CVector3<float>& p)
    {
        clockAt(at);
        source->setTransform(CMatrix::createTranslation(p));
        drawScene();
    }

    // A white texture whose alpha falls off from the middle row outwards.
    CRefPtr<JModelTextureMap> gradientMap()
    {
        const std::string bytes = texturetest::tgaFile(16, 16, 32, [](std::uint32_t, std::uint32_t y) {
            const float v = std::fabs((float(y) + 0.5f) / 8.0f - 1.0f);
            return std::uint32_t(std::lround((1.0f - v) * 255.0f)) << 24 | 0xFFFFFFu;
        });
        IDirect3DTexture9* raw = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, bytes.data(), UINT(bytes.size()), &raw), D3D_OK);
        CRefPtr<JValue<_com_ptr_t<IDirect3DBaseTexture9>>> texture(
            new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>(raw)));
        if (raw)
            raw->Release();
        return new JModelTextureMap(texture.get());
    }

    CRefPtr<JNode> source;
    CRefPtr<JSmokeTrail> trail;
    CRefPtr<JDirectionalLight> light;
};

TEST_F(SmokeTrailRender, TheRibbonWidensFadesAndIsTintedByTheLights)
{
    addLight();
    sampleAt(0, {-4, 0, 0});
    EXPECT_EQ(getRenderStats().drawCalls, 0) << "a single puff draws nothing";
    sampleAt(1500, {4, 0, 0});
    ASSERT_EQ(trail->getPuffs().size(), 2u);
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    EXPECT_EQ(getRenderStats().primitives, 2) << "2n - 2 triangles";
    EXPECT_EQ(getRenderStats().vertices, 4) << "2n vertices";
    EXPECT_EQ(fvf(), DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    EXPECT_EQ(fvf(), 0x142u);
    DWORD lighting = 0;
    device->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, DWORD(TRUE)) << "on again after the draw";

    const auto v = ringVertices<JSmokeTrail::CVertex>(4);
    // Colour channels: 0.199 x 0.8 = 0.1592 -> 41. The old puff (age 1500
    // of 3000) has alpha 0.5 x 0.5 = 0.25 -> 64, the head 0.5 -> 128.
    const std::uint32_t tail = 64u << 24 | 41u << 16 | 41u << 8 | 41u;
    const std::uint32_t head = 128u << 24 | 41u << 16 | 41u << 8 | 41u;
    // Camera at (0, 0, -10): e x d points along -y; the old puff's half
    // width is 1500 x 0.6 x 0.001 + 0.1 = 1, the head's 0.1 with the side
    // of the puff before it. u = distance to the previous puff x 0.125.
    const JSmokeTrail::CVertex expected[4] = {
        {-4, -1, 0, tail, 0, 1},
        {-4, 1, 0, tail, 0, 0},
        {4, -0.1f, 0, head, 1, 1},
        {4, 0.1f, 0, head, 1, 0},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_NEAR(v[i].x, expected[i].x, 1e-5f);
        EXPECT_NEAR(v[i].y, expected[i].y, 1e-5f);
        EXPECT_NEAR(v[i].z, expected[i].z, 1e-5f);
        EXPECT_EQ(v[i].colour, expected[i].colour);
        EXPECT_FLOAT_EQ(v[i].u, expected[i].u);
        EXPECT_EQ(v[i].v, expected[i].v);
    }
}

// Opaque work flushed just before (blending off, alpha testing on, as a
// model group leaves them) changes nothing: the ribbon is blended as over
// the render core's own set-up, and the leftovers are back after it.
TEST_F(SmokeTrailRender, TheRibbonIsBlendedWhateverOpaqueWorkLeft)
{
    addLight();
    trail->setRibbonMap(gradientMap().get());
    transparentStates();
    sampleAt(0, {-4, 0, 0});
    sampleAt(1500, {4, 0, 0});
    ASSERT_EQ(trail->getPuffs().size(), 2u);
    const std::vector<std::uint32_t> blended = drawScene();
    // The ribbon's colour is 41 a channel; blended by its alpha, most of
    // its pixels come out darker.
    int partly = 0;
    for (const std::uint32_t p : blended) {
        const std::uint32_t g = (p >> 8) & 0xFF;
        partly += g > 0 && g < 36 ? 1 : 0;
    }
    EXPECT_GT(partly, 50);
    expectBlackEdges(blended);

    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    const std::vector<std::uint32_t> afterOpaque = drawScene();
    EXPECT_EQ(afterOpaque, blended);
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    DWORD blend = TRUE, test = FALSE;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    device->GetRenderState(D3DRS_ALPHATESTENABLE, &test);
    EXPECT_EQ(blend, DWORD(FALSE));
    EXPECT_EQ(test, DWORD(TRUE));
}

TEST_F(SmokeTrailRender, ChannelPackingRules)
{
    const struct {
        float x;
        std::uint32_t ribbon, rain;
    } cases[] = {
        {-0.5f, 0, 0}, {0.0f, 0, 0}, {0.5f, 128, 128}, {1.0f, 255, 255}, {7.0f, 255, 255},
        {0.002f, 1, 1}, // 0.51 + 0.5 = 1.01
        {NAN, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(JSmokeTrail::packChannel(c.x), c.ribbon);
    }
    // No + 0.5 for the puff quads: 0.5 x 0.5 x 0.5 x 255 = 31.875 -> 32;
    // (0.1)^2 x 0.5 x 255 = 1.275 -> 1; alpha 2 clamps at 255.
    EXPECT_EQ(JSmokeTrail::packPuffAlpha(0.5f), 32u);
    EXPECT_EQ(JSmokeTrail::packPuffAlpha(0.1f), 1u);
    EXPECT_EQ(JSmokeTrail::packPuffAlpha(2.0f), 255u);
    EXPECT_EQ(JSmokeTrail::packPuffAlpha(0.0f), 0u);
}

// A source at rest puts the head on the previous puff, and a camera on the
// segment's line sees it end on: neither gives NaN vertices.
TEST_F(SmokeTrailRender, DegenerateSegmentsKeepThePreviousSide)
{
    for (bool withPuffMap : {false, true}) {
        SCOPED_TRACE(withPuffMap ? "with a puff map" : "ribbon only");
        trail->setPuffMap(withPuffMap ? new JModelTextureMap() : nullptr);
        trail->setColor(1, 1, 1, 1); // marks nothing changed: an own value
        trail->markChanged();        // drops the puffs
        trail->ensureValid();
        const int t = withPuffMap ? 10000 : 0;
        // At rest: two puffs on one spot, then away along the view axis.
        sampleAt(t, {0, 0, 5});
        sampleAt(t + 200, {0, 0, 5});
        sampleAt(t + 400, {0, 0, 10});
        ASSERT_EQ(trail->getPuffs().size(), 3u);
        ASSERT_GE(getRenderStats().drawCalls, 1);
        // The ribbon's draw comes first; with quads, read the ribbon through
        // the strip's own reservation by drawing the ribbon alone again.
        if (withPuffMap) {
            trail->setPuffMap(nullptr);
            advanceRenderFrame();
            camera->makeCurrent();
            trail->draw();
            endScene();
        }
        const auto v = ringVertices<JSmokeTrail::CVertex>(6);
        for (const auto& vertex : v) {
            EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.z));
            EXPECT_NEAR(vertex.x, 0.0f, 1e-6f) << "no side: every segment has d zero or along e";
            EXPECT_NEAR(vertex.y, 0.0f, 1e-6f);
        }
    }
}

TEST_F(SmokeTrailRender, EndOnStretchesGetPuffQuadsFarthestFirst)
{
    addLight();
    trail->setPuffMap(new JModelTextureMap());
    trail->setBaseWidth(1.0f);
    // Along the view axis, a little off it: the segments look shorter than
    // half the width from the camera.
    sampleAt(0, {0.05f, 0, 0});
    sampleAt(1500, {0.05f, 0, 5});
    ASSERT_EQ(trail->getPuffs().size(), 2u);
    EXPECT_EQ(getRenderStats().drawCalls, 2) << "the strip, then the quads";
    EXPECT_EQ(getRenderStats().primitives, 2 + 4);
    EXPECT_EQ(getRenderStats().vertices, 4 + 8);

    const auto v = ringVertices<JSmokeTrail::CVertex>(8);
    // Farthest first: the head at z 5 (15 from the camera), then the old puff.
    const float centreZ[2] = {5, 0};
    // Alphas 0.5 and 0.25: 0.125 x 255 = 31.875 -> 32, 0.03125 x 255 = 7.97 -> 8.
    const std::uint32_t alpha[2] = {32, 8};
    const float width[2] = {1.0f, 1.9f};
    for (int q = 0; q < 2; ++q) {
        SCOPED_TRACE("quad " + std::to_string(q));
        const JSmokeTrail::CVertex* c = &v[std::size_t(q) * 4];
        EXPECT_NEAR((c[0].x + c[2].x) * 0.5f, 0.05f, 1e-4f) << "corners + a and - a about the puff";
        EXPECT_NEAR((c[1].z + c[3].z) * 0.5f, centreZ[q], 1e-4f);
        const float dx = c[0].x - c[2].x, dy = c[0].y - c[2].y, dz = c[0].z - c[2].z;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.0f * width[q] * std::sqrt(2.0f), 1e-3f);
        EXPECT_EQ(c[0].colour, alpha[q] << 24 | 41u << 16 | 41u << 8 | 41u) << "the ribbon's red, green, blue";
        EXPECT_EQ(c[0].u, 1.0f);
        EXPECT_EQ(c[0].v, 1.0f);
        EXPECT_EQ(c[1].u, 1.0f);
        EXPECT_EQ(c[1].v, 0.0f);
        EXPECT_EQ(c[2].u, 0.0f);
        EXPECT_EQ(c[2].v, 0.0f);
        EXPECT_EQ(c[3].u, 0.0f);
        EXPECT_EQ(c[3].v, 1.0f);
    }
}

TEST_F(SmokeTrailRender, ASideOnTrailGetsNoPuffQuads)
{
    trail->setPuffMap(new JModelTextureMap());
    sampleAt(0, {-4, 0, 0});
    sampleAt(1500, {4, 0, 0});
    EXPECT_EQ(getRenderStats().drawCalls, 1) << "the strip alone";
}

// A ribbon draws its newest 10922 puffs and at most 5461 puff quads: what
// the 512 KB vertex ring holds.
TEST_F(SmokeTrailRender, NoDrawReservesMoreThanTheRingHolds)
{
    struct CDiscarding : IRenderContext {
        void addBatch(const CVector3<float>&, COrderedBatch&) override {}
    } discard;
    trail->setPuffMap(new JModelTextureMap());
    trail->setSpacing(0);
    trail->setLifetime(1000000);
    trail->setBaseWidth(1.0f);
    // Away from the camera along its view axis, a little off it: end on.
    // With spacing 0 a puff is fixed every second frame.
    for (int i = 0; i < 22000; ++i) {
        clockAt(i);
        source->setTransform(translation(0.05f, 0, float(i) * 0.001f));
        trail->render(true, discard);
    }
    ASSERT_GT(trail->getPuffs().size(), 10922u);
    advanceRenderFrame();
    camera->makeCurrent();
    getRenderStats() = CRenderStats();
    ASSERT_NO_THROW(trail->draw());
    endScene();
    EXPECT_EQ(getRenderStats().drawCalls, 2);
    EXPECT_EQ(getRenderStats().vertices, 2 * 10922 + 4 * 5461);
}

TEST_F(SmokeTrailRender, ATrailBehindANodeCrossingTheView)
{
    light = new JDirectionalLight(CVector3<float>(0.7f, 0.7f, 0.7f), CVector3<float>(0.9f, 0.9f, 0.9f), {0, 0, 0});
    root->insertChildAt(light.get(), root->getChildCount());
    light->addLitNode(*trail);
    trail->setRibbonMap(gradientMap().get());
    trail->setColor(1.0f, 0.95f, 0.85f, 0.9f);
    trail->setLifetime(1500);
    trail->setWidthGrowth(0.8f);
    trail->setBaseWidth(0.15f);
    transparentStates();
    // Left to right in 1400 ms, a little upward, sampled every 20 ms.
    std::vector<std::uint32_t> pixels;
    for (int t = 0; t <= 1400; t += 20) {
        const float f = float(t) / 1400.0f;
        sampleAt(t, {-6.0f + 9.5f * f, -1.5f + 2.0f * f, 0});
    }
    transparentStates();
    pixels = drawScene();
    expectBlackEdges(pixels);
    // Brighter near the head (x 3 on the right) than near the tail.
    auto brightness = [&](UINT x) {
        int best = 0;
        for (UINT y = 0; y < kViewHeight; ++y)
            best = std::max(best, int(pixelAt(pixels, x, y) >> 8 & 0xFF));
        return best;
    };
    const int nearHead = brightness(100), middle = brightness(70), nearTail = brightness(30);
    EXPECT_GT(nearHead, middle);
    EXPECT_GT(middle, nearTail);
    EXPECT_GT(nearHead, 60);
    expectReference("smoke_trail.png", pixels);
}

} // namespace
