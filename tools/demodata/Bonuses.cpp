#include "tools/demodata/Bonuses.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "tools/demodata/DemoModels.h"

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
    CRefPtr<JModelGroup> group(new JModelGroup(boxModel({{-half, half, 0}}, 1, 1.0f).get()));
    group->setName("bonus");
    CRefPtr<JMaterial2> material = paint(effect.get(), bonus.r, bonus.g, bonus.b);
    // Blended: the bonus fades out through its colour's opacity.
    material->setModeWord(JMaterial2::BlendMode, 1);
    group->changeMaterials() = {material};
    scene->addChild(group.get());
    scene->namedNodes["bonus"] = group;
    return scene;
}

} // namespace demodata
