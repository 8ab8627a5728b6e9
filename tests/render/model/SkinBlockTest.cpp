// The skinned-mesh data block: its check against hostile data, the palette
// rule and the split of triangles between hardware blending and software
// skinning.
#include "engine/render/model/SkinBlock.h"
#include "SkinBlockBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>

using namespace Brak;
using namespace skinbytes;

namespace {

const char* const kFile = "ships/pilot.scn";

CSkinBlock read(const std::string& bytes)
{
    return readSkinBlock(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kFile);
}

// The refusal's text, or "" when the block passes.
std::string refusal(const std::string& bytes)
{
    try {
        read(bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The influences of each part vertex as bone -> weight, keyed by block vertex.
std::map<std::uint32_t, std::map<std::uint32_t, float>> partInfluences(const CSkinPart& part)
{
    std::map<std::uint32_t, std::map<std::uint32_t, float>> out;
    for (std::uint32_t b = 0; b < part.influences.size(); ++b)
        for (const CSkinInfluence& i : part.influences[b])
            out[part.vertices.at(i.vertex)][b] = i.weight;
    return out;
}

// A strip of two triangles over vertices 0..3, faces 0 (0, 1, 2) and 1
// (2, 1, 3), each other's neighbours: vertices 0 to 2 on bone 0, vertex 1
// also on bone 3, vertex 3 on bones 1 and 2.
CSkin mixed()
{
    CSkin s;
    s.addVertex(0, 0, 0);
    s.addVertex(0, 1, 0);
    s.addVertex(1, 0, 0);
    s.addVertex(1, 1, 0);
    s.addFace(0, 1, 2, 4);
    s.addFace(2, 1, 3, 7);
    s.adjacency = {kNone, 1, kNone, 0, kNone, kNone};
    for (std::uint32_t v : {0u, 1u, 2u})
        s.influence(0, v, 1);
    s.influence(1, 3, 0.5f);
    s.influence(2, 3, 0.5f);
    s.influence(3, 1, 0.25f);
    return s;
}

} // namespace

TEST(SkinBlock, ReadsTheLayout)
{
    const CSkin skin = chain();
    const std::string bytes = buildSkin(skin);
    const CSkinBlock b = read(bytes);
    EXPECT_EQ(b.fvf, kFvfColoured);
    EXPECT_EQ(b.stride, 28u);
    EXPECT_EQ(b.vertexCount, 30u);
    EXPECT_EQ(b.faceCount, 28u);
    EXPECT_EQ(b.vertices, 12u);
    EXPECT_EQ(b.indices, 12u + 30 * 28);
    EXPECT_EQ(b.attributes, b.indices + 28 * 6);
    EXPECT_EQ(b.adjacency, b.attributes + 28 * 4);
    ASSERT_EQ(b.boneCount(), 8u);
    EXPECT_EQ(b.index(4), 3u);
    EXPECT_EQ(b.attribute(3), 1u);
    EXPECT_EQ(b.bones[7].influenceCount, 6u);
    EXPECT_EQ(b.boneVertex(b.bones[7], 5), 29u);
    EXPECT_FLOAT_EQ(b.boneWeight(b.bones[7], 5), 0.75f);
    // Offsets first, then the bind matrices as stored.
    ASSERT_EQ(b.matrices.size(), 16u);
    EXPECT_FLOAT_EQ(b.matrices[8 + 3]._41, 3);
    EXPECT_FLOAT_EQ(b.matrices[3]._41, -3);
    EXPECT_FLOAT_EQ(b.matrices[3]._11, 1);
}

TEST(SkinBlock, UnalignedBlocksRead)
{
    // The fields are not padded: a block at an odd address reads as well.
    const std::string bytes = buildSkin(chain());
    std::string shifted = "x" + bytes;
    const auto* data = reinterpret_cast<const std::uint8_t*>(shifted.data()) + 1;
    const CSkinBlock b = readSkinBlock(data, bytes.size(), kFile);
    const CSkinSplit split = splitSkin(b, 8, 4);
    EXPECT_EQ(split.hardware.faces.size(), 28u);
    EXPECT_FLOAT_EQ(b.boneWeight(b.bones[1], 0), 0.25f);
}

TEST(SkinBlock, TruncationInEveryFieldIsRefused)
{
    const std::string bytes = buildSkin(mixed());
    ASSERT_EQ(refusal(bytes), "");
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        const std::string error = refusal(bytes.substr(0, size));
        EXPECT_EQ(error.rfind(std::string("Bad skin data in \"") + kFile + "\": truncated", 0), 0u) << error;
    }
}

TEST(SkinBlock, HostileBlocksAreRefused)
{
    const struct {
        const char* name;
        std::function<void(CSkin&)> edit;
        const char* what;
    } cases[] = {
        {"vertices past the window", [](CSkin& s) { s.vertexCount = 65535; }, "truncated vertices"},
        {"face sizes past 32 bits", [](CSkin& s) { s.faceCount = 0x80000000u; }, "truncated indices"},
        {"bone counts past 32 bits", [](CSkin& s) { s.boneCount = 0x40000000u; }, "truncated bones"},
        {"influence counts past 32 bits", [](CSkin& s) { s.bones[0].count = 0x40000000u; },
            "truncated influence vertices"},
        {"influence weights past the window", [](CSkin& s) { s.bones.back().count = 2; },
            "truncated influence weights"},
        {"too many bones",
            [](CSkin& s) {
                s.boneCount = 65537;
                s.bones.resize(65537);
            },
            "more than 65536 bones: 65537"},
        {"too many vertices", [](CSkin& s) { s.vertexCount = 65536; }, "more than 65535 vertices: 65536"},
        {"an index past the vertices", [](CSkin& s) { s.indices[4] = 4; }, "face 1 names vertex 4 of 4"},
        {"a bone vertex past the vertices", [](CSkin& s) { s.bones[2].vertices[0] = 4; },
            "bone 2 names vertex 4 of 4"},
        {"a singular bind matrix", [](CSkin& s) { s.bones[1].bind[10] = 0; },
            "bone 1 has a bind matrix without inverse"},
        {"a bind matrix with NaN", [](CSkin& s) { s.bones[3].bind[5] = std::numeric_limits<float>::quiet_NaN(); },
            "bone 3 has a bind matrix without inverse"},
        {"an infinite bind matrix",
            [](CSkin& s) { s.bones[0].bind[12] = std::numeric_limits<float>::infinity(); },
            "bone 0 has a bind matrix without inverse"},
        {"an inverse past the float range", [](CSkin& s) { s.bones[0].bind = {1e-39f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; },
            "bone 0 has a bind matrix without inverse"},
        {"transformed positions", [](CSkin& s) { s.fvf = 0x004 | 0x010; }, "vertex format 20 has no XYZ position"},
        {"blend weights in the vertices", [](CSkin& s) { s.fvf = 0x006 | 0x010; }, "vertex format 22 has no XYZ position"},
        {"no position", [](CSkin& s) { s.fvf = 0x010; }, "vertex format 16 has no XYZ position"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSkin skin = mixed();
        c.edit(skin);
        const std::string error = refusal(buildSkin(skin));
        EXPECT_EQ(error.rfind(std::string("Bad skin data in \"") + kFile + "\": " + c.what, 0), 0u) << error;
    }
}

TEST(SkinBlock, SmallBonesAndEmptyPartsPass)
{
    // No tolerance on the determinant: a bone scaled by 1e-3 (determinant
    // 1e-9) inverts.
    CSkin skin = mixed();
    skin.bones[0].bind = {1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0, 5, 0, 0, 1};
    const std::string bytes = buildSkin(skin);
    const CSkinBlock b = read(bytes);
    EXPECT_NEAR(b.matrices[0]._11, 1000, 1e-2);
    EXPECT_NEAR(b.matrices[0]._41, -5000, 1e-1);

    // No faces, no bones: nothing to build, nothing refused.
    CSkin empty;
    empty.addVertex(0, 0, 0);
    const std::string none = buildSkin(empty);
    const CSkinSplit split = splitSkin(read(none), 0, 4);
    EXPECT_TRUE(split.hardware.empty());
    EXPECT_TRUE(split.software.empty());
}

TEST(SkinBlock, PaletteSize)
{
    const struct {
        std::uint32_t maxIndex;
        std::uint32_t bones;
        std::uint32_t palette;
    } cases[] = {
        {0, 20, 0}, {11, 20, 6}, {255, 20, 20}, {9, 20, 0}, {63, 8, 8}, {0xFFFFFFFFu, 100, 100},
        {11, 5, 0}, {63, 5, 0}, {255, 5, 0}, {0, 5, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(skinPaletteSize(c.maxIndex, c.bones), c.palette) << c.maxIndex << " with " << c.bones << " bones";
}

TEST(SkinBlock, TrianglesSplitByTheirInfluenceCount)
{
    // Face 0: bone set {0, 3}, largest corner 2 (vertex 1); face 1: bone
    // set {0, 1, 2, 3}, largest corner 2.
    const struct {
        std::uint32_t palette;
        std::uint32_t maxMatrices;
        std::vector<std::uint32_t> hardware; // block faces
        std::vector<std::uint32_t> software;
    } cases[] = {
        {6, 4, {0, 1}, {}},
        {6, 2, {0, 1}, {}},
        {6, 1, {}, {0, 1}},
        {0, 4, {0, 1}, {}},
        {0, 2, {0}, {1}},
        {0, 3, {0}, {1}},
        {0, 1, {}, {0, 1}},
        {0, 0, {}, {0, 1}},
        {6, 0, {}, {0, 1}},
    };
    const std::string bytes = buildSkin(mixed());
    const CSkinBlock block = read(bytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "palette " << c.palette << ", matrices " << c.maxMatrices);
        const CSkinSplit split = splitSkin(block, c.palette, c.maxMatrices);
        EXPECT_EQ(split.hardware.faces, c.hardware);
        EXPECT_EQ(split.software.faces, c.software);
        // A part without triangles is empty through and through.
        for (const CSkinPart* part : {&split.hardware, &split.software}) {
            if (!part->faces.empty())
                continue;
            EXPECT_TRUE(part->vertices.empty());
            EXPECT_TRUE(part->indices.empty());
            for (const auto& list : part->influences)
                EXPECT_TRUE(list.empty());
        }
        EXPECT_EQ(split.softwareBones.empty(), c.software.empty());
    }
}

TEST(SkinBlock, NoBlendMatricesSendWeightedTrianglesToSoftware)
{
    // Face 0 has no influences at all, face 1 one corner on bone 0.
    CSkin skin;
    for (int v = 0; v < 5; ++v)
        skin.addVertex(float(v), float(v % 2), 0);
    skin.addFace(0, 1, 2);
    skin.addFace(2, 3, 4);
    skin.influence(0, 4, 1);
    const std::string bytes = buildSkin(skin);
    const CSkinBlock block = read(bytes);
    for (std::uint32_t palette : {0u, 6u}) {
        const CSkinSplit split = splitSkin(block, palette, 0);
        EXPECT_EQ(split.hardware.faces, std::vector<std::uint32_t>{0});
        EXPECT_EQ(split.software.faces, std::vector<std::uint32_t>{1});
        EXPECT_EQ(split.softwareBones, std::vector<std::uint32_t>{0});
    }
}

TEST(SkinBlock, SharedVerticesKeepTheirInfluencesInBothParts)
{
    const std::string bytes = buildSkin(mixed());
    const CSkinBlock block = read(bytes);
    const CSkinSplit split = splitSkin(block, 0, 3);
    // Hardware: face 0 (vertices 0, 1, 2); software: face 1 (2, 1, 3).
    EXPECT_EQ(split.hardware.vertices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(split.software.vertices, (std::vector<std::uint32_t>{2, 1, 3}));
    EXPECT_EQ(split.software.indices, (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(split.software.attributes, std::vector<std::uint32_t>{7});
    EXPECT_EQ(split.hardware.attributes, std::vector<std::uint32_t>{4});
    const auto hardware = partInfluences(split.hardware);
    const auto software = partInfluences(split.software);
    // Vertex 1 on bones 0 and 3 in both parts; vertex 2 on bone 0 in both.
    const std::map<std::uint32_t, float> vertex1{{0, 1.0f}, {3, 0.25f}};
    EXPECT_EQ(hardware.at(1), vertex1);
    EXPECT_EQ(software.at(1), vertex1);
    EXPECT_EQ(hardware.at(2), (std::map<std::uint32_t, float>{{0, 1.0f}}));
    EXPECT_EQ(software.at(2), (std::map<std::uint32_t, float>{{0, 1.0f}}));
    EXPECT_EQ(software.at(3), (std::map<std::uint32_t, float>{{1, 0.5f}, {2, 0.5f}}));
    // Software bones in ascending bone number within the triangle.
    EXPECT_EQ(split.softwareBones, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // The faces were neighbours: across the parts' border none remains.
    EXPECT_EQ(split.hardware.adjacency, (std::vector<std::uint32_t>{kNone, kNone, kNone}));
    EXPECT_EQ(split.software.adjacency, (std::vector<std::uint32_t>{kNone, kNone, kNone}));
}

TEST(SkinBlock, AdjacencyIsRenumberedAndBadEntriesDropped)
{
    // The chain in hardware: neighbours keep their numbers; entries at or
    // past the face count become "no neighbour".
    CSkin skin = chain();
    skin.adjacency.assign(skin.indices.size(), kNone);
    skin.adjacency[0] = 1;
    skin.adjacency[1] = 28;
    skin.adjacency[2] = 0xFFFFFFFEu;
    skin.adjacency[3] = 0;
    const std::string bytes = buildSkin(skin);
    const CSkinSplit split = splitSkin(read(bytes), 8, 4);
    ASSERT_EQ(split.hardware.adjacency.size(), 84u);
    EXPECT_EQ(split.hardware.adjacency[0], 1u);
    EXPECT_EQ(split.hardware.adjacency[1], kNone);
    EXPECT_EQ(split.hardware.adjacency[2], kNone);
    EXPECT_EQ(split.hardware.adjacency[3], 0u);

    // In software after the hardware faces: numbers of the software part.
    CSkin both = mixed();
    both.addVertex(2, 0, 0);
    both.addFace(2, 3, 4);
    both.influence(1, 4, 1);
    both.influence(2, 4, 1);
    both.adjacency = {kNone, 1, kNone, 0, 2, kNone, kNone, 1, 99};
    const std::string moreBytes = buildSkin(both);
    const CSkinSplit more = splitSkin(read(moreBytes), 0, 2);
    EXPECT_EQ(more.software.faces, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(more.software.adjacency, (std::vector<std::uint32_t>{kNone, 1, kNone, kNone, 0, kNone}));
}

TEST(SkinBlock, RepeatedPairsKeepTheLaterWeight)
{
    CSkin skin = mixed();
    skin.influence(1, 3, 0.75f); // vertex 3 on bone 1 again
    const std::string bytes = buildSkin(skin);
    const CSkinSplit split = splitSkin(read(bytes), 0, 4);
    const auto hardware = partInfluences(split.hardware);
    EXPECT_EQ(hardware.at(3), (std::map<std::uint32_t, float>{{1, 0.75f}, {2, 0.5f}}));
    // One entry a vertex and bone.
    EXPECT_EQ(split.hardware.influences[1].size(), 1u);
}

TEST(SkinBlock, PalettesTooSmallForATriangleSendItToSoftware)
{
    // Every corner on three bones of its own: the largest corner count is
    // 3, but the triangle needs 9 matrices, more than a palette of 6.
    CSkin skin;
    for (int v = 0; v < 3; ++v)
        skin.addVertex(float(v), float(v % 2), 0);
    skin.addFace(0, 1, 2);
    for (std::uint32_t v = 0; v < 3; ++v)
        for (std::uint32_t k = 0; k < 3; ++k)
            skin.influence(3 * v + k, v, 1.0f / 3);
    const std::string bytes = buildSkin(skin);
    const CSkinBlock block = read(bytes);
    EXPECT_EQ(splitSkin(block, 6, 4).software.faces, std::vector<std::uint32_t>{0});
    EXPECT_EQ(splitSkin(block, 9, 4).hardware.faces, std::vector<std::uint32_t>{0});
}

TEST(SkinBlock, TheChainFixtures)
{
    // The chain: two influences a vertex, all in hardware with a palette
    // or plain blending (at most three bones a triangle), all in software
    // without blend matrices.
    const std::string bytes = buildSkin(chain());
    const CSkinBlock block = read(bytes);
    EXPECT_EQ(skinPaletteSize(63, block.boneCount()), 8u);
    EXPECT_EQ(splitSkin(block, 8, 4).hardware.faces.size(), 28u);
    EXPECT_EQ(splitSkin(block, 0, 4).hardware.faces.size(), 28u);
    const CSkinSplit software = splitSkin(block, 8, 0);
    EXPECT_EQ(software.software.faces.size(), 28u);
    EXPECT_EQ(software.software.vertices.size(), 30u);
    EXPECT_EQ(software.softwareBones, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    // One influence a vertex: a palette of 6 holds every bone.
    const std::string single = buildSkin(oneInfluence());
    const CSkinBlock one = read(single);
    EXPECT_EQ(skinPaletteSize(63, one.boneCount()), 6u);
    const CSkinSplit split = splitSkin(one, 6, 1);
    EXPECT_EQ(split.hardware.faces.size(), 12u);
    EXPECT_TRUE(split.software.empty());
}
