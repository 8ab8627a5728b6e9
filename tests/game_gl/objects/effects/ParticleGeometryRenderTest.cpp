// The game's particle geometries drawn on a headless device: the vertices
// of melt sheets, swirls and torpedo sheets in the ring, the stores as draws
// age them, one fill per frame clock, the model index buffer over the
// device's life, and three pictures against their reference images.
#include "GeometryFixture.h"

#include "game/objects/effects/ModelParticles.h"
#include "game/objects/effects/SheetParticles.h"

#include "engine/core/math/Random.h"
#include "engine/render/particles/GeometryParticleSystem.h"

#include "platform/com/ComSupport.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>

using namespace Brak;
using namespace gameeffectstest;

namespace {

CMatrix placedAt(float x, float y, float z) { return CMatrix::createTranslation(CVector3<float>(x, y, z)); }

int alphaByte(std::uint32_t colour) { return int(colour >> 24); }

using CModelVertex = JMeltSheetParticles::CVertex;
using CSheetVertex = JTorpedoSheets::CVertex;

// The four model corners scaled by size and placed by m.
void expectSquare(const CModelVertex* v, float size, const CMatrix& m, float tolerance)
{
    for (int k = 0; k < 4; ++k) {
        const CModelVertex& model = JMeltSheetParticles::modelVertices[k];
        const CVector3<float> expected = (CVector3<float>(model.x, model.y, model.z) * size).transformCoord(m);
        EXPECT_NEAR(v[k].x, expected.x, tolerance) << k;
        EXPECT_NEAR(v[k].y, expected.y, tolerance) << k;
        EXPECT_NEAR(v[k].z, expected.z, tolerance) << k;
        EXPECT_EQ(v[k].nx, 0.0f);
        EXPECT_EQ(v[k].ny, 1.0f);
        EXPECT_EQ(v[k].nz, 0.0f);
        EXPECT_EQ(v[k].u, model.u);
        EXPECT_EQ(v[k].v, model.v);
        EXPECT_EQ(v[k].colour, v[0].colour) << "one colour per sheet";
    }
}

// A system without a material in the holder: it draws with the fixture's
// transparent states.
CRefPtr<JParticleSystem> systemIn(JGroup& parent, JParticleGeometry* geometry, JNode* emitter = nullptr)
{
    CRefPtr<JParticleSystem> system(new JParticleSystem(100, emitter, geometry, nullptr));
    parent.insertChildAt(system.get(), parent.getChildCount());
    return system;
}

class ParticleGeometryRender : public GeometryFixture {
protected:
    // One melt sheet at rest at the origin, drawn at 500 ms.
    std::vector<std::uint32_t> drawOneMeltSheet()
    {
        CRefPtr<JMeltSheetParticles> melt(new JMeltSheetParticles(1, nullptr));
        CRefPtr<JParticleSystem> system = systemIn(*holder, melt.get());
        system->emitting = false;
        clockAt(500);
        melt->emitParticle(CMatrix::identity(), 0, {});
        return drawScene();
    }
    // White at alpha 115 over black on the middle row and column at each of
    // inside (the square runs from about 22.2 to 41.8), black just outside.
    void expectMeltSquare(const std::vector<std::uint32_t>& pixels, std::initializer_list<UINT> inside)
    {
        for (UINT i : inside) {
            EXPECT_NEAR(red(pixels, i, 32), 115, 2) << i;
            EXPECT_NEAR(red(pixels, 32, i), 115, 2) << i;
        }
        for (UINT i : {21u, 43u}) {
            EXPECT_EQ(red(pixels, i, 32), 0) << i;
            EXPECT_EQ(red(pixels, 32, i), 0) << i;
        }
        expectBlackEdges(pixels);
    }
};

TEST_F(ParticleGeometryRender, MeltSheetsSpreadTurnAndFade)
{
    CRefPtr<JMeltSheetParticles> melt(new JMeltSheetParticles(3, nullptr));
    clockAt(5000);
    // Emitter placement does not matter: sheets sit at the system's origin.
    melt->emitParticle(placedAt(40, 0, 0), -2999, {});
    melt->emitParticle(placedAt(40, 0, 0), -1500, {});
    melt->emitParticle(placedAt(40, 0, 0), 0, {});
    drawAlone(*melt);
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    EXPECT_EQ(getRenderStats().primitives, 6);
    EXPECT_EQ(getRenderStats().vertices, 12);
    EXPECT_EQ(fvf(), 0x152u);
    EXPECT_EQ(melt->getDrawnCount(), 3);
    const auto v = ringVertices<CModelVertex>(12);

    // 2999 ms: close to 35, turned close to a radian, transparent.
    const float oldest = (3000.0f * std::sqrt(2999.0f / 3000.0f) + 500.0f) * 0.01f;
    EXPECT_NEAR(oldest, 35.0f, 0.01f);
    expectSquare(&v[0], oldest, CMatrix::createRotationY(2999.0f / 3000.0f), 1e-3f);
    EXPECT_EQ(v[0].colour, 0x00FFFFFFu);
    // 1500 ms: half the life, half a radian, nearest(114.75) / 2.
    expectSquare(&v[4], (3000.0f * std::sqrt(0.5f) + 500.0f) * 0.01f, CMatrix::createRotationY(0.5f), 1e-3f);
    EXPECT_EQ(alphaByte(v[4].colour), 57);
    // Newborn: +-5 in x and z, not turned, alpha byte 115.
    const float corners[4][2] = {{-5, -5}, {-5, 5}, {5, 5}, {5, -5}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(v[8 + k].x, corners[k][0]);
        EXPECT_FLOAT_EQ(v[8 + k].y, 0.0f);
        EXPECT_FLOAT_EQ(v[8 + k].z, corners[k][1]);
    }
    expectSquare(&v[8], 5.0f, CMatrix::identity(), 0.0f);
    EXPECT_EQ(v[8].colour, 0x73FFFFFFu);
}

TEST_F(ParticleGeometryRender, SwirlsSitAtTheEmitterAsTurnedAndScaledWithTheirStrength)
{
    // Scaled by 2, turned 0.7 about y and tilted, at (3, 1, -4).
    D3DXMATRIX tilt;
    D3DXMatrixRotationX(&tilt, 0.2f);
    CMatrix e = CMatrix::createScaling(CVector3<float>(2, 2, 2)) * CMatrix::createRotationY(0.7f) * CMatrix(tilt);
    e._41 = 3.0f;
    e._42 = 1.0f;
    e._43 = -4.0f;
    const struct {
        CVector3<float> velocity;
        int alpha;
    } cases[] = {
        {{0, 0, 0}, 0},
        {{2.5f, 0, 0}, 64}, // 127.5 rounds to 128
        {{0, 0, -10}, 127},
        {{0, 50, 0}, 0},
    };
    CRefPtr<JSwirlParticles1> swirl(new JSwirlParticles1(4, nullptr));
    clockAt(1000);
    for (const auto& c : cases)
        swirl->emitParticle(e, 0, c.velocity);
    drawAlone(*swirl);
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    EXPECT_EQ(fvf(), 0x152u);
    const auto v = ringVertices<CModelVertex>(16);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        expectSquare(&v[4 * i], 5.0f, e, 1e-4f);
        EXPECT_EQ(alphaByte(v[4 * i].colour), cases[i].alpha);
        EXPECT_EQ(v[4 * i].colour & 0x00FFFFFFu, 0x00FFFFFFu);
    }

    // The second set grows by 5000 over 15 s: half way at 7.5 s.
    CRefPtr<JSwirlParticles2> wide(new JSwirlParticles2(15, nullptr));
    wide->emitParticle(e, -7500, {10, 0, 0});
    drawAlone(*wide);
    const auto w = ringVertices<CModelVertex>(4);
    expectSquare(w.data(), (5000.0f * std::sqrt(0.5f) + 500.0f) * 0.01f, e, 1e-3f);
    EXPECT_EQ(alphaByte(w[0].colour), 64);
}

TEST_F(ParticleGeometryRender, TorpedoSheetsFaceTheCameraGrowFadeAndTurnTheirTexture)
{
    CRefPtr<JTorpedoSheets> sheets(new JTorpedoSheets(1000));
    clockAt(2000);
    Brak::srand(1);
    sheets->emitParticle(placedAt(0, 0, 0), -300, {}); // dead at the front
    sheets->emitParticle(placedAt(1, 0, 2), -299, {});
    for (int i = 0; i < 8; ++i)
        sheets->emitParticle(placedAt(float(i), 0, 0), 0, {});
    std::set<int> variants;
    for (const CTorpedoParticle& p : sheets->getParticles())
        variants.insert(p.variant);
    ASSERT_EQ(variants.size(), 4u) << "the seed gives every variant";
    const std::deque<CTorpedoParticle> before = sheets->getParticles();

    drawAlone(*sheets);
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    EXPECT_EQ(getRenderStats().primitives, 18);
    EXPECT_EQ(fvf(), 0x142u);
    EXPECT_EQ(sheets->getParticles().size(), 9u) << "the dead sheet left";
    const auto v = ringVertices<CSheetVertex>(36);
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const CTorpedoParticle& p = before[i + 1];
        const CSheetVertex* c = &v[4 * i];
        const float size = i == 0 ? 3.79f : 0.8f;
        EXPECT_EQ(alphaByte(c[0].colour), i == 0 ? 1 : 115);
        // Seen from straight above: the sheets lie flat, +-size in x and z.
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(c[k].x - p.position.x, corners[k][0] * size, 1e-5f);
            EXPECT_NEAR(c[k].y, p.position.y, 1e-5f);
            EXPECT_NEAR(c[k].z - p.position.z, corners[k][1] * size, 1e-5f);
            EXPECT_EQ(c[k].colour, c[0].colour);
            EXPECT_EQ(c[k].u, uv[(k + p.variant) & 3][0]) << "variant " << p.variant;
            EXPECT_EQ(c[k].v, uv[(k + p.variant) & 3][1]) << "variant " << p.variant;
        }
    }

    // At 300 ms the 299 ms sheet is gone too.
    clockAt(2001);
    drawAlone(*sheets);
    EXPECT_EQ(getRenderStats().primitives, 16);
    clockAt(2300);
    drawAlone(*sheets);
    EXPECT_EQ(getRenderStats().drawCalls, 0);
    EXPECT_TRUE(sheets->isEmpty());
}

TEST_F(ParticleGeometryRender, TorpedoSheetsDrawNothingAfterAPlainWorldMatrix)
{
    CRefPtr<JTorpedoSheets> sheets(new JTorpedoSheets(1000));
    clockAt(100);
    sheets->emitParticle(CMatrix::identity(), 0, {});
    advanceRenderFrame();
    camera->makeCurrent();
    getRenderStats() = CRenderStats();
    beginScene();
    const CMatrix plain = placedAt(0, 1, 0);
    setWorldMatrix(&plain);
    sheets->drawParticles();
    EXPECT_EQ(getRenderStats().drawCalls, 0);
    EXPECT_EQ(sheets->getLastDrawClock(), 0xFFFFFFFFu) << "the clock is not used up";
    forgetWorldTransform();
    sheets->drawParticles();
    EXPECT_EQ(getRenderStats().drawCalls, 0) << "nothing set";
    applyWorldTransform(holder.get());
    sheets->drawParticles();
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    endScene();
}

TEST_F(ParticleGeometryRender, DeadRecordsLeaveOnlyFromTheFront)
{
    CRefPtr<JMeltSheetParticles> melt(new JMeltSheetParticles(3, nullptr));
    clockAt(10000);
    melt->emitParticle(CMatrix::identity(), 0, {});
    melt->emitParticle(CMatrix::identity(), -3000, {}); // dead behind a live one
    drawAlone(*melt);
    EXPECT_EQ(getRenderStats().vertices, 4) << "only the live one";
    EXPECT_EQ(melt->getParticles().size(), 2u) << "the dead one stays behind it";
    clockAt(12999);
    drawAlone(*melt);
    EXPECT_EQ(getRenderStats().vertices, 4);
    clockAt(13000);
    drawAlone(*melt);
    EXPECT_EQ(getRenderStats().drawCalls, 0);
    EXPECT_TRUE(melt->isEmpty()) << "both reached the front";

    // A store of one shows only the newest.
    CRefPtr<JMeltSheetParticles> one(new JMeltSheetParticles(1, nullptr));
    one->emitParticle(CMatrix::identity(), -1000, {});
    one->emitParticle(CMatrix::identity(), 0, {});
    drawAlone(*one);
    EXPECT_EQ(getRenderStats().vertices, 4);
    EXPECT_EQ(ringVertices<CModelVertex>(1)[0].x, -5.0f) << "the newborn";
}

TEST_F(ParticleGeometryRender, EachGeometryFillsOncePerFrameClockFromClockZeroOn)
{
    CRefPtr<JMeltSheetParticles> melt(new JMeltSheetParticles(3, nullptr));
    CRefPtr<JTorpedoSheets> sheets(new JTorpedoSheets(3));
    // Born 256 ms before the clock wraps to 0.
    advanceClock(0xFFFFFF00u - getClock().getTime());
    melt->emitParticle(CMatrix::identity(), 0, {});
    sheets->emitParticle(CMatrix::identity(), 0, {});
    advanceClock(0u - getClock().getTime());
    ASSERT_EQ(getClock().getTime(), 0u);
    for (JParticleGeometry* g : {static_cast<JParticleGeometry*>(melt.get()), static_cast<JParticleGeometry*>(sheets.get())}) {
        drawAlone(*g);
        EXPECT_EQ(getRenderStats().drawCalls, 1) << "the first draw at clock 0";
        const UINT position = getDynamicBufferState().vertexPosition;
        drawAlone(*g);
        EXPECT_EQ(getRenderStats().drawCalls, 0) << "the same clock: nothing";
        EXPECT_EQ(getDynamicBufferState().vertexPosition, position) << "and nothing written";
    }
    EXPECT_EQ(melt->getLastDrawClock(), 0u);
    EXPECT_EQ(sheets->getLastDrawClock(), 0u);
    // 356 ms old across the wrap: alive in both.
    advanceClock(100);
    drawAlone(*melt);
    EXPECT_EQ(alphaByte(ringVertices<CModelVertex>(1)[0].colour), 101) << "nearest(202.3) / 2";
    drawAlone(*sheets);
    EXPECT_EQ(getRenderStats().drawCalls, 0) << "past 300 ms";
}

std::vector<std::uint16_t> indicesOf(IDirect3DIndexBuffer9* buffer, std::size_t count)
{
    std::vector<std::uint16_t> out(count);
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, UINT(count * 2), &data, D3DLOCK_READONLY), D3D_OK);
    if (data)
        std::memcpy(out.data(), data, count * 2);
    buffer->Unlock();
    return out;
}

TEST_F(ParticleGeometryRender, TheIndexBufferRepeatsTheModelPerSlotForTheDevicesLife)
{
    const std::vector<std::uint16_t> pattern = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11};
    CRefPtr<JSwirlParticles1> swirl(new JSwirlParticles1(3, nullptr));
    EXPECT_EQ(swirl->getIndexBuffer(), nullptr) << "made on validation";
    swirl->ensureValid();
    ASSERT_NE(swirl->getIndexBuffer(), nullptr);
    D3DINDEXBUFFER_DESC desc{};
    swirl->getIndexBuffer()->GetDesc(&desc);
    EXPECT_EQ(desc.Size, 36u);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(indicesOf(swirl->getIndexBuffer(), 18), pattern);

    // Lost and reset: the managed buffer is still there and draws.
    restoreDevice(false);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    restoreDevice(true);
    ASSERT_NE(swirl->getIndexBuffer(), nullptr);
    EXPECT_EQ(indicesOf(swirl->getIndexBuffer(), 18), pattern);
    clockAt(10);
    swirl->emitParticle(CMatrix::identity(), 0, {10, 0, 0});
    drawAlone(*swirl);
    EXPECT_EQ(getRenderStats().drawCalls, 1);

    // Destroyed with the device, made again with the next one.
    setDevice(nullptr);
    EXPECT_EQ(swirl->getIndexBuffer(), nullptr);
    startDevice();
    ASSERT_NE(swirl->getIndexBuffer(), nullptr);
    EXPECT_EQ(indicesOf(swirl->getIndexBuffer(), 18), pattern);

    // Unregistered when invalidated: a new device makes nothing.
    swirl->markChanged();
    setDevice(nullptr);
    startDevice();
    EXPECT_EQ(swirl->getIndexBuffer(), nullptr);
}

TEST_F(ParticleGeometryRender, AFailedIndexBufferCreationRaisesANullPointerError)
{
    d3d9test::setIndexBufferCreationFails(true);
    CRefPtr<JMeltSheetParticles> melt(new JMeltSheetParticles(3, nullptr));
    try {
        melt->onCreateDevice();
        ADD_FAILURE() << "created";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    EXPECT_EQ(melt->getIndexBuffer(), nullptr);
    // The same through the first draw, which validates.
    melt->emitParticle(CMatrix::identity(), 0, {});
    try {
        drawAlone(*melt);
        ADD_FAILURE() << "drawn";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    endScene();
    d3d9test::setIndexBufferCreationFails(false);
    melt->onCreateDevice();
    EXPECT_NE(melt->getIndexBuffer(), nullptr);
}

TEST_F(ParticleGeometryRender, AMeltSheetOverBlack)
{
    const std::vector<std::uint32_t> pixels = drawOneMeltSheet();
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    EXPECT_NEAR(red(pixels, 32, 32), 115, 2) << "white at alpha 115";
    // 30 units away with a vertical view of 1 radian: 1.95 pixels a unit,
    // the square from about 22.2 to 41.8.
    expectMeltSquare(pixels, {24u, 32u, 40u});
    expectReference("melt_sheet.png", pixels);
}

TEST_F(ParticleGeometryRender, SwirlsOfAnEmitterAtRestLeaveTheBackground)
{
    // Left: a system whose emitter stays put. Right: sheets left at speed 10.
    CRefPtr<JNode> still(new JNode(placedAt(-8, 0, 0)));
    holder->insertChildAt(still.get(), 0);
    CRefPtr<JSwirlParticles1> resting(new JSwirlParticles1(4, nullptr));
    CRefPtr<JParticleSystem> restingSystem = systemIn(*holder, resting.get(), still.get());
    CRefPtr<JSwirlParticles1> moving(new JSwirlParticles1(4, nullptr));
    CRefPtr<JParticleSystem> movingSystem = systemIn(*holder, moving.get());
    movingSystem->emitting = false;
    for (int i = 0; i < 4; ++i)
        frameMove(100);
    ASSERT_GE(resting->getParticles().size(), 2u);
    for (const auto& p : resting->getParticles())
        EXPECT_EQ(p.strength, 0.0f);
    moving->emitParticle(placedAt(8, 0, 0), 0, {10, 0, 0});

    const std::vector<std::uint32_t> pixels = drawScene();
    EXPECT_EQ(getRenderStats().drawCalls, 2) << "both drawn";
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < 32; ++x)
            ASSERT_EQ(pixelAt(pixels, x, y) & 0xFFFFFF, 0u) << x << ", " << y;
    EXPECT_NEAR(red(pixels, 48, 32), 127, 2) << "at full strength";
    expectBlackEdges(pixels);
    expectReference("swirls.png", pixels);
}

TEST_F(ParticleGeometryRender, TorpedoSheetsSeenAtFortyFiveDegreesAreSquares)
{
    // The camera 30 units from the origin, 45 degrees up, looking at it.
    D3DXMATRIX tilt;
    D3DXMatrixRotationX(&tilt, float(M_PI / 4));
    CMatrix frame(tilt);
    frame._42 = 30.0f * std::sqrt(0.5f);
    frame._43 = -30.0f * std::sqrt(0.5f);
    cameraHolder = new JGroup(frame);
    camera = new JCamera(1.0f, 1.0f, 1000.0f);
    cameraHolder->insertChildAt(camera.get(), 0);
    root->insertChildAt(cameraHolder.get(), 0);

    CRefPtr<JTorpedoSheets> sheets(new JTorpedoSheets(1000));
    CRefPtr<JParticleSystem> system = systemIn(*holder, sheets.get());
    system->emitting = false;
    clockAt(1000);
    Brak::srand(2);
    sheets->emitParticle(CMatrix::identity(), -200, {});
    sheets->emitParticle(placedAt(-9, 0, 0), -100, {});
    sheets->emitParticle(placedAt(9, 0, 0), 0, {});
    const std::vector<std::uint32_t> pixels = drawScene();
    EXPECT_EQ(getRenderStats().drawCalls, 1);

    // The middle sheet: 5.6 units a side, about 11 pixels both ways.
    UINT left = kSide, right = 0, top = kSide, bottom = 0;
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 20; x < 44; ++x)
            if (red(pixels, x, y) > 20) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_LT(left, right);
    const int w = int(right - left + 1), h = int(bottom - top + 1);
    EXPECT_NEAR(w, 11, 1);
    EXPECT_NEAR(h, w, 1) << "square, not foreshortened";
    EXPECT_NEAR(red(pixels, 32, 32), 81, 2) << "nearest(161.5) / 2";
    expectBlackEdges(pixels);
    expectReference("torpedo_sheets.png", pixels);
}

// The states an opaque pass leaves (no blending, alpha test at the device's
// reference 96, depth writes), as under the terrain's sorter in the flight:
// the sheets still fade over the background, and the states are given back.
class ParticleGeometryAfterOpaqueWork : public ParticleGeometryRender {
protected:
    void sceneStates() override
    {
        transparentStates();
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAREF, 96);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    }
    void expectStatesGivenBack()
    {
        DWORD blend = 0, test = 0, write = 0;
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
        device->GetRenderState(D3DRS_ALPHATESTENABLE, &test);
        device->GetRenderState(D3DRS_ZWRITEENABLE, &write);
        EXPECT_EQ(blend, DWORD(FALSE));
        EXPECT_EQ(test, DWORD(TRUE));
        EXPECT_EQ(write, DWORD(TRUE));
    }
};

TEST_F(ParticleGeometryAfterOpaqueWork, AMeltSheetStillFadesOverBlack)
{
    // Up to the square's edge rows and columns.
    expectMeltSquare(drawOneMeltSheet(), {23u, 32u, 41u});
    expectStatesGivenBack();
}

TEST_F(ParticleGeometryAfterOpaqueWork, ATorpedoSheetStillFadesOverBlack)
{
    CRefPtr<JTorpedoSheets> sheets(new JTorpedoSheets(1000));
    CRefPtr<JParticleSystem> system = systemIn(*holder, sheets.get());
    system->emitting = false;
    clockAt(1000);
    Brak::srand(2);
    sheets->emitParticle(CMatrix::identity(), -200, {});
    const std::vector<std::uint32_t> pixels = drawScene();
    EXPECT_NEAR(red(pixels, 32, 32), 81, 2) << "nearest(161.5) / 2";
    expectBlackEdges(pixels);
    expectStatesGivenBack();
}

} // namespace
