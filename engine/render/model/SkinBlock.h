// The skinned-mesh data block and the device-free half of its build.
//
// Layout (little-endian, no padding): FVF, vertex count V, face count F
// (u32 each); V vertices of the FVF's size; F x 3 u16 indices; F u32
// attribute ids; F x 3 u32 adjacency entries; bone count B (u32); B bone
// records: bind matrix (16 f32), influence count n (u32), n u32 vertex
// numbers, n f32 weights.
//
// readSkinBlock checks a block against its window and refuses anything the
// build could not use safely with std::runtime_error
// "Bad skin data in \"<file>\": <what failed>". splitSkin then divides the
// triangles between hardware vertex blending and software skinning.
#pragma once

#include "engine/core/math/Matrix.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Brak {

[[noreturn]] void throwBadSkinData(const std::string& file, const std::string& what);

constexpr std::uint32_t kNoNeighbour = 0xFFFFFFFFu;

struct CSkinBone {
    std::uint32_t influenceCount = 0;
    std::size_t vertices = 0; // offsets of the vertex numbers and the weights
    std::size_t weights = 0;
};

struct CSkinBlock {
    const std::uint8_t* data = nullptr;
    std::uint32_t fvf = 0;
    std::uint32_t stride = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t faceCount = 0;
    std::size_t vertices = 0; // offsets from the block start
    std::size_t indices = 0;
    std::size_t attributes = 0;
    std::size_t adjacency = 0;
    std::vector<CSkinBone> bones;
    // The inverses of the bind matrices (the offset matrices) for the B
    // bones, followed by the B bind matrices as stored.
    std::vector<CMatrix> matrices;

    std::uint32_t boneCount() const { return std::uint32_t(bones.size()); }
    std::uint16_t index(std::size_t i) const;
    std::uint32_t attribute(std::size_t face) const;
    std::uint32_t neighbour(std::size_t i) const;
    std::uint32_t boneVertex(const CSkinBone& bone, std::size_t i) const;
    float boneWeight(const CSkinBone& bone, std::size_t i) const;
};

// Reads and checks a whole block (file names it in errors). The block keeps
// a pointer to data.
CSkinBlock readSkinBlock(const std::uint8_t* data, std::size_t size, const std::string& file);

// Matrices of one hardware palette for the largest blend-matrix index the
// device offers: 0 selects non-indexed blending.
std::uint32_t skinPaletteSize(std::uint32_t maxVertexBlendMatrixIndex, std::uint32_t boneCount);

struct CSkinInfluence {
    std::uint32_t vertex; // in the part's numbering
    float weight;
};

// One part's triangles and vertices, renumbered in data order and in order
// of first use.
struct CSkinPart {
    std::vector<std::uint32_t> vertices; // block vertex of each part vertex
    std::vector<std::uint32_t> faces;    // block face of each part face
    std::vector<std::uint16_t> indices;  // 3 a face
    std::vector<std::uint32_t> attributes;
    std::vector<std::uint32_t> adjacency; // 3 a face; kNoNeighbour across the part's border
    // By bone number: the part's vertices that bone moves.
    std::vector<std::vector<CSkinInfluence>> influences;

    bool empty() const { return faces.empty(); }
};

struct CSkinSplit {
    CSkinPart hardware;
    CSkinPart software;
    // The bone number of each software bone index, in order of first use
    // (ascending within one triangle).
    std::vector<std::uint32_t> softwareBones;
};

// A triangle goes to hardware when its influence count is at most
// maxVertexBlendMatrices: the largest count of one of its corners with a
// palette (palette > 0), else the size of its bone set; with a palette its
// bone set must fit the palette as well. A bone record that
// names a vertex twice keeps the later weight.
CSkinSplit splitSkin(const CSkinBlock& block, std::uint32_t palette, std::uint32_t maxVertexBlendMatrices);

} // namespace Brak
