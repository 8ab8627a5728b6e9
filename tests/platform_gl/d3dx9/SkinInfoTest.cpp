// Skin information on a headless device: conversions into blended meshes
// (bone combinations, copied vertices, blend data) and remapping after an
// in-place optimisation.
#include "../d3d9/DeviceFixture.h"

#include "platform/d3dx9/D3DXSkin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using testsupport::colourNear;

namespace {

// Marks an unused bone slot in a combination record and a triangle edge without a neighbour in
// adjacency data. The tests compare both kinds of entry against this one value.
constexpr DWORD kNone = 0xFFFFFFFFu;
constexpr DWORD kConvertOptions = D3DXMESH_MANAGED | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE; // 0x6000220

// The members follow the order kFvf prescribes: 12 bytes of position, 12 of normal and 8 of
// texture coordinates, 32 in all. Meshes are filled from arrays of this struct with a plain
// memcpy, so struct and format must change together. The conversion check also relies on n and uv
// being adjacent, because it compares them as one block of 20 bytes.
struct Vertex {
    float p[3];
    float n[3];
    float uv[2];
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

using Influences = std::vector<std::map<DWORD, float>>;

// A strip of four quads over vertices 0..4 (top) and 5..9 (bottom), then a
// lone triangle 10..12 without bones, and a face 9 across the strip.
// Faces 2q and 2q+1 make quad q. Bone sets: f0 f1 {0,1}; f2 {0,1,2}; f3
// {1,2}; f4..f6 {2,3}; f7 {3}; f8 none; f9 {0,2,3}. Vertex 1 has a weight
// below the minimum (0.02) on bone 2, which the conversions drop.
struct StripFixture {
    std::vector<Vertex> vertices;
    std::vector<WORD> indices;
    // One id per face, deliberately out of order: faces 0 to 3 and 9 carry 7, faces 4 to 8 carry
    // 2. Sorting by attribute therefore has to move faces, and the face remap is not the identity.
    std::vector<DWORD> attributes;
    // Indexed by vertex, then by bone. An empty map is a vertex without bones, which holds for 4
    // and 9 inside the strip as well as for 10 to 12.
    Influences influences;
    static constexpr DWORD kBones = 4;

    StripFixture()
    {
        for (int v = 0; v < 13; ++v) {
            Vertex vertex{};
            vertex.p[0] = v < 10 ? float(v % 5) : float(v - 10);
            vertex.p[1] = v < 5 ? 1.0f : v < 10 ? 0.0f : 3.0f;
            // A different depth for each vertex keeps all positions distinct, so matching by
            // position with an epsilon of 0 joins only corners that use the same index. The steps
            // of 1/8 here and of 1/16 and 1/32 below are exact in a float.
            vertex.p[2] = 0.125f * float(v);
            vertex.n[2] = -1.0f;
            vertex.uv[0] = float(v) / 16.0f;
            vertex.uv[1] = 1.0f - float(v) / 32.0f;
            vertices.push_back(vertex);
        }
        // Vertex q + 5 lies directly below vertex q. Quad 1, for example, becomes the faces {1, 2,
        // 6} and {2, 7, 6}, which share the edge from 2 to 6.
        for (WORD q = 0; q < 4; ++q) {
            indices.insert(indices.end(), {q, WORD(q + 1), WORD(q + 5)});
            indices.insert(indices.end(), {WORD(q + 1), WORD(q + 6), WORD(q + 5)});
        }
        indices.insert(indices.end(), {10, 11, 12});
        indices.insert(indices.end(), {3, 8, 0});
        attributes = {7, 7, 7, 7, 2, 2, 2, 2, 2, 7};
        influences.resize(13);
        influences[0] = influences[5] = {{0, 1.0f}};
        influences[1] = {{0, 0.3f}, {1, 0.69f}, {2, 0.01f}};
        influences[6] = {{1, 1.0f}};
        influences[2] = influences[7] = {{2, 1.0f}};
        influences[3] = {{2, 0.5f}, {3, 0.5f}};
        influences[8] = {{3, 1.0f}};
    }

    DWORD faces() const { return DWORD(attributes.size()); }

    // Influences at or above the minimum, renormalised.
    std::map<DWORD, float> blended(DWORD v) const
    {
        // Vertex 1 shows the effect: its 0.01 on bone 2 is dropped, the sum is 0.99, and bones 0
        // and 1 end at about 0.303 and 0.697. A vertex without influences returns an empty map,
        // and since the second loop then has no entries, nothing is divided by the zero sum.
        std::map<DWORD, float> kept;
        float sum = 0.0f;
        for (const auto& [bone, weight] : influences[v])
            if (weight >= 0.02f) {
                kept[bone] = weight;
                sum += weight;
            }
        for (auto& entry : kept)
            entry.second /= sum;
        return kept;
    }
};

// Counts the 4-byte blend values after the position. The D3DFVF_XYZBn codes are two apart, so
// D3DFVF_XYZB2 gives 2 / 2 + 1 = 2. With D3DFVF_LASTBETA_UBYTE4 the last of the counted values
// holds four byte indices instead of a weight, which callers must subtract themselves.
int betasOf(DWORD fvf)
{
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    return position == D3DFVF_XYZ ? 0 : int(position - D3DFVF_XYZB1) / 2 + 1;
}

// One expected record of the bone combination table. The position in the expected list matters,
// because record c is compared with combination c.
struct ExpectedCombination {
    DWORD attribute;
    // Must have exactly as many entries as a record has slots: the palette size for indexed
    // conversions, the maximum influence count otherwise. The whole vectors are compared, so bone
    // order counts too.
    std::vector<DWORD> bones; // with the 0xFFFFFFFF padding
    DWORD faces;
};

// The helpers build a mesh and a skin from the same StripFixture, so vertex numbers agree between
// them. checkConversion runs one conversion on that pair and follows the returned remaps back to
// the fixture, using decode to turn raw vertex bytes into bone weights. Interfaces returned by the
// create helpers belong to the caller, who releases them.
class SkinInfo : public testsupport::DeviceFixture {
protected:
    ID3DXMesh* createMesh(const StripFixture& f, DWORD options)
    {
        ID3DXMesh* mesh = nullptr;
        // This helper returns a value, so it has to use EXPECT here: the ASSERT macros contain a
        // plain return and only compile in functions returning void.
        EXPECT_EQ(D3DXCreateMeshFVF(f.faces(), DWORD(f.vertices.size()), options, kFvf, device, &mesh), D3D_OK);
        void* data = nullptr;
        mesh->LockVertexBuffer(0, &data);
        std::memcpy(data, f.vertices.data(), f.vertices.size() * sizeof(Vertex));
        mesh->UnlockVertexBuffer();
        mesh->LockIndexBuffer(0, &data);
        std::memcpy(data, f.indices.data(), f.indices.size() * sizeof(WORD));
        mesh->UnlockIndexBuffer();
        DWORD* ids = nullptr;
        mesh->LockAttributeBuffer(0, &ids);
        std::copy(f.attributes.begin(), f.attributes.end(), ids);
        mesh->UnlockAttributeBuffer();
        return mesh;
    }

    static ID3DXSkinInfo* createSkin(const StripFixture& f)
    {
        ID3DXSkinInfo* skin = nullptr;
        EXPECT_EQ(D3DXCreateSkinInfoFVF(DWORD(f.vertices.size()), kFvf, StripFixture::kBones, &skin), D3D_OK);
        // Has to stay equal to the threshold in StripFixture::blended, since the expected weights
        // are computed there and the actual ones by the skin.
        skin->SetMinBoneInfluence(0.02f);
        // The fixture stores bones per vertex while SetBoneInfluence takes vertices per bone, so
        // the table is turned round here. Bone 0 of the strip, for instance, receives the vertices
        // 0, 1 and 5 with the weights 1, 0.3 and 1.
        for (DWORD b = 0; b < StripFixture::kBones; ++b) {
            std::vector<DWORD> vertices;
            std::vector<float> weights;
            for (DWORD v = 0; v < f.influences.size(); ++v)
                if (auto it = f.influences[v].find(b); it != f.influences[v].end()) {
                    vertices.push_back(v);
                    weights.push_back(it->second);
                }
            EXPECT_EQ(skin->SetBoneInfluence(b, DWORD(vertices.size()), vertices.data(), weights.data()), D3D_OK);
        }
        return skin;
    }

    // What the device blends for one vertex of combination c: bone -> weight,
    // with the render states the blended draw sets (non-indexed: n - 1
    // weights for n bones; indexed: maxVertexInfluences - 1 weights).
    static std::map<DWORD, float> decode(const BYTE* vertex, DWORD fvf, const D3DXBONECOMBINATION& c,
        DWORD slots, bool indexed, DWORD maxVertexInfluences)
    {
        const int betas = betasOf(fvf);
        std::map<DWORD, float> result;
        // Five floats are enough for the largest blend format, D3DFVF_XYZB5. Both copies below
        // start at byte 12, directly after the position.
        float weights[5] = {};
        if (indexed) {
            // The last influence has no stored weight; it gets whatever is missing to 1. With two
            // influences and D3DFVF_XYZB2 there is one float at byte 12 and the four index bytes
            // are at byte 16, so index[0] takes weights[0] and index[1] takes 1 - weights[0].
            const int read = int(maxVertexInfluences) - 1;
            std::memcpy(weights, vertex + 12, std::size_t(betas - 1) * 4);
            BYTE index[4];
            std::memcpy(index, vertex + 12 + std::size_t(betas - 1) * 4, 4);
            float sum = 0.0f;
            for (int k = 0; k < read; ++k) {
                // The index bytes select a slot of this combination, not a bone, so they go
                // through BoneId. Adding instead of assigning keeps the total right when two
                // indices name the same slot.
                result[c.BoneId[index[k]]] += weights[k];
                sum += weights[k];
            }
            result[c.BoneId[index[std::max(read, 0)]]] += 1.0f - sum;
        } else {
            // The padding follows the real bones, so the first kNone ends the count. A combination
            // {2, 3, kNone} gives n = 2: one weight is read for bone 2 and bone 3 takes the
            // remainder, even though the format has room for two weights.
            DWORD n = 0;
            while (n < slots && c.BoneId[n] != kNone)
                ++n;
            std::memcpy(weights, vertex + 12, std::size_t(betas) * 4);
            float sum = 0.0f;
            for (DWORD j = 0; j + 1 < n; ++j) {
                result[c.BoneId[j]] += weights[j];
                sum += weights[j];
            }
            if (n > 0)
                result[c.BoneId[n - 1]] += 1.0f - sum;
        }
        // Bones of the combination that do not influence this vertex were entered with a weight of
        // about 0. They are removed so that the caller can compare the number of bones, and erase
        // supplies the next iterator because the erased one is no longer valid.
        for (auto it = result.begin(); it != result.end();)
            it = std::fabs(it->second) < 1e-6f ? result.erase(it) : std::next(it);
        return result;
    }

    // Converts the strip and checks everything the conversion promises.
    void checkConversion(bool indexed, DWORD palette, DWORD expectedMax, DWORD expectedFvf,
        const std::vector<ExpectedCombination>& expected)
    {
        SCOPED_TRACE(indexed ? "indexed, palette " + std::to_string(palette) : std::string("non-indexed"));
        const StripFixture f;
        ID3DXMesh* mesh = createMesh(f, D3DXMESH_SYSTEMMEM | D3DXMESH_DONOTCLIP);
        ID3DXSkinInfo* skin = createSkin(f);
        std::vector<DWORD> adjacency(f.faces() * 3), adjacencyOut(f.faces() * 3), faceRemap(f.faces());
        ASSERT_EQ(mesh->GenerateAdjacency(0.0f, adjacency.data()), D3D_OK);
        ID3DXBuffer *vertexRemap = nullptr, *table = nullptr;
        ID3DXMesh* blended = nullptr;
        // 99 matches none of the expected maxima, so a conversion that leaves this output
        // untouched fails the comparison below.
        DWORD maxInfluences = 99, count = 0;
        if (indexed)
            ASSERT_EQ(skin->ConvertToIndexedBlendedMesh(mesh, kConvertOptions, palette, adjacency.data(),
                          adjacencyOut.data(), faceRemap.data(), &vertexRemap, &maxInfluences, &count, &table, &blended),
                D3D_OK);
        else
            ASSERT_EQ(skin->ConvertToBlendedMesh(mesh, kConvertOptions, adjacency.data(), adjacencyOut.data(),
                          faceRemap.data(), &vertexRemap, &maxInfluences, &count, &table, &blended),
                D3D_OK);
        EXPECT_EQ(maxInfluences, expectedMax);
        EXPECT_EQ(blended->GetFVF(), expectedFvf);
        ASSERT_EQ(count, expected.size());
        const auto* combinations = static_cast<const D3DXBONECOMBINATION*>(table->GetBufferPointer());
        // The number of bone ids that may be read from a record. The non-indexed conversion
        // reserves one slot per possible influence, the indexed one a slot per palette entry.
        const DWORD slots = indexed ? palette : expectedMax;

        // The records, and the attribute table of the sorted mesh.
        DWORD ranges = 0;
        blended->GetAttributeTable(nullptr, &ranges);
        std::vector<D3DXATTRIBUTERANGE> attributeTable(ranges);
        blended->GetAttributeTable(attributeTable.data(), &ranges);
        // Ranges and combinations have to match one to one before the loop indexes both arrays
        // with c.
        ASSERT_EQ(ranges, count);
        DWORD totalVertices = 0;
        for (DWORD c = 0; c < count; ++c) {
            SCOPED_TRACE("combination " + std::to_string(c));
            EXPECT_EQ(combinations[c].AttribId, expected[c].attribute);
            EXPECT_EQ(std::vector<DWORD>(combinations[c].BoneId, combinations[c].BoneId + slots), expected[c].bones);
            EXPECT_EQ(combinations[c].FaceCount, expected[c].faces);
            // The converted mesh uses the combination number as its attribute id, which is what
            // lets a caller draw combination c with DrawSubset(c). The original id survives only
            // in the record's AttribId.
            EXPECT_EQ(attributeTable[c].AttribId, c);
            EXPECT_EQ(attributeTable[c].FaceStart, combinations[c].FaceStart);
            EXPECT_EQ(attributeTable[c].FaceCount, combinations[c].FaceCount);
            EXPECT_EQ(attributeTable[c].VertexStart, combinations[c].VertexStart);
            EXPECT_EQ(attributeTable[c].VertexCount, combinations[c].VertexCount);
            totalVertices += combinations[c].VertexCount;
        }
        // Shared vertices are copied per combination.
        EXPECT_EQ(blended->GetNumVertices(), totalVertices);
        // In the non-indexed case, for example, the groups of attribute 2 and 7 both need vertices
        // 2 and 7, and face 9 needs its own 0, 3 and 8. That makes 13 + 5 = 18 vertices.
        EXPECT_GT(totalVertices, DWORD(f.vertices.size()));

        // Faces: attribute id = combination, corners = the old face's
        // corners through the vertex remap, adjacency carried by face.
        const auto* remap = static_cast<const DWORD*>(vertexRemap->GetBufferPointer());
        // The remap has one entry per new vertex, giving the old vertex it was copied from. The
        // size is checked first because the loops below index it with new vertex numbers.
        ASSERT_EQ(vertexRemap->GetBufferSize(), totalVertices * sizeof(DWORD));
        void* data = nullptr;
        DWORD* ids = nullptr;
        ASSERT_EQ(blended->LockIndexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
        const auto* indices = static_cast<const WORD*>(data);
        ASSERT_EQ(blended->LockAttributeBuffer(D3DLOCK_READONLY, &ids), D3D_OK);
        // faceRemap leads from new to old faces, but the adjacency check also needs the opposite
        // direction. The inverse is completed before the face loop because a neighbour may come
        // later in the new order.
        std::vector<DWORD> newFace(f.faces());
        for (DWORD n = 0; n < f.faces(); ++n)
            newFace[faceRemap[n]] = n;
        // Blend data can only be read together with the bone list of its combination. As no vertex
        // is shared between combinations, any face using a vertex identifies the right one.
        std::vector<DWORD> combinationOfVertex(totalVertices, kNone);
        for (DWORD n = 0; n < f.faces(); ++n) {
            const DWORD old = faceRemap[n];
            EXPECT_EQ(f.attributes[old], combinations[ids[n]].AttribId) << "face " << n;
            EXPECT_GE(n, combinations[ids[n]].FaceStart);
            EXPECT_LT(n, combinations[ids[n]].FaceStart + combinations[ids[n]].FaceCount);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(remap[indices[n * 3 + k]], f.indices[old * 3 + k]) << "face " << n << " corner " << k;
                combinationOfVertex[indices[n * 3 + k]] = ids[n];
                const DWORD neighbour = adjacency[old * 3 + k];
                // The neighbour is looked up in the old numbering and then translated to the new
                // one. Edge k stays edge k because the corner order within a face is kept.
                EXPECT_EQ(adjacencyOut[n * 3 + k], neighbour == kNone ? kNone : newFace[neighbour]);
            }
        }
        blended->UnlockAttributeBuffer();
        blended->UnlockIndexBuffer();

        // Vertices: position and the other parts copied; the blend data
        // gives the renormalised influences (or the first bone for none).
        ASSERT_EQ(blended->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
        const UINT stride = blended->GetNumBytesPerVertex();
        // Offset of the normal, behind the position and the blend values. For D3DFVF_XYZB2 this is
        // 12 + 2 * 4 = 20, whether the second value is a weight or the index bytes.
        const std::size_t tail = 12 + std::size_t(betasOf(expectedFvf)) * 4;
        for (DWORD n = 0; n < totalVertices; ++n) {
            SCOPED_TRACE("vertex " + std::to_string(n) + " (old " + std::to_string(remap[n]) + ")");
            const BYTE* vertex = static_cast<const BYTE*>(data) + std::size_t(n) * stride;
            const Vertex& old = f.vertices[remap[n]];
            EXPECT_EQ(std::memcmp(vertex, old.p, 12), 0);
            EXPECT_EQ(std::memcmp(vertex + tail, old.n, 20), 0);
            const D3DXBONECOMBINATION& c = combinations[combinationOfVertex[n]];
            if (c.BoneId[0] == kNone)
                continue; // not drawn
            // The renormalised influences on the combination's bones.
            std::map<DWORD, float> want;
            // A second normalisation is needed when a combination leaves out one of the vertex's
            // bones. With palette 2, vertex 1 in the combination {1, 2} keeps only its 0.697 on
            // bone 1, which becomes 1. Where all bones are present the sum is already 1.
            float sum = 0.0f;
            for (const auto& [bone, weight] : f.blended(remap[n]))
                if (std::find(c.BoneId, c.BoneId + slots, bone) != c.BoneId + slots) {
                    want[bone] = weight;
                    sum += weight;
                }
            for (auto& entry : want)
                entry.second /= sum;
            // Vertices 4 and 9 reach this case: they have no influences but belong to faces that
            // do, so they are expected to follow bone 2, the first of {2, 3}.
            if (want.empty())
                want = {{c.BoneId[0], 1.0f}};
            const auto got = decode(vertex, expectedFvf, c, slots, indexed, maxInfluences);
            // Equal sizes plus the lookup of each wanted bone prove that both maps name the same
            // bones, so an extra bone in the vertex data cannot go unnoticed.
            ASSERT_EQ(got.size(), want.size());
            for (const auto& [bone, weight] : want) {
                ASSERT_TRUE(got.count(bone)) << "bone " << bone;
                EXPECT_NEAR(got.at(bone), weight, 1e-6) << "bone " << bone;
            }
        }
        blended->UnlockVertexBuffer();

        blended->Release();
        table->Release();
        vertexRemap->Release();
        skin->Release();
        mesh->Release();
    }
};

// The expected maximum differs between the two kinds of conversion because it counts different
// things: for the non-indexed mesh the bones of a whole face, 3 here, and for the indexed mesh the
// bones of a single vertex, 2 here. The palette argument of 0 is not used by the non-indexed call.
TEST_F(SkinInfo, CombinationsGroupFacesGreedilyInAttributeOrder)
{
    // Non-indexed: at most 3 bones (the largest face bone set); f9 does not
    // fit beside {0,1,2} and opens its own combination. The boneless face
    // gets a combination without bones.
    checkConversion(false, 0, 3, D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_TEX1,
        {{2, {2, 3, kNone}, 4}, {2, {kNone, kNone, kNone}, 1}, {7, {0, 1, 2}, 4}, {7, {0, 2, 3}, 1}});
    // Indexed, palette 3: the same grouping, index format with one weight.
    checkConversion(true, 3, 2, D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1,
        {{2, {2, 3, kNone}, 4}, {2, {kNone, kNone, kNone}, 1}, {7, {0, 1, 2}, 4}, {7, {0, 2, 3}, 1}});
    // Indexed, palette 2: f2 {0,1,2} and f9 {0,2,3} do not fit. Each gets a
    // combination of its own with its two heaviest bones ({1,2}: 1.7 and 1
    // over bone 0's 0.3; {0,3}: 1 and 1.5 over bone 2's 0.5), its corners
    // renormalised onto them; f3 {1,2} cannot join {0,1}.
    checkConversion(true, 2, 2, D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1,
        {{2, {2, 3}, 4}, {2, {kNone, kNone}, 1}, {7, {0, 1}, 2}, {7, {1, 2}, 1}, {7, {1, 2}, 1}, {7, {0, 3}, 1}});
    // Indexed, palette 6: attribute 7 fits one combination; ids padded.
    checkConversion(true, 6, 2, D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1,
        {{2, {2, 3, kNone, kNone, kNone, kNone}, 4}, {2, {kNone, kNone, kNone, kNone, kNone, kNone}, 1},
            {7, {0, 1, 2, 3, kNone, kNone}, 5}});
}

TEST_F(SkinInfo, OneInfluencePerVertexMakesAnIndexOnlyFormat)
{
    // Every vertex on one bone: the indexed mesh holds indices and no
    // weights, and one combination takes all four bones.
    StripFixture f;
    for (DWORD v = 0; v < 13; ++v)
        f.influences[v] = v < 10 ? std::map<DWORD, float>{{v % 5 == 4 ? 3u : v % 5, 1.0f}} : std::map<DWORD, float>{};
    ID3DXMesh* mesh = createMesh(f, D3DXMESH_SYSTEMMEM);
    ID3DXSkinInfo* skin = createSkin(f);
    ID3DXBuffer* table = nullptr;
    ID3DXMesh* blended = nullptr;
    DWORD maxInfluences = 0, count = 0;
    // Also covers a call without input adjacency and without any of the three remap outputs, which
    // must succeed all the same.
    ASSERT_EQ(skin->ConvertToIndexedBlendedMesh(mesh, kConvertOptions, 8, nullptr, nullptr, nullptr, nullptr,
                  &maxInfluences, &count, &table, &blended),
        D3D_OK);
    EXPECT_EQ(maxInfluences, 1u);
    EXPECT_EQ(blended->GetFVF(), D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    // Position, the four index bytes, normal and texture coordinates: 36 bytes, with no room for a
    // weight.
    EXPECT_EQ(blended->GetNumBytesPerVertex(), 12u + 4u + 12u + 8u);
    EXPECT_EQ(count, 3u) << "attribute 2 (bones, then none) and attribute 7";
    blended->Release();
    table->Release();
    skin->Release();
    mesh->Release();
}

TEST_F(SkinInfo, ConversionsRefuseWhatTheDeviceCannotBlend)
{
    const StripFixture f;
    ID3DXMesh* mesh = createMesh(f, D3DXMESH_SYSTEMMEM);
    ID3DXSkinInfo* skin = createSkin(f);
    // Both pointers start with a non-null value, their own address, which is never dereferenced.
    // The comparisons with nullptr after the call therefore prove that a refused conversion clears
    // its outputs.
    ID3DXBuffer* table = reinterpret_cast<ID3DXBuffer*>(&table);
    ID3DXMesh* blended = reinterpret_cast<ID3DXMesh*>(&blended);
    DWORD maxInfluences = 0, count = 0;
    EXPECT_EQ(skin->ConvertToIndexedBlendedMesh(mesh, kConvertOptions, 0, nullptr, nullptr, nullptr, nullptr,
                  &maxInfluences, &count, &table, &blended),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(blended, nullptr);
    // The indices are stored as bytes and can address 256 palette entries at most, so 257 is the
    // first size out of range.
    EXPECT_EQ(skin->ConvertToIndexedBlendedMesh(mesh, kConvertOptions, 257, nullptr, nullptr, nullptr, nullptr,
                  &maxInfluences, &count, &table, &blended),
        D3DERR_INVALIDCALL);
    // Here the arguments are valid except for the missing combination table output, without which
    // a caller could not know which bones to set.
    EXPECT_EQ(skin->ConvertToBlendedMesh(mesh, kConvertOptions, nullptr, nullptr, nullptr, nullptr, &maxInfluences,
                  &count, nullptr, &blended),
        D3DERR_INVALIDCALL);
    // A vertex on five bones.
    const DWORD vertex[] = {0};
    // The same vertex and weight are given to each of the five bones, so the weights add up to 1
    // and only the number of influences is at fault. Fixed-function blending takes at most four
    // matrices per vertex.
    const float weight[] = {0.2f};
    ID3DXSkinInfo* wide = nullptr;
    ASSERT_EQ(D3DXCreateSkinInfoFVF(13, kFvf, 5, &wide), D3D_OK);
    for (DWORD b = 0; b < 5; ++b)
        wide->SetBoneInfluence(b, 1, vertex, weight);
    EXPECT_EQ(wide->ConvertToIndexedBlendedMesh(mesh, kConvertOptions, 8, nullptr, nullptr, nullptr, nullptr,
                  &maxInfluences, &count, &table, &blended),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(wide->ConvertToBlendedMesh(mesh, kConvertOptions, nullptr, nullptr, nullptr, nullptr, &maxInfluences,
                  &count, &table, &blended),
        D3DERR_INVALIDCALL);
    wide->Release();
    // A skin of another vertex count.
    ID3DXSkinInfo* other = nullptr;
    // The mesh has 13 vertices; format and bone count agree with it, which leaves the count of 12
    // as the only reason to refuse.
    ASSERT_EQ(D3DXCreateSkinInfoFVF(12, kFvf, 4, &other), D3D_OK);
    EXPECT_EQ(other->ConvertToBlendedMesh(mesh, kConvertOptions, nullptr, nullptr, nullptr, nullptr, &maxInfluences,
                  &count, &table, &blended),
        D3DERR_INVALIDCALL);
    other->Release();
    skin->Release();
    mesh->Release();
}

// The software path: the mesh is optimised in place (vertices renumbered),
// the skin remapped with the optimisation's vertex remap, and the skinned
// vertices still match the skinning of the original numbering.
TEST_F(SkinInfo, RemapAfterOptimizeInplaceKeepsEachVertexOnItsBones)
{
    const StripFixture f;
    ID3DXMesh* mesh = createMesh(f, D3DXMESH_VB_SYSTEMMEM | D3DXMESH_IB_MANAGED);
    ID3DXSkinInfo* skin = createSkin(f);
    std::vector<D3DXMATRIX> transforms(StripFixture::kBones), inverseTransposes(StripFixture::kBones);
    for (DWORD b = 0; b < StripFixture::kBones; ++b) {
        D3DXMATRIX rotation, translation, inverse;
        D3DXMatrixRotationZ(&rotation, 0.3f * float(b + 1));
        D3DXMatrixTranslation(&translation, float(b), -1.0f, 0.5f * float(b));
        // Vectors are rows in D3DX, so the left factor applies first: each bone rotates about the
        // origin and then moves. The inverse transpose made from the result is what
        // UpdateSkinnedMesh takes for the normals.
        D3DXMatrixMultiply(&transforms[b], &rotation, &translation);
        D3DXMatrixInverse(&inverse, nullptr, &transforms[b]);
        D3DXMatrixTranspose(&inverseTransposes[b], &inverse);
    }
    std::vector<Vertex> before(f.vertices.size());
    // The reference has to be taken before Remap, while the skin still uses the numbering of the
    // fixture.
    ASSERT_EQ(skin->UpdateSkinnedMesh(transforms.data(), inverseTransposes.data(), f.vertices.data(), before.data()),
        D3D_OK);

    std::vector<DWORD> adjacency(f.faces() * 3);
    mesh->GenerateAdjacency(0.0f, adjacency.data());
    ID3DXBuffer* remap = nullptr;
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE, adjacency.data(), nullptr,
                  nullptr, &remap),
        D3D_OK);
    // order[n] is the old number of the vertex now at n, so before is read through it when the
    // results are compared.
    const auto* order = static_cast<DWORD*>(remap->GetBufferPointer());
    const DWORD count = mesh->GetNumVertices();
    bool reordered = false;
    for (DWORD n = 0; n < count; ++n)
        reordered |= order[n] != n;
    // With an identity remap the comparison below would succeed even if Remap did nothing.
    ASSERT_TRUE(reordered) << "the fixture must make the optimisation renumber vertices";
    ASSERT_EQ(skin->Remap(count, static_cast<DWORD*>(remap->GetBufferPointer())), D3D_OK);

    void* data = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
    std::vector<Vertex> after(count);
    // The source is now the mesh's own buffer, which is already in the new order. Had the skin not
    // been remapped, vertex n would be moved by the bones of the old vertex n.
    ASSERT_EQ(skin->UpdateSkinnedMesh(transforms.data(), inverseTransposes.data(), data, after.data()), D3D_OK);
    mesh->UnlockVertexBuffer();
    for (DWORD n = 0; n < count; ++n)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(after[n].p[k], before[order[n]].p[k], 1e-5) << "vertex " << n;
            EXPECT_NEAR(after[n].n[k], before[order[n]].n[k], 1e-5) << "vertex " << n;
        }
    remap->Release();
    skin->Release();
    mesh->Release();
}

// An eight-bone chain: a strip of quads whose vertex columns sit between two
// neighbouring bones. Drawn from the blended meshes (world matrices per
// combination, the blend states the skinned model sets) and from the CPU
// skinning of the same vertices, the pictures agree.
TEST_F(SkinInfo, BlendedDrawsMatchTheCpuSkinning)
{
    struct ChainVertex {
        float p[3];
        D3DCOLOR colour;
    };
    constexpr DWORD kChainFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    constexpr int kColumns = 17, kBonesInChain = 8;
    std::vector<ChainVertex> vertices;
    std::vector<WORD> indices;
    // Vertex 2 * c + r is row r of column c. Red grows from 0x20 to 0x20 + 16 * 0x0C = 0xE0, so it
    // never carries into alpha and is never 0, which lets the coverage count below tell the strip
    // from the black background.
    for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < 2; ++r)
            vertices.push_back({{-0.8f + 0.1f * float(c), r ? -0.15f : 0.15f, 0.5f}, D3DCOLOR(0xFF200000u + DWORD(c) * 0x0C0000u + DWORD(r) * 0xFF)});
    for (WORD c = 0; c + 1 < kColumns; ++c) {
        const WORD a = WORD(2 * c), b = WORD(a + 1), d = WORD(a + 2), e = WORD(a + 3);
        indices.insert(indices.end(), {a, d, b, d, e, b});
    }
    const DWORD faces = DWORD(indices.size() / 3);
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(faces, DWORD(vertices.size()), D3DXMESH_SYSTEMMEM, kChainFvf, device, &mesh), D3D_OK);
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(ChainVertex));
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    std::memcpy(data, indices.data(), indices.size() * sizeof(WORD));
    mesh->UnlockIndexBuffer();
    DWORD* ids = nullptr;
    mesh->LockAttributeBuffer(0, &ids);
    // The 32 faces split into subsets of 12, 12 and 8. They use the bones 0 to 3, 3 to 6 and 6 to
    // 7, so each subset fits even the palette of 6.
    for (DWORD f = 0; f < faces; ++f)
        ids[f] = f / 12; // three subsets
    mesh->UnlockAttributeBuffer();

    // Column c lies between bones c / 2 and c / 2 + 1 (the last on its own).
    ID3DXSkinInfo* skin = nullptr;
    ASSERT_EQ(D3DXCreateSkinInfoFVF(DWORD(vertices.size()), kChainFvf, kBonesInChain, &skin), D3D_OK);
    skin->SetMinBoneInfluence(0.02f);
    for (int b = 0; b < kBonesInChain; ++b) {
        std::vector<DWORD> list;
        std::vector<float> weights;
        for (int c = 0; c < kColumns; ++c) {
            // Column 5 has lower = 2 and t = 0.5, so bones 2 and 3 get half each; column 6 belongs
            // to bone 3 alone. Columns 14 to 16 are held at bone 7 with t = 0, since there is no
            // bone 8 to share with.
            const int lower = std::min(c / 2, kBonesInChain - 1);
            const float t = lower == kBonesInChain - 1 ? 0.0f : float(c % 2) * 0.5f;
            const float w = b == lower ? 1.0f - t : b == lower + 1 ? t : 0.0f;
            if (w > 0.0f)
                for (int r = 0; r < 2; ++r) {
                    list.push_back(DWORD(2 * c + r));
                    weights.push_back(w);
                }
        }
        ASSERT_EQ(skin->SetBoneInfluence(DWORD(b), DWORD(list.size()), list.data(), weights.data()), D3D_OK);
    }
    // Each bone turns about its own start by a growing angle (a bent chain).
    std::vector<D3DXMATRIX> transforms(kBonesInChain), inverseTransposes(kBonesInChain);
    for (int b = 0; b < kBonesInChain; ++b) {
        D3DXMATRIX to, turn, back, inverse;
        // The pivot is the x position of column 2 * b: bone 3 turns about -0.2, where column 6
        // lies. Moving the pivot to the origin, turning and moving back must happen in that order.
        // The last step also lifts the bone by 0.05 * b.
        const float pivot = -0.8f + 0.2f * float(b);
        D3DXMatrixTranslation(&to, -pivot, 0.0f, 0.0f);
        D3DXMatrixRotationZ(&turn, 0.12f * float(b));
        D3DXMatrixTranslation(&back, pivot, 0.05f * float(b), 0.0f);
        D3DXMatrixMultiply(&transforms[b], &to, &turn);
        // The product is written over its own left operand, which D3DXMatrixMultiply permits.
        D3DXMatrixMultiply(&transforms[b], &transforms[b], &back);
        D3DXMatrixInverse(&inverse, nullptr, &transforms[b]);
        D3DXMatrixTranspose(&inverseTransposes[b], &inverse);
    }

    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The clears below reset only the colour target. With depth testing on, depth left by one
    // picture could influence the next.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);

    // The software picture.
    std::vector<ChainVertex> skinned(vertices.size());
    ASSERT_EQ(skin->UpdateSkinnedMesh(transforms.data(), inverseTransposes.data(), vertices.data(), skinned.data()), D3D_OK);
    // This picture has to come before the blended ones, because their draws overwrite the world
    // matrices and these vertices are already in their final place.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->BeginScene();
    ASSERT_EQ(mesh->LockVertexBuffer(0, &data), D3D_OK);
    std::memcpy(data, skinned.data(), skinned.size() * sizeof(ChainVertex));
    mesh->UnlockVertexBuffer();
    for (DWORD subset = 0; subset < 3; ++subset)
        ASSERT_EQ(mesh->DrawSubset(subset), D3D_OK);
    // The original vertices go back into the mesh because the conversions below read from it.
    // Otherwise the blended meshes would start from skinned positions and be transformed twice.
    mesh->LockVertexBuffer(0, &data);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(ChainVertex));
    mesh->UnlockVertexBuffer();
    device->EndScene();
    const auto software = readBack();
    int covered = 0;
    for (std::uint32_t pixel : software)
        covered += (pixel & 0xFFFFFF) != 0;
    // Guards against an empty reference, as two blank pictures would agree perfectly.
    ASSERT_GT(covered, 4000);

    // Palette 0 stands for the non-indexed conversion.
    for (DWORD palette : {0u, 6u, 8u}) {
        SCOPED_TRACE(palette ? "indexed, palette " + std::to_string(palette) : std::string("non-indexed"));
        ID3DXMesh* blended = nullptr;
        ID3DXBuffer* table = nullptr;
        DWORD influences = 0, count = 0;
        if (palette)
            ASSERT_EQ(skin->ConvertToIndexedBlendedMesh(mesh, kConvertOptions, palette, nullptr, nullptr, nullptr,
                          nullptr, &influences, &count, &table, &blended),
                D3D_OK);
        else
            ASSERT_EQ(skin->ConvertToBlendedMesh(mesh, kConvertOptions, nullptr, nullptr, nullptr, nullptr, &influences,
                          &count, &table, &blended),
                D3D_OK);
        const auto* combinations = static_cast<const D3DXBONECOMBINATION*>(table->GetBufferPointer());
        const DWORD slots = palette ? palette : influences;
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->BeginScene();
        for (DWORD c = 0; c < count; ++c) {
            // Matrices are set in slot order. Since padding comes after the bones, slot k ends up
            // in world matrix k, which is the number the vertex indices and the weight order refer
            // to.
            DWORD n = 0;
            for (DWORD k = 0; k < slots; ++k)
                if (combinations[c].BoneId[k] != kNone)
                    device->SetTransform(D3DTS_WORLDMATRIX(n++), &transforms[combinations[c].BoneId[k]]);
            // The state holds the number of stored weights, one less than the number of matrices.
            // A non-indexed combination with a single bone gives 0, which equals D3DVBF_DISABLE
            // and uses world matrix 0 alone. n is at least 1 here because each vertex of the chain
            // has a bone.
            device->SetRenderState(D3DRS_VERTEXBLEND, palette ? influences - 1 : n - 1);
            device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, palette ? TRUE : FALSE);
            ASSERT_EQ(blended->DrawSubset(c), D3D_OK);
        }
        device->EndScene();
        // Render states stay on the device until changed, so blending is switched off again before
        // anything else is drawn.
        device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
        device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
        const auto hardware = readBack();
        int differing = 0;
        // Alpha is masked out of the reference colour. The limit allows fewer than 40 deviating
        // pixels in the whole image, under one percent of the more than 4000 covered ones.
        for (std::size_t i = 0; i < hardware.size(); ++i)
            differing += !colourNear(hardware[i], software[i] & 0xFFFFFF, 4);
        EXPECT_LT(differing, 40) << "of " << covered << " covered pixels";
        EXPECT_GT(count, 1u) << "the chain needs several combinations";
        blended->Release();
        table->Release();
    }
    // The device keeps references to the buffers bound by the last draw. Unbinding them lets the
    // buffers go together with their meshes.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    skin->Release();
    mesh->Release();
}

} // namespace
