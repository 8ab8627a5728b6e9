/*
 * Reads a binary model block from a byte window in file order: parts, ordered faces with their
 * sorting tree, collision tree, subsets and lightmaps. CBlockReader carries the position and
 * checks it against the end of the window. Vertices, indices, face lists and texels are not
 * copied: the block stores their offsets, so the bytes must be kept for as long as those are used.
 * The version number decides which fields are present, and some checks wait until a later count is
 * known. checkMergeSource is a further test for a block that has already been read.
 */
#include "engine/render/model/ModelBlock.h"

#include "platform/d3dx9/D3DXMesh.h"

#include <algorithm>
#include <cfloat>
#include <stdexcept>
#include <utility>

namespace Brak {

namespace {

std::string format(const char* text, std::uint64_t a)
{
    return std::string(text) + " " + std::to_string(a);
}

// Sizes a vector from a count only after the bytes for count elements of
// at least minBytes each are known to be in the window.
void checkCount(CBlockReader& reader, std::uint64_t count, std::uint64_t minBytes, const char* what)
{
    // The counts come from 32-bit fields and minBytes is at most 36, so the 64-bit product cannot
    // wrap.
    if (count * minBytes > reader.remaining())
        reader.fail(std::string("truncated ") + what + " (count " + std::to_string(count) + ")");
}

void readVertices(CBlockReader& reader, CBlockGeometry& g, const char* what)
{
    g.vertexCount = reader.u32(what);
    g.fvf = reader.u32(what);
    // The file stores no stride; it follows from the format. Position, normal and one pair of
    // texture coordinates give 12 + 12 + 8 = 32 bytes.
    g.stride = D3DXGetFVFVertexSize(g.fvf);
    // An empty geometry may carry any format, even one with stride 0, because no vertex bytes
    // follow it.
    if (g.vertexCount != 0) {
        if ((g.fvf & D3DFVF_POSITION_MASK) == 0 || g.stride == 0)
            reader.fail(std::string(what) + " has vertex format " + std::to_string(g.fvf) + " without a position");
        // Indices are 16 bits wide; with 65535 vertices the highest one is 65534.
        if (g.vertexCount > 65535)
            reader.fail(format((std::string(what) + " has more than 65535 vertices:").c_str(), g.vertexCount));
    }
    g.vertices = reader.skip(g.vertexCount, g.stride, what);
    reader.pad(what);
    g.faceCount = reader.u32(what);
}

void checkIndices(CBlockReader& reader, const CBlockGeometry& g, const char* what)
{
    const std::uint8_t* p = reader.at(g.indices);
    // Widened before multiplying, since three times a 32-bit face count can pass 2^32. With no
    // vertices, the first index already fails.
    for (std::uint64_t i = 0; i < std::uint64_t(g.faceCount) * 3; ++i)
        if (loadU16(p + 2 * i) >= g.vertexCount)
            reader.fail(std::string(what) + ": face index out of range");
}

void readPart(CBlockReader& reader, std::uint32_t version, CBlockGeometry& g)
{
    readVertices(reader, g, "part");
    // A part without faces ends at its face count; no indices or attributes follow.
    if (!g.hasFaces())
        return;
    // Three 16-bit indices make 6 bytes a face, so an odd face count needs padding: 3 faces take
    // 18 bytes and the next field starts at 20.
    g.indices = reader.skip(g.faceCount, 6, "part faces");
    reader.pad("part faces");
    checkIndices(reader, g, "part");
    if (version >= 10)
        g.faceRecords = reader.skip(g.faceCount, 12, "part face records");
    g.faceAttributes = reader.skip(g.faceCount, 4, "part attributes");
    reader.pad("part attributes");
}

void readSortNodes(CBlockReader& reader, CModelBlock& block)
{
    const std::uint32_t count = reader.u32("sorting tree");
    const bool backLists = block.version >= 9;
    // Two children, four floats and the front count make 28 bytes, and the back count from version
    // 9 on makes 32. The lists come on top and are checked by skip.
    checkCount(reader, count, backLists ? 32 : 28, "sorting tree");
    block.sortNodes.resize(count);
    const std::uint32_t faces = block.ordered.faceCount;
    for (CBlockSortNode& node : block.sortNodes) {
        node.front = reader.u32("sorting node");
        node.back = reader.u32("sorting node");
        node.a = reader.f32("sorting node");
        node.b = reader.f32("sorting node");
        node.c = reader.f32("sorting node");
        node.d = reader.f32("sorting node");
        // Versions before 9 store d with the opposite sign; flipping it gives the planes of all
        // versions one convention.
        if (block.version < 9)
            node.d = -node.d;
        node.frontCount = reader.u32("sorting node");
        // The lists hold 16-bit face numbers and are not padded one by one, so later nodes may
        // start off a four-byte boundary. readOrderedSet realigns once after the whole tree.
        node.frontList = reader.skip(node.frontCount, 2, "sorting node front list");
        if (backLists) {
            node.backCount = reader.u32("sorting node");
            node.backList = reader.skip(node.backCount, 2, "sorting node back list");
        }
        for (const auto& [list, n] : {std::pair{node.frontList, node.frontCount}, std::pair{node.backList, node.backCount}})
            for (std::uint32_t i = 0; i < n; ++i)
                if (loadU16(reader.at(list + 2 * std::size_t(i))) >= faces)
                    reader.fail("sorting node lists a face out of range");
        // A child may be a node not read yet, so it is compared with the full count.
        if ((node.front != kNoChild && node.front >= count) || (node.back != kNoChild && node.back >= count))
            reader.fail("sorting node child out of range");
    }
    if (count == 0)
        return;
    // A tree: every node is reached once from the root, and the lists the
    // walk emits (one per node) fit the face count.
    std::vector<std::uint8_t> seen(count, 0);
    // An explicit stack, so the depth of a tree in the file cannot exhaust the call stack.
    std::vector<std::uint32_t> stack{0};
    std::uint64_t emitted = 0;
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        // Catches cycles as well as shared children, and so bounds the loop to one pass per node.
        if (seen[i])
            reader.fail("sorting node reached twice");
        seen[i] = 1;
        const CBlockSortNode& node = block.sortNodes[i];
        // Just one of a node's two lists is used in a walk, so the longer one counts: lists of 3
        // and 5 add 5. The total then holds for either choice.
        emitted += std::max(node.frontCount, node.backCount);
        if (emitted > faces)
            reader.fail("sorting tree lists more faces than the set has");
        if (node.front != kNoChild)
            stack.push_back(node.front);
        if (node.back != kNoChild)
            stack.push_back(node.back);
    }
}

void readOrderedSet(CBlockReader& reader, CModelBlock& block)
{
    CBlockGeometry& g = block.ordered;
    readVertices(reader, g, "ordered set");
    if (g.hasFaces()) {
        if (g.faceCount > kMaxOrderedFaces)
            reader.fail(format("ordered set has more than 10922 faces:", g.faceCount));
        g.indices = reader.skip(g.faceCount, 6, "ordered faces");
        reader.pad("ordered faces");
        checkIndices(reader, g, "ordered set");
        g.faceAttributes = reader.skip(g.faceCount, 4, "ordered subsets");
        reader.pad("ordered subsets");
        // Read after the face count is known, because the lists in the nodes are checked against
        // it.
        readSortNodes(reader, block);
    }
    reader.pad("ordered set");
}

} // namespace

void throwBadModelData(const std::string& file, const std::string& what)
{
    throw std::runtime_error("Bad model data in \"" + file + "\": " + what);
}

std::uint32_t CBlockReader::u32(const char* what)
{
    if (remaining() < 4)
        fail(std::string("truncated ") + what);
    const std::uint32_t v = loadU32(data + position);
    position += 4;
    return v;
}

float CBlockReader::f32(const char* what)
{
    // Copies the bits without converting the number: 0x3F800000 becomes 1.0f.
    const std::uint32_t bits = u32(what);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

std::size_t CBlockReader::skip(std::uint64_t count, std::uint64_t elementSize, const char* what)
{
    // Divided, not multiplied: a count of width x height texels can pass
    // 2^62, and its product would wrap to a small size.
    if (elementSize != 0 && count > remaining() / elementSize)
        fail(std::string("truncated ") + what);
    // Cannot wrap here: either count is at most remaining() / elementSize, or the element size is
    // 0 and so is the product.
    const std::uint64_t bytes = count * elementSize;
    const std::size_t start = position;
    position += static_cast<std::size_t>(bytes);
    return start;
}

void CBlockReader::pad(const char* what)
{
    // Rounds up to a multiple of four from the start of the window: 18 becomes 20, and 20 stays.
    const std::size_t to = (position + 3) & ~std::size_t(3);
    if (to > size)
        fail(std::string("truncated ") + what);
    position = to;
}

CModelBlock readModelBlock(const std::uint8_t* data, std::size_t size, const std::string& file)
{
    CBlockReader reader(data, size, file);
    CModelBlock block;
    block.version = reader.u32("header");
    // Before version 12 no part count is stored and there is exactly one part.
    const std::uint32_t partCount = block.version >= 12 ? reader.u32("header") : 1;
    // The smallest part is 12 bytes: vertex count, format and face count.
    checkCount(reader, partCount, 12, "parts");
    block.parts.resize(partCount);
    for (CBlockGeometry& part : block.parts)
        readPart(reader, block.version, part);

    readOrderedSet(reader, block);

    block.collisionSection = reader.tell();
    const std::uint32_t nodeCount = reader.u32("collision tree");
    checkCount(reader, nodeCount, 28, "collision tree");
    block.collisionNodes.resize(nodeCount);
    for (CBlockTreeNode& node : block.collisionNodes) {
        node.front = reader.u32("collision node");
        node.back = reader.u32("collision node");
        node.a = reader.f32("collision node");
        node.b = reader.f32("collision node");
        node.c = reader.f32("collision node");
        node.d = reader.f32("collision node");
        if (block.version < 9)
            node.d = -node.d;
        node.content = reader.u32("collision node");
        if ((node.front != kNoChild && node.front >= nodeCount) || (node.back != kNoChild && node.back >= nodeCount))
            reader.fail("collision node child out of range");
    }
    // Runs once all nodes are in, as it follows child numbers as indices and relies on the range
    // check above.
    checkCollisionTree(reader, block.collisionNodes);
    reader.pad("collision tree");

    const std::uint32_t subsetCount = reader.u32("subsets");
    const bool longSubsets = block.version >= 8;
    // The long form has nine four-byte fields, the short form three.
    checkCount(reader, subsetCount, longSubsets ? 36 : 12, "subsets");
    block.subsets.resize(subsetCount);
    for (CBlockSubset& s : block.subsets) {
        if (longSubsets) {
            // A negative part number is read as part 0.
            s.part = std::max(reader.i32("subset"), 0);
            s.material = reader.u32("subset");
            s.colourMode = reader.i32("subset");
            s.x = reader.f32("subset");
            s.y = reader.f32("subset");
            s.z = reader.f32("subset");
            s.w = reader.f32("subset");
            s.pairCount = 2;
            s.pair = reader.skip(2, 4, "subset");
        } else {
            // The first field of the short form is read just to step over it; these versions have
            // a single part, number 0.
            reader.u32("subset");
            s.part = 0;
            s.material = reader.u32("subset");
            s.colourMode = reader.i32("subset");
            s.w = -FLT_MAX;
            s.pairCount = -1;
        }
    }
    reader.pad("subsets");
    // The subset numbers of the ordered faces were read before the subset count, so they can be
    // checked no earlier than here.
    if (block.ordered.hasFaces())
        for (std::uint32_t i = 0; i < block.ordered.faceCount; ++i)
            if (loadU32(reader.at(block.ordered.faceAttributes + 4 * std::size_t(i))) >= subsetCount)
                reader.fail("ordered face names a subset out of range");

    const std::uint32_t lightmapCount = reader.u32("lightmaps");
    checkCount(reader, lightmapCount, 8, "lightmaps");
    block.lightmaps.resize(lightmapCount);
    for (CBlockLightmap& map : block.lightmaps) {
        map.width = reader.u32("lightmap");
        map.height = reader.u32("lightmap");
        // The product is formed in 64 bits; in 32 bits, 65536 x 65536 would wrap to 0 and pass as
        // an empty map.
        map.texels = reader.skip(std::uint64_t(map.width) * map.height, 4, "lightmap texels");
    }
    return block;
}

void checkCollisionTree(CBlockReader& reader, const std::vector<CBlockTreeNode>& nodes)
{
    // Depth first with the nodes of the current root path marked: a child
    // on the path is a cycle; a node finished before is shared, and fine.
    enum : std::uint8_t { Unseen = 0, OnPath = 1, Done = 2 };
    if (nodes.empty())
        return;
    std::vector<std::uint8_t> state(nodes.size(), Unseen);
    std::vector<std::uint32_t> height(nodes.size(), 0);
    // next tells how far a node has got: 0 front child due, 1 back child due, 2 both taken.
    struct CFrame {
        std::uint32_t node;
        int next;
    };
    std::vector<CFrame> path{{0, 0}};
    state[0] = OnPath;
    while (!path.empty()) {
        CFrame& top = path.back();
        // Both children are finished by now, so their heights are final. A leaf gets 1, and a node
        // above children of height 1 and 3 gets 4.
        if (top.next == 2) {
            state[top.node] = Done;
            const CBlockTreeNode& done = nodes[top.node];
            std::uint32_t h = 0;
            for (std::uint32_t child : {done.front, done.back})
                if (child != kNoChild)
                    h = std::max(h, height[child]);
            height[top.node] = h + 1;
            if (height[top.node] > kMaxTreeDepth)
                reader.fail("collision tree is deeper than 4096 nodes");
            path.pop_back();
            continue;
        }
        const CBlockTreeNode& node = nodes[top.node];
        const std::uint32_t child = top.next++ == 0 ? node.front : node.back;
        // A finished child keeps its height and is not walked again, so shared subtrees do not
        // multiply the work.
        if (child == kNoChild || state[child] == Done)
            continue;
        if (state[child] == OnPath)
            reader.fail("collision tree has a cycle");
        state[child] = OnPath;
        // push_back may move the frames, so top must not be used after this.
        path.push_back({child, 0});
    }
}

void checkMergeSource(const CModelBlock& block, const std::string& file)
{
    if (block.parts.size() != 1)
        throwBadModelData(file, format("merge source has parts:", block.parts.size()));
    const CBlockGeometry& part = block.parts[0];
    // Both counts zero is accepted: an empty part is a valid merge source.
    if ((part.vertexCount == 0) != (part.faceCount == 0))
        throwBadModelData(file, "merge source has vertices without faces or faces without vertices");
    // Tested just when there are vertices, as the format of an empty part is not checked on
    // reading.
    if (part.vertexCount != 0 && part.stride < kMinMergeStride)
        throwBadModelData(file, format("merge source has a vertex stride below 36:", part.stride));
    if (block.ordered.vertexCount != 0 || block.ordered.faceCount != 0)
        throwBadModelData(file, "merge source has ordered faces");
}

} // namespace Brak
