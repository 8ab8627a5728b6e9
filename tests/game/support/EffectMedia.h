// A media folder for the effect preload: small pictures under every name
// the preload loads, and a gun flame scene written with the engine's scene
// writer, in the variants the preload must refuse.
#pragma once

#include "core/scenefile/ModelBlockBytes.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "game/objects/effects/ParticleFiles.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace effectmedia {

enum class FlameScene { Good, NoFlame, FlameNotModelGroup, NoMaterial };

// The two flame frames: clearly apart in every channel.
constexpr std::uint32_t kFlame0 = 0xFFE04010u;
constexpr std::uint32_t kFlame1 = 0xFF20C0F0u;

// The pictures the preload loads, in its order; the flame frames and the
// fade ramp are drawn apart, the rest are one colour each.
inline const std::vector<std::string>& pictureNames()
{
    static const std::vector<std::string> names{"Textures/normFade.tga", "FX/flame0.tga", "FX/flame1.tga",
        "FX/SMOKETRAIL.TGA", "FX/SMOKPUFFWHITE.TGA", "FX/FLAMPUFF.TGA", "FX/SMOKPUFFBLACK.TGA", "FX/water.TGA",
        "FX/kom.TGA", "FX/shockwave.TGA", "FX/watercircle.TGA", "FX/swirl.tga", "FX/GunTrail.bmp",
        "FX/FlakTrail.bmp"};
    return names;
}

inline Brak::CRefPtr<JMappedMemory> memoryBlock(const std::string& bytes)
{
    Brak::CRefPtr<JMemoryStreamBlock> block(new JMemoryStreamBlock());
    block->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return Brak::CRefPtr<JMappedMemory>(block.get());
}

// One quad of white lit vertices facing -z, x and y from -1 to 1 at z 0,
// u along x and v down y.
inline std::string quadBlock()
{
    modelbytes::CGeometry g;
    g.fvf = modelbytes::kFvfLit;
    g.floatsPerVertex = 9;
    const float white = modelbytes::colour(0xFFFFFFFFu);
    for (const auto& [x, y] : {std::pair{-1.0f, -1.0f}, std::pair{-1.0f, 1.0f}, std::pair{1.0f, 1.0f}, std::pair{1.0f, -1.0f}})
        g.vertices.insert(g.vertices.end(), {x, y, 0, 0, 0, -1, white, (x + 1) * 0.5f, (1 - y) * 0.5f});
    g.indices = {0, 1, 2, 0, 2, 3};
    g.attributes = {0, 0};
    modelbytes::CBlock b;
    b.version = 12;
    b.parts = {g};
    b.subsets.resize(1);
    return modelbytes::buildBlock(b);
}

// The gun flame scene file of the variant: "Flame" a model group of one
// quad with one material on "Shaders/default.fx" (blended, both sides).
inline std::string flameScene(FlameScene kind)
{
    using namespace Brak;
    registerRenderSceneWriter();
    std::vector<CSceneExternal> externals;
    CRefPtr<JMappedShader> effect(new JMappedShader(memoryBlock("").get(), ""));
    externals.push_back({effect.get(), "/Shaders/default.fx"});
    CRefPtr<JScene> scene(new JScene());
    CRefPtr<JNode> flame;
    if (kind == FlameScene::FlameNotModelGroup) {
        flame = new JGroup(CMatrix::identity());
    } else {
        CRefPtr<JModelGroup> group(new JModelGroup(new JModelGroupData(memoryBlock(quadBlock()).get())));
        if (kind != FlameScene::NoMaterial) {
            CRefPtr<JMaterial2> material(new JMaterial2(effect.get()));
            material->setModeWord(JMaterial2::BlendMode, 1);
            material->setModeWord(JMaterial2::CullMode, 1);
            group->changeMaterials() = {material};
        }
        flame = group;
    }
    flame->setName(kind == FlameScene::NoFlame ? "Smoke" : "Flame");
    scene->addChild(flame.get());
    scene->namedNodes[flame->getName()] = flame;
    std::ostringstream bytes(std::ios::binary);
    saveSceneFile(*scene, bytes, externals, "GunFlame.scn");
    return bytes.str();
}

// Every picture (4 x 4, 32 bits) and the scene below dir, with effectText
// as "Shaders/default.fx". The fade ramp is grey 0x80 whose alpha is 255
// in its outer columns and 85 in the inner ones.
inline void writeEffectMedia(const testsupport::TempDir& dir, FlameScene kind = FlameScene::Good,
    const std::string& effectText = "technique t {}")
{
    using testsupport::texturefiles::tga;
    dir.write("Shaders/default.fx", effectText);
    for (std::size_t i = 0; i < pictureNames().size(); ++i) {
        const std::string& name = pictureNames()[i];
        std::uint32_t colour = 0xFF000000u | std::uint32_t(i * 0x101010u);
        if (name == "FX/flame0.tga")
            colour = kFlame0;
        else if (name == "FX/flame1.tga")
            colour = kFlame1;
        dir.write(name, tga(4, 4, 32, [&](unsigned x, unsigned, unsigned, unsigned) {
            if (i == 0)
                return (x == 0 || x == 3 ? 0xFF000000u : 0x55000000u) | 0x808080u;
            return colour;
        }));
    }
    dir.write("Models/Fx/GunFlame.scn", flameScene(kind));
}

// The particle descriptions a flight reads when it sets up, below dir:
// empty ones.
inline void writeEmptyParticleFiles(const testsupport::TempDir& dir)
{
    for (const char* name : particlefiles::all)
        dir.write(std::string("particles/") + name, "Particle { }\n");
}

} // namespace effectmedia
