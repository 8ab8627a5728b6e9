// The weapons' tests: the effect preload's media with the two tracer
// pictures, the explosion descriptions and a sound table with the hit,
// gun and ordnance sounds; an equipment table with "M4", "G25" (25 rounds a second)
// and "flak1"; a game world whose group is the scene root, a flat terrain
// and a player control. Tracer hits and hit rolls are scripted through the
// weapons' seams; frames run through the engine's frame move.
#pragma once

#include "../effects/EffectsFixture.h"
#include "EquipmentFixture.h"

#include "game/support/FakeAircraft.h"
#include "game/support/FakeGameWorld.h"
#include "game/support/FakePlayerControl.h"
#include "game/support/FakeTerrain.h"
#include "support/WaveFiles.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/particles/ParticleCache.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/WeaponQueries.h"

#include <deque>
#include <string>
#include <vector>

namespace weaponstest {

// The weapons' media beside the effect media in dir: the tracer pictures,
// the flak explosion and the sound table, loaded with the game effects.
inline void writeAndLoadMedia(testsupport::TempDir& dir)
{
    using testsupport::texturefiles::bmp;
    for (const char* name : {"FX/GunTrail.bmp", "FX/FlakTrail.bmp"})
        dir.write(name, bmp(8, 2, 24, [](unsigned, unsigned, unsigned, unsigned) { return 0xFFFFFF80u; }));
    dir.write("particles/puff.fx", "technique t {}");
    dir.write("particles/puff_mat.txt", "\"puff.fx\"\ntexture puff \"white.tga\"\n");
    dir.write("particles/white.tga", testsupport::texturefiles::tga(4, 4, 32, [](unsigned, unsigned, unsigned,
                                                                                  unsigned) { return 0xFFFFFFFFu; }));
    dir.write("particles/flack_explosion.txt",
              "Material \"puff_mat.txt\"\nParticle { Emit { Stop 400 } LifeTime { Base 1000 } }\n");
    dir.write("sounds/sounds.txt", "{ defaultDir \"sounds\" }\n"
                                   "1 airHit { fname \"air.wav\" }\n"
                                   "2 groundHit { fname \"air.wav\" }\n"
                                   "3 waterHit { fname \"air.wav\" }\n"
                                   "4 ship_gun { fname \"gun.wav\" }\n"
                                   "5 tower_gun { fname \"gun.wav\" }\n"
                                   "6 bombfall { fname \"gun.wav\" volume 50 }\n"
                                   "7 bombhatch { fname \"air.wav\" volume 40 }\n"
                                   "8 rocket { fname \"gun.wav\" }\n");
    for (const char* name : {"air_explosion.txt", "ground_explosion.txt", "unit_explosion.txt", "water_explosion.txt"})
        dir.write(std::string("particles/") + name,
                  "Material \"puff_mat.txt\"\nParticle { Emit { Stop 400 } LifeTime { Base 1000 } }\n");
    for (const char* wave : {"sounds/air.wav", "sounds/gun.wav"})
        dir.write(wave, testsupport::toneWave(1, 16, 22050, 441, 2205));
    loadSoundTable();
    initGameEffects(2);
}

// Loads text as the equipment table, ordnance models from the stub.
inline void loadTable(const std::string& text)
{
    equipmenttest::modelsAsked().clear();
    setEquipmentModelLoader(&equipmenttest::stubModel);
    CStructuredDataText reader;
    reader.initFromText(text.c_str());
    loadEquipmentFrom(reader);
    setEquipmentModelLoader(nullptr);
}

// Every type, plus "G25" (25 rounds a second).
inline std::string testTable()
{
    return equipmenttest::everyTypeTable() + "GunItem G25 { bore 7.7 rate 1 range 1 ammunition 600 movable false "
                                             "minDamage 1 maxDamage 2 maxDistance 1000 bulletSpeed 800 "
                                             "bulletsPerSecond 25 accuracy 0 }\n";
}

} // namespace weaponstest

class WeaponsFixture : public EffectsFixture {
protected:
    void SetUp() override
    {
        EffectsFixture::SetUp();
        weaponstest::writeAndLoadMedia(dir);
        loadTable(weaponstest::testTable());
        Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(world.root.get()));
        Brak::srand(1);
    }
    void TearDown() override
    {
        setTrailHitQuery(nullptr);
        setHitRoll(nullptr);
        Brak::setSceneRoot(nullptr);
        world.root = nullptr;
        clearEquipmentTable();
        Brak::clearParticleCaches();
        EffectsFixture::TearDown();
    }

    static void loadTable(const std::string& text) { weaponstest::loadTable(text); }

    // A fake aircraft under the world's group at position (and velocity),
    // active, with life -1 so that every hit reaches onHit unchanged.
    gametest::FakeAircraft* addAircraft(const Brak::CVector3<float>& at, bool player = false,
                                        const Brak::CVector3<float>& velocity = {0, 0, 0})
    {
        Brak::CRefPtr<gametest::FakeAircraft> a(new gametest::FakeAircraft());
        a->setTransform(Brak::CMatrix::createTranslation(at));
        a->position = at;
        a->velocity = velocity;
        a->lifeState = LifeState::Active;
        a->life = -1.0f;
        a->isPlayer = player;
        a->isUser = player;
        world.addObject(a.get());
        world.root->attachChild(*a);
        return a.get();
    }

    // Scripts the tracer query: answers (and records the node asked) from
    // the queue, then 0.
    void scriptHits(std::deque<std::uint32_t> answers)
    {
        hitAnswers = std::move(answers);
        setTrailHitQuery([this](Brak::JParticleSystem&, Brak::JNode* node, std::uint32_t mask) -> std::uint32_t {
            queried.push_back(node);
            EXPECT_EQ(mask, ~0u);
            if (hitAnswers.empty())
                return 0;
            const std::uint32_t a = hitAnswers.front();
            hitAnswers.pop_front();
            return a;
        });
    }
    // Scripts the rolls: from the queue, then 1 (a miss).
    void scriptRolls(std::deque<float> values)
    {
        rolls = std::move(values);
        setHitRoll([this] {
            ++rollCount;
            if (rolls.empty())
                return 1.0f;
            const float r = rolls.front();
            rolls.pop_front();
            return r;
        });
    }

    static void frames(int count, std::uint32_t ms = 10)
    {
        for (int i = 0; i < count; ++i)
            Brak::frameMove(ms);
    }

    gametest::FakeGameWorld world;
    gametest::FakeTerrain terrain;
    gametest::FakePlayerControl control;
    std::deque<std::uint32_t> hitAnswers;
    std::vector<Brak::JNode*> queried;
    std::deque<float> rolls;
    int rollCount = 0;
};
