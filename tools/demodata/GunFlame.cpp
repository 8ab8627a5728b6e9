#include "tools/demodata/GunFlame.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "tests/core/scenefile/ModelBlockBytes.h"

namespace demodata {

namespace {

using namespace Brak;

constexpr float kLength = 3.0f;
constexpr float kHalfWidth = 0.75f;

// A horizontal and a vertical quad through the z axis; v runs from the
// muzzle (0) to the tip (1), u across. The vertices are grey 0x80, which the
// default effect doubles to white, so the flame shows its pictures' colours.
std::string crossedQuads()
{
    modelbytes::CGeometry g;
    g.fvf = modelbytes::kFvfLit;
    g.floatsPerVertex = 9;
    const float grey = modelbytes::colour(0xFF808080u);
    for (int quad = 0; quad < 2; ++quad)
        for (const auto& [across, along] : {std::pair{-1.0f, 0.0f}, std::pair{1.0f, 0.0f}, std::pair{1.0f, 1.0f},
                 std::pair{-1.0f, 1.0f}}) {
            const float x = quad == 0 ? across * kHalfWidth : 0.0f;
            const float y = quad == 0 ? 0.0f : across * kHalfWidth;
            const float nx = quad == 0 ? 0.0f : 1.0f;
            const float ny = quad == 0 ? 1.0f : 0.0f;
            g.vertices.insert(g.vertices.end(), {x, y, along * kLength, nx, ny, 0, grey, (across + 1) * 0.5f, along});
        }
    g.indices = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6};
    g.attributes = {0, 0, 0, 0};
    modelbytes::CBlock b;
    b.version = 12;
    b.parts = {g};
    b.subsets.resize(1);
    return modelbytes::buildBlock(b);
}

CRefPtr<JMappedMemory> memoryBlock(const std::string& bytes)
{
    CRefPtr<JMemoryStreamBlock> block(new JMemoryStreamBlock());
    block->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return CRefPtr<JMappedMemory>(block.get());
}

} // namespace

CRefPtr<JScene> buildGunFlame(std::vector<CSceneExternal>& externals)
{
    CRefPtr<JMappedShader> effect(new JMappedShader(memoryBlock("").get(), ""));
    externals.push_back({effect.get(), "/Shaders/default.fx"});
    // Blended, both sides drawn.
    CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
    material->setModeWord(JMaterial2::BlendMode, 1);
    material->setModeWord(JMaterial2::CullMode, 1);

    CRefPtr<JScene> scene(new JScene());
    CRefPtr<JModelGroup> flame(new JModelGroup(new JModelGroupData(memoryBlock(crossedQuads()).get())));
    flame->setName("Flame");
    flame->changeMaterials() = {material};
    scene->addChild(flame.get());
    scene->namedNodes["Flame"] = flame;
    return scene;
}

} // namespace demodata
