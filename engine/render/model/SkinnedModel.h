// Brak::JSkinnedMesh: the skinned mesh component built from a data block
// (SkinBlock.h) when the device is created; Brak::JSkinnedModel: the node
// that draws it with its effect materials and bone nodes.
//
// The mesh splits its triangles by the device's blending caps: those the
// device can blend become a blended mesh drawn with world-matrix palettes
// (indexed) or plain blending, one draw per bone combination; the rest
// become a mesh the model skins on the CPU on every render and draws from
// a vertex buffer of its own, one draw per attribute range.
//
// The model takes bone matrices from the bones' camera-space matrices: a
// bone's transform is offset x R, where offset takes the mesh into the
// bone's bind space and R is the bone's camera-space matrix (the identity
// for a bone in the camera's frame, a null bone or a bone number past the
// model's bone vector). Opaque subsets go to the state sorter through their
// material; blended ones are drawn as one ordered batch of the model, at
// the camera-space origin. The material of attribute id a is
// materials[a mod count]; a model without materials draws nothing, and a
// null material skips its subsets.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scene/Node.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/SkinBlock.h"
#include "platform/d3dx9/D3DXSkin.h"

#include <cstdint>
#include <vector>

namespace Brak {

class JSkinnedMesh : public JNodeComponent, public ID3DDeviceNotify {
public:
    // One bone combination of the blended mesh: the attribute id of its
    // faces and the bones of its world matrices (unused entries left out).
    struct CBoneCombination {
        std::uint32_t attributeId = 0;
        std::vector<std::uint32_t> boneIds;
    };

    // Nothing is built until the device is created.
    explicit JSkinnedMesh(JMappedMemory* source);
    // Shares the source block; built objects are never copied.
    JSkinnedMesh(const JSkinnedMesh& source, CloneMap* cloneMap);
    ~JSkinnedMesh() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    CRefPtr<JMappedMemory> getSource() const { return source; }
    // Marks the mesh changed, then swaps the block.
    void setSource(JMappedMemory* block);

    // Builds the meshes from the block; a corrupt block raises
    // std::runtime_error "Bad skin data in \"<file>\": <what failed>".
    void onCreateDevice() override;
    void onDestroyDevice() override;

    // What the build made; empty or null for a part without triangles and
    // before the device is created.
    std::uint32_t getBoneCount() const { return std::uint32_t(matrices.size() / 2); }
    const CMatrix& getOffsetMatrix(std::uint32_t bone) const { return matrices[bone]; }
    const CMatrix& getBindMatrix(std::uint32_t bone) const { return matrices[getBoneCount() + bone]; }
    std::uint32_t getMaxVertexInfluences() const { return maxVertexInfluences; }
    const std::vector<CBoneCombination>& getBoneCombinations() const { return combinations; }
    ID3DXMesh* getHardwareMesh() const { return hardwareMesh; }
    ID3DXMesh* getSoftwareMesh() const { return softwareMesh; }
    ID3DXSkinInfo* getSoftwareSkin() const { return softwareSkin; }
    // The bone number of each software bone index.
    const std::vector<std::uint32_t>& getSoftwareBones() const { return softwareBones; }

protected:
    // Joins device registry 0 (built at once when a device exists).
    void validate() override;
    // Leaves the registry (releasing the build), then marks the users changed.
    void invalidate() override;

private:
    void buildHardware(IDirect3DDevice9& device, const CSkinBlock& block, const CSkinPart& part,
        std::uint32_t palette, const std::string& file);
    void buildSoftware(IDirect3DDevice9& device, const CSkinBlock& block, const CSkinSplit& split);

    // The B offset matrices, then the B bind matrices.
    std::vector<CMatrix> matrices;
    std::uint32_t maxVertexInfluences = 0;
    std::vector<CBoneCombination> combinations;
    _com_ptr_t<ID3DXMesh> hardwareMesh;
    _com_ptr_t<ID3DXMesh> softwareMesh;
    _com_ptr_t<ID3DXSkinInfo> softwareSkin;
    std::vector<std::uint32_t> softwareBones;
    CRefPtr<JMappedMemory> source;
};

class alignas(16) JSkinnedModel : public JNode, public ID3DDeviceNotify, public IRenderContext::COrderedBatch {
public:
    // A bone combination of the mesh as a state-sorter batch.
    class CHWBatch final : public CStateSorter::IBatch {
    public:
        CHWBatch(std::uint32_t combination, JSkinnedModel& model) : combination(combination), model(&model) {}
        void draw() override;
        std::uint32_t combination;
        JSkinnedModel* model;
    };
    // An attribute range of the software mesh as a state-sorter batch.
    class CSWBatch final : public CStateSorter::IBatch {
    public:
        CSWBatch(const D3DXATTRIBUTERANGE& range, JSkinnedModel& model) : range(range), model(&model) {}
        void draw() override;
        D3DXATTRIBUTERANGE range;
        JSkinnedModel* model;
    };

    // No materials, bones or mesh.
    JSkinnedModel();
    // Clone-map copy: materials and mesh shared unless they ask for
    // duplication; each bone through the same clone map, so that a cloned
    // scene's model follows the cloned bones whichever is copied first.
    JSkinnedModel(const JSkinnedModel& source, CloneMap* cloneMap);
    ~JSkinnedModel() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Each marks the model changed first.
    std::vector<CRefPtr<JMaterial2>>& changeMaterials();
    std::vector<CRefPtr<JNode>>& changeBones();
    void setMesh(JSkinnedMesh* newMesh);

    const std::vector<CRefPtr<JMaterial2>>& getMaterials() const { return materials; }
    const std::vector<CRefPtr<JNode>>& getBones() const { return bones; }
    JSkinnedMesh* getMesh() const { return mesh.get(); }

    // Skins the software part, hands opaque subsets to the state sorter and
    // the blended ones, as one batch, to the context. Into the plain
    // context the model draws everything at once.
    void render(bool effectPass, IRenderContext& context) override;
    // The ordered batch: the blended subsets, hardware combinations first,
    // then the software ranges.
    void draw() override;

    // Batches, skinned vertices and software matrices, from device reset to
    // loss.
    void onResetDevice() override;
    void onLostDevice() override;

    const std::vector<CHWBatch>& getHardwareBatches() const { return hardwareBatches; }
    const std::vector<CSWBatch>& getSoftwareBatches() const { return softwareBatches; }
    IDirect3DVertexBuffer9* getSkinnedVertices() const { return skinnedVertices; }
    // The software bone transforms, then their inverse transposes.
    const std::vector<CMatrix>& getSoftwareMatrices() const { return softwareMatrices; }
    // The material of attribute id a: materials[a mod count]; null without
    // materials.
    JMaterial2* materialFor(std::uint32_t attributeId) const;

protected:
    // Node validation, the materials, the mesh, then device registry 0.
    void validate() override;
    // Leaves the registry (dropping the device objects), then the node's.
    void invalidate() override;

private:
    // R of a bone number: null for the identity (the camera's own frame, a
    // null bone, a number past the bone vector).
    const CMatrix* boneMatrix(std::uint32_t bone) const;
    void setBlendState(const JSkinnedMesh::CBoneCombination& combination) const;
    void drawHardwareCombination(std::uint32_t combination);
    void drawSoftwareRange(const D3DXATTRIBUTERANGE& range);
    void skinSoftwarePart();

    std::vector<CRefPtr<JMaterial2>> materials;
    std::vector<CRefPtr<JNode>> bones;
    std::vector<CHWBatch> hardwareBatches;
    _com_ptr_t<IDirect3DVertexBuffer9> skinnedVertices;
    std::vector<CSWBatch> softwareBatches;
    std::vector<CMatrix> softwareMatrices;
    CRefPtr<JSkinnedMesh> mesh;
    JSkinnedMesh* dependsOn = nullptr;
};

} // namespace Brak
