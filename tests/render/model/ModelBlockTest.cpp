// The model-group data block: layouts of versions 7 to 12 and the refusal
// of corrupt and hostile blocks.
#include "engine/render/model/ModelBlock.h"
#include "tests/core/scenefile/ModelBlockBytes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <stdexcept>

using namespace Brak;
using namespace modelbytes;

namespace {

// The path is never opened here; it is the name that the error messages quote.
CModelBlock read(const std::string& bytes)
{
    return readModelBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "ships/boat.bsc");
}

// Copies the bytes because an offset in the block need not be aligned for a 32-bit read. The
// caller must leave at least four bytes after the offset.
std::uint32_t wordAt(const std::string& bytes, std::size_t offset)
{
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// One part with two quads (attributes 0, 1), an ordered set of two faces
// split by the plane z = 1 (front list face 0, back list face 1), a
// one-node collision tree, two subsets and a 2 x 1 lightmap.
CBlock sampleBlock(std::uint32_t version)
{
    CBlock b;
    b.version = version;
    b.parts.resize(1);
    addQuad(b.parts[0], 0, 0, 1, 1, 0, 0);
    addQuad(b.parts[0], 1, 0, 2, 1, 0, 1);
    // Two quads use vertices 0 to 7. With this one, 8 is the highest legal index and 9 the first
    // that must be refused.
    b.parts[0].vertices.insert(b.parts[0].vertices.end(), {5, 6, -7}); // a ninth vertex, unused
    // Both faces use the same three vertices with opposite winding.
    b.ordered.indices = {0, 1, 2, 2, 1, 0};
    b.ordered.vertices = {0, 0, 0, 0, 1, 0, 1, 1, 2};
    // These are subset numbers, so they must stay below the two subsets added further down.
    b.ordered.attributes = {1, 0};
    CSortNode node;
    node.c = 1;
    node.d = -1;
    node.frontList = {0};
    node.backList = {1};
    b.sortNodes = {node};
    CTreeNode leaf;
    leaf.a = 1;
    leaf.d = 2;
    leaf.content = 7;
    b.tree = {leaf};
    // The fields get different numbers, so that two of them read in the wrong order would show.
    CSubset s0;
    s0.part = 0;
    s0.material = 3;
    s0.colourMode = -2;
    s0.x = 1;
    s0.y = 2;
    s0.z = 3;
    s0.w = 4;
    s0.pairFirst = 11;
    s0.pairSecond = 12;
    CSubset s1 = s0;
    s1.material = 4;
    s1.colourMode = -1;
    b.subsets = {s0, s1};
    // Two texels of four bytes each, 8 bytes in all.
    b.lightmaps = {{2, 1, {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0}}};
    return b;
}

} // namespace

TEST(ModelBlock, VersionsSevenToTwelve)
{
    for (std::uint32_t version = 7; version <= 12; ++version) {
        SCOPED_TRACE(version);
        const std::string bytes = buildBlock(sampleBlock(version));
        const CModelBlock b = read(bytes);
        EXPECT_EQ(b.version, version);
        ASSERT_EQ(b.parts.size(), 1u);
        const CBlockGeometry& part = b.parts[0];
        // Four vertices for each quad and the unused one; two faces per quad; three floats of 4
        // bytes per vertex.
        EXPECT_EQ(part.vertexCount, 9u);
        EXPECT_EQ(part.faceCount, 4u);
        EXPECT_EQ(part.stride, 12u);
        // Header: version, then the part count from 12 on.
        const std::size_t partStart = version >= 12 ? 8 : 4;
        // Two words of the part come before its vertices, so they start at 16 in version 12 and at
        // 12 in the earlier ones.
        EXPECT_EQ(part.vertices, partStart + 8);
        // 9 vertices of 12 bytes, face count, 24 indices of 2 bytes.
        EXPECT_EQ(part.indices, partStart + 8 + 108 + 4);
        // The 12-byte face records only from version 10.
        EXPECT_EQ(part.faceRecords != 0, version >= 10);
        // Four faces have 12 indices, 24 bytes. In version 12 the indices start at 128 and the
        // attributes at 128 + 24 + 48 = 200; in version 9 at 124 and 148.
        EXPECT_EQ(part.faceAttributes, part.indices + 24 + (version >= 10 ? 48 : 0));
        // One word per face, so 8 bytes on is the third face, the first of the second quad.
        EXPECT_EQ(wordAt(bytes, part.faceAttributes + 8), 1u);

        // The ordered set never has face records; its list starts right
        // after the padded indices.
        const CBlockGeometry& set = b.ordered;
        EXPECT_EQ(set.vertexCount, 3u);
        EXPECT_EQ(set.faceCount, 2u);
        // Six indices take 12 bytes, already a multiple of 4, so no padding comes in between here.
        EXPECT_EQ(set.faceAttributes, set.indices + 12);
        // Offset 0 means that there are no records; the block's version word stands there, so it
        // can never be a real position.
        EXPECT_EQ(set.faceRecords, 0u);
        ASSERT_EQ(b.sortNodes.size(), 1u);
        const CBlockSortNode& node = b.sortNodes[0];
        EXPECT_EQ(node.front, kNoChild);
        EXPECT_FLOAT_EQ(node.c, 1);
        EXPECT_FLOAT_EQ(node.d, -1); // stored negated below 9, read back true
        EXPECT_EQ(node.frontCount, 1u);
        // Back lists are read only from version 9 on; before that the count stays 0.
        EXPECT_EQ(node.backCount, version >= 9 ? 1u : 0u);

        ASSERT_EQ(b.collisionNodes.size(), 1u);
        EXPECT_FLOAT_EQ(b.collisionNodes[0].d, 2);
        EXPECT_EQ(b.collisionNodes[0].content, 7u);
        EXPECT_EQ(b.collisionSection % 4, 0u);

        ASSERT_EQ(b.subsets.size(), 2u);
        const CBlockSubset& s = b.subsets[0];
        EXPECT_EQ(s.material, 3u);
        EXPECT_EQ(s.colourMode, -2);
        EXPECT_EQ(b.subsets[1].material, 4u);
        // Before version 8 a subset has neither a part index, nor the vector, nor the pair, so the
        // reader fills in defaults: part 0, pair count -1 and -FLT_MAX.
        if (version < 8) {
            EXPECT_EQ(s.part, 0);
            EXPECT_EQ(s.pairCount, -1);
            EXPECT_EQ(s.w, -FLT_MAX);
        } else {
            EXPECT_EQ(s.pairCount, 2);
            EXPECT_FLOAT_EQ(s.x, 1);
            EXPECT_FLOAT_EQ(s.w, 4);
            // The pair is given as an offset into the block, with its two words next to each
            // other.
            EXPECT_EQ(wordAt(bytes, s.pair), 11u);
            EXPECT_EQ(wordAt(bytes, s.pair + 4), 12u);
        }

        ASSERT_EQ(b.lightmaps.size(), 1u);
        EXPECT_EQ(b.lightmaps[0].width, 2u);
        EXPECT_EQ(b.lightmaps[0].height, 1u);
        EXPECT_EQ(std::uint8_t(bytes[b.lightmaps[0].texels]), 0x10); // blue first
        EXPECT_EQ(std::uint8_t(bytes[b.lightmaps[0].texels + 6]), 0x60);
        // The lightmap ends the block, so its 8 bytes must reach exactly to the last byte.
        EXPECT_EQ(b.lightmaps[0].texels + 8, bytes.size());
    }
}

TEST(ModelBlock, PartCountsAndOddLayouts)
{
    // Version 12 with no parts goes straight to the ordered set.
    CBlock none = sampleBlock(12);
    none.parts.clear();
    const CModelBlock b = read(buildBlock(none));
    EXPECT_TRUE(b.parts.empty());
    // The version and the part count, then the two words that come before the ordered set's
    // vertices.
    EXPECT_EQ(b.ordered.vertices, 8u + 8u);
    // Two parts, the first with vertices and no faces: nothing follows its
    // face count, and padding follows odd index counts.
    CBlock two = sampleBlock(12);
    CGeometry bare;
    bare.vertices = {1, 2, 3};
    two.parts.insert(two.parts.begin(), bare);
    // The sample part moved to index 1 when the bare one was put in front. It keeps a single face
    // here: three indices, 6 bytes, padded to 8.
    two.parts[1].indices.resize(3);
    two.parts[1].attributes.resize(1);
    const CModelBlock t = read(buildBlock(two));
    ASSERT_EQ(t.parts.size(), 2u);
    EXPECT_FALSE(t.parts[0].hasFaces());
    // Header, the first part's two words, its one vertex, its face count of 0, and the second
    // part's two words: 40.
    EXPECT_EQ(t.parts[1].vertices, 8u + 8u + 12u + 4u + 8u);
    EXPECT_EQ(t.parts[1].faceAttributes % 4, 0u);
    // A negative part index reads as 0; an ordered set without vertices
    // has no index, subset or node data.
    CBlock eight = sampleBlock(8);
    // Uses version 8 because earlier blocks have no part index to read.
    eight.subsets[1].part = -5;
    eight.ordered = CGeometry();
    // A face count with no vertices behind it: the reader must not go looking for face data.
    eight.ordered.faceCount = 4;
    const CModelBlock e = read(buildBlock(eight));
    EXPECT_EQ(e.subsets[1].part, 0);
    EXPECT_FALSE(e.ordered.hasFaces());
    EXPECT_TRUE(e.sortNodes.empty());
    // The collision tree does not depend on the ordered set and is still read.
    EXPECT_EQ(e.collisionNodes.size(), 1u);
}

TEST(ModelBlock, TruncatedAnywhereIsRefused)
{
    for (std::uint32_t version : {7u, 9u, 12u}) {
        const std::string bytes = buildBlock(sampleBlock(version));
        // Tries each proper prefix, from the empty block to one byte short. The complete block is
        // left out, as it is legal.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            SCOPED_TRACE(testing::Message() << "version " << version << " size " << size);
            EXPECT_THROW(read(bytes.substr(0, size)), std::runtime_error);
        }
    }
}

TEST(ModelBlock, HostileBlocksAreRefusedNamingTheFile)
{
    struct CCase {
        const char* what;
        // Edits the sample before it is turned into bytes. The count fields replace the written
        // count only, so the data behind them stays as short as before.
        std::function<void(CBlock&)> change;
        const char* message;
    };
    // Several counts are picked to wrap in 32-bit arithmetic. 0xAAAAAAAB faces of 6 index bytes
    // make 0x400000002 bytes, which cut to 32 bits is 2 and would pass a bounds check, so sizes
    // must be compared without wrapping.
    const CCase cases[] = {
        {"part count overflows", [](CBlock& b) { b.partCount = 0x40000000; }, "truncated parts"},
        {"vertex bytes overflow", [](CBlock& b) { b.parts[0].vertexCount = 0xFFFFFFF0u; }, "more than 65535"},
        {"too many vertices", [](CBlock& b) { b.parts[0].vertexCount = 70000; }, "more than 65535"},
        {"face bytes overflow", [](CBlock& b) { b.parts[0].faceCount = 0xAAAAAAABu; }, "truncated part faces"},
        {"no position", [](CBlock& b) { b.parts[0].fvf = 0x010; }, "without a position"},
        {"face index out of range", [](CBlock& b) { b.parts[0].indices[4] = 9; }, "face index out of range"},
        {"ordered index out of range", [](CBlock& b) { b.ordered.indices[0] = 3; }, "face index out of range"},
        {"too many ordered faces",
            [](CBlock& b) {
                // One face over the limit, with 32769 indices. Index 0 and subset 0 are both
                // legal, so the count is the only thing wrong.
                b.ordered.indices.assign(3 * 10923, 0);
                b.ordered.attributes.assign(10923, 0);
            },
            "more than 10922 faces"},
        {"ordered subset out of range", [](CBlock& b) { b.ordered.attributes[1] = 2; }, "subset out of range"},
        {"sort node count overflows", [](CBlock& b) { b.sortNodeCount = 0x80000000u; }, "truncated sorting tree"},
        {"sort child out of range", [](CBlock& b) { b.sortNodes[0].front = 1; }, "child out of range"},
        {"sort node reached twice",
            [](CBlock& b) {
                b.sortNodes.resize(2);
                // The lists are emptied so that faces cannot be the reason for the refusal, only
                // the two links to node 1.
                b.sortNodes[0].frontList = {};
                b.sortNodes[0].backList = {};
                b.sortNodes[0].front = 1;
                b.sortNodes[0].back = 1;
            },
            "reached twice"},
        {"sort cycle", [](CBlock& b) { b.sortNodes[0].back = 0; }, "reached twice"},
        {"sort list face out of range", [](CBlock& b) { b.sortNodes[0].frontList = {2}; }, "face out of range"},
        {"sort lists exceed the faces",
            [](CBlock& b) {
                b.sortNodes[0].frontList = {0, 1};
                // The copy is taken before the link is set, so node 1 has no child and the tree
                // has no cycle. Each node lists three faces, six in all, against two in the set.
                b.sortNodes.push_back(b.sortNodes[0]);
                b.sortNodes[0].front = 1;
            },
            "more faces than the set has"},
        {"tree count overflows", [](CBlock& b) { b.treeNodeCount = 0x24924925u; }, "truncated collision tree"},
        {"tree child out of range", [](CBlock& b) { b.tree[0].back = 1; }, "child out of range"},
        {"tree cycle",
            [](CBlock& b) {
                b.tree.resize(3);
                b.tree[0].front = 1;
                b.tree[0].back = 2;
                // Nodes 0 and 1 both lead to node 2, which a collision tree may do; the link from
                // 2 back to 0 is what closes the cycle.
                b.tree[1].front = 2;
                b.tree[2].back = 0;
            },
            "cycle"},
        {"subset count overflows", [](CBlock& b) { b.subsetCount = 0x071C71C8u; }, "truncated subsets"},
        {"lightmap bytes overflow",
            [](CBlock& b) {
                // The product is 2 to the power of 32, which is 0 in 32 bits and would ask for no
                // texels at all.
                b.lightmaps[0].width = 0x10000;
                b.lightmaps[0].height = 0x10000;
            },
            "truncated lightmap texels"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sample for each case, so one change never adds to another.
        CBlock b = sampleBlock(12);
        c.change(b);
        try {
            read(buildBlock(b));
            ADD_FAILURE() << "not refused";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("Bad model data in \"ships/boat.bsc\": ", 0), 0u) << text;
            // The right words show that the intended check refused the block, and not some other
            // one that happened to come first.
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
    }
}

TEST(ModelBlock, SharedCollisionNodesPassAndDeepTreesAreRefused)
{
    CBlock shared = sampleBlock(12);
    shared.tree.resize(3);
    shared.tree[0].front = 1;
    shared.tree[0].back = 2;
    // Node 2 is now reached three times but never leads back, so this is sharing without a cycle.
    // A sorting tree would be refused for it.
    shared.tree[1].front = 2;
    shared.tree[1].back = 2;
    EXPECT_NO_THROW(read(buildBlock(shared)));

    CBlock deep = sampleBlock(12);
    // A single chain of 4097 nodes, one deeper than allowed.
    deep.tree.resize(4097);
    for (std::uint32_t i = 0; i + 1 < deep.tree.size(); ++i)
        deep.tree[i].front = i + 1;
    EXPECT_THROW(read(buildBlock(deep)), std::runtime_error);
    deep.tree.pop_back();
    // The new last node still points at the one just removed. Without this the block would be
    // refused for its child index, not accepted at a depth of 4096.
    deep.tree.back().front = kNone;
    EXPECT_NO_THROW(read(buildBlock(deep)));
}

TEST(ModelBlock, MergeSourcesAreNarrowed)
{
    // Starts from a block that is accepted, so each change below adds a single reason for refusal.
    auto source = [](std::function<void(CBlock&)> change) {
        CBlock b;
        b.version = 11;
        b.parts.resize(1);
        b.parts[0].fvf = kFvfLit;
        b.parts[0].floatsPerVertex = 9;
        addQuad(b.parts[0], 0, 0, 1, 1, 0, 0);
        change(b);
        return buildBlock(b);
    };
    auto check = [](const std::string& bytes) {
        checkMergeSource(read(bytes), "trees/pine.bsc");
    };
    EXPECT_NO_THROW(check(source([](CBlock&) {})));
    EXPECT_THROW(check(source([](CBlock& b) {
        // Version 12 is needed to store a part count; in version 11 there is always exactly one
        // part.
        b.version = 12;
        b.parts.push_back(b.parts[0]);
    })), std::runtime_error);
    EXPECT_THROW(check(source([](CBlock& b) {
        b.ordered.vertices = {0, 0, 0};
    })), std::runtime_error);
    EXPECT_THROW(check(source([](CBlock& b) { b.parts[0].indices.clear(); })), std::runtime_error);
    EXPECT_THROW(check(source([](CBlock& b) {
        b.parts[0].fvf = kFvfXyz;
        b.parts[0].floatsPerVertex = 3;
        // Four vertices of three floats, so the vertex count stays at 4 and the indices stay in
        // range under the narrower format.
        b.parts[0].vertices.resize(12);
    })), std::runtime_error);
}
