// The device-free half of the skin information: influences, CPU skinning
// against a reference, and remapping.
#include "platform/d3dx9/D3DXSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

struct Vertex {
    float p[3];
    float n[3];
    D3DCOLOR colour;
    float uv[2];
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(sizeof(Vertex) == 36);

struct SkinRelease {
    void operator()(ID3DXSkinInfo* skin) const { skin->Release(); }
};
using SkinPtr = std::unique_ptr<ID3DXSkinInfo, SkinRelease>;

SkinPtr createSkin(DWORD vertices, DWORD fvf, DWORD bones)
{
    ID3DXSkinInfo* skin = nullptr;
    EXPECT_EQ(D3DXCreateSkinInfoFVF(vertices, fvf, bones, &skin), D3D_OK);
    return SkinPtr(skin);
}

// Per vertex: bone -> weight.
using Influences = std::vector<std::map<DWORD, float>>;

void setInfluences(ID3DXSkinInfo* skin, const Influences& influences, DWORD bones)
{
    for (DWORD b = 0; b < bones; ++b) {
        std::vector<DWORD> vertices;
        std::vector<float> weights;
        for (DWORD v = 0; v < influences.size(); ++v)
            if (auto it = influences[v].find(b); it != influences[v].end()) {
                vertices.push_back(v);
                weights.push_back(it->second);
            }
        ASSERT_EQ(skin->SetBoneInfluence(b, DWORD(vertices.size()), vertices.data(), weights.data()), D3D_OK);
    }
}

// A bone transform: rotation about an axis, uneven scale, translation.
D3DXMATRIX boneTransform(int b)
{
    D3DXMATRIX scale, rotation, translation, m;
    D3DXMatrixScaling(&scale, 1.0f + 0.25f * float(b), 0.5f + 0.5f * float(b), 1.5f);
    const D3DXVECTOR3 axis(0.3f * float(b + 1), 1.0f, -0.5f);
    D3DXMatrixRotationAxis(&rotation, &axis, 0.4f + 0.7f * float(b));
    D3DXMatrixTranslation(&translation, float(b) * 2.0f - 3.0f, 1.0f, float(b) * -0.5f);
    D3DXMatrixMultiply(&m, &scale, &rotation);
    D3DXMatrixMultiply(&m, &m, &translation);
    return m;
}

D3DXMATRIX inverseTranspose(const D3DXMATRIX& m)
{
    D3DXMATRIX inverse, result;
    D3DXMatrixInverse(&inverse, nullptr, &m);
    D3DXMatrixTranspose(&result, &inverse);
    return result;
}

// The reference: sum of w * (p * T) and w * (n * IT) per vertex.
Vertex reference(const Vertex& in, const std::map<DWORD, float>& influences, const std::vector<D3DXMATRIX>& transforms,
    const std::vector<D3DXMATRIX>& inverseTransposes)
{
    if (influences.empty())
        return in;
    Vertex out = in;
    D3DXVECTOR3 p(0, 0, 0), n(0, 0, 0);
    const D3DXVECTOR3 position(in.p[0], in.p[1], in.p[2]), normal(in.n[0], in.n[1], in.n[2]);
    for (const auto& [bone, weight] : influences) {
        D3DXVECTOR3 tp, tn;
        D3DXVec3TransformCoord(&tp, &position, &transforms[bone]);
        D3DXVec3TransformNormal(&tn, &normal, &inverseTransposes[bone]);
        p += tp * weight;
        n += tn * weight;
    }
    std::memcpy(out.p, &p, sizeof(out.p));
    std::memcpy(out.n, &n, sizeof(out.n));
    return out;
}

void expectVertex(const Vertex& actual, const Vertex& expected, DWORD v)
{
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(actual.p[k], expected.p[k], 1e-4) << "vertex " << v << " position " << k;
        EXPECT_NEAR(actual.n[k], expected.n[k], 1e-4) << "vertex " << v << " normal " << k;
    }
    EXPECT_EQ(actual.colour, expected.colour) << "vertex " << v;
    EXPECT_EQ(actual.uv[0], expected.uv[0]) << "vertex " << v;
    EXPECT_EQ(actual.uv[1], expected.uv[1]) << "vertex " << v;
}

// Twelve vertices on 4 bones: one, two and three influences, one vertex
// with none, and one weight below the minimum (CPU skinning still uses it).
struct Fixture {
    std::vector<Vertex> vertices;
    Influences influences;
    std::vector<D3DXMATRIX> transforms, inverseTransposes;
    static constexpr DWORD kBones = 4;

    Fixture()
    {
        for (int v = 0; v < 12; ++v) {
            Vertex vertex{};
            vertex.p[0] = float(v % 4) - 1.5f;
            vertex.p[1] = float(v / 4) * 0.75f;
            vertex.p[2] = 0.25f * float(v);
            const float len = std::sqrt(1.0f + float(v * v) * 0.01f);
            vertex.n[0] = 0.1f * float(v) / len;
            vertex.n[1] = 1.0f / len;
            vertex.colour = 0xFF000000u | DWORD(v * 0x010203);
            vertex.uv[0] = float(v) * 0.125f;
            vertex.uv[1] = 1.0f - float(v) * 0.0625f;
            vertices.push_back(vertex);
        }
        influences.resize(12);
        for (DWORD v = 0; v < 12; ++v) {
            if (v == 7)
                continue; // no influences
            if (v % 3 == 0)
                influences[v] = {{v % kBones, 1.0f}};
            else if (v % 3 == 1)
                influences[v] = {{v % kBones, 0.7f}, {(v + 1) % kBones, 0.3f}};
            else
                influences[v] = {{0, 0.5f}, {2, 0.49f}, {3, 0.01f}};
        }
        for (int b = 0; b < int(kBones); ++b) {
            transforms.push_back(boneTransform(b));
            inverseTransposes.push_back(inverseTranspose(transforms.back()));
        }
    }
};

TEST(D3DXSkin, CreationRefusesFormatsWithoutAnXyzPosition)
{
    ID3DXSkinInfo* skin = nullptr;
    struct Case {
        DWORD vertices, fvf, bones;
        HRESULT expected;
    };
    const Case cases[] = {
        {3, D3DFVF_XYZ | D3DFVF_NORMAL, 2, D3D_OK},
        {3, D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4, 2, D3D_OK},
        {0, D3DFVF_XYZ, 0, D3D_OK}, // empty skin
        {3, D3DFVF_XYZRHW, 2, D3DERR_INVALIDCALL},
        {3, D3DFVF_XYZW, 2, D3DERR_INVALIDCALL},
        {3, D3DFVF_NORMAL, 2, D3DERR_INVALIDCALL},
        {Brak::d3dx9::kMaxMeshVertices + 1, D3DFVF_XYZ, 2, D3DERR_INVALIDCALL},
        {3, D3DFVF_XYZ, Brak::d3dx9::kMaxSkinBones + 1, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        skin = reinterpret_cast<ID3DXSkinInfo*>(&skin); // overwritten either way
        EXPECT_EQ(D3DXCreateSkinInfoFVF(c.vertices, c.fvf, c.bones, &skin), c.expected) << std::hex << c.fvf;
        if (c.expected == D3D_OK) {
            ASSERT_NE(skin, nullptr);
            EXPECT_EQ(skin->GetNumVertices(), c.vertices);
            EXPECT_EQ(skin->GetNumBones(), c.bones);
            EXPECT_EQ(skin->GetFVF(), c.fvf);
            skin->Release();
        } else {
            EXPECT_EQ(skin, nullptr);
        }
    }
    EXPECT_EQ(D3DXCreateSkinInfoFVF(3, D3DFVF_XYZ, 1, nullptr), D3DERR_INVALIDCALL);
}

TEST(D3DXSkin, BoneInfluencesAreReplacedAndCheckedAgainstTheCounts)
{
    SkinPtr skin = createSkin(5, D3DFVF_XYZ, 3);
    const DWORD vertices[] = {4, 1, 4, 0};
    const float weights[] = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_EQ(skin->SetBoneInfluence(1, 4, vertices, weights), D3D_OK);
    // The repeated vertex keeps its later weight, in its first place.
    ASSERT_EQ(skin->GetNumBoneInfluences(1), 3u);
    DWORD gotVertices[3];
    float gotWeights[3];
    ASSERT_EQ(skin->GetBoneInfluence(1, gotVertices, gotWeights), D3D_OK);
    EXPECT_EQ(std::vector<DWORD>(gotVertices, gotVertices + 3), (std::vector<DWORD>{4, 1, 0}));
    EXPECT_EQ(std::vector<float>(gotWeights, gotWeights + 3), (std::vector<float>{0.75f, 0.5f, 1.0f}));

    const DWORD one[] = {4};
    const float half[] = {0.5f};
    ASSERT_EQ(skin->SetBoneInfluence(2, 1, one, half), D3D_OK);
    DWORD most = 0;
    ASSERT_EQ(skin->GetMaxVertexInfluences(&most), D3D_OK);
    EXPECT_EQ(most, 2u);
    // A new list replaces the old one.
    ASSERT_EQ(skin->SetBoneInfluence(1, 1, one, half), D3D_OK);
    EXPECT_EQ(skin->GetNumBoneInfluences(1), 1u);

    // Out of range: bone, vertex, missing arrays; nothing changes.
    const DWORD outside[] = {5};
    EXPECT_EQ(skin->SetBoneInfluence(3, 1, one, half), D3DERR_INVALIDCALL);
    EXPECT_EQ(skin->SetBoneInfluence(0, 1, outside, half), D3DERR_INVALIDCALL);
    EXPECT_EQ(skin->SetBoneInfluence(0, 1, nullptr, half), D3DERR_INVALIDCALL);
    EXPECT_EQ(skin->SetBoneInfluence(0, 0, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(skin->GetNumBoneInfluences(0), 0u);
    EXPECT_EQ(skin->GetNumBoneInfluences(3), 0u);
    EXPECT_EQ(skin->GetBoneInfluence(3, gotVertices, gotWeights), D3DERR_INVALIDCALL);

    EXPECT_EQ(skin->GetMinBoneInfluence(), 0.0f);
    skin->SetMinBoneInfluence(0.02f);
    EXPECT_EQ(skin->GetMinBoneInfluence(), 0.02f);
}

TEST(D3DXSkin, UpdateSkinnedMeshMatchesTheReference)
{
    const Fixture f;
    SkinPtr skin = createSkin(12, kFvf, Fixture::kBones);
    skin->SetMinBoneInfluence(0.02f);
    setInfluences(skin.get(), f.influences, Fixture::kBones);
    std::vector<Vertex> out(12);
    ASSERT_EQ(skin->UpdateSkinnedMesh(f.transforms.data(), f.inverseTransposes.data(), f.vertices.data(), out.data()),
        D3D_OK);
    for (DWORD v = 0; v < 12; ++v)
        expectVertex(out[v], reference(f.vertices[v], f.influences[v], f.transforms, f.inverseTransposes), v);
    // The vertex without influences is copied unchanged.
    EXPECT_EQ(std::memcmp(&out[7], &f.vertices[7], sizeof(Vertex)), 0);

    // Without inverse transposes the normals go through the transforms.
    ASSERT_EQ(skin->UpdateSkinnedMesh(f.transforms.data(), nullptr, f.vertices.data(), out.data()), D3D_OK);
    for (DWORD v = 0; v < 12; ++v)
        expectVertex(out[v], reference(f.vertices[v], f.influences[v], f.transforms, f.transforms), v);

    // In place.
    std::vector<Vertex> inPlace = f.vertices;
    ASSERT_EQ(skin->UpdateSkinnedMesh(f.transforms.data(), f.inverseTransposes.data(), inPlace.data(), inPlace.data()),
        D3D_OK);
    for (DWORD v = 0; v < 12; ++v)
        expectVertex(inPlace[v], reference(f.vertices[v], f.influences[v], f.transforms, f.inverseTransposes), v);

    EXPECT_EQ(skin->UpdateSkinnedMesh(nullptr, nullptr, f.vertices.data(), out.data()), D3DERR_INVALIDCALL);
    EXPECT_EQ(skin->UpdateSkinnedMesh(f.transforms.data(), nullptr, nullptr, out.data()), D3DERR_INVALIDCALL);
}

TEST(D3DXSkin, RemapMovesInfluencesToTheNewNumbers)
{
    const Fixture f;
    SkinPtr skin = createSkin(12, kFvf, Fixture::kBones);
    setInfluences(skin.get(), f.influences, Fixture::kBones);

    // A bad remap changes nothing.
    std::vector<DWORD> bad = {0, 12};
    EXPECT_EQ(skin->Remap(2, bad.data()), D3DERR_INVALIDCALL);
    EXPECT_EQ(skin->Remap(Brak::d3dx9::kMaxMeshVertices + 1, bad.data()), D3DERR_INVALIDCALL);
    EXPECT_EQ(skin->GetNumVertices(), 12u);

    // New vertex n is old vertex remap[n]: reversed, one dropped (old 3),
    // one copied twice (old 5).
    std::vector<DWORD> remap;
    for (int v = 11; v >= 0; --v)
        if (v != 3)
            remap.push_back(DWORD(v));
    remap.push_back(5);
    ASSERT_EQ(skin->Remap(DWORD(remap.size()), remap.data()), D3D_OK);
    EXPECT_EQ(skin->GetNumVertices(), 12u);
    std::vector<Vertex> source, out(remap.size());
    for (DWORD old : remap)
        source.push_back(f.vertices[old]);
    ASSERT_EQ(skin->UpdateSkinnedMesh(f.transforms.data(), f.inverseTransposes.data(), source.data(), out.data()),
        D3D_OK);
    for (DWORD n = 0; n < remap.size(); ++n)
        expectVertex(out[n], reference(f.vertices[remap[n]], f.influences[remap[n]], f.transforms, f.inverseTransposes),
            n);
    DWORD most = 0;
    skin->GetMaxVertexInfluences(&most);
    EXPECT_EQ(most, 3u);
}

} // namespace
