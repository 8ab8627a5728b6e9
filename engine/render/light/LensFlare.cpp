#include "engine/render/light/LensFlare.h"

#include "engine/core/scene/Camera.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/FoundStates.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Viewport.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <utility>

namespace Brak {

namespace {

constexpr float kOneDegree = 0.0174533f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kMaxHalfSize = 100.0f;
constexpr DWORD kFlareFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct CFlareVertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(CFlareVertex) == 24);

// Where the line from the origin through p meets the plane z = kFlareDepth.
CVector3<float> atFlareDepth(const CVector3<float>& p) { return p * (kFlareDepth / p.z); }

// The left, right, bottom and top planes of the projection in camera space,
// inside positive, normalised.
std::array<D3DXPLANE, 4> sidePlanes(const CMatrix& p)
{
    auto column = [&p](int j) { return D3DXPLANE(p.m[0][j], p.m[1][j], p.m[2][j], p.m[3][j]); };
    const D3DXPLANE x = column(0), y = column(1), w = column(3);
    std::array<D3DXPLANE, 4> planes = {
        D3DXPLANE(w.a + x.a, w.b + x.b, w.c + x.c, w.d + x.d),
        D3DXPLANE(w.a - x.a, w.b - x.b, w.c - x.c, w.d - x.d),
        D3DXPLANE(w.a + y.a, w.b + y.b, w.c + y.c, w.d + y.d),
        D3DXPLANE(w.a - y.a, w.b - y.b, w.c - y.c, w.d - y.d),
    };
    for (D3DXPLANE& plane : planes)
        D3DXPlaneNormalize(&plane, &plane);
    return planes;
}

// True when the segment query of root records a hit between two world
// points. The query mask is opened to every bit for the query.
bool segmentHits(JNode& root, const CVector3<float>& start, const CVector3<float>& end)
{
    CSegmentQuery& query = getSegmentQuery();
    const std::uint32_t mask = std::exchange(query.mask, ~0u);
    try {
        root.intersectSegment(CSegment{start, end}, true);
    } catch (...) {
        query.mask = mask;
        throw;
    }
    query.mask = mask;
    return query.hitNode != nullptr;
}

} // namespace

void CLensFlareQueue::queueFlares(JDirectionalLight& light)
{
    const std::vector<CFlareElement>& elements = light.getFlares();
    JCamera* camera = getCurrentCamera();
    if (elements.empty() || !camera)
        return;

    // The light travels along d; its source lies along -d. A light without
    // a frame lies in the camera's own.
    CVector3<float> d(0.0f, 0.0f, 1.0f);
    if (JNode* frame = light.getFrameNode())
        if (const CMatrix* m = JNode::getCameraSpaceMatrix(frame))
            d = CVector3<float>(m->_31, m->_32, m->_33);
    if (!(d.z < 0.0f))
        return;

    // The source on the far plane, and whether the scene hides it.
    const float farPlane = camera->getFarPlaneSlot().getValueOr(JCamera::defaultFarPlane);
    const CVector3<float> source = d * (farPlane / d.z);
    if (occluders) {
        const CMatrix& cameraWorld = camera->getWorldMatrix();
        const CVector3<float> eye(cameraWorld._41, cameraWorld._42, cameraWorld._43);
        if (segmentHits(*occluders, eye, source.transformCoord(cameraWorld)))
            return;
    }

    // The source at flare depth, and the length of one degree there.
    const CVector3<float> q = atFlareDepth(source);
    const CVector3<float> turned = atFlareDepth(source.transformCoord(CMatrix::createRotationY(kOneDegree)));
    const float unit = std::hypot(q.x - turned.x, q.y - turned.y);
    const float radiansScale = unit * kDegreesPerRadian;

    // How far inside the screen edges the centre lies (negative: outside).
    float inside = FLT_MAX;
    for (const D3DXPLANE& plane : sidePlanes(camera->getProjectionMatrix()))
        inside = std::fmin(inside, D3DXPlaneDotCoord(&plane, &q));

    const CVector3<float> specular = light.getSpecularSlot().getValueOr(CVector3<float>());
    // Adding 0 turns -0 into +0: a source straight ahead gives angle 0.
    const float angle = std::atan2(q.x + 0.0f, q.y + 0.0f);
    for (const CFlareElement& element : elements) {
        if (!element.texture)
            continue;
        const float halfSize = element.size * radiansScale;
        if (std::fabs(halfSize) > kMaxHalfSize)
            continue;
        if (!(inside > -halfSize))
            continue;
        const float fade = std::fabs(inside) < halfSize ? (inside + halfSize) / (2.0f * halfSize) : 1.0f;
        CVector3<float> tint = specular * 0.5f;
        if (element.colour) {
            const CVector3<float>& c = element.colour->getValue();
            tint = CVector3<float>(c.x * specular.x, c.y * specular.y, c.z * specular.z);
        }
        const D3DCOLOR colour = clearColourOf(CVector4<float>(tint.x, tint.y, tint.z, fade));
        records.emplace_back(CVector3<float>(q.x, q.y, kFlareDepth), halfSize, angle, colour);
        element.texture->addTextureState(sorter, 0);
        sorter.addBatch(records.back());
    }
}

void CLensFlareBatch::draw()
{
    IDirect3DDevice9& device = requireDevice();
    const float c = std::cos(angle), s = std::sin(angle);
    // (h, h) and (h, -h) turned about z.
    const float ax = halfSize * (c - s), ay = halfSize * (s + c);
    const float bx = halfSize * (c + s), by = halfSize * (s - c);
    auto* v = static_cast<CFlareVertex*>(lockDynamicVertices(4, sizeof(CFlareVertex)));
    v[0] = {centre.x + ax, centre.y + ay, centre.z, colour, 0.0f, 0.0f};
    v[1] = {centre.x + bx, centre.y + by, centre.z, colour, 1.0f, 0.0f};
    v[2] = {centre.x - ax, centre.y - ay, centre.z, colour, 1.0f, 1.0f};
    v[3] = {centre.x - bx, centre.y - by, centre.z, colour, 0.0f, 1.0f};
    const int first = unlockDynamicVertices();
    device.DrawPrimitive(D3DPT_TRIANGLEFAN, UINT(first), 2);
}

void drawLensFlares(CLensFlareQueue& queue)
{
    if (queue.records.empty())
        return;
    IDirect3DDevice9& device = requireDevice();
    beginScene();
    DWORD depthTest = D3DZB_TRUE, fog = FALSE;
    device.GetRenderState(D3DRS_ZENABLE, &depthTest);
    device.GetRenderState(D3DRS_FOGENABLE, &fog);
    // The blend and the stage set-up the flare needs, whatever the scene's
    // last draw (opaque work flushed by a state sorter leaves blending off
    // and alpha testing on) left; each goes back as it was found.
    CFoundStates found(device);
    found.set(D3DRS_ALPHABLENDENABLE, TRUE);
    found.set(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    found.set(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    found.set(D3DRS_ALPHATESTENABLE, FALSE);
    found.set(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    found.set(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    found.set(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    found.set(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    found.set(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    found.set(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    found.set(0, D3DTSS_TEXCOORDINDEX, 0);
    found.set(1, D3DTSS_COLOROP, D3DTOP_DISABLE);

    setWorldMatrix(nullptr);
    device.SetRenderState(D3DRS_LIGHTING, FALSE);
    device.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device.SetRenderState(D3DRS_FOGENABLE, FALSE);
    device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device.SetFVF(kFlareFVF);
    setDynamicVertexStream(0, sizeof(CFlareVertex));
    setQuadIndices(1);

    // The states go back also when a draw throws.
    struct CRestore {
        IDirect3DDevice9& device;
        DWORD depthTest, fog;
        ~CRestore()
        {
            device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            device.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
            device.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
            device.SetRenderState(D3DRS_LIGHTING, TRUE);
            device.SetRenderState(D3DRS_ZENABLE, depthTest);
            device.SetRenderState(D3DRS_FOGENABLE, fog);
        }
    } restore{device, depthTest, fog};

    queue.sorter.flush();
    std::deque<CLensFlareBatch>().swap(queue.records);
}

} // namespace Brak
