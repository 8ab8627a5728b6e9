/*
 * Records the path of a source node as a queue of puffs and draws it as a fading, widening ribbon,
 * with optional camera-facing quads where the ribbon is seen nearly end on. Rendering drops
 * expired puffs, samples the source once per clock value and queues the trail as a batch; drawing
 * later turns the puffs into vertices. The last puff is a live head that follows the source, and
 * the ones before it are fixed. Once the source is gone the remaining puffs age out, and then
 * update takes the trail out of its parent.
 */
#include "engine/render/particles/SmokeTrail.h"

#include "engine/core/math/Random.h"
#include "engine/core/math/Scalar.h"
#include "engine/core/scene/Group.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/FoundStates.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/light/LightScope.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/particles/CameraPosition.h"
#include "engine/render/particles/DepthSort.h"
#include "platform/d3d9/PassProfile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Brak {

namespace {

// Position takes 12 bytes, the packed colour 4 and one texture pair 8; the assertion below ties
// this sum to the struct.
constexpr UINT vertexStride = 24;
constexpr DWORD vertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// 2 pi / 32767: a puff's rotation word as an angle.
constexpr float rotationFactor = 0.00019175345f;

static_assert(sizeof(JSmokeTrail::CVertex) == vertexStride);

int frameClock() { return static_cast<int>(getClock().getTime()); }

// v / |v|, or false (v unchanged) when that is no direction.
bool normalised(CVector3<float>& out, const CVector3<float>& v)
{
    const float length = v.getLength();
    // Written as a negated test so that a NaN length is refused too.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    const CVector3<float> n = v * (1.0f / length);
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
        return false;
    out = n;
    return true;
}

// One puff quad waiting for the sort: the puff, its two corner offsets, its
// colour and its distance to the camera.
struct CPuffQuad {
    const JSmokeTrail::CPuff* puff;
    CVector3<float> b;
    CVector3<float> a;
    std::uint32_t colour;
    float key;
};

// The list is shared by all trails and keeps its capacity between draws. The order list points
// into it, so it must not grow once that has been filled.
std::vector<CPuffQuad>& quadScratch()
{
    static std::vector<CPuffQuad> list;
    return list;
}

std::vector<CPuffQuad*>& quadOrder()
{
    static std::vector<CPuffQuad*> list;
    return list;
}

void countDraw(int primitives, int vertices)
{
    CRenderStats& stats = getRenderStats();
    stats.drawCalls += 1;
    stats.primitives += primitives;
    stats.vertices += vertices;
}

} // namespace

JSmokeTrail::JSmokeTrail() = default;

JSmokeTrail::~JSmokeTrail() = default;

std::uint32_t JSmokeTrail::packChannel(float x)
{
    if (x >= 1.0f)
        return 255;
    // The negated test sends NaN to 0 along with negative values. Results stay within 0 to 255, so
    // channels can be shifted together without spilling into each other; 0.25 gives 64.25, rounded
    // to 64.
    if (!(x >= 0.0f))
        return 0;
    return static_cast<std::uint32_t>(std::nearbyint(x * 255.0f + 0.5f));
}

std::uint32_t JSmokeTrail::packPuffAlpha(float a)
{
    // Half the square makes a quad fainter than the ribbon and quicker to fade: alpha 0.5 gives
    // 0.125, packed as 32, where the ribbon gets 128.
    const float v = clampUnit(a * a * 0.5f);
    return static_cast<std::uint32_t>(std::nearbyint(v * 255.0f));
}

void JSmokeTrail::setInvalid(bool value)
{
    JNode::setInvalid(value);
    if (ribbonMap)
        ribbonMap->setInvalid(value);
    if (puffMap)
        puffMap->setInvalid(value);
}

void JSmokeTrail::invalidate()
{
    // With the queue empty, the next sample starts a new trail instead of joining on to the old
    // one.
    puffs.clear();
    JNode::invalidate();
}

void JSmokeTrail::setRibbonMap(JModelTextureMap* map) { ribbonMap = map; }
void JSmokeTrail::setPuffMap(JModelTextureMap* map) { puffMap = map; }

void JSmokeTrail::setColor(float r, float g, float b, float a) { colour.set(*this, CVector4<float>(r, g, b, a)); }

void JSmokeTrail::setColorController(JAbstractValue<CVector4<float>>* value) { colour.connect(*this, value); }

// Read at each sample and stored in the puffs, so a colour change leaves the fixed puffs as they
// are.
CVector4<float> JSmokeTrail::getColor() const { return colour.getValueOr(CVector4<float>()); }

void JSmokeTrail::update()
{
    if (source) {
        const CRefPtr<JNode> root = getSceneRoot();
        bool inScene = false;
        // The source counts as present only while its parent chain reaches this trail's scene
        // root. Letting go of it otherwise stops the sampling but keeps the puffs already laid.
        for (JNode* node = source.get(); node; node = node->getParent()) {
            if (node == root.get()) {
                inScene = true;
                break;
            }
        }
        if (!inScene)
            source = nullptr;
    }
    // Both conditions matter: a trail without a source still has smoke to fade, and one with a
    // source may yet get puffs.
    if (!source && puffs.empty()) {
        // The parent's walk holds a reference while this runs.
        if (JGroup* owner = getParent())
            owner->removeChild(this);
    }
}

void JSmokeTrail::sample(int now)
{
    CVector3<float> p;
    getRelativePosition(p, source.get(), this);
    const CVector4<float> c = getColor();
    // The first sample only lays the anchor and clears the sums; the head is added by the next
    // sample, so there is nothing to draw until then.
    if (puffs.empty()) {
        positionSum = CVector3<float>();
        colourSum = CVector4<float>();
        timeSum = 0;
        sampleCount = 0;
        puffs.push_back({p, c, 0.0f, now, Brak::rand()});
        return;
    }
    if (puffs.size() == 1)
        puffs.push_back({p, c, 0.0f, now, Brak::rand()});
    const CPuff* prev = &puffs[puffs.size() - 2];
    // The sum is done in 64 bits so that a late clock value cannot overflow. The count test keeps
    // the average below from dividing by zero after a long gap.
    if (static_cast<std::int64_t>(now) > static_cast<std::int64_t>(prev->time) + spacing && sampleCount != 0) {
        CPuff& fixed = puffs.back();
        const float share = 1.0f / static_cast<float>(sampleCount);
        // The head becomes fixed at the mean of the samples gathered since the last fixing, which
        // smooths the path. Samples at times 100, 116 and 132 give time 116 and their mean
        // position. The current sample is not part of the mean; it starts the new head.
        fixed.position = positionSum * share;
        CVector4<float>::scaled(colourSum, fixed.colour, share);
        fixed.time = static_cast<int>(timeSum / sampleCount);
        fixed.distance = distance(fixed.position, prev->position);
        positionSum = CVector3<float>();
        colourSum = CVector4<float>();
        timeSum = 0;
        sampleCount = 0;
        puffs.push_back({p, c, 0.0f, now, Brak::rand()});
        // The puff just fixed is now second to last, and the new head's distance must be measured
        // from it.
        prev = &puffs[puffs.size() - 2];
    } else {
        positionSum += p;
        colourSum = colourSum + c;
        timeSum += now;
        sampleCount += 1;
    }
    // The head is overwritten at every sample, so the ribbon's end stays on the source between
    // fixings.
    CPuff& head = puffs.back();
    head.position = p;
    head.colour = c;
    head.time = now;
    head.distance = distance(p, prev->position);
}

void JSmokeTrail::render(bool, IRenderContext& context)
{
    const int now = frameClock();
    const std::int64_t oldest = static_cast<std::int64_t>(now) - lifetime;
    // Puffs are in time order, so the loop can stop at the first one young enough. A puff exactly
    // one lifetime old is kept, at alpha 0.
    while (!puffs.empty() && puffs.front().time < oldest)
        puffs.pop_front();
    // The time test keeps a second render at the same clock value from counting the same sample
    // twice in the sums.
    if (source && (puffs.empty() || puffs.back().time != now))
        sample(now);
    if (puffs.size() < 2)
        return;
    pushEffectLights(*this);
    CVector3<float> position;
    if (source) {
        // The batch is placed by the source's origin in camera space, not by the puffs.
        if (const CMatrix* toCamera = getCameraSpaceMatrix(source.get()))
            position = position.transformCoord(*toCamera);
    }
    context.addBatch(position, *this);
    popEffectLights(*this);
}

void JSmokeTrail::draw()
{
    d3d9::CPassScope pass("particles and trails");
    const int now = frameClock();
    const std::size_t total = puffs.size();
    // Checked again here because the strip's triangle count, 2 * n - 2, needs at least two puffs.
    if (total < 2)
        return;
    const std::size_t n = std::min(total, maxRibbonPuffs);
    const auto first = puffs.cbegin() + static_cast<std::ptrdiff_t>(total - n);

    const CVector3<float> cam = cameraPositionIn(this);
    const CVector3<float> d = getTotalLightDiffuse(*this);
    const CVector3<float> a = getTotalLightAmbient(*this);
    // Diffuse light counts for about a third, ambient in full, and the sum is halved: diffuse 1
    // and ambient 0.5 give 0.415.
    const CVector3<float> tint = (d * 0.33f + a) * 0.5f;
    const float perLifetime = 1.0f / static_cast<float>(lifetime);
    const bool withQuads = puffMap != nullptr;
    std::vector<CPuffQuad>& quads = quadScratch();
    quads.clear();

    auto* vertex = static_cast<CVertex*>(lockDynamicVertices(static_cast<UINT>(2 * n), vertexStride));
    CVector3<float> side;
    float segmentLength = 0.0f;
    // A cosine of 1 reads as end on, so puffs met before any direction is known pass the quad test
    // below.
    float cosine = 1.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const CPuff& puff = first[static_cast<std::ptrdiff_t>(i)];
        const float age = static_cast<float>(now - puff.time);
        // Age is in milliseconds and the growth per second: at age 500 half of widthGrowth has
        // been added to the base width.
        const float width = age * widthGrowth * 0.001f + baseWidth;
        // Fades linearly with age: a quarter of the way through its life a puff has 0.75 of its
        // own alpha.
        const float alpha = (static_cast<float>(lifetime) - age) * perLifetime * puff.colour.w;
        const std::uint32_t red = packChannel(tint.x * puff.colour.x);
        const std::uint32_t green = packChannel(tint.y * puff.colour.y);
        const std::uint32_t blue = packChannel(tint.z * puff.colour.z);
        const std::uint32_t packed = packChannel(alpha) << 24 | red << 16 | green << 8 | blue;
        const CVector3<float> e = cam - puff.position;
        // The last puff has no next one, so it keeps the side, cosine and segment length of the
        // segment before it.
        if (i + 1 < n) {
            const CVector3<float> dv = first[static_cast<std::ptrdiff_t>(i + 1)].position - puff.position;
            // A puff on the next one's spot, or a segment seen exactly end
            // on, has no side of its own: it keeps the previous one.
            if (withQuads) {
                CVector3<float> ne, nd;
                if (normalised(ne, e) && normalised(nd, dv)) {
                    // Exactly end on this fails and side stays, but the cosine and length are
                    // still updated, so the quad test sees the true angle.
                    normalised(side, ne.cross(nd));
                    cosine = nd.x * ne.x + nd.y * ne.y + nd.z * ne.z;
                    segmentLength = dv.getLength();
                }
            } else {
                normalised(side, e.cross(dv));
            }
        }
        const float u = puff.distance * textureScale;
        const CVector3<float> offset = side * width;
        const CVector3<float> left = puff.position + offset;
        const CVector3<float> right = puff.position - offset;
        *vertex++ = {left.x, left.y, left.z, packed, u, 1.0f};
        *vertex++ = {right.x, right.y, right.z, packed, u, 0.0f};

        // Sine times length is how far the segment reaches across the view. With length 2 and
        // cosine 0.8 that is 1.2, so a quad is added only if the width exceeds 2.4. The max stops
        // a cosine rounded past 1 from giving the root of a negative number.
        if (withQuads && std::sqrt(std::max(0.0f, 1.0f - cosine * cosine)) * segmentLength < width * 0.5f) {
            CVector3<float> axis;
            if (normalised(axis, e)) {
                const CVector3<float> up = axis.cross(side);
                // Sum and difference of the two perpendiculars give the corner offsets, so each
                // edge is 2 * width long, matching the ribbon's full width.
                CVector3<float> qb = (up + side) * width;
                CVector3<float> qa = (up - side) * width;
                D3DXMATRIX rotation;
                // Turning about the line of sight keeps the quad facing the camera. The angle
                // comes from the puff's stored number, so it does not jump from frame to frame.
                D3DXMatrixRotationAxis(&rotation, &axis, static_cast<float>(puff.rotation) * rotationFactor);
                qb = qb.transformCoord(rotation);
                qa = qa.transformCoord(rotation);
                const std::uint32_t quadColour = packPuffAlpha(alpha) << 24 | (packed & 0xFFFFFFu);
                // Quads are gathered here because the ring is still locked for the ribbon and they
                // must be sorted first. The puff pointer holds because the queue does not change
                // during the draw.
                quads.push_back({&puff, qb, qa, quadColour, e.getLength()});
            }
        }
    }
    const int firstVertex = unlockDynamicVertices();

    IDirect3DDevice9& device = requireDevice();
    beginScene();
    // Blended, whatever opaque work flushed just before left; put back after.
    CFoundStates found(device);
    found.set(D3DRS_ALPHABLENDENABLE, TRUE);
    found.set(D3DRS_ALPHATESTENABLE, FALSE);
    // The light is already worked into the vertex colours, so the device must not light them
    // again.
    device.SetRenderState(D3DRS_LIGHTING, FALSE);
    setDynamicVertexStream(0, vertexStride);
    device.SetFVF(vertexFormat);
    // Puff positions are in the trail's own frame; this transform serves both the ribbon and the
    // quads.
    applyWorldTransform(this);
    JModelTextureMap::applyStage(ribbonMap.get(), 0, true);
    JModelTextureMap::applyTransform(ribbonMap.get(), 0, this);
    // Each triangle after the first shares two vertices with the one before: 5 puffs give 10
    // vertices and 8 triangles.
    const UINT triangles = static_cast<UINT>(2 * n - 2);
    device.DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(firstVertex), triangles);
    countDraw(static_cast<int>(triangles), static_cast<int>(2 * n));
    // Stage 0 is put back before the puff map takes it over below.
    JModelTextureMap::restoreStage(ribbonMap.get(), 0);

    if (withQuads && !quads.empty()) {
        // The newest entries when there are more than one draw holds.
        const std::size_t skip = quads.size() > maxPuffQuads ? quads.size() - maxPuffQuads : 0;
        std::vector<CPuffQuad*>& order = quadOrder();
        order.clear();
        for (std::size_t i = skip; i < quads.size(); ++i)
            order.push_back(&quads[i]);
        // Sorting pointers by camera distance leaves the larger quad records in place.
        sortByDepth(order.data(), order.size(), [](const CPuffQuad& q) { return q.key; });
        const UINT m = static_cast<UINT>(order.size());
        auto* out = static_cast<CVertex*>(lockDynamicVertices(4 * m, vertexStride));
        for (const CPuffQuad* q : order) {
            const CVector3<float>& at = q->puff->position;
            // Offsets a and b belong to neighbouring corners and their negatives to the opposite
            // ones, so this order goes round the quad.
            const CVector3<float> c0 = at + q->a, c1 = at - q->b, c2 = at - q->a, c3 = at + q->b;
            *out++ = {c0.x, c0.y, c0.z, q->colour, 1.0f, 1.0f};
            *out++ = {c1.x, c1.y, c1.z, q->colour, 1.0f, 0.0f};
            *out++ = {c2.x, c2.y, c2.z, q->colour, 0.0f, 0.0f};
            *out++ = {c3.x, c3.y, c3.z, q->colour, 0.0f, 1.0f};
        }
        const int quadFirst = unlockDynamicVertices();
        setDynamicVertexStream(0, vertexStride);
        setQuadIndices(m);
        JModelTextureMap::applyStage(puffMap.get(), 0, true);
        JModelTextureMap::applyTransform(puffMap.get(), 0, this);
        device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, quadFirst, 0, 4 * m, 0, 2 * m);
        countDraw(static_cast<int>(2 * m), static_cast<int>(4 * m));
        JModelTextureMap::restoreStage(puffMap.get(), 0);
        order.clear();
    }
    // The records point at puffs that may be gone by the next frame, so none are kept past this
    // draw.
    quads.clear();
    // Lighting was set directly on the device and not through the saved states, so it is switched
    // back on by hand.
    device.SetRenderState(D3DRS_LIGHTING, TRUE);
}

} // namespace Brak
