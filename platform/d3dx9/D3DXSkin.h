// Skin information of the D3DX stand-in: per-bone vertex influences of a
// mesh, CPU skinning of its vertices, and the conversion of a mesh into one
// the device blends with its world matrices.
//
// What the skin information promises:
// - SetBoneInfluence replaces the bone's list; a vertex listed twice keeps
//   its later weight. Influences below the minimum (SetMinBoneInfluence,
//   0 at creation) are dropped by the conversions, which renormalise the
//   rest of each vertex's weights to sum to 1.
// - The conversions take the faces in attribute order (faces of one
//   attribute in their order) and group them greedily into bone
//   combinations while the bones of the group fit: non-indexed, at most
//   the largest face bone-set size (reported as the maximum face
//   influences); indexed, at most the palette size. Faces whose corners
//   have no bones form combinations of their own, without bone ids. Per
//   attribute the combinations come in the order they were opened.
// - Each combination's AttribId is its faces' attribute id. In the new
//   mesh the attribute id of a face is its combination's index, so
//   DrawSubset(c) draws combination c. A vertex used by several
//   combinations is copied into each; the new mesh may have more vertices.
// - Each BoneId array has as many entries as the maximum face influences
//   (non-indexed) or the palette size (indexed); the unused tail holds
//   0xFFFFFFFF.
// - A vertex's weights follow its combination's bone order. Non-indexed
//   meshes hold, as XYZB(n-1), the weights of combination bones 0..n-2
//   (n the maximum face influences; plain XYZ when n is 1); the device
//   implies the weight of the last bone it blends. Indexed meshes hold,
//   as XYZB(m) | LASTBETA_UBYTE4, m-1 weights and four palette indices
//   (m the maximum vertex influences, at least 1); unused index slots are
//   0 with weight 0. A vertex without influences follows its
//   combination's first bone.
// - An indexed face with more bones than the palette gets a combination of
//   its own holding its heaviest bones (weights summed over its corners);
//   its corners drop the other bones and renormalise.
// - The conversions blend at most 4 matrices per vertex (the device's
//   limit): larger counts are D3DERR_INVALIDCALL.
// - UpdateSkinnedMesh writes, per vertex, sum w * (position * T[b]) and
//   sum w * (normal * IT[b]) (the 3x3 part) with the weights as set, and
//   copies every other component; a vertex without influences is copied
//   unchanged.
// - Remap takes the vertex remap OptimizeInplace gives (for each new vertex
//   its old number) and moves the influences to the new numbers.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "platform/d3dx9/D3DXEffect.h"
#include "platform/d3dx9/D3DXMesh.h"

// One bone combination of a blended mesh: its faces and vertices in the
// new mesh, and the bones (world matrices 0.. in order, or palette entries)
// that blend them. BoneId points into the combination buffer.
struct D3DXBONECOMBINATION {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
    DWORD* BoneId;
};
using LPD3DXBONECOMBINATION = D3DXBONECOMBINATION*;

struct ID3DXSkinInfo : IUnknown {
    // Influences of one bone: numInfluences vertex numbers (below the
    // vertex count) and their weights. D3DERR_INVALIDCALL for a bone or
    // vertex out of range or null arrays with influences.
    virtual HRESULT SetBoneInfluence(DWORD bone, DWORD numInfluences, const DWORD* vertices, const FLOAT* weights) = 0;
    virtual DWORD GetNumBoneInfluences(DWORD bone) = 0;
    // Copies GetNumBoneInfluences(bone) vertex numbers and weights.
    virtual HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, FLOAT* weights) = 0;
    // The largest number of bones influencing one vertex (weights as set).
    virtual HRESULT GetMaxVertexInfluences(DWORD* maxVertexInfluences) = 0;
    virtual DWORD GetNumBones() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetFVF() = 0;
    virtual void SetMinBoneInfluence(FLOAT minInfluence) = 0;
    virtual FLOAT GetMinBoneInfluence() = 0;

    // Skins numVertices vertices of the skin's FVF from source into
    // destination (both tightly packed) with one transform and one inverse
    // transpose per bone.
    virtual HRESULT UpdateSkinnedMesh(const D3DXMATRIX* boneTransforms, const D3DXMATRIX* boneInvTransposeTransforms,
        const void* source, void* destination) = 0;

    // Both conversions make a new mesh of the input's faces (options as
    // D3DXCreateMeshFVF takes them, plus OptimizeInplace flags applied to
    // the result). adjacencyIn (3 per face) is carried into adjacencyOut
    // by face; without it the adjacency of equal positions is used.
    // faceRemap (one per new face) and vertexRemap (one per new vertex)
    // give old numbers; these four may be null, the other out arguments
    // may not.
    virtual HRESULT ConvertToBlendedMesh(ID3DXMesh* mesh, DWORD options, const DWORD* adjacencyIn, DWORD* adjacencyOut,
        DWORD* faceRemap, ID3DXBuffer** vertexRemap, DWORD* maxFaceInfluences, DWORD* numBoneCombinations,
        ID3DXBuffer** boneCombinationTable, ID3DXMesh** blendedMesh) = 0;
    // paletteSize: at most that many bones per combination (1..256).
    virtual HRESULT ConvertToIndexedBlendedMesh(ID3DXMesh* mesh, DWORD options, DWORD paletteSize,
        const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap,
        DWORD* maxVertexInfluences, DWORD* numBoneCombinations, ID3DXBuffer** boneCombinationTable,
        ID3DXMesh** blendedMesh) = 0;

    // vertexRemap[new] = old for numVertices new vertices; the skin then
    // covers numVertices vertices. D3DERR_INVALIDCALL for an old number out
    // of range or more vertices than a mesh holds.
    virtual HRESULT Remap(DWORD numVertices, DWORD* vertexRemap) = 0;

protected:
    ~ID3DXSkinInfo() = default;
};
using LPD3DXSKININFO = ID3DXSkinInfo*;

// Skin information for numVertices vertices of the FVF and numBones bones,
// without influences. D3DERR_INVALIDCALL for a null out pointer, an FVF
// without an XYZ position (with or without blend weights), more vertices
// than a mesh holds or more than kMaxSkinBones bones.
HRESULT D3DXCreateSkinInfoFVF(DWORD numVertices, DWORD fvf, DWORD numBones, ID3DXSkinInfo** skinInfo);

namespace Brak::d3dx9 {
constexpr DWORD kMaxSkinBones = 65536;
} // namespace Brak::d3dx9
