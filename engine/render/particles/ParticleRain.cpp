/*
 * Turns the queued drops into one line list per draw. Positions are worked out from the birth
 * state and the age at the current clock, after expire has dropped the dead and refused a repeat
 * at the same clock value. The vertices go into a dynamic buffer, whose returned base index tells
 * the draw call where they begin. Depth in camera space sets the brightness that the colour
 * helpers pack into each line end.
 */
#include "engine/render/particles/ParticleRain.h"

#include "engine/core/scene/Node.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"

#include <algorithm>
#include <cmath>

namespace Brak {

namespace {

constexpr UINT vertexStride = 16;
constexpr DWORD vertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;

static_assert(sizeof(JParticleRain::CVertex) == vertexStride);

std::uint32_t pack(float a, float r, float g, float b)
{
    return JParticleRain::packChannel(a) << 24 | JParticleRain::packChannel(r) << 16 |
           JParticleRain::packChannel(g) << 8 | JParticleRain::packChannel(b);
}

} // namespace

JParticleRain::JParticleRain(std::uint32_t count, int lifetimeMs, float speedValue,
    const CVector3<float>& spreadValue, int trailLengthMs)
    : JParticleStream(count, lifetimeMs, speedValue, spreadValue, trailLengthMs)
{
}

JParticleRain::JParticleRain(const JParticleRain& other, CloneMap* cloneMap) : JParticleStream(other, cloneMap) {}

JParticleRain::~JParticleRain() = default;

void JParticleRain::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

std::uint32_t JParticleRain::packChannel(float x)
{
    if (x >= 1.0f)
        return 255;
    if (!(x > 0.0f))
        return 0;
    // Half gives 127.5 + 0.5 = 128, and a value just under 1 gives 255, so the result fits its
    // byte and pack needs no mask.
    return static_cast<std::uint32_t>(std::nearbyint(x * 255.0f + 0.5f));
}

// Channels saturate one by one, so near drops whiten: k 0.5 gives A 128, R 96, G 64, B 32, while k
// 2 gives 255, 255, 255, 128.
std::uint32_t JParticleRain::headColour(float k) { return pack(k, 0.75f * k, 0.5f * k, 0.25f * k); }

std::uint32_t JParticleRain::tailColour(float k) { return pack(k, 0.06f * k, 0.02f * k, 0.008f * k); }

void JParticleRain::drawParticles()
{
    if (!expire())
        return;
    const int now = static_cast<int>(getClock().getTime());
    const std::size_t total = particles.size();
    const std::size_t n = std::min(total, maxDrawnParticles);
    const auto first = particles.cbegin() + static_cast<std::ptrdiff_t>(total - n);

    const CMatrix* m = JNode::getCameraSpaceMatrix(getAppliedFrame());
    auto* vertex = static_cast<CVertex*>(lockDynamicVertices(static_cast<UINT>(2 * n), vertexStride));
    const int length = trailLength.getValueOr(0);
    for (auto it = first; it != particles.cend(); ++it) {
        const CParticle& p = *it;
        const int age = now - p.birth;
        const CVector3<float> carried = p.start + p.carrierVelocity * static_cast<float>(age);
        const CVector3<float> head = carried + p.velocity * static_cast<float>(age);
        const int back = age - length;
        // Until a drop is older than the trail length, its line ends at the birth point moved by
        // the carrier. With length 50, age 80 ends it where the drop's own motion had brought it
        // at age 30.
        const CVector3<float> tail = back < 0 ? carried : carried + p.velocity * static_cast<float>(back);
        const float z = m ? head.x * m->_13 + head.y * m->_23 + head.z * m->_33 + m->_43 : head.z;
        // At or behind the camera plane the huge k saturates the channels, and a depth of 0 is not
        // divided by.
        const float k = z > 0.0f ? 200.0f / z : 1e18f;
        *vertex++ = {head.x, head.y, head.z, headColour(k)};
        *vertex++ = {tail.x, tail.y, tail.z, tailColour(k)};
    }
    const int base = unlockDynamicVertices();

    IDirect3DDevice9& device = requireDevice();
    beginScene();
    device.SetFVF(vertexFormat);
    setDynamicVertexStream(0, vertexStride);
    device.DrawPrimitive(D3DPT_LINELIST, static_cast<UINT>(base), static_cast<UINT>(n));
    CRenderStats& stats = getRenderStats();
    stats.drawCalls += 1;
    stats.primitives += static_cast<int>(n);
    stats.vertices += static_cast<int>(2 * n);
}

} // namespace Brak
