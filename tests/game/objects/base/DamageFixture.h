// Damage tests: the effect media with explosion descriptions and hit
// sounds, the bonus scenes (one per model file, one without "bonus", one
// whose "bonus" is no model group), a fake world and ground, and objects
// built in code: a box object with three parts (the first vital) and two
// debris nodes, and the player's aircraft with a box.
#pragma once

#include "game/objects/effects/EffectsFixture.h"

#include "engine/core/scenefile/SceneWriter.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "game/objects/bonus/BonusObject.h"
#include "game/objects/sound/SoundTable.h"
#include "game/support/FakeAircraft.h"
#include "game/support/FakeGameWorld.h"
#include "game/support/FakeRoads.h"
#include "game/support/FakeTerrain.h"
#include "game/support/SolidBox.h"
#include "tools/demodata/Bonuses.h"

#include <sstream>
#include <string>
#include <vector>

namespace damagetest {

using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;

// A game object that records the damage its reaction sees.
class CTarget : public JGameObject {
public:
    explicit CTarget(const std::string& countryName = "germany") : JGameObject(countryName) {}
    void onHit(CHitRecord& hit) override { seen.push_back(hit.damage); }
    std::vector<float> seen;
};

// Appends child to parent and attaches it.
inline void attach(Brak::JGroup& parent, Brak::JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

// The box object: model a group holding the hull (-2, 0, -3)..(2, 2, 3) and
// three part nodes of strength 5, 5 and 5 at x = -1, 0, 1 (the first
// vital, scoreIds 11, 12, 13), and two debris nodes, small boxes at
// (0, 2, 2) and (0, 2, -2).
struct CPartsObject {
    CRefPtr<CTarget> object;
    std::vector<Brak::JNode*> parts;
};

inline CPartsObject makePartsObject(const std::string& countryName = "germany")
{
    using namespace Brak;
    CPartsObject made{CRefPtr<CTarget>(new CTarget(countryName)), {}};
    CTarget& obj = *made.object;
    obj.life = obj.maxLife = 0.0f;
    obj.setTransform(CMatrix::identity());
    CRefPtr<JGroup> model(new JGroup(CMatrix::identity()));
    attach(*model, gametest::solidBox({-2, 0, -3}, {2, 2, 3}).get());
    for (int i = 0; i < 3; ++i) {
        CRefPtr<JNode> node(new JNode(CMatrix::createTranslation(V3(float(i - 1), 1, 0))));
        attach(*model, node.get());
        CRefPtr<JGameObject::JSubObject> sub(new JGameObject::JSubObject());
        sub->strength = sub->maxStrength = 5.0f;
        sub->scoreId = 11 + i;
        obj.addSubObject(sub.get(), node.get(), i == 0);
        made.parts.push_back(node.get());
    }
    for (float z : {2.0f, -2.0f}) {
        CRefPtr<JGroup> piece(new JGroup(CMatrix::createTranslation(V3(0, 2, z))));
        attach(*piece, gametest::solidBox({-0.5f, 0, -0.5f}, {0.5f, 0.5f, 0.5f}).get());
        attach(*model, piece.get());
        obj.debrisModels.emplace_back(piece.get());
    }
    obj.model = model;
    attach(obj, model.get());
    return made;
}

// The player: a British aircraft with a box (-1, -1, -2)..(1, 1, 2), the
// user, life 100.
inline CRefPtr<gametest::FakeAircraft> makePlayer()
{
    CRefPtr<gametest::FakeAircraft> player(new gametest::FakeAircraft("britain"));
    player->isPlayer = player->isUser = true;
    player->life = player->maxLife = 100.0f;
    player->lifeState = LifeState::Active;
    player->setTransform(Brak::CMatrix::identity());
    attach(*player, gametest::solidBox({-1, -1, -2}, {1, 1, 2}).get());
    return player;
}

enum class BrokenBonus { None, NoBonus, NotModelGroup };

// A bonus scene: the demo model, or one broken in the given way.
inline std::string bonusScene(const demodata::CBonusModel& model, BrokenBonus broken = BrokenBonus::None)
{
    using namespace Brak;
    registerRenderSceneWriter();
    std::vector<CSceneExternal> externals;
    CRefPtr<JScene> scene = demodata::buildBonus(model, externals);
    if (broken != BrokenBonus::None) {
        scene->namedNodes.clear();
        if (broken == BrokenBonus::NotModelGroup) {
            CRefPtr<JGroup> plain(new JGroup(CMatrix::identity()));
            plain->setName("bonus");
            scene->addChild(plain.get());
            scene->namedNodes["bonus"] = plain;
        }
    }
    std::ostringstream bytes(std::ios::binary);
    saveSceneFile(*scene, bytes, externals, model.file);
    return bytes.str();
}

class DamageFixture : public EffectsFixture {
protected:
    void SetUp() override
    {
        EffectsFixture::SetUp();
        writeExplosionMedia({"air_explosion.txt", "ground_explosion.txt", "unit_explosion.txt", "water_explosion.txt"});
        for (const demodata::CBonusModel& model : demodata::bonusModels())
            dir.write(std::string("Models/bonuses/") + model.file, bonusScene(model));
        loadSoundTable();
        initGameEffects(2);
        player = makePlayer();
        world.player = player.get();
    }
    void TearDown() override
    {
        world.list.clear();
        world.named.clear();
        world.root = new Brak::JGroup();
        Brak::clearParticleCaches();
        EffectsFixture::TearDown();
    }

public:
    gametest::FakeGameWorld world;
    gametest::FakeTerrain ground;
    CRefPtr<gametest::FakeAircraft> player;
};

} // namespace damagetest
