// Ground shadows: each registered node casts its shadow parallelogram,
// cut out of the terrain mesh like a crater patch, drawn at once from the
// dynamic geometry rings with the node's shadow texture.
#include "engine/world/terra/Roads.h"

#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/material/ModelTextureMap.h"

#include <cmath>
#include <cstring>

namespace Brak {

namespace {

using V3 = CVector3<float>;

// A shadow window wider than this many samples is not drawn.
constexpr int maxShadowCells = 127;
// What one draw may take from the dynamic rings.
constexpr std::size_t maxShadowVertices = kDynamicVertexBytes / 20;
// An index is 16 bits wide, hence the 2; the 20 above is the byte size of a vertex, three position
// floats and two texture coordinates.
constexpr std::size_t maxShadowIndices = kDynamicIndexBytes / 2;

// Takes p as a row vector with w = 1, so the fourth row of m adds the translation. There is no
// divide by w: m has to be affine.
V3 transformPoint(const CMatrix& m, const V3& p)
{
    return V3(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
              p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
}

// By the transpose of m's 3 x 3 part.
V3 transformByTranspose(const CMatrix& m, const V3& n)
{
    // Each component is n dotted with one row of m. The fourth row is left out, so a direction
    // picks up no translation.
    return V3(n.x * m._11 + n.y * m._12 + n.z * m._13, n.x * m._21 + n.y * m._22 + n.z * m._23,
              n.x * m._31 + n.y * m._32 + n.z * m._33);
}

float dot(const D3DXPLANE& p, const V3& q) { return p.a * q.x + p.b * q.y + p.c * q.z + p.d; }

// Work storage shared by all shadows, so that its vectors keep their capacity from one to the
// next. The contents last only until the next shadow is projected.
struct CShadowScratch {
    CClipMesh mesh;
    std::vector<CShadowVertex> vertices;
    std::vector<std::uint16_t> indices;
};

CShadowScratch& shadowScratch()
{
    static CShadowScratch scratch;
    return scratch;
}

} // namespace

// The axes and the centre are in the node's own frame; drawGroundShadows takes them to the
// terrain's frame at each draw, so a moving node needs no new call. A second call for the same
// node overwrites its entry.
void JTerra::setGroundShadow(JNode* node, JModelTextureMap* map, const V3& axisU, const V3& axisV, const V3& centre)
{
    if (!node)
        return;
    CGroundShadow& entry = groundShadows[CRefPtr<JNode>(node)];
    entry.map = map;
    entry.axisU = axisU;
    entry.axisV = axisV;
    entry.centre = centre;
}

void JTerra::removeGroundShadow(JNode* node) { groundShadows.erase(CRefPtr<JNode>(node)); }

// Builds the triangle list of one shadow in terrain coordinates: flattens the axes, bounds the
// shadow by four upright planes, cuts that piece out of the ground and splits its polygons into
// fans. Both lists are cleared first, so on false they are empty and there is nothing to draw.
bool projectGroundShadow(const V3& c, const V3& U, const V3& V, float lift, std::vector<CShadowVertex>& vertices,
                         std::vector<std::uint16_t>& indices)
{
    vertices.clear();
    indices.clear();
    // Only x and z count here: the axes are measured as seen from above.
    const float lu = std::sqrt(U.x * U.x + U.z * U.z), lv = std::sqrt(V.x * V.x + V.z * V.z);
    const float cosine = (U.x * V.x + U.z * V.z) / (lu * lv);
    // The sine of the angle between the axes shortens both of them. Perpendicular axes keep their
    // length (sine 1), axes 60 degrees apart shrink to about 0.866 of it, and parallel ones
    // vanish.
    const float sine = std::sqrt(1.0f - cosine * cosine);
    const V3 gu(U.x * sine, 0, U.z * sine), gv(V.x * sine, 0, V.z * sine);
    const float gu2 = gu.x * gu.x + gu.z * gu.z, gv2 = gv.x * gv.x + gv.z * gv.z;
    // Written as a negated "greater than" so that NaN is refused too: an axis without ground
    // length makes the cosine 0 / 0, and the NaN reaches both squares.
    if (!(gu2 > 0.01f) || !(gv2 > 0.01f))
        return false;
    const V3 sum = gu + gv;
    const float R = std::sqrt(sum.x * sum.x + sum.z * sum.z);
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (!groundWindow(c.x - R, c.x + R, maxShadowCells, c0, c1) ||
        !groundWindow(c.z - R, c.z + R, maxShadowCells, r0, r1))
        return false;
    // The normals point inwards, so the centre is on the positive side of all four planes. They
    // have no y part, which makes the planes vertical: the cut is the same at any ground height.
    D3DXPLANE planes[4];
    const D3DXVECTOR3 nu(gu.x, gu.y, gu.z), nv(gv.x, gv.y, gv.z);
    const D3DXVECTOR3 mu(-gu.x, -gu.y, -gu.z), mv(-gv.x, -gv.y, -gv.z);
    const D3DXVECTOR3 p1(c.x - gu.x, c.y, c.z - gu.z), p2(c.x + gu.x, c.y, c.z + gu.z);
    const D3DXVECTOR3 p3(c.x - gv.x, c.y, c.z - gv.z), p4(c.x + gv.x, c.y, c.z + gv.z);
    D3DXPlaneFromPointNormal(&planes[0], &p1, &nu);
    D3DXPlaneFromPointNormal(&planes[1], &p2, &mu);
    D3DXPlaneFromPointNormal(&planes[2], &p3, &nv);
    D3DXPlaneFromPointNormal(&planes[3], &p4, &mv);
    CClipMesh& mesh = shadowScratch().mesh;
    cutGroundPatch(c0, r0, c1, r1, planes, 4, mesh);
    const std::size_t triangles = countFanTriangles(mesh);
    // Checked before anything is written out, so a shadow too large for one draw is dropped whole
    // rather than cut short.
    if (mesh.vertices.empty() || triangles == 0 || mesh.vertices.size() > maxShadowVertices ||
        triangles * 3 > maxShadowIndices)
        return false;
    for (const V3& q : mesh.vertices) {
        const float size = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
        // The lift grows with the distance from the origin, as float spacing does: at 1000 units
        // it adds about 0.0038. The texture coordinates come from the unnormalized planes: at the
        // centre plane 1 gives gu2, hence 0.5; at c + gu it gives 0, and at c - gu it gives 2 *
        // gu2, hence 1.
        vertices.push_back({q.x, q.y + size * 3.8146973e-6f + lift, q.z, dot(planes[1], q) * 0.5f / gu2,
                            dot(planes[3], q) * 0.5f / gv2});
    }
    // A negative index ends a polygon, and start is the polygon's first index. The run 4, 7, 9, 2,
    // -1 becomes the triangles 4, 7, 9 and 4, 9, 2.
    for (std::size_t k = 0, start = 0; k < mesh.indices.size(); ++k) {
        if (mesh.indices[k] >= 0)
            continue;
        for (std::size_t j = start + 1; j + 1 < k; ++j) {
            indices.push_back(std::uint16_t(mesh.indices[start]));
            indices.push_back(std::uint16_t(mesh.indices[j]));
            indices.push_back(std::uint16_t(mesh.indices[j + 1]));
        }
        start = k + 1;
    }
    return true;
}

// Sets the shared states once, then projects, uploads and draws the shadows one by one. The stage
// 0 operations are set and put back even when no shadow is registered, so they leave here the same
// either way.
void JTerra::drawGroundShadows()
{
    IDirect3DDevice9* device = getDevice();
    if (!device)
        return;
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    if (!groundShadows.empty()) {
        applyWorldTransform(this);
        // The crater material's passes leave their own states: the shadow
        // is its texture blended over the ground by its alpha.
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        // With a reference of 1, texels of zero alpha are discarded before blending.
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAREF, 1);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        // Shadows test against the ground's depth but write none, so overlapping shadows do not
        // hide one another.
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        device->SetRenderState(D3DRS_FOGENABLE, FALSE);
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    }
    CShadowScratch& scratch = shadowScratch();
    for (const auto& [node, shadow] : groundShadows) {
        CMatrix toTerrain, fromTerrain;
        // The centre needs the matrix to the terrain; the axes use the transpose of the opposite
        // one. For a pure rotation the transpose is the inverse, so the axes turn along with the
        // centre.
        JNode::getFrameMatrix(toTerrain, node.get(), this);
        JNode::getFrameMatrix(fromTerrain, this, node.get());
        const V3 c = transformPoint(toTerrain, shadow.centre);
        const V3 U = transformByTranspose(fromTerrain, shadow.axisU);
        const V3 V = transformByTranspose(fromTerrain, shadow.axisV);
        if (!projectGroundShadow(c, U, V, craterRing.lift, scratch.vertices, scratch.indices))
            continue;
        const std::size_t vertexCount = scratch.vertices.size();
        const std::size_t triangles = scratch.indices.size() / 3;
        void* vertices = lockDynamicVertices(UINT(vertexCount), 20);
        std::memcpy(vertices, scratch.vertices.data(), vertexCount * sizeof(CShadowVertex));
        // Unlocking tells where the data went in the ring. The indices count from this shadow's
        // own first vertex, so the draw has to add baseVertex.
        const int baseVertex = unlockDynamicVertices();
        std::uint16_t* indices = lockDynamicIndices(UINT(scratch.indices.size()));
        std::memcpy(indices, scratch.indices.data(), scratch.indices.size() * 2);
        const int startIndex = unlockDynamicIndices();

        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        // The vertices carry no normal to light by. Lighting is switched on again after each draw.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        setDynamicVertexStream(0, 20);
        setDynamicIndices();
        JModelTextureMap::applyStage(shadow.map.get(), 0, true);
        ensureValid();
        JModelTextureMap::applyTransform(shadow.map.get(), 0, this);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, UINT(vertexCount), UINT(startIndex),
                                     UINT(triangles));
        CRenderStats& stats = getRenderStats();
        stats.drawCalls += 1;
        stats.primitives += int(triangles);
        stats.vertices += int(vertexCount);
        JModelTextureMap::restoreStage(shadow.map.get(), 0);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
    }
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
}

} // namespace Brak
