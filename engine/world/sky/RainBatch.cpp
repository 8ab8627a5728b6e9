// The rain streaks: the horizon's fixed drop offsets spread over a cube
// round the eye, falling at the weather's speed and wrapping inside the
// cube, each drawn as a quad stretched along its apparent motion. Written
// straight into the dynamic vertex ring each frame: nothing is allocated.
#include "engine/world/sky/Horizon.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/d3d9/PassProfile.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Brak {

namespace {

// The fractional part, kept below 1 when a tiny negative value rounds up.
// Within 2^23 the whole part comes from a conversion, which needs no call.
float wrapped(float v)
{
    float f;
    if (std::fabs(v) < 8388608.0f) {
        f = v - static_cast<float>(static_cast<std::int32_t>(v));
        if (f < 0.0f)
            f += 1.0f;
    } else {
        f = v - std::floor(v);
    }
    return f < 1.0f ? f : 0.0f;
}

// Four floats, each operation done lane by lane as on a single float.
typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));

F4 splat(float f) { return F4{f, f, f, f}; }

F4 load(const float* p)
{
    F4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

F4 sqrt(F4 v)
{
#if defined(__SSE__)
    return __builtin_ia32_sqrtps(v);
#else
    return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// wrapped on each lane: the whole part by a conversion within 2^23; beyond
// it a float is whole and the fraction 0.
F4 wrapped(F4 v)
{
    const I4 small = (v < splat(8388608.0f)) & (v > splat(-8388608.0f));
    F4 f = v - __builtin_convertvector(__builtin_convertvector(v, I4), F4);
    f = f < splat(0.0f) ? f + splat(1.0f) : f;
    return (small & (f < splat(1.0f))) ? f : splat(0.0f);
}

// The 4 x 4 block of lanes a, b, c, d turned: row i holds lane i of each.
void transpose(F4* rows, F4 a, F4 b, F4 c, F4 d)
{
    const F4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const F4 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    rows[0] = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    rows[1] = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    rows[2] = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    rows[3] = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

} // namespace

bool JHorizon::CRainBatch::makeFrame(CFrame& out, const CWeather& w, std::size_t count, float seconds,
    const CVector3<float>& eye, const CVector3<float>& velocity)
{
    out.eye = eye;
    out.edge = std::pow(static_cast<float>(count) / w.rainDensity, 0.3333333f);
    const CVector3<float> fall = w.rainSpeed * seconds - eye;
    out.phase = CVector3<float>(fall.x / out.edge, fall.y / out.edge, fall.z / out.edge);
    const CVector3<float> blur = (velocity + w.rainSpeed) * (static_cast<float>(w.rainBlurTimeMs) * 0.001f);
    const float blurLength = blur.getLength();
    if (!(blurLength >= 1e-6f))
        return false;
    out.streak = blur + blur * (w.rainDropSize / blurLength);
    // Longer streaks are fainter.
    out.alphaScale = w.rainDropSize / out.streak.getLength();
    return true;
}

void JHorizon::CRainBatch::writeStreaks(CRainVertex* v, const std::vector<CVector3<float>>& drops, const CFrame& f,
    float dropSize)
{
    static_assert(sizeof(CRainVertex) == 5 * sizeof(float));
    const CVector3<float>& b = f.streak;
    const CVector3<float>* offset = drops.data();
    const CVector3<float>* const end = offset + drops.size();
    // Four drops at a time, each lane making the float operations of one
    // drop below, in the same order.
    const F4 one = splat(1.0f), zero = splat(0.0f);
    const F4 phaseX = splat(f.phase.x), phaseY = splat(f.phase.y), phaseZ = splat(f.phase.z);
    const F4 bx = splat(b.x), by = splat(b.y), bz = splat(b.z);
    const F4 eyeX = splat(f.eye.x), eyeY = splat(f.eye.y), eyeZ = splat(f.eye.z);
    const F4 edge = splat(f.edge), size = splat(dropSize), half = splat(0.5f);
    for (; end - offset >= 4; offset += 4, v += 16) {
        // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3 apart into x, y and z.
        const F4 l0 = load(&offset[0].x), l1 = load(&offset[1].y), l2 = load(&offset[2].z);
        const F4 ox = __builtin_shufflevector(__builtin_shufflevector(l0, l1, 0, 3, 6, 6), l2, 0, 1, 2, 5);
        const F4 oy = __builtin_shufflevector(__builtin_shufflevector(l0, l1, 1, 4, 7, 7), l2, 0, 1, 2, 6);
        const F4 oz = __builtin_shufflevector(__builtin_shufflevector(l0, l1, 2, 5, 5, 5), l2, 0, 1, 4, 7);
        const F4 px = wrapped(phaseX + ox) - half, py = wrapped(phaseY + oy) - half, pz = wrapped(phaseZ + oz) - half;
        F4 sx = py * bz - pz * by, sy = pz * bx - px * bz, sz = px * by - py * bx;
        const F4 sideLength = sqrt(sx * sx + sy * sy + sz * sz);
        const F4 scale = size / sideLength;
        const I4 wide = sideLength > zero;
        sx = wide ? sx * scale : zero;
        sy = wide ? sy * scale : zero;
        sz = wide ? sz * scale : zero;
        const F4 cx = eyeX + px * edge, cy = eyeY + py * edge, cz = eyeZ + pz * edge;
        const F4 csx = cx + sx, csy = cy + sy, csz = cz + sz;
        // Each drop's twenty floats as five rows of four, the lanes turned
        // into rows.
        F4 rows[5][4];
        transpose(rows[0], cx, cy, cz, one);
        transpose(rows[1], one, csx, csy, csz);
        transpose(rows[2], one, zero, csx + bx, csy + by);
        transpose(rows[3], csz + bz, zero, zero, cx + bx);
        transpose(rows[4], cy + by, cz + bz, zero, one);
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 5; ++k)
                std::memcpy(reinterpret_cast<char*>(v + 4 * i) + sizeof(F4) * k, &rows[k][i], sizeof(F4));
    }
    for (; offset != end; ++offset) {
        // The drops wrap round a cube centred on the eye.
        const CVector3<float> p(wrapped(f.phase.x + offset->x) - 0.5f, wrapped(f.phase.y + offset->y) - 0.5f,
            wrapped(f.phase.z + offset->z) - 0.5f);
        // A drop seen straight along its streak gets a zero-width quad.
        CVector3<float> side = p.cross(b);
        const float sideLength = side.getLength();
        side = sideLength > 0.0f ? side * (dropSize / sideLength) : CVector3<float>();
        const CVector3<float> c = f.eye + p * f.edge;
        const CVector3<float> cs = c + side;
        *v++ = {c.x, c.y, c.z, 1.0f, 1.0f};
        *v++ = {cs.x, cs.y, cs.z, 1.0f, 0.0f};
        *v++ = {cs.x + b.x, cs.y + b.y, cs.z + b.z, 0.0f, 0.0f};
        *v++ = {c.x + b.x, c.y + b.y, c.z + b.z, 0.0f, 1.0f};
    }
}

void JHorizon::CRainBatch::draw()
{
    d3d9::CPassScope pass("particles and trails");
    JHorizon& h = *horizon;
    const CWeather& w = h.currentWeather;
    const std::vector<CVector3<float>>& drops = h.rainDrops;
    if (drops.empty() || !h.rainMaterial)
        return;

    // The eye and its velocity in the horizon's frame.
    CVector3<float> velocity = h.updateVelocity();
    CVector3<float> eye;
    if (const CMatrix* m = getInverseCameraSpaceMatrix(&h)) {
        eye = CVector3<float>(m->_41, m->_42, m->_43);
        transformNormal(velocity, CVector3<float>(velocity), *m);
    }
    CFrame frame;
    const float seconds = static_cast<float>(getClock().getTime()) * 0.001f;
    if (!makeFrame(frame, w, drops.size(), seconds, eye, velocity))
        return;

    CVector4<float> colour = w.rainColor;
    colour.w *= frame.alphaScale;
    h.rainMaterial->setVectorParameter("color", colour);

    const auto count = static_cast<UINT>(drops.size());
    writeStreaks(static_cast<CRainVertex*>(lockDynamicVertices(4 * count, sizeof(CRainVertex))), drops, frame,
        w.rainDropSize);
    const int first = unlockDynamicVertices();

    IDirect3DDevice9& device = requireDevice();
    beginScene();
    device.SetFVF(rainVertexFormat);
    setDynamicVertexStream(0, sizeof(CRainVertex));
    setQuadIndices(count);
    JMaterial2& material = *h.rainMaterial;
    material.beginPasses(&h, 0);
    while (material.nextPass()) {
        device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, first, 0, 4 * count, 0, 2 * count);
        CRenderStats& stats = getRenderStats();
        stats.drawCalls += 1;
        stats.transparentPrimitives += static_cast<int>(2 * count);
        stats.transparentVertices += static_cast<int>(4 * count);
    }
    material.endPasses();
}

} // namespace Brak
