#include "tools/demodata/DemoModels.h"

#include <algorithm>

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/render/model/ModelGroup.h"
#include "tests/core/scenefile/ModelBlockBytes.h"

#include <cmath>
#include <numbers>
#include <string>

namespace demodata {

using namespace Brak;
using V3 = CVector3<float>;

namespace {

// A box from lo to hi as 6 quads of lit vertices (position, normal, white,
// no texture pair use), every face in subset attribute.
void addBox(modelbytes::CGeometry& g, V3 lo, V3 hi, std::uint32_t attribute)
{
    struct Face {
        V3 normal;
        V3 corners[4];
    };
    const Face faces[6] = {
        {{0, 0, -1}, {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}}},
        {{0, 0, 1}, {{hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}}},
        {{-1, 0, 0}, {{lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}}},
        {{1, 0, 0}, {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}}},
        {{0, 1, 0}, {{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}}},
        {{0, -1, 0}, {{lo.x, lo.y, hi.z}, {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}}},
    };
    for (const Face& f : faces) {
        const auto base = std::uint16_t(g.vertices.size() / g.floatsPerVertex);
        for (const V3& c : f.corners)
            g.vertices.insert(g.vertices.end(),
                {c.x, c.y, c.z, f.normal.x, f.normal.y, f.normal.z, modelbytes::colour(0xFFFFFFFFu), 0, 0});
        for (std::uint16_t i : {0, 1, 2, 0, 2, 3})
            g.indices.push_back(std::uint16_t(base + i));
        g.attributes.insert(g.attributes.end(), {attribute, attribute});
    }
}

} // namespace

modelbytes::CBlock boxBlock(const std::vector<CBox>& boxes, std::uint32_t subsets, float scale)
{
    modelbytes::CBlock block;
    block.parts.resize(1);
    modelbytes::CGeometry& g = block.parts[0];
    g.fvf = modelbytes::kFvfLit;
    g.floatsPerVertex = 9;
    for (const CBox& box : boxes)
        addBox(g, box.lo * scale, box.hi * scale, box.subset);
    block.subsets.resize(subsets);
    for (std::uint32_t i = 0; i < subsets; ++i)
        block.subsets[i].material = i;
    return block;
}

modelbytes::CBlock solidBoxBlock(const V3& lo, const V3& hi) { return solidBoxesBlock({{lo, hi, 0}}); }

modelbytes::CBlock solidBoxesBlock(const std::vector<CBox>& boxes, std::uint32_t subsets)
{
    modelbytes::CBlock block = boxBlock(boxes, subsets, 1.0f);
    V3 lo = boxes.front().lo, hi = boxes.front().hi;
    for (const CBox& box : boxes) {
        lo = V3(std::min(lo.x, box.lo.x), std::min(lo.y, box.lo.y), std::min(lo.z, box.lo.z));
        hi = V3(std::max(hi.x, box.hi.x), std::max(hi.y, box.hi.y), std::max(hi.z, box.hi.z));
    }
    const float planes[6][4] = {{1, 0, 0, -hi.x}, {-1, 0, 0, lo.x}, {0, 1, 0, -hi.y},
                                {0, -1, 0, lo.y}, {0, 0, 1, -hi.z}, {0, 0, -1, lo.z}};
    // Node i tests face i: in front is outside (node 6); behind, the next
    // face, and behind the last, inside (node 7).
    for (std::uint32_t i = 0; i < 6; ++i) {
        modelbytes::CTreeNode n;
        n.a = planes[i][0], n.b = planes[i][1], n.c = planes[i][2], n.d = planes[i][3];
        n.front = 6;
        n.back = i + 1 < 6 ? i + 1 : 7;
        block.tree.push_back(n);
    }
    block.tree.push_back({});
    block.tree.push_back({.content = 1});
    return block;
}

modelbytes::CBlock discBlock(float radius, float z)
{
    constexpr int kSegments = 24;
    modelbytes::CBlock block;
    modelbytes::CGeometry& g = block.ordered;
    g.fvf = modelbytes::kFvfLit;
    g.floatsPerVertex = 9;
    const float white = modelbytes::colour(0xFFFFFFFFu);
    g.vertices = {0, 0, z, 0, 0, 1, white, 0, 0};
    for (int i = 0; i < kSegments; ++i) {
        const float a = 2.0f * std::numbers::pi_v<float> * float(i) / kSegments;
        g.vertices.insert(g.vertices.end(), {radius * std::cos(a), radius * std::sin(a), z, 0, 0, 1, white, 0, 0});
    }
    modelbytes::CSortNode all;
    for (int i = 0; i < kSegments; ++i) {
        g.indices.insert(g.indices.end(), {0, std::uint16_t(1 + (i + 1) % kSegments), std::uint16_t(1 + i)});
        g.attributes.push_back(0);
        all.frontList.push_back(std::uint16_t(i));
    }
    all.d = 1.0f; // every eye in front
    block.sortNodes = {all};
    // The lighting block, not the white vertex colours, gives the colour.
    block.subsets.resize(1);
    block.subsets[0].colourMode = -2;
    return block;
}

CRefPtr<JModelGroupData> boxModel(const std::vector<CBox>& boxes, std::uint32_t subsets, float scale)
{
    return modelData(boxBlock(boxes, subsets, scale));
}

CRefPtr<JModelGroupData> modelData(const modelbytes::CBlock& block)
{
    CRefPtr<JMemoryStreamBlock> bytes(new JMemoryStreamBlock());
    const std::string data = modelbytes::buildBlock(block);
    bytes->write(data.data(), static_cast<std::streamsize>(data.size()));
    return CRefPtr<JModelGroupData>(new JModelGroupData(bytes.get()));
}

CRefPtr<JMaterial2> paint(JMaterial2::EffectValue* effect, float r, float g, float b)
{
    CRefPtr<JMaterial2> material(new JMaterial2(effect));
    D3DMATERIAL9 lighting{};
    lighting.Diffuse = {r, g, b, 1};
    lighting.Ambient = {r, g, b, 1};
    lighting.Specular = {0.3f, 0.3f, 0.3f, 1};
    lighting.Power = 20;
    material->setGouraudLighting(lighting);
    return material;
}

void addNamed(Brak::JScene& scene, Brak::JNode* node)
{
    scene.addChild(node);
    scene.attachChild(*node);
    scene.namedNodes[node->getName()] = node;
}

namespace {

void addModel(Brak::JScene& scene, Brak::JMaterial2::EffectValue* effect, const std::string& name,
              const modelbytes::CBlock& block, const std::vector<CPaint>& paints)
{
    Brak::CRefPtr<Brak::JModelGroup> model(new Brak::JModelGroup(modelData(block).get()));
    model->setName(name);
    for (const CPaint& p : paints)
        model->changeMaterials().push_back(paint(effect, p.r, p.g, p.b));
    addNamed(scene, model.get());
}

} // namespace

void addBoxModel(Brak::JScene& scene, Brak::JMaterial2::EffectValue* effect, const std::string& name,
                 const std::vector<CBox>& boxes, const std::vector<CPaint>& paints)
{
    addModel(scene, effect, name, boxBlock(boxes, std::uint32_t(paints.size()), 1.0f), paints);
}

void addSolidBoxModel(Brak::JScene& scene, Brak::JMaterial2::EffectValue* effect, const std::string& name,
                      const std::vector<CBox>& boxes, const std::vector<CPaint>& paints)
{
    addModel(scene, effect, name, solidBoxesBlock(boxes, std::uint32_t(paints.size())), paints);
}

} // namespace demodata
