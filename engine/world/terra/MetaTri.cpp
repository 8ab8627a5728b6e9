// JTerra's MetaTri cache: the walk over the bintree's leaves, the keyed
// cache with its recency list, the build of one leaf mesh (lattice,
// surface buckets, road pieces, buffers) and the end-of-frame trim.
#include "engine/world/terra/Terra.h"

#include "engine/render/core/DirectXException.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/win32/System.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Brak {

namespace {

inline float limitIndex(float v)
{
    v = v < 1.0e9f ? v : 1.0e9f;
    return v > -1.0e9f ? v : -1.0e9f;
}

inline int nearestSample(float v) { return static_cast<int>(std::nearbyint(limitIndex(v * (1.0f / 256.0f)))); }
inline int nearestInt(float v) { return static_cast<int>(std::nearbyint(limitIndex(v))); }

inline float heightNear(float x, float z) { return JTerra::sampleHeight(nearestSample(x), nearestSample(z)); }

// Surface indices past the bucket table (refused at load) go to bucket 0.
inline std::int32_t bucketOf(int surface)
{
    return surface >= 0 && surface < CTerraTessellation::maxSurfaces ? surface : 0;
}

// The lattice step vectors of one MetaTri and its normal rule.
struct CLatticeFrame {
    float R[3];
    float a[3]; // along a row: towards Q
    float b[3]; // from row to row: towards P
    float aa;   // |a|^2

    CLatticeFrame(const float* P, const float* Q, const float* r)
    {
        for (int i = 0; i < 3; ++i) {
            R[i] = r[i];
            a[i] = (Q[i] - r[i]) * 0.0625f;
            b[i] = (P[i] - r[i]) * 0.0625f;
        }
        aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    }

    // The normal at world (x, z) from the heights one step away.
    void normal(float x, float z, float out[3]) const
    {
        const float ha = heightNear(x - a[0], z - a[2]) - heightNear(x + a[0], z + a[2]);
        const float hb = heightNear(x - b[0], z - b[2]) - heightNear(x + b[0], z + b[2]);
        const float nx = a[0] * ha + b[0] * hb;
        const float ny = 2.0f * aa;
        const float nz = a[2] * ha + b[2] * hb;
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        out[0] = nx / length;
        out[1] = ny / length;
        out[2] = nz / length;
    }
};

constexpr std::uint32_t white = 0x00FFFFFF;

// The road clipper: each template triangle that meets an outline's box is
// clipped by the outline's edge planes in turn, with the rules of
// clipByPlane (kept: distance >= 0; a new vertex on an edge whose ends lie
// strictly on either side, shared by the polygons on both sides of the
// edge), so the pieces equal those of clipping the whole patch plane by
// plane. A triangle wholly inside is copied; one wholly outside the first
// plane that cuts it is dropped. Vertex ids: the lattice's numbers, then
// the new vertices from patchVertices on.
struct CRoadClipWork {
    static constexpr std::size_t latticeCount = CTerraTessellation::patchVertices;
    static constexpr std::size_t maskWords = (CTerraTessellation::patchTriangles + 63) / 64;
    using CMask = std::array<std::uint64_t, maskWords>;

    struct CVertex {
        float x, y, z;
        float nx, ny, nz;
    };

    // The template; per triangle the numbers of its edges 0-1, 1-2, 2-0;
    // the triangles of the lattice cell rows and columns below each number
    // (each triangle is in one row and one column, so rows r0 to r1 hold
    // those below r1 + 1 and not below r0).
    std::vector<std::uint32_t> patch;
    std::vector<std::array<std::uint32_t, 3>> triangleEdges;
    std::array<CMask, 17> rowsBelow{}, columnsBelow{};
    // How many lattice steps a triangle reaches past its row and column.
    int reachX = 1, reachZ = 1;

    // Per road. The planes that cut the leaf, in order; turns[k]: the
    // planes before planes[k] (for the last entry: after all of them) that
    // keep the whole leaf, which only turn a polygon by one place each.
    std::uint32_t stamp = 0;
    std::vector<D3DXPLANE> planes;
    std::vector<std::uint32_t> turns;
    float boxLo[2] = {0, 0}, boxHi[2] = {0, 0};
    // By vertex id (a lattice vertex's entries are valid once prepared for
    // the road): position and normal, distances (id by plane), output slot.
    std::array<std::uint8_t, latticeCount> boxCode{};
    std::size_t planeCount = 0;
    std::size_t vertexCount = 0; // ids in use
    std::size_t vertexRoom = 0;  // ids the tables hold
    std::vector<CVertex> vertices;
    std::vector<float> distance;
    std::vector<std::int32_t> slot;
    // The template edge a new vertex lies on (made on it or on a piece of
    // it), else -1.
    std::vector<std::int32_t> onEdge;
    // Where the pieces go: the build's buffers, the road's texture matrix
    // and the leaf's corner R.
    std::vector<CTerraVertex>* outVertices = nullptr;
    std::vector<std::uint16_t>* outIndices = nullptr;
    const CMatrix* texture = nullptr;
    // The road's piece as it is made, appended to the buffers at the end:
    // the ids of its vertices in output order (numbered from firstOutput
    // on; finished in one pass at the end) and its indices.
    std::vector<std::uint32_t> pieceIds;
    std::vector<CTerraVertex> pieceVertices;
    std::vector<std::uint16_t> pieceIndices;
    std::size_t pieceVertexCount = 0, pieceIndexCount = 0;
    std::uint32_t firstOutput = 0;
    float corner[3] = {0, 0, 0};
    // The new vertex of a template edge, valid while its stamp is the road's.
    struct CEdgeCut {
        std::uint32_t stamp;
        std::int32_t vertex;
    };
    std::vector<CEdgeCut> edgeCuts;
    // The ends of each template edge, and the new vertex of plane p on the
    // piece of edge E that is left of it (by E and p: the planes cut an
    // edge down to one piece, the same in both triangles that share it).
    std::vector<std::array<std::uint32_t, 2>> edgeEnds;
    std::vector<CEdgeCut> pieceCuts;
    // The new vertex of any other edge: open addressing on (low id, high id).
    struct CSlot {
        std::uint64_t key;
        std::int32_t vertex;
        std::uint32_t stamp;
    };
    std::vector<CSlot> table = std::vector<CSlot>(64, CSlot{0, -1, 0});
    std::size_t tableUsed = 0;
    std::size_t tableRoom = 16; // a quarter of the table
    // Polygons being clipped, and the cuts of one pass.
    std::vector<std::int32_t> current, next;
    std::vector<std::uint32_t> cutAt, cutEdge;

    void setTemplate(const std::vector<std::uint32_t>& p)
    {
        if (p == patch)
            return;
        patch = p;
        std::array<std::array<std::int32_t, 2>, latticeCount> place{};
        const auto& numbers = JTerra::patchNumbering();
        for (std::size_t z = 0; z <= 16; ++z)
            for (std::size_t x = 0; x + z <= 16; ++x)
                place[std::size_t(numbers[z][x])] = {std::int32_t(x), std::int32_t(z)};
        triangleEdges.assign(p.size() / 3, {});
        edgeEnds.clear();
        reachX = reachZ = 1;
        std::array<CMask, 16> rowTriangles{}, columnTriangles{};
        std::vector<std::int32_t> number(latticeCount * latticeCount, -1);
        std::int32_t edges = 0;
        for (std::size_t t = 0; t + 2 < p.size(); t += 3) {
            int column = 16, row = 16, columnEnd = 0, rowEnd = 0;
            for (std::size_t e = 0; e < 3; ++e) {
                const std::uint32_t a = p[t + e], b = p[t + (e + 1) % 3];
                std::int32_t& n = number[std::min(a, b) * latticeCount + std::max(a, b)];
                if (n < 0) {
                    n = edges++;
                    edgeEnds.push_back({a, b});
                }
                triangleEdges[t / 3][e] = std::uint32_t(n);
                column = std::min(column, place[a][0]);
                row = std::min(row, place[a][1]);
                columnEnd = std::max(columnEnd, place[a][0]);
                rowEnd = std::max(rowEnd, place[a][1]);
            }
            reachX = std::max(reachX, columnEnd - std::min(column, 15));
            reachZ = std::max(reachZ, rowEnd - std::min(row, 15));
            const std::size_t k = t / 3;
            rowTriangles[std::size_t(std::min(row, 15))][k / 64] |= std::uint64_t(1) << (k % 64);
            columnTriangles[std::size_t(std::min(column, 15))][k / 64] |= std::uint64_t(1) << (k % 64);
        }
        for (std::size_t r = 0; r < 16; ++r) {
            for (std::size_t k = 0; k < maskWords; ++k) {
                rowsBelow[r + 1][k] = rowsBelow[r][k] | rowTriangles[r][k];
                columnsBelow[r + 1][k] = columnsBelow[r][k] | columnTriangles[r][k];
            }
        }
        edgeCuts.assign(std::size_t(edges), CEdgeCut{0, -1});
        // Nothing noted for the old template stays valid.
        pieceCuts.clear();
        for (CSlot& s : table)
            s.stamp = 0;
        stamp = 0;
    }

    void beginRoad()
    {
        if (++stamp == 0) {
            for (CEdgeCut& e : edgeCuts)
                e.stamp = 0;
            for (CEdgeCut& e : pieceCuts)
                e.stamp = 0;
            for (CSlot& s : table)
                s.stamp = 0;
            stamp = 1;
        }
        planes.clear();
        turns.assign(1, 0);
        tableUsed = 0;
    }

    // After the planes are set.
    void beginVertices()
    {
        planeCount = planes.size();
        vertexCount = latticeCount;
        reserveVertices(latticeCount + 64);
        if (pieceCuts.size() < edgeEnds.size() * planeCount)
            pieceCuts.resize(edgeEnds.size() * planeCount, CEdgeCut{0, -1});
    }

    // Room for n vertex ids in the tables (they only grow).
    void reserveVertices(std::size_t n)
    {
        if (vertices.size() < n) {
            vertices.resize(n);
            slot.resize(n);
            onEdge.resize(n);
            vertexRoom = n;
        }
        if (distance.size() < vertices.size() * planeCount)
            distance.resize(vertices.size() * planeCount);
    }

    // The number of planes: N when it is not 0 (the clipper is made for a
    // few small plane counts, whose loops the compiler can lay out).
    template <std::size_t N>
    std::size_t count() const
    {
        return N != 0 ? N : planeCount;
    }

    // The box code, copy, distances and slot of every lattice vertex in
    // columns x0..x1, rows z0..z1.
    template <std::size_t N>
    void prepare(const CTerraTessellation& w, int x0, int x1, int z0, int z1)
    {
        const auto& numbers = JTerra::patchNumbering();
        const D3DXPLANE* plane = planes.data();
        CVertex* vertex = vertices.data();
        float* distances = distance.data();
        std::int32_t* slots = slot.data();
#if defined(__SSE2__)
        const __m128 lo = _mm_setr_ps(boxLo[0], boxLo[0], boxLo[1], boxLo[1]);
        const __m128 hi = _mm_setr_ps(boxHi[0], boxHi[0], boxHi[1], boxHi[1]);
        // Planes by column, for N of 1 to 4.
        __m128 pa = _mm_setzero_ps(), pb = pa, pc = pa, pd = pa;
        if constexpr (N != 0) {
            alignas(16) float column[4][4] = {};
            for (std::size_t q = 0; q < N; ++q) {
                column[0][q] = plane[q].a;
                column[1][q] = plane[q].b;
                column[2][q] = plane[q].c;
                column[3][q] = plane[q].d;
            }
            pa = _mm_load_ps(column[0]);
            pb = _mm_load_ps(column[1]);
            pc = _mm_load_ps(column[2]);
            pd = _mm_load_ps(column[3]);
        }
#endif
        for (int z = z0; z <= z1; ++z) {
            for (int x = x0; x <= x1 && x + z <= 16; ++x) {
                const std::size_t k = std::size_t(numbers[std::size_t(z)][std::size_t(x)]);
                const CTerraTessellation::CLatticeVertex& l = w.lattice[k];
                vertex[k] = {l.x, l.y, l.z, l.nx, l.ny, l.nz};
                slots[k] = -1;
                float* d = distances + k * count<N>();
#if defined(__SSE2__)
                const __m128 p = _mm_loadu_ps(&l.x);
                const __m128 xxzz = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 0, 0));
                boxCode[k] = std::uint8_t((_mm_movemask_ps(_mm_cmplt_ps(xxzz, lo)) & 5) |
                                          (_mm_movemask_ps(_mm_cmpgt_ps(xxzz, hi)) & 10));
                if constexpr (N != 0) {
                    const __m128 s = _mm_add_ps(
                        _mm_add_ps(_mm_add_ps(_mm_mul_ps(pa, _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0))),
                                              _mm_mul_ps(pb, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)))),
                                   _mm_mul_ps(pc, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)))),
                        pd);
                    if constexpr (N == 1) {
                        _mm_store_ss(d, s);
                    } else if constexpr (N == 2) {
                        _mm_storel_pi(reinterpret_cast<__m64*>(d), s);
                    } else if constexpr (N == 3) {
                        _mm_storel_pi(reinterpret_cast<__m64*>(d), s);
                        _mm_store_ss(d + 2, _mm_movehl_ps(s, s));
                    } else {
                        _mm_storeu_ps(d, s);
                    }
                    continue;
                }
#else
                boxCode[k] = std::uint8_t((l.x < boxLo[0] ? 1 : 0) | (l.x > boxHi[0] ? 2 : 0) |
                                          (l.z < boxLo[1] ? 4 : 0) | (l.z > boxHi[1] ? 8 : 0));
#endif
                for (std::size_t q = 0; q < count<N>(); ++q)
                    d[q] = plane[q].a * l.x + plane[q].b * l.y + plane[q].c * l.z + plane[q].d;
            }
        }
    }

    // Room for n more new vertices, each with its edge in the table: one
    // clipping pass adds at most one per edge of its polygon. The edge
    // table stays at most a quarter full, for short probes.
    void makeRoom(std::size_t n)
    {
        if (vertexCount + n > vertexRoom || tableUsed + n > tableRoom)
            growFor(n);
    }

    [[gnu::noinline]] void growFor(std::size_t n)
    {
        if (vertexCount + n > vertices.size())
            reserveVertices(2 * (vertexCount + n));
        while (tableUsed + n > tableRoom)
            grow();
    }

    // The table slot of an edge key: its own, or the empty one to fill.
    CSlot& find(std::uint64_t key)
    {
        const std::size_t mask = table.size() - 1;
        std::size_t i = std::size_t((key * 0x9E3779B97F4A7C15ull) >> 40) & mask;
        while (table[i].stamp == stamp && table[i].key != key)
            i = (i + 1) & mask;
        return table[i];
    }

    void grow()
    {
        std::vector<CSlot> old(table.size() * 2, CSlot{0, -1, 0});
        old.swap(table);
        tableRoom = table.size() / 4;
        for (const CSlot& s : old) {
            if (s.stamp == stamp)
                find(s.key) = s;
        }
    }

    // The new vertex where the edge from i0 to i1 meets plane p; c holds
    // the template triangle's corners. The tables must have room for it
    // (see makeRoom).
    template <std::size_t N>
    std::int32_t crossing(std::size_t triangle, const std::uint32_t* c, std::size_t p, std::int32_t i0,
                          std::int32_t i1)
    {
        if (std::size_t(i0) < latticeCount && std::size_t(i1) < latticeCount) {
            // Both are corners of the triangle: the edge is the one away
            // from the third.
            const std::uint32_t third = c[0] ^ c[1] ^ c[2] ^ std::uint32_t(i0) ^ std::uint32_t(i1);
            const std::size_t e = third == c[2] ? 0 : (third == c[0] ? 1 : 2);
            return templateCrossing<N>(triangle, e, p, i0, i1);
        }
        // A piece of a template edge: two new vertices on it, or one and an
        // end of it.
        std::int32_t edge = -1;
        if (std::size_t(i0) >= latticeCount && std::size_t(i1) >= latticeCount) {
            if (onEdge[std::size_t(i0)] == onEdge[std::size_t(i1)])
                edge = onEdge[std::size_t(i0)];
        } else {
            const bool firstNew = std::size_t(i0) >= latticeCount;
            const std::int32_t on = onEdge[std::size_t(firstNew ? i0 : i1)];
            const std::uint32_t end = std::uint32_t(firstNew ? i1 : i0);
            if (on >= 0 && (edgeEnds[std::size_t(on)][0] == end || edgeEnds[std::size_t(on)][1] == end))
                edge = on;
        }
        if (edge >= 0) {
            CEdgeCut& cut = pieceCuts[std::size_t(edge) * count<N>() + p];
            if (cut.stamp != stamp)
                cut = CEdgeCut{stamp, -1};
            return cut.vertex >= 0 ? cut.vertex : newVertex<N>(p, i0, i1, cut.vertex, edge);
        }
        const std::uint64_t key = std::uint64_t(std::uint32_t(std::min(i0, i1))) << 32 |
                                  std::uint32_t(std::max(i0, i1));
        CSlot& found = find(key);
        if (found.stamp != stamp) {
            found = CSlot{key, -1, stamp};
            ++tableUsed;
        }
        return found.vertex >= 0 ? found.vertex : newVertex<N>(p, i0, i1, found.vertex, -1);
    }

    // The crossing on template edge e (0-1, 1-2, 2-0) of triangle, from i0
    // to i1.
    template <std::size_t N>
    std::int32_t templateCrossing(std::size_t triangle, std::size_t e, std::size_t p, std::int32_t i0,
                                  std::int32_t i1)
    {
        const std::uint32_t edge = triangleEdges[triangle][e];
        CEdgeCut& cut = edgeCuts[edge];
        if (cut.stamp != stamp)
            cut = CEdgeCut{stamp, -1};
        return cut.vertex >= 0 ? cut.vertex : newVertex<N>(p, i0, i1, cut.vertex, std::int32_t(edge));
    }

    // Makes the crossing of the edge from i0 to i1 with plane p, noted in
    // cached; edge: the template edge it lies on, or -1.
    template <std::size_t N>
    std::int32_t newVertex(std::size_t p, std::int32_t i0, std::int32_t i1, std::int32_t& cached, std::int32_t edge)
    {
        // The position as clipByPlane makes it; the normal between the ends'
        // (made unit length when written).
        const float s0 = distance[std::size_t(i0) * count<N>() + p];
        const float s1 = distance[std::size_t(i1) * count<N>() + p];
        const float t = s0 / (s0 - s1);
        const CVertex& a = vertices[std::size_t(i0)];
        const CVertex& b = vertices[std::size_t(i1)];
        const CVertex v{a.x + t * (b.x - a.x),    a.y + t * (b.y - a.y),    a.z + t * (b.z - a.z),
                  a.nx + t * (b.nx - a.nx), a.ny + t * (b.ny - a.ny), a.nz + t * (b.nz - a.nz)};
        const std::int32_t id = std::int32_t(vertexCount++);
        cached = id;
        vertices[std::size_t(id)] = v;
        // Only the later planes read its distances.
        float* d = distance.data() + std::size_t(id) * count<N>();
        for (std::size_t q = p + 1; q < count<N>(); ++q)
            d[q] = planes[q].a * v.x + planes[q].b * v.y + planes[q].c * v.z + planes[q].d;
        slot[std::size_t(id)] = -1;
        onEdge[std::size_t(id)] = edge;
        return id;
    }

    // The output number of vertex id, its vertex written on first use.
    [[gnu::always_inline]] std::uint32_t outputOf(std::int32_t id)
    {
        const std::int32_t out = slot[std::size_t(id)];
        return out >= 0 ? std::uint32_t(out) : write(id);
    }

    // Gives vertex id the next output number; its vertex is written when
    // the piece ends.
    [[gnu::always_inline]] std::uint32_t write(std::int32_t id)
    {
        const std::uint32_t out = firstOutput + std::uint32_t(pieceVertexCount);
        slot[std::size_t(id)] = std::int32_t(out);
        pieceIds[pieceVertexCount++] = std::uint32_t(id);
        return out;
    }

    // Starts the road's piece, numbered on from the buffers' vertices.
    void beginPiece()
    {
        pieceVertexCount = 0;
        pieceIndexCount = 0;
        firstOutput = std::uint32_t(outVertices->size());
    }

    // Appends the road's piece to the buffers.
    void endPiece()
    {
        // One vertex more: the four at a time write a value past the last.
        if (pieceVertices.size() < pieceVertexCount + 1)
            pieceVertices.resize(pieceVertexCount + 1);
        finishVertices(pieceVertices.data());
        outVertices->insert(outVertices->end(), pieceVertices.begin(),
                            pieceVertices.begin() + std::ptrdiff_t(pieceVertexCount));
        outIndices->insert(outIndices->end(), pieceIndices.begin(),
                           pieceIndices.begin() + std::ptrdiff_t(pieceIndexCount));
    }

    // The piece's vertices: position, normal (a new vertex's made unit
    // length), colour, u, v from the texture matrix on the terrain-space
    // point, position again.
    void finishVertices(CTerraVertex* out) const
    {
        static_assert(offsetof(CTerraVertex, nx) == 12 && offsetof(CTerraVertex, u) == 28 &&
                      offsetof(CTerraVertex, px) == 36 && sizeof(CTerraVertex) == 48 && offsetof(CVertex, ny) == 16);
        const CVertex* v = vertices.data();
        const std::uint32_t* id = pieceIds.data();
        const CMatrix& T = *texture;
        std::size_t k = 0;
#if defined(__SSE2__)
        // Four at a time, lane by lane the same operations as one at a time.
        const __m128 one = _mm_set1_ps(1.0f), tiny = _mm_set1_ps(FLT_MIN);
        const __m128 c0 = _mm_set1_ps(corner[0]), c1 = _mm_set1_ps(corner[1]), c2 = _mm_set1_ps(corner[2]);
        const __m128 t11 = _mm_set1_ps(T._11), t21 = _mm_set1_ps(T._21), t31 = _mm_set1_ps(T._31),
                     t41 = _mm_set1_ps(T._41);
        const __m128 t12 = _mm_set1_ps(T._12), t22 = _mm_set1_ps(T._22), t32 = _mm_set1_ps(T._32),
                     t42 = _mm_set1_ps(T._42);
        const __m128 colour = _mm_castsi128_ps(_mm_set1_epi32(-1));
        const __m128i lastLattice = _mm_set1_epi32(std::int32_t(latticeCount) - 1);
        for (; k + 4 <= pieceVertexCount; k += 4) {
            const CVertex& a = v[id[k]];
            const CVertex& b = v[id[k + 1]];
            const CVertex& c = v[id[k + 2]];
            const CVertex& d = v[id[k + 3]];
            const __m128 ra = _mm_loadu_ps(&a.x), rb = _mm_loadu_ps(&b.x), rc = _mm_loadu_ps(&c.x),
                         rd = _mm_loadu_ps(&d.x);
            __m128 x = ra, y = rb, z = rc, nx = rd;
            _MM_TRANSPOSE4_PS(x, y, z, nx);
            const __m128 ab = _mm_unpacklo_ps(_mm_loadl_pi(one, reinterpret_cast<const __m64*>(&a.ny)),
                                              _mm_loadl_pi(one, reinterpret_cast<const __m64*>(&b.ny)));
            const __m128 cd = _mm_unpacklo_ps(_mm_loadl_pi(one, reinterpret_cast<const __m64*>(&c.ny)),
                                              _mm_loadl_pi(one, reinterpret_cast<const __m64*>(&d.ny)));
            __m128 ny = _mm_movelh_ps(ab, cd), nz = _mm_movehl_ps(cd, ab);
            // Lattice normals stay as they are (times 1).
            const __m128 length2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz));
            const __m128 isNew = _mm_castsi128_ps(
                _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(id + k)), lastLattice));
            const __m128 scale = _mm_or_ps(_mm_and_ps(isNew, _mm_div_ps(one, _mm_sqrt_ps(_mm_max_ps(tiny, length2)))),
                                           _mm_andnot_ps(isNew, one));
            nx = _mm_mul_ps(nx, scale);
            ny = _mm_mul_ps(ny, scale);
            nz = _mm_mul_ps(nz, scale);
            const __m128 wx = _mm_add_ps(x, c0), wy = _mm_add_ps(y, c1), wz = _mm_add_ps(z, c2);
            __m128 u = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(wx, t11), _mm_mul_ps(wy, t21)), _mm_mul_ps(wz, t31)), t41);
            __m128 w = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(wx, t12), _mm_mul_ps(wy, t22)), _mm_mul_ps(wz, t32)), t42);
            // Each vertex in overlapping stores, in this order: the row read
            // (x y z, nx), the normal and colour over nx (nx ny nz colour),
            // u v, the row again from px on (its last value falls on the next
            // vertex's x, which is written after it).
            __m128 n0 = nx, n1 = ny, n2 = nz, n3 = colour;
            _MM_TRANSPOSE4_PS(n0, n1, n2, n3);
            const __m128 uv01 = _mm_unpacklo_ps(u, w), uv23 = _mm_unpackhi_ps(u, w);
            const __m128 position[4] = {ra, rb, rc, rd}, normal[4] = {n0, n1, n2, n3};
            for (std::size_t j = 0; j < 4; ++j) {
                float* o = &out[k + j].x;
                _mm_storeu_ps(o, position[j]);
                _mm_storeu_ps(o + 3, normal[j]);
                __m64* uv = reinterpret_cast<__m64*>(o + 7);
                const __m128 pair = j < 2 ? uv01 : uv23;
                if (j % 2 == 0)
                    _mm_storel_pi(uv, pair);
                else
                    _mm_storeh_pi(uv, pair);
                _mm_storeu_ps(o + 9, position[j]);
            }
        }
#endif
        for (; k < pieceVertexCount; ++k) {
            CVertex p = v[id[k]];
            if (id[k] >= latticeCount) {
                const float scale = 1.0f / std::sqrt(std::max(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz, FLT_MIN));
                p.nx *= scale;
                p.ny *= scale;
                p.nz *= scale;
            }
            const float wx = p.x + corner[0], wy = p.y + corner[1], wz = p.z + corner[2];
            out[k] = {p.x, p.y, p.z, p.nx, p.ny, p.nz, 0xFFFFFFFFu, wx * T._11 + wy * T._21 + wz * T._31 + T._41,
                      wx * T._12 + wy * T._22 + wz * T._32 + T._42, p.x, p.y, p.z};
        }
    }

    // In template order: the triangles among those set in both masks that
    // meet the box are clipped.
    template <std::size_t N>
    void clipTriangles(const CTerraTessellation& w, const CMask& rows, const CMask& columns, const int cells[4])
    {
        // With N planes a polygon has at most 3 << N vertices: room for the
        // largest once, instead of on every pass.
        if constexpr (N != 0) {
            const std::size_t room = 2 * (std::size_t(3) << N);
            if (current.size() < room)
                current.resize(room);
            if (next.size() < room)
                next.resize(room);
            // The piece: at most that many vertices per triangle, and a fan
            // over them.
            std::size_t triangles = 0;
            for (std::size_t k = 0; k < maskWords; ++k)
                triangles += std::size_t(std::popcount(rows[k] & columns[k]));
            const std::size_t most = triangles * (std::size_t(3) << N);
            if (pieceIds.size() < most)
                pieceIds.resize(most);
            if (pieceIndices.size() < 3 * most)
                pieceIndices.resize(3 * most);
        }
        // The corners of the triangles in the cells: the lattice vertices
        // from the first cell's to reach past the last.
        prepare<N>(w, cells[0], std::min(cells[1] + reachX, 16), cells[2], std::min(cells[3] + reachZ, 16));
        const std::size_t triangleCount = patch.size() / 3;
        for (std::size_t k = 0; k < maskWords; ++k) {
            for (std::uint64_t bits = rows[k] & columns[k]; bits != 0; bits &= bits - 1) {
                const std::size_t t = k * 64 + std::size_t(std::countr_zero(bits));
                if (t >= triangleCount)
                    break;
                const std::uint32_t* c = &patch[3 * t];
                if ((boxCode[c[0]] & boxCode[c[1]] & boxCode[c[2]]) != 0)
                    continue;
                clipTriangle<N>(t, c);
            }
        }
    }

    // cells: the first and last column, the first and last row.
    void clipTriangles(const CTerraTessellation& w, const CMask& rows, const CMask& columns, const int cells[4])
    {
        switch (planeCount) {
        case 1:
            clipTriangles<1>(w, rows, columns, cells);
            break;
        case 2:
            clipTriangles<2>(w, rows, columns, cells);
            break;
        case 3:
            clipTriangles<3>(w, rows, columns, cells);
            break;
        case 4:
            clipTriangles<4>(w, rows, columns, cells);
            break;
        default:
            clipTriangles<0>(w, rows, columns, cells);
            break;
        }
    }

    // Repeats the first k entries of polygon poly (of m, held by buffer)
    // after its end, so that its vertices from any place up to k - 1 on
    // run in a row; the polygon.
    template <std::size_t N>
    [[gnu::always_inline]] std::int32_t* ring(std::vector<std::int32_t>* buffer, std::int32_t* poly, std::size_t m,
                                              std::size_t k)
    {
        if constexpr (N == 0) {
            if (buffer->size() < m + k) {
                buffer->resize(2 * (m + k));
                poly = buffer->data();
            }
        }
        for (std::size_t i = 0; i < k; ++i)
            poly[m + i] = poly[i];
        return poly;
    }

    // Clips template triangle t (corners c, prepared) by every plane and
    // writes what is left as a fan over its vertices, in the order the fan
    // first uses them.
    template <std::size_t N>
    [[gnu::always_inline]] void clipTriangle(std::size_t t, const std::uint32_t* c)
    {
        const std::size_t planeCount = count<N>();
        const float* d0 = distance.data() + c[0] * planeCount;
        const float* d1 = distance.data() + c[1] * planeCount;
        const float* d2 = distance.data() + c[2] * planeCount;
        // A plane that keeps every corner only turns the triangle.
        std::size_t turn = 0, p = 0;
        for (; p < planeCount; ++p) {
            turn += turns[p];
            const float s0 = d0[p], s1 = d1[p], s2 = d2[p];
            if (s0 >= 0.0f && s1 >= 0.0f && s2 >= 0.0f) {
                ++turn;
                continue;
            }
            if (s0 < 0.0f && s1 < 0.0f && s2 < 0.0f)
                return;
            break;
        }
        // The polygon buffers only grow; m is the polygon's size.
        std::vector<std::int32_t>* from = &current;
        std::vector<std::int32_t>* to = &next;
        if constexpr (N == 0) {
            if (from->size() < 3)
                from->resize(3);
        }
        std::int32_t* poly = from->data();
        std::size_t m = 3;
        if (p == planeCount) {
            poly[0] = std::int32_t(c[0]);
            poly[1] = std::int32_t(c[1]);
            poly[2] = std::int32_t(c[2]);
        } else {
            // The first cut, of the template triangle itself: its edges
            // are known by place and its corners' distances are at hand
            // (taken before making room moves the tables). With N planes,
            // room for all the triangle's new vertices: each pass adds at
            // most one per edge of a polygon that at most doubles.
            const float s[3] = {d0[p], d1[p], d2[p]};
            if constexpr (N == 0) {
                if (next.size() < 6)
                    next.resize(12);
                makeRoom(3);
            } else {
                makeRoom(3 * ((std::size_t(1) << N) - 1));
            }
            std::int32_t* out = next.data();
            std::size_t n = 0, at = turn;
            while (at >= 3)
                at -= 3;
            // The edges in turn from corner at: a0 to a1, a1 to a2, a2 to
            // a0.
            const std::size_t a0 = at, a1 = a0 == 2 ? 0 : a0 + 1, a2 = a1 == 2 ? 0 : a1 + 1;
            const float sa = s[a0], sb = s[a1], sc = s[a2];
            const std::int32_t ca = std::int32_t(c[a0]), cb = std::int32_t(c[a1]), cc = std::int32_t(c[a2]);
            if ((sa > 0.0f && sb < 0.0f) || (sa < 0.0f && sb > 0.0f))
                out[n++] = templateCrossing<N>(t, a0, p, ca, cb);
            if (sb >= 0.0f)
                out[n++] = cb;
            if ((sb > 0.0f && sc < 0.0f) || (sb < 0.0f && sc > 0.0f))
                out[n++] = templateCrossing<N>(t, a1, p, cb, cc);
            if (sc >= 0.0f)
                out[n++] = cc;
            if ((sc > 0.0f && sa < 0.0f) || (sc < 0.0f && sa > 0.0f))
                out[n++] = templateCrossing<N>(t, a2, p, cc, ca);
            if (sa >= 0.0f)
                out[n++] = ca;
            std::swap(from, to);
            poly = out;
            m = n;
            turn = 0;
            ++p;
        }
        for (; p < planeCount && m > 0; ++p) {
            turn += turns[p];
            // The polygon starts turn places on: each edge gives its cut
            // when its ends lie strictly apart, then its end when kept.
            if constexpr (N == 0) {
                if (to->size() < 2 * m)
                    to->resize(4 * m);
                makeRoom(m);
            }
            std::int32_t* out = to->data();
            std::size_t n = 0, at = turn;
            while (at >= m)
                at -= m;
            poly = ring<N>(from, poly, m, at + 1);
            const std::size_t stride = planeCount;
            const float* d = distance.data() + p;
            const std::int32_t* edge = poly + at;
            float s0 = d[std::size_t(edge[0]) * stride];
            for (std::size_t e = 0; e < m; ++e, ++edge) {
                const float s1 = d[std::size_t(edge[1]) * stride];
                if ((s0 > 0.0f && s1 < 0.0f) || (s0 < 0.0f && s1 > 0.0f))
                    out[n++] = crossing<N>(t, c, p, edge[0], edge[1]);
                if (s1 >= 0.0f)
                    out[n++] = edge[1];
                s0 = s1;
            }
            std::swap(from, to);
            poly = out;
            m = n;
            turn = 0;
        }
        if (m < 3)
            return;
        turn += turns[planeCount];
        while (turn >= m)
            turn -= m;
        // Room for every vertex new and the fan's indices (with N planes,
        // made for the road's largest polygons at its start).
        if constexpr (N == 0) {
            if (pieceVertexCount + m > pieceIds.size())
                pieceIds.resize(2 * (pieceVertexCount + m));
            if (pieceIndexCount + 3 * m > pieceIndices.size())
                pieceIndices.resize(2 * (pieceIndexCount + 3 * m));
        }
        std::uint16_t* index = pieceIndices.data() + pieceIndexCount;
        pieceIndexCount += 3 * (m - 2);
        const std::int32_t* fan = ring<N>(from, poly, m, turn) + turn;
        const std::uint16_t first = std::uint16_t(outputOf(fan[0]));
        std::uint16_t previous = std::uint16_t(outputOf(fan[1]));
        for (std::size_t k = 2; k < m; ++k) {
            const std::uint16_t here = std::uint16_t(outputOf(fan[k]));
            index[0] = first;
            index[1] = previous;
            index[2] = here;
            index += 3;
            previous = here;
        }
    }
};

CRoadClipWork& roadClipWork()
{
    static CRoadClipWork work;
    return work;
}

} // namespace

// ---- cache ----

CMetaTriKey JTerra::metaTriKey(int level, const float* P, const float* Q, const float* R)
{
    const int h = level / 2;
    const float scale = std::ldexp(1.0f, -h);
    int o = 0;
    const float* c0 = P;
    const float* c1 = Q;
    if (level % 2 != 0) {
        o = 2;
        c0 = R;
        c1 = P;
    } else {
        o = R[0] == std::fmin(P[0], Q[0]) ? 1 : 0;
    }
    return {3 * h + o, nearestInt(std::fmin(c0[0], c1[0]) * scale), nearestInt(std::fmin(c0[2], c1[2]) * scale)};
}

CMetaTri& JTerra::findMetaTri(const CMetaTriKey& key)
{
    const auto [it, inserted] = metaTris.try_emplace(key);
    CMetaTri& record = it->second;
    if (inserted) {
        record.key = key;
        record.older = newestMetaTri;
        if (newestMetaTri)
            newestMetaTri->newer = &record;
        else
            oldestMetaTri = &record;
        newestMetaTri = &record;
    }
    return record;
}

const CMetaTri* JTerra::lookUpMetaTri(const CMetaTriKey& key) const
{
    const auto it = metaTris.find(key);
    return it == metaTris.end() ? nullptr : &it->second;
}

std::vector<const CMetaTri*> JTerra::getMetaTrisByAge() const
{
    std::vector<const CMetaTri*> out;
    for (const CMetaTri* r = oldestMetaTri; r; r = r->newer)
        out.push_back(r);
    return out;
}

void JTerra::touchMetaTri(CMetaTri& record)
{
    if (newestMetaTri == &record)
        return;
    // Unlink (it has a newer one, so it is not the newest).
    record.newer->older = record.older;
    if (record.older)
        record.older->newer = record.newer;
    else
        oldestMetaTri = record.newer;
    record.older = newestMetaTri;
    record.newer = nullptr;
    newestMetaTri->newer = &record;
    newestMetaTri = &record;
}

void JTerra::eraseMetaTri(CMetaTri& record)
{
    if (record.newer)
        record.newer->older = record.older;
    else
        newestMetaTri = record.older;
    if (record.older)
        record.older->newer = record.newer;
    else
        oldestMetaTri = record.newer;
    metaTris.erase(record.key);
}

void JTerra::trimMetaTris()
{
    CMetaTri* record = oldestMetaTri;
    while (metaTris.size() > metaTriLimit && record) {
        CMetaTri* next = record->newer;
        if (!record->kept)
            eraseMetaTri(*record);
        record = next;
    }
}

void JTerra::clearMetaTris()
{
    keptMetaTris.clear();
    drawnMetaTris.clear();
    oldestMetaTri = nullptr;
    newestMetaTri = nullptr;
    metaTris.clear();
}

// ---- walk ----

bool JTerra::buildMetaTri(CTerraNode& triangle, int level, const float* P, const float* Q, const float* R)
{
    if (triangle.isSplit()) {
        // A node split only by a neighbour has no midpoint yet.
        if (!(triangle.flags & CTerraNode::midpointFlag)) {
            midpoint(level, P, Q, triangle.midpoint);
            triangle.flags |= CTerraNode::midpointFlag;
        }
        return buildMetaTri(*triangle.leftChild, level - 1, R, P, triangle.midpoint) &&
               buildMetaTri(*triangle.rightChild, level - 1, Q, R, triangle.midpoint);
    }
    CMetaTri& record = findMetaTri(metaTriKey(level, P, Q, R));
    if (!record.built) {
        CTerraTessellation& w = tessellation();
        if (w.buildCounter > 0)
            return false;
        ++w.buildCounter;
        makeMetaTri(record, level, P, Q, R);
    }
    drawnMetaTris.push_back(&record);
    touchMetaTri(record);
    return true;
}

// ---- build ----

void JTerra::addMetaTri(int bucket, const std::uint32_t* corners)
{
    CTerraTessellation& w = tessellation();
    const std::size_t b = std::size_t(bucket);
    std::uint32_t* out = &w.indexLists[b][std::size_t(w.cursor[b])];
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t p = corners[k];
        std::int32_t local = w.vertexMap[b][p];
        if (local < 0) {
            local = w.vertexCount[b]++;
            w.vertexMap[b][p] = local;
            w.reverseMap[b][std::size_t(local)] = std::int32_t(p);
            ++w.vertexTotal;
        }
        out[k] = std::uint32_t(local);
    }
    w.cursor[b] += 3;
    ++w.triangleTotal;
}

void JTerra::makeMetaTri(CMetaTri& record, int level, const float* P, const float* Q, const float* R)
{
    char line[64];
    std::snprintf(line, sizeof line, "MetaTri Cache size = %d\n", int(metaTris.size()));
    OutputDebugStringA(line);

    CTerraTessellation& w = tessellation();
    const CLatticeFrame f(P, Q, R);
    const auto& numbers = patchNumbering();

    // Lattice: row z starts at R + z b and holds 17 - z vertices a apart.
    for (int z = 0; z <= 16; ++z) {
        for (int x = 0; x + z <= 16; ++x) {
            CTerraTessellation::CLatticeVertex& v = w.lattice[std::size_t(numbers[std::size_t(z)][std::size_t(x)])];
            v.x = float(x) * f.a[0] + float(z) * f.b[0];
            v.z = float(x) * f.a[2] + float(z) * f.b[2];
            const float wx = R[0] + v.x;
            const float wz = R[2] + v.z;
            v.y = heightNear(wx, wz) - R[1];
            float n[3];
            f.normal(wx, wz, n);
            v.nx = n[0];
            v.ny = n[1];
            v.nz = n[2];
            v.surface = bucketOf(sampleSurface(nearestSample(wx), nearestSample(wz)));
        }
    }

    // Surface buckets: each template triangle once per distinct surface of
    // its corners.
    w.resetBuckets();
    const std::vector<std::uint32_t>& patch = getPatchTemplate();
    for (std::size_t t = 0; t + 2 < patch.size(); t += 3) {
        const std::uint32_t* c = &patch[t];
        const std::int32_t s0 = w.lattice[c[0]].surface;
        const std::int32_t s1 = w.lattice[c[1]].surface;
        const std::int32_t s2 = w.lattice[c[2]].surface;
        addMetaTri(s0, c);
        if (s1 != s0)
            addMetaTri(s1, c);
        if (s2 != s0 && s2 != s1)
            addMetaTri(s2, c);
    }

    record.origin[0] = R[0];
    record.origin[1] = R[1];
    record.origin[2] = R[2];
    record.box = CBoundingBox<float>();
    record.batches.clear();
    record.roads.clear();
    w.vertices.clear();
    w.indices.clear();

    const float texScale = std::ldexp(1.0f, -(level / 2 + 1));
    for (std::int32_t s = 0; s < CTerraTessellation::maxSurfaces; ++s) {
        const std::size_t b = std::size_t(s);
        if (w.cursor[b] == 0)
            continue;
        CMetaTriBatch batch;
        batch.surface = s;
        batch.firstVertex = std::uint32_t(w.vertices.size());
        batch.vertexCount = std::uint32_t(w.vertexCount[b]);
        batch.firstIndex = std::uint32_t(w.indices.size());
        batch.triangleCount = std::uint32_t(w.cursor[b] / 3);
        for (std::int32_t local = 0; local < w.vertexCount[b]; ++local) {
            const CTerraTessellation::CLatticeVertex& l = w.lattice[std::size_t(w.reverseMap[b][std::size_t(local)])];
            const std::uint32_t alpha = l.surface >= s ? 0xFF000000u : 0u;
            w.vertices.push_back({l.x, l.y, l.z, l.nx, l.ny, l.nz, alpha | white, l.x * texScale + 1.0f / 2048.0f,
                                  l.z * texScale + 1.0f / 2048.0f, l.x, l.y, l.z});
            batch.box.extend(D3DVECTOR{l.x + R[0], l.y + R[1], l.z + R[2]});
        }
        for (std::int32_t i = 0; i < w.cursor[b]; ++i)
            w.indices.push_back(std::uint16_t(batch.firstVertex + w.indexLists[b][std::size_t(i)]));
        record.box.extend(batch.box);
        record.batches.push_back(batch);
    }

    if (level < 27 && !baseRecords.empty())
        addRoadPieces(record, level, P, Q, R);

    uploadMetaTri(record);
    record.built = true;
}

void JTerra::addRoadPieces(CMetaTri& record, int /*level*/, const float* P, const float* Q, const float* R)
{
    CTerraTessellation& w = tessellation();
    CRoadClipWork& work = roadClipWork();
    const std::vector<std::uint32_t>& patch = getPatchTemplate();
    work.setTemplate(patch);
    // Lattice steps: along a row (a) and from row to row (b), in x and z.
    const CLatticeFrame f(P, Q, R);
    const float inverseDet = 1.0f / (f.a[0] * f.b[2] - f.a[2] * f.b[0]);

    // The leaf's box in world x and z, for the quick test.
    const float leafLo[2] = {std::min({P[0], Q[0], R[0]}), std::min({P[2], Q[2], R[2]})};
    const float leafHi[2] = {std::max({P[0], Q[0], R[0]}), std::max({P[2], Q[2], R[2]})};
    const float leafExtent = std::max(leafHi[0] - leafLo[0], leafHi[1] - leafLo[1]);
    // The corners, in world y and relative to R.
    const float* const corners[3] = {P, Q, R};
    float cornerY[3], fromR[3][3];
    for (int k = 0; k < 3; ++k) {
        cornerY[k] = corners[k][1];
        for (int j = 0; j < 3; ++j)
            fromR[k][j] = corners[k][j] - R[j];
    }

    for (std::size_t i = 0; i < baseRecords.size(); ++i) {
        const CBaseRecord& road = baseRecords[i];
        // Quick test: the outline's box against the leaf's, then the three
        // corners against each edge plane.
        float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
        for (const CBaseRecord::CEdge& edge : road.edges) {
            lo[0] = std::min(lo[0], edge.point.x);
            hi[0] = std::max(hi[0], edge.point.x);
            lo[1] = std::min(lo[1], edge.point.z);
            hi[1] = std::max(hi[1], edge.point.z);
        }
        if (hi[0] < leafLo[0] || lo[0] > leafHi[0] || hi[1] < leafLo[1] || lo[1] > leafHi[1])
            continue;
        // The corners in the road's frame.
        float cornerX[3], cornerZ[3];
        for (int k = 0; k < 3; ++k) {
            cornerX[k] = corners[k][0] - road.centreX;
            cornerZ[k] = corners[k][2] - road.centreZ;
        }
        bool apart = false;
        for (const CBaseRecord::CEdge& edge : road.edges) {
            int outside = 0;
            for (int k = 0; k < 3; ++k)
                outside += edge.plane.a * cornerX[k] + edge.plane.b * cornerY[k] + edge.plane.c * cornerZ[k] +
                                       edge.plane.d <
                                   0.0f
                               ? 1
                               : 0;
            if (outside == 3) {
                apart = true;
                break;
            }
        }
        if (apart)
            continue;

        // The outline's box (corner R relative) in lattice steps: the cells
        // whose triangles' boxes may meet it.
        work.beginRoad();
        work.boxLo[0] = lo[0] - R[0];
        work.boxLo[1] = lo[1] - R[2];
        work.boxHi[0] = hi[0] - R[0];
        work.boxHi[1] = hi[1] - R[2];
        float cellLo[2] = {FLT_MAX, FLT_MAX}, cellHi[2] = {-FLT_MAX, -FLT_MAX};
        for (const float x : {work.boxLo[0], work.boxHi[0]}) {
            for (const float z : {work.boxLo[1], work.boxHi[1]}) {
                const float along = (x * f.b[2] - z * f.b[0]) * inverseDet;
                const float across = (z * f.a[0] - x * f.a[2]) * inverseDet;
                cellLo[0] = std::min(cellLo[0], along);
                cellHi[0] = std::max(cellHi[0], along);
                cellLo[1] = std::min(cellLo[1], across);
                cellHi[1] = std::max(cellHi[1], across);
            }
        }
        // Cells 0..15 whose span [c, c + 1] meets [lo - g, hi + g]; all of
        // them when a bound is not a number. A cell's box is the cell when
        // the lattice steps follow the axes (g = 0); turned by 45 degrees
        // its box reaches half a step further (g = 1).
        const int g = (f.a[0] == 0.0f || f.a[2] == 0.0f) && (f.b[0] == 0.0f || f.b[2] == 0.0f) ? 0 : 1;
        auto cellRange = [g](float lo, float hi, int& first, int& last) {
            lo -= 1.0e-3f;
            hi += 1.0e-3f;
            first = 0;
            last = 15;
            if (lo > 1.0f)
                first = lo < 64.0f ? int(std::ceil(lo)) - 1 - g : 63 - g;
            if (hi < 15.0f)
                last = hi > -64.0f ? int(std::floor(hi)) + g : -64 + g;
            return first <= last;
        };
        int column0 = 0, column1 = 0, row0 = 0, row1 = 0;
        if (!cellRange(cellLo[0], cellHi[0], column0, column1) || !cellRange(cellLo[1], cellHi[1], row0, row1))
            continue;
        CRoadClipWork::CMask rows{}, columns{};
        for (std::size_t k = 0; k < CRoadClipWork::maskWords; ++k) {
            rows[k] = work.rowsBelow[std::size_t(row1) + 1][k] & ~work.rowsBelow[std::size_t(row0)][k];
            columns[k] = work.columnsBelow[std::size_t(column1) + 1][k] & ~work.columnsBelow[std::size_t(column0)][k];
        }

        // The planes move from the road's frame to the corner R. A plane
        // that keeps the leaf's corners by a margin well above rounding
        // keeps every point of the lattice and of its edges.
        for (const CBaseRecord::CEdge& edge : road.edges) {
            D3DXPLANE plane = edge.plane;
            plane.d += plane.a * cornerX[2] + plane.b * R[1] + plane.c * cornerZ[2];
            const float margin = 1.0e-4f * (std::fabs(plane.a) + std::fabs(plane.b) + std::fabs(plane.c)) *
                                 (leafExtent + std::fabs(plane.d));
            bool keepsLeaf = true;
            for (int k = 0; k < 3; ++k)
                keepsLeaf = keepsLeaf && plane.a * fromR[k][0] + plane.b * fromR[k][1] + plane.c * fromR[k][2] +
                                                 plane.d >
                                             margin;
            if (keepsLeaf) {
                ++work.turns.back();
            } else {
                work.planes.push_back(plane);
                work.turns.push_back(0);
            }
        }
        work.beginVertices();
        // u, v from the record's texture matrix, on terrain-space points.
        CMetaTriRoad piece;
        piece.road = i;
        piece.metaTri = &record;
        piece.firstVertex = std::uint32_t(w.vertices.size());
        piece.firstIndex = std::uint32_t(w.indices.size());
        work.outVertices = &w.vertices;
        work.outIndices = &w.indices;
        work.texture = &roadsAndBases[road.source].textureMatrix;
        work.corner[0] = R[0];
        work.corner[1] = R[1];
        work.corner[2] = R[2];
        work.beginPiece();
        const int cells[4] = {column0, column1, row0, row1};
        work.clipTriangles(w, rows, columns, cells);
        work.endPiece();
        piece.triangleCount = std::uint32_t(w.indices.size() - piece.firstIndex) / 3;
        if (piece.triangleCount == 0)
            continue;
        // 16-bit indices: a piece that does not fit is left out.
        if (w.vertices.size() > 65536) {
            w.vertices.resize(piece.firstVertex);
            w.indices.resize(piece.firstIndex);
            continue;
        }
        piece.vertexCount = std::uint32_t(w.vertices.size()) - piece.firstVertex;
        record.roads.push_back(piece);
    }
}

void JTerra::uploadMetaTri(CMetaTri& record)
{
    record.vertexBuffer = nullptr;
    record.indexBuffer = nullptr;
    IDirect3DDevice9* device = getDevice();
    CTerraTessellation& w = tessellation();
    if (!device || w.vertices.empty() || w.indices.empty())
        return;
    const UINT vertexBytes = UINT(w.vertices.size() * sizeof(CTerraVertex));
    const UINT indexBytes = UINT(w.indices.size() * sizeof(std::uint16_t));
    IDirect3DVertexBuffer9* vertices = nullptr;
    checkDirectX(device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, CTerraVertex::fvf, D3DPOOL_MANAGED,
                                            &vertices, nullptr));
    record.vertexBuffer.Attach(vertices);
    IDirect3DIndexBuffer9* indices = nullptr;
    checkDirectX(
        device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr));
    record.indexBuffer.Attach(indices);

    void* data = nullptr;
    checkDirectX(vertices->Lock(0, vertexBytes, &data, 0));
    std::memcpy(data, w.vertices.data(), vertexBytes);
    vertices->Unlock();
    checkDirectX(indices->Lock(0, indexBytes, &data, 0));
    std::memcpy(data, w.indices.data(), indexBytes);
    indices->Unlock();
}

} // namespace Brak
