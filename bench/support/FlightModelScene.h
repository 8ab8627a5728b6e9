// The flight benchmarks' aircraft model: body contacts c1-c4, wheels wh1,
// wh2 and the undercarriage Shassi1-3 (Shassi3 the tail wheel); and the
// tables of the built demo game folder they fly with.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "game/objects/aircraft/AircraftParameters.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "tools/scn/ScnDump.h"

#include <cstdlib>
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

// Mounts the built demo game folder (aborts without it), makes world the
// game world and loads the sound, equipment and aircraft tables.
inline void loadDemoFlightTables(IGameWorld& world)
{
    Brak::registerRenderSceneTypes();
    if (!scn::mountGameFolder(BRAK_GAME_DIR))
        std::abort();
    setGameWorld(&world);
    world.namedFloat("bankYaw") = 1.0f;
    loadSoundTable();
    loadEquipment();
    loadAircraftParameters();
}

} // namespace benchsupport
