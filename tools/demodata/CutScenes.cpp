#include "tools/demodata/CutScenes.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "tools/demodata/DemoModels.h"

#include <numbers>

namespace demodata {

namespace {

using namespace Brak;
using V3 = CVector3<float>;

CMatrix at(float x, float y, float z) { return CMatrix::createTranslation(V3(x, y, z)); }

// A camera at (x, y, z) turned by yaw about the vertical axis.
CRefPtr<JCamera> camera(const std::string& name, float yaw, float x, float y, float z)
{
    CRefPtr<JCamera> c(new JCamera(0.8f, 0.5f, 40000.0f));
    c->setName(name);
    CMatrix m;
    const CMatrix turn = CMatrix::createRotationY(yaw);
    const CMatrix place = at(x, y, z);
    D3DXMatrixMultiply(&m, &turn, &place);
    c->setTransform(m);
    return c;
}

} // namespace

CRefPtr<JScene> buildFlybyScene(std::vector<CSceneExternal>& externals)
{
    CRefPtr<JScene> scene(new JScene());
    CRefPtr<JMemoryStreamBlock> empty(new JMemoryStreamBlock());
    CRefPtr<JMappedShader> effect(new JMappedShader(empty.get(), ""));
    externals.push_back({effect.get(), "/Shaders/default.fx"});
    const auto add = [&](const CRefPtr<JNode>& node) {
        scene->addChild(node.get());
        scene->namedNodes[node->getName()] = node;
    };

    CRefPtr<JAlpha> alpha(new JAlpha(1, 4000, 0));
    scene->alpha = alpha;

    // The plane: a fuselage and a wing, climbing a little along +x.
    const std::vector<JPath<V3>::CKey> keys{{0.0f, V3(-80, 18, 0)}, {0.5f, V3(0, 20, 0)}, {1.0f, V3(80, 26, 0)}};
    CRefPtr<JPath<V3>> path(new JPath<V3>(keys.data(), keys.size()));
    CRefPtr<JPathInterpolator<V3>> move(new JPathInterpolator<V3>(alpha.get(), path.get()));
    CRefPtr<JPRSTransform> prs(new JPRSTransform());
    prs->connectPosition(move.get());
    CRefPtr<JModelGroup> plane(new JModelGroup(
        boxModel({{{-4, -0.6f, -0.6f}, {4, 0.6f, 0.6f}, 0}, {{-1, -0.15f, -5}, {1, 0.15f, 5}, 0}}, 1, 2.0f).get()));
    plane->setName("plane");
    plane->connectTransform(prs.get());
    plane->changeMaterials() = {paint(effect.get(), 0.75f, 0.7f, 0.3f)};
    // The scene stays in the mission world after its end: the plane is gone
    // by then. The world brings its own ground.
    const std::vector<JPath<bool>::CKey> shown{{0.0f, true}, {1.0f, false}};
    CRefPtr<JPath<bool>> showPath(new JPath<bool>(shown.data(), shown.size()));
    CRefPtr<JPathInterpolator<bool>> show(new JPathInterpolator<bool>(alpha.get(), showPath.get()));
    plane->connectVisible(show.get());
    add(CRefPtr<JNode>(plane.get()));

    // A high sun from the south.
    CRefPtr<JDirectionalLight> sun(new JDirectionalLight(V3(0.45f, 0.45f, 0.5f), V3(1, 0.95f, 0.85f), V3(1, 1, 1)));
    sun->setName("Sun");
    CMatrix down;
    D3DXMatrixRotationX(&down, 1.2f);
    sun->setTransform(down);
    sun->addLitNode(*plane);
    add(CRefPtr<JNode>(sun.get()));

    // Looking along +z at the path from its side, then back along -x.
    add(CRefPtr<JNode>(camera("0cam", 0.0f, 0, 15, -90).get()));
    add(CRefPtr<JNode>(camera("2cam", -std::numbers::pi_v<float> / 2, 110, 22, 0).get()));

    CRefPtr<JGroup> smoke(new JGroup(at(0, 0, 0)));
    smoke->setName("smoke_point");
    add(CRefPtr<JNode>(smoke.get()));
    CRefPtr<JGroup> sound(new JGroup(at(0, 20, 0)));
    sound->setName("sound_point");
    add(CRefPtr<JNode>(sound.get()));
    return scene;
}

} // namespace demodata
