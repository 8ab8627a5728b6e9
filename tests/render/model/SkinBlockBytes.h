// Builds skinned-mesh data blocks for tests from a small description, and
// the two skins most tests use: an eight-bone chain (a strip of quads along
// x, each vertex weighted between two neighbouring bones) and a
// one-influence mesh (every vertex on one bone, several bones).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace skinbytes {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Position, normal: 24 bytes.
constexpr std::uint32_t kFvfNormal = 0x012;
// Position, normal, diffuse colour: 28 bytes.
constexpr std::uint32_t kFvfColoured = 0x052;

using Matrix = std::array<float, 16>;

inline Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
inline Matrix translationMatrix(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

struct CBone {
    Matrix bind = identity();
    std::vector<std::uint32_t> vertices;
    std::vector<float> weights;
    std::optional<std::uint32_t> count; // written instead of vertices.size()
};

struct CSkin {
    std::uint32_t fvf = kFvfNormal;
    std::uint32_t floatsPerVertex = 6;
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices; // 3 a face
    std::vector<std::uint32_t> attributes; // one a face
    std::vector<std::uint32_t> adjacency;  // 3 a face; kNone for missing entries
    std::vector<CBone> bones;
    std::optional<std::uint32_t> vertexCount;
    std::optional<std::uint32_t> faceCount;
    std::optional<std::uint32_t> boneCount;

    std::uint32_t vertexCountOut() const
    {
        return vertexCount ? *vertexCount : std::uint32_t(vertices.size() / floatsPerVertex);
    }
    std::uint32_t faceCountOut() const { return faceCount ? *faceCount : std::uint32_t(indices.size() / 3); }

    // Appends a vertex (the normal is -z; the colour, for coloured skins).
    std::uint16_t addVertex(float x, float y, float z, std::uint32_t argb = 0xFFFFFFFFu)
    {
        const auto index = std::uint16_t(vertices.size() / floatsPerVertex);
        vertices.insert(vertices.end(), {x, y, z, 0, 0, -1});
        if (floatsPerVertex == 7)
            vertices.push_back(std::bit_cast<float>(argb));
        return index;
    }
    void addFace(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint32_t attribute = 0)
    {
        indices.insert(indices.end(), {a, b, c});
        attributes.push_back(attribute);
    }
    void influence(std::uint32_t bone, std::uint32_t vertex, float weight)
    {
        if (bones.size() <= bone)
            bones.resize(bone + 1);
        bones[bone].vertices.push_back(vertex);
        bones[bone].weights.push_back(weight);
    }
};

class CBytes {
public:
    CBytes& u32(std::uint32_t v) { return raw(&v, 4); }
    CBytes& f32(float v) { return raw(&v, 4); }
    CBytes& u16(std::uint16_t v) { return raw(&v, 2); }
    CBytes& raw(const void* p, std::size_t n)
    {
        bytes.append(static_cast<const char*>(p), n);
        return *this;
    }
    std::string bytes;
};

inline std::string buildSkin(const CSkin& s)
{
    CBytes b;
    b.u32(s.fvf).u32(s.vertexCountOut()).u32(s.faceCountOut());
    for (float v : s.vertices)
        b.f32(v);
    for (std::uint16_t i : s.indices)
        b.u16(i);
    for (std::uint32_t a : s.attributes)
        b.u32(a);
    for (std::size_t i = 0; i < s.indices.size(); ++i)
        b.u32(i < s.adjacency.size() ? s.adjacency[i] : kNone);
    b.u32(s.boneCount ? *s.boneCount : std::uint32_t(s.bones.size()));
    for (const CBone& bone : s.bones) {
        for (float m : bone.bind)
            b.f32(m);
        b.u32(bone.count ? *bone.count : std::uint32_t(bone.vertices.size()));
        for (std::uint32_t v : bone.vertices)
            b.u32(v);
        for (float w : bone.weights)
            b.f32(w);
    }
    return b.bytes;
}

// Bones 0..7 sit at x = 0..7 (bind: translations). The strip runs from
// x = 0 to 7 in 15 columns of two vertices (y = -0.25 and 0.25); a column
// at x in [b, b + 1] (b at most 6) hangs on bones b and b + 1, the latter
// weighted 0.25 + 0.5 (x - b). Quads alternate attribute ids 0 and 1;
// colours run from red to blue along the strip.
inline CSkin chain()
{
    CSkin s;
    s.fvf = kFvfColoured;
    s.floatsPerVertex = 7;
    for (int column = 0; column < 15; ++column) {
        const float x = 0.5f * float(column);
        const auto blue = std::uint32_t(255 * column / 14);
        const std::uint32_t argb = 0xFF000000u | (255 - blue) << 16 | 0x40u << 8 | blue;
        const std::uint16_t low = s.addVertex(x, -0.25f, 0, argb);
        const std::uint16_t high = s.addVertex(x, 0.25f, 0, argb);
        const std::uint32_t bone = column / 2 < 7 ? std::uint32_t(column / 2) : 6;
        const float w = 0.25f + 0.5f * (x - float(bone));
        for (std::uint16_t v : {low, high}) {
            s.influence(bone, v, 1 - w);
            s.influence(bone + 1, v, w);
        }
    }
    for (std::uint16_t q = 0; q < 14; ++q) {
        const auto v = std::uint16_t(2 * q);
        s.addFace(v, std::uint16_t(v + 1), std::uint16_t(v + 3), q % 2);
        s.addFace(v, std::uint16_t(v + 3), std::uint16_t(v + 2), q % 2);
    }
    for (std::uint32_t b = 0; b < 8; ++b)
        s.bones[b].bind = translationMatrix(float(b), 0, 0);
    return s;
}

// Six quads side by side along x (x = 0..6, y = -0.5..0.5), quad q wholly
// on bone q (bind: a translation to the quad's left edge), its two
// triangles sharing no vertex with the next quad.
inline CSkin oneInfluence()
{
    CSkin s;
    s.fvf = kFvfColoured;
    s.floatsPerVertex = 7;
    for (std::uint32_t q = 0; q < 6; ++q) {
        const float x = float(q);
        const std::uint32_t argb = q % 2 ? 0xFF20C020u : 0xFFC0C020u;
        const std::uint16_t a = s.addVertex(x, -0.5f, 0, argb);
        const std::uint16_t b = s.addVertex(x, 0.5f, 0, argb);
        const std::uint16_t c = s.addVertex(x + 0.9f, 0.5f, 0, argb);
        const std::uint16_t d = s.addVertex(x + 0.9f, -0.5f, 0, argb);
        s.addFace(a, b, c);
        s.addFace(a, c, d);
        for (std::uint16_t v : {a, b, c, d})
            s.influence(q, v, 1);
        s.bones[q].bind = translationMatrix(x, 0, 0);
    }
    return s;
}

} // namespace skinbytes
