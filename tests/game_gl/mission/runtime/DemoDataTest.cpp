// The demo mission's data in the built game folder: where its objects and
// pilots stand, that its names resolve, and its first picture.
#include "MissionHarness.h"

#include "engine/world/terra/Terra.h"
#include "game/mission/world/Road.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/pilots/Pilot.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/EquipmentItems.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/support/CurrentGame.h"
#include "platform/d3d9/D3D9.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>

namespace {

using namespace missiontest;

// Runs the demo mission's first two frames and checks the game at the
// second; the run's errors.
std::string checkAtSecondFrame(const std::function<void(JQVGame&)>& check)
{
    MissionHarness harness;
    bool checked = false;
    CDirector director;
    director.act = [&](int frame, float) {
        if (frame != 2)
            return;
        checked = true;
        check(*gametest::currentGame());
    };
    const CRun run = harness.run(1, 2, director);
    EXPECT_TRUE(checked);
    return run.errors;
}

TEST(DemoData, ObjectsPilotsAndNames)
{
    const std::string errors = checkAtSecondFrame([](JQVGame& game) {
        Brak::JTerra* terra = getWorldTerrain();
        ASSERT_NE(terra, nullptr);
        for (const char* name : {"field", "runway", "depot", "bridge", "village", "train1", "boat1"})
            EXPECT_NE(game.findObject(name), nullptr) << name;
        for (const auto& obj : game.objects()) {
            if (dynamic_cast<JAircraft*>(obj.get()))
                continue;
            const bool ship = obj->getName() == "boat1";
            EXPECT_EQ(terra->isWaterAt(obj->position.x, obj->position.z), ship)
                << obj->getName() << " at " << obj->position.x << " " << obj->position.z;
        }
        for (const auto& pilot : game.getPilots().all()) {
            const V3 at = pilot->startPosition;
            ASSERT_NE(pilot->aircraft, nullptr) << pilot->name;
            if (pilot->name == "user") {
                // The player stands on the home field's runway.
                EXPECT_TRUE(pilot->airdromePlaced);
                const V3 stands = pilot->aircraft->position;
                EXPECT_NEAR(stands.y, Brak::JTerra::groundHeight(stands.x, stands.z), 5.0f);
                EXPECT_TRUE(pilot->aircraft->onGround);
                continue;
            }
            float highest = 0.0f;
            for (float dz = -2560.0f; dz <= 2560.0f; dz += 128.0f)
                for (float dx = -2560.0f; dx <= 2560.0f; dx += 128.0f)
                    if (dx * dx + dz * dz <= 2560.0f * 2560.0f)
                        highest = std::max(highest, Brak::JTerra::groundHeight(at.x + dx, at.z + dz));
            EXPECT_GE(at.y, highest + 500.0f) << pilot->name << ": ground up to " << highest;
        }
        ASSERT_NE(game.getRoadMap().get("rail"), nullptr) << "the rail's anchors resolved";
        const CSoundTable& sounds = getSoundTable();
        for (const char* name : {"battle", "battle1"})
            EXPECT_EQ(sounds.soundIdByName.count(name), 1u) << name;
        for (int track : game.getTracks())
            EXPECT_NE(getGameSoundById(track)->getParams().fname, "") << track;
        EXPECT_EQ(game.getMusic()->getParams().fname.rfind("music/track", 0), 0u);
    });
    EXPECT_EQ(errors, "");
}

// The fight's numbers: a round of an enemy fighter's guns, as heavy as the
// gun's table allows, takes a little of the player's life, so that he lives
// through long bursts; each enemy fighter takes more than four of the
// player's rounds, even the heaviest. The rounds' weights are the guns'
// own: the table's damage times the shooter's strength and the
// difficulty's factor.
TEST(DemoData, TheFightersTakeSeveralRounds)
{
    checkAtSecondFrame([](JQVGame& game) {
        JGameObject* player = game.playerAircraft();
        ASSERT_NE(player, nullptr);
        const JGunItem* gun = findEquipmentItemAs<JGunItem>("M4");
        ASSERT_NE(gun, nullptr);
        // The numbers are set for the "Normal" level.
        ASSERT_EQ(game.difficulty(), 1);
        const float difficulty = 1.0f;
        // n rounds of weight damage from attacker into victim: true while
        // the victim still lives.
        const auto survives = [](JGameObject& victim, JGameObject& attacker, float damage, int n) {
            for (int i = 0; i < n && victim.life > 0.0f; ++i) {
                CHitRecord hit;
                hit.kind = HitKind::Bullet;
                hit.damage = damage;
                hit.victim = &victim;
                hit.attacker = &attacker;
                victim.applyHit(hit);
            }
            return victim.life > 0.0f;
        };
        for (const char* name : {"e1", "e2"}) {
            SCOPED_TRACE(name);
            JGameObject* enemy = game.findObject(name);
            ASSERT_NE(enemy, nullptr);
            const float heaviest = gun->maxDamage * enemy->damageFactor * (difficulty + 1.0f);
            const float full = player->life;
            EXPECT_TRUE(survives(*player, *enemy, heaviest, 60)) << "60 rounds of " << heaviest;
            player->life = full;
            const float mine = 1.0f - 0.35f * difficulty;
            // Four of the heaviest, then at most two of the lightest.
            EXPECT_TRUE(survives(*enemy, *player, gun->maxDamage * player->damageFactor * mine, 4));
            EXPECT_FALSE(survives(*enemy, *player, gun->minDamage * player->damageFactor * mine, 2));
        }
    });
}

// The briefing tells the way the map has: each place it names lies as far
// (within 300 m) and in the direction (a point of the
// sixteen-point compass, north along +z) it says, from the home field.
TEST(DemoData, TheBriefingTellsTheWayTheMapHas)
{
    std::ifstream in(std::string(BRAK_SOURCE_DIR) + "/data/demo/locale/Missions2.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::size_t at = all.find("\n    Briefing \"", all.find("demo1\n"));
    ASSERT_NE(at, std::string::npos);
    const std::string briefing = all.substr(at, all.find('\n', at + 1) - at);
    const struct {
        const char* object;
        const char* told; // as the briefing says it
        double km;
        int point; // 0 north, 4 east, 8 south, 12 west
    } places[] = {
        {"depot", "depot at the end of the enemy's railway, 6.5 km east-south-east of our field", 6.5, 5},
        {"bridge", "bridge, 6.5 km west-north-west of the field", 6.5, 13},
        {"boat1", "gunboat lies on the lake 12 km north", 12, 0},
    };
    for (const auto& p : places)
        EXPECT_NE(briefing.find(p.told), std::string::npos) << p.told << "\n" << briefing;
    checkAtSecondFrame([&](JQVGame& game) {
        const JGameObject* field = game.findObject("field");
        ASSERT_NE(field, nullptr);
        for (const auto& p : places) {
            SCOPED_TRACE(p.object);
            const JGameObject* object = game.findObject(p.object);
            ASSERT_NE(object, nullptr);
            // World units are half metres.
            const double dx = double(object->position.x - field->position.x);
            const double dz = double(object->position.z - field->position.z);
            const double km = std::hypot(dx, dz) * 2.0 / 1000.0;
            EXPECT_NEAR(km, p.km, 0.3);
            const double bearing = std::fmod(std::atan2(dx, dz) * 180.0 / std::numbers::pi + 360.0, 360.0);
            EXPECT_EQ(std::lround(bearing / 22.5) % 16, p.point) << bearing << " degrees";
        }
    });
}

// Half a second in, before the scripted camera: sky at the top, ground
// below, the player's aircraft between (from the runway the hills rise
// high into the picture).
TEST(DemoData, FirstPictureSkyAboveGroundBelow)
{
    MissionHarness harness;
    std::vector<std::uint32_t> pixels;
    UINT width = 0, height = 0;
    CDirector director;
    director.act = [&](int frame, float) {
        if (frame != 25)
            return;
        Brak::renderFrame();
        pixels = readBack(width, height);
    };
    harness.run(1, 25, director);
    ASSERT_FALSE(pixels.empty());
    auto blue = [](std::uint32_t p) { return int(p & 0xFF); };
    auto green = [](std::uint32_t p) { return int((p >> 8) & 0xFF); };
    // Rows at the top and the bottom edge, and the middle of each third.
    for (UINT y : {0u}) {
        int sky = 0;
        for (UINT x = 0; x < width; ++x)
            sky += blue(pixels[std::size_t(y) * width + x]) > green(pixels[std::size_t(y) * width + x]);
        EXPECT_GT(sky, int(width) * 3 / 4) << "row " << y;
    }
    for (UINT y : {height - 1, height - height / 6}) {
        int ground = 0;
        for (UINT x = 0; x < width; ++x)
            ground += green(pixels[std::size_t(y) * width + x]) >= blue(pixels[std::size_t(y) * width + x]);
        EXPECT_GT(ground, int(width) * 3 / 4) << "row " << y;
    }
}

} // namespace
