#include "engine/render/model/SkinBlock.h"

#include "platform/d3dx9/D3DXMesh.h"
#include "platform/d3dx9/D3DXSkin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Brak {

namespace {

std::uint32_t loadU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A cursor over the window that refuses any read past it; sizes are
// multiplied in 64 bits.
class CSkinReader {
public:
    CSkinReader(const std::uint8_t* data, std::size_t size, const std::string& file)
        : data(data), size(size), file(file)
    {
    }

    std::uint32_t u32(const char* what)
    {
        if (size - position < 4)
            fail(std::string("truncated ") + what);
        const std::uint32_t v = loadU32(data + position);
        position += 4;
        return v;
    }
    std::size_t skip(std::uint64_t count, std::uint64_t elementSize, const char* what)
    {
        const std::uint64_t bytes = count * elementSize; // both below 2^32
        if (bytes > size - position)
            fail(std::string("truncated ") + what + " (count " + std::to_string(count) + ")");
        const std::size_t start = position;
        position += std::size_t(bytes);
        return start;
    }
    std::size_t remaining() const { return size - position; }
    [[noreturn]] void fail(const std::string& what) const { throwBadSkinData(file, what); }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
    const std::string& file;
};

bool finite(const D3DXMATRIX& m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(m.m[i][j]))
                return false;
    return true;
}

// The bones moving each vertex, with their weights: a vertex's entries are
// sorted by bone number, one per bone (the later weight of a repeated pair).
struct CInfluenceTable {
    struct CEntry {
        std::uint32_t bone;
        float weight;
    };
    std::vector<std::uint32_t> start; // V + 1 offsets into entries
    std::vector<CEntry> entries;

    const CEntry* begin(std::uint32_t v) const { return entries.data() + start[v]; }
    const CEntry* end(std::uint32_t v) const { return entries.data() + start[v + 1]; }
    std::uint32_t count(std::uint32_t v) const { return start[v + 1] - start[v]; }
};

CInfluenceTable buildInfluences(const CSkinBlock& block)
{
    struct CRaw {
        std::uint32_t vertex;
        std::uint32_t bone;
        float weight;
    };
    std::vector<CRaw> raw;
    std::size_t total = 0;
    for (const CSkinBone& bone : block.bones)
        total += bone.influenceCount;
    raw.reserve(total);
    for (std::uint32_t b = 0; b < block.boneCount(); ++b) {
        const CSkinBone& bone = block.bones[b];
        for (std::uint32_t i = 0; i < bone.influenceCount; ++i)
            raw.push_back({block.boneVertex(bone, i), b, block.boneWeight(bone, i)});
    }
    // Stable: a repeated pair keeps its record order, and the last one wins.
    std::stable_sort(raw.begin(), raw.end(),
        [](const CRaw& a, const CRaw& b) { return a.vertex != b.vertex ? a.vertex < b.vertex : a.bone < b.bone; });
    CInfluenceTable table;
    table.start.assign(std::size_t(block.vertexCount) + 1, 0);
    table.entries.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (i + 1 < raw.size() && raw[i + 1].vertex == raw[i].vertex && raw[i + 1].bone == raw[i].bone)
            continue;
        table.entries.push_back({raw[i].bone, raw[i].weight});
        ++table.start[raw[i].vertex + 1];
    }
    for (std::uint32_t v = 0; v < block.vertexCount; ++v)
        table.start[v + 1] += table.start[v];
    return table;
}

} // namespace

void throwBadSkinData(const std::string& file, const std::string& what)
{
    throw std::runtime_error("Bad skin data in \"" + file + "\": " + what);
}

std::uint16_t CSkinBlock::index(std::size_t i) const
{
    std::uint16_t v;
    std::memcpy(&v, data + indices + 2 * i, 2);
    return v;
}

std::uint32_t CSkinBlock::attribute(std::size_t face) const { return loadU32(data + attributes + 4 * face); }

std::uint32_t CSkinBlock::neighbour(std::size_t i) const { return loadU32(data + adjacency + 4 * i); }

std::uint32_t CSkinBlock::boneVertex(const CSkinBone& bone, std::size_t i) const
{
    return loadU32(data + bone.vertices + 4 * i);
}

float CSkinBlock::boneWeight(const CSkinBone& bone, std::size_t i) const
{
    float w;
    std::memcpy(&w, data + bone.weights + 4 * i, 4);
    return w;
}

CSkinBlock readSkinBlock(const std::uint8_t* data, std::size_t size, const std::string& file)
{
    CSkinReader reader(data, size, file);
    CSkinBlock block;
    block.data = data;
    block.fvf = reader.u32("header");
    block.vertexCount = reader.u32("header");
    block.faceCount = reader.u32("header");
    if ((block.fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ)
        reader.fail("vertex format " + std::to_string(block.fvf) + " has no XYZ position");
    if (block.vertexCount > d3dx9::kMaxMeshVertices)
        reader.fail("more than 65535 vertices: " + std::to_string(block.vertexCount));
    block.stride = D3DXGetFVFVertexSize(block.fvf);
    block.vertices = reader.skip(block.vertexCount, block.stride, "vertices");
    block.indices = reader.skip(block.faceCount, 6, "indices");
    block.attributes = reader.skip(block.faceCount, 4, "attributes");
    block.adjacency = reader.skip(block.faceCount, 12, "adjacency");
    for (std::size_t i = 0; i < std::size_t(block.faceCount) * 3; ++i)
        if (block.index(i) >= block.vertexCount)
            reader.fail("face " + std::to_string(i / 3) + " names vertex " + std::to_string(block.index(i)) +
                " of " + std::to_string(block.vertexCount));

    const std::uint32_t boneCount = reader.u32("bone count");
    // Each record takes 68 bytes at least: the count cannot outgrow the window.
    if (std::uint64_t(boneCount) * 68 > reader.remaining())
        reader.fail("truncated bones (count " + std::to_string(boneCount) + ")");
    if (boneCount > d3dx9::kMaxSkinBones)
        reader.fail("more than " + std::to_string(d3dx9::kMaxSkinBones) + " bones: " + std::to_string(boneCount));
    block.bones.resize(boneCount);
    block.matrices.resize(2 * std::size_t(boneCount));
    for (std::uint32_t b = 0; b < boneCount; ++b) {
        CSkinBone& bone = block.bones[b];
        CMatrix& bind = block.matrices[boneCount + b];
        std::memcpy(static_cast<void*>(&bind), data + reader.skip(16, 4, "bind matrix"), 64);
        bone.influenceCount = reader.u32("influence count");
        bone.vertices = reader.skip(bone.influenceCount, 4, "influence vertices");
        bone.weights = reader.skip(bone.influenceCount, 4, "influence weights");
        for (std::uint32_t i = 0; i < bone.influenceCount; ++i)
            if (block.boneVertex(bone, i) >= block.vertexCount)
                reader.fail("bone " + std::to_string(b) + " names vertex " + std::to_string(block.boneVertex(bone, i)) +
                    " of " + std::to_string(block.vertexCount));
        // Invertible: finite entries, a non-zero determinant (no tolerance,
        // so that small bones still invert) and a finite inverse.
        if (!finite(bind) || !D3DXMatrixInverse(&block.matrices[b], nullptr, &bind) || !finite(block.matrices[b]))
            reader.fail("bone " + std::to_string(b) + " has a bind matrix without inverse");
    }
    return block;
}

std::uint32_t skinPaletteSize(std::uint32_t maxVertexBlendMatrixIndex, std::uint32_t boneCount)
{
    if (maxVertexBlendMatrixIndex == 0)
        return 0;
    const std::uint64_t half = (std::uint64_t(maxVertexBlendMatrixIndex) + 1) / 2;
    const std::uint64_t p = std::min<std::uint64_t>(half, boneCount);
    return p < 6 ? 0 : std::uint32_t(p);
}

CSkinSplit splitSkin(const CSkinBlock& block, std::uint32_t palette, std::uint32_t maxVertexBlendMatrices)
{
    const CInfluenceTable table = buildInfluences(block);
    const std::uint32_t faceCount = block.faceCount;
    const std::uint32_t boneCount = block.boneCount();
    CSkinSplit split;
    split.hardware.influences.resize(boneCount);
    split.software.influences.resize(boneCount);

    constexpr std::uint32_t kUnnumbered = 0xFFFFFFFFu;
    std::vector<std::uint32_t> hardwareNumber(block.vertexCount, kUnnumbered);
    std::vector<std::uint32_t> softwareNumber(block.vertexCount, kUnnumbered);
    std::vector<std::uint32_t> softwareIndex(boneCount, kUnnumbered);
    std::vector<std::uint8_t> inSoftware(faceCount, 0);
    std::vector<std::uint32_t> partFace(faceCount, 0);
    std::vector<std::uint32_t> boneSet;

    for (std::uint32_t f = 0; f < faceCount; ++f) {
        const std::uint32_t corners[3] = {block.index(3 * std::size_t(f)), block.index(3 * std::size_t(f) + 1),
            block.index(3 * std::size_t(f) + 2)};
        boneSet.clear();
        std::uint32_t largest = 0;
        for (std::uint32_t v : corners) {
            largest = std::max(largest, table.count(v));
            for (const auto* e = table.begin(v); e != table.end(v); ++e)
                boneSet.push_back(e->bone);
        }
        std::sort(boneSet.begin(), boneSet.end());
        boneSet.erase(std::unique(boneSet.begin(), boneSet.end()), boneSet.end());
        const std::uint32_t count = palette > 0 ? largest : std::uint32_t(boneSet.size());
        // A triangle whose bones outnumber the palette cannot be blended.
        const bool software = count > maxVertexBlendMatrices || (palette > 0 && boneSet.size() > palette);
        CSkinPart& part = software ? split.software : split.hardware;
        std::vector<std::uint32_t>& number = software ? softwareNumber : hardwareNumber;
        inSoftware[f] = software ? 1 : 0;
        partFace[f] = std::uint32_t(part.faces.size());
        part.faces.push_back(f);
        part.attributes.push_back(block.attribute(f));
        for (std::uint32_t v : corners) {
            if (number[v] == kUnnumbered) {
                number[v] = std::uint32_t(part.vertices.size());
                part.vertices.push_back(v);
                for (const auto* e = table.begin(v); e != table.end(v); ++e)
                    part.influences[e->bone].push_back({number[v], e->weight});
            }
            part.indices.push_back(std::uint16_t(number[v]));
        }
        if (software)
            for (std::uint32_t b : boneSet)
                if (softwareIndex[b] == kUnnumbered) {
                    softwareIndex[b] = std::uint32_t(split.softwareBones.size());
                    split.softwareBones.push_back(b);
                }
    }

    // Neighbours renumbered within the part; entries past the face count,
    // and faces of the other part, become "no neighbour".
    for (CSkinPart* part : {&split.hardware, &split.software}) {
        const std::uint8_t side = part == &split.software ? 1 : 0;
        part->adjacency.reserve(part->faces.size() * 3);
        for (std::uint32_t f : part->faces)
            for (std::size_t e = 0; e < 3; ++e) {
                const std::uint32_t n = block.neighbour(3 * std::size_t(f) + e);
                part->adjacency.push_back(n < faceCount && inSoftware[n] == side ? partFace[n] : kNoNeighbour);
            }
    }
    return split;
}

} // namespace Brak
