// The game instance as the objects' world and the formulas' mission: the
// forwarders to the flight's services.
#include "game/mission/runtime/QVGame.h"
#include "game/mission/runtime/QVGameShared.h"

#include "engine/core/scene/Camera.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/shell/GlobalSettings.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/PlayerHud.h"
#include "game/mission/control/TrainingManager.h"
#include "game/mission/formula/Event.h"
#include "game/mission/scenes/Preanimated.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/scores/WeaponLimits.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/world/Road.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/aircraft/Aircraft.h"

#include <algorithm>

using namespace Brak;
using namespace qvgame;

JGameObject* JQVGame::playerAircraft() { return player.get(); }

float JQVGame::autoaimRadius() { return getGameSettings().AutoaimRadius; }

bool JQVGame::cheatOn(int row) { return isCheatOn(row); }

IMissionResults& JQVGame::results() { return Scores::getMissionResults(); }

// Without a game clock the request is dropped, not kept for a clock created later.
void JQVGame::addClockClient(IClockClient* client, int group)
{
    if (IGameClock* clock = getGameClock())
        clock->addClient(client, group);
}

void JQVGame::removeClockClient(IClockClient* client, int group)
{
    if (IGameClock* clock = getGameClock())
        clock->removeClient(client, group);
}

IRoadNetwork* JQVGame::roads() { return &roadMap; }

// Null when there is no flight viewport, so callers such as broadcastExplosion test the result.
JCamera* JQVGame::camera()
{
    JViewport* viewport = getFlightViewport();
    return viewport ? viewport->getCamera() : nullptr;
}

// Uses find, so asking for an unknown counter gives 0 without creating it.
int JQVGame::counter(const std::string& name)
{
    auto it = named->counters.find(name);
    return it != named->counters.end() ? it->second : 0;
}

// A new counter starts at 0, so a first call with 3 leaves 3. A negative n counts down.
void JQVGame::addToCounter(const std::string& name, int n) { named->counters[name] += n; }

std::array<int, 4> JQVGame::weaponLimits()
{
    // A mission without an entry of its own gets -1 in all four places.
    return Scores::findWeaponLimits(settings.missionName).value_or(std::array<int, 4>{-1, -1, -1, -1});
}

void JQVGame::setActiveSight(OrdnanceKind kind)
{
    if (IPlayerHud* hud = getPlayerHud())
        hud->setActiveSight(kind);
}

// A negative elapsed time is raised to 0, so callers never see time run backwards.
int JQVGame::frameTimeMs() { return std::max(getFrameElapsed(), 0); }

bool JQVGame::letterboxShown()
{
    IPlayerHud* hud = getPlayerHud();
    return hud && hud->isWideScreenShown();
}

bool JQVGame::viewerEnabled() { return getProgramGlobals().viewerEnable; }

// Reads like counter(): an unknown flag is 0 and is not created.
int JQVGame::flag(const std::string& name)
{
    auto it = named->flags.find(name);
    return it != named->flags.end() ? it->second : 0;
}

void JQVGame::setFlag(const std::string& name, int value) { named->flags[name] = value; }

CMissionCircle JQVGame::missionCircle()
{
    return {settings.missionCircle[0], settings.missionCircle[1], settings.missionCircle[2]};
}

// Gives the result the event stored last and evaluates nothing here. An unknown event name counts
// as false.
bool JQVGame::eventResult(const std::string& name)
{
    const JEvent* event = findEvent(name);
    return event && event->lastResult;
}

bool JQVGame::hasMissionTimer()
{
    IPlayerHud* hud = getPlayerHud();
    return hud && hud->hasMissionTimer();
}

// The hook is tested before the call because it is empty until the cut-scenes are registered; an
// empty hook gives false.
bool JQVGame::stopPreanimation() { return preanimatedHooks().stop && preanimatedHooks().stop(); }

// Creates the vector as 0, 0, 0 on first use and returns a reference to the stored one, so callers
// can write through it. Even a mere read adds the name.
Brak::CVector3<float>& JQVGame::namedVector(const std::string& name)
{
    return named->vectors.try_emplace(name, 0.0f, 0.0f, 0.0f).first->second;
}

// False when no training is set. The two arguments change places in the forwarded call.
bool JQVGame::trainingActionUsed(const std::string& action, bool consume)
{
    return training && training->wasActionUsed(consume, action);
}

// False both when no hook is registered and when the hook reports that the scene did not begin to
// play.
bool JQVGame::startPreanimated(const std::string& name, const CMatrix& placement)
{
    return preanimatedHooks().start && preanimatedHooks().start(name, placement);
}

// Asks JPreanimated directly and needs no hook.
bool JQVGame::isPreanimationPlaying() { return JPreanimated::getPlaying() != nullptr; }
