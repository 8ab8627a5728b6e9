#include "tools/demodata/Bonuses.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "tools/demodata/DemoModels.h"

#include <utility>

namespace demodata {

using namespace Brak;

// Half the edge of a bonus box: about the size of an aircraft's cockpit.
constexpr float kHalfEdge = 0.75f;

const std::vector<CBonusModel>& bonusModels()
{
    static const std::vector<CBonusModel> models{
        {"as.scn", 0.9f, 0.75f, 0.1f},   // gold
        {"naved.scn", 0.1f, 0.6f, 0.9f}, // blue
        {"bomb.scn", 0.3f, 0.4f, 0.2f},  // olive
        {"gun.scn", 0.85f, 0.2f, 0.15f}, // red
        {"cross.scn", 0.9f, 0.9f, 0.9f}, // white
        {"cher.scn", 0.0f, 0.0f, 0.0f},  // black
    };
    return models;
}

CRefPtr<JScene> buildBonus(const CBonusModel& bonus, std::vector<CSceneExternal>& externals)
{
    CRefPtr<JMemoryStreamBlock> placeholder(new JMemoryStreamBlock());
    CRefPtr<JMappedShader> effect(new JMappedShader(placeholder.get(), ""));
    externals.push_back({effect.get(), "/Shaders/default.fx"});

    CRefPtr<JScene> scene(new JScene());
    const CVector3<float> half(kHalfEdge, kHalfEdge, kHalfEdge);
    // The faces in the ordered set: the bonus fades out through its colour's
    // opacity. One sort node lists them all, as the culled back faces of a
    // box leave nothing to order. Colour mode -2: the lighting block, not the
    // white vertex colours, gives the colour.
    modelbytes::CBlock block = boxBlock({{-half, half, 0}}, 1, 1.0f);
    block.ordered = std::move(block.parts[0]);
    block.parts.clear();
    block.subsets[0].colourMode = -2;
    modelbytes::CSortNode all;
    all.d = 1.0f;
    for (std::uint16_t face = 0; face < block.ordered.attributes.size(); ++face)
        all.frontList.push_back(face);
    block.sortNodes = {all};
    CRefPtr<JModelGroup> group(new JModelGroup(modelData(block).get()));
    group->setName("bonus");
    // With a child the group draws its ordered faces through a sorter of its
    // own, blending on, whatever the opaque models drawn before left set.
    CRefPtr<JNode> child(new JNode());
    group->addChild(child.get());
    group->attachChild(*child);
    CRefPtr<JMaterial2> material = paint(effect.get(), bonus.r, bonus.g, bonus.b);
    material->setModeWord(JMaterial2::BlendMode, 1);
    group->changeMaterials() = {material};
    scene->addChild(group.get());
    scene->namedNodes["bonus"] = group;
    return scene;
}

} // namespace demodata
