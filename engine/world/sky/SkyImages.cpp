/*
 * Fills four small textures on the CPU with colours taken from a horizon. Validation registers a
 * picture with the horizon's sun angle and evaluates it; evaluation refreshes the horizon's
 * blended state, lets the subclass paint into a scratch buffer and copies that into the texture.
 * The refresh has to come first, because the paint methods read the state as it stands. The three
 * sky pictures share one colour function and differ in how a texel becomes a direction.
 */
#include "engine/world/sky/SkyImages.h"

#include "engine/core/math/Scalar.h"
#include "engine/render/core/DirectXException.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/world/sky/Horizon.h"
#include "platform/com/ComSupport.h"
#include "platform/d3dx9/D3DXTex.h"

#include <algorithm>
#include <cmath>

namespace Brak {

namespace {

constexpr float pi = 3.1415927f;

std::uint32_t channel(float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 255.0f)); }

// The cap's and the sun's square-to-disc map: heading phi and radius rho
// (in units of the square's half side) of the point x, y.
void squareToDisc(float x, float y, float& phi, float& rho)
{
    // The larger coordinate gives the radius and the ratio of the two the heading within a
    // quarter, so concentric squares become circles: (1, 0.5) gives heading pi / 8 and radius 1,
    // while (-1, 1) goes to the y branches and gives 3 pi / 4.
    if (std::fabs(x) > std::fabs(y)) {
        if (x > 0.0f) {
            phi = (y / x) * (pi / 4.0f);
            rho = x;
        } else {
            phi = (y / x) * (pi / 4.0f) + pi;
            rho = -x;
        }
    } else if (y == 0.0f) {
        // Only the centre gets here; the branches below would divide 0 by 0.
        phi = 0.0f;
        rho = 0.0f;
    } else if (y > 0.0f) {
        phi = pi / 2.0f - (x / y) * (pi / 4.0f);
        rho = y;
    } else {
        phi = 3.0f * pi / 2.0f - (x / y) * (pi / 4.0f);
        rho = -y;
    }
}

} // namespace

// The horizon is kept as a plain pointer, with no reference counted, so it must outlive the
// picture.
JSkyImageBase::JSkyImageBase(JHorizon& owner, UINT w, UINT h) : horizon(&owner), width(w), height(h) {}

JSkyImageBase::JSkyImageBase(const JSkyImageBase& source, CloneMap* cloneMap)
    : JAbstractValue(source, cloneMap), horizon(source.horizon), width(source.width), height(source.height)
{
}

JSkyImageBase::~JSkyImageBase() = default;

std::uint32_t JSkyImageBase::packColour(const CVector3<float>& c)
{
    const auto byte = [](float v) {
        return static_cast<std::uint32_t>(std::nearbyint(255.0f * clampUnit(v)));
    };
    return 0xFF000000u | byte(c.x) << 16 | byte(c.y) << 8 | byte(c.z);
}

float JSkyImageBase::columnHeading(UINT i, UINT w)
{
    // The turn is divided among w - 4 columns, so w must be above 4. At w = 128 column 124 lies at
    // 124.5 steps, half a step past a full turn, and so matches column 0.
    const float step = 2.0f * pi / static_cast<float>(w - 4);
    if (i > w - 4)
        return (static_cast<float>(w) - 4.5f) * step;
    return (static_cast<float>(i) + 0.5f) * step;
}

float JSkyImageBase::angleToSun(float theta, float phi, float sunZenith)
{
    const float c = std::cos(theta) * std::cos(sunZenith) + std::sin(theta) * std::sin(sunZenith) * std::cos(phi);
    // Rounding can carry the cosine just past 1 when the two directions coincide, and acos would
    // then return NaN.
    return std::acos(std::clamp(c, -1.0f, 1.0f));
}

float JSkyImageBase::sunZenith() const
{
    const float* a = horizon->getSunAngle();
    return angleFromZenith(a ? *a : 0.0f);
}

void JSkyImageBase::onCreateDevice()
{
    IDirect3DTexture9* created = nullptr;
    checkDirectX(D3DXCreateTexture(&requireDevice(), width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &created));
    _com_ptr_t<IDirect3DTexture9> texture;
    texture.Attach(created);
    setComValue(_com_ptr_t<IDirect3DBaseTexture9>(static_cast<IDirect3DBaseTexture9*>(texture)));
    // The new texture is blank: the next reader paints it.
    setValid(false);
}

void JSkyImageBase::validate()
{
    JAbstractValue::validate();
    // The component is remembered so that invalidate unregisters from this same one.
    sunAngleValue = horizon->getSunAngleComponent();
    if (sunAngleValue)
        addTo(*sunAngleValue);
    // Without a device there is nothing to paint yet.
    if (value)
        evaluate();
}

void JSkyImageBase::invalidate()
{
    if (sunAngleValue) {
        if (!programExiting())
            removeFrom(*sunAngleValue);
        sunAngleValue = nullptr;
    }
    JAbstractValue::invalidate();
}

void JSkyImageBase::evaluate()
{
    ensureValid();
    setValid(true);
    horizon->updateTimeOfDay();
    if (!value)
        raiseComError(E_POINTER);
    IDirect3DTexture9* queried = nullptr;
    const HRESULT hr = value->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&queried));
    if (FAILED(hr) || !queried)
        raiseComError(FAILED(hr) && hr != E_NOINTERFACE ? hr : E_POINTER);
    _com_ptr_t<IDirect3DTexture9> texture;
    texture.Attach(queried);
    IDirect3DSurface9* level = nullptr;
    checkDirectX(texture->GetSurfaceLevel(0, &level));
    if (!level)
        raiseComError(E_POINTER);
    _com_ptr_t<IDirect3DSurface9> surface;
    surface.Attach(level);
    D3DSURFACE_DESC desc{};
    checkDirectX(surface->GetDesc(&desc));
    // The size comes from the surface itself, so the buffer and the unfiltered copy match it texel
    // for texel.
    const UINT w = desc.Width;
    const UINT h = desc.Height;
    scratch.assign(std::size_t(w) * h, 0);
    paint(scratch.data(), w, h);
    const RECT source{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    checkDirectX(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, scratch.data(), D3DFMT_X8R8G8B8, 4 * w, nullptr,
        &source, D3DX_FILTER_NONE, 0));
    ++fills;
}

void JSkyDomeImage::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }
void JSkyDomeImage2::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }
void JNadirImage::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }
void JSunImage::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JSkyDomeImage::paint(std::uint32_t* pixels, UINT w, UINT h) const
{
    const float sun = sunZenith();
    for (UINT j = 0; j < h; ++j) {
        // With 32 rows a step is 2.8125 degrees: row 0 lies at 45 degrees, row 16 on the horizon
        // and row 31 at 132.1875.
        const float theta = pi / 4.0f + static_cast<float>(j) * (pi / 2.0f) / static_cast<float>(h);
        for (UINT i = 0; i < w; ++i)
            pixels[j * w + i] = packColour(horizon->skyColorAt(theta, angleToSun(theta, columnHeading(i, w), sun)));
    }
}

void JSkyDomeImage2::paint(std::uint32_t* pixels, UINT w, UINT h) const
{
    const float sun = sunZenith();
    for (UINT j = 0; j < h; ++j) {
        for (UINT i = 0; i < w; ++i) {
            float phi = 0.0f;
            float rho = 0.0f;
            squareToDisc(squareCoordinate(i, w), squareCoordinate(j, h), phi, rho);
            // Radius 1, the square's edge, becomes 45 degrees, the angle of the dome band's first
            // row, so the two pictures meet there.
            rho *= pi / 4.0f;
            pixels[j * w + i] = packColour(horizon->skyColorAt(rho, angleToSun(rho, phi, sun)));
        }
    }
}

void JNadirImage::paint(std::uint32_t* pixels, UINT w, UINT) const
{
    constexpr float theta = 1.6580628f; // 95 degrees
    const float sun = sunZenith();
    // skyColorAt caps the zenith angle at the horizon for its haze blend, so along this row only
    // the angle to the sun changes the colour.
    for (UINT i = 0; i < w; ++i)
        pixels[i] = packColour(horizon->skyColorAt(theta, angleToSun(theta, columnHeading(i, w), sun)));
}

void JSunImage::paint(std::uint32_t* pixels, UINT w, UINT h) const
{
    constexpr float k = 0.034906585f;
    const CTimeOfDay& s = horizon->getTimeOfDay();
    // The picture's radius spans the sun's size plus k, and rim is the share that k takes: a size
    // equal to k gives 0.5, a size of 0 gives 1, a disc that is all fade.
    const float rim = k / (s.blendedSunSize + k);
    const CVector3<float> K = s.blendedSunDiskColor * 255.0f;
    for (UINT j = 0; j < h; ++j) {
        const float y = squareCoordinate(j, h);
        for (UINT i = 0; i < w; ++i) {
            const float x = squareCoordinate(i, w);
            // Depth inside the disc, 1 at the centre and 0 at the edge. f climbs along half a
            // cosine from 0 at the edge through 0.5 at rim / 2 to 1 at rim; the corners outside
            // turn black.
            const float d = 1.0f - std::sqrt(x * x + y * y);
            float f = 1.0f;
            if (d < 0.0f)
                f = 0.0f;
            else if (d <= rim)
                f = 0.5f - 0.5f * std::cos(pi * d / rim);
            // For non-negative values the integer part (in double: in float
            // 255 - 0.49999988 rounds to 254.5, then to 254).
            const auto c = [f](float v) {
                return channel(static_cast<float>(std::nearbyint(double(v) * double(f) - 0.49999988)));
            };
            pixels[j * w + i] = 0xFF000000u | c(K.x) << 16 | c(K.y) << 8 | c(K.z);
        }
    }
}

} // namespace Brak

namespace Brak {

void JHorizon::makeSkyImages()
{
    // The pictures point back to this horizon and start without textures, which onCreateDevice
    // makes.
    skyImages = {new JSkyDomeImage(*this), new JSkyDomeImage2(*this), new JNadirImage(*this), new JSunImage(*this)};
}

} // namespace Brak
