/*
 * Builds a reflection texture from a source texture and keeps it up to date through the value
 * system's dependencies. onCreateDevice() makes an empty texture of the source's kind and marks it
 * out of date; evaluate() later fills it. A 2D map is first loaded with the scaled source, then
 * each texel is recomputed in place from its direction, the Fresnel factor and the light, while a
 * cube map is only copied. Without a source no texture is made.
 */
#include "engine/world/terra/FresnelReflectionMap.h"

#include "engine/core/scene/ProgramExit.h"
#include "engine/core/values/Value.h"
#include "engine/render/core/DirectXException.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "platform/d3dx9/D3DXTex.h"

#include <algorithm>
#include <cmath>

namespace Brak {

namespace {

// Triangle filter with mirrored edges in u, v and w.
constexpr DWORD copyFilter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR;

// With shift 16, 0xFF804020 yields 0x80 = 128, about 0.502.
inline float channel(std::uint32_t argb, int shift) { return float((argb >> shift) & 0xFF) * 0.003921569f; }

} // namespace

JFresnelReflectionMap::JFresnelReflectionMap(int mapMode, int mapSize, TextureValue* sourceValue)
    : mode(mapMode), size(mapSize), source(sourceValue)
{
}

JFresnelReflectionMap::JFresnelReflectionMap(const JFresnelReflectionMap& other, CloneMap* cloneMap)
    : JAbstractValue(other, cloneMap), mode(other.mode), size(other.size), light(other.light), source(other.source),
      sourceConnected(other.sourceConnected)
{
}

JFresnelReflectionMap::~JFresnelReflectionMap()
{
    // Leaves the source's dependents (nothing when never validated).
    if (source && !programExiting())
        removeFrom(*source);
    source = nullptr;
    light = nullptr;
}

void JFresnelReflectionMap::setLight(JLight* value)
{
    markChanged();
    light = value;
}

void JFresnelReflectionMap::setMode(int value)
{
    markChanged();
    mode = value;
}

void JFresnelReflectionMap::setSize(int value)
{
    markChanged();
    size = value;
}

void JFresnelReflectionMap::connectSource(TextureValue* value)
{
    markChanged();
    source = value;
    sourceConnected = true;
}

IDirect3DBaseTexture9* JFresnelReflectionMap::getSourceTexture() const
{
    if (!source)
        return nullptr;
    return source->getValue().GetInterfacePtr();
}

void JFresnelReflectionMap::setSourceTexture(IDirect3DBaseTexture9* texture)
{
    // A connected value may serve other users, so it is replaced and not written into. The flag
    // starts true: a first call replaces the constructor's source, and a second one stores into
    // the value made here.
    if (sourceConnected || !source) {
        markChanged();
        source = new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>(texture));
        sourceConnected = false;
        return;
    }
    source->setComValue(_com_ptr_t<IDirect3DBaseTexture9>(texture));
}

void JFresnelReflectionMap::validate()
{
    JAbstractValue::validate();
    if (source)
        addTo(*source);
}

// Undoes validate() in reverse order. The removal has to meet the same source that validate()
// added this map to, so source must not be swapped between the two.
void JFresnelReflectionMap::invalidate()
{
    if (source && !programExiting())
        removeFrom(*source);
    JAbstractValue::invalidate();
}

void JFresnelReflectionMap::onCreateDevice()
{
    IDirect3DBaseTexture9* sourceTexture = getSourceTexture();
    if (!sourceTexture)
        return;
    IDirect3DDevice9& device = requireDevice();
    const D3DRESOURCETYPE type = sourceTexture->GetType();
    _com_ptr_t<IDirect3DBaseTexture9> made;
    if (type == D3DRTYPE_TEXTURE) {
        IDirect3DTexture9* texture = nullptr;
        checkDirectX(device.CreateTexture(UINT(size), UINT(size), 1, 0, mode == 2 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8,
                                          D3DPOOL_MANAGED, &texture, nullptr));
        // Attach takes over the reference the create call returned without adding another.
        made.Attach(texture);
    } else if (type == D3DRTYPE_CUBETEXTURE) {
        IDirect3DCubeTexture9* texture = nullptr;
        checkDirectX(device.CreateCubeTexture(UINT(size), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
        made.Attach(texture);
    } else {
        return;
    }
    // Empty until the next evaluation fills it.
    setComValue(made);
    // Must follow setComValue(), which leaves the value marked up to date; otherwise the empty
    // texture would pass as finished.
    setValid(false);
}

// For n = 256, column 192 and row 128 give u = 0.5, v = 0, d2 = 0.25 and w = 0.8, so R = (0.8,
// 0.6, 0), already of unit length.
CVector3<float> JFresnelReflectionMap::texelDirection(int n, int column, int row)
{
    float u = float(column) * (2.0f / float(n)) - 1.0f;
    float v = float(row) * (2.0f / float(n)) - 1.0f;
    float d2 = u * u + v * v;
    // Outside the circle R would point below the horizon; pulled onto the rim, it gets y = 0.
    if (d2 > 1.0f) {
        const float k = 1.0f / std::sqrt(d2);
        u *= k;
        v *= k;
        d2 = 1.0f;
    }
    const float w = 1.0f / (1.0f + d2);
    return CVector3<float>(2.0f * u * w, (1.0f - d2) * w, 2.0f * v * w);
}

// 0.25 becomes 64.25 and is stored as 64; 0.001 becomes 0.755 and is stored as 1.
std::uint8_t JFresnelReflectionMap::packChannel(float x)
{
    if (x >= 1.0f)
        return 255;
    // Written as a negation so that NaN also ends here and gives 0.
    if (!(x > 0.0f))
        return 0;
    return static_cast<std::uint8_t>(std::nearbyint(x * 255.0f + 0.5f));
}

std::uint32_t JFresnelReflectionMap::computeTexel(int mapMode, int n, int column, int row, std::uint32_t argb,
                                                  const CVector3<float>& L, const CVector3<float>& sun)
{
    if (mapMode == 2)
        return argb;
    const CVector3<float> R = texelDirection(n, column, row);
    // R.y is the cosine of the angle to the vertical. At the rim F is 1 in both modes; at the
    // centre it is about 0.156 in mode 0 and 0.074 in mode 1.
    const float F = 0.05f + 0.95f * D3DXFresnelTerm(R.y, mapMode == 0 ? 2.0f : 1.38f);
    float a = channel(argb, 24), r = channel(argb, 16), g = channel(argb, 8), b = channel(argb, 0);
    const float k = mapMode == 0 ? F : 0.75f * F;
    r *= k;
    g *= k;
    b *= k;
    a = mapMode == 0 ? F : 1.0f - F;
    // L points the way the light travels, so s is the cosine between R and the direction back to
    // the light.
    const float s = -(L.x * R.x + L.y * R.y + L.z * R.z);
    float glint = 0.0f;
    // Without this test the even power 1000 would also light the side opposite the sun. The higher
    // power makes a much smaller spot: at s = 0.99 the powers are about 0.70 and 0.00004.
    if (s >= 0.0f)
        glint = mapMode == 0 ? std::pow(s, 35.0f) : 2.3f * std::pow(s, 1000.0f);
    r += sun.x * glint;
    g += sun.y * glint;
    b += sun.z * glint;
    // The glint can lift a colour above 1; packChannel() clamps it, so it cannot spill into the
    // next channel.
    return (std::uint32_t(packChannel(a)) << 24) | (std::uint32_t(packChannel(r)) << 16) |
           (std::uint32_t(packChannel(g)) << 8) | packChannel(b);
}

void JFresnelReflectionMap::fill2D(IDirect3DTexture9& target, IDirect3DTexture9& sourceTexture)
{
    _com_ptr_t<IDirect3DSurface9> to, from;
    {
        IDirect3DSurface9* s = nullptr;
        checkDirectX(target.GetSurfaceLevel(0, &s));
        // Each surface is attached before s is reused, so both are released even when a later call
        // fails.
        to.Attach(s);
        checkDirectX(sourceTexture.GetSurfaceLevel(0, &s));
        from.Attach(s);
    }
    // The loop below reads its source colours from the target itself, so this scaled and converted
    // copy has to come first.
    checkDirectX(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0));

    CVector3<float> L(0, 0, 0), sun(0, 0, 0);
    // With no light, or a light without a transform, L stays zero; s and the glint are then 0 and
    // only the Fresnel weighting remains.
    if (light) {
        if (const CVector3<float>* specular = light->getSpecular())
            sun = *specular * 0.4f;
        if (light->getTransformSlot().get()) {
            const CMatrix& world = light->getWorldMatrix();
            L = CVector3<float>(world._31, world._32, world._33);
            // A scaled world matrix would give an axis that is not of unit length, and the high
            // powers in computeTexel() would magnify the error.
            const float length = std::sqrt(L.x * L.x + L.y * L.y + L.z * L.z);
            if (length > 0.0f)
                L = L * (1.0f / length);
        }
    }

    D3DLOCKED_RECT locked{};
    checkDirectX(target.LockRect(0, &locked, nullptr, 0));
    for (int r = 0; r < size; ++r) {
        // Rows are stepped by Pitch in bytes, as a locked row may be longer than size * 4.
        auto* line = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + std::ptrdiff_t(r) * locked.Pitch);
        for (int c = 0; c < size; ++c)
            line[c] = computeTexel(mode, size, c, r, line[c], L, sun);
    }
    target.UnlockRect(0);
    checkDirectX(D3DXFilterTexture(&target, nullptr, 0, D3DX_FILTER_BOX));
}

void JFresnelReflectionMap::fillCube(IDirect3DCubeTexture9& target, IDirect3DCubeTexture9& sourceTexture)
{
    // Neither mode nor light plays a part here: the faces keep the source's colours.
    for (int face = 0; face < 6; ++face) {
        IDirect3DSurface9* s = nullptr;
        checkDirectX(target.GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &s));
        _com_ptr_t<IDirect3DSurface9> to;
        to.Attach(s);
        checkDirectX(sourceTexture.GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &s));
        _com_ptr_t<IDirect3DSurface9> from;
        from.Attach(s);
        checkDirectX(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, copyFilter, 0));
    }
    // The map has one level of its own; a longer chain is filtered down.
    if (target.GetLevelCount() > 1)
        checkDirectX(D3DXFilterTexture(&target, nullptr, 0, D3DX_FILTER_BOX));
}

void JFresnelReflectionMap::evaluate()
{
    ensureValid();
    IDirect3DBaseTexture9* sourceTexture = getSourceTexture();
    // Set before the early return, so a map lacking a texture or a source also counts as
    // evaluated.
    setValid(true);
    if (!value || !sourceTexture)
        return;
    // The source may have changed kind since the map was made, so both types are checked before
    // the casts; a mismatch leaves the map's contents as they are.
    if (value->GetType() == D3DRTYPE_TEXTURE && sourceTexture->GetType() == D3DRTYPE_TEXTURE)
        fill2D(*static_cast<IDirect3DTexture9*>(value.GetInterfacePtr()),
               *static_cast<IDirect3DTexture9*>(sourceTexture));
    else if (value->GetType() == D3DRTYPE_CUBETEXTURE && sourceTexture->GetType() == D3DRTYPE_CUBETEXTURE)
        fillCube(*static_cast<IDirect3DCubeTexture9*>(value.GetInterfacePtr()),
                 *static_cast<IDirect3DCubeTexture9*>(sourceTexture));
}

} // namespace Brak
