// The model-group data block: one bounds-checked reader over its bytes and
// the checked layout it yields. Reading needs no device: the boxes, the
// device build and the merged build all go through readModelBlock, which
// refuses a corrupt or hostile block with std::runtime_error
// "Bad model data in \"<file>\": <what failed>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Brak {

[[noreturn]] void throwBadModelData(const std::string& file, const std::string& what);

// A cursor over a window of bytes that refuses any read past the window.
class CBlockReader {
public:
    CBlockReader(const std::uint8_t* data, std::size_t size, std::string file)
        : data(data), size(size), file(std::move(file))
    {
    }

    std::size_t tell() const { return position; }
    std::size_t remaining() const { return size - position; }
    const std::uint8_t* at(std::size_t offset) const { return data + offset; }
    const std::string& getFile() const { return file; }

    std::uint32_t u32(const char* what);
    std::int32_t i32(const char* what) { return static_cast<std::int32_t>(u32(what)); }
    float f32(const char* what);
    // Skips count elements of elementSize bytes, refused unless all of them
    // lie in the window; the offset where they start.
    std::size_t skip(std::uint64_t count, std::uint64_t elementSize, const char* what);
    // To the next multiple of 4 of the position.
    void pad(const char* what);

    [[noreturn]] void fail(const std::string& what) const { throwBadModelData(file, what); }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
    std::string file;
};

// Unaligned-safe loads from block bytes.
inline std::uint32_t loadU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline std::uint16_t loadU16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// A vertex and face set: a mesh part or the ordered face set. Offsets are
// from the block start; the face offsets are 0 unless both counts are set.
struct CBlockGeometry {
    std::uint32_t vertexCount = 0;
    std::uint32_t fvf = 0;
    std::uint32_t stride = 0;
    std::size_t vertices = 0;
    std::uint32_t faceCount = 0;
    std::size_t indices = 0;
    std::size_t faceRecords = 0; // parts of version 10 and above
    std::size_t faceAttributes = 0;
    bool hasFaces() const { return vertexCount != 0 && faceCount != 0; }
};

constexpr std::uint32_t kNoChild = 0xFFFFFFFFu;

// A face-sorting node: children (kNoChild: none), plane (d as a point in
// front gets a positive a*x + b*y + c*z + d), front and back face lists.
struct CBlockSortNode {
    std::uint32_t front = kNoChild;
    std::uint32_t back = kNoChild;
    float a = 0, b = 0, c = 0, d = 0;
    std::uint32_t frontCount = 0;
    std::size_t frontList = 0;
    std::uint32_t backCount = 0;
    std::size_t backList = 0;
};

// A collision-tree node: children, plane, and the content of its leaf.
struct CBlockTreeNode {
    std::uint32_t front = kNoChild;
    std::uint32_t back = kNoChild;
    float a = 0, b = 0, c = 0, d = 0;
    std::uint32_t content = 0;
};

struct CBlockSubset {
    std::int32_t part = 0;
    std::uint32_t material = 0;
    std::int32_t colourMode = 0;
    float x = 0, y = 0, z = 0, w = 0;
    std::int32_t pairCount = -1;
    std::size_t pair = 0; // offset of the pair, when there is one
};

struct CBlockLightmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t texels = 0;
};

struct CModelBlock {
    std::uint32_t version = 0;
    std::vector<CBlockGeometry> parts;
    CBlockGeometry ordered;
    std::vector<CBlockSortNode> sortNodes;
    std::vector<CBlockTreeNode> collisionNodes;
    std::size_t collisionSection = 0; // offset of the collision node count
    std::vector<CBlockSubset> subsets;
    std::vector<CBlockLightmap> lightmaps;
};

// The most faces an ordered set may have: three indices each must fit the
// dynamic index ring.
constexpr std::uint32_t kMaxOrderedFaces = 10922;
// The deepest collision tree accepted (queries recurse along it).
constexpr std::size_t kMaxTreeDepth = 4096;
// The merged build reads 12 + 12 + 12 bytes of each source vertex.
constexpr std::uint32_t kMinMergeStride = 36;
// The most faces of a merged group: its records may share one block, so
// the faces are bounded apart from the vertices (at most 65535), about
// sixteen faces a vertex.
constexpr std::uint32_t kMaxMergedFaces = 1u << 20;

// Reads and checks a whole block (file names it in errors).
CModelBlock readModelBlock(const std::uint8_t* data, std::size_t size, const std::string& file);
// Refuses child indices that lead back to a node on the current root path
// (a cycle) and paths longer than kMaxTreeDepth; shared nodes pass. Child indices must be in range already.
void checkCollisionTree(CBlockReader& reader, const std::vector<CBlockTreeNode>& nodes);
// What the merged build reads of a record's block beyond the common check:
// one part, an empty ordered set, vertices and faces together, a stride
// of 36 or more.
void checkMergeSource(const CModelBlock& block, const std::string& file);

} // namespace Brak
