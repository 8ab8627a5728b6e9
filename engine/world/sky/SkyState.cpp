// The blended time-of-day state of the horizon: the weather's Day, Sunset
// and Night values mixed for the sun angle, the sun matrix, the sun disc,
// the cloud colour, the stars and the moon. Rebuilt once per invalidation.
#include "engine/world/sky/Horizon.h"

#include "engine/core/math/Scalar.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/com/ComSupport.h"

#include <algorithm>
#include <cmath>

namespace Brak {

namespace {

constexpr float pi = 3.1415927f;
constexpr float twoOverPi = 0.63661975f;
constexpr float twoDegrees = 0.034906585f;

CMatrix rotationX(float angle)
{
    CMatrix m;
    D3DXMatrixRotationX(&m, angle);
    return m;
}

CMatrix rotationZ(float angle)
{
    CMatrix m;
    D3DXMatrixRotationZ(&m, angle);
    return m;
}

// Row vector times matrix, with the translation in the fourth row; w is dropped undivided, so m
// must not be a projection.
CVector3<float> transformPoint(const CVector3<float>& p, const CMatrix& m)
{
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
        p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}

// 0..1 to a byte, rounded; any input, NaN included, gives 0..255.
D3DCOLOR toByte(float c) { return static_cast<D3DCOLOR>(clampUnit(c) * 255.0f + 0.5f); }

// The four corners (100, +-r, +-r) turned by m, in fan order.
void writeQuadCorners(JHorizon::CSkyVertex* out, float r, const CMatrix& m)
{
    const float corners[4][2] = {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
    for (int i = 0; i < 4; ++i) {
        const CVector3<float> p = transformPoint(CVector3<float>(100.0f, corners[i][0], corners[i][1]), m);
        out[i].x = p.x;
        out[i].y = p.y;
        out[i].z = p.z;
    }
}

struct CStarVertex {
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD starVertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE;

} // namespace

float angleFromZenith(float angle)
{
    float a = std::fabs(angle);
    if (a > pi) {
        a = std::fmod(a, 2.0f * pi);
        if (a > pi)
            a = 2.0f * pi - a;
    }
    return a;
}

float timeOfDayFactor(float angle, float power)
{
    const float a = angleFromZenith(angle);
    // Both halves reach 0 at the horizon, so the weight does not jump there. With power 2, 45
    // degrees gives 1 - 0.5^2 = 0.75.
    if (a < pi / 2.0f)
        return 1.0f - std::pow(a * twoOverPi, power);
    // Below the horizon the exponent is power squared: with power 2, 135 degrees gives 0.5^4 - 1 =
    // -0.9375. The max keeps rounding near pi from handing pow a negative base.
    const float y = std::max(0.0f, (pi - a) * twoOverPi);
    return std::pow(std::pow(y, power), power) - 1.0f;
}

CMatrix farPlaneProjection(const CMatrix& p)
{
    CMatrix out = p;
    // After the divide by w the depth is k at any distance, so depth testing cannot order things
    // drawn with this matrix among themselves.
    constexpr float k = 0.99998474f;
    out._13 = p._14 * k;
    out._23 = p._24 * k;
    out._33 = p._34 * k;
    out._43 = p._44 * k + 1e-37f;
    return out;
}

// Sunset is the pivot: positive t moves towards Day, negative t towards Night, so t = -0.25 gives
// three quarters Sunset and one quarter Night.
CVector3<float> JHorizon::blendTimeOfDay(const CWeather::PerTimeOfDay& v, float t)
{
    const CVector3<float>& sunset = v[1];
    if (t >= 0.0f)
        return sunset + (v[0] - sunset) * t;
    return sunset + (v[2] - sunset) * -t;
}

float JHorizon::blendTimeOfDay(const std::array<float, 3>& v, float t)
{
    if (t >= 0.0f)
        return v[1] + (v[0] - v[1]) * t;
    return v[1] + (v[2] - v[1]) * -t;
}

CVector3<float> JHorizon::blendByTimeOfDay(const CWeather::PerTimeOfDay& values)
{
    // Works from the current sun angle and weather rather than the stored state, so it needs no
    // update first; a missing angle counts as overhead.
    return blendTimeOfDay(values, timeOfDayFactor(sunAngle.getValueOr(0.0f), currentWeather.hazeGradientPower));
}

CVector3<float> JHorizon::skyColorAt(float theta, float gamma) const
{
    const CTimeOfDay& s = timeOfDay;
    const CWeather& w = currentWeather;
    // f is 1 at the zenith and 0 from the horizon down. It mixes haze into sky colour and also
    // sets the exponent g of the sun's glow.
    const float f = timeOfDayFactor(std::min(theta, pi / 2.0f), s.hazePower);
    const float g = (w.sunGradientPower - w.sunHazeGradientPower) * f + w.sunHazeGradientPower;
    // The factor turns gamma into a share of a full turn, at most 0.5, so the base of the power
    // stays within 0.5..1: with g = 4 the glow is 1 towards the sun and 0.0625 opposite it.
    const float h = std::pow(1.0f - gamma * 0.15915494f, g);
    const CVector3<float> base = s.blendedHazeColor + (s.blendedSkyColor - s.blendedHazeColor) * f;
    return base + (s.blendedSunColor - base) * h;
}

void JHorizon::updateTimeOfDay()
{
    if (CDependentObject::isValid())
        return;
    ensureValid();
    const float a = sunAngle.getValueOr(0.0f);
    const float zenith = angleFromZenith(a);
    const CWeather& w = currentWeather;
    CTimeOfDay& s = timeOfDay;
    ++s.updates;

    s.sunMatrix = rotationX(pi / 2.0f) * rotationZ(a);
    s.hazePower = w.hazeGradientPower;
    s.t = timeOfDayFactor(a, w.hazeGradientPower);
    s.blendedCloudColor = blendTimeOfDay(w.cloudColor, s.t);
    s.blendedHazeColor = blendTimeOfDay(w.hazeColor, s.t);
    s.blendedSkyColor = blendTimeOfDay(w.skyColor, s.t);
    s.blendedSunColor = blendTimeOfDay(w.sunColor, s.t);
    s.blendedSunDiskColor = blendTimeOfDay(w.sunDiskColor, s.t);
    s.blendedSunSize = blendTimeOfDay(w.sunSize, s.t);
    s.blendedAmbientLight = blendTimeOfDay(w.ambientLightColor, s.t);
    s.blendedSunLight = blendTimeOfDay(w.sunLightColor, s.t);

    // The flat layer and the puffs take the cloud colour.
    const CVector4<float> cloud(s.blendedCloudColor.x, s.blendedCloudColor.y, s.blendedCloudColor.z, 1.0f);
    for (JMaterial2* m : {flatCloudMaterial.get(), puffMaterial.get()})
        if (m)
            m->setVectorParameter("ambientAndDiffuse", cloud);

    // Without a device the numbers, visible stars included, are still computed; only the buffer
    // writes are skipped.
    const bool haveDevice = getDevice() != nullptr;

    // The sun disc and the cloud layer's colours. The buffer is managed and
    // locked without discarding: the layer's rim alphas stay.
    if (haveDevice && skyVertices) {
        void* data = nullptr;
        // The range is vertices 87 to 363: four for the sun disc, then 273 of the cloud layer, so
        // v[4] is vertex 91.
        checkDirectX(skyVertices->Lock(87 * sizeof(CSkyVertex), 277 * sizeof(CSkyVertex), &data, 0));
        auto* v = static_cast<CSkyVertex*>(data);
        // The quad stands 100 away, and its half side adds 2 degrees to the sun's size, the margin
        // over which JSunImage fades.
        const float r = 100.0f * std::sin(s.blendedSunSize + twoDegrees);
        // The quad's centre (100, 0, 0) turns to 100 (-sin a, cos a, 0), straight against the sun
        // matrix's z axis; at a = 0 that is overhead.
        writeQuadCorners(v, r, rotationZ(a + pi / 2.0f));
        const D3DCOLOR rgb = toByte(s.blendedCloudColor.x) << 16 | toByte(s.blendedCloudColor.y) << 8 |
            toByte(s.blendedCloudColor.z);
        for (UINT i = 4; i < 277; ++i)
            v[i].colour = (v[i].colour & 0xFF000000) | rgb;
        skyVertices->Unlock();
    }

    // Night: stars and moon fade in from 75 to 105 degrees.
    s.nightFactor = std::clamp((zenith - 1.3089969f) * 1.9098593f, 0.0f, 1.0f);
    // With the sun at 90 degrees the night factor is 0.5; a dimming of 2 makes the divisor 1, so
    // the scale is 0.025 and the moon's alpha 0.25.
    s.starScale = s.nightFactor * s.nightFactor * 0.1f / (w.starDimming * 0.3f + 0.4f);
    s.moonAlpha = s.starScale * 10.0f;

    const float moon = moonAngle.getValueOr(3.1415927f);
    s.visibleStars.clear();
    for (const std::array<float, 3>& star : stars) {
        const float azimuth = star[0] * (pi / 180.0f);
        const float elevation = star[1] * (pi / 180.0f);
        // A star is dimmed as the sun's disc would be at the same height, so the elevation is
        // first turned into an angle from the zenith.
        const CVector3<float> c = blendTimeOfDay(w.sunDiskColor, timeOfDayFactor(pi / 2.0f - elevation, s.hazePower));
        const float m = std::max({c.x, c.y, c.z});
        const float brightness = std::sqrt(star[2]) * m * m * s.starScale * 25.0f;
        // Nothing within 2 degrees of the moon's strips.
        if (elevation > 0.0f && brightness > 0.05f && std::fabs(azimuth - pi) > twoDegrees &&
            std::fabs(elevation - moon) > twoDegrees)
            s.visibleStars.push_back({azimuth, elevation, brightness});
    }
    // A buffer of zero bytes cannot be created. With no visible stars an earlier buffer stays, so
    // visibleStars, not the buffer, tells whether there are any.
    if (haveDevice && !s.visibleStars.empty()) {
        const auto count = static_cast<UINT>(s.visibleStars.size());
        starVertices = nullptr;
        IDirect3DVertexBuffer9* vb = nullptr;
        checkDirectX(requireDevice().CreateVertexBuffer(count * sizeof(CStarVertex), D3DUSAGE_WRITEONLY | D3DUSAGE_POINTS,
            starVertexFormat, D3DPOOL_DEFAULT, &vb, nullptr));
        if (!vb)
            raiseComError(E_POINTER);
        starVertices.Attach(vb);
        void* data = nullptr;
        checkDirectX(starVertices->Lock(0, 0, &data, D3DLOCK_DISCARD));
        auto* out = static_cast<CStarVertex*>(data);
        for (const CTimeOfDay::CStar& star : s.visibleStars) {
            const float ce = std::cos(star.elevation);
            const auto alpha = toByte(star.brightness);
            *out++ = {ce * std::cos(star.azimuth), std::sin(star.elevation), ce * std::sin(star.azimuth),
                alpha << 24 | 0xFFFFFF};
        }
        starVertices->Unlock();
    }

    // moonAlpha can pass 1: a dimming of 0 at full night makes it 2.5, which toByte clamps to 255.
    const D3DCOLOR moonAlphaByte = toByte(s.moonAlpha);
    s.moonColour = moonAlphaByte << 24 | 0xFFE5B2;
    if (haveDevice && quadVertices) {
        void* data = nullptr;
        checkDirectX(quadVertices->Lock(0, 0, &data, 0));
        auto* v = static_cast<CSkyVertex*>(data);
        writeQuadCorners(v, 100.0f * std::sin(twoDegrees), CMatrix::createRotationY(pi) * rotationZ(moon));
        for (int i = 0; i < 4; ++i)
            v[i].colour = s.moonColour;
        quadVertices->Unlock();
    }

    // Set last, so a Direct3D call that throws above leaves this line unreached.
    CDependentObject::setValid(true);
}

} // namespace Brak
