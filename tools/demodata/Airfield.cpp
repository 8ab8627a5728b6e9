#include "tools/demodata/Airfield.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/render/material/MappedImage.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/model/ModelGroup.h"
#include "tests/core/scenefile/ModelBlockBytes.h"

#include <string>

namespace demodata {

namespace {

using namespace Brak;
using V3 = CVector3<float>;

CRefPtr<JMappedMemory> memoryBlock(const std::string& bytes)
{
    CRefPtr<JMemoryStreamBlock> block(new JMemoryStreamBlock());
    block->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return CRefPtr<JMappedMemory>(block.get());
}

// Six vertices along the runway's edges, up-facing, u, v repeating every
// 200 units; two quads of two triangles, wound alike so that the inner
// edges cancel and the outline is the rectangle.
std::string runwayBlock()
{
    modelbytes::CGeometry g;
    g.fvf = modelbytes::kFvfLit;
    g.floatsPerVertex = 9;
    const float corners[6][2] = {{-300, -100}, {0, -100}, {300, -100}, {300, 100}, {0, 100}, {-300, 100}};
    for (const auto& c : corners)
        g.vertices.insert(g.vertices.end(), {c[0], 0, c[1], 0, 1, 0, modelbytes::colour(0xFFFFFFFFu),
                                             c[0] / 200.0f, c[1] / 200.0f});
    g.indices = {0, 5, 4, 0, 4, 1, 1, 4, 3, 1, 3, 2};
    g.attributes = {0, 0, 0, 0};
    modelbytes::CBlock b;
    b.version = 12;
    b.parts = {g};
    b.subsets.resize(1);
    return modelbytes::buildBlock(b);
}

// A named anchor at at, its z axis turned by heading about y.
CRefPtr<JNode> namedNode(JScene& scene, JGroup& parent, const char* name, const V3& at, float heading = 0.0f)
{
    CRefPtr<JNode> node(new JNode(CMatrix::createRotationY(heading) * CMatrix::createTranslation(at)));
    node->setName(name);
    parent.addChild(node.get());
    scene.namedNodes[name] = node;
    return node;
}

} // namespace

CRefPtr<JScene> buildAirfield(std::vector<CSceneExternal>& externals)
{
    CRefPtr<JScene> scene(new JScene());

    CRefPtr<JMappedShader> effect(new JMappedShader(memoryBlock("technique t {}").get(), std::string()));
    externals.push_back({effect.get(), "default.fx"});
    CRefPtr<JMappedImage> image(new JMappedImage(memoryBlock("").get()));
    externals.push_back({image.get(), "textures/terra/road.tga"});
    CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
    material->connectParameter("mainMap", CRefPtr<JModelTextureMap>(new JModelTextureMap(image.get())).get());

    CRefPtr<JGroup> base(new JGroup(CMatrix::identity()));
    base->setName("base");
    CRefPtr<JModelGroup> plate(new JModelGroup(new JModelGroupData(memoryBlock(runwayBlock()).get())));
    plate->setName("runway");
    plate->changeMaterials() = {material};
    base->addChild(plate.get());
    scene->addChild(base.get());
    scene->namedNodes["base"] = base;

    namedNode(*scene, *scene, "gate", V3(0, 0, -160));
    // The runway's ends face along it, toward each other: an aircraft
    // placed at one takes off toward the other.
    namedNode(*scene, *scene, "runway_start", V3(-280, 0, 0), 1.5707964f);
    namedNode(*scene, *scene, "runway_end", V3(280, 0, 0), -1.5707964f);
    // Smoke placeholders (matched by name by "terra/smokes.txt").
    for (const auto& [name, at] : {std::pair{"smoke_hangar", V3(-150, 12, -140)}, std::pair{"smoke_tower", V3(60, 20, -130)}}) {
        CRefPtr<JNode> node(new JNode(CMatrix::createTranslation(at)));
        node->setName(name);
        scene->addChild(node.get());
    }
    return scene;
}

} // namespace demodata
