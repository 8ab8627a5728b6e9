// The bonus models a flight with enemies reads as it sets up: one scene per
// kind whose model group "bonus" holds nothing.
#pragma once

#include "support/TempDir.h"

#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "game/objects/bonus/BonusObject.h"

#include <sstream>
#include <string>

namespace bonusmodels {

inline std::string emptyBonusScene()
{
    Brak::CRefPtr<Brak::JScene> scene(new Brak::JScene());
    Brak::CRefPtr<Brak::JModelGroup> group(new Brak::JModelGroup());
    group->setName("bonus");
    scene->addChild(group.get());
    scene->attachChild(*group);
    scene->namedNodes["bonus"] = group;
    Brak::registerRenderSceneWriter();
    std::ostringstream bytes(std::ios::binary);
    Brak::saveSceneFile(*scene, bytes, {}, "T/bonus.scn");
    return bytes.str();
}

// Every kind's file under "Models/bonuses" in dir.
inline void writeBonusModels(const testsupport::TempDir& dir)
{
    const std::string scene = emptyBonusScene();
    for (BonusKind kind : {BonusKind::Maneuver, BonusKind::SgMissile, BonusKind::PowerWeapon, BonusKind::PowerGun,
                           BonusKind::Life, BonusKind::Skull})
        dir.write(std::string("Models/bonuses/") + JBonusObject::modelFile(kind), scene);
}

} // namespace bonusmodels
