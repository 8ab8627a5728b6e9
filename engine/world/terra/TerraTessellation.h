// Records of the terrain tessellator: bintree nodes, the MetaTri cache and
// the polygon clipper's meshes.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Vector3.h"
#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Brak {

// One triangle of the bintree. The children are valid while bit 0 of flags
// is set; the midpoint (hypotenuse midpoint) while bit 2 is set.
struct CTerraNode {
    static constexpr std::uint32_t splitFlag = 1;
    static constexpr std::uint32_t midpointFlag = 4;

    CTerraNode* leftChild = nullptr;
    CTerraNode* rightChild = nullptr;
    CTerraNode* base = nullptr;  // across the hypotenuse
    CTerraNode* left = nullptr;  // across the leg from the right angle to the first hypotenuse end
    CTerraNode* right = nullptr; // across the leg from the right angle to the second hypotenuse end
    std::uint32_t flags = 0;
    float midpoint[3] = {0, 0, 0};

    bool isSplit() const { return (flags & splitFlag) != 0; }
};

// The node pool: a fixed number of nodes that never move, in memory that
// is taken from the system zeroed and committed page by page as it is first
// touched, so only the nodes a frame ever used count towards the footprint.
// A zero node is a default one.
class CTerraNodePool {
public:
    CTerraNodePool() = default;
    ~CTerraNodePool();
    CTerraNodePool(const CTerraNodePool&) = delete;
    CTerraNodePool& operator=(const CTerraNodePool&) = delete;

    // Makes the pool hold count nodes (once: later calls keep the nodes).
    void resize(std::size_t count);
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    CTerraNode& operator[](std::size_t index) { return nodes_[index]; }
    const CTerraNode& operator[](std::size_t index) const { return nodes_[index]; }
    // Throws std::out_of_range past the end.
    CTerraNode& at(std::size_t index);
    CTerraNode* data() { return nodes_; }

private:
    CTerraNode* nodes_ = nullptr;
    std::size_t count_ = 0;
    std::size_t bytes_ = 0;
};

// Ground vertex, FVF 0x40252: position, normal, diffuse, a 2-float set and
// a 3-float set (the position relative to the MetaTri's corner).
struct CTerraVertex {
    static constexpr std::uint32_t fvf = 0x40252;
    float x, y, z;
    float nx, ny, nz;
    std::uint32_t colour;
    float u, v;
    float px, py, pz;
};
static_assert(sizeof(CTerraVertex) == 48);

// Key of a MetaTri: shape class, cell x, cell z; compared in that order.
using CMetaTriKey = std::array<std::int32_t, 3>;

// One surface's share of a MetaTri, drawn as one indexed triangle list.
struct CMetaTriBatch {
    std::int32_t surface = 0;
    std::uint32_t firstVertex = 0; // the lowest vertex it uses
    std::uint32_t vertexCount = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t triangleCount = 0;
    CBoundingBox<float> box; // world coordinates
};

struct CMetaTri;

// The piece of a MetaTri that a road covers.
struct CMetaTriRoad {
    std::size_t road = 0;         // index into the terrain's base records
    CMetaTri* metaTri = nullptr;  // whose buffers hold it
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t firstIndex = 0;
    std::uint32_t triangleCount = 0;
};

// One cached leaf mesh. Positions are relative to origin (the right-angle
// corner); the draw transform is Translation(origin).
struct CMetaTri {
    _com_ptr_t<IDirect3DVertexBuffer9> vertexBuffer;
    _com_ptr_t<IDirect3DIndexBuffer9> indexBuffer;
    CBoundingBox<float> box{CVector3<float>(-1, -1, -1), CVector3<float>(1, 1, 1)};
    std::vector<CMetaTriBatch> batches;
    std::vector<CMetaTriRoad> roads;
    float origin[3] = {0, 0, 0};
    CMetaTriKey key{};
    bool built = false; // its mesh was made (buffers too when a device exists)
    bool kept = false;  // listed in the terrain's kept list
    CMetaTri* older = nullptr;
    CMetaTri* newer = nullptr;
};

// Program-wide work arrays of the tessellator (one terrain at a time).
struct CTerraTessellation {
    static constexpr int patchVertices = 153;
    static constexpr int patchTriangles = 256;
    static constexpr int maxSurfaces = 32;

    // Node pool: records 0..7 are the roots; nodeLimit is lowered by tests.
    CTerraNodePool pool;
    int nextNode = 8;
    int nodeLimit = 131072;
    int rootLevel = 0;
    float eye[3] = {0, 0, 0};
    // The 3 x 3 root grid, row major: position and surface index.
    struct CCorner {
        float x = 0, y = 0, z = 0;
        std::int32_t surface = 0;
    };
    std::array<CCorner, 9> corners{};
    // Builds left this frame: INT_MIN (no limit) or 0 (one).
    std::int32_t buildCounter = 0;

    // Surface buckets of one patch: patch vertex -> local number, its
    // reverse, the counts, the index lists (local numbers) and the totals.
    std::array<std::array<std::int32_t, patchVertices>, maxSurfaces> vertexMap{};
    std::array<std::array<std::int32_t, patchVertices>, maxSurfaces> reverseMap{};
    std::array<std::int32_t, maxSurfaces> vertexCount{};
    std::array<std::array<std::uint32_t, patchTriangles * 3>, maxSurfaces> indexLists{};
    std::array<std::int32_t, maxSurfaces> cursor{}; // numbers written
    std::int32_t vertexTotal = 0;
    std::int32_t triangleTotal = 0;
    void resetBuckets();

    // The lattice of one build: position relative to the right-angle
    // corner, normal, surface index.
    struct CLatticeVertex {
        float x, y, z;
        float nx, ny, nz;
        std::int32_t surface;
    };
    std::array<CLatticeVertex, patchVertices> lattice{};

    // The last build's buffers' contents.
    std::vector<CTerraVertex> vertices;
    std::vector<std::uint16_t> indices;
};

// A polygon mesh for the clipper: each polygon is a run of vertex indices
// ended by a negative value.
struct CClipMesh {
    std::vector<CVector3<float>> vertices;
    std::vector<std::int32_t> indices;
    void clear()
    {
        vertices.clear();
        indices.clear();
    }
};

// Keeps the part of in on the side of plane where a x + b y + c z + d >= 0.
// Vertices that remain keep their order; an edge with one end strictly on
// each side gets one new vertex, shared by the polygons on both sides of
// the edge. A polygon wholly outside is dropped.
void clipByPlane(const CClipMesh& in, const D3DXPLANE& plane, CClipMesh& out);

} // namespace Brak
