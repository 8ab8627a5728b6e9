// Fixed-function test shapes that draw themselves where their node is:
// a unit sphere and a square of side 2 in the node's xy plane (facing -z),
// both finely divided because lighting is per vertex. Each applies its
// world transform and the device lights before it draws, with a white
// diffuse material, no ambient and no texture.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/light/LightScope.h"

#include <cmath>
#include <vector>

namespace lighttest {

// Position first, then normal, as six packed floats: the layout that D3DFVF_XYZ | D3DFVF_NORMAL
// names in render(), with the struct's size as the stride. A new or moved field needs a matching
// change there.
struct CLitVertex {
    float x, y, z;
    float nx, ny, nz;
};

class CLitShape : public Brak::JNode {
public:
    explicit CLitShape(const Brak::CMatrix& transform) : JNode(transform) {}

    void render(bool, Brak::IRenderContext&) override
    {
        Brak::applyWorldTransform(this);
        Brak::activateLightSet(*this);
        IDirect3DDevice9& device = Brak::requireDevice();
        Brak::beginScene();
        // Zero initialisation leaves the material's ambient and emissive colours at zero, so with
        // the scene ambient also zero a vertex that no light reaches comes out black.
        D3DMATERIAL9 material{};
        material.Diffuse = {1, 1, 1, 1};
        device.SetMaterial(&material);
        device.SetRenderState(D3DRS_LIGHTING, TRUE);
        device.SetRenderState(D3DRS_AMBIENT, 0);
        // With culling off, the winding of the triangles from makeTriangles() does not matter.
        device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Stage 0 passes on the lit vertex colour alone, so a texture left bound there cannot tint
        // the result.
        device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        const std::vector<CLitVertex> triangles = makeTriangles();
        auto* out = static_cast<CLitVertex*>(Brak::lockDynamicVertices(UINT(triangles.size()), sizeof(CLitVertex)));
        std::copy(triangles.begin(), triangles.end(), out);
        // The unlock gives the vertex at which this batch starts in the dynamic buffer; the draw
        // has to begin there, not at 0.
        const int first = Brak::unlockDynamicVertices();
        Brak::setDynamicVertexStream(0, sizeof(CLitVertex));
        device.SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        Brak::checkDirectX(device.DrawPrimitive(D3DPT_TRIANGLELIST, UINT(first), UINT(triangles.size() / 3)));
    }

protected:
    virtual std::vector<CLitVertex> makeTriangles() const = 0;
};

class CLitSphere : public CLitShape {
public:
    using CLitShape::CLitShape;

protected:
    std::vector<CLitVertex> makeTriangles() const override
    {
        const int rings = 16, segments = 24;
        const float pi = 3.14159265f;
        auto at = [&](int ring, int segment) {
            const float theta = pi * float(ring) / float(rings), phi = 2.0f * pi * float(segment) / float(segments);
            const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
            // On a unit sphere about the origin a point is its own outward normal.
            return CLitVertex{x, y, z, x, y, z};
        };
        std::vector<CLitVertex> v;
        // Two triangles per cell: 16 x 24 x 6 = 2304 vertices, or 768 triangles. In the rows at
        // the poles one triangle of each cell shrinks to almost nothing.
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s)
                v.insert(v.end(), {at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        return v;
    }
};

class CLitQuad : public CLitShape {
public:
    using CLitShape::CLitShape;

protected:
    std::vector<CLitVertex> makeTriangles() const override
    {
        const int cells = 24;
        auto at = [&](int i, int j) {
            // Index 0 gives -1, 12 gives 0 and 24 gives 1, so a vertex lies at the very centre of
            // the square.
            return CLitVertex{-1.0f + 2.0f * float(i) / cells, -1.0f + 2.0f * float(j) / cells, 0.0f, 0, 0, -1};
        };
        std::vector<CLitVertex> v;
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i)
                v.insert(v.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i + 1, j)});
        return v;
    }
};

} // namespace lighttest
