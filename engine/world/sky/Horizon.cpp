/*
 * Turns the current weather into something drawable and decides when the sky is drawn. Validation
 * makes the materials, cloud puffs and rain drops, then registers for device callbacks, which fill
 * static buffers holding the dome, the sun quad and the cloud ceiling; invalidation unregisters
 * first and then drops what validation made. A render call validates the node, then either queues
 * batches, draws the sky at once, or parks the node in a file-level pointer until the terrain's
 * hook runs. That pointer owns nothing, so the destructor has to clear it.
 */
#include "engine/world/sky/Horizon.h"

#include "engine/core/math/Random.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/world/sky/EnvMapGen.h"
#include "engine/world/terra/Terra.h"
#include "platform/com/ComSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace Brak {

namespace {

constexpr float pi = 3.1415927f;
constexpr std::uint32_t cullNone = D3DCULL_NONE;
// Values for the BlendMode word of a material. 0 is not among them: makeMaterial takes it as a
// request to leave the word alone.
constexpr std::uint32_t blendAlpha = 1;
constexpr std::uint32_t blendAdditive = 2;
constexpr std::uint32_t filterPoint = D3DTEXF_POINT;
constexpr std::uint32_t filterLinear = D3DTEXF_LINEAR;
constexpr D3DCOLOR opaqueWhite = 0xFFFFFFFF;

// Culling is switched off, so the sky surfaces show whichever way their triangles wind, also to a
// camera inside the dome.
CRefPtr<JMaterial2> makeMaterial(EffectValue* effect, std::uint32_t blend)
{
    CRefPtr<JMaterial2> material(new JMaterial2(effect));
    material->setModeWord(JMaterial2::CullMode, cullNone);
    if (blend != 0)
        material->setModeWord(JMaterial2::BlendMode, blend);
    return material;
}

// Stores a new texture map of texture under "mainMap".
void setMainMap(JMaterial2& material, TextureValue* texture, std::uint32_t mipFilter)
{
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(texture));
    map->setFilters(filterLinear, filterLinear, mipFilter);
    material.connectParameter("mainMap", map.get());
}

// Stands in for a check of the HRESULT after a Create call: the callers ignore the return code and
// rely on the pointer still being null after a failure. The pointer must therefore be null before
// the call.
template <class T>
T* createdOrRaise(T* object)
{
    if (!object)
        raiseComError(E_POINTER);
    return object;
}

} // namespace

// The stars are read once and kept for the node's life; invalidation does not drop them, since the
// catalogue is not read again.
JHorizon::JHorizon(TextureComponent* moonTexture, CStructuredDataText& starCatalogue) : moonTexture(moonTexture)
{
    while (!starCatalogue.atSectionEnd()) {
        std::array<float, 3>& star = stars.emplace_back();
        starCatalogue.readVector3(star.data());
    }
}

namespace {
// The sky waiting for the terrain's ground (see drawDeferredSky) and the
// camera current when it began to wait (compared, never followed).
JHorizon* deferredSky = nullptr;
const JCamera* deferredCamera = nullptr;
} // namespace

// Between render and the terrain's hook the node may be destroyed. Without this test
// drawDeferredSky would follow a dangling pointer.
JHorizon::~JHorizon()
{
    if (deferredSky == this)
        deferredSky = nullptr;
}

// ---- Validation ----

JHorizon::CPuffGrid JHorizon::puffGrid(float radius, std::int32_t shift)
{
    // The smallest e with radius <= 2^e, from the float's bits.
    const auto bits = std::bit_cast<std::uint32_t>(radius);
    // Takes the exponent field and rounds up unless the mantissa is zero. Radius 300 has field 135
    // and a mantissa, so e = 9 and the cell is 512; radius 256 has field 135 and no mantissa, so e
    // = 8. This holds only for positive normal floats, which validate checks before makePuffs
    // runs.
    const auto biased = static_cast<int>((bits >> 23) & 0xFF);
    const int e = (bits & 0x7FFFFF) == 0 ? biased - 127 : biased - 126;
    CPuffGrid grid{};
    grid.exponent = e;
    grid.cellSize = std::ldexp(1.0f, e);
    grid.areaSide = std::ldexp(1.0f, e + shift + 5);
    // Spaces the grid points about 2 * radius / sqrt(3) apart, rounded so that a whole number of
    // steps fills the area. Radius 300 with shift 2 gives a side of 65536 and 113511.7 / 600 =
    // 189.2, so 189 points, 346.75 apart.
    grid.count = std::nearbyint(1.7320508f * grid.areaSide / (2.0f * radius));
    return grid;
}

// Walks a square grid over the area and turns a random share of its points into puffs. Each puff
// is stored as a cell number plus an offset from that cell's corner. The weather must have passed
// the checks in validate, as the step and the two remainders divide by its values.
void JHorizon::makePuffs()
{
    const CWeather& w = currentWeather;
    const float radius = w.metaballRadius[0] > w.metaballRadius[1] ? w.metaballRadius[0] : w.metaballRadius[1];
    const std::int32_t shift = w.metaballDensityShift;
    const CPuffGrid grid = puffGrid(radius, shift);
    const float area = grid.areaSide;
    const float step = area / grid.count;
    // Keeps on average one point in 4^shift. Shift 2 gives the mask 15, so one point in 16 stays,
    // about 2200 of 189 * 189; shift 0 gives the mask 0 and keeps every point.
    const auto keepMask = static_cast<int>((1u << (2 * shift)) - 1);
    // A power of two, so the multiplication below scales x and z without rounding error.
    const float toCell = std::ldexp(1.0f, -grid.exponent);
    for (float z = 0; z < area; z += step) {
        for (float x = 0; x < area; x += step) {
            if ((rand() & keepMask) != 0)
                continue;
            CloudPuff& puff = cloudPuffs.emplace_back();
            // Heights spread evenly over 2500 to 3000, centred on 2750, the same height from which
            // the cloud ceiling is derived in buildSkyVertices.
            puff.y = 2750.0f + 250.0f * (2.0f * static_cast<float>(rand()) / 32767.0f - 1.0f);
            // Half to even, so a point just below a cell edge takes the next
            // cell and keeps a slightly negative remainder.
            puff.column = static_cast<std::int32_t>(std::nearbyint(x * toCell - 0.49999988f));
            // With 512-unit cells, a point at 693.5 gives 1.354 - 0.5 = 0.854, which rounds to
            // cell 1 and leaves an offset of 181.5.
            puff.row = static_cast<std::int32_t>(std::nearbyint(z * toCell - 0.49999988f));
            puff.x = x - static_cast<float>(puff.column) * grid.cellSize;
            puff.z = z - static_cast<float>(puff.row) * grid.cellSize;
            puff.u = rand() % w.textureVariants[0];
            puff.v = rand() % w.textureVariants[1];
        }
    }
}

// Checks the weather before building anything, then builds in dependency order. Any exception on
// the way goes through the handler at the end, so a half-built node does not count as valid.
void JHorizon::validate()
{
    const CWeather& w = currentWeather;
    try {
        // Checked here, not at reading: a later weather may complete an earlier
        // one. A radius that is not a positive normal number makes the puff
        // grid endless, a variant count of 0 divides by zero.
        if (w.metaballTexture) {
            const float radius = w.metaballRadius[0] > w.metaballRadius[1] ? w.metaballRadius[0] : w.metaballRadius[1];
            const auto refuse = [](const std::string& place, const char* message) {
                throw std::runtime_error(place.empty() ? std::string(message) : place + " - " + message);
            };
            if (!(radius >= 1.17549435e-38f) || !std::isfinite(radius))
                refuse(w.radiusPlace, "metaballRadius must be positive");
            if (w.textureVariants[0] == 0 || w.textureVariants[1] == 0)
                refuse(w.variantsPlace, "textureVariants must not be 0");
        }
        CRefPtr<EffectValue> sky = loadShader("sky.fx", "sky");
        domeBandMaterial = makeMaterial(sky.get(), 0);
        zenithCapMaterial = makeMaterial(sky.get(), 0);
        nadirMaterial = makeMaterial(sky.get(), 0);
        sunMaterial = makeMaterial(sky.get(), blendAdditive);
        moonMaterial = makeMaterial(sky.get(), blendAlpha);
        starMaterial = makeMaterial(sky.get(), blendAlpha);
        // The dome band, zenith cap, nadir and sun pictures are painted from
        // the time-of-day state.
        makeSkyImages();
        // The order must match that of skyImages: dome band, zenith cap, nadir, sun disc. The moon
        // is set apart because its texture comes from the value slot.
        JMaterial2* const pictured[] = {domeBandMaterial.get(), zenithCapMaterial.get(), nadirMaterial.get(),
            sunMaterial.get()};
        for (std::size_t i = 0; i < 4; ++i)
            setMainMap(*pictured[i], skyImages[i].get(), filterLinear);
        setMainMap(*moonMaterial, moonTexture.get(), filterLinear);

        // The weather's flat texture only decides whether this material exists; the material
        // itself starts with a null texture.
        if (w.flatTexture) {
            flatCloudMaterial = makeMaterial(loadShader("cldFlat.fx", "sky").get(), blendAlpha);
            flatCloudMaterial->setTextureParameterValue("mainTex", nullptr);
            flatCloudMaterial->setVectorParameter("ambientAndDiffuse", CVector4<float>());
            verticalFadeFactor = flatCloudMaterial->getExternalSemantic("verticalFadeFactor");
            xformToCamera = flatCloudMaterial->getExternalSemantic("xformToCamera");
            textureXForm0 = flatCloudMaterial->getExternalSemantic("textureXForm0");
        }

        JNode::validate();
        // A change of the sun angle must reach this node, as the blended colours depend on it. The
        // flag records that the link was made, so invalidate does not remove one that an earlier
        // failure prevented.
        sunAngle.addDependent(*this);
        sunAngleLinked = true;

        if (w.metaballTexture) {
            puffMaterial = makeMaterial(loadShader("cldPart.fx", "sky").get(), blendAlpha);
            puffMaterial->setVectorParameter("ambientAndDiffuse", CVector4<float>());
            makePuffs();
            setMainMap(*puffMaterial, w.metaballTexture.get(), filterPoint);
        }

        // Rain needs both a texture and a positive density. The number of drops is fixed, whatever
        // the density; each drop is a random point in the unit cube.
        if (w.rainTexture && w.rainDensity > 0) {
            rainDrops.resize(rainDropCount);
            for (CVector3<float>& drop : rainDrops) {
                drop.x = static_cast<float>(rand()) / 32767.0f;
                drop.y = static_cast<float>(rand()) / 32767.0f;
                drop.z = static_cast<float>(rand()) / 32767.0f;
            }
            rainMaterial = makeMaterial(loadShader("raindrop.fx", "sky").get(), 0);
            rainMaterial->setTextureParameter("tex", w.rainTexture.get());
            rainMaterial->setVectorParameter("color", w.rainColor);
        }

        // Comes last, so the materials and puffs exist before this node is listed for device
        // callbacks.
        registerDeviceNotify(this, 0);
    } catch (...) {
        // Back to the constructed state: the next use validates again.
        markChanged();
        throw;
    }
}

// Leaves the device notifications first, so that no callback arrives while the rest is taken down.
// The sun angle link goes before the base class is invalidated.
void JHorizon::invalidate()
{
    unregisterDeviceNotify(this, 0);
    markOutOfDate();
    if (sunAngleLinked) {
        sunAngle.removeDependent(*this);
        sunAngleLinked = false;
    }
    JNode::invalidate();
    releaseValidated();
}

// Leaves the vertex and index buffers alone; those belong to the device callbacks. Clearing
// rainMaterial also stops render from queuing the rain batch, as it tests that pointer.
void JHorizon::releaseValidated()
{
    rainDrops = {};
    rainMaterial = nullptr;
    cloudPuffs = {};
    puffMaterial = nullptr;
    verticalFadeFactor = nullptr;
    xformToCamera = nullptr;
    textureXForm0 = nullptr;
    flatCloudMaterial = nullptr;
    starMaterial = nullptr;
    moonMaterial = nullptr;
    sunMaterial = nullptr;
    nadirMaterial = nullptr;
    zenithCapMaterial = nullptr;
    domeBandMaterial = nullptr;
    skyImages = {};
}

// ---- Device objects ----

void JHorizon::buildSkyVertices(CSkyVertex* out, float secondRadius)
{
    // Four steps from the margin px reach the opposite margin: 4 * 31/128 + 1/64 = 63/64.
    constexpr float px = 1.0f / 64.0f;
    constexpr float step = 31.0f / 128.0f;
    // Also gives the sun quad, vertices 87 to 90, its zero positions: only its texture coordinates
    // and colour are written below.
    for (UINT i = 0; i < skyVertexCount; ++i)
        out[i] = CSkyVertex{};
    // Three rings of the dome band; k = 16 closes each ring on k = 0.
    const float ringRadius[3] = {25000.0f, 21500.0f, 17675.0f};
    const float ringHeight[3] = {-2000.0f, 12500.0f, 17675.0f};
    for (int ring = 0; ring < 3; ++ring) {
        for (int k = 0; k <= 16; ++k) {
            // The modulo puts k = 16 exactly on k = 0, so the ring has no crack. The vertex is
            // still needed twice, because u is 0 at one end and 0.96875 at the other.
            const float angle = static_cast<float>(k % 16) * (pi / 8.0f);
            CSkyVertex& v = out[17 * ring + k];
            v.x = ringRadius[ring] * std::cos(angle);
            v.y = ringHeight[ring];
            v.z = ringRadius[ring] * std::sin(angle);
            const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            v.u = static_cast<float>(k) * 0.060546875f;
            // Maps the angle from the zenith to v, starting at 45 degrees. The top ring, as high
            // as it is wide, gets 1/64; the lowest one, at 94.6 degrees, gets about 0.57.
            v.v = (std::acos(v.y / length) - pi / 4.0f) * (2.0f / pi) + px;
        }
    }
    out[51] = {0.0f, 25000.0f, 0.0f, 0, 0.5f, 0.5f};
    // The top ring again, round the border of the zenith cap picture.
    for (int k = 0; k <= 16; ++k) {
        CSkyVertex& v = out[52 + k];
        v = out[34 + k];
        // Walks the picture's border with the ring, four vertices to a side. k = 0 lies in the
        // middle of the right edge (v = 0.5), and k = 2, 6, 10 and 14 fall on the corners, which
        // are the diagonal directions.
        const int c = 10 - k;
        if (c >= 9 || c <= -4) {
            v.u = 63.0f / 64.0f;
            v.v = static_cast<float>((k + 2) % 16) * step + px;
        } else if (c >= 5) {
            v.u = static_cast<float>(c - 4) * step + px;
            v.v = 63.0f / 64.0f;
        } else if (c >= 1) {
            v.u = px;
            v.v = static_cast<float>(c) * step + px;
        } else {
            v.u = static_cast<float>(k - 10) * step + px;
            v.v = px;
        }
    }
    // The nadir point is followed by a copy of the lowest ring, centre first as a triangle fan
    // needs it. The copy has its own v because it samples another picture than the dome band.
    out[69] = {0.0f, -25000.0f, 0.0f, 0, 0.484375f, 0.0f};
    for (int k = 0; k <= 16; ++k) {
        out[70 + k] = out[k];
        out[70 + k].v = 0.5f;
    }
    const float sunUV[4][2] = {{px, px}, {63.0f / 64.0f, px}, {63.0f / 64.0f, 63.0f / 64.0f}, {px, 63.0f / 64.0f}};
    for (int i = 0; i < 4; ++i) {
        out[87 + i].u = sunUV[i][0];
        out[87 + i].v = sunUV[i][1];
    }
    for (int i = 0; i <= 90; ++i)
        out[i].colour = opaqueWhite;

    // The cloud ceiling: a flat spherical cap of radius 40000, at height
    // h0 in the middle and 0 at its rim, fading out towards the rim.
    const float h0 = 2750.0f - 0.8f * secondRadius;
    out[91] = {0.0f, h0, 0.0f, 0xFF000000, 0.0f, 0.0f};
    const float rimSin = std::sin(pi / 12.0f);
    const float rimCos = std::cos(pi / 12.0f);
    // Ring 16 has beta = pi/12, so r = 1 and both height and alpha reach 0. Halfway, at ring 8, r
    // is 0.504: the height is 0.75 * h0 and the alpha 191.
    for (int i = 1; i <= 16; ++i) {
        const float beta = static_cast<float>(i) * (pi / 192.0f);
        const float r = std::sin(beta) / rimSin;
        const float y = (std::cos(beta) - rimCos) * h0 / (1.0f - rimCos);
        const float a = 1.0f - r * r;
        D3DCOLOR alpha = 0;
        if (a >= 1.0f)
            alpha = 255;
        else if (a > 0.0f)
            alpha = static_cast<D3DCOLOR>(std::min(255.0f, std::nearbyint(255.0f * a + 0.5f)));
        for (int j = 0; j < 16; ++j) {
            const float psi = static_cast<float>(j) * (pi / 8.0f);
            CSkyVertex& v = out[92 + 16 * (i - 1) + j];
            v.x = 40000.0f * r * std::cos(psi);
            v.y = y;
            v.z = 40000.0f * r * std::sin(psi);
            // Texture coordinates are plain positions, up to 40000 either way, so the scale has to
            // come from a texture transform.
            v.u = v.x;
            v.v = v.z;
            v.colour = alpha << 24;
        }
    }
}

// Writes 192 indices for the two rows of the dome band, then 48 for the centre of the cloud
// ceiling and 1440 for its rings, 1680 in all. Drawing a part alone relies on this order, and the
// total must equal skyIndexCount.
void JHorizon::buildSkyIndices(std::uint16_t* out)
{
    auto put = [&out](int a, int b, int c) {
        *out++ = static_cast<std::uint16_t>(a);
        *out++ = static_cast<std::uint16_t>(b);
        *out++ = static_cast<std::uint16_t>(c);
    };
    // The diagonal of the quads flips from one column to the next, so that they meet in pairs. In
    // both rows they meet at the even vertices of the middle ring.
    for (int k = 0; k < 16; ++k) {
        if (k % 2 == 0) {
            put(k, k + 17, k + 1);
            put(k + 1, k + 17, k + 18);
        } else {
            put(k, k + 17, k + 18);
            put(k + 1, k, k + 18);
        }
    }
    for (int k = 0; k < 16; ++k) {
        if (k % 2 == 0) {
            put(k + 17, k + 34, k + 35);
            put(k + 18, k + 17, k + 35);
        } else {
            put(k + 17, k + 34, k + 18);
            put(k + 18, k + 34, k + 35);
        }
    }
    // The ceiling wraps with a modulo where the dome uses a seventeenth vertex: its texture
    // coordinates are positions, so they have no seam.
    for (int j = 0; j < 16; ++j)
        put(91, 92 + j, 92 + (j + 1) % 16);
    for (int r = 0; r < 15; ++r) {
        const int a = 92 + 16 * r, b = a + 16;
        for (int j = 0; j < 16; ++j) {
            const int j1 = (j + 1) % 16;
            put(a + j, b + j, b + j1);
            put(a + j, b + j1, a + j1);
        }
    }
}

// Drops buffers left from an earlier call, then builds the sky quad, the static vertices and the
// indices. A failed creation or lock raises an error and leaves the later buffers null.
void JHorizon::onCreateDevice()
{
    markOutOfDate();
    IDirect3DDevice9& device = requireDevice();
    releaseStaticBuffers();

    IDirect3DVertexBuffer9* vb = nullptr;
    device.CreateVertexBuffer(4 * sizeof(CSkyVertex), D3DUSAGE_WRITEONLY, skyVertexFormat, D3DPOOL_MANAGED, &vb, nullptr);
    quadVertices.Attach(createdOrRaise(vb));
    void* data = nullptr;
    checkDirectX(quadVertices->Lock(0, 0, &data, 0));
    auto* quad = static_cast<CSkyVertex*>(data);
    const float quadUV[4][2] = {{1.0f / 128, 1.0f / 128}, {127.0f / 128, 1.0f / 128}, {127.0f / 128, 127.0f / 128},
        {1.0f / 128, 127.0f / 128}};
    for (int i = 0; i < 4; ++i)
        quad[i] = {0.0f, 0.0f, 0.0f, 0, quadUV[i][0], quadUV[i][1]};
    quadVertices->Unlock();

    // Attach has taken over the quad's buffer, but vb still points to it. Without the reset a
    // failed creation would pass the null check with the old pointer.
    vb = nullptr;
    device.CreateVertexBuffer(skyVertexCount * sizeof(CSkyVertex), D3DUSAGE_WRITEONLY, skyVertexFormat, D3DPOOL_MANAGED,
        &vb, nullptr);
    skyVertices.Attach(createdOrRaise(vb));
    checkDirectX(skyVertices->Lock(0, 0, &data, 0));
    // The ceiling's height is fixed here from the weather current at this moment; another
    // metaballRadius[1] shows only once this runs again.
    buildSkyVertices(static_cast<CSkyVertex*>(data), currentWeather.metaballRadius[1]);
    skyVertices->Unlock();

    IDirect3DIndexBuffer9* ib = nullptr;
    device.CreateIndexBuffer(skyIndexCount * sizeof(std::uint16_t), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
        &ib, nullptr);
    skyIndices.Attach(createdOrRaise(ib));
    checkDirectX(skyIndices->Lock(0, 0, &data, 0));
    buildSkyIndices(static_cast<std::uint16_t*>(data));
    skyIndices->Unlock();
}

void JHorizon::releaseStaticBuffers()
{
    skyIndices = nullptr;
    skyVertices = nullptr;
    quadVertices = nullptr;
}

void JHorizon::onDestroyDevice()
{
    markOutOfDate();
    releaseStaticBuffers();
}

// Only the star buffer is dropped. The static buffers are in the managed pool, which Direct3D
// restores after a reset, so onResetDevice has nothing to do.
void JHorizon::onLostDevice()
{
    markOutOfDate();
    starVertices = nullptr;
}

// ---- Rendering ----

void JHorizon::render(bool, IRenderContext& context)
{
    ensureValid();
    // Reflections show the sky alone: no clouds, no rain.
    if (!context.sorts() || JEnvMapGen::isEnvMapPass()) {
        // Under the current terrain the sky waits for the ground, which
        // covers most of it.
        JTerra* terrain = JTerra::getCurrent();
        // Waiting makes sense only if the terrain will run the hook for this view, so an
        // environment-map pass, a missing device or a sky outside the terrain's children draws at
        // once. There is one waiting place: a later sky replaces an earlier one.
        if (!JEnvMapGen::isEnvMapPass() && terrain && getDevice()) {
            const auto& children = terrain->getChildren();
            if (std::find(children.begin(), children.end(), CRefPtr<JNode>(this)) != children.end()) {
                deferredSky = this;
                deferredCamera = getCurrentCamera();
                drawBehindHook() = &JHorizon::drawDeferredSky;
                return;
            }
        }
        drawSky();
        return;
    }
    pushEffectLights(*this);
    // The sort key is the squared length of this vector, 3000 * 3000 = 9,000,000, which puts the
    // clouds behind nearer batches. The rain's zero vector gives the smallest key possible.
    context.addBatch(CVector3<float>(0.0f, 0.0f, 3000.0f), *this);
    if (rainMaterial)
        context.addBatch(CVector3<float>(0.0f, 0.0f, 0.0f), rainBatch);
    popEffectLights(*this);
}

void JHorizon::drawDeferredSky()
{
    // Emptied before anything is drawn, so the sky is drawn at most once per wait, even if the
    // drawing throws.
    JHorizon* sky = std::exchange(deferredSky, nullptr);
    // Run at the scene's end after a view change, it would draw the sky
    // of another view.
    if (!sky || getCurrentCamera() != std::exchange(deferredCamera, nullptr))
        return;
    // Every depth at 1: the sky's LessEqual test passes only where nothing
    // was drawn since the clear.
    const D3DVIEWPORT9 viewport = getViewport();
    D3DVIEWPORT9 far = viewport;
    far.MinZ = far.MaxZ = 1.0f;
    setViewport(far);
    try {
        sky->drawSky();
    } catch (...) {
        // The flattened depth range must not outlive this call, or whatever is drawn next would
        // also land at depth 1.
        setViewport(viewport);
        throw;
    }
    setViewport(viewport);
}

// Reports no hit, so queries pass through the sky; the flag's value is discarded, as the call is
// made for its effect alone.
void JHorizon::intersectSegment(const CSegment&, bool)
{
    (void)getFlagValue(2);
}

} // namespace Brak
