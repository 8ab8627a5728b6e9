// Builds model-group data blocks for tests from a small description: any
// version from 7 up, mesh parts, the ordered face set with its sorting
// tree, the collision tree, subsets and lightmaps. Planes are described
// with their true d; blocks below version 9 store it negated.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace modelbytes {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kFvfXyz = 0x002;
// Position, normal, diffuse colour, one texture pair: 36 bytes.
constexpr std::uint32_t kFvfLit = 0x152;

// A diffuse colour as the float slot that holds its bits.
inline float colour(std::uint32_t argb) { return std::bit_cast<float>(argb); }

struct CGeometry {
    std::uint32_t fvf = kFvfXyz;
    std::uint32_t floatsPerVertex = 3;
    std::vector<float> vertices;
    std::vector<std::uint16_t> indices; // 3 a face
    std::vector<std::uint32_t> attributes; // one a face (subset index in the ordered set)
    // Set to write other counts than the arrays give.
    std::optional<std::uint32_t> vertexCount;
    std::optional<std::uint32_t> faceCount;

    std::uint32_t vertexCountOut() const
    {
        return vertexCount ? *vertexCount : std::uint32_t(vertices.size() / floatsPerVertex);
    }
    std::uint32_t faceCountOut() const { return faceCount ? *faceCount : std::uint32_t(indices.size() / 3); }
};

struct CSortNode {
    std::uint32_t front = kNone;
    std::uint32_t back = kNone;
    float a = 0, b = 0, c = 0, d = 0;
    std::vector<std::uint16_t> frontList;
    std::vector<std::uint16_t> backList;
};

struct CTreeNode {
    std::uint32_t front = kNone;
    std::uint32_t back = kNone;
    float a = 0, b = 0, c = 0, d = 0;
    std::uint32_t content = 0;
};

struct CSubset {
    std::int32_t part = 0;
    std::uint32_t material = 0;
    std::int32_t colourMode = -1;
    float x = 0, y = 0, z = 0, w = 0;
    std::uint32_t pairFirst = 0;
    std::uint32_t pairSecond = 0;
};

struct CLightmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> texels; // B, G, R, unused per texel
};

struct CBlock {
    std::uint32_t version = 12;
    std::vector<CGeometry> parts;
    CGeometry ordered;
    std::vector<CSortNode> sortNodes;
    std::vector<CTreeNode> tree;
    std::vector<CSubset> subsets;
    std::vector<CLightmap> lightmaps;
    // Written instead of the sizes of the arrays when set.
    std::optional<std::uint32_t> partCount;
    std::optional<std::uint32_t> sortNodeCount;
    std::optional<std::uint32_t> treeNodeCount;
    std::optional<std::uint32_t> subsetCount;
};

class CWriter {
public:
    std::string bytes;
    void u32(std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    void u16(std::uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void pad()
    {
        while (bytes.size() % 4)
            bytes.push_back('\0');
    }
};

inline void writeVertices(CWriter& w, const CGeometry& g)
{
    w.u32(g.vertexCountOut());
    w.u32(g.fvf);
    for (float f : g.vertices)
        w.f32(f);
    w.pad();
    w.u32(g.faceCountOut());
}

inline std::string buildBlock(const CBlock& block)
{
    CWriter w;
    const std::uint32_t v = block.version;
    w.u32(v);
    if (v >= 12)
        w.u32(block.partCount ? *block.partCount : std::uint32_t(block.parts.size()));
    for (const CGeometry& part : block.parts) {
        writeVertices(w, part);
        if (part.vertexCountOut() == 0 || part.faceCountOut() == 0)
            continue;
        for (std::uint16_t i : part.indices)
            w.u16(i);
        w.pad();
        if (v >= 10)
            for (std::size_t f = 0; f < part.indices.size() / 3; ++f)
                for (int k = 0; k < 3; ++k)
                    w.u32(0xDEAD0000u + std::uint32_t(k));
        for (std::uint32_t a : part.attributes)
            w.u32(a);
        w.pad();
    }
    const CGeometry& set = block.ordered;
    writeVertices(w, set);
    if (set.vertexCountOut() != 0 && set.faceCountOut() != 0) {
        for (std::uint16_t i : set.indices)
            w.u16(i);
        w.pad();
        for (std::uint32_t a : set.attributes)
            w.u32(a);
        w.pad();
        w.u32(block.sortNodeCount ? *block.sortNodeCount : std::uint32_t(block.sortNodes.size()));
        for (const CSortNode& n : block.sortNodes) {
            w.u32(n.front);
            w.u32(n.back);
            w.f32(n.a);
            w.f32(n.b);
            w.f32(n.c);
            w.f32(v < 9 ? -n.d : n.d);
            w.u32(std::uint32_t(n.frontList.size()));
            for (std::uint16_t f : n.frontList)
                w.u16(f);
            if (v >= 9) {
                w.u32(std::uint32_t(n.backList.size()));
                for (std::uint16_t f : n.backList)
                    w.u16(f);
            }
        }
    }
    w.pad();
    w.u32(block.treeNodeCount ? *block.treeNodeCount : std::uint32_t(block.tree.size()));
    for (const CTreeNode& n : block.tree) {
        w.u32(n.front);
        w.u32(n.back);
        w.f32(n.a);
        w.f32(n.b);
        w.f32(n.c);
        w.f32(v < 9 ? -n.d : n.d);
        w.u32(n.content);
    }
    w.pad();
    w.u32(block.subsetCount ? *block.subsetCount : std::uint32_t(block.subsets.size()));
    for (const CSubset& s : block.subsets) {
        if (v < 8) {
            w.u32(0x55555555u);
            w.u32(s.material);
            w.u32(std::uint32_t(s.colourMode));
            continue;
        }
        w.u32(std::uint32_t(s.part));
        w.u32(s.material);
        w.u32(std::uint32_t(s.colourMode));
        w.f32(s.x);
        w.f32(s.y);
        w.f32(s.z);
        w.f32(s.w);
        w.u32(s.pairFirst);
        w.u32(s.pairSecond);
    }
    w.pad();
    w.u32(std::uint32_t(block.lightmaps.size()));
    for (const CLightmap& map : block.lightmaps) {
        w.u32(map.width);
        w.u32(map.height);
        w.bytes.append(reinterpret_cast<const char*>(map.texels.data()), map.texels.size());
    }
    return w.bytes;
}

// A quad in the plane z = zPlane from (x0, y0) to (x1, y1) as vertices of
// an XYZ part: 4 vertices, 2 faces (0 1 2, 0 2 3), facing -z.
inline void addQuad(CGeometry& g, float x0, float y0, float x1, float y1, float zPlane, std::uint32_t attribute)
{
    const auto base = std::uint16_t(g.vertices.size() / g.floatsPerVertex);
    const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    for (const auto& c : corners) {
        g.vertices.insert(g.vertices.end(), {c[0], c[1], zPlane});
        for (std::uint32_t k = 3; k < g.floatsPerVertex; ++k)
            g.vertices.push_back(0.0f);
    }
    for (std::uint16_t i : {0, 1, 2, 0, 2, 3})
        g.indices.push_back(std::uint16_t(base + i));
    g.attributes.insert(g.attributes.end(), {attribute, attribute});
}

} // namespace modelbytes
