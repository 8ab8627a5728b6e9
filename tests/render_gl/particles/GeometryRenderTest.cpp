// Trail and rain geometries drawn on a headless device: the streak quads
// and line colours in the ring, one draw per frame-clock value, the opaque
// path through the material, the ring limits, and tracer streaks and rain
// lines against their reference images.
#include "TrailFixture.h"

#include "engine/core/math/Random.h"
#include "engine/render/particles/GeometryParticleSystem.h"
#include "engine/render/particles/ParticleRain.h"
#include "engine/render/particles/ParticleTrail.h"

#include <algorithm>
#include <cmath>

using namespace Brak;
using namespace trailtest;

namespace {

CMatrix translation(float x, float y, float z) { return CMatrix::createTranslation(CVector3<float>(x, y, z)); }

// Forward along +x (a quarter turn about y), placed at p.
CMatrix facingRight(const CVector3<float>& p)
{
    CMatrix m = CMatrix::createRotationY(float(M_PI / 2));
    // The fourth row holds the translation. Writing it after the turn places the emitter at p
    // itself; turning a matrix already moved to p would swing that point about the origin.
    m._41 = p.x;
    m._42 = p.y;
    m._43 = p.z;
    return m;
}

// Streaks in a colour parameter, brightest along their middle and towards
// the head, added to what is there.
const char* const kTracerEffect = R"(
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
float4 colour;
vertexshader vs { out vec2 uv; void main() { gl_Position = (inPosition * toCamera) * projection; uv = inTexCoord0.xy; } }
pixelshader ps { in vec2 uv; void main() {
    float across = 1.0 - abs(uv.x * 2.0 - 1.0);
    oColor = vec4(colour.rgb * across * (1.0 - 0.8 * uv.y), 1.0); } }
technique T { pass P0 { VertexShader = vs; PixelShader = ps; CullMode = None; ZWriteEnable = False;
    AlphaBlendEnable = True; SrcBlend = One; DestBlend = One; } }
)";

// The colour parameter as it is, added: two draws would double it.
const char* const kFlatAddEffect = R"(
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
float4 colour;
vertexshader vs { void main() { gl_Position = (inPosition * toCamera) * projection; } }
pixelshader ps { void main() { oColor = colour; } }
technique T { pass P0 { VertexShader = vs; PixelShader = ps; CullMode = None; ZWriteEnable = False;
    AlphaBlendEnable = True; SrcBlend = One; DestBlend = One; } }
)";

// Two equal passes and no colour parameter. What it draws does not matter: it gives a geometry two
// chances to draw within one use of the material, so that a count of 1 means something.
const char* const kTwoPassEffect = R"(
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
vertexshader vs { void main() { gl_Position = (inPosition * toCamera) * projection; } }
pixelshader ps { void main() { oColor = vec4(1.0); } }
technique T { pass P0 { VertexShader = vs; PixelShader = ps; } pass P1 { VertexShader = vs; PixelShader = ps; } }
)";

// Lines in their vertex colour, scaled by its alpha.
const char* const kRainEffect = R"(
float4x4 toCamera : xformToCamera;
float4x4 projection : xformProjection;
vertexshader vs { out vec4 c; void main() { gl_Position = (inPosition * toCamera) * projection; c = inDiffuse; } }
pixelshader ps { in vec4 c; void main() { oColor = vec4(c.rgb * c.a, 1.0); } }
technique T { pass P0 { VertexShader = vs; PixelShader = ps; CullMode = None; ZWriteEnable = False;
    AlphaBlendEnable = True; SrcBlend = One; DestBlend = One; } }
)";

// Records the ordered batches handed over.
class CRecordingContext : public IRenderContext {
public:
    void addBatch(const CVector3<float>&, COrderedBatch& batch) override { batches.push_back(&batch); }
    std::vector<COrderedBatch*> batches;
};

// Tests draw in two ways: drawAlone calls the geometry directly, without a material, while the
// scene tests go through particle systems and their materials. In both, the draw counters are read
// after the draw and the ring's contents or the pixels show what was drawn.
class GeometryRender : public TrailFixture {
protected:
    CRefPtr<JMaterial2> material(const std::string& name, const char* text, std::uint32_t blend,
        const CVector4<float>& colour = CVector4<float>(1, 1, 1, 1))
    {
        // The material is made from effect text under a name in Shaders/. A blend word of 0 sends
        // a system's work to the state sorter as opaque, whatever blending the effect's own pass
        // sets.
        CRefPtr<JMaterial2> m(new JMaterial2(shader("Shaders/" + name, text).get()));
        m->setModeWord(JMaterial2::BlendMode, blend);
        // A plain text search decides whether the colour is set, so an effect must declare it
        // spelled exactly like this. The rain and two-pass effects have no such parameter, and
        // their colour argument goes unused.
        if (std::string(text).find("float4 colour;") != std::string::npos)
            m->setVectorParameter("colour", colour);
        return m;
    }

    // Draws geometry alone with the holder's frame applied.
    void drawAlone(JParticleGeometry& geometry)
    {
        advanceRenderFrame();
        camera->makeCurrent();
        // Counters start from zero here, so the values read after a call belong to that one draw.
        // The clock is not moved: a second call at the same time leaves them at 0.
        getRenderStats() = CRenderStats();
        beginScene();
        // Forgets the remembered frame first, so that applying the holder's frame really sets the
        // device's matrix instead of being taken as already done.
        forgetWorldTransform();
        applyWorldTransform(holder.get());
        geometry.drawParticles();
        endScene();
    }

    int now() const { return int(getClock().getTime()); }
};

TEST_F(GeometryRender, TrailQuadsRunFromTheStartOrSpanTheTrailLength)
{
    CRefPtr<JParticleTrail> trail(new JParticleTrail(10, 10000, 100.0f, CVector3<float>(0, 0, 0), 50));
    clockAt(1000);
    // Carried along x at 5 units per ms: trails ignore it.
    trail->emitParticle(facingRight({0, 0, 0}), -20, CVector3<float>(5000, 0, 0));
    // Born 200 ms ago, four times the trail length of 50 ms, so its tail has left the start; the
    // first particle, 20 ms old, still reaches back to it.
    trail->emitParticle(facingRight({0, 1, 0}), -200, CVector3<float>(5000, 0, 0));
    drawAlone(*trail);
    // Both quads go out in one call: two triangles and four vertices each.
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    EXPECT_EQ(getRenderStats().primitives, 4);
    EXPECT_EQ(getRenderStats().vertices, 8);
    EXPECT_EQ(fvf(), 0x102u);

    const auto v = ringVertices<JParticleTrail::CVertex>(8);
    const auto& particles = trail->getParticles();
    // The speed of 100 units a second is 0.1 a millisecond: 20 ms give 2 units and 50 ms give 5.
    // The second head has flown 20 units, so its tail is at 15.
    const float span[2] = {2.0f, 5.0f}; // 20 ms of flight, then exactly 50 ms
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("particle " + std::to_string(i));
        const JParticleTrail::CVertex* c = &v[i * 4];
        const auto& p = particles[i];
        const int age = now() - p.birth;
        // The expected head uses the particle's own velocity alone. Had the carried 5 units per ms
        // been added, the first head would be 100 units further on.
        const CVector3<float> head = p.start + p.velocity * float(age);
        EXPECT_NEAR((c[1].x + c[2].x) * 0.5f, head.x, 1e-4f);
        EXPECT_NEAR((c[1].y + c[2].y) * 0.5f, head.y, 1e-4f);
        // Corners 0 and 3 are the tail, 1 and 2 the head. Averaging a pair cancels the sideways
        // offset and leaves the point on the flight line.
        const float tailX = (c[0].x + c[3].x) * 0.5f;
        EXPECT_NEAR(head.x - tailX, span[i], 1e-4f);
        if (i == 0) {
            EXPECT_NEAR(tailX, p.start.x, 1e-5f) << "younger than the trail length: from the start";
        }
        // s = normalize((eye - head) x velocity) x 0.15, eye at (0, 0, -10).
        const CVector3<float> across(c[1].x - c[2].x, c[1].y - c[2].y, c[1].z - c[2].z);
        EXPECT_NEAR(across.getLength(), 0.3f, 1e-5f) << "half width 0.15";
        // For the first particle the head is at (2, 0, 0), so eye - head is (-2, 0, -10); crossed
        // with (0.1, 0, 0) that gives (0, -1, 0), and the edge is 0.3 long along -y. The second
        // head, at (20, 1, 0), tips the edge slightly towards z, leaving about -0.2985 in y.
        EXPECT_LT(across.y, -0.29f) << "mostly along -y";
        EXPECT_NEAR(across.x, 0.0f, 1e-5f) << "across the velocity";
        EXPECT_NEAR(c[0].y - c[3].y, across.y, 1e-5f) << "the same side at the tail";
        // u runs across the streak and v along it, 0 at the head and 1 at the tail, which is the
        // direction the tracer effect fades in.
        const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(c[k].u, uv[k][0]);
            EXPECT_EQ(c[k].v, uv[k][1]);
        }
    }

    // Drawn again at the same clock: nothing.
    drawAlone(*trail);
    EXPECT_EQ(getRenderStats().drawCalls, 0);

    // Particles at rest have no side: finite corners on their point.
    CRefPtr<JParticleTrail> still(new JParticleTrail(10, 10000, 0.0f, CVector3<float>(0, 0, 0), 50));
    // With zero velocity the cross product is zero too, and dividing by its length would give NaN
    // corners. This is a new geometry, so the earlier draw at the same clock value does not hold
    // it back.
    still->emitParticle(facingRight({1, 2, 3}), 0, {});
    still->emitParticle(facingRight({1, 2, 3}), 0, {});
    drawAlone(*still);
    for (const auto& c : ringVertices<JParticleTrail::CVertex>(8)) {
        EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
        EXPECT_NEAR(c.y, 2.0f, 0.1001f);
    }
}

TEST_F(GeometryRender, RainFadesWithDepthAndSaturatesBehindTheCamera)
{
    CRefPtr<JParticleRain> rain(new JParticleRain(10, 10000, 0.0f, CVector3<float>(0, 0, 0), 50));
    clockAt(2000);
    // 400 in front of the camera (at z -10), carried 1 unit per ms along x.
    rain->emitParticle(translation(0, 0, 390), -10, CVector3<float>(1000, 0, 0));
    // At z -20 it lies 10 units behind the camera, where the depth is negative and the fade cannot
    // be a plain quotient.
    rain->emitParticle(translation(0, 0, -20), 0, {});
    drawAlone(*rain);
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    EXPECT_EQ(getRenderStats().primitives, 2);
    EXPECT_EQ(getRenderStats().vertices, 4);
    EXPECT_EQ(fvf(), 0x42u);
    const auto v = ringVertices<JParticleRain::CVertex>(4);
    // Half of the full colour 0xFFC08040, channel by channel: 0xC0, 0x80 and 0x40 halve evenly,
    // while 255 gives 127.5 and is rounded to 0x80. In the tail 0x03 gives 1.5, rounded to 0x02.
    EXPECT_EQ(v[0].colour, 0x80604020u) << "head: k 0.5";
    EXPECT_EQ(v[1].colour, 0x80080302u) << "tail";
    // The particle's own speed is 0, so the 10 units come wholly from the carried motion: 10 ms at
    // 1 unit each.
    EXPECT_NEAR(v[0].x, rain->getParticles()[0].start.x + 10.0f, 1e-4f) << "rain adds the carried motion";
    EXPECT_EQ(v[2].colour, 0xFFFFFFFFu) << "behind the camera: saturated";
    EXPECT_EQ(v[3].colour, 0xFFFFFFFFu);

    // The huge factor checks the upper limit: 1e18 times a channel is far beyond a 32-bit integer,
    // so the value has to be held at 255 before it is converted.
    const struct {
        float k;
        std::uint32_t head, tail;
    } cases[] = {
        {0.5f, 0x80604020u, 0x80080302u},
        {1.0f, 0xFFC08040u, 0xFF100603u},
        {0.0f, 0, 0},
        {1e18f, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JParticleRain::headColour(c.k), c.head) << c.k;
        EXPECT_EQ(JParticleRain::tailColour(c.k), c.tail) << c.k;
    }
}

TEST_F(GeometryRender, AGeometryDrawsOncePerFrameClockValue)
{
    CRefPtr<JMaterial2> twoPasses = material("two.fx", kTwoPassEffect, 1);
    CRefPtr<JParticleTrail> shared(new JParticleTrail(10, 10000, 10.0f, CVector3<float>(0, 0, 0), 50));
    CRefPtr<JParticleSystem> a(new JParticleSystem(10, nullptr, shared.get(), twoPasses.get()));
    CRefPtr<JParticleSystem> b(new JParticleSystem(10, nullptr, shared.get(), twoPasses.get()));
    holder->insertChildAt(a.get(), 0);
    holder->insertChildAt(b.get(), 1);
    // With emission off, the one particle added by hand is the only one, and a change in the draw
    // count cannot come from new particles.
    a->emitting = b->emitting = false;
    shared->emitParticle(facingRight({0, 0, 0}), 0, {});
    drawScene();
    EXPECT_EQ(twoPasses->getPassCount(), 2);
    // Two systems with two passes each could ask the shared geometry to draw four times.
    EXPECT_EQ(getRenderStats().drawCalls, 1) << "two passes, two systems, one clock value";
    drawScene();
    EXPECT_EQ(getRenderStats().drawCalls, 0) << "another frame at the same clock";
    // clockAt counts from base, while the clock gives the full time, so base is taken off before
    // adding 1 ms. That smallest step is enough to let the geometry draw again.
    clockAt(int(getClock().getTime()) - base + 1);
    drawScene();
    EXPECT_EQ(getRenderStats().drawCalls, 1);
}

TEST_F(GeometryRender, AnOpaqueSystemIsQueuedThroughItsMaterialAndDrawsOnce)
{
    // Adding 0.25 over black gives 0.25 x 255, about 64. A second draw in the other pass or queue
    // would reach about 128, which the brightness check below tells apart.
    CRefPtr<JMaterial2> opaque = material("flat.fx", kFlatAddEffect, 0, CVector4<float>(0.25f, 0.25f, 0.25f, 1));
    CRefPtr<JParticleTrail> trail(new JParticleTrail(10, 10000, 40.0f, CVector3<float>(0, 0, 0), 100));
    CRefPtr<JParticleSystem> system(new JParticleSystem(10, nullptr, trail.get(), opaque.get()));
    holder->insertChildAt(system.get(), 0);
    // At 40 units a second, 50 ms carry the head 2 units, from x -2 to 0. That is younger than the
    // trail length of 100 ms, so the streak starts at -2.
    trail->emitParticle(facingRight({-2, 0, 0}), -50, {});

    D3DVIEWPORT9 viewport{0, 0, kViewWidth, kViewHeight, 0, 1};
    device->SetViewport(&viewport);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    advanceRenderFrame();
    camera->makeCurrent();
    beginScene();
    CStateSorter sorter;
    setCurrentStateSorter(&sorter);
    CRecordingContext context;
    getRenderStats() = CRenderStats();
    system->render(true, context);
    EXPECT_TRUE(context.batches.empty()) << "never by distance";
    EXPECT_EQ(getRenderStats().drawCalls, 0) << "queued, not drawn yet";
    // The queued work is drawn here, so this has to come before the scene ends and while the
    // sorter is still the current one.
    sorter.flush();
    setCurrentStateSorter(nullptr);
    endScene();
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    // Back at 0, every material opened during the flush has been closed again.
    EXPECT_EQ(getMaterialNestingDepth(), 0);
    const std::vector<std::uint32_t> pixels = readBack();
    int brightest = 0, lit = 0;
    for (std::uint32_t p : pixels) {
        // The lowest byte is blue; the colour has equal red, green and blue, so one channel is
        // enough.
        brightest = std::max(brightest, int(p & 0xFF));
        lit += (p & 0xFF) > 0 ? 1 : 0;
    }
    EXPECT_GT(lit, 20) << "the streak is drawn";
    EXPECT_NEAR(brightest, 64, 2) << "0.25 added once, not twice";
    expectBlackEdges(pixels);

    // Two passes: the sorted draw opens the effect once per batch and the
    // system's own pass loop runs both; the geometry still draws once.
    CRefPtr<JMaterial2> twoPasses = material("two.fx", kTwoPassEffect, 0);
    CRefPtr<JParticleSystem> second(new JParticleSystem(10, nullptr, trail.get(), twoPasses.get()));
    // The second system shares the trail, which has already drawn at the old clock value; without
    // this step the expected single draw would be missing.
    clockAt(int(getClock().getTime()) - base + 1);
    advanceRenderFrame();
    camera->makeCurrent();
    beginScene();
    setCurrentStateSorter(&sorter);
    getRenderStats() = CRenderStats();
    second->render(true, context);
    sorter.flush();
    setCurrentStateSorter(nullptr);
    endScene();
    EXPECT_TRUE(context.batches.empty());
    EXPECT_EQ(twoPasses->getPassCount(), 2);
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    EXPECT_EQ(getMaterialNestingDepth(), 0);
}

TEST_F(GeometryRender, NoDrawReservesMoreThanTheRingHolds)
{
    // Both geometries hold more than one draw may take. At 20 bytes a trail vertex, 6553 quads
    // need 524240 bytes and one more would pass 524288; at 16 bytes a rain vertex, 16384 lines
    // fill 524288 exactly.
    CRefPtr<JParticleTrail> trail(new JParticleTrail(7000, 10000, 10.0f, CVector3<float>(0, 0, 0), 50));
    CRefPtr<JParticleRain> rain(new JParticleRain(17000, 10000, 10.0f, CVector3<float>(0, 0, 0), 50));
    for (int i = 0; i < 17000; ++i) {
        if (i < 7000)
            trail->emitParticle(facingRight({0, 0, 0}), 0, {});
        rain->emitParticle(facingRight({0, 0, 0}), 0, {});
    }
    ASSERT_NO_THROW(drawAlone(*trail));
    // The particles past the limit are left out of the draw without an exception. drawAlone clears
    // the counters, so the rain's count below does not include these vertices.
    EXPECT_EQ(getRenderStats().vertices, 4 * 6553);
    ASSERT_NO_THROW(drawAlone(*rain));
    EXPECT_EQ(getRenderStats().vertices, 2 * 16384);
}

TEST_F(GeometryRender, TracerStreaksFromAnEmitter)
{
    // Bottom left, aiming right and up, the streaks fanning upwards.
    CMatrix aim = CMatrix::createRotationY(float(M_PI / 2));
    D3DXMATRIX tilt;
    // Turned first to face +x, the gun then tips by 0.35 radians, about 20 degrees, from +x
    // towards +y. Its position is written afterwards so that the tilt does not move it.
    D3DXMatrixRotationZ(&tilt, 0.35f);
    aim = aim * CMatrix(tilt);
    aim._41 = -6.0f;
    aim._42 = -3.5f;
    CRefPtr<JNode> gun(new JNode(aim));
    holder->insertChildAt(gun.get(), 0);
    CRefPtr<JParticleTrail> tracers(new JParticleTrail(50, 400, 30.0f, CVector3<float>(0, 2.0f, 3.0f), 120));
    CRefPtr<JParticleSystem> system(new JParticleSystem(60, gun.get(), tracers.get(),
        material("tracer.fx", kTracerEffect, 2, CVector4<float>(1.0f, 0.8f, 0.35f, 1)).get()));
    holder->insertChildAt(system.get(), 1);
    // A fixed seed, set before the first frame moves, makes the random spread repeat from run to
    // run, as the comparison with a stored image needs. The Brak:: prefix keeps the call apart
    // from the C library's srand.
    Brak::srand(7);
    for (int i = 0; i < 40; ++i)
        frameMove(20);
    // Stops the test before drawing if too few particles live, so that a failing emitter is not
    // reported as a wrong image.
    ASSERT_GT(tracers->getParticles().size(), 5u);
    const std::vector<std::uint32_t> pixels = drawScene();
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    expectBlackEdges(pixels);
    expectReference("tracers.png", pixels);
}

TEST_F(GeometryRender, RainLines)
{
    // Above the view, 25 ahead of the origin, raining down and outwards.
    D3DXMATRIX down;
    // A quarter turn about x takes the forward axis +z to -y, so the emitter points straight down.
    // The position is again written into the finished matrix.
    D3DXMatrixRotationX(&down, float(M_PI / 2));
    CMatrix cloud(down);
    cloud._42 = 6.0f;
    cloud._43 = 25.0f;
    CRefPtr<JNode> emitter(new JNode(cloud));
    holder->insertChildAt(emitter.get(), 0);
    CRefPtr<JParticleRain> rain(new JParticleRain(200, 700, 25.0f, CVector3<float>(14.0f, 8.0f, 2.0f), 80));
    CRefPtr<JParticleSystem> system(
        new JParticleSystem(15, emitter.get(), rain.get(), material("rain.fx", kRainEffect, 2).get()));
    holder->insertChildAt(system.get(), 1);
    Brak::srand(3);
    // 50 steps of 20 ms make one second of rain before the picture is taken.
    for (int i = 0; i < 50; ++i)
        frameMove(20);
    ASSERT_GT(rain->getParticles().size(), 20u);
    const std::vector<std::uint32_t> pixels = drawScene();
    // All lines share one call, however many particles are alive.
    EXPECT_EQ(getRenderStats().drawCalls, 1);
    expectBlackEdges(pixels);
    expectReference("rain.png", pixels);
}

} // namespace
