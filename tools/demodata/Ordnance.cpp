#include "tools/demodata/Ordnance.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "tools/demodata/DemoModels.h"

namespace demodata {

namespace {

using namespace Brak;
using V3 = CVector3<float>;

// A body of half width w from z0 to z1, four fins of span f at its tail;
// the body in the first colour, the fins in the second.
CRefPtr<JScene> ordnance(std::vector<CSceneExternal>& externals, float w, float z0, float z1, float f,
                         const V3& body, const V3& fins)
{
    CRefPtr<JMemoryStreamBlock> empty(new JMemoryStreamBlock());
    CRefPtr<JMappedShader> effect(new JMappedShader(empty.get(), ""));
    externals.push_back({effect.get(), "/Shaders/default.fx"});
    const float t = 0.01f; // fin thickness
    const float tail = z0 + (z1 - z0) * 0.2f;
    const std::vector<CBox> boxes{
        {{-w, -w, z0}, {w, w, z1}, 0},
        {{-w - f, -t, z0}, {-w, t, tail}, 1},
        {{w, -t, z0}, {w + f, t, tail}, 1},
        {{-t, -w - f, z0}, {t, -w, tail}, 1},
        {{-t, w, z0}, {t, w + f, tail}, 1},
    };
    CRefPtr<JModelGroup> model(new JModelGroup(boxModel(boxes, 2, 4.0f).get()));
    model->setName("Body");
    model->changeMaterials() = {paint(effect.get(), body.x, body.y, body.z), paint(effect.get(), fins.x, fins.y, fins.z)};
    CRefPtr<JScene> scene(new JScene());
    scene->addChild(model.get());
    scene->namedNodes["Body"] = model;
    return scene;
}

} // namespace

CRefPtr<JScene> buildBomb(std::vector<CSceneExternal>& externals)
{
    return ordnance(externals, 0.04f, -0.15f, 0.15f, 0.04f, {0.3f, 0.35f, 0.25f}, {0.25f, 0.3f, 0.2f});
}

CRefPtr<JScene> buildRocket(std::vector<CSceneExternal>& externals)
{
    return ordnance(externals, 0.02f, -0.2f, 0.2f, 0.03f, {0.7f, 0.7f, 0.7f}, {0.8f, 0.15f, 0.1f});
}

CRefPtr<JScene> buildTorpedo(std::vector<CSceneExternal>& externals)
{
    return ordnance(externals, 0.04f, -0.5f, 0.5f, 0.03f, {0.2f, 0.22f, 0.25f}, {0.3f, 0.3f, 0.3f});
}

CRefPtr<JScene> buildDropTank(std::vector<CSceneExternal>& externals)
{
    return ordnance(externals, 0.05f, -0.25f, 0.25f, 0.0f, {0.6f, 0.62f, 0.6f}, {0.6f, 0.62f, 0.6f});
}

} // namespace demodata
