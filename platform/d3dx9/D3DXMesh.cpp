/*
 * Builds triangle meshes with 16-bit indices in Direct3D 9 buffers, finds which faces share edges,
 * reorders faces and vertices, and draws the faces of one attribute. Planning works on plain
 * arrays and only returns remap lists and an attribute table; the mesh copies its buffers out,
 * applies the plan and keeps the table. Drawing uses that table once it exists and otherwise works
 * out the runs from the index buffer on each call. Vertices count as joined by position and not by
 * index, so seams with duplicated vertices still connect. Locks taken through the mesh are
 * counted, and a mesh with an open lock refuses to be reordered.
 */
#include "platform/d3dx9/D3DXMesh.h"

#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/FvfLayout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace Brak::d3dx9 {

namespace {

// Means no neighbour, no representative or no new number. As the largest DWORD it also serves as
// the starting value of searches for a minimum.
constexpr DWORD kNone = 0xFFFFFFFFu;
constexpr DWORD kOptimisationFlags = D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE;

// Reads the position from the start of the vertex. Copying bytes avoids a float access through a
// pointer that may not be aligned for it.
void readPosition(const BYTE* vertex, float out[3]) { std::memcpy(out, vertex, 3 * sizeof(float)); }

// Vertices whose positions lie within epsilon of each other share one
// representative: the lowest-numbered such vertex that is its own
// representative. Found through a grid of cells at least 2 epsilon wide.
std::vector<DWORD> pointRepresentatives(const BYTE* vertices, UINT stride, UINT numVertices, float epsilon)
{
    std::vector<DWORD> reps(numVertices);
    // A negative or NaN epsilon becomes 0, which joins only equal coordinates.
    const double eps = epsilon > 0.0f ? double(epsilon) : 0.0;
    double scale = 0.0;
    for (UINT v = 0; v < numVertices; ++v) {
        float p[3];
        readPosition(vertices + std::size_t(v) * stride, p);
        for (float c : p)
            if (std::isfinite(c))
                scale = std::max(scale, double(std::fabs(c)));
    }
    // A cell 2 epsilon wide puts points within epsilon in the same or a neighbouring cell. The
    // second term keeps cell numbers near 2^20 at most, so they convert to integers without
    // overflow, and the last avoids dividing by zero when all points lie at the origin. With
    // epsilon 0.01 and coordinates up to 100 the cell is 0.02, and 1.01 falls in cell 50.
    const double cell = std::max({2.0 * eps, scale * 0x1p-20, 1e-30});

    struct Cell {
        std::int64_t x, y, z;
        bool operator==(const Cell&) const = default;
    };
    // Cells with equal hashes are still told apart by operator==, so a collision costs time and
    // not correctness.
    struct CellHash {
        std::size_t operator()(const Cell& c) const
        {
            return std::size_t(std::uint64_t(c.x) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(c.y) * 0xC2B2AE3D27D4EB4Full ^
                std::uint64_t(c.z) * 0x165667B19E3779F9ull);
        }
    };
    // Holds representatives only, so joining does not spread along a chain: with epsilon 1 and
    // points at 0, 1 and 2, the second joins the first, while the third is too far from the first
    // and represents itself.
    std::unordered_map<Cell, std::vector<DWORD>, CellHash> grid;
    for (UINT v = 0; v < numVertices; ++v) {
        float p[3];
        readPosition(vertices + std::size_t(v) * stride, p);
        reps[v] = v;
        // Infinite and NaN coordinates have no valid cell number, and converting them to an
        // integer would be undefined.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            continue; // joins nothing
        const Cell home{std::int64_t(std::floor(p[0] / cell)), std::int64_t(std::floor(p[1] / cell)),
            std::int64_t(std::floor(p[2] / cell))};
        DWORD best = kNone;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    // The home cell and its 26 neighbours are searched, since a point close to a
                    // cell's border can match one on the other side.
                    const auto it = grid.find(Cell{home.x + dx, home.y + dy, home.z + dz});
                    if (it == grid.end())
                        continue;
                    for (DWORD u : it->second) {
                        // Once a match is known only a lower number can replace it, and numbers
                        // rise within a list, so the rest of this list can be skipped.
                        if (u >= best)
                            break; // lists grow in vertex order
                        float q[3];
                        readPosition(vertices + std::size_t(u) * stride, q);
                        // Compares axis by axis, so the reach is a box and not a sphere: with
                        // epsilon 0.1, points 0.1 apart in both x and y still match.
                        if (std::fabs(double(p[0]) - q[0]) <= eps && std::fabs(double(p[1]) - q[1]) <= eps &&
                            std::fabs(double(p[2]) - q[2]) <= eps)
                            best = u;
                    }
                }
        // Joined vertices are left out of the grid, so a stored representative is its own
        // representative and one lookup is enough.
        if (best != kNone)
            reps[v] = best;
        else
            grid[home].push_back(v);
    }
    return reps;
}

} // namespace

// Writes three entries per face, entry f * 3 + k being the face across the edge from corner k to
// the next corner. The caller provides room for numFaces * 3 entries; edges without a partner stay
// kNone.
void generateAdjacency(const BYTE* vertices, UINT stride, UINT numVertices, const WORD* indices, UINT numFaces,
    float epsilon, DWORD* adjacency)
{
    std::fill(adjacency, adjacency + std::size_t(numFaces) * 3, kNone);
    const std::vector<DWORD> reps = pointRepresentatives(vertices, stride, numVertices, epsilon);
    // Unmatched face edges (face * 3 + edge) by their pair of end points.
    std::unordered_map<std::uint64_t, std::vector<DWORD>> open;
    open.reserve(std::size_t(numFaces) * 2);
    for (UINT f = 0; f < numFaces; ++f) {
        for (UINT k = 0; k < 3; ++k) {
            const WORD i0 = indices[f * 3 + k], i1 = indices[f * 3 + (k + 1) % 3];
            // An index beyond the vertices would read past reps, so such an edge is left without a
            // neighbour.
            if (i0 >= numVertices || i1 >= numVertices)
                continue;
            const DWORD a = reps[i0], b = reps[i1];
            if (a == b)
                continue; // a degenerate edge joins nothing
            // The smaller end point goes in the upper half, so an edge run from 7 to 2 gets the
            // same key as one from 2 to 7. Neighbouring faces of equal winding run their shared
            // edge in opposite directions.
            const std::uint64_t key = std::uint64_t(std::min(a, b)) << 32 | std::max(a, b);
            auto& waiting = open[key];
            // Takes the longest waiting edge of another face, so a folded face is not joined to
            // itself.
            const auto match =
                std::find_if(waiting.begin(), waiting.end(), [&](DWORD edge) { return edge / 3 != f; });
            if (match != waiting.end()) {
                // Both faces learn of each other, and the edge leaves the list so it pairs once.
                // For faces (0,1,2) and (2,1,3), edge 1 of face 0 waits; edge 0 of face 1 finds
                // it, giving adjacency[3] = 0 and adjacency[1] = 1. A third face on that edge
                // would wait for a fourth.
                adjacency[f * 3 + k] = *match / 3;
                adjacency[*match] = f;
                waiting.erase(match);
            } else {
                waiting.push_back(f * 3 + k);
            }
        }
    }
}

// Computes a new order without changing its inputs. Both remap lists read new to old: faceRemap[n]
// is the old face that becomes face n, and vertexRemap likewise for vertices.
MeshReorder planOptimisation(DWORD flags, const WORD* indices, const DWORD* attributes, UINT numFaces, UINT numVertices)
{
    MeshReorder plan;
    plan.faceRemap.resize(numFaces);
    std::iota(plan.faceRemap.begin(), plan.faceRemap.end(), 0u);
    // Stability keeps faces of one attribute in their old order: attributes 1, 0, 1, 0 give
    // faceRemap 1, 3, 0, 2. D3DXMESHOPT_VERTEXCACHE sorts as well, even without
    // D3DXMESHOPT_ATTRSORT.
    if (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE))
        std::stable_sort(plan.faceRemap.begin(), plan.faceRemap.end(),
            [&](DWORD a, DWORD b) { return attributes[a] < attributes[b]; });

    std::vector<bool> used(numVertices);
    for (UINT i = 0; i < numFaces * 3; ++i)
        if (indices[i] < numVertices)
            used[indices[i]] = true;
    if (flags & D3DXMESHOPT_VERTEXCACHE) {
        // First use in the new face order, then (without COMPACT) the unused.
        std::vector<bool> placed(numVertices);
        // Numbers vertices as the faces reach them: faces (5,2,7) and (7,2,9) give vertexRemap 5,
        // 2, 7, 9, so vertices used together lie together.
        for (DWORD f : plan.faceRemap)
            for (UINT k = 0; k < 3; ++k) {
                const WORD v = indices[f * 3 + k];
                if (v < numVertices && !placed[v]) {
                    placed[v] = true;
                    plan.vertexRemap.push_back(v);
                }
            }
        if (!(flags & D3DXMESHOPT_COMPACT))
            for (UINT v = 0; v < numVertices; ++v)
                if (!used[v])
                    plan.vertexRemap.push_back(v);
    } else {
        // Without the cache flag the vertices keep their relative order, and compacting only
        // closes the gaps of unused ones.
        for (UINT v = 0; v < numVertices; ++v)
            if (used[v] || !(flags & D3DXMESHOPT_COMPACT))
                plan.vertexRemap.push_back(v);
    }

    // The inverse of vertexRemap, old to new. Dropped vertices read 0 here, which does no harm as
    // no face refers to them.
    std::vector<DWORD> newNumber(numVertices, 0);
    for (DWORD n = 0; n < plan.vertexRemap.size(); ++n)
        newNumber[plan.vertexRemap[n]] = n;
    // Runs of one attribute in the new face order.
    for (DWORD n = 0; n < numFaces; ++n) {
        // The table describes the mesh after reordering, so faces are taken in their new order and
        // vertices by their new numbers.
        const DWORD f = plan.faceRemap[n];
        DWORD lo = kNone, hi = 0;
        for (UINT k = 0; k < 3; ++k) {
            const WORD v = indices[f * 3 + k];
            const DWORD m = v < numVertices ? newNumber[v] : 0;
            lo = std::min(lo, m);
            hi = std::max(hi, m);
        }
        // A change of attribute opens a new run with a face count of 0, which the increment below
        // raises for this face. Without sorting, an attribute may own several runs: 1, 0, 1 gives
        // three.
        if (plan.table.empty() || plan.table.back().AttribId != attributes[f]) {
            plan.table.push_back({attributes[f], n, 0, lo, hi - lo + 1});
        } else {
            D3DXATTRIBUTERANGE& r = plan.table.back();
            // The end is worked out before VertexStart moves, as it depends on the old start. A
            // run with start 4 and count 3, widened by a face using vertices 2 to 5, has end 7 and
            // becomes start 2, count 5.
            const DWORD end = std::max(r.VertexStart + r.VertexCount, hi + 1);
            r.VertexStart = std::min(r.VertexStart, lo);
            r.VertexCount = end - r.VertexStart;
        }
        ++plan.table.back().FaceCount;
    }
    return plan;
}

namespace {

using d3d9::ComRef;
using d3d9::RefCounted;

// Takes over the one reference a Create call handed out.
template <class T>
ComRef<T> adopt(T* p)
{
    // The ComRef adds a reference of its own, so releasing the one from Create leaves a count of
    // one, held by the wrapper. Null passes through as an empty reference.
    ComRef<T> ref(p);
    if (p)
        p->Release();
    return ref;
}

// attributes_ holds one id per face in index buffer order, and stride_ follows from fvf_. table_
// stays empty until an optimisation that sorts the faces.
class Mesh final : public RefCounted<ID3DXMesh> {
public:
    // The attribute ids start at 0, so a new mesh is one subset, number 0, until the caller writes
    // others.
    Mesh(IDirect3DDevice9* device, DWORD fvf, DWORD numFaces, DWORD numVertices, ComRef<IDirect3DVertexBuffer9> vb,
        ComRef<IDirect3DIndexBuffer9> ib)
        : device_(device), vb_(std::move(vb)), ib_(std::move(ib)), attributes_(numFaces), fvf_(fvf),
          stride_(d3d9::layoutOf(fvf).stride), numFaces_(numFaces), numVertices_(numVertices)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }

    HRESULT DrawSubset(DWORD attribId) override
    {
        std::vector<D3DXATTRIBUTERANGE> runs;
        if (!table_.empty()) {
            for (const D3DXATTRIBUTERANGE& r : table_)
                if (r.AttribId == attribId && r.FaceCount)
                    runs.push_back(r);
        } else {
            // Not sorted yet: every run of faces with the attribute.
            void* data = nullptr;
            // Planning with no flags keeps faces and vertices where they are, so the runs it
            // returns fit the buffers as they stand.
            if (HRESULT hr = ib_->Lock(0, 0, &data, D3DLOCK_READONLY); FAILED(hr))
                return hr;
            const MeshReorder plan =
                planOptimisation(0, static_cast<const WORD*>(data), attributes_.data(), numFaces_, numVertices_);
            ib_->Unlock();
            for (const D3DXATTRIBUTERANGE& r : plan.table)
                if (r.AttribId == attribId)
                    runs.push_back(r);
        }
        // An attribute without faces is not an error, and the device's state is left untouched.
        if (runs.empty())
            return D3D_OK;
        // The format, stream and indices set here stay on the device after the call; the previous
        // ones are not restored.
        device_->SetFVF(fvf_);
        device_->SetStreamSource(0, vb_.get(), 0, stride_);
        device_->SetIndices(ib_.get());
        // FaceStart counts faces while the draw call wants an index position, hence the factor 3:
        // a run from face 4 starts at index 12.
        for (const D3DXATTRIBUTERANGE& r : runs)
            if (HRESULT hr = device_->DrawIndexedPrimitive(
                    D3DPT_TRIANGLELIST, 0, r.VertexStart, r.VertexCount, r.FaceStart * 3, r.FaceCount);
                FAILED(hr))
                return hr;
        return D3D_OK;
    }

    DWORD GetNumFaces() override { return numFaces_; }
    DWORD GetNumVertices() override { return numVertices_; }
    DWORD GetFVF() override { return fvf_; }
    DWORD GetNumBytesPerVertex() override { return stride_; }

    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** vertexBuffer) override
    {
        if (!vertexBuffer)
            return D3DERR_INVALIDCALL;
        // The caller must release this reference. An optimisation that drops vertices gives the
        // mesh a new vertex buffer, and a pointer obtained earlier then still names the old one.
        vb_->AddRef();
        *vertexBuffer = vb_.get();
        return D3D_OK;
    }
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** indexBuffer) override
    {
        if (!indexBuffer)
            return D3DERR_INVALIDCALL;
        ib_->AddRef();
        *indexBuffer = ib_.get();
        return D3D_OK;
    }

    // The buffer locks go through the counting helpers below, so that OptimizeInplace can tell
    // whether a caller still holds a pointer into the data.
    HRESULT LockVertexBuffer(DWORD flags, void** data) override { return lock(vb_.get(), vbLocks_, flags, data); }
    HRESULT UnlockVertexBuffer() override { return unlock(vb_.get(), vbLocks_); }
    HRESULT LockIndexBuffer(DWORD flags, void** data) override { return lock(ib_.get(), ibLocks_, flags, data); }
    HRESULT UnlockIndexBuffer() override { return unlock(ib_.get(), ibLocks_); }
    HRESULT LockAttributeBuffer(DWORD, DWORD** data) override
    {
        if (!data)
            return D3DERR_INVALIDCALL;
        // Hands out the vector's own storage, so writes take effect at once and unlocking only
        // lowers the count.
        ++attributeLocks_;
        *data = attributes_.data();
        return D3D_OK;
    }
    HRESULT UnlockAttributeBuffer() override
    {
        if (attributeLocks_ == 0)
            return D3DERR_INVALIDCALL;
        --attributeLocks_;
        return D3D_OK;
    }

    // With a null table this only asks for the size. On entry tableSize is the room available, on
    // return the full number of ranges: room for 2 with 5 ranges copies 2 and reports 5.
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize) override
    {
        if (!tableSize)
            return D3DERR_INVALIDCALL;
        if (table)
            std::copy_n(table_.begin(), std::min<std::size_t>(*tableSize, table_.size()), table);
        *tableSize = DWORD(table_.size());
        return D3D_OK;
    }

    HRESULT GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) override
    {
        if (!adjacency)
            return D3DERR_INVALIDCALL;
        void *vertices = nullptr, *indices = nullptr;
        if (HRESULT hr = vb_->Lock(0, 0, &vertices, D3DLOCK_READONLY); FAILED(hr))
            return hr;
        // The vertex buffer is already locked here and must be unlocked before leaving. These
        // locks go straight to the buffers and do not touch the mesh's counters.
        if (HRESULT hr = ib_->Lock(0, 0, &indices, D3DLOCK_READONLY); FAILED(hr)) {
            vb_->Unlock();
            return hr;
        }
        generateAdjacency(static_cast<const BYTE*>(vertices), stride_, numVertices_, static_cast<const WORD*>(indices),
            numFaces_, epsilon, adjacency);
        ib_->Unlock();
        vb_->Unlock();
        return D3D_OK;
    }

    // Works from copies of the old indices, vertices and attributes, because the new order is
    // written over the same storage. The optional outputs receive the adjacency and the two
    // new-to-old remap lists.
    HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
        ID3DXBuffer** vertexRemap) override
    {
        // Cleared before the first check, so an early return does not leave the caller an
        // undefined pointer.
        if (vertexRemap)
            *vertexRemap = nullptr;
        // A caller holding a lock would see data move under its pointer, or go on writing to a
        // vertex buffer that the mesh has replaced.
        if ((flags & ~kOptimisationFlags) || vbLocks_ || ibLocks_ || attributeLocks_)
            return D3DERR_INVALIDCALL;

        // Read the mesh; every index must name a vertex.
        void* data = nullptr;
        if (HRESULT hr = ib_->Lock(0, 0, &data, D3DLOCK_READONLY); FAILED(hr))
            return hr;
        std::vector<WORD> indices(static_cast<const WORD*>(data), static_cast<const WORD*>(data) + numFaces_ * 3);
        ib_->Unlock();
        // The renumbering below uses these indices to look into newNumber without a further check.
        if (std::any_of(indices.begin(), indices.end(), [&](WORD i) { return i >= numVertices_; }))
            return D3DERR_INVALIDCALL;
        if (HRESULT hr = vb_->Lock(0, 0, &data, D3DLOCK_READONLY); FAILED(hr))
            return hr;
        const std::vector<BYTE> vertices(
            static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + std::size_t(numVertices_) * stride_);
        vb_->Unlock();

        std::vector<DWORD> adjacency;
        // Worked out only when asked for, and from the old order; it is renumbered at the end.
        // Without input from the caller, vertices are joined where their positions are equal.
        if (adjacencyOut) {
            adjacency.resize(std::size_t(numFaces_) * 3);
            if (adjacencyIn)
                std::copy_n(adjacencyIn, adjacency.size(), adjacency.begin());
            else
                generateAdjacency(vertices.data(), stride_, numVertices_, indices.data(), numFaces_, 0.0f,
                    adjacency.data());
        }

        const bool sorts = flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE);
        MeshReorder plan = planOptimisation(flags, indices.data(), attributes_.data(), numFaces_, numVertices_);
        const DWORD newVertices = DWORD(plan.vertexRemap.size());
        ComRef<ID3DXBuffer> remapBuffer;
        // Created before anything in the mesh is written, so a failed allocation here leaves the
        // mesh as it was.
        if (vertexRemap) {
            ID3DXBuffer* buffer = nullptr;
            if (HRESULT hr = D3DXCreateBuffer(std::max<DWORD>(newVertices, 1) * sizeof(DWORD), &buffer); FAILED(hr))
                return hr;
            remapBuffer = adopt(buffer);
        }

        // A buffer of the new vertex count (the same when nothing drops).
        ComRef<IDirect3DVertexBuffer9> vb = vb_;
        if (newVertices != numVertices_) {
            if (newVertices == 0)
                return D3DERR_INVALIDCALL; // cannot happen: every face uses a vertex
            // The smaller buffer copies the old one's usage, format and pool, so it behaves like
            // the one the mesh was created with.
            D3DVERTEXBUFFER_DESC desc{};
            vb_->GetDesc(&desc);
            IDirect3DVertexBuffer9* created = nullptr;
            if (HRESULT hr = device_->CreateVertexBuffer(newVertices * stride_, desc.Usage, desc.FVF, desc.Pool,
                    &created, nullptr);
                FAILED(hr))
                return hr;
            vb = adopt(created);
        }

        // Turns the new-to-old lists into old-to-new ones: vertexRemap 5, 2 gives newNumber[5] = 0
        // and newNumber[2] = 1. Only dropped vertices keep kNone, and no index names them.
        std::vector<DWORD> newNumber(numVertices_, kNone);
        for (DWORD n = 0; n < newVertices; ++n)
            newNumber[plan.vertexRemap[n]] = n;
        std::vector<DWORD> newFace(numFaces_);
        for (DWORD n = 0; n < numFaces_; ++n)
            newFace[plan.faceRemap[n]] = n;

        if (HRESULT hr = vb->Lock(0, 0, &data, 0); FAILED(hr))
            return hr;
        // Reads from the copy, since vb may be the very buffer that the vertices came from.
        for (DWORD n = 0; n < newVertices; ++n)
            std::memcpy(static_cast<BYTE*>(data) + std::size_t(n) * stride_,
                vertices.data() + std::size_t(plan.vertexRemap[n]) * stride_, stride_);
        vb->Unlock();
        if (HRESULT hr = ib_->Lock(0, 0, &data, 0); FAILED(hr))
            return hr;
        WORD* outIndices = static_cast<WORD*>(data);
        // The ids are permuted in place; without this copy a later face could read an id that has
        // already been overwritten.
        const std::vector<DWORD> attributes = attributes_;
        for (DWORD n = 0; n < numFaces_; ++n) {
            const DWORD f = plan.faceRemap[n];
            for (UINT k = 0; k < 3; ++k)
                outIndices[n * 3 + k] = WORD(newNumber[indices[f * 3 + k]]);
            attributes_[n] = attributes[f];
        }
        ib_->Unlock();

        // The buffer and the vertex count must change together, since locking ranges, index checks
        // and adjacency all rely on the count matching the buffer.
        vb_ = vb;
        numVertices_ = newVertices;
        // A table is kept (renumbered) once the faces have been sorted.
        if (sorts || !table_.empty())
            table_ = std::move(plan.table);
        if (adjacencyOut)
            for (DWORD n = 0; n < numFaces_; ++n)
                for (UINT k = 0; k < 3; ++k) {
                    // Both the position and the value change: the entry moves with its face, and
                    // the neighbour it names gets its new number. With faceRemap 1, 0, old face 1
                    // moves to the front, and its neighbour 0 is written as 1.
                    const DWORD old = adjacency[plan.faceRemap[n] * 3 + k];
                    adjacencyOut[n * 3 + k] = old < numFaces_ ? newFace[old] : kNone;
                }
        if (faceRemap)
            std::copy(plan.faceRemap.begin(), plan.faceRemap.end(), faceRemap);
        if (vertexRemap) {
            std::copy(plan.vertexRemap.begin(), plan.vertexRemap.end(),
                static_cast<DWORD*>(remapBuffer->GetBufferPointer()));
            // The local reference ends with this method, so the caller needs one of its own.
            remapBuffer->AddRef();
            *vertexRemap = remapBuffer.get();
        }
        return D3D_OK;
    }

private:
    // Locks the whole buffer and counts only successful locks, so a failed one needs no matching
    // unlock.
    template <class Buffer>
    static HRESULT lock(Buffer* buffer, int& locks, DWORD flags, void** data)
    {
        if (!data)
            return D3DERR_INVALIDCALL;
        const HRESULT hr = buffer->Lock(0, 0, data, flags);
        if (SUCCEEDED(hr))
            ++locks;
        return hr;
    }
    template <class Buffer>
    static HRESULT unlock(Buffer* buffer, int& locks)
    {
        // An unlock without a counted lock is refused before it reaches the buffer, which also
        // keeps the count from going negative.
        if (locks == 0)
            return D3DERR_INVALIDCALL;
        --locks;
        return buffer->Unlock();
    }

    ComRef<IDirect3DDevice9> device_;
    ComRef<IDirect3DVertexBuffer9> vb_;
    ComRef<IDirect3DIndexBuffer9> ib_;
    std::vector<DWORD> attributes_;
    std::vector<D3DXATTRIBUTERANGE> table_;
    DWORD fvf_, stride_, numFaces_, numVertices_;
    // Open locks per buffer; all three must be zero for OptimizeInplace.
    int vbLocks_ = 0, ibLocks_ = 0, attributeLocks_ = 0;
};

} // namespace
} // namespace Brak::d3dx9

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
    ID3DXMesh** mesh)
{
    using Brak::d3dx9::adopt;
    if (!mesh)
        return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    // Index bytes stay within what one device buffer may hold.
    constexpr DWORD kMaxFaces = (1u << 28) / 6;
    // 32-bit indices are refused because the index buffer and the code reading it use WORD. A
    // format without position bits is refused as well, since adjacency reads three floats at the
    // start of each vertex.
    if (!device || numFaces == 0 || numFaces > kMaxFaces || numVertices == 0 ||
        numVertices > Brak::d3dx9::kMaxMeshVertices || (options & D3DXMESH_32BIT) || !(fvf & D3DFVF_POSITION_MASK))
        return D3DERR_INVALIDCALL;
    // A buffer can live in one pool only, so asking for both is an error; the same holds for the
    // index buffer. With neither bit set the default pool is used.
    if ((options & D3DXMESH_VB_SYSTEMMEM) && (options & D3DXMESH_VB_MANAGED))
        return D3DERR_INVALIDCALL;
    if ((options & D3DXMESH_IB_SYSTEMMEM) && (options & D3DXMESH_IB_MANAGED))
        return D3DERR_INVALIDCALL;

    const UINT stride = Brak::d3d9::layoutOf(fvf).stride;
    const DWORD clip = (options & D3DXMESH_DONOTCLIP) ? D3DUSAGE_DONOTCLIP : 0;
    const DWORD vbUsage = clip | ((options & D3DXMESH_VB_WRITEONLY) ? D3DUSAGE_WRITEONLY : 0) |
        ((options & D3DXMESH_VB_DYNAMIC) ? D3DUSAGE_DYNAMIC : 0);
    const D3DPOOL vbPool = (options & D3DXMESH_VB_SYSTEMMEM) ? D3DPOOL_SYSTEMMEM
        : (options & D3DXMESH_VB_MANAGED)                    ? D3DPOOL_MANAGED
                                                             : D3DPOOL_DEFAULT;
    const DWORD ibUsage = clip | ((options & D3DXMESH_IB_WRITEONLY) ? D3DUSAGE_WRITEONLY : 0) |
        ((options & D3DXMESH_IB_DYNAMIC) ? D3DUSAGE_DYNAMIC : 0);
    const D3DPOOL ibPool = (options & D3DXMESH_IB_SYSTEMMEM) ? D3DPOOL_SYSTEMMEM
        : (options & D3DXMESH_IB_MANAGED)                    ? D3DPOOL_MANAGED
                                                             : D3DPOOL_DEFAULT;

    IDirect3DVertexBuffer9* vb = nullptr;
    if (HRESULT hr = device->CreateVertexBuffer(numVertices * stride, vbUsage, fvf, vbPool, &vb, nullptr); FAILED(hr))
        return hr;
    // Owned from here on, so the vertex buffer is released if creating the index buffer fails.
    auto vbRef = adopt(vb);
    IDirect3DIndexBuffer9* ib = nullptr;
    if (HRESULT hr = device->CreateIndexBuffer(numFaces * 3 * sizeof(WORD), ibUsage, D3DFMT_INDEX16, ibPool, &ib, nullptr);
        FAILED(hr))
        return hr;
    *mesh = new Brak::d3dx9::Mesh(device, fvf, numFaces, numVertices, vbRef, adopt(ib));
    return D3D_OK;
}

UINT D3DXGetFVFVertexSize(DWORD fvf)
{
    // The device reads a format without position bits as XYZ; here it has
    // no position bytes.
    const UINT stride = Brak::d3d9::layoutOf(fvf).stride;
    // Takes off the three position floats the layout assumed: a format with only a diffuse colour
    // has a stride of 16 there and gives 4.
    return (fvf & D3DFVF_POSITION_MASK) ? stride : stride - 12;
}

HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* firstPosition, DWORD numVertices, DWORD stride, D3DXVECTOR3* min,
    D3DXVECTOR3* max)
{
    // The stride matters only for stepping to a second vertex, so a single vertex is accepted with
    // any stride, even 0.
    if (!firstPosition || !min || !max || (numVertices > 1 && stride < sizeof(D3DXVECTOR3)))
        return D3DERR_INVALIDCALL;
    // Starts with an inverted box, so the first vertex sets both corners. With no vertices the
    // call succeeds and returns this inverted box, min at FLT_MAX and max at -FLT_MAX.
    D3DXVECTOR3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    const BYTE* at = reinterpret_cast<const BYTE*>(firstPosition);
    for (DWORD v = 0; v < numVertices; ++v, at += stride) {
        float p[3];
        std::memcpy(p, at, sizeof(p));
        // The running value comes first on purpose: std::min and std::max return their first
        // argument when a comparison with NaN fails, so NaN coordinates leave the box unchanged.
        lo = D3DXVECTOR3(std::min(lo.x, p[0]), std::min(lo.y, p[1]), std::min(lo.z, p[2]));
        hi = D3DXVECTOR3(std::max(hi.x, p[0]), std::max(hi.y, p[1]), std::max(hi.z, p[2]));
    }
    *min = lo;
    *max = hi;
    return D3D_OK;
}
