/*
 * Builds D3DX meshes from a skin block and draws them with bone matrices taken from scene nodes.
 * Device creation reads the block, splits its triangles and fills a hardware and a software mesh;
 * device reset then makes the model's batches, vertex buffer and matrix storage from what those
 * builds left. Because of that order the mesh has to be valid and built before the model joins the
 * device registry. Rendering queues the opaque batches and skins the software vertices, while
 * blended subsets wait for a second walk over the same batch lists in the model's own draw. Both
 * draw paths share the matrix setup and set it up once per subset, on the material's first pass.
 */
#include "engine/render/model/SkinnedModel.h"

#include "engine/render/core/RenderDevice.h"

#include <cstdio>
#include <cstring>

namespace Brak {

namespace {

// The mesh made with these options is just the input of the blended conversion, so it stays in
// system memory.
constexpr DWORD kHardwareSourceOptions = D3DXMESH_SYSTEMMEM | D3DXMESH_DONOTCLIP;
// The CPU reads these vertices each time it skins, hence system memory for them; the device draws
// from the index buffer, which is managed.
constexpr DWORD kSoftwareOptions = D3DXMESH_VB_SYSTEMMEM | D3DXMESH_IB_MANAGED;
// A managed result survives a device reset, so the hardware mesh is tied to device creation and
// not to reset and loss.
constexpr DWORD kConversionOptions = D3DXMESH_MANAGED | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE;
// The attribute sort also produces the attribute table from which onResetDevice makes one batch
// per range.
constexpr DWORD kSoftwareOptimisation = D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE;
// D3DX ignores influences below this weight: a bone that moves a vertex by 0.01 is dropped for
// that vertex, one at 0.05 stays.
constexpr float kMinBoneInfluence = 0.02f;
// Marks an unfilled entry in a D3DX bone combination's id list; it must not be taken for a bone
// number.
constexpr DWORD kUnusedBone = 0xFFFFFFFFu;

// The result points into the mapped data, so the mapping must last until the block's final use;
// both callers unmap only afterwards.
CSkinBlock readBlock(JMappedMemory& block)
{
    return readSkinBlock(block.getData(), block.getSize(), block.getName());
}

// A mesh of the part's faces and vertices, filled from the block.
_com_ptr_t<ID3DXMesh> createPartMesh(IDirect3DDevice9& device, const CSkinBlock& block, const CSkinPart& part,
    DWORD options)
{
    // Creation failure shows as a null pointer. Callers pass parts that have at least one face.
    ID3DXMesh* created = nullptr;
    D3DXCreateMeshFVF(DWORD(part.faces.size()), DWORD(part.vertices.size()), options, block.fvf, &device, &created);
    if (!created)
        raiseComError(E_POINTER);
    // The false argument takes over the reference that creation returned, without adding another.
    _com_ptr_t<ID3DXMesh> mesh(created, false);

    void* p = nullptr;
    checkDirectX(mesh->LockVertexBuffer(0, &p));
    auto* vertices = static_cast<std::uint8_t*>(p);
    // Part vertices are gathered one by one because their order differs from the block's. With a
    // stride of 32, part vertex 2 standing for block vertex 7 is copied from byte 224 of the
    // block's vertices to byte 64 of the buffer.
    for (std::size_t v = 0; v < part.vertices.size(); ++v)
        std::memcpy(vertices + v * block.stride, block.data + block.vertices + std::size_t(part.vertices[v]) * block.stride,
            block.stride);
    mesh->UnlockVertexBuffer();
    checkDirectX(mesh->LockIndexBuffer(0, &p));
    // The indices already use the part's numbering and are 16 bits wide, which matches the mesh
    // because no caller asks for 32-bit indices.
    std::memcpy(p, part.indices.data(), part.indices.size() * sizeof(std::uint16_t));
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    checkDirectX(mesh->LockAttributeBuffer(0, &attributes));
    std::memcpy(attributes, part.attributes.data(), part.attributes.size() * sizeof(std::uint32_t));
    mesh->UnlockAttributeBuffer();
    return mesh;
}

// D3DX wants vertex numbers and weights as two parallel arrays, so the pairs are separated first.
// The vertex numbers are the part's, matching the mesh made by createPartMesh.
void setInfluences(ID3DXSkinInfo& skin, DWORD bone, const std::vector<CSkinInfluence>& list)
{
    std::vector<DWORD> vertices(list.size());
    std::vector<float> weights(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        vertices[i] = list[i].vertex;
        weights[i] = list[i].weight;
    }
    skin.SetBoneInfluence(bone, DWORD(list.size()), vertices.data(), weights.data());
}

_com_ptr_t<ID3DXSkinInfo> createSkin(DWORD vertexCount, DWORD fvf, DWORD boneCount)
{
    ID3DXSkinInfo* created = nullptr;
    D3DXCreateSkinInfoFVF(vertexCount, fvf, boneCount, &created);
    if (!created)
        raiseComError(E_POINTER);
    _com_ptr_t<ID3DXSkinInfo> skin(created, false);
    // The threshold is set before influences are added and before the skin is converted or used.
    skin->SetMinBoneInfluence(kMinBoneInfluence);
    return skin;
}

} // namespace

// ---- JSkinnedMesh ----

JSkinnedMesh::JSkinnedMesh(JMappedMemory* block) : source(block) {}

JSkinnedMesh::JSkinnedMesh(const JSkinnedMesh& other, CloneMap* cloneMap)
    : JNodeComponent(other, cloneMap), source(other.source)
{
}

// A valid mesh is still in the device registry and has to leave it before its memory goes; an
// invalid one has left already or never joined.
JSkinnedMesh::~JSkinnedMesh()
{
    if (!isInvalid())
        unregisterDeviceNotify(this, 0);
}

void JSkinnedMesh::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JSkinnedMesh::setSource(JMappedMemory* block)
{
    markChanged();
    source = block;
}

void JSkinnedMesh::validate()
{
    // A corrupt block is refused here, before anything is built.
    if (source) {
        // The parsed result is dropped here and read afresh in onCreateDevice, since it refers to
        // data that is unmapped next. No device is needed for this check.
        readBlock(*source);
        source->unmap();
    }
    registerDeviceNotify(this, 0);
}

void JSkinnedMesh::invalidate()
{
    unregisterDeviceNotify(this, 0);
    JNodeComponent::invalidate();
}

// Reads the block, lets the device caps decide the split and builds whichever parts have
// triangles. The source stays mapped until both builds have copied what they need.
void JSkinnedMesh::onCreateDevice()
{
    // Starting from an empty state matters on a repeated call, as buildHardware appends bone ids
    // to its records; it also leaves the mesh empty when there is no source.
    onDestroyDevice();
    if (!source)
        return;
    IDirect3DDevice9& device = requireDevice();
    const CSkinBlock block = readBlock(*source);
    const D3DCAPS9& caps = getDeviceCaps();
    // A palette of 0 selects non-indexed blending here, in splitSkin and in buildHardware, so the
    // same value must reach all three.
    const std::uint32_t palette = skinPaletteSize(caps.MaxVertexBlendMatrixIndex, block.boneCount());
    const CSkinSplit split = splitSkin(block, palette, caps.MaxVertexBlendMatrices);
    // Copied because drawing needs the offset and bind matrices long after the block is unmapped.
    matrices = block.matrices;
    if (!split.hardware.empty())
        buildHardware(device, block, split.hardware, palette, source->getName());
    if (!split.software.empty())
        buildSoftware(device, block, split);
    source->unmap();
}

// The skin is created with the block's full bone count and numbering, so the ids in the resulting
// combinations serve directly as indices into the model's bones. The software build uses a compact
// numbering instead.
void JSkinnedMesh::buildHardware(IDirect3DDevice9& device, const CSkinBlock& block, const CSkinPart& part,
    std::uint32_t palette, const std::string& file)
{
    _com_ptr_t<ID3DXMesh> mesh = createPartMesh(device, block, part, kHardwareSourceOptions);
    _com_ptr_t<ID3DXSkinInfo> skin = createSkin(DWORD(part.vertices.size()), block.fvf, block.boneCount());
    for (std::uint32_t b = 0; b < block.boneCount(); ++b)
        if (!part.influences[b].empty())
            setInfluences(*skin, b, part.influences[b]);

    ID3DXMesh* blended = nullptr;
    ID3DXBuffer* table = nullptr;
    DWORD count = 0;
    DWORD idsPerCombination = 0;
    HRESULT hr;
    // The two conversions report different things. The indexed one gives the largest influence
    // count of a vertex, and its id lists have one entry per palette slot; the plain one gives the
    // largest bone count of a face, which is also the length of its id lists.
    if (palette > 0) {
        DWORD influences = 0;
        hr = skin->ConvertToIndexedBlendedMesh(mesh, kConversionOptions, palette, part.adjacency.data(), nullptr,
            nullptr, nullptr, &influences, &count, &table, &blended);
        maxVertexInfluences = influences;
        idsPerCombination = palette;
    } else {
        DWORD faceInfluences = 0;
        hr = skin->ConvertToBlendedMesh(mesh, kConversionOptions, part.adjacency.data(), nullptr, nullptr, nullptr,
            &faceInfluences, &count, &table, &blended);
        // Zero is the sign by which setBlendState recognises non-indexed blending.
        maxVertexInfluences = 0;
        idsPerCombination = faceInfluences;
    }
    // Both outputs are wrapped before they are tested, so that if one is missing the other is
    // still released when the error is thrown.
    _com_ptr_t<ID3DXMesh> result(blended, false);
    _com_ptr_t<ID3DXBuffer> combinationBuffer(table, false);
    if (!result || !combinationBuffer) {
        // The device cannot blend what the block holds (too many vertices
        // once combinations copy them, say).
        char code[16];
        // Eight hex digits and the terminator take 9 of the 16 characters; E_POINTER would print
        // as 80004003.
        std::snprintf(code, sizeof(code), "%08X", static_cast<unsigned>(hr));
        throwBadSkinData(file, std::string("the hardware part does not convert (error 0x") + code + ")");
    }
    // The records and their id arrays live in the D3DX buffer, which is released on return, so
    // they are copied out.
    const auto* records = static_cast<const D3DXBONECOMBINATION*>(combinationBuffer->GetBufferPointer());
    combinations.resize(count);
    for (DWORD c = 0; c < count; ++c) {
        // The converted mesh numbers its subsets by combination, so the block's attribute id
        // survives only here, and materialFor needs it.
        combinations[c].attributeId = records[c].AttribId;
        // Unused entries are left out: with four entries holding 5, 2, unused, unused, the list
        // becomes 5, 2. Its size is later the matrix count for non-indexed blending.
        for (DWORD k = 0; k < idsPerCombination; ++k)
            if (records[c].BoneId && records[c].BoneId[k] != kUnusedBone)
                combinations[c].boneIds.push_back(records[c].BoneId[k]);
    }
    hardwareMesh = result;
}

// Bones are numbered by their place in softwareBones, so the skin and the per-render matrices
// cover just the bones this part uses. If softwareBones is 4, 9, then skin bone 1 takes the
// influences of block bone 9.
void JSkinnedMesh::buildSoftware(IDirect3DDevice9& device, const CSkinBlock& block, const CSkinSplit& split)
{
    const CSkinPart& part = split.software;
    _com_ptr_t<ID3DXMesh> mesh = createPartMesh(device, block, part, kSoftwareOptions);
    _com_ptr_t<ID3DXSkinInfo> skin =
        createSkin(DWORD(part.vertices.size()), block.fvf, DWORD(split.softwareBones.size()));
    for (std::size_t s = 0; s < split.softwareBones.size(); ++s) {
        const std::vector<CSkinInfluence>& list = part.influences[split.softwareBones[s]];
        if (!list.empty())
            setInfluences(*skin, DWORD(s), list);
    }
    ID3DXBuffer* remap = nullptr;
    // Optimising reorders faces and vertices in place and returns the vertex permutation.
    checkDirectX(mesh->OptimizeInplace(kSoftwareOptimisation, part.adjacency.data(), nullptr, nullptr, &remap));
    _com_ptr_t<ID3DXBuffer> vertexRemap(remap, false);
    if (!vertexRemap)
        raiseComError(E_POINTER);
    // The influences were given in the old vertex order; without this remap the weights would move
    // the wrong vertices.
    skin->Remap(mesh->GetNumVertices(), static_cast<DWORD*>(vertexRemap->GetBufferPointer()));
    softwareMesh = mesh;
    softwareSkin = skin;
    softwareBones = split.softwareBones;
}

// Drops the built objects but keeps the source, from which onCreateDevice can build again. With
// the matrices cleared, getBoneCount returns 0.
void JSkinnedMesh::onDestroyDevice()
{
    matrices.clear();
    maxVertexInfluences = 0;
    hardwareMesh = nullptr;
    combinations.clear();
    softwareMesh = nullptr;
    softwareSkin = nullptr;
    softwareBones.clear();
}

// ---- JSkinnedModel ----

JSkinnedModel::JSkinnedModel() = default;

// Batches, skinned vertices and the mesh dependency are not copied; the copy gets its own when it
// is validated and the device is reset.
JSkinnedModel::JSkinnedModel(const JSkinnedModel& source, CloneMap* cloneMap) : JNode(source, cloneMap)
{
    materials.resize(source.materials.size());
    for (std::size_t i = 0; i < materials.size(); ++i)
        cloneOrShare<JMaterial2>(source.materials[i].get(), materials[i], cloneMap);
    // Through the same map: a bone copied already is found there, one not
    // yet copied is copied now and found there by the rest of the walk.
    bones.resize(source.bones.size());
    // A null bone keeps its empty slot, because a bone's position in the vector is its bone
    // number.
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (source.bones[i])
            cloneObject<JNode>(source.bones[i].get(), bones[i], cloneMap);
    cloneOrShare<JSkinnedMesh>(source.mesh.get(), mesh, cloneMap);
}

JSkinnedModel::~JSkinnedModel()
{
    if (!isInvalid())
        unregisterDeviceNotify(this, 0);
    // The mesh may outlive this model, so it must not keep a pointer to it.
    if (dependsOn)
        dependsOn->removeDependent(this);
}

void JSkinnedModel::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

std::vector<CRefPtr<JMaterial2>>& JSkinnedModel::changeMaterials()
{
    markChanged();
    return materials;
}

std::vector<CRefPtr<JNode>>& JSkinnedModel::changeBones()
{
    markChanged();
    return bones;
}

void JSkinnedModel::setMesh(JSkinnedMesh* newMesh)
{
    // The mark comes while the old mesh is still held: dependsOn is a raw pointer to that mesh,
    // and the assignment may release it.
    markChanged();
    mesh = newMesh;
}

JMaterial2* JSkinnedModel::materialFor(std::uint32_t attributeId) const
{
    // Also keeps the remainder below from dividing by zero.
    if (materials.empty())
        return nullptr;
    // With 3 materials, attribute id 7 picks entry 1. The entry may be null, which callers test
    // for.
    return materials[attributeId % materials.size()].get();
}

// The mesh is made valid before the model registers, since registering can run the device
// callbacks at once and onResetDevice reads the mesh's combinations and software mesh.
void JSkinnedModel::validate()
{
    JNode::validate();
    for (const CRefPtr<JMaterial2>& material : materials)
        if (material && material->isInvalid())
            material->ensureValid();
    if (mesh) {
        mesh->ensureValid();
        mesh->addDependent(this);
        // Remembers which mesh was told of this model, so that the same one is told when the link
        // ends.
        dependsOn = mesh.get();
    }
    registerDeviceNotify(this, 0);
}

void JSkinnedModel::invalidate()
{
    unregisterDeviceNotify(this, 0);
    if (dependsOn) {
        dependsOn->removeDependent(this);
        dependsOn = nullptr;
    }
    JNode::invalidate();
}

// Makes one batch per bone combination and one per attribute range, then the storage for CPU
// skinning. Without a software mesh the last step is skipped, and skinSoftwarePart then finds no
// buffer and returns.
void JSkinnedModel::onResetDevice()
{
    // Clears earlier batches first, so that a repeated reset does not append duplicates.
    onLostDevice();
    if (!mesh)
        return;
    const auto& combinations = mesh->getBoneCombinations();
    hardwareBatches.reserve(combinations.size());
    for (std::size_t c = 0; c < combinations.size(); ++c)
        hardwareBatches.emplace_back(std::uint32_t(c), *this);
    ID3DXMesh* software = mesh->getSoftwareMesh();
    if (!software)
        return;
    DWORD ranges = 0;
    // The first call, without a table, just asks for the number of ranges; the second fills the
    // table.
    software->GetAttributeTable(nullptr, &ranges);
    std::vector<D3DXATTRIBUTERANGE> table(ranges);
    software->GetAttributeTable(table.data(), &ranges);
    table.resize(ranges);
    softwareBatches.reserve(table.size());
    for (const D3DXATTRIBUTERANGE& range : table)
        softwareBatches.emplace_back(range, *this);
    const DWORD fvf = software->GetFVF();
    IDirect3DVertexBuffer9* buffer = nullptr;
    // Sized for a full copy of the software mesh's vertices: 100 vertices of 32 bytes take 3200
    // bytes. The layout must equal the mesh's, because skinning writes whole vertices in that
    // format.
    requireDevice().CreateVertexBuffer(software->GetNumVertices() * D3DXGetFVFVertexSize(fvf), D3DUSAGE_WRITEONLY,
        fvf, D3DPOOL_MANAGED, &buffer, nullptr);
    if (!buffer)
        raiseComError(E_POINTER);
    skinnedVertices.Attach(buffer);
    // One transform and one inverse transpose per software bone: 5 bones need 10 matrices.
    softwareMatrices.resize(2 * mesh->getSoftwareBones().size());
}

void JSkinnedModel::onLostDevice()
{
    hardwareBatches.clear();
    softwareBatches.clear();
    skinnedVertices = nullptr;
    softwareMatrices.clear();
}

const CMatrix* JSkinnedModel::boneMatrix(std::uint32_t bone) const
{
    // The bone vector is set independently of the mesh and may be shorter than the block's bone
    // list.
    if (bone >= bones.size() || !bones[bone])
        return nullptr;
    return JNode::getCameraSpaceMatrix(bones[bone].get());
}

// Computes both matrices for each software bone, then has D3DX blend the mesh's unskinned vertices
// into the model's own buffer. The source vertices stay unchanged, so each render starts again
// from the bind pose.
void JSkinnedModel::skinSoftwarePart()
{
    if (!mesh)
        return;
    ID3DXMesh* software = mesh->getSoftwareMesh();
    ID3DXSkinInfo* skin = mesh->getSoftwareSkin();
    const std::vector<std::uint32_t>& softwareBones = mesh->getSoftwareBones();
    // The size test keeps both halves of the matrix array within bounds for the loop below.
    if (!software || !skin || !skinnedVertices || softwareMatrices.size() != 2 * softwareBones.size())
        return;
    const std::size_t count = softwareBones.size();
    for (std::size_t s = 0; s < count; ++s) {
        // Two numberings meet here: s indexes the skin and the matrix array, b the mesh's matrices
        // and the model's bones.
        const std::uint32_t b = softwareBones[s];
        const CMatrix& offset = mesh->getOffsetMatrix(b);
        const CMatrix& bind = mesh->getBindMatrix(b);
        CMatrix& transform = softwareMatrices[s];
        CMatrix& inverseTranspose = softwareMatrices[count + s];
        if (const CMatrix* r = boneMatrix(b)) {
            D3DXMatrixMultiply(&transform, &offset, r);
            CMatrix inverse = r->getInverse();
            // Normals need the inverse transpose of offset x R. Its inverse is inverse(R) x
            // inverse(offset), and inverse(offset) is the stored bind matrix, so just R has to be
            // inverted.
            D3DXMatrixMultiplyTranspose(&inverseTranspose, &inverse, &bind);
        } else {
            transform = offset;
            D3DXMatrixTranspose(&inverseTranspose, &bind);
        }
    }
    void* from = nullptr;
    void* to = nullptr;
    checkDirectX(software->LockVertexBuffer(D3DLOCK_READONLY, &from));
    // The source buffer is already locked at this point and must be unlocked before the error is
    // raised.
    if (FAILED(skinnedVertices->Lock(0, 0, &to, 0)) || !to) {
        software->UnlockVertexBuffer();
        raiseComError(E_POINTER);
    }
    skin->UpdateSkinnedMesh(softwareMatrices.data(), softwareMatrices.data() + count, from, to);
    skinnedVertices->Unlock();
    software->UnlockVertexBuffer();
}

void JSkinnedModel::render(bool effectPass, IRenderContext& context)
{
    (void)effectPass;
    // Validation comes first, since it registers the model for the callbacks that create the
    // batches.
    ensureValid();
    pushEffectLights(*this);
    bool blended = false;
    const bool drawing = mesh && !materials.empty();
    if (drawing)
        for (CHWBatch& batch : hardwareBatches) {
            // A batch holds an index into the mesh's combinations, so it is checked against the
            // present list before use.
            if (batch.combination >= mesh->getBoneCombinations().size())
                continue;
            JMaterial2* material = materialFor(mesh->getBoneCombinations()[batch.combination].attributeId);
            if (!material)
                continue;
            // Blend mode 0 counts as opaque and is queued through the material. Other modes just
            // raise the flag here, and draw finds those subsets again later.
            if (material->getModeWord(JMaterial2::BlendMode) == 0)
                material->addBatch(batch, 0);
            else
                blended = true;
        }
    // Every render skins, whether or not anything is drawn.
    skinSoftwarePart();
    if (drawing && mesh->getSoftwareMesh())
        for (CSWBatch& batch : softwareBatches) {
            JMaterial2* material = materialFor(batch.range.AttribId);
            if (!material)
                continue;
            if (material->getModeWord(JMaterial2::BlendMode) == 0)
                material->addBatch(batch, 0);
            else
                blended = true;
        }

    const bool sorting = context.sorts();
    COrderSorter local;
    // However many subsets are blended, the model is added once. A sorting context takes it along
    // with its other batches; otherwise a local sorter holds it until the opaque batches are
    // drawn.
    if (blended) {
        IRenderContext& ordered = sorting ? context : local;
        ordered.addBatch(CVector3<float>(0, 0, 0), *this);
    }
    if (!sorting) {
        IDirect3DDevice9& device = requireDevice();
        CStateSorter* sorter = getCurrentStateSorter();
        if (sorter && !sorter->isEmpty()) {
            // Opaque batches write depth and use the alpha test, with blending off.
            device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            device.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            device.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            sorter->flush();
        }
        // Drawn after the flush, so blended subsets are tested against the opaque depth and mix
        // with the colours already there. Depth writes are off, so they do not hide one another.
        if (!local.isEmpty()) {
            device.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            device.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            device.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            local.drawOrderedBatches();
        }
    }
    popEffectLights(*this);
}

// Direct3D is told the number of weights, one less than the number of matrices, because the last
// weight is implied as 1 minus the others. Three influences give state 2. In the non-indexed case
// the id list must not be empty, or the subtraction would wrap; the callers test for that.
void JSkinnedModel::setBlendState(const JSkinnedMesh::CBoneCombination& combination) const
{
    IDirect3DDevice9& device = requireDevice();
    const std::uint32_t influences = mesh->getMaxVertexInfluences();
    if (influences != 0) {
        device.SetRenderState(D3DRS_VERTEXBLEND, influences - 1);
        device.SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, TRUE);
    } else {
        device.SetRenderState(D3DRS_VERTEXBLEND, DWORD(combination.boneIds.size()) - 1);
        device.SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
    }
}

void JSkinnedModel::drawHardwareCombination(std::uint32_t combination)
{
    ID3DXMesh* hardware = mesh ? mesh->getHardwareMesh() : nullptr;
    if (!hardware || combination >= mesh->getBoneCombinations().size())
        return;
    const JSkinnedMesh::CBoneCombination& record = mesh->getBoneCombinations()[combination];
    if (record.boneIds.empty())
        return;
    IDirect3DDevice9& device = requireDevice();
    const CMatrix identity = CMatrix::identity();
    // Position k in the id list is the world matrix slot, so the order of the ids has to be kept.
    for (std::size_t k = 0; k < record.boneIds.size(); ++k) {
        const std::uint32_t b = record.boneIds[k];
        const CMatrix* r = boneMatrix(b);
        const auto slot = D3DTS_WORLDMATRIX(DWORD(k));
        // Slot 0 is the ordinary world matrix, which goes through the renderer's cached setter;
        // the other slots are set on the device directly.
        if (k == 0)
            setWorldMatrix(r);
        else
            device.SetTransform(slot, r ? r : &identity);
        // MultiplyTransform puts its argument in front of the current matrix, which yields offset
        // x R.
        if (b < mesh->getBoneCount())
            device.MultiplyTransform(slot, &mesh->getOffsetMatrix(b));
    }
    setBlendState(record);
    device.SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    beginScene();
    // The subset number is the combination index, not the block's attribute id.
    hardware->DrawSubset(combination);
    ++getRenderStats().drawCalls;
    // The device's world matrix is no longer the frame the cache recorded.
    forgetWorldTransform();
}

void JSkinnedModel::drawSoftwareRange(const D3DXATTRIBUTERANGE& range)
{
    ID3DXMesh* software = mesh ? mesh->getSoftwareMesh() : nullptr;
    if (!software || !skinnedVertices)
        return;
    IDirect3DDevice9& device = requireDevice();
    device.SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    // The skinned vertices are in camera space already.
    setWorldMatrix(nullptr);
    device.SetFVF(software->GetFVF());
    IDirect3DIndexBuffer9* indices = nullptr;
    // GetIndexBuffer adds a reference, which the holder below releases at the end of the function.
    software->GetIndexBuffer(&indices);
    _com_ptr_t<IDirect3DIndexBuffer9> held(indices, false);
    device.SetIndices(indices);
    // Indices come from the software mesh but vertices from the skinned copy; this works because
    // skinning keeps the vertex order and stride.
    device.SetStreamSource(0, skinnedVertices, 0, software->GetNumBytesPerVertex());
    beginScene();
    // FaceStart counts triangles, so a range starting at face 10 begins at index 30.
    device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, range.VertexStart, range.VertexCount, range.FaceStart * 3,
        range.FaceCount);
    ++getRenderStats().drawCalls;
}

void JSkinnedModel::CHWBatch::draw()
{
    JSkinnedMesh* m = model->mesh.get();
    if (!m || combination >= m->getBoneCombinations().size())
        return;
    const JSkinnedMesh::CBoneCombination& record = m->getBoneCombinations()[combination];
    JMaterial2* material = model->materialFor(record.attributeId);
    if (!material)
        return;
    IDirect3DDevice9& device = requireDevice();
    material->uploadDrawParameters(model);
    bool first = true;
    while (material->nextPass()) {
        // The first pass loads the bone matrices. Later passes reuse them and set just the blend
        // state again before drawing.
        if (first) {
            model->drawHardwareCombination(combination);
        } else if (!record.boneIds.empty() && m->getHardwareMesh()) {
            model->setBlendState(record);
            m->getHardwareMesh()->DrawSubset(combination);
        }
        first = false;
    }
    device.SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
    // Vertex blending left on would also affect geometry drawn afterwards that has no weights.
    device.SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    material->restoreDrawStates();
}

void JSkinnedModel::CSWBatch::draw()
{
    JMaterial2* material = model->materialFor(range.AttribId);
    if (!material)
        return;
    IDirect3DDevice9& device = requireDevice();
    material->uploadDrawParameters(model);
    bool first = true;
    while (material->nextPass()) {
        // The first pass binds the skinned vertices and the indices; later passes repeat the draw
        // call with those bindings.
        if (first)
            model->drawSoftwareRange(range);
        else
            device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, range.VertexStart, range.VertexCount,
                range.FaceStart * 3, range.FaceCount);
        first = false;
    }
    device.SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
    material->restoreDrawStates();
}

// Draws just the subsets that render did not queue, walking the same batch lists with the blend
// test reversed. Passes are bracketed by beginPasses and endPasses here, where the queued batches
// use uploadDrawParameters and restoreDrawStates.
void JSkinnedModel::draw()
{
    ensureValid();
    if (!mesh || materials.empty())
        return;
    IDirect3DDevice9& device = requireDevice();
    ID3DXMesh* hardware = mesh->getHardwareMesh();
    for (const CHWBatch& batch : hardwareBatches) {
        if (batch.combination >= mesh->getBoneCombinations().size())
            continue;
        const JSkinnedMesh::CBoneCombination& record = mesh->getBoneCombinations()[batch.combination];
        JMaterial2* material = materialFor(record.attributeId);
        if (!material || material->getModeWord(JMaterial2::BlendMode) == 0)
            continue;
        material->beginPasses(this, 0);
        bool first = true;
        while (material->nextPass()) {
            if (first) {
                drawHardwareCombination(batch.combination);
            } else if (!record.boneIds.empty() && hardware) {
                setBlendState(record);
                hardware->DrawSubset(batch.combination);
            }
            first = false;
        }
        // Blending is switched off before the software ranges follow, as their vertices have
        // already been skinned on the CPU.
        device.SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
        material->endPasses();
        device.SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
        device.SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    }
    if (!mesh->getSoftwareMesh())
        return;
    for (const CSWBatch& batch : softwareBatches) {
        JMaterial2* material = materialFor(batch.range.AttribId);
        if (!material || material->getModeWord(JMaterial2::BlendMode) == 0)
            continue;
        const D3DXATTRIBUTERANGE& range = batch.range;
        material->beginPasses(this, 0);
        bool first = true;
        while (material->nextPass()) {
            if (first)
                drawSoftwareRange(range);
            else
                device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, range.VertexStart, range.VertexCount,
                    range.FaceStart * 3, range.FaceCount);
            first = false;
        }
        device.SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
        material->endPasses();
    }
}

} // namespace Brak
