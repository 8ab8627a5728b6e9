// The sky drawing. drawSky draws what sits at infinity round the eye: the
// dome (zenith cap, nadir and band), the sun disc, the moon and the stars,
// just before the far plane. draw, the horizon's ordered batch, draws the
// flat cloud layer and the particle clouds.
//
// Orientation: the disc lies at minus the light direction and the stars at
// their own directions, y up. The dome's pictures have the sun at heading 0
// (+x on the mesh), so the dome turns half round when the sun is on the -x
// side. The moon's geometry is made for a mirror in y. An environment-map
// pass sees everything mirrored once more.
#include "engine/core/math/Scalar.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/world/sky/EnvMapGen.h"
#include "engine/world/sky/Horizon.h"
#include "platform/d3d9/PassProfile.h"

#include <algorithm>
#include <cmath>

namespace Brak {

namespace {

constexpr float pi = 3.1415927f;
constexpr float layerHeight = 2750.0f;

// Must match D3DFVF_XYZ | D3DFVF_DIFFUSE, the format drawSky sets for the stars: three position
// floats, then the packed colour, with a stride of 16 bytes.
struct CStarVertex {
    float x, y, z;
    D3DCOLOR colour;
};

// Clears the translation in the fourth row, so geometry drawn with the result turns with the
// camera but never comes nearer: the eye stays at its centre. A null matrix gives identity.
CMatrix rotationPart(const CMatrix* m)
{
    if (!m)
        return CMatrix::identity();
    CMatrix r = *m;
    r._14 = r._24 = r._34 = 0.0f;
    r._41 = r._42 = r._43 = 0.0f;
    r._44 = 1.0f;
    return r;
}

// Tallies one draw call of the sky at infinity. The blended clouds add to the transparent counters
// instead, in draw and drawPuffs.
void count(int primitives, int vertices)
{
    CRenderStats& stats = getRenderStats();
    stats.drawCalls += 1;
    stats.primitives += primitives;
    stats.vertices += vertices;
}

// Draws with material under the world matrix world; draw() issues the
// primitives of one pass.
template <class Draw>
void drawWith(JMaterial2* material, const CMatrix& world, Draw&& draw)
{
    // A sky part without a material is skipped, and the parts after it still draw.
    if (!material)
        return;
    material->beginPasses(nullptr, JMaterial2::NoDrawUpload);
    setWorldMatrix(&world);
    while (material->nextPass())
        draw();
    material->endPasses();
}

// Clamps to 0..1, then rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, cut to
// 255.
D3DCOLOR toByte(float c) { return static_cast<D3DCOLOR>(clampUnit(c) * 255.0f + 0.5f); }

CVector3<float> unit(const CVector3<float>& v)
{
    const float l = v.getLength();
    // A zero vector comes back unchanged instead of being divided by its length.
    return l > 0.0f ? v * (1.0f / l) : v;
}

} // namespace

// Camera-to-horizon matrix: its fourth row is the eye's position, which eyePosition reads, and its
// first row the camera's right axis, which drawPuffs reads. Without a camera or a known inverse it
// is identity, which puts the eye at the origin.
CMatrix JHorizon::cameraInHorizonFrame()
{
    if (!getCurrentCamera())
        return CMatrix::identity();
    // A horizon without a frame sits in the world.
    if (!getFrameNode())
        return getViewMatrix().getInverse();
    const CMatrix* m = getInverseCameraSpaceMatrix(this);
    return m ? *m : CMatrix::identity();
}

CVector3<float> JHorizon::eyePosition()
{
    if (!getCurrentCamera())
        return {};
    const CMatrix m = cameraInHorizonFrame();
    return {m._41, m._42, m._43};
}

void JHorizon::drawSky()
{
    d3d9::CPassScope skyPass("sky and clouds");
    // Comes before the camera test, so the time of day is brought up to date even when nothing can
    // be drawn.
    updateTimeOfDay();
    JCamera* camera = getCurrentCamera();
    if (!camera || !skyVertices || !skyIndices)
        return;
    IDirect3DDevice9& device = requireDevice();
    beginScene();

    const float a = sunAngle.getValueOr(0.0f);
    // Picks the half turn by the sign of the sine: an angle of 1 turns the dome by pi, -1 leaves
    // it, and 0 counts as turned.
    const CMatrix turn = std::sin(a) >= 0.0f ? CMatrix::createRotationY(pi) : CMatrix::identity();
    const CMatrix mirror = CMatrix::createScaling(D3DVECTOR{1.0f, -1.0f, 1.0f});
    const CMatrix view = rotationPart(getCameraSpaceMatrix(this));
    // Vectors are rows here, so the leftmost matrix applies first: y is flipped in the horizon's
    // own axes, before the view rotation.
    const CMatrix pass = JEnvMapGen::isEnvMapPass() ? mirror * view : view;
    const CMatrix dome = turn * pass;
    // In an environment-map pass this mirror and the one inside pass cancel, since flipping y
    // twice is identity. The moon is then drawn with turn * view.
    const CMatrix moon = turn * mirror * pass;

    // The camera's projection is swapped for the sky and put back at the end. Any new way out
    // between the two must restore it, or later drawing would keep the sky's projection.
    D3DMATRIX previous{};
    device.GetTransform(D3DTS_PROJECTION, &previous);
    const CMatrix projection = farPlaneProjection(camera->getProjectionMatrix());
    device.SetTransform(D3DTS_PROJECTION, &projection);

    device.SetFVF(skyVertexFormat);
    device.SetStreamSource(0, skyVertices, 0, sizeof(CSkyVertex));
    device.SetIndices(skyIndices);
    // The parts share one vertex buffer: the band has vertices 0 to 50, the zenith cap 51 to 68,
    // the nadir 69 to 86, the sun 87 to 90 and the flat cloud layer 91 to 363. A fan of 16
    // triangles takes 16 + 2 = 18 vertices. Changing the size of one part moves the start of those
    // behind it, here and in draw.
    drawWith(zenithCapMaterial.get(), dome, [&] {
        device.DrawPrimitive(D3DPT_TRIANGLEFAN, 51, 16);
        count(16, 18);
    });
    drawWith(nadirMaterial.get(), dome, [&] {
        device.DrawPrimitive(D3DPT_TRIANGLEFAN, 69, 16);
        count(16, 18);
    });
    drawWith(domeBandMaterial.get(), dome, [&] {
        device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 51, 0, 64);
        count(64, 51);
    });
    drawWith(sunMaterial.get(), pass, [&] {
        device.DrawPrimitive(D3DPT_TRIANGLEFAN, 87, 2);
        count(2, 4);
    });
    if (quadVertices) {
        // The moon's quad has its own buffer but the same vertex type, so the format set above
        // still holds.
        device.SetStreamSource(0, quadVertices, 0, sizeof(CSkyVertex));
        drawWith(moonMaterial.get(), moon, [&] {
            device.DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
            count(2, 4);
        });
    }
    // The number of points comes from visibleStars, not from the buffer, so starVertices must hold
    // at least that many vertices.
    const auto stars = static_cast<UINT>(timeOfDay.visibleStars.size());
    if (starVertices && stars > 0) {
        device.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        device.SetStreamSource(0, starVertices, 0, sizeof(CStarVertex));
        drawWith(starMaterial.get(), pass, [&] {
            device.DrawPrimitive(D3DPT_POINTLIST, 0, stars);
            count(int(stars), int(stars));
        });
    }
    device.SetTransform(D3DTS_PROJECTION, &previous);
    // The device keeps no reference to the horizon's buffers.
    device.SetStreamSource(0, nullptr, 0, 0);
    device.SetIndices(nullptr);
}

void JHorizon::draw()
{
    d3d9::CPassScope skyPass("sky and clouds");
    updateTimeOfDay();
    const CVector3<float> eye = eyePosition();
    const CWeather& w = currentWeather;
    const float radius = w.metaballRadius[1];
    const float y = eye.y;

    if (flatCloudMaterial && w.flatTexture && skyVertices && skyIndices) {
        IDirect3DDevice9& device = requireDevice();
        beginScene();
        // The layer follows the camera at its fixed height.
        const CMatrix* cameraSpace = getCameraSpaceMatrix(this);
        // Moves the layer by the eye's x and z but not its y, so climbing brings the camera up to
        // the layer and through it.
        const CMatrix toCamera = CMatrix::createTranslation(D3DVECTOR{eye.x, 0.0f, eye.z}) *
            (cameraSpace ? *cameraSpace : CMatrix::identity());
        const CVector3<float> offset = cloudOffset.getValueOr(CVector3<float>());
        // Adds the eye's x and z back into the texture coordinates. The mesh travels with the
        // camera, and without this the cloud pattern would travel along too; cloudOffset adds the
        // drift. World z goes into the second texture coordinate.
        const CMatrix textureTransform =
            CMatrix::createTranslation(D3DVECTOR{eye.x + offset.x, eye.z + offset.z, 0.0f}) *
            CMatrix::createScaling(D3DVECTOR{w.flatScale, w.flatScale, 1.0f});
        // The two weights cross-fade the layer's lower and upper pictures while the eye passes
        // through it, from 0.8 radius under the layer to 0.9 above. The factor 0.588 is about 1 /
        // 1.7, the inverse of that span, so they sum to nearly 1. With radius 100 the span is 2670
        // to 2840, and at 2750 below is 0.529 and above 0.470.
        const float below = (0.588f / radius) * (layerHeight + 0.9f * radius - y);
        const float above = (0.588f / radius) * (y - (layerHeight - 0.8f * radius));
        TextureValue* aboveTexture = w.flatTextureAbove ? w.flatTextureAbove.get() : w.flatTexture.get();
        const std::pair<float, TextureValue*> passes[2] = {{below, w.flatTexture.get()}, {above, aboveTexture}};
        for (const auto& [weight, texture] : passes) {
            // Outside the span one weight is zero or negative and its pass drops out. The negated
            // test also skips a NaN.
            if (!(weight > 0.0f))
                continue;
            JMaterial2& material = *flatCloudMaterial;
            material.setTextureParameterValue("mainTex", texture->getValue().GetInterfacePtr());
            material.beginPasses(this, 0);
            ID3DXEffect& fx = *material.getEffect()->getValue();
            // The weight keeps growing away from the layer, so it is capped: with radius 100 and
            // the eye at height 0, below is about 16.7. The three values are set ahead of nextPass
            // because D3DX needs CommitChanges for values changed inside an active pass.
            if (D3DXHANDLE h = verticalFadeFactor ? verticalFadeFactor->getHandle() : nullptr)
                fx.SetFloat(h, std::min(weight, 1.0f));
            if (D3DXHANDLE h = xformToCamera ? xformToCamera->getHandle() : nullptr)
                fx.SetMatrix(h, &toCamera);
            if (D3DXHANDLE h = textureXForm0 ? textureXForm0->getHandle() : nullptr)
                fx.SetMatrix(h, &textureTransform);
            device.SetFVF(skyVertexFormat);
            device.SetStreamSource(0, skyVertices, 0, sizeof(CSkyVertex));
            device.SetIndices(skyIndices);
            while (material.nextPass()) {
                // The layer's indices follow the band's 64 triangles, hence the start at 64 * 3 =
                // 192. They count from the start of the whole buffer, so the base is 0 and the
                // lowest vertex 91.
                device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 91, 273, 192, 496);
                CRenderStats& stats = getRenderStats();
                stats.drawCalls += 1;
                stats.transparentPrimitives += 496;
                stats.transparentVertices += 273;
            }
            material.endPasses();
            device.SetStreamSource(0, nullptr, 0, 0);
            device.SetIndices(nullptr);
        }
    }
    // Runs even when the flat layer is skipped, and after it, so that the puffs blend over the
    // layer.
    drawPuffs(eye);
}

// Places the puffs round the eye, works out their fade and lists the visible ones in puffOrder,
// farthest first. Centre, distance and fade go into puff.drawing, where writeCloudQuads reads
// them, so this must run first for the same eye. Returns the number listed.
std::size_t JHorizon::prepareCloudPuffs(const CVector3<float>& eye)
{
    // Cleared ahead of the early returns, so they leave no puffs from the previous call.
    puffOrder.clear();
    const CWeather& w = currentWeather;
    if (!w.metaballTexture || cloudPuffs.empty())
        return 0;
    const float y = eye.y;
    // Fades all puffs by the eye's height from the layer. With a vertical radius of 150 the
    // divisor is 400: full strength up to 400 away, half at 600 and nothing from 800 on.
    const float wP = std::clamp(2.0f - std::fabs(y - layerHeight) / (w.metaballRadius[1] + 250.0f), 0.0f, 1.0f);
    if (!(wP > 0.0f))
        return 0;
    const float r = std::max(w.metaballRadius[0], w.metaballRadius[1]);
    const std::int32_t shift = w.metaballDensityShift;
    const CPuffGrid grid = puffGrid(r, shift);
    const float cell = grid.cellSize;
    const float toCell = std::ldexp(1.0f, -grid.exponent);
    // The floor matters for negative positions: -0.5 cells belongs to column -1, while a bare cast
    // would give 0.
    const auto cameraColumn = static_cast<std::int64_t>(std::floor(eye.x * toCell));
    const auto cameraRow = static_cast<std::int64_t>(std::floor(eye.z * toCell));
    // The window is a power of two cells wide: the wrap is a mask.
    const std::int64_t window = std::int64_t(1) << (shift + 5);
    const std::int64_t mask = window - 1;
    const std::int64_t halfWindow = window / 2;
    // Gives the cell equal to offset modulo the window that lies within half a window of centre,
    // so a finite set of puffs repeats endlessly. With a window of 32, offset 5 and centre 100: (5
    // - 100 + 16) & 31 = 17, and 100 + 17 - 16 = 101, which is 5 + 3 * 32. The mask also gives a
    // non-negative result for a negative difference.
    const auto wrap = [mask, halfWindow](std::int64_t offset, std::int64_t centre) {
        return centre + ((offset - centre + halfWindow) & mask) - halfWindow;
    };
    JCamera* camera = getCurrentCamera();
    const float* farPlane = camera ? camera->getFarPlane() : nullptr;
    const float far = farPlane ? *farPlane : JCamera::defaultFarPlane;
    const float half = std::ldexp(1.0f, grid.exponent + shift + 4);
    // Puffs jump to the opposite side about half a window away, so they must have faded out by
    // then; ending r short of that hides the jump. The other bound has them gone 2r before the far
    // plane.
    const float fadeEnd = std::min(half - r, far - 2.0f * r);
    const float inverseDiameter = 1.0f / (2.0f * r);
    const float fadeSlope = 2.0f / r;

    for (std::size_t i = 0; i < cloudPuffs.size(); ++i) {
        CloudPuff& puff = cloudPuffs[i];
        const float px = puff.x + static_cast<float>(wrap(puff.column, cameraColumn)) * cell;
        const float pz = puff.z + static_cast<float>(wrap(puff.row, cameraRow)) * cell;
        const float dx = px - eye.x, dy = puff.y - eye.y, dz = pz - eye.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Nothing nearer than r, full from 3r until F - r/2, nothing at F.
        const float v = distance * inverseDiameter - 0.5f;
        const float f = v <= 1.0f ? std::max(v, 0.0f) : std::clamp((fadeEnd - distance) * fadeSlope, 0.0f, 1.0f);
        const float fade = f * wP;
        puff.drawing = {px, puff.y, pz, distance, fade, 0.0f, 0.0f};
        // At 0.01 the alpha byte would be 2 of 255, so fainter puffs are not worth a quad.
        if (fade > 0.01f)
            puffOrder.push_back({distance, static_cast<std::uint32_t>(i)});
    }
    // Farthest first, for the blending.
    std::sort(puffOrder.begin(), puffOrder.end(),
        [](const CPuffOrder& p, const CPuffOrder& q) { return p.distance > q.distance; });
    return puffOrder.size();
}

// Writes four vertices for each puffOrder entry from first on, as a quad facing the eye. The range
// must lie within puffOrder, and out needs room for 4 * count vertices.
void JHorizon::writeCloudQuads(CSkyVertex* out, std::size_t first, std::size_t count, const CVector3<float>& eye,
    const CVector3<float>& cameraRight) const
{
    const CWeather& w = currentWeather;
    // The colour is shared by all puffs; the top byte stays clear for the alpha added per quad.
    const D3DCOLOR rgb = toByte(timeOfDay.blendedCloudColor.x) << 16 | toByte(timeOfDay.blendedCloudColor.y) << 8 |
        toByte(timeOfDay.blendedCloudColor.z);
    const float halfWidth = w.metaballRadius[0];
    const float halfHeight = w.metaballRadius[1];
    // The texture is a grid of cloud pictures. With 4 columns, a puff whose u is 2 spans 0.5 to
    // 0.75.
    const float columnStep = 1.0f / static_cast<float>(w.textureVariants[0]);
    const float rowStep = 1.0f / static_cast<float>(w.textureVariants[1]);
    for (std::size_t q = first; q < first + count; ++q) {
        const CloudPuff& puff = cloudPuffs[puffOrder[q].index];
        const CVector3<float> centre(puff.drawing[0], puff.drawing[1], puff.drawing[2]);
        // w: toward the puff; across: horizontal, across the view; up = w x across.
        const CVector3<float> d = centre - eye;
        const float distance = puff.drawing[3];
        const CVector3<float> toPuff = distance > 0.0f ? d * (1.0f / distance) : CVector3<float>(0.0f, 0.0f, 1.0f);
        const float flat = std::sqrt(d.z * d.z + d.x * d.x);
        // Almost straight above or below the eye, d has no usable horizontal direction, so the
        // camera's right axis stands in; this also covers a puff exactly at the eye. For a puff
        // straight along +z, across is (1, 0, 0) and up is (0, 1, 0).
        const CVector3<float> across =
            flat >= 1e-6f * distance && flat > 0.0f ? CVector3<float>(d.z / flat, 0.0f, -d.x / flat) : cameraRight;
        const CVector3<float> up = toPuff.cross(across);
        const CVector3<float> x = across * halfWidth;
        const CVector3<float> yAxis = up * halfHeight;
        const D3DCOLOR colour = static_cast<D3DCOLOR>(clampUnit(puff.drawing[4]) * 255.0f) << 24 | rgb;
        const float u0 = static_cast<float>(puff.u) * columnStep;
        const float u1 = u0 + columnStep;
        const float v0 = static_cast<float>(puff.v) * rowStep;
        const float v1 = v0 + rowStep;
        const CVector3<float> a = centre - x + yAxis, b = centre + x + yAxis, c = centre + x - yAxis,
                              e = centre - x - yAxis;
        *out++ = {a.x, a.y, a.z, colour, u0, v0};
        *out++ = {b.x, b.y, b.z, colour, u1, v0};
        *out++ = {c.x, c.y, c.z, colour, u1, v1};
        *out++ = {e.x, e.y, e.z, colour, u0, v1};
    }
}

void JHorizon::drawPuffs(const CVector3<float>& eye)
{
    if (!puffMaterial || prepareCloudPuffs(eye) == 0)
        return;
    CVector3<float> cameraRight(1.0f, 0.0f, 0.0f);
    if (getCurrentCamera()) {
        const CMatrix m = cameraInHorizonFrame();
        cameraRight = unit(CVector3<float>(m._11, m._12, m._13));
    }
    IDirect3DDevice9& device = requireDevice();
    beginScene();
    // Goes through puffOrder in blocks of at most kQuadBlock quads, the last taking the remainder.
    // The blocks are drawn in list order, which keeps farthest first across them.
    for (std::size_t first = 0; first < puffOrder.size(); first += kQuadBlock) {
        const auto quads = static_cast<UINT>(std::min<std::size_t>(kQuadBlock, puffOrder.size() - first));
        writeCloudQuads(static_cast<CSkyVertex*>(lockDynamicVertices(4 * quads, sizeof(CSkyVertex))), first, quads,
            eye, cameraRight);
        // Passed as the base vertex of the draw, so the quad indices can start from 0 for each
        // block wherever its vertices landed in the dynamic buffer.
        const int base = unlockDynamicVertices();
        device.SetFVF(skyVertexFormat);
        setDynamicVertexStream(0, sizeof(CSkyVertex));
        setQuadIndices(quads);
        puffMaterial->beginPasses(this, 0);
        while (puffMaterial->nextPass()) {
            device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, 0, 4 * quads, 0, 2 * quads);
            CRenderStats& stats = getRenderStats();
            stats.drawCalls += 1;
            stats.transparentPrimitives += static_cast<int>(2 * quads);
            stats.transparentVertices += static_cast<int>(4 * quads);
        }
        puffMaterial->endPasses();
    }
}

} // namespace Brak
