/*
 * Keeps, for each bone, a list of weighted vertices, and turns those lists on demand into a table
 * ordered by vertex. The table feeds influence counting, skinning on the CPU, and the conversions
 * that split a mesh into parts the device can blend with a limited set of matrices. Changing the
 * influences or the vertex numbering marks the table dirty, and its readers rebuild it first. A
 * conversion copies the source mesh into plain arrays, groups faces by bones, writes new vertices
 * with blend data, optimises if asked, and hands out remaps back to the old numbering.
 */
#include "platform/d3dx9/D3DXSkin.h"

#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/FvfLayout.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace Brak::d3dx9 {
namespace {

using d3d9::ComRef;
using d3d9::RefCounted;

// Stands for no neighbour, an unused bone slot, a vertex not yet numbered and no open combination,
// so real indices must stay below it.
constexpr DWORD kNone = 0xFFFFFFFFu;
// convert splits these off the caller's options: mesh creation gets the rest, and OptimizeInplace
// gets these once the mesh is filled.
constexpr DWORD kOptimisationFlags = D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE;
// The device blends at most this many matrices per vertex.
constexpr DWORD kMaxBlend = 4;

// Takes over the reference a create or get call handed out. ComRef holds a reference of its own,
// so the caller's is released here; without that the object would leak.
template <class T>
ComRef<T> adopt(T* p)
{
    ComRef<T> ref(p);
    if (p)
        p->Release();
    return ref;
}

// Blend betas after the position (0 for XYZ), or -1 for a position the
// skin cannot carry.
int betasOf(DWORD fvf)
{
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ)
        return 0;
    // The XYZBn codes lie two apart, so XYZB3 gives (10 - 6) / 2 + 1 = 3. Transformed positions
    // (XYZRHW) fall below this range and end at -1.
    if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5)
        return int(position - D3DFVF_XYZB1) / 2 + 1;
    return -1;
}

// The inverse of betasOf for 0 to 5 betas.
DWORD positionWithBetas(int betas) { return betas == 0 ? D3DFVF_XYZ : D3DFVF_XYZB1 + DWORD(betas - 1) * 2; }

// One entry of the per-vertex table: which bone moves the vertex, and how strongly.
struct Influence {
    DWORD bone;
    float weight;
};

// The pieces of a mesh the conversions read.
struct MeshCopy {
    DWORD fvf = 0, stride = 0, numFaces = 0, numVertices = 0;
    std::vector<BYTE> vertices;
    std::vector<WORD> indices;
    std::vector<DWORD> attributes;
};

// Copies the buffers out so that no lock on the source is held while the conversion works. Indices
// are read as 16-bit.
HRESULT readMesh(ID3DXMesh* mesh, MeshCopy& out)
{
    out.fvf = mesh->GetFVF();
    out.stride = mesh->GetNumBytesPerVertex();
    out.numFaces = mesh->GetNumFaces();
    out.numVertices = mesh->GetNumVertices();
    void* data = nullptr;
    if (HRESULT hr = mesh->LockVertexBuffer(D3DLOCK_READONLY, &data); FAILED(hr))
        return hr;
    out.vertices.assign(static_cast<const BYTE*>(data),
        static_cast<const BYTE*>(data) + std::size_t(out.numVertices) * out.stride);
    mesh->UnlockVertexBuffer();
    if (HRESULT hr = mesh->LockIndexBuffer(D3DLOCK_READONLY, &data); FAILED(hr))
        return hr;
    out.indices.assign(static_cast<const WORD*>(data), static_cast<const WORD*>(data) + std::size_t(out.numFaces) * 3);
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    if (HRESULT hr = mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes); FAILED(hr))
        return hr;
    out.attributes.assign(attributes, attributes + out.numFaces);
    mesh->UnlockAttributeBuffer();
    // Later code indexes per-vertex arrays with these values unchecked, so a mesh with an index
    // out of range is refused here.
    for (WORD i : out.indices)
        if (i >= out.numVertices)
            return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// bones_ holds the influences as they were set; offsets_ and entries_ are a cache derived from it.
// Code that changes bones_ or numVertices_ must set tableDirty_, and code that reads the cache
// must call buildTable first.
class SkinInfo final : public RefCounted<ID3DXSkinInfo> {
public:
    SkinInfo(DWORD numVertices, DWORD fvf, DWORD numBones)
        : numVertices_(numVertices), fvf_(fvf), bones_(numBones)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }

    // Replaces the bone's whole list; zero influences clear it. Everything is checked before the
    // list is touched, so a refused call changes nothing.
    HRESULT SetBoneInfluence(DWORD bone, DWORD numInfluences, const DWORD* vertices, const FLOAT* weights) override
    {
        if (bone >= bones_.size() || (numInfluences && (!vertices || !weights)))
            return D3DERR_INVALIDCALL;
        for (DWORD i = 0; i < numInfluences; ++i)
            if (vertices[i] >= numVertices_)
                return D3DERR_INVALIDCALL;
        std::vector<std::pair<DWORD, float>> list;
        list.reserve(numInfluences);
        std::unordered_map<DWORD, std::size_t> at;
        for (DWORD i = 0; i < numInfluences; ++i) {
            // at maps a vertex to its place in list, so a repeated vertex keeps its first place:
            // vertices {4, 7, 4} with weights {0.2, 1, 0.6} become (4, 0.6), (7, 1). Later code
            // thus meets a bone at most once per vertex.
            auto [it, fresh] = at.emplace(vertices[i], list.size());
            if (fresh)
                list.emplace_back(vertices[i], weights[i]);
            else
                list[it->second].second = weights[i]; // the later weight counts
        }
        bones_[bone] = std::move(list);
        tableDirty_ = true;
        return D3D_OK;
    }

    DWORD GetNumBoneInfluences(DWORD bone) override { return bone < bones_.size() ? DWORD(bones_[bone].size()) : 0; }

    // Both arrays must have room for GetNumBoneInfluences(bone) entries; no size is passed in.
    HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, FLOAT* weights) override
    {
        if (bone >= bones_.size() || !vertices || !weights)
            return D3DERR_INVALIDCALL;
        for (std::size_t i = 0; i < bones_[bone].size(); ++i) {
            vertices[i] = bones_[bone][i].first;
            weights[i] = bones_[bone][i].second;
        }
        return D3D_OK;
    }

    // Counts the influences as set, including those below the minimum that the conversions drop.
    HRESULT GetMaxVertexInfluences(DWORD* maxVertexInfluences) override
    {
        if (!maxVertexInfluences)
            return D3DERR_INVALIDCALL;
        buildTable();
        DWORD most = 0;
        for (DWORD v = 0; v < numVertices_; ++v)
            most = std::max(most, offsets_[v + 1] - offsets_[v]);
        *maxVertexInfluences = most;
        return D3D_OK;
    }

    DWORD GetNumBones() override { return DWORD(bones_.size()); }
    DWORD GetNumVertices() override { return numVertices_; }
    DWORD GetFVF() override { return fvf_; }
    // The table need not be rebuilt, since the minimum is applied when blendInfluences reads it,
    // not when it is built.
    void SetMinBoneInfluence(FLOAT minInfluence) override { minInfluence_ = minInfluence; }
    FLOAT GetMinBoneInfluence() override { return minInfluence_; }

    // Skins on the CPU with the weights exactly as set: the minimum influence is not applied, the
    // sum is not brought to 1, and normals are not renormalised. Both matrix arrays are indexed by
    // bone number. Null transforms are accepted when the skin has no bones, as no matrix is then
    // read.
    HRESULT UpdateSkinnedMesh(const D3DXMATRIX* transforms, const D3DXMATRIX* inverseTransposes, const void* source,
        void* destination) override
    {
        if (!source || !destination || (!transforms && !bones_.empty()))
            return D3DERR_INVALIDCALL;
        // Without separate matrices, normals turn with the bone transforms themselves, which gives
        // the right direction as long as those hold just rotation, translation and uniform scale.
        if (!inverseTransposes)
            inverseTransposes = transforms;
        buildTable();
        const d3d9::FvfLayout layout = d3d9::layoutOf(fvf_);
        const std::size_t stride = layout.stride;
        const bool normals = layout.hasNormal;
        const std::size_t normalAt = layout.normal;
        const BYTE* in = static_cast<const BYTE*>(source);
        BYTE* out = static_cast<BYTE*>(destination);
        // Carries over the fields skinning does not write, and whole vertices that have no
        // influence. Skinning in place skips the copy, as memcpy must not be given overlapping
        // ranges.
        if (in != out)
            std::memcpy(out, in, stride * numVertices_);
        const Influence* entries = entries_.data();
        for (DWORD v = 0; v < numVertices_; ++v) {
            const DWORD first = offsets_[v], last = offsets_[v + 1];
            if (first == last)
                continue;
            // The weighted sums of the matrices, then one transform each.
            float t[16] = {}, u[12] = {};
            for (DWORD i = first; i < last; ++i) {
                const float w = entries[i].weight;
                const float* m = &transforms[entries[i].bone]._11;
                for (int k = 0; k < 16; ++k)
                    t[k] += w * m[k];
                // Twelve elements are enough: a normal is a direction, so the translation row is
                // left out.
                if (normals) {
                    const float* n = &inverseTransposes[entries[i].bone]._11;
                    for (int k = 0; k < 12; ++k)
                        u[k] += w * n[k];
                }
            }
            const BYTE* from = in + stride * v;
            BYTE* to = out + stride * v;
            float p[3];
            // The position is read into a local before anything is written, which lets source and
            // destination be the same buffer.
            std::memcpy(p, from, sizeof(p));
            // Row vector times matrix, with the translation in elements 12 to 14; the fourth
            // column is not used.
            const float position[3] = {p[0] * t[0] + p[1] * t[4] + p[2] * t[8] + t[12],
                p[0] * t[1] + p[1] * t[5] + p[2] * t[9] + t[13], p[0] * t[2] + p[1] * t[6] + p[2] * t[10] + t[14]};
            if (normals) {
                float n[3];
                std::memcpy(n, from + normalAt, sizeof(n));
                const float normal[3] = {n[0] * u[0] + n[1] * u[4] + n[2] * u[8],
                    n[0] * u[1] + n[1] * u[5] + n[2] * u[9], n[0] * u[2] + n[1] * u[6] + n[2] * u[10]};
                std::memcpy(to + normalAt, normal, sizeof(normal));
            }
            std::memcpy(to, position, sizeof(position));
        }
        return D3D_OK;
    }

    // Without a palette, the vertices of a face share one list of matrices, so the count reported
    // through maxFaceInfluences is per face. The palette size of 0 is not read on this path.
    HRESULT ConvertToBlendedMesh(ID3DXMesh* mesh, DWORD options, const DWORD* adjacencyIn, DWORD* adjacencyOut,
        DWORD* faceRemap, ID3DXBuffer** vertexRemap, DWORD* maxFaceInfluences, DWORD* numBoneCombinations,
        ID3DXBuffer** boneCombinationTable, ID3DXMesh** blendedMesh) override
    {
        return convert(false, mesh, options, 0, adjacencyIn, adjacencyOut, faceRemap, vertexRemap, maxFaceInfluences,
            numBoneCombinations, boneCombinationTable, blendedMesh);
    }

    HRESULT ConvertToIndexedBlendedMesh(ID3DXMesh* mesh, DWORD options, DWORD paletteSize, const DWORD* adjacencyIn,
        DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap, DWORD* maxVertexInfluences,
        DWORD* numBoneCombinations, ID3DXBuffer** boneCombinationTable, ID3DXMesh** blendedMesh) override
    {
        // Slots are stored as bytes in the vertex, so 256 entries (slots 0 to 255) are the most a
        // palette can have. The output pointers are cleared here because convert, which does so
        // otherwise, is not reached.
        if (paletteSize == 0 || paletteSize > 256) {
            clearOuts(vertexRemap, boneCombinationTable, blendedMesh);
            return D3DERR_INVALIDCALL;
        }
        return convert(true, mesh, options, paletteSize, adjacencyIn, adjacencyOut, faceRemap, vertexRemap,
            maxVertexInfluences, numBoneCombinations, boneCombinationTable, blendedMesh);
    }

    // Moves the influences to a new vertex numbering, where vertexRemap[n] is the old vertex that
    // new vertex n came from. Old vertices may be repeated or left out: their influences are then
    // copied or dropped.
    HRESULT Remap(DWORD numVertices, DWORD* vertexRemap) override
    {
        if ((numVertices && !vertexRemap) || numVertices > kMaxMeshVertices)
            return D3DERR_INVALIDCALL;
        for (DWORD n = 0; n < numVertices; ++n)
            if (vertexRemap[n] >= numVertices_)
                return D3DERR_INVALIDCALL;
        // Old vertex -> its new numbers, in ascending order.
        std::vector<DWORD> start(std::size_t(numVertices_) + 1, 0), order(numVertices);
        // A counting sort by old vertex. With 3 old vertices and vertexRemap {2, 0, 2}, start
        // becomes {0, 1, 1, 3} and order {1, 0, 2}: old vertex 0 is now 1, old 1 is gone, and old
        // 2 is now both 0 and 2.
        for (DWORD n = 0; n < numVertices; ++n)
            ++start[vertexRemap[n] + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        std::vector<DWORD> fill(start.begin(), start.end() - 1);
        for (DWORD n = 0; n < numVertices; ++n)
            order[fill[vertexRemap[n]]++] = n;
        for (auto& list : bones_) {
            std::vector<std::pair<DWORD, float>> moved;
            moved.reserve(list.size());
            for (const auto& [v, w] : list)
                for (DWORD k = start[v]; k < start[v + 1]; ++k)
                    moved.emplace_back(order[k], w);
            list = std::move(moved);
        }
        // Set last, because the steps above still need the old count.
        numVertices_ = numVertices;
        tableDirty_ = true;
        return D3D_OK;
    }

private:
    // Runs before the other checks of a conversion, so that a failed call leaves null in the
    // pointers rather than stale values.
    static void clearOuts(ID3DXBuffer** vertexRemap, ID3DXBuffer** combinations, ID3DXMesh** mesh)
    {
        if (vertexRemap)
            *vertexRemap = nullptr;
        if (combinations)
            *combinations = nullptr;
        if (mesh)
            *mesh = nullptr;
    }

    // Per vertex, its influences (weights as set) in ascending bone order.
    void buildTable()
    {
        if (!tableDirty_)
            return;
        // Counts are stored one place up so that the running sum turns them into start positions.
        // If vertex 0 has one influence and vertex 1 has two, {0, 1, 2} becomes {0, 1, 3}, and
        // vertex v owns entries offsets_[v] up to offsets_[v + 1].
        offsets_.assign(std::size_t(numVertices_) + 1, 0);
        for (const auto& list : bones_)
            for (const auto& entry : list)
                ++offsets_[entry.first + 1];
        std::partial_sum(offsets_.begin(), offsets_.end(), offsets_.begin());
        entries_.resize(offsets_.back());
        std::vector<DWORD> fill(offsets_.begin(), offsets_.end() - 1);
        // Going through the bones in number order is what puts each vertex's entries in ascending
        // bone order.
        for (DWORD b = 0; b < bones_.size(); ++b)
            for (const auto& [v, w] : bones_[b])
                entries_[fill[v]++] = {b, w};
        tableDirty_ = false;
    }

    // Influences of each vertex at or above the minimum, renormalised.
    std::vector<std::vector<Influence>> blendInfluences()
    {
        buildTable();
        std::vector<std::vector<Influence>> result(numVertices_);
        for (DWORD v = 0; v < numVertices_; ++v) {
            auto& list = result[v];
            float sum = 0.0f;
            // With a minimum of 0.1, weights 0.6, 0.3 and 0.05 lose the last and become 0.667 and
            // 0.333. At the default minimum of 0 a zero weight is kept, and still counts towards
            // the blend limits.
            for (DWORD i = offsets_[v]; i < offsets_[v + 1]; ++i)
                if (entries_[i].weight >= minInfluence_) {
                    list.push_back(entries_[i]);
                    sum += entries_[i].weight;
                }
            // Avoids dividing by zero when nothing was kept or the kept weights are all zero.
            if (sum > 0.0f)
                for (auto& influence : list)
                    influence.weight /= sum;
        }
        return result;
    }

    HRESULT convert(bool indexed, ID3DXMesh* mesh, DWORD options, DWORD paletteSize, const DWORD* adjacencyIn,
        DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap, DWORD* maxInfluences,
        DWORD* numBoneCombinations, ID3DXBuffer** boneCombinationTable, ID3DXMesh** blendedMesh);

    DWORD numVertices_;
    DWORD fvf_;
    std::vector<std::vector<std::pair<DWORD, float>>> bones_; // per bone: (vertex, weight)
    float minInfluence_ = 0.0f;
    // Starts true so that the first reader fills offsets_ even if no influence was ever set.
    bool tableDirty_ = true;
    std::vector<DWORD> offsets_; // per vertex: its first entry
    // Grouped by vertex; offsets_ has one element more than there are vertices, so the last group
    // has an end too.
    std::vector<Influence> entries_;
};

// A group of faces with one attribute that can be drawn with one set of matrices. A bone's
// position in bones is its slot, which the vertex data and the BoneId array both refer to, so the
// order must not change once vertices are written.
struct Combination {
    DWORD attribute = 0;
    std::vector<DWORD> bones; // in the order they joined
    std::vector<DWORD> faces; // original numbers
};

// Serves both conversions. Indexed, a vertex names its matrices by palette slot, and the limits
// are the palette size and the influences per vertex. Otherwise weights go to slots by position,
// and the limit is the bones per face. The skin itself is not renumbered: it stays in the source
// mesh's numbering until Remap is called.
HRESULT SkinInfo::convert(bool indexed, ID3DXMesh* mesh, DWORD options, DWORD paletteSize, const DWORD* adjacencyIn,
    DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap, DWORD* maxInfluences, DWORD* numBoneCombinations,
    ID3DXBuffer** boneCombinationTable, ID3DXMesh** blendedMesh)
{
    clearOuts(vertexRemap, boneCombinationTable, blendedMesh);
    if (!mesh || !blendedMesh || !numBoneCombinations || !boneCombinationTable || !maxInfluences)
        return D3DERR_INVALIDCALL;
    MeshCopy source;
    if (HRESULT hr = readMesh(mesh, source); FAILED(hr))
        return hr;
    const int sourceBetas = betasOf(source.fvf);
    // The influences are keyed by vertex number, so the mesh must have as many vertices as the
    // skin.
    if (source.numVertices != numVertices_ || sourceBetas < 0)
        return D3DERR_INVALIDCALL;
    const auto influences = blendInfluences();
    const DWORD faces = source.numFaces;

    // Each face's bone set, ascending.
    std::vector<std::vector<DWORD>> faceBones(faces);
    DWORD maxFace = 0, maxVertex = 0;
    // Vertices that no face uses are not copied to the new mesh, so their influences must not
    // count against the limit.
    std::vector<bool> used(numVertices_, false);
    for (DWORD f = 0; f < faces; ++f) {
        auto& set = faceBones[f];
        for (int k = 0; k < 3; ++k) {
            const WORD v = source.indices[f * 3 + k];
            used[v] = true;
            for (const Influence& i : influences[v])
                set.push_back(i.bone);
        }
        // Corners often share bones, and unique drops just neighbouring repeats, so the set is
        // sorted first: {3, 1, 3, 2} becomes {1, 2, 3}.
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        maxFace = std::max(maxFace, DWORD(set.size()));
    }
    for (DWORD v = 0; v < numVertices_; ++v)
        if (used[v])
            maxVertex = std::max(maxVertex, DWORD(influences[v].size()));
    // Not indexed, the limit is the largest face set, so no face can exceed it and the branch that
    // trims bones below is reached for palettes alone.
    const DWORD limit = indexed ? paletteSize : maxFace;
    if ((indexed ? maxVertex : maxFace) > kMaxBlend)
        return D3DERR_INVALIDCALL;

    // Greedy grouping in attribute order.
    std::vector<DWORD> order(faces);
    std::iota(order.begin(), order.end(), 0);
    // Stable, so faces with the same attribute stay in their original order.
    std::stable_sort(order.begin(), order.end(),
        [&](DWORD a, DWORD b) { return source.attributes[a] < source.attributes[b]; });
    std::vector<Combination> combinations;
    // open is the combination still taking faces, and boneless the one for faces without any
    // influence. Both are positions in combinations, as references would not survive the vector
    // growing.
    std::size_t open = kNone, boneless = kNone;
    for (std::size_t at = 0; at < order.size(); ++at) {
        const DWORD f = order[at];
        // A combination carries a single attribute, so neither group may continue past a change of
        // attribute.
        if (at == 0 || source.attributes[f] != source.attributes[order[at - 1]])
            open = boneless = kNone;
        const auto& set = faceBones[f];
        if (set.empty()) {
            if (boneless == kNone) {
                boneless = combinations.size();
                combinations.push_back({source.attributes[f], {}, {}});
            }
            combinations[boneless].faces.push_back(f);
            continue;
        }
        if (set.size() > limit) {
            // More bones than the palette holds: a combination of its own
            // with the heaviest bones (summed over the corners).
            std::vector<std::pair<float, DWORD>> totals;
            for (DWORD b : set) {
                float total = 0.0f;
                for (int k = 0; k < 3; ++k)
                    for (const Influence& i : influences[source.indices[f * 3 + k]])
                        if (i.bone == b)
                            total += i.weight;
                // Negated so that an ascending sort puts the heaviest bone first, the lower number
                // winning ties. With a palette of 2 and totals of 0.5 for bone 1, 1.5 for bone 4
                // and 1.0 for bone 6, bones 4 and 6 are kept. The open combination is left as it
                // is, so later faces can still join it.
                totals.emplace_back(-total, b);
            }
            std::sort(totals.begin(), totals.end());
            std::vector<DWORD> kept;
            for (DWORD k = 0; k < limit; ++k)
                kept.push_back(totals[k].second);
            std::sort(kept.begin(), kept.end());
            combinations.push_back({source.attributes[f], std::move(kept), {f}});
            continue;
        }
        // Joins the face if the union of bones still fits. With a limit of 4 and {0, 1} open, a
        // face with {1, 2, 3} makes exactly 4 and joins; a following face with {5} would make 5
        // and starts a new combination. Closed combinations are not tried again.
        if (open != kNone) {
            auto& bones = combinations[open].bones;
            std::size_t joined = bones.size();
            for (DWORD b : set)
                if (std::find(bones.begin(), bones.end(), b) == bones.end())
                    ++joined;
            if (joined > limit)
                open = kNone;
        }
        if (open == kNone) {
            open = combinations.size();
            combinations.push_back({source.attributes[f], {}, {}});
        }
        auto& combination = combinations[open];
        for (DWORD b : set)
            if (std::find(combination.bones.begin(), combination.bones.end(), b) == combination.bones.end())
                combination.bones.push_back(b);
        combination.faces.push_back(f);
    }

    // The new mesh: faces by combination, vertices copied per combination.
    const DWORD vertexInfluences = std::max<DWORD>(maxVertex, 1);
    // Indexed, one beta is taken by the four slot bytes: three influences give XYZB3, holding two
    // weights and the slots. Not indexed, three bones per face give XYZB2. In both cases the last
    // weight is not stored, as the device takes it as 1 minus the others.
    const int betas = indexed ? int(vertexInfluences) : int(std::max<DWORD>(maxFace, 1)) - 1;
    const DWORD fvf = (source.fvf & ~(D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) |
        positionWithBetas(betas) | (indexed ? D3DFVF_LASTBETA_UBYTE4 : 0);
    const UINT stride = d3d9::layoutOf(fvf).stride;
    // The position takes 12 bytes and each beta 4. What follows the betas (normal, colours,
    // texture coordinates) is copied unchanged to its new offset, and the source's own betas are
    // dropped.
    const std::size_t tailFrom = 12 + std::size_t(sourceBetas) * 4, tailTo = 12 + std::size_t(betas) * 4;
    const std::size_t tail = source.stride - tailFrom;

    std::vector<DWORD> newToOld, faceOrder;
    std::vector<WORD> newIndices;
    std::vector<DWORD> newAttributes;
    std::vector<BYTE> vertices;
    std::vector<D3DXBONECOMBINATION> records;
    std::vector<DWORD> number(numVertices_, kNone);
    for (std::size_t c = 0; c < combinations.size(); ++c) {
        const Combination& combination = combinations[c];
        D3DXBONECOMBINATION record{};
        record.AttribId = combination.attribute;
        record.FaceStart = DWORD(faceOrder.size());
        record.FaceCount = DWORD(combination.faces.size());
        record.VertexStart = DWORD(newToOld.size());
        // Numbering starts afresh for each combination, so a vertex shared by two combinations is
        // copied into both; its slots, and perhaps its weights, differ between them.
        std::fill(number.begin(), number.end(), kNone);
        for (DWORD f : combination.faces) {
            faceOrder.push_back(f);
            // The combination's number, not the source attribute, becomes the face attribute. The
            // optimiser's attribute ranges can then be matched back to the records; the source
            // attribute lives on in AttribId.
            newAttributes.push_back(DWORD(c));
            for (int k = 0; k < 3; ++k) {
                const WORD v = source.indices[f * 3 + k];
                if (number[v] == kNone) {
                    number[v] = DWORD(newToOld.size());
                    newToOld.push_back(v);
                }
                // Checked before the number is narrowed to a 16-bit index.
                if (number[v] > 0xFFFF)
                    return D3DERR_INVALIDCALL;
                newIndices.push_back(WORD(number[v]));
            }
        }
        record.VertexCount = DWORD(newToOld.size()) - record.VertexStart;
        records.push_back(record);
        if (newToOld.size() > kMaxMeshVertices)
            return D3DERR_INVALIDCALL;

        // The vertices of this combination with its blend data.
        vertices.resize(newToOld.size() * stride, 0);
        for (DWORD n = record.VertexStart; n < newToOld.size(); ++n) {
            const DWORD old = newToOld[n];
            const BYTE* from = source.vertices.data() + std::size_t(old) * source.stride;
            BYTE* to = vertices.data() + std::size_t(n) * stride;
            std::memcpy(to, from, 12);
            std::memcpy(to + tailTo, from + tailFrom, tail);
            // This vertex's influences by slot in the combination.
            // Bones outside the combination (only where a face had more
            // than the palette) are dropped and the rest renormalised.
            std::vector<std::pair<DWORD, float>> slots;
            float kept = 0.0f;
            for (const Influence& i : influences[old]) {
                const auto it = std::find(combination.bones.begin(), combination.bones.end(), i.bone);
                if (it == combination.bones.end())
                    continue;
                // With bones {5, 2, 9} and weights 0.25 for bone 2 and 0.75 for bone 9, slots
                // holds (1, 0.25), (2, 0.75). Indexed, that gives slots {1, 2} and weights {0.25,
                // 0.75}; otherwise weights {0, 0.25, 0.75}.
                slots.emplace_back(DWORD(it - combination.bones.begin()), i.weight);
                kept += i.weight;
            }
            if (slots.size() < influences[old].size() && kept > 0.0f)
                for (auto& slot : slots)
                    slot.second /= kept;
            std::sort(slots.begin(), slots.end());
            float weights[5] = {};
            BYTE indices[4] = {};
            if (indexed) {
                // Entries left over stay at weight 0 and slot 0. A vertex without influences
                // stores zero weights, so the implied last weight is 1 and it follows slot 0, like
                // the case below.
                for (std::size_t k = 0; k < slots.size(); ++k) {
                    weights[k] = slots[k].second;
                    indices[k] = BYTE(slots[k].first);
                }
            } else if (slots.empty()) {
                weights[0] = 1.0f; // follows the first bone
            } else {
                for (const auto& [slot, w] : slots)
                    weights[slot] = w;
            }
            // Leaves out the last weight, which the device derives; indexed, the slot bytes go in
            // the place right after the stored weights.
            const int weightCount = indexed ? betas - 1 : betas;
            std::memcpy(to + 12, weights, std::size_t(weightCount) * 4);
            if (indexed)
                std::memcpy(to + 12 + std::size_t(weightCount) * 4, indices, 4);
        }
    }

    // The bone-combination buffer: the records, then their bone id arrays.
    const DWORD slotsPerRecord = indexed ? paletteSize : maxFace;
    ID3DXBuffer* buffer = nullptr;
    // One allocation holds records and bone ids, so the caller has a single buffer to release. A
    // mesh without faces has no records, hence the minimum of one byte below.
    const DWORD bytes = DWORD(records.size() * (sizeof(D3DXBONECOMBINATION) + slotsPerRecord * sizeof(DWORD)));
    if (HRESULT hr = D3DXCreateBuffer(std::max<DWORD>(bytes, 1), &buffer); FAILED(hr))
        return hr;
    ComRef<ID3DXBuffer> table = adopt(buffer);

    // Adjacency of the new faces.
    std::vector<DWORD> oldAdjacency(std::size_t(faces) * 3);
    if (adjacencyIn)
        std::copy_n(adjacencyIn, oldAdjacency.size(), oldAdjacency.begin());
    else if (HRESULT hr = mesh->GenerateAdjacency(0.0f, oldAdjacency.data()); FAILED(hr))
        return hr;
    // The inverse of faceOrder, which lists each face once: faceOrder {2, 0, 1} gives newFace {1,
    // 2, 0}, so a neighbour that was face 0 is now face 1.
    std::vector<DWORD> newFace(faces);
    for (DWORD n = 0; n < faces; ++n)
        newFace[faceOrder[n]] = n;
    std::vector<DWORD> adjacency(std::size_t(faces) * 3);
    for (DWORD n = 0; n < faces; ++n)
        for (int k = 0; k < 3; ++k) {
            // Corners keep their order within a face, so edge k stays edge k and just the
            // neighbour's number is translated. Values that are not a face number become kNone.
            const DWORD old = oldAdjacency[faceOrder[n] * 3 + k];
            adjacency[n * 3 + k] = old < faces ? newFace[old] : kNone;
        }

    // The vertex buffer is fetched just to reach the device the new mesh must be created on, and
    // is released at once.
    IDirect3DVertexBuffer9* vb = nullptr;
    if (HRESULT hr = mesh->GetVertexBuffer(&vb); FAILED(hr))
        return hr;
    IDirect3DDevice9* device = nullptr;
    const HRESULT got = vb->GetDevice(&device);
    vb->Release();
    if (FAILED(got))
        return got;
    ComRef<IDirect3DDevice9> deviceRef = adopt(device);
    ID3DXMesh* created = nullptr;
    if (HRESULT hr = D3DXCreateMeshFVF(faces, DWORD(newToOld.size()), options & ~kOptimisationFlags, fvf, device,
            &created);
        FAILED(hr))
        return hr;
    ComRef<ID3DXMesh> result = adopt(created);
    void* data = nullptr;
    if (HRESULT hr = result->LockVertexBuffer(0, &data); FAILED(hr))
        return hr;
    std::memcpy(data, vertices.data(), vertices.size());
    result->UnlockVertexBuffer();
    if (HRESULT hr = result->LockIndexBuffer(0, &data); FAILED(hr))
        return hr;
    std::memcpy(data, newIndices.data(), newIndices.size() * sizeof(WORD));
    result->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    if (HRESULT hr = result->LockAttributeBuffer(0, &attributes); FAILED(hr))
        return hr;
    std::copy(newAttributes.begin(), newAttributes.end(), attributes);
    result->UnlockAttributeBuffer();

    // The optimisation asked for, composed into the remaps and ranges.
    if (options & kOptimisationFlags) {
        std::vector<DWORD> optimisedFaces(faces), optimisedAdjacency(adjacency.size());
        ID3DXBuffer* remap = nullptr;
        if (HRESULT hr = result->OptimizeInplace(options & kOptimisationFlags, adjacency.data(),
                optimisedAdjacency.data(), optimisedFaces.data(), &remap);
            FAILED(hr))
            return hr;
        ComRef<ID3DXBuffer> remapRef = adopt(remap);
        const DWORD* vertexOrder = static_cast<const DWORD*>(remap->GetBufferPointer());
        const DWORD count = result->GetNumVertices();
        std::vector<DWORD> composedVertices(count), composedFaces(faces);
        // vertexOrder leads from the optimised numbering to the one before it, and newToOld from
        // there to the source: {7, 3, 9} with vertexOrder {2, 0, 1} becomes {9, 7, 3}. The count
        // is read after the optimisation because compacting can remove vertices.
        for (DWORD n = 0; n < count; ++n)
            composedVertices[n] = newToOld[vertexOrder[n]];
        for (DWORD n = 0; n < faces; ++n)
            composedFaces[n] = faceOrder[optimisedFaces[n]];
        newToOld = std::move(composedVertices);
        faceOrder = std::move(composedFaces);
        adjacency = std::move(optimisedAdjacency);
        // Asked twice: first for the number of ranges, then for the ranges. Without a table the
        // records keep the ranges from the grouping above.
        DWORD ranges = 0;
        result->GetAttributeTable(nullptr, &ranges);
        std::vector<D3DXATTRIBUTERANGE> table(ranges);
        if (ranges)
            result->GetAttributeTable(table.data(), &ranges);
        for (const D3DXATTRIBUTERANGE& r : table)
            if (r.AttribId < records.size()) {
                records[r.AttribId].FaceStart = r.FaceStart;
                records[r.AttribId].FaceCount = r.FaceCount;
                records[r.AttribId].VertexStart = r.VertexStart;
                records[r.AttribId].VertexCount = r.VertexCount;
            }
    }

    auto* out = static_cast<BYTE*>(table->GetBufferPointer());
    // The ids start straight after the records, slotsPerRecord for each, with unused slots set to
    // kNone.
    auto* ids = reinterpret_cast<DWORD*>(out + records.size() * sizeof(D3DXBONECOMBINATION));
    for (std::size_t c = 0; c < records.size(); ++c) {
        DWORD* array = ids + c * slotsPerRecord;
        const auto& bones = combinations[c].bones;
        for (DWORD k = 0; k < slotsPerRecord; ++k)
            array[k] = k < bones.size() ? bones[k] : kNone;
        // Points into the same buffer, so it is valid as long as the caller keeps the buffer. It
        // must be set before the record is copied out on the next line.
        records[c].BoneId = array;
        std::memcpy(out + c * sizeof(D3DXBONECOMBINATION), &records[c], sizeof(D3DXBONECOMBINATION));
    }

    // The last step that can fail, placed before the caller's arrays are written. The remap runs
    // from new vertex to source vertex, the form Remap takes.
    if (vertexRemap) {
        ID3DXBuffer* remap = nullptr;
        if (HRESULT hr = D3DXCreateBuffer(DWORD(std::max<std::size_t>(newToOld.size(), 1) * sizeof(DWORD)), &remap);
            FAILED(hr))
            return hr;
        std::copy(newToOld.begin(), newToOld.end(), static_cast<DWORD*>(remap->GetBufferPointer()));
        *vertexRemap = remap;
    }
    if (adjacencyOut)
        std::copy(adjacency.begin(), adjacency.end(), adjacencyOut);
    if (faceRemap)
        std::copy(faceOrder.begin(), faceOrder.end(), faceRemap);
    *maxInfluences = indexed ? maxVertex : maxFace;
    *numBoneCombinations = DWORD(records.size());
    // One reference goes to the caller; the one held by the ComRef is dropped on return.
    table->AddRef();
    *boneCombinationTable = table.get();
    result->AddRef();
    *blendedMesh = result.get();
    return D3D_OK;
}

} // namespace
} // namespace Brak::d3dx9

// Sets the output to null before the other checks, so a refused call leaves no stale pointer. The
// FVF must have a position betasOf accepts, since skinning reads three floats at the start of a
// vertex and convert rebuilds the betas behind them.
HRESULT D3DXCreateSkinInfoFVF(DWORD numVertices, DWORD fvf, DWORD numBones, ID3DXSkinInfo** skinInfo)
{
    if (!skinInfo)
        return D3DERR_INVALIDCALL;
    *skinInfo = nullptr;
    if (Brak::d3dx9::betasOf(fvf) < 0 || numVertices > Brak::d3dx9::kMaxMeshVertices ||
        numBones > Brak::d3dx9::kMaxSkinBones)
        return D3DERR_INVALIDCALL;
    *skinInfo = new Brak::d3dx9::SkinInfo(numVertices, fvf, numBones);
    return D3D_OK;
}
