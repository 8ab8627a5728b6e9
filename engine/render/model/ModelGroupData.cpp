/*
 * Turns a model block, or a list of blocks to merge, into boxes, meshes, subset records and query
 * trees. Validation needs no device: it reads the blocks, computes the boxes and, for a merge, the
 * vertex and face totals that the device build later allocates by. The device build then fills the
 * meshes from a single source or from the merge records; an empty record list selects the single
 * source. Ordered faces are not copied into a mesh: their indices are read from the mapped block
 * and put in order for each new set of plane sides. Point and segment queries descend the
 * collision trees kept from the build.
 */
#include "engine/render/model/ModelGroupData.h"

#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/d3dx9/D3DXTex.h"

#include <cmath>
#include <cstring>

namespace Brak {

namespace {

constexpr DWORD kMeshOptions = D3DXMESH_MANAGED;
// The attribute sort is what optimise relies on: it gathers the faces of each attribute into one
// range.
constexpr DWORD kOptimisation = D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE;
constexpr DWORD kMergedFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2; // 0x252, 44 bytes
// Position 12, normal 12, diffuse 4 and two texture coordinate pairs of 8 make 44; it must change
// together with kMergedFvf.
constexpr UINT kMergedStride = 44;
// Two children, four plane values and the content, one 32-bit word each.
constexpr std::size_t kTreeWords = 7;

std::string blockName(JMappedMemory& block) { return block.getName(); }

CModelBlock readBlock(JMappedMemory& block)
{
    return readModelBlock(block.getData(), block.getSize(), blockName(block));
}

// Takes the position to be the first 12 bytes of each vertex. The geometry must come from a block
// already checked, as the offset is not tested again here.
CBoundingBox<float> verticesBox(const std::uint8_t* data, const CBlockGeometry& g)
{
    CBoundingBox<float> box;
    if (g.vertexCount == 0)
        return box;
    D3DXVECTOR3 lo;
    D3DXVECTOR3 hi;
    D3DXComputeBoundingBox(reinterpret_cast<const D3DXVECTOR3*>(data + g.vertices), g.vertexCount, g.stride, &lo, &hi);
    return {CVector3<float>(lo.x, lo.y, lo.z), CVector3<float>(hi.x, hi.y, hi.z)};
}

float planeValue(float a, float b, float c, float d, const CVector3<float>& p) { return a * p.x + b * p.y + c * p.z + d; }

// Unpacks what buildMerged packed, in the same word order. The plane values are copied bit for
// bit, not converted from integers.
CBlockTreeNode treeNodeAt(const std::vector<std::uint32_t>& words, std::size_t i)
{
    CBlockTreeNode n;
    const std::uint32_t* w = words.data() + i * kTreeWords;
    n.front = w[0];
    n.back = w[1];
    std::memcpy(&n.a, &w[2], 4);
    std::memcpy(&n.b, &w[3], 4);
    std::memcpy(&n.c, &w[4], 4);
    std::memcpy(&n.d, &w[5], 4);
    n.content = w[6];
    return n;
}

// The point descent: front when the plane value is positive, else back; a
// node with a front child only descends into it; a node without a front
// child is the leaf.
template <class NodeAt>
std::uint32_t descend(std::size_t count, NodeAt nodeAt, const CVector3<float>& p)
{
    if (count == 0)
        return 0;
    std::uint32_t i = 0;
    // A path without a cycle visits at most count nodes, so the bound ends the loop even on links
    // that lead back. Running out gives 0, which containsPoint takes as outside.
    for (std::size_t steps = 0; steps <= count; ++steps) {
        const CBlockTreeNode n = nodeAt(i);
        if (n.front == kNoChild)
            return n.content;
        // A plane value of exactly 0 goes to the back child, the same side that classify and the
        // face sort choose.
        if (n.back == kNoChild || planeValue(n.a, n.b, n.c, n.d, p) > 0)
            i = n.front;
        else
            i = n.back;
    }
    return 0;
}

std::uint32_t descendRecord(const JModelGroupData::CMesh& record, const CVector3<float>& p)
{
    // The list is filled by the device build and cleared with the device objects; while it is
    // empty the count is 0 and so is the result.
    return descend(record.list.size() / kTreeWords,
        [&](std::uint32_t i) { return treeNodeAt(record.list, i); }, p);
}

template <class T>
T* lockMesh(HRESULT (ID3DXMesh::*lock)(DWORD, void**), ID3DXMesh& mesh)
{
    // Serves the vertex and index buffers, whose lock methods have the same signature; the
    // attribute lock takes a DWORD pointer and is called directly. A failed lock raises an error,
    // and the caller does the unlocking.
    void* p = nullptr;
    checkDirectX((mesh.*lock)(0, &p));
    return static_cast<T*>(p);
}

} // namespace

void JModelGroupData::CLiveMesh::apply()
{
    IDirect3DDevice9& device = requireDevice();
    device.SetFVF(fvf);
    if (mesh) {
        IDirect3DIndexBuffer9* ib = nullptr;
        IDirect3DVertexBuffer9* vb = nullptr;
        // Both getters add a reference, released below once the device holds its own. Without a
        // mesh the buffers bound earlier stay in place.
        mesh->GetIndexBuffer(&ib);
        mesh->GetVertexBuffer(&vb);
        device.SetIndices(ib);
        device.SetStreamSource(0, vb, 0, D3DXGetFVFVertexSize(fvf));
        if (ib)
            ib->Release();
        if (vb)
            vb->Release();
    }
    ++getRenderStats().geometrySets;
}

void JModelGroupData::CLightmap::apply()
{
    if (TextureBinder bind = getTextureBinder())
        bind(0, texture);
}

JModelGroupData::JModelGroupData(JMappedMemory* block) : source(block) {}

// Copies what a build starts from: block, format and merge records. The boxes, meshes and other
// build results are left for the copy's own validation and device build.
JModelGroupData::JModelGroupData(const JModelGroupData& other, CloneMap* cloneMap)
    : JNodeComponent(other, cloneMap), source(other.source), format(other.format), meshes(other.meshes)
{
}

JModelGroupData::~JModelGroupData()
{
    if (!isInvalid())
        unregisterDeviceNotify(this, 0);
}

void JModelGroupData::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JModelGroupData::setFormat(std::uint32_t value)
{
    markChanged();
    format = value;
}

void JModelGroupData::setSource(JMappedMemory* block)
{
    markChanged();
    source = block;
}

std::vector<JModelGroupData::CMesh>& JModelGroupData::changeMeshes()
{
    // Marked before the list is handed out, so the next validation sees the caller's edits. An
    // edit made through the reference after that validation would leave the boxes and totals
    // stale.
    markChanged();
    return meshes;
}

void JModelGroupData::validate()
{
    // The boxes come first: a bad block throws before anything is registered, and onCreateDevice
    // reads the merged vertex total computed here.
    computeBoxes();
    registerDeviceNotify(this, 0);
}

void JModelGroupData::invalidate()
{
    unregisterDeviceNotify(this, 0);
    JNodeComponent::invalidate();
}

void JModelGroupData::computeBoxes()
{
    partsBox = CBoundingBox<float>();
    orderedBox = CBoundingBox<float>();
    if (meshes.empty()) {
        if (source) {
            const CModelBlock block = readBlock(*source);
            const std::uint8_t* data = source->getData();
            for (const CBlockGeometry& part : block.parts)
                partsBox.extend(verticesBox(data, part));
            orderedBox = verticesBox(data, block.ordered);
        }
        wholeBox = partsBox;
        wholeBox.extend(orderedBox);
        return;
    }
    mergedVertices = 0;
    mergedFaces = 0;
    std::uint64_t mapEntries = 0;
    // The map lengths added up are the most distinct materials the merge can need. Maps of 2 and 3
    // entries allow indices 0 to 4. Without this limit one huge entry would make buildMerged grow
    // the subset list up to it.
    for (const CMesh& record : meshes)
        mapEntries += record.remapping.size();
    for (CMesh& record : meshes) {
        if (!record.block)
            throwBadModelData(source ? blockName(*source) : std::string(), "merge record without a data block");
        const std::string file = blockName(*record.block);
        const CModelBlock block = readBlock(*record.block);
        checkMergeSource(block, file);
        // buildMerged takes attribute ids modulo the map size, so an empty map would divide by
        // zero.
        if (record.remapping.empty())
            throwBadModelData(file, "merge record without a material map");
        for (std::uint32_t entry : record.remapping)
            if (entry >= mapEntries)
                throwBadModelData(file, "merge record maps to a material out of range");
        const CBlockGeometry& part = block.parts[0];
        record.box = CBoundingBox<float>();
        const std::uint8_t* data = record.block->getData();
        // Transforms each vertex instead of the corners of a box, which gives a tighter box under
        // rotation. The result is in the merged frame.
        for (std::uint32_t v = 0; v < part.vertexCount; ++v) {
            const std::uint8_t* p = data + part.vertices + std::size_t(v) * part.stride;
            CVector3<float> position;
            std::memcpy(&position, p, 12);
            record.box.extend(position.transformCoord(record.transform));
        }
        if (part.faceCount != 0) {
            // Compared by subtraction so that the sum cannot wrap; mergedFaces never exceeds the
            // limit, so the difference is not negative. With 1000000 faces taken, 48576 are left.
            if (part.faceCount > kMaxMergedFaces - mergedFaces)
                throwBadModelData(file, "merged group has more than 1048576 faces");
            mergedVertices += part.vertexCount;
            mergedFaces += part.faceCount;
            // Merged faces use 16-bit indices, so the vertices of all records together must stay
            // within their range.
            if (mergedVertices > d3dx9::kMaxMeshVertices)
                throwBadModelData(file, "merged group has more than 65535 vertices");
        }
        record.block->unmap();
        partsBox.extend(record.box);
    }
    // The ordered box stays empty, as checkMergeSource accepts no source with ordered faces.
    wholeBox = partsBox;
}

void JModelGroupData::onCreateDevice()
{
    // Releasing first lets a repeated call start from empty lists; buildMerged appends to subsets
    // and depends on that.
    releaseDeviceObjects();
    if (meshes.empty()) {
        if (source)
            buildFromSource();
    } else if (mergedVertices != 0) {
        buildMerged();
    }
}

void JModelGroupData::onDestroyDevice()
{
    releaseDeviceObjects();
    // The block may still be mapped for the ordered faces, whose indices are read from it between
    // device builds.
    if (source)
        source->unmap();
}

// Clears all that the builds fill, including the trees and subset records in plain memory. The
// boxes and merged totals stay, since they belong to validation and the next device build needs
// them.
void JModelGroupData::releaseDeviceObjects()
{
    parts.clear();
    orderedBuffer = nullptr;
    lightmaps.clear();
    subsets.clear();
    sortNodes.clear();
    collisionNodes.clear();
    faceSubsets.clear();
    dropSortCache();
    orderedFaces = 0;
    orderedVertices = 0;
    fillCount = 0;
    for (CMesh& record : meshes)
        record.list.clear();
}

void JModelGroupData::buildFromSource()
{
    IDirect3DDevice9& device = requireDevice();
    const CModelBlock block = readBlock(*source);
    const std::uint8_t* data = source->getData();
    version = block.version;

    parts.resize(block.parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const CBlockGeometry& g = block.parts[i];
        CLiveMesh& part = parts[i];
        part.fvf = g.fvf;
        if (!g.hasFaces())
            continue; // keeps its slot, with no mesh: its subsets draw nothing
        ID3DXMesh* mesh = nullptr;
        D3DXCreateMeshFVF(g.faceCount, g.vertexCount, kMeshOptions, g.fvf, &device, &mesh);
        if (!mesh)
            raiseComError(E_POINTER);
        // The part owns the mesh from here on, so an error raised further down still releases it.
        part.mesh.Attach(mesh);
        std::memcpy(lockMesh<std::uint8_t>(&ID3DXMesh::LockVertexBuffer, *mesh), data + g.vertices,
            std::size_t(g.vertexCount) * g.stride);
        mesh->UnlockVertexBuffer();
        // Three 16-bit indices a face, 6 bytes.
        std::memcpy(lockMesh<std::uint8_t>(&ID3DXMesh::LockIndexBuffer, *mesh), data + g.indices,
            std::size_t(g.faceCount) * 6);
        mesh->UnlockIndexBuffer();
        DWORD* attributes = nullptr;
        checkDirectX(mesh->LockAttributeBuffer(0, &attributes));
        std::memcpy(attributes, data + g.faceAttributes, std::size_t(g.faceCount) * 4);
        mesh->UnlockAttributeBuffer();
    }

    const CBlockGeometry& set = block.ordered;
    orderedVertices = set.vertexCount;
    orderedFvf = set.fvf;
    orderedStride = set.stride;
    if (set.hasFaces()) {
        IDirect3DVertexBuffer9* vb = nullptr;
        device.CreateVertexBuffer(set.vertexCount * set.stride, D3DUSAGE_WRITEONLY, set.fvf, D3DPOOL_MANAGED, &vb,
            nullptr);
        if (!vb)
            raiseComError(E_POINTER);
        orderedBuffer.Attach(vb);
        void* p = nullptr;
        checkDirectX(vb->Lock(0, 0, &p, 0));
        std::memcpy(p, data + set.vertices, std::size_t(set.vertexCount) * set.stride);
        vb->Unlock();
        // Set after the buffer is filled, so a count other than 0 means that there is a vertex
        // buffer to draw from.
        orderedFaces = set.faceCount;
        faceSubsets.assign(orderedFaces, 0);
        // Offsets into the block, not copies; walkSortTree reads through them, which ties the
        // ordered faces to the mapped source.
        orderedIndices = set.indices;
        orderedSubsets = set.faceAttributes;
        sortNodes = block.sortNodes;
    }
    dropSortCache();

    collisionNodes = block.collisionNodes;

    subsets.resize(block.subsets.size());
    for (std::size_t i = 0; i < subsets.size(); ++i) {
        const CBlockSubset& s = block.subsets[i];
        CSubset& r = subsets[i];
        r.pairCount = s.pairCount;
        r.pair = s.pair;
        r.x = s.x;
        r.y = s.y;
        r.z = s.z;
        r.w = s.w;
        // A negative part turns into a very large number, -1 into 4294967295, and fails the range
        // tests made before drawing.
        r.part = static_cast<std::uint32_t>(s.part);
        r.material = s.material;
        r.colourMode = s.colourMode;
        // Face attributes in the meshes are numbers of subset records, so the id is simply the
        // record's index.
        r.attributeId = static_cast<std::uint32_t>(i);
    }

    lightmaps.resize(block.lightmaps.size());
    for (std::size_t i = 0; i < lightmaps.size(); ++i) {
        const CBlockLightmap& map = block.lightmaps[i];
        // An empty lightmap keeps its slot without a texture, so the numbering of the others does
        // not shift.
        if (map.width == 0 || map.height == 0)
            continue;
        IDirect3DTexture9* texture = nullptr;
        D3DXCreateTexture(&device, map.width, map.height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture);
        if (!texture)
            raiseComError(E_POINTER);
        // Takes over the reference from the create call without adding one; every way out of this
        // pass, the continue and the errors included, then releases it.
        _com_ptr_t<IDirect3DTexture9> owned(texture, false);
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(0, &surface);
        if (!surface)
            raiseComError(E_POINTER);
        _com_ptr_t<IDirect3DSurface9> level(surface, false);
        const RECT rect{0, 0, LONG(map.width), LONG(map.height)};
        D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, data + map.texels, D3DFMT_X8R8G8B8, map.width * 4,
            nullptr, &rect, D3DX_FILTER_NONE, 0);
        void* base = nullptr;
        const HRESULT hr = texture->QueryInterface(IID_IDirect3DBaseTexture9, &base);
        if (hr == E_NOINTERFACE)
            continue;
        if (FAILED(hr))
            raiseComError(hr);
        // QueryInterface added a reference of its own, which the lightmap keeps after the owned
        // pointer lets go at the end of the pass.
        lightmaps[i].texture.Attach(static_cast<IDirect3DBaseTexture9*>(base));
    }

    // With ordered faces the block has to stay mapped, as each walk of the sort tree reads indices
    // from it. Otherwise all that is needed has been copied by now.
    if (!set.hasFaces())
        source->unmap();

    for (CLiveMesh& part : parts)
        if (part.mesh)
            optimise(part);
}

void JModelGroupData::optimise(CLiveMesh& part)
{
    ID3DXMesh& mesh = *part.mesh;
    std::vector<DWORD> adjacency(std::size_t(mesh.GetNumFaces()) * 3);
    // The tolerance is about 2e-19, so in practice only vertices at the same position count as
    // joined.
    mesh.GenerateAdjacency(2.0f * std::sqrt(FLT_MIN), adjacency.data());
    checkDirectX(mesh.OptimizeInplace(kOptimisation, adjacency.data(), nullptr, nullptr, nullptr));
    DWORD count = 0;
    // The first call, without a table, asks for the number of ranges; the second fetches them.
    mesh.GetAttributeTable(nullptr, &count);
    std::vector<D3DXATTRIBUTERANGE> table(count);
    if (count)
        mesh.GetAttributeTable(table.data(), &count);
    part.attributes.clear();
    // Keyed by attribute id, so a subset without faces in this part has no entry, and the draw
    // code passes over it.
    for (const D3DXATTRIBUTERANGE& range : table)
        part.attributes[range.AttribId] = range;
}

// Allocates by the totals from computeBoxes, then copies the records one after another, moving a
// vertex base and a face base along. Each source is read and checked again, since it was unmapped
// after validation.
void JModelGroupData::buildMerged()
{
    IDirect3DDevice9& device = requireDevice();
    ID3DXMesh* created = nullptr;
    D3DXCreateMeshFVF(mergedFaces, mergedVertices, kMeshOptions, kMergedFvf, &device, &created);
    if (!created)
        raiseComError(E_POINTER);
    parts.resize(1);
    CLiveMesh& part = parts[0];
    part.fvf = kMergedFvf;
    part.mesh.Attach(created);
    ID3DXMesh& mesh = *created;
    auto* vertices = lockMesh<std::uint8_t>(&ID3DXMesh::LockVertexBuffer, mesh);
    auto* indices = lockMesh<std::uint16_t>(&ID3DXMesh::LockIndexBuffer, mesh);
    DWORD* attributes = nullptr;
    checkDirectX(mesh.LockAttributeBuffer(0, &attributes));

    std::uint32_t base = 0;
    std::uint32_t faceBase = 0;
    for (CMesh& record : meshes) {
        const std::string file = blockName(*record.block);
        const CModelBlock block = readBlock(*record.block);
        checkMergeSource(block, file);
        const CBlockGeometry& src = block.parts[0];
        // The buffers were sized at validation, so a source that has grown since would write past
        // their end.
        if (base + src.vertexCount > mergedVertices || faceBase + src.faceCount > mergedFaces)
            throwBadModelData(file, "merge source changed since validation");
        const std::uint8_t* data = record.block->getData();
        // Normals go through the transposed inverse, which keeps them perpendicular to their
        // surface under uneven scale. Doubling x turns the normal (1, 1, 0) into (0.5, 1, 0),
        // which is then brought to unit length. A normal of length 0 is left as it is, to avoid
        // dividing by zero.
        const CMatrix inverse = record.transform.getInverse();
        CMatrix normalMatrix;
        D3DXMatrixTranspose(&normalMatrix, &inverse);
        for (std::uint32_t v = 0; v < src.vertexCount; ++v) {
            const std::uint8_t* in = data + src.vertices + std::size_t(v) * src.stride;
            std::uint8_t* out = vertices + std::size_t(base + v) * kMergedStride;
            CVector3<float> position;
            D3DXVECTOR3 normal;
            std::memcpy(&position, in, 12);
            std::memcpy(&normal, in + 12, 12);
            const CVector3<float> placed = position.transformCoord(record.transform);
            D3DXVECTOR3 turned;
            D3DXVec3TransformNormal(&turned, &normal, &normalMatrix);
            const float length = std::sqrt(turned.x * turned.x + turned.y * turned.y + turned.z * turned.z);
            if (length > 0)
                turned = D3DXVECTOR3(turned.x / length, turned.y / length, turned.z / length);
            std::memcpy(out, &placed, 12);
            std::memcpy(out + 12, &turned, 12);
            // Source bytes 24 to 35 keep their offsets, which in the merged layout hold the
            // diffuse colour and the first texture coordinate pair. This copy is why a source
            // stride under 36 is refused.
            std::memcpy(out + 24, in + 24, 12);
        }
        if (src.faceCount != 0) {
            // A mirroring transform turns the winding round, so the outer two indices are swapped
            // to turn it back: 4, 5, 6 becomes 6, 5, 4. A determinant of 0 counts as mirrored too.
            const bool mirrored = !(D3DXMatrixDeterminant(&record.transform) > 0);
            const std::size_t mapSize = record.remapping.size();
            for (std::uint32_t f = 0; f < src.faceCount; ++f) {
                const std::uint8_t* in = data + src.indices + std::size_t(f) * 6;
                std::uint16_t* out = indices + std::size_t(faceBase + f) * 3;
                // Moves an index from the source's own numbering to the merged one. The merged
                // total is at most 65535, so for an index below the source's vertex count the sum
                // fits 16 bits.
                const std::uint16_t i0 = std::uint16_t(loadU16(in) + base);
                const std::uint16_t i1 = std::uint16_t(loadU16(in + 2) + base);
                const std::uint16_t i2 = std::uint16_t(loadU16(in + 4) + base);
                out[0] = mirrored ? i2 : i0;
                out[1] = i1;
                out[2] = mirrored ? i0 : i2;
                // The source's attribute goes through the record's map to a merged material. An id
                // past the map wraps: with map 4, 7 an id of 3 picks entry 1, material 7.
                attributes[faceBase + f] = record.remapping[loadU32(data + src.faceAttributes + std::size_t(f) * 4) % mapSize];
            }
            faceBase += src.faceCount;
        }
        for (std::uint32_t entry : record.remapping) {
            // Fills the list up to the entry so that index, material and attribute id are one
            // number. Entry 2 on an empty list adds records 0, 1 and 2.
            while (subsets.size() <= entry) {
                CSubset s;
                s.part = 0;
                s.material = static_cast<std::uint32_t>(subsets.size());
                s.attributeId = s.material;
                s.colourMode = -1;
                subsets.push_back(s);
            }
        }
        base += src.vertexCount;
        // The tree is packed with its planes still in the source's frame; containsPoint brings the
        // point into that frame instead.
        record.list.resize(block.collisionNodes.size() * kTreeWords);
        for (std::size_t i = 0; i < block.collisionNodes.size(); ++i) {
            const CBlockTreeNode& n = block.collisionNodes[i];
            std::uint32_t* w = record.list.data() + i * kTreeWords;
            w[0] = n.front;
            w[1] = n.back;
            std::memcpy(&w[2], &n.a, 4);
            std::memcpy(&w[3], &n.b, 4);
            std::memcpy(&w[4], &n.c, 4);
            std::memcpy(&w[5], &n.d, 4);
            w[6] = n.content;
        }
        record.block->unmap();
    }
    // All three locks must be gone before optimise reorders the mesh in place.
    mesh.UnlockVertexBuffer();
    mesh.UnlockIndexBuffer();
    mesh.UnlockAttributeBuffer();
    optimise(part);
}

// Emptying the arrays makes the size test in sortOrderedFaces fail, so the next sort loads the
// planes anew. With no sort nodes the plane arrays match at size 0, and it is the index array that
// shows the mismatch.
void JModelGroupData::dropSortCache()
{
    sortKept = false;
    sortedFill = 0;
    planeA.clear();
    planeB.clear();
    planeC.clear();
    planeD.clear();
    planeSides.clear();
    sortedIndices.clear();
}

void JModelGroupData::sortOrderedFaces(const CVector3<float>& eye)
{
    // Reset first, so that an early return leaves nothing to draw.
    fillCount = 0;
    if (orderedFaces == 0 || !source)
        return;
    const std::size_t nodes = sortNodes.size();
    if (planeA.size() != nodes || sortedIndices.size() != std::size_t(orderedFaces) * 3) {
        dropSortCache();
        planeA.resize(nodes);
        planeB.resize(nodes);
        planeC.resize(nodes);
        planeD.resize(nodes);
        for (std::size_t i = 0; i < nodes; ++i) {
            planeA[i] = sortNodes[i].a;
            planeB[i] = sortNodes[i].b;
            planeC[i] = sortNodes[i].c;
            planeD[i] = sortNodes[i].d;
        }
        planeSides.assign(nodes, 0);
        sortedIndices.assign(std::size_t(orderedFaces) * 3, 0);
    }
    // Every plane's side at once, in the same arithmetic as a single test.
    const float x = eye.x, y = eye.y, z = eye.z;
    const float* pa = planeA.data();
    const float* pb = planeB.data();
    const float* pc = planeC.data();
    const float* pd = planeD.data();
    std::uint8_t* sides = planeSides.data();
    std::uint8_t changed = 0;
    for (std::size_t i = 0; i < nodes; ++i) {
        const std::uint8_t side = pa[i] * x + pb[i] * y + pc[i] * z + pd[i] > 0;
        changed |= std::uint8_t(side ^ sides[i]);
        sides[i] = side;
    }
    // The order depends on the eye only through the plane sides, so while no side flips the kept
    // order still holds. The first sort after a reset is forced by sortKept, since the sides start
    // at 0 and may happen to match.
    if (changed || !sortKept)
        walkSortTree();
    std::uint16_t* ring = lockDynamicIndices(orderedFaces * 3);
    // The ring is shared and dynamic, so the indices are copied on each call, even when the order
    // was kept. The lock asks for room for all ordered faces, and the walk never fills more than
    // that.
    std::memcpy(ring, sortedIndices.data(), std::size_t(sortedFill) * 6);
    fillCount = sortedFill;
    sortStart = unlockDynamicIndices();
}

void JModelGroupData::walkSortTree()
{
    // Stays false until the walk is complete, so a walk cut short by an exception is not taken for
    // a kept order.
    sortKept = false;
    const std::uint8_t* data = source->getData();
    const std::uint8_t* faceIndices = data + orderedIndices;
    const std::uint8_t* faceSubsetList = data + orderedSubsets;
    std::uint16_t* out = sortedIndices.data();
    std::uint32_t* subsetsOut = faceSubsets.data();
    std::uint32_t fill = 0;
    const std::uint32_t limit = orderedFaces;
    auto emit = [&](std::size_t offset, std::uint32_t count) {
        const std::uint8_t* list = data + offset;
        // Lists reached through shared nodes could add up to more than the arrays hold. With room
        // for 10 faces, 8 written and a list of 5, only 2 are taken; fill never passes the limit,
        // so the subtraction cannot wrap.
        count = std::min(count, limit - fill);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t face = loadU16(list + 2 * std::size_t(i));
            std::memcpy(out + std::size_t(fill) * 3, faceIndices + face * 6, 6);
            subsetsOut[fill] = loadU32(faceSubsetList + face * 4);
            ++fill;
        }
    };
    // At each node the eye's side picks the far child, the list and the
    // near child (selects, not branches: the side is unpredictable). The far
    // subtree is walked first; what follows it waits on the stack, which is
    // kept between calls.
    const std::uint8_t* sides = planeSides.data();
    std::vector<CSortTask>& stack = sortStack;
    stack.clear();
    std::uint32_t node = sortNodes.empty() ? kNoChild : 0;
    for (;;) {
        while (node != kNoChild) {
            const CBlockSortNode& n = sortNodes[node];
            const bool inFront = sides[node] != 0;
            const std::uint32_t farChild = inFront ? n.back : n.front;
            const std::uint32_t nearChild = inFront ? n.front : n.back;
            const std::size_t list = inFront ? n.frontList : n.backList;
            const std::uint32_t count = inFront ? n.frontCount : n.backCount;
            if (farChild != kNoChild) {
                // With the eye in front of the root, the order is the back subtree, the root's
                // front list, then the front subtree. The last two wait here as one task while the
                // far side is walked.
                stack.push_back({nearChild, list, count});
                node = farChild;
            } else {
                emit(list, count);
                node = nearChild;
            }
        }
        if (stack.empty())
            break;
        const CSortTask task = stack.back();
        stack.pop_back();
        emit(task.list, task.count);
        node = task.node;
    }
    sortedFill = fill;
    sortKept = true;
}

bool JModelGroupData::containsPoint(const CVector3<float>& point)
{
    ensureValid();
    // A point outside both boxes is answered without touching a tree.
    if (!partsBox.containsPoint(point) && !orderedBox.containsPoint(point))
        return false;
    bool inside = descend(collisionNodes.size(), [&](std::uint32_t i) { return collisionNodes[i]; }, point) != 0;
    for (const CMesh& record : meshes)
        if (record.box.containsPoint(point))
            inside |= descendRecord(record, point.transformCoord(record.transform.getInverse())) != 0;
    return inside;
}

std::uint32_t JModelGroupData::intersectSegment(const CVector3<float>& start, const CVector3<float>& end)
{
    hitFlag = false;
    visits = 0;
    // A segment shorter than a millionth of a unit counts as no hit. Whether there was a hit is
    // told by the flag, reset above, not by the return value.
    if (collisionNodes.empty() || distance(start, end) < 1e-6f)
        return 0;
    return classify(0, start, end);
}

// Returns the content at the end b of the piece. A hit is a change of content along the segment,
// found by comparing the near piece's result with the far one's. Recursion happens at a split; a
// piece wholly on one side continues in the loop.
std::uint32_t JModelGroupData::classify(std::uint32_t node, const CVector3<float>& a, const CVector3<float>& b)
{
    for (;;) {
        const CBlockTreeNode& n = collisionNodes[node];
        // A tree gives each node at most one piece of the segment; shared
        // nodes could give more, so the work stops at one visit a node.
        if (++visits > collisionNodes.size() || (n.front == kNoChild && n.back == kNoChild))
            return n.content;
        // A lone child is followed whichever side it is on, without testing the plane.
        if (n.front == kNoChild || n.back == kNoChild) {
            node = n.front == kNoChild ? n.back : n.front;
            continue;
        }
        const float s0 = planeValue(n.a, n.b, n.c, n.d, a);
        const float s1 = planeValue(n.a, n.b, n.c, n.d, b);
        if (s0 > 0 && s1 > 0) {
            node = n.front;
            continue;
        }
        if (!(s0 > 0) && !(s1 > 0)) {
            node = n.back;
            continue;
        }
        CVector3<float> split = a;
        // The crossing divides the segment by the plane values: 3 at a and -1 at b put it at 3 / 4
        // of the way. When the values nearly agree the division is avoided and the split falls on
        // a.
        if (std::fabs(s0 - s1) >= 1e-6f)
            split = a + (b - a) * (s0 / (s0 - s1));
        // The piece that starts at a goes first, so the first change found is the one nearest the
        // start, and the far piece is then not searched.
        const std::uint32_t first = classify(s0 > 0 ? n.front : n.back, a, split);
        if (hitFlag)
            return first;
        const std::uint32_t second = classify(s0 > 0 ? n.back : n.front, split, b);
        if (first != second && !hitFlag) {
            hitFlag = true;
            // Coming from content 0, the hit is where the segment crosses the plane. Coming from
            // other content, the piece already began inside something, and its start is reported.
            hitPoint = first == 0 ? split : a;
        }
        return second;
    }
}

} // namespace Brak
