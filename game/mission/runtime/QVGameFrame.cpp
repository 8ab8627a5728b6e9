// The game instance's frame: the set-up and tear-down of its scene, the
// fixed-step tick and the walk over the objects.
#include "game/mission/runtime/QVGame.h"
#include "game/mission/runtime/QVGameShared.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/values/Path.h"
#include "engine/render/core/Frame.h"
#include "engine/render/particles/SmokeTrail.h"
#include "engine/render/shell/LoadingScreen.h"
#include "engine/world/terra/Terra.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/control/PlayerHud.h"
#include "game/mission/control/TrainingManager.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/formula/Event.h"
#include "game/mission/runtime/FormulaActions.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/tasks/Task.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/base/AudioVolumes.h"
#include "game/objects/bonus/BonusObject.h"
#include "game/objects/effects/GameEffects.h"
#include "game/objects/effects/ParticleFiles.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/ground/Building.h"
#include "game/objects/ground/Ship.h"
#include "game/objects/ground/Vehicle.h"
#include "game/objects/pilots/Maneuvers.h"
#include "game/objects/pilots/Pilot.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/Gun.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Brak;
using namespace qvgame;

namespace {

// A fade value: an endless one-second alpha through the keys.
CRefPtr<JAbstractValue<float>> makeFade(const CPathKey<float>* keys, std::size_t count)
{
    CRefPtr<JAlpha> alpha(new JAlpha(0, 1000, 0));
    CRefPtr<JPath<float>> path(new JPath<float>(keys, count));
    return CRefPtr<JAbstractValue<float>>(new JPathInterpolator<float>(alpha.get(), path.get()));
}

} // namespace

void JQVGame::validate()
{
    // Clock, sounds, effects, maneuvers.
    JGroup::validate();
    IGameClock* clock = getGameClock();
    if (clock)
        clock->setRunning(true);
    loadSoundTable();
    advanceProgress(0.2f);
    initGameEffects(0);
    // Every effect a flight can show is read now, not at its first use.
    preloadParticleFiles();
    if (JTerra* terra = getWorldTerrain())
        if (JGameEffects* effects = getGameEffects())
            effects->attachTo(terra);
    advanceProgress(0.2f);
    loadManeuvers();

    // The pilots' aircraft, in file order.
    JGameControl* control = getPlayerControl();
    if (control)
        control->ensureValid();
    for (const CRefPtr<JPilot>& pilot : pilots.all()) {
        const bool isUser = pilot->name == "user";
        pilot->airdromePlaced = false;
        if (pilot->hasAirdrome) {
            JGameObject* base = findObject(pilot->airdrome);
            CRefPtr<JNode> node;
            if (JScene* scene = base ? dynamic_cast<JScene*>(base->model.get()) : nullptr) {
                if (scene->namedNodes.count(pilot->airdromeNode))
                    scene->findNode(pilot->airdromeNode.c_str(), node);
            } else if (base && !base->model) {
                if (JBuilding* building = dynamic_cast<JBuilding*>(base)) {
                    building->ensureValid();
                    if (JScene* own = dynamic_cast<JScene*>(building->model.get()))
                        if (own->namedNodes.count(pilot->airdromeNode))
                            own->findNode(pilot->airdromeNode.c_str(), node);
                }
            }
            // An object or node that is not there would start the aircraft
            // nowhere: refused at the mission's line.
            if (!base)
                throw std::runtime_error(pilot->airdromePlace + " - No object with name \"" +
                                         quotedToken(pilot->airdrome) + "\"");
            if (!node)
                throw std::runtime_error(pilot->airdromePlace + " - No node \"" + quotedToken(pilot->airdromeNode) +
                                         "\" in the model of \"" + quotedToken(pilot->airdrome) + "\"");
            const CMatrix& m = node->getWorldMatrix();
            pilot->startPosition = CVector3<float>(m._41, m._42, m._43);
            pilot->startDirection[0] = m._31;
            pilot->startDirection[1] = m._32;
            pilot->startDirection[2] = m._33;
            pilot->airdromePlaced = true;
        }
        CRefPtr<JAircraft> aircraft = spawnAircraft(*pilot, isUser);
        addObject(aircraft.get());
        aircraft->ensureValid();
        aircraft->tryBorn();
    }

    // The home base: shown, never scoring.
    if (JGameObject* base = findObject(home)) {
        base->kind = ObjectKind::Base;
        base->visible = true;
        base->flagA = false;
        base->scoreId = 0;
    }

    // Camera, training, HUD.
    if (control) {
        control->setUserAircraft(player.get());
        if (player)
            control->buildCameraRig(player.get());
        control->setCameraMode(CameraMode::Chase);
        control->addEventListener(training.get());
    }
    if (IPlayerHud* hud = getPlayerHud())
        hud->onGameStart();

    // Sounds, music, the player's first task.
    setUpSounds();
    if (player && player->missionPilot)
        player->missionPilot->addTask(makeUnitTask("fly_straight", "", 1.0f).get());

    // The clock, the repositioning, the frame counter.
    if (clock)
        clock->addClient(this, 0);
    if (reposUser)
        reposHook = reposUser->hook([this] { onReposUser(); });
    frameCounter = 0;
    setNamedFlag("ActionCounter", false);

    // The buildings' models, behind the loading screen.
    beginProgressSection(0.6f);
    const float share = objectMap.empty() ? 0.0f : 1.0f / float(objectMap.size());
    std::vector<JGameObject*> named;
    for (const auto& [name, obj] : objectMap)
        named.push_back(obj);
    for (JGameObject* obj : named) {
        if (obj->kind == ObjectKind::Building)
            obj->setInvalid(false);
        advanceProgress(share);
    }
    checkSetUpNames();
    preloadEventFiles();
    // Every texture named so far is made now: a broken one stops the start,
    // not the first burst or explosion that shows it.
    createCachedImages();
    finishLoading();

    // Bonuses generated from now on reach the game.
    bonusHook = Scores::getMissionResults().OnBonusGenerated.hook([this](BonusKind kind) { onBonusGenerated(kind); });
    setUp = true;
}

void JQVGame::checkSetUpNames()
{
    // A ship's port: the buildings' models are read by now.
    for (const auto& [name, obj] : objectMap)
        if (auto* ship = dynamic_cast<JShip*>(obj))
            if (const std::string error = ship->portError(); !error.empty())
                throw std::runtime_error(ship->portPlace + " - " + error);

    // The sound table, the maneuvers and the buildings' models are read by
    // now.
    for (const CMissionName& named : setUpNames) {
        const std::string& name = named.name;
        const auto refuse = [&named](const std::string& what) { throw std::runtime_error(named.place + " - " + what); };
        switch (named.kind) {
        case FormulaName::Sound:
            if (!getSoundTable().soundIdByName.count(name))
                refuse("No sound with name \"" + name + "\" (the sounds of \"sounds/sounds.txt\")");
            break;
        case FormulaName::Maneuver:
            if (!getManeuverTable().names.count(name))
                refuse("No maneuver with name \"" + name + "\" (the maneuvers of \"Scenario/maneuvers.txt\")");
            break;
        case FormulaName::Part: {
            // A building's part, by the node that holds its body; a
            // vehicle's unit; another object's animation takes it whole.
            auto found = objectMap.find(named.object);
            JGameObject* object = found != objectMap.end() ? found->second : nullptr;
            if (auto* vehicle = dynamic_cast<JVehicle*>(object)) {
                if (!vehicle->modelHasUnit(name))
                    refuse("No unit \"" + name + "\" in the model of \"" + named.object + "\"");
                break;
            }
            auto* building = dynamic_cast<JBuilding*>(object);
            if (!building)
                break;
            const auto& parts = building->getParts();
            const bool known = std::any_of(parts.begin(), parts.end(), [&name](const auto& part) {
                const JGroup* parent = part->body ? part->body->getParent() : nullptr;
                return parent && parent->getName() == name;
            });
            if (!known)
                refuse("No part \"" + name + "\" in the model of \"" + named.object + "\"");
            break;
        }
        default:
            break;
        }
    }
}

void JQVGame::preloadEventFiles()
{
    // What an event of the flight reads is read now, once (the sound table
    // and the scene cache keep it): a broken file stops the start, not the
    // message or the kill that needs it.
    for (const std::string& key : messageKeys)
        createGameSound("message", messageSoundFile(key).c_str());
    const bool bonuses = player && std::any_of(objectList.begin(), objectList.end(), [this](const auto& obj) {
        return obj && obj->scattersBonusesFor(*player);
    });
    if (bonuses)
        JBonusObject::preloadModels();
}

void JQVGame::setUpSounds()
{
    static const CPathKey<float> firstKeys[] = {{0.0f, 0.0f},  {0.01f, 0.9f}, {0.24f, 0.9f},
                                                {0.25f, 0.0f}, {0.3f, 0.0f},  {0.31f, 0.9f},
                                                {0.49f, 0.9f}, {0.5f, 0.0f},  {1.0f, 0.0f}};
    static const CPathKey<float> secondKeys[] = {{0.0f, 0.0f},  {0.5f, 0.9f},  {0.51f, 0.9f},
                                                 {0.74f, 1.0f}, {0.75f, 0.0f}, {0.8f, 0.0f},
                                                 {0.81f, 0.9f}, {0.99f, 0.9f}, {1.0f, 0.0f}};
    fadeA = makeFade(firstKeys, std::size(firstKeys));
    auto cloneSound = [](JGameSound3D* source) {
        CRefPtr<JSceneGraphObject> copy;
        source->clone(copy, nullptr);
        return CRefPtr<JGameSound3D>(static_cast<JGameSound3D*>(copy.get()));
    };
    battle = cloneSound(createGameSound("battle", nullptr));
    battle->setVisible(false);
    battle->setVolume(1.0f);

    const int track = tracks[std::size_t(std::uint32_t(Brak::rand()) % tracks.size())];
    music = cloneSound(getGameSoundById(track));
    music->setVisible(true);
    music->setVolume(getAudioVolumes().Music);
    addAndAttach(*this, music.get());
    missionMusic() = music;

    fadeB = makeFade(secondKeys, std::size(secondKeys));
    battle1 = cloneSound(createGameSound("battle1", nullptr));
    battle1->connectVolumeSource(fadeB.get());
    battle1->setVisible(false);
    if (player) {
        addAndAttach(*player, battle.get());
        addAndAttach(*player, battle1.get());
    }
}

void JQVGame::invalidate()
{
    if (preanimatedHooks().stop)
        preanimatedHooks().stop();
    JGameControl* control = getPlayerControl();
    if (control) {
        control->resetCameraLook();
        control->removeEventListener(training.get());
    }
    for (const CRefPtr<JGameObject>& obj : std::vector<CRefPtr<JGameObject>>(objectList))
        obj->disable();
    // A trail holds the node it follows until that node leaves the scene,
    // and an aircraft's damage smoke follows the aircraft, which holds the
    // trail: with no frame to come, each trail lets go here, or a smoking
    // aircraft and all it holds would outlive the flight.
    for (std::size_t i = 0; i < getChildCount(); ++i)
        if (auto* trail = dynamic_cast<JSmokeTrail*>(getChild(i)))
            trail->setSource(nullptr);
    unloadManeuvers();
    if (JTerra* terra = getWorldTerrain())
        if (JGameEffects* effects = getGameEffects())
            effects->detachFrom(terra);
    releaseSharedEffects();
    unloadGameSounds();
    if (IGameClock* clock = getGameClock()) {
        clock->setRunning(false);
        clock->removeClient(this, 0);
    }
    if (missionMusic() == music)
        missionMusic() = nullptr;
    reposHook.unhook();
    bonusHook.unhook();
    setUp = false;
    JGroup::invalidate();
}

void JQVGame::tick(int stepMs)
{
    timeMs += stepMs;
    timeSeconds = float(timeMs) * 0.001f;
}

void JQVGame::update()
{
    CRefPtr<JQVGame> self(this);
    // Validation, one-shot sounds and effects; nothing more while the debug
    // viewer runs.
    if (isInvalid())
        ensureValid();
    oneShots.sweep();
    updateGameEffects();
    if (viewerEnabled())
        return;

    // Events from the second frame on.
    if (frameCounter != 0)
        runEvents(events, timeSeconds);

    // The children, then the player's camera (a mode asked for during
    // the frame takes effect before the objects measure their distance).
    JGroup::update();
    if (JGameControl* control = getPlayerControl())
        control->applyCameraMode();
    runObjects();

    // Pilots, formulas, the end.
    pilotWalk.assign(pilots.all().begin(), pilots.all().end());
    for (const CRefPtr<JPilot>& pilot : pilotWalk)
        pilot->update();
    pilotWalk.clear();
    endMissionTest();

    // Time costs score only while no prompt is up; the frame count gates
    // computer aircraft appearing.
    JGameControl* control = getPlayerControl();
    if (!control || control->getPromptState() == 0)
        Scores::getMissionResults().applyTimeCost(std::max(getFrameElapsed(), 0));
    ++frameCounter;
    setNamedFlag("ActionCounter", frameCounter > 3);
}

void JQVGame::runObjects()
{
    CVector3<float> eye(0.0f, 0.0f, 0.0f);
    if (JCamera* cam = camera()) {
        const CMatrix& m = cam->getWorldMatrix();
        eye = CVector3<float>(m._41, m._42, m._43);
    }
    // Objects added meanwhile are appended and wait for the next frame;
    // those taken out meanwhile stay listed (and held) until the walk ends.
    const std::size_t count = objectList.size();
    finishedWalk.clear();
    walking = true;
    for (std::size_t i = 0; i < count; ++i) {
        JGameObject& obj = *objectList[i];
        if (obj.lifeState == LifeState::NotBorn && !obj.tryBorn())
            continue;
        if (&obj == trackedObject)
            missionProgress = obj.maxLife != 0.0f ? obj.life / obj.maxLife : 0.0f;
        const CVector3<float> d = obj.position - eye;
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The nearest band that holds it, without branches: the levels of
        // neighbouring objects vary too much to predict.
        const bool near0 = distance < obj.lodDistances[0];
        const bool near1 = distance < obj.lodDistances[1];
        const bool near2 = distance < obj.lodDistances[2];
        int lod = near2 ? 2 : 3;
        lod = near1 ? 1 : lod;
        lod = near0 ? 0 : lod;
        // An unchanged level is a no-op unless the kind asks for every frame.
        if (lod != obj.lodLevel || obj.lodEveryFrame)
            obj.setLodLevel(lod);
        if (obj.lifeState == LifeState::Destroyed) {
            leave(obj, Leave::Destroyed);
        } else if (obj.lifeState == LifeState::Finished) {
            leave(obj, Leave::Finished);
            finishedWalk.push_back(&obj);
        } else if (obj.country == Country::Germany && obj.kind == ObjectKind::Aircraft) {
            aimAt(obj);
        }
    }
    // Finished ones go after the walk.
    walking = false;
    for (std::size_t i = 0; i < finishedWalk.size(); ++i)
        takeOut(*finishedWalk[i]);
    finishedWalk.clear();
}

void JQVGame::takeOut(JGameObject& obj)
{
    CRefPtr<JGameObject> keep(&obj);
    std::erase_if(objectList, [&obj](const CRefPtr<JGameObject>& held) { return held.get() == &obj; });
    if (&obj == player.get())
        obj.setVisible(false);
    else if (obj.getParent() == this)
        removeChild(&obj);
}

void JQVGame::aimAt(JGameObject& obj)
{
    if (!player || player->lifeState != LifeState::Active || obj.kind != ObjectKind::Aircraft || &obj == player.get())
        return;
    JAircraft* target = dynamic_cast<JAircraft*>(&obj);
    if (!target)
        return;
    float speed = 0.0f;
    if (!player->guns.empty())
        if (JGunItem* item = player->guns.front()->getItem())
            speed = item->bulletSpeed;
    const std::optional<float> t = solveInterceptTime(player->position, target->position, target->velocity, speed);
    target->aimPoint = t ? target->position + target->velocity * *t : target->position;
}
