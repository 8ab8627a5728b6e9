// Crater patches: a square of ground cut out of the terrain mesh around an
// impact point, lifted a little, textured across the square, and kept in a
// ring of 800 vertices and 1200 indices (the oldest patches leave first).
#include "engine/world/terra/Roads.h"

#include "platform/com/ComSupport.h"

#include <cmath>
#include <cstring>

namespace Brak {

namespace {

// Working buffers for cutGroundPatch. The two meshes take turns as input and output of the
// clipping passes, and remap turns old vertex numbers into compacted ones.
struct CPatchScratch {
    CClipMesh first, second;
    std::vector<CVector3<float>> grid;
    std::vector<std::int32_t> remap;
};

// There is one static instance, so its vectors keep their capacity between calls. Each call
// overwrites it, so results must be copied out, as cutGroundPatch does.
CPatchScratch& patchScratch()
{
    static CPatchScratch scratch;
    return scratch;
}

// The largest crater window: its inner cells alone would need more than
// the ring's 1200 indices.
constexpr int maxCraterCells = 16;

struct CCraterVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// The Lock offsets in updateVerticesAround count 32 bytes per vertex, so the layout must keep this
// size.
static_assert(sizeof(CCraterVertex) == 32);

} // namespace

bool groundWindow(float lo, float hi, int maxCells, int& first, int& last)
{
    const double a = std::nearbyint(double(lo) / 256.0 - 0.49999988);
    const double b = std::nearbyint(double(hi) / 256.0 + 0.49999988);
    if (!std::isfinite(a) || !std::isfinite(b) || b < a || b - a > double(maxCells))
        return false;
    if (std::fabs(a) > 1e9 || std::fabs(b) > 1e9)
        return false;
    first = int(a);
    last = int(b);
    return true;
}

void cutGroundPatch(int c0, int r0, int c1, int r1, const D3DXPLANE* planes, int planeCount, CClipMesh& out)
{
    CPatchScratch& s = patchScratch();
    const int columns = c1 - c0 + 1;
    s.grid.clear();
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            s.grid.emplace_back(float(c) * 256.0f, JTerra::sampleHeight(c, r), float(r) * 256.0f);
    CClipMesh* in = &s.first;
    CClipMesh* next = &s.second;
    in->clear();
    in->vertices = s.grid;
    auto at = [&](int c, int r) { return std::int32_t((r - r0) * columns + (c - c0)); };
    auto triangle = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
        in->indices.insert(in->indices.end(), {a, b, c, -1});
    };
    for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) {
            // The diagonal alternates like a chessboard: even cells split from (c, r) to (c+1,
            // r+1), odd ones along the other diagonal. All four triangles wind the same way.
            if (((c + r) & 1) == 0) {
                triangle(at(c, r), at(c, r + 1), at(c + 1, r + 1));
                triangle(at(c, r), at(c + 1, r + 1), at(c + 1, r));
            } else {
                triangle(at(c, r), at(c, r + 1), at(c + 1, r));
                triangle(at(c + 1, r + 1), at(c + 1, r), at(c, r + 1));
            }
        }
    }
    // After each swap, in holds the newest result, whatever the number of planes.
    for (int p = 0; p < planeCount && !in->indices.empty(); ++p) {
        clipByPlane(*in, planes[p], *next);
        std::swap(in, next);
    }
    // Only the vertices the remaining polygons use, in first-use order.
    out.clear();
    s.remap.assign(in->vertices.size(), -1);
    std::size_t start = 0;
    for (std::size_t k = 0; k < in->indices.size(); ++k) {
        if (in->indices[k] >= 0)
            continue;
        // A run of fewer than three corners has no area and is dropped, so each polygon in out has
        // at least three.
        if (k - start >= 3) {
            for (std::size_t j = start; j < k; ++j) {
                std::int32_t& slot = s.remap[std::size_t(in->indices[j])];
                if (slot < 0) {
                    slot = std::int32_t(out.vertices.size());
                    out.vertices.push_back(in->vertices[std::size_t(in->indices[j])]);
                }
                out.indices.push_back(slot);
            }
            out.indices.push_back(-1);
        }
        start = k + 1;
    }
}

// A polygon of n corners, closed by a negative index, makes a fan of n - 2 triangles. The index
// writing in updateVerticesAround must produce exactly this many.
std::size_t countFanTriangles(const CClipMesh& mesh)
{
    std::size_t triangles = 0;
    for (std::size_t k = 0, start = 0; k < mesh.indices.size(); ++k) {
        if (mesh.indices[k] < 0) {
            if (k - start >= 3)
                triangles += k - start - 2;
            start = k + 1;
        }
    }
    return triangles;
}

bool JTerra::placeCraterPatch(CCraterMarks& m, std::uint32_t V, std::uint32_t I, std::uint32_t& firstVertex,
                              std::uint32_t& firstIndex)
{
    if (V > craterVertexCount || I > craterIndexCount)
        return false;
    for (;;) {
        bool placed = false;
        // End equal to top means the ring has not wrapped: free room lies after the end and before
        // the start. Once wrapped, only the gap between end and start is free.
        if (m.vertexEnd == m.vertexTop) {
            if (m.vertexEnd + V <= craterVertexCount && m.indexEnd + I <= craterIndexCount) {
                firstVertex = m.vertexEnd;
                firstIndex = m.indexEnd;
                placed = true;
            } else if (V <= m.vertexStart && I <= m.indexStart) {
                firstVertex = 0;
                firstIndex = 0;
                placed = true;
            }
        } else if (m.vertexEnd + V <= m.vertexStart && m.indexEnd + I <= m.indexStart) {
            firstVertex = m.vertexEnd;
            firstIndex = m.indexEnd;
            placed = true;
        }
        if (placed)
            break;
        // Drop the oldest patch. (The queue cannot be empty here: an empty
        // ring has all marks 0 and takes any patch within the limits.)
        if (m.patches.empty())
            return false;
        m.patches.pop_front();
        if (m.patches.empty()) {
            m.vertexStart = m.vertexEnd = m.vertexTop = 0;
            m.indexStart = m.indexEnd = m.indexTop = 0;
        } else {
            const auto [fv, fi] = m.patches.front();
            // A new front below the old start means the upper run is used up. With patches at 300
            // to 600 and 0 to 300, dropping the first brings top down from 600 to 300, and the
            // ring counts as unwrapped again.
            if (fv < m.vertexStart) {
                m.vertexTop = m.vertexEnd;
                m.indexTop = m.indexEnd;
            }
            m.vertexStart = fv;
            m.indexStart = fi;
        }
    }
    m.vertexEnd = firstVertex + V;
    m.indexEnd = firstIndex + I;
    if (m.vertexEnd > m.vertexTop) {
        m.vertexTop = m.vertexEnd;
        m.indexTop = m.indexEnd;
    }
    m.patches.emplace_back(firstVertex, firstIndex);
    return true;
}

void JTerra::updateVerticesAround(float x, float z, float radius)
{
    if (!craterVertices)
        return;
    makeCurrent();
    // Device creation resets the ring: its patches are gone.
    if (craterRing.vertexPosition == 0 && craterRing.indexPosition == 0 && !craterMarks.patches.empty())
        craterMarks = CCraterMarks();
    // The negated comparison also catches a NaN radius.
    if (!(radius > 0.0f) || !std::isfinite(radius) || !std::isfinite(x) || !std::isfinite(z))
        return;
    int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (!groundWindow(x - radius, x + radius, maxCraterCells, c0, c1) ||
        !groundWindow(z - radius, z + radius, maxCraterCells, r0, r1))
        return;
    // The normals point into the square. For x = 1000 and radius 100, the first two planes are x -
    // 900 and 1100 - x, both positive inside.
    const D3DXPLANE planes[4] = {
        D3DXPLANE(1, 0, 0, -(x - radius)),
        D3DXPLANE(-1, 0, 0, x + radius),
        D3DXPLANE(0, 0, 1, -(z - radius)),
        D3DXPLANE(0, 0, -1, z + radius),
    };
    CClipMesh mesh;
    cutGroundPatch(c0, r0, c1, r1, planes, 4, mesh);
    const std::size_t V = mesh.vertices.size();
    const std::size_t I = countFanTriangles(mesh) * 3;
    if (V == 0 || I == 0 || V > craterVertexCount || I > craterIndexCount)
        return;
    // Raised before a place is taken, so the marks stay unchanged.
    if (!craterIndices)
        _com_issue_error(E_POINTER);
    std::uint32_t firstVertex = 0, firstIndex = 0;
    if (!placeCraterPatch(craterMarks, std::uint32_t(V), std::uint32_t(I), firstVertex, firstIndex))
        return;

    // Maps the square's width to 0 to 1: x - radius gives 0, the centre 0.5, x + radius 1.
    const float scale = 0.5f / radius;
    const float lift = craterRing.lift;
    void* data = nullptr;
    craterVertices->Lock(UINT(firstVertex * 32), UINT(V * 32), &data, 0);
    if (data) {
        auto* out = static_cast<CCraterVertex*>(data);
        for (const CVector3<float>& p : mesh.vertices) {
            // The extra height grows with distance from the origin, about 0.1 at 26214 units, on
            // top of the fixed lift. Normals point straight up whatever the slope.
            const float size = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            *out++ = {p.x, p.y + size * 3.8146973e-6f + lift, p.z, 0, 1, 0, (p.x - x) * scale + 0.5f,
                      (p.z - z) * scale + 0.5f};
        }
    }
    craterVertices->Unlock();
    data = nullptr;
    craterIndices->Lock(UINT(firstIndex * 2), UINT(I * 2), &data, 0);
    if (data) {
        auto* out = static_cast<std::uint16_t*>(data);
        for (std::size_t k = 0, start = 0; k < mesh.indices.size(); ++k) {
            if (mesh.indices[k] >= 0)
                continue;
            // Each fan shares its first corner. Indices count from the start of the whole buffer,
            // hence firstVertex; they stay below 800 and fit 16 bits.
            for (std::size_t j = start + 1; j + 1 < k; ++j) {
                *out++ = std::uint16_t(firstVertex + std::uint32_t(mesh.indices[start]));
                *out++ = std::uint16_t(firstVertex + std::uint32_t(mesh.indices[j]));
                *out++ = std::uint16_t(firstVertex + std::uint32_t(mesh.indices[j + 1]));
            }
            start = k + 1;
        }
    }
    craterIndices->Unlock();
    craterRing.vertexPosition = craterMarks.vertexEnd;
    craterRing.indexPosition = craterMarks.indexEnd;
    craterRing.boxValid = false;
    craterRing.changed = true;
}

} // namespace Brak
