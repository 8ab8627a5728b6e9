#include "tools/demodata/Machinery.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "tools/demodata/DemoModels.h"

#include <stdexcept>

namespace demodata {

namespace {

using namespace Brak;
using V3 = CVector3<float>;

void addNode(JScene& scene, const std::string& name, const V3& at, bool group)
{
    CRefPtr<JNode> node(group ? new JGroup(CMatrix::createTranslation(at)) : new JNode(CMatrix::createTranslation(at)));
    node->setName(name);
    addNamed(scene, node.get());
}

// The wreck: a low, burnt heap of the body's length.
std::vector<CBox> wreck(float halfWidth, float halfLength)
{
    return {{{-halfWidth, 0.4f, -halfLength}, {halfWidth, 1.2f, halfLength}, 0},
            {{-halfWidth * 0.6f, 1.2f, -halfLength * 0.5f}, {halfWidth * 0.5f, 1.9f, halfLength * 0.3f}, 0}};
}

} // namespace

CRefPtr<JScene> buildVehicleUnit(const std::string& unit, std::vector<CSceneExternal>& externals)
{
    CRefPtr<JMemoryStreamBlock> placeholder(new JMemoryStreamBlock());
    CRefPtr<JMappedShader> effect(new JMappedShader(placeholder.get(), ""));
    externals.push_back({effect.get(), "/Shaders/default.fx"});
    CRefPtr<JScene> scene(new JScene());
    const CPaint burnt{0.12f, 0.1f, 0.09f};
    // The body "!" is solid to rounds, rockets and bombs; the wreck is not.
    if (unit == "loco") {
        // Boiler, cab, chimney and the running gear in red.
        addSolidBoxModel(*scene, effect.get(), "!",
                      {{{-1.1f, 1.0f, -1.5f}, {1.1f, 3.0f, 4.8f}, 0},
                       {{-1.4f, 1.0f, -5.0f}, {1.4f, 4.2f, -1.5f}, 0},
                       {{-0.35f, 3.0f, 3.2f}, {0.35f, 4.4f, 3.9f}, 0},
                       {{-1.3f, 0.0f, -5.0f}, {1.3f, 1.0f, 5.0f}, 1}},
                      {{0.15f, 0.16f, 0.18f}, {0.6f, 0.1f, 0.08f}});
        addBoxModel(*scene, effect.get(), "#1", wreck(1.3f, 5.0f), {burnt});
        addNode(*scene, "wheel1", {0.0f, 0.0f, 3.5f}, false);
        addNode(*scene, "wheel2", {0.0f, 0.0f, -3.5f}, false);
        addNode(*scene, "smoke", {0.0f, 4.5f, 3.55f}, true);
        addNode(*scene, "par1", {1.3f, 0.5f, 3.8f}, true);
        addNode(*scene, "par2", {-1.3f, 0.5f, 3.8f}, true);
    } else if (unit == "wagon") {
        addSolidBoxModel(*scene, effect.get(), "!",
                      {{{-1.4f, 1.0f, -5.0f}, {1.4f, 3.8f, 5.0f}, 0}, {{-1.3f, 0.0f, -4.6f}, {1.3f, 1.0f, 4.6f}, 1}},
                      {{0.42f, 0.25f, 0.14f}, {0.12f, 0.12f, 0.12f}});
        addBoxModel(*scene, effect.get(), "#1", wreck(1.4f, 5.0f), {burnt});
        addNode(*scene, "wheel1", {0.0f, 0.0f, 3.5f}, false);
        addNode(*scene, "wheel2", {0.0f, 0.0f, -3.5f}, false);
    } else if (unit == "truck" || unit == "flaktruck") {
        addSolidBoxModel(*scene, effect.get(), "!",
                      {{{-1.1f, 0.8f, 1.5f}, {1.1f, 2.8f, 3.5f}, 0},
                       {{-1.2f, 0.8f, -3.5f}, {1.2f, 1.8f, 1.4f}, 1},
                       {{-1.0f, 0.0f, -3.2f}, {1.0f, 0.8f, 3.2f}, 2}},
                      {{0.3f, 0.36f, 0.22f}, {0.26f, 0.3f, 0.2f}, {0.1f, 0.1f, 0.1f}});
        addBoxModel(*scene, effect.get(), "#1", wreck(1.2f, 3.5f), {burnt});
        addNode(*scene, "wheel1", {0.0f, 0.0f, 2.2f}, false);
        addNode(*scene, "wheel2", {0.0f, 0.0f, -2.2f}, false);
        addNode(*scene, "dust", {0.0f, 0.3f, -3.6f}, true);
        if (unit == "flaktruck")
            addNode(*scene, "g", {0.0f, 1.9f, -1.0f}, true);
    } else {
        throw std::invalid_argument("no demo vehicle unit \"" + unit + "\"");
    }
    return scene;
}

CRefPtr<JScene> buildVehicle(const std::string& type, std::vector<CSceneExternal>& externals)
{
    struct CPlace {
        const char* name;
        const char* file;
        float z;
    };
    std::vector<CPlace> places;
    if (type == "train")
        places = {{"loco", "loco", 0.0f}, {"wagon1", "wagon", -11.0f}, {"wagon2", "wagon", -22.0f}};
    else if (type == "column")
        places = {{"truck1", "truck", 0.0f}, {"truck2", "truck", -9.0f}, {"flaktruck", "flaktruck", -18.0f}};
    else
        throw std::invalid_argument("no demo vehicle \"" + type + "\"");
    CRefPtr<JScene> scene(new JScene());
    for (const CPlace& p : places) {
        CRefPtr<JScene> copy(new JScene());
        copy->setName(p.name);
        copy->setTransform(CMatrix::createTranslation(V3(0.0f, 0.0f, p.z)));
        externals.push_back({copy.get(), std::string("Models/Machinery/") + p.file + ".scn"});
        addNamed(*scene, copy.get());
    }
    return scene;
}

} // namespace demodata
