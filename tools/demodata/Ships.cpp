#include "tools/demodata/Ships.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "tools/demodata/DemoModels.h"

#include <stdexcept>

namespace demodata {

namespace {

using namespace Brak;
using V3 = CVector3<float>;

JGroup* addGroup(JScene& scene, const std::string& name, const V3& at)
{
    CRefPtr<JGroup> node(new JGroup(CMatrix::createTranslation(at)));
    node->setName(name);
    addNamed(scene, node.get());
    return node.get();
}

// The "low" model, which segments test: a group of models each solid as
// the box around its boxes, so the air over a low deck stays empty.
void addSolidLow(JScene& scene, JMaterial2::EffectValue* effect, const std::vector<std::vector<CBox>>& pieces,
                 const CPaint& colour)
{
    JGroup* low = addGroup(scene, "low", {0.0f, 0.0f, 0.0f});
    int i = 0;
    for (const std::vector<CBox>& boxes : pieces) {
        CRefPtr<JModelGroup> model(new JModelGroup(modelData(solidBoxesBlock(boxes)).get()));
        model->setName("low" + std::to_string(++i));
        model->changeMaterials().push_back(paint(effect, colour.r, colour.g, colour.b));
        low->addChild(model.get());
        low->attachChild(*model);
        scene.namedNodes[model->getName()] = model;
    }
}

} // namespace

CRefPtr<JScene> buildShip(const std::string& type, std::vector<CSceneExternal>& externals)
{
    CRefPtr<JMemoryStreamBlock> placeholder(new JMemoryStreamBlock());
    CRefPtr<JMappedShader> effect(new JMappedShader(placeholder.get(), ""));
    externals.push_back({effect.get(), "/Shaders/default.fx"});
    CRefPtr<JScene> scene(new JScene());
    const CPaint hull{0.36f, 0.38f, 0.42f};
    const CPaint deck{0.5f, 0.44f, 0.34f};
    const CPaint dark{0.16f, 0.17f, 0.19f};
    if (type == "gunboat") {
        // Hull with a pointed bow step, deck house, funnel; two gun tubs.
        addBoxModel(*scene, effect.get(), "high",
                 {{{-4.0f, -2.0f, -24.0f}, {4.0f, 2.0f, 18.0f}, 0},
                  {{-2.5f, -2.0f, 18.0f}, {2.5f, 2.0f, 26.0f}, 0},
                  {{-3.8f, 2.0f, -22.0f}, {3.8f, 2.3f, 24.0f}, 1},
                  {{-2.5f, 2.3f, -8.0f}, {2.5f, 6.0f, 6.0f}, 0},
                  {{-1.0f, 6.0f, -4.0f}, {1.0f, 9.0f, -1.0f}, 2},
                  {{-1.5f, 2.3f, 11.0f}, {1.5f, 3.3f, 14.0f}, 2},
                  {{-1.5f, 2.3f, -17.0f}, {1.5f, 3.3f, -14.0f}, 2}},
                 {hull, deck, dark});
        addSolidLow(*scene, effect.get(),
                    {{{{-4.0f, -2.0f, -24.0f}, {4.0f, 2.3f, 26.0f}, 0}},
                     {{{-2.5f, 2.3f, -8.0f}, {2.5f, 6.0f, 6.0f}, 0}}},
                    hull);
        addGroup(*scene, "Gun1", {0.0f, 3.5f, 12.5f});
        addGroup(*scene, "Gun2", {0.0f, 3.5f, -15.5f});
        addGroup(*scene, "water1", {0.0f, 0.0f, 26.0f});
        addGroup(*scene, "water2", {0.0f, 0.0f, -24.0f});
    } else if (type == "transport") {
        // Long hull, cargo hatches, bridge aft with its funnel.
        addBoxModel(*scene, effect.get(), "high",
                 {{{-6.0f, -3.0f, -36.0f}, {6.0f, 3.0f, 32.0f}, 0},
                  {{-4.0f, -3.0f, 32.0f}, {4.0f, 3.5f, 40.0f}, 0},
                  {{-3.0f, 3.0f, 8.0f}, {3.0f, 4.5f, 26.0f}, 1},
                  {{-3.0f, 3.0f, -12.0f}, {3.0f, 4.5f, 4.0f}, 1},
                  {{-5.0f, 3.0f, -32.0f}, {5.0f, 9.0f, -20.0f}, 0},
                  {{-1.5f, 9.0f, -28.0f}, {1.5f, 14.0f, -24.0f}, 2}},
                 {{0.3f, 0.22f, 0.18f}, deck, dark});
        addSolidLow(*scene, effect.get(),
                    {{{{-6.0f, -3.0f, -36.0f}, {6.0f, 3.0f, 40.0f}, 0}},
                     {{{-5.0f, 3.0f, -32.0f}, {5.0f, 9.0f, -20.0f}, 0}}},
                    {0.3f, 0.22f, 0.18f});
    } else {
        throw std::invalid_argument("No demo ship \"" + type + "\"");
    }
    return scene;
}

} // namespace demodata
