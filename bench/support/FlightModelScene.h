// The flight benchmarks' aircraft model: body contacts c1-c4, wheels wh1,
// wh2 and the undercarriage Shassi1-3 (Shassi3 the tail wheel).
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/Scene.h"

#include <string>

namespace benchsupport {

inline Brak::CRefPtr<Brak::JScene> flightModelScene()
{
    using namespace Brak;
    CRefPtr<JScene> scene(new JScene());
    scene->setTransform(CMatrix::identity());
    auto part = [&scene](const std::string& name, float x, float y, float z) {
        CRefPtr<JGroup> node(new JGroup(CMatrix::createTranslation(CVector3<float>(x, y, z))));
        scene->addChild(node.get());
        scene->attachChild(*node);
        scene->namedNodes[name] = node.get();
    };
    part("c1", 0.0f, 0.0f, 5.0f);
    part("c2", 0.0f, 0.5f, -5.0f);
    part("c3", -6.0f, 0.2f, 0.0f);
    part("c4", 6.0f, 0.2f, 0.0f);
    part("Shassi1", -1.5f, -1.0f, 1.0f);
    part("Shassi2", 1.5f, -1.0f, 1.0f);
    part("Shassi3", 0.0f, -0.8f, -4.5f);
    part("wh1", -1.5f, -1.5f, 1.0f);
    part("wh2", 1.5f, -1.5f, 1.0f);
    part("Wing1", 0.0f, 0.0f, 0.0f);
    part("Fuselage1", 0.0f, 0.0f, 0.0f);
    return scene;
}

} // namespace benchsupport
