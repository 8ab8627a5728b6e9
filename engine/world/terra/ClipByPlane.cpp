// The polygon clipper that cuts road pieces out of the ground.
#include "engine/world/terra/TerraTessellation.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace Brak {

// Each polygon in in.indices is a run of vertex numbers closed by a negative entry, and out uses
// the same form. Vertices on the plane's non-negative side are copied and renumbered first, then
// each polygon is walked edge by edge and crossings are appended as new vertices. out is cleared
// before in is read, so the two must be different meshes. An index out of range throws and leaves
// out half filled.
void clipByPlane(const CClipMesh& in, const D3DXPLANE& plane, CClipMesh& out)
{
    // Work arrays kept between calls: the clipper runs on the render
    // thread only.
    static std::vector<float> side;
    static std::vector<std::int32_t> remap;
    // Edge -> new vertex, open addressing: the table only grows, so a
    // steady caller allocates nothing.
    static std::vector<std::pair<std::uint64_t, std::int32_t>> crossings;
    // A real key holds the smaller of two non-negative vertex numbers in its high half, so it
    // cannot be all ones.
    constexpr std::uint64_t emptyKey = ~std::uint64_t(0);

    out.clear();
    const std::size_t n = in.vertices.size();
    side.resize(n);
    remap.resize(n);
    int bits = 4;
    // Every index starts one edge and so adds at most one crossing, which keeps the table at most
    // half full and lets each probe reach an empty slot. 12 indices ask for 26 slots and get 32.
    while ((std::size_t(1) << bits) < 2 * in.indices.size() + 2)
        ++bits;
    const std::size_t mask = (std::size_t(1) << bits) - 1;
    crossings.assign(mask + 1, {emptyKey, -1});
    for (std::size_t i = 0; i < n; ++i) {
        const CVector3<float>& v = in.vertices[i];
        side[i] = plane.a * v.x + plane.b * v.y + plane.c * v.z + plane.d;
        if (side[i] >= 0.0f) {
            remap[i] = std::int32_t(out.vertices.size());
            out.vertices.push_back(v);
        } else {
            remap[i] = -1; // also for NaN
        }
    }

    auto crossing = [&](std::int32_t i0, std::int32_t i1) -> std::int32_t {
        const float s0 = side[std::size_t(i0)];
        const float s1 = side[std::size_t(i1)];
        // An end on the plane is itself the crossing.
        if (!((s0 > 0.0f && s1 < 0.0f) || (s0 < 0.0f && s1 > 0.0f)))
            return -1;
        // Neighbouring polygons may run a shared edge in opposite directions; ordering the ends
        // gives both the same key, hence the same vertex and no crack.
        const std::uint32_t lo = std::uint32_t(i0 < i1 ? i0 : i1);
        const std::uint32_t hi = std::uint32_t(i0 < i1 ? i1 : i0);
        const std::uint64_t key = (std::uint64_t(lo) << 32) | hi;
        std::size_t slot = std::size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
        while (crossings[slot].first != emptyKey) {
            if (crossings[slot].first == key)
                return crossings[slot].second;
            slot = (slot + 1) & mask;
        }
        // The signs differ strictly, so the divisor is not zero: distances 3 and -1 give t = 0.75.
        const float t = s0 / (s0 - s1);
        const CVector3<float>& a = in.vertices[std::size_t(i0)];
        const CVector3<float>& b = in.vertices[std::size_t(i1)];
        const std::int32_t index = std::int32_t(out.vertices.size());
        out.vertices.emplace_back(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
        crossings[slot] = {key, index};
        return index;
    };

    const std::size_t count = in.indices.size();
    std::size_t start = 0;
    while (start < count) {
        std::size_t end = start;
        while (end < count && in.indices[end] >= 0) {
            if (std::size_t(in.indices[end]) >= n)
                throw std::invalid_argument("clipByPlane: vertex index out of range");
            ++end;
        }
        const std::size_t m = end - start;
        const std::size_t before = out.indices.size();
        for (std::size_t e = 0; e < m; ++e) {
            const std::int32_t i0 = in.indices[start + e];
            const std::int32_t i1 = in.indices[start + (e + 1) % m];
            const std::int32_t cut = crossing(i0, i1);
            if (cut >= 0)
                out.indices.push_back(cut);
            // The end follows the cut to keep the winding; an uncut triangle 0, 1, 2 comes out as
            // 1, 2, 0.
            if (remap[std::size_t(i1)] >= 0)
                out.indices.push_back(remap[std::size_t(i1)]);
        }
        if (out.indices.size() != before)
            out.indices.push_back(-1);
        start = end + 1;
    }
}

} // namespace Brak
