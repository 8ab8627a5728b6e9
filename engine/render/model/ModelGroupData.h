// Brak::JModelGroupData: the geometry of a model group, built from one data
// block (see ModelBlock.h) or, for a merged group, from the blocks of its
// merge records.
//
// Validation checks the block and computes the boxes, then joins device
// registry 0; device creation builds the mesh parts (D3DX meshes sorted by
// attribute), the ordered face set's vertex buffer, the lightmaps, the
// subset records and both plane trees. The ordered set's index and per-face
// subset lists are read in place, so the source stays mapped while the set
// has faces. A corrupt block is refused with std::runtime_error
// "Bad model data in \"<file>\": <what>".
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/scene/NodeComponent.h"
#include "engine/core/values/DeviceNotify.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/model/ModelBlock.h"
#include "platform/com/ComPtr.h"
#include "platform/d3dx9/D3DXMesh.h"

#include <cfloat>
#include <cstdint>
#include <map>
#include <vector>

namespace Brak {

class JNode;

class JModelGroupData : public JNodeComponent, public ID3DDeviceNotify {
public:
    // A merge record: a source block placed by transform, with its material
    // map (a source material index modulo its length gives the merged
    // index). list holds the record's collision tree, 7 words a node, and
    // box its box in the merged group's frame.
    struct CMesh {
        std::vector<std::uint32_t> list;
        CBoundingBox<float> box{{-1, -1, -1}, {1, 1, 1}};
        std::uint32_t word = 0;
        CRefPtr<JMappedMemory> block;
        CMatrix transform = CMatrix::identity();
        // Looked up by a value modulo its length.
        std::vector<std::uint32_t> remapping;
    };

    // A mesh part: its FVF, its mesh and the mesh's attribute ranges by id.
    // As a sorter state it sets the FVF, indices and stream 0.
    class CLiveMesh final : public CStateSorter::CState {
    public:
        void apply() override;
        std::uint32_t fvf = 0;
        _com_ptr_t<ID3DXMesh> mesh;
        std::map<std::uint32_t, D3DXATTRIBUTERANGE> attributes;
    };

    // A lightmap texture; as a state it binds it on stage 0.
    class CLightmap final : public CStateSorter::CState {
    public:
        void apply() override;
        _com_ptr_t<IDirect3DBaseTexture9> texture;
    };

    struct CSubset {
        JNode* owner = nullptr; // transform owner of the last group that drew it
        std::int32_t pairCount = -1;
        std::size_t pair = 0;
        float x = 0, y = 0, z = 0, w = -FLT_MAX;
        std::uint32_t part = 0;
        std::uint32_t material = 0;
        std::int32_t colourMode = 0;
        std::uint32_t attributeId = 0;
    };

    // Format word 12, no meshes, the given source (may be null).
    explicit JModelGroupData(JMappedMemory* source = nullptr);
    JModelGroupData(const JModelGroupData& source, CloneMap* cloneMap);
    ~JModelGroupData() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // Each marks the data changed first.
    void setFormat(std::uint32_t format);
    void setSource(JMappedMemory* block);
    std::vector<CMesh>& changeMeshes();

    std::uint32_t getFormat() const { return format; }
    CRefPtr<JMappedMemory> getSource() const { return source; }
    const std::vector<CMesh>& getMeshes() const { return meshes; }

    void onCreateDevice() override;
    void onDestroyDevice() override;

    // What validation and the device build made.
    std::uint32_t getVersion() const { return version; }
    const std::vector<CLiveMesh>& getParts() const { return parts; }
    std::vector<CLiveMesh>& getParts() { return parts; }
    std::vector<CSubset>& getSubsets() { return subsets; }
    const std::vector<CLightmap>& getLightmaps() const { return lightmaps; }
    const std::vector<CBlockSortNode>& getSortNodes() const { return sortNodes; }
    const std::vector<CBlockTreeNode>& getCollisionNodes() const { return collisionNodes; }
    const CBoundingBox<float>& getPartsBox() const { return partsBox; }
    const CBoundingBox<float>& getOrderedBox() const { return orderedBox; }
    const CBoundingBox<float>& getWholeBox() const { return wholeBox; }
    std::uint32_t getMergedVertexCount() const { return mergedVertices; }
    std::uint32_t getMergedFaceCount() const { return mergedFaces; }

    // The ordered face set.
    std::uint32_t getOrderedFvf() const { return orderedFvf; }
    std::uint32_t getOrderedVertexCount() const { return orderedVertices; }
    std::uint32_t getOrderedFaceCount() const { return orderedFaces; }
    IDirect3DVertexBuffer9* getOrderedVertexBuffer() const { return orderedBuffer; }
    // Sorts the ordered faces back to front for a camera at eye (the data's
    // frame) into the dynamic index ring; the subset of each emitted face
    // goes to the per-face array. The last order is kept with the eye's side
    // of every plane: while no side changes, the kept order is copied and
    // the tree is not walked.
    void sortOrderedFaces(const CVector3<float>& eye);
    const std::vector<std::uint32_t>& getFaceSubsets() const { return faceSubsets; }
    std::uint32_t getFillCount() const { return fillCount; }
    int getSortStart() const { return sortStart; }

    // The collision tree's answer for a point in the data's frame:
    // validates; 0 outside both boxes (half-open); else the tree's content
    // OR each merge record's.
    bool containsPoint(const CVector3<float>& point);
    // The tree's answer for a segment: the content at its end; a boundary
    // between different contents sets the hit flag and point.
    std::uint32_t intersectSegment(const CVector3<float>& start, const CVector3<float>& end);
    bool getHitFlag() const { return hitFlag; }
    const CVector3<float>& getHitPoint() const { return hitPoint; }

protected:
    // Checks the block, computes the boxes, joins device registry 0.
    void validate() override;
    // Leaves the registry, then marks the dependents changed.
    void invalidate() override;

private:
    void computeBoxes();
    void buildFromSource();
    void buildMerged();
    void optimise(CLiveMesh& part);
    void releaseDeviceObjects();
    std::uint32_t classify(std::uint32_t node, const CVector3<float>& a, const CVector3<float>& b);

    CRefPtr<JMappedMemory> source;
    std::uint32_t format = 12;
    std::vector<CMesh> meshes;

    std::vector<CLiveMesh> parts;
    std::uint32_t orderedFvf = 0;
    std::uint32_t orderedStride = 0;
    _com_ptr_t<IDirect3DVertexBuffer9> orderedBuffer;
    std::vector<CLightmap> lightmaps;
    std::vector<CSubset> subsets;
    std::vector<CBlockSortNode> sortNodes;
    std::vector<CBlockTreeNode> collisionNodes;
    std::uint32_t mergedVertices = 0;
    std::uint32_t mergedFaces = 0;
    std::uint32_t version = 12;
    bool hitFlag = false;
    std::size_t visits = 0;
    CVector3<float> hitPoint;
    CBoundingBox<float> partsBox;
    CBoundingBox<float> orderedBox;
    CBoundingBox<float> wholeBox;
    std::uint32_t orderedVertices = 0;
    std::uint32_t orderedFaces = 0;
    std::size_t orderedIndices = 0;
    std::size_t orderedSubsets = 0;
    std::vector<std::uint32_t> faceSubsets;
    // Work after a far subtree: emit the list, then walk the near child.
    struct CSortTask {
        std::uint32_t node;
        std::size_t list;
        std::uint32_t count;
    };
    std::vector<CSortTask> sortStack;
    // The sort nodes' planes in columns, tested together for each eye; each
    // plane's side of the last eye (1: in front); the order it gave.
    std::vector<float> planeA, planeB, planeC, planeD;
    std::vector<std::uint8_t> planeSides;
    std::vector<std::uint16_t> sortedIndices;
    std::uint32_t sortedFill = 0;
    bool sortKept = false;
    void dropSortCache();
    // Walks the plane tree on the kept sides into the kept order.
    void walkSortTree();
    std::uint32_t fillCount = 0;
    int sortStart = 0;
};

} // namespace Brak
