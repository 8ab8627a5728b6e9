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
    const CVector3<float>& b = f.streak;
    for (const CVector3<float>& offset : drops) {
        // The drops wrap round a cube centred on the eye.
        const CVector3<float> p(wrapped(f.phase.x + offset.x) - 0.5f, wrapped(f.phase.y + offset.y) - 0.5f,
            wrapped(f.phase.z + offset.z) - 0.5f);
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
