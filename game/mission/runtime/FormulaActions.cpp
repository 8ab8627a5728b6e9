/*
 * Carries out the actions that mission scripts call from formulas. registerFormulaActions hands
 * runFormulaAction to the formula code; it calls runAction, which switches on the node's opcode,
 * evaluates arguments through arg and works on the mission, the player's control, the HUD or a
 * named object. Conditions leave their answer in the node's boolValue, while commands act and
 * leave it alone. Script errors end in a debug line, but errors from starting a cut-scene are
 * wrapped so that they reach the caller.
 */
#include "game/mission/runtime/FormulaActions.h"

#include "engine/core/scene/SceneGraphObject.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/particles/ParticleSystem.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/mission/control/FlightLink.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/control/PlayerHud.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/formula/MissionState.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/ground/Building.h"
#include "game/objects/ground/Vehicle.h"
#include "game/objects/pilots/Maneuvers.h"
#include "game/objects/pilots/Pilot.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/base/TerrainView.h"
#include "platform/win32/System.h"

#include <cmath>
#include <exception>
#include <limits>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;

namespace {

constexpr const char* kMissionStringsFile = "Locale/MisStrings.txt";
// Pi / 180: 90 degrees becomes about 1.5708 radians.
constexpr float kDegree = 0.017453292f;

// Half to even, NaN as 0, the rest clamped to the int32 range.
std::int32_t roundToInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::nearbyint(value);
    // Compared before the cast, because converting a double outside the int32 range is undefined;
    // infinities end here too.
    if (rounded >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(rounded);
}

// Evaluates argument i and returns its node, whose intValue, floatValue, boolValue or text the
// caller then reads. i must be below the number of arguments.
JFormula& arg(JFormula& node, std::size_t i)
{
    node.arguments[i]->evaluate();
    return *node.arguments[i];
}

JGameObject* findObject(const std::string& name)
{
    IMissionState* mission = getMissionState();
    return mission ? mission->findObject(name) : nullptr;
}

// Null for a null object, another kind or a failed cast, so callers can pass a findObject result
// straight in.
JAircraft* asAircraft(JGameObject* obj) { return obj && obj->kind == ObjectKind::Aircraft ? dynamic_cast<JAircraft*>(obj) : nullptr; }

JAircraft* playerAircraft()
{
    IMissionState* mission = getMissionState();
    return mission ? dynamic_cast<JAircraft*>(mission->playerAircraft()) : nullptr;
}

JAutoPilot* playerAutopilot()
{
    JAircraft* a = playerAircraft();
    return a ? a->getPilot() : nullptr;
}

// The text of key in the mission's string table; false (and one debug
// line naming key and file) when it has none.
bool missionString(const std::string& key, std::string& out)
{
    IMissionState* mission = getMissionState();
    // No mission or no table counts as a missing key. out is then left untouched, and the callers
    // show the key itself.
    const CLocaleStrings* strings = mission ? mission->missionStrings() : nullptr;
    if (strings) {
        const auto& table = strings->getStrings();
        if (auto it = table.find(key); it != table.end()) {
            out = it->second;
            return true;
        }
    }
    OutputDebugStringA(("Missing string \"" + key.substr(0, 200) + "\" in \"" + kMissionStringsFile + "\"\n").c_str());
    return false;
}

// The world point of map point (x, z) at the terrain height + h.
CVector3<float> mapPoint(float x, float z, float h)
{
    ITerrainView& terrain = getTerrainView();
    float wx = 0.0f;
    float wz = 0.0f;
    // The height lookup takes world coordinates, so the map point must be converted first.
    terrain.tileToWorld(wx, wz, x, z);
    return {wx, terrain.getHeight(wx, wz) + h, wz};
}

// unit(v), or the player aircraft's forward vector (else z) for a vector
// too short to have a direction.
CVector3<float> unitOr(const CVector3<float>& v)
{
    const float length = v.getLength();
    // The test also turns away infinite and NaN lengths, which would spoil the division.
    if (length >= 1e-6f && std::isfinite(length))
        return v * (1.0f / length);
    if (JAircraft* a = playerAircraft())
        return a->flight.nose;
    return {0.0f, 0.0f, 1.0f};
}

CMatrix placement(const CVector3<float>& at, float angleDegrees)
{
    return CMatrix::createRotationY(angleDegrees * kDegree) * CMatrix::createTranslation(at);
}

// A copy of a table sound, not looping, attached to parent and handed to
// the scheduled removal.
void playCopy(JGameSound3D* sound, Brak::JGroup& parent, bool visible)
{
    IMissionState* mission = getMissionState();
    // Without a mission nothing could schedule the copy's removal, so none is made.
    if (!sound || !mission)
        return;
    CRefPtr<Brak::JSceneGraphObject> copy;
    cloneTemplate(sound, copy, nullptr);
    auto* played = dynamic_cast<JGameSound3D*>(copy.get());
    if (!played)
        return;
    played->setLooping(false);
    // false leaves the flag as the copy has it; it does not hide the sound.
    if (visible)
        played->setVisible(true);
    parent.addChild(played);
    parent.attachChild(*played);
    mission->scheduleRemoval(played);
}

std::uint32_t messageColour(int index)
{
    static constexpr std::uint32_t colours[] = {0xFFF2ED96u, 0xFF00FFFFu, 0xFF6DCB76u,
                                                0xFFFF00FFu, 0xFFFF0000u, 0xFF0080FFu};
    // An index outside 0..5, negative ones included, gives opaque white.
    return index >= 0 && index < 6 ? colours[index] : 0xFFFFFFFFu;
}

void sendMessage(JFormula& node)
{
    // Colour and the "now" flag are read as the nodes hold them, without an evaluation; only the
    // key goes through arg.
    const int colour = node.arguments[0]->intValue;
    const bool now = node.arguments[2]->boolValue;
    const std::string key = arg(node, 1).text;
    IPlayerHud* hud = getPlayerHud();
    if (hud) {
        // The fades are skipped before the new message is shown, so that the skip does not act on
        // it.
        if (now)
            hud->skipMessageFades();
        std::string text;
        if (!missionString(key, text))
            text = key;
        hud->showMessage(text, messageColour(colour));
    }
    IMissionState* mission = getMissionState();
    // The sound does not depend on the HUD or on the text being found: its file is named after the
    // key, and it plays whenever the mission has a group.
    if (Brak::JGroup* group = mission ? mission->group() : nullptr) {
        const std::string file = messageSoundFile(key);
        playCopy(createGameSound("message", file.c_str()), *group, false);
    }
}

void replaceTasks(JFormula& node)
{
    // Every argument is evaluated before the object is touched, so an error in one of them leaves
    // the old tasks in place.
    for (std::size_t i = 0; i < node.arguments.size(); ++i)
        node.arguments[i]->evaluate();
    JGameObject* obj = findObject(node.arguments[0]->text);
    if (!obj || obj->lifeState == LifeState::Disabled)
        return;
    obj->clearTasks();
    // After the object's name come triples of two texts and a number. Seven arguments give two
    // tasks (i = 1 and 4); with six, the incomplete second triple is left out. A name alone just
    // clears the tasks.
    for (std::size_t i = 1; i + 2 < node.arguments.size(); i += 3)
        obj->addTask(makeUnitTask(node.arguments[i]->text, node.arguments[i + 1]->text,
                                  node.arguments[i + 2]->floatValue)
                         .get());
}

void switchEpisode(JFormula& node)
{
    // The script gives x, height, z, whereas mapPoint takes x, z, height.
    const float x = arg(node, 0).floatValue;
    const float h = arg(node, 1).floatValue;
    const float z = arg(node, 2).floatValue;
    const CVector3<float> destination = mapPoint(x, z, h);
    JAircraft* a = playerAircraft();
    if (JAutoPilot* pilot = playerAutopilot()) {
        JAutoPilot::CCommand command;
        command.type = 0;
        command.throttleMode = 2;
        command.vector = destination;
        pilot->setDestination(command, 15);
    }
    if (IMissionState* mission = getMissionState()) {
        mission->namedVector("user_dest") = destination;
        if (a) {
            // The velocity points level towards the destination at cruising speed. If the
            // destination lies straight above or below, d is zero and unitOr falls back to the
            // aircraft's nose.
            CVector3<float> d = destination - a->position;
            d.y = 0.0f;
            mission->namedVector("user_velocity") = unitOr(d) * a->getParameters().cruisVel;
        }
    }
    // The control is locked even when there is no player aircraft or mission to receive the
    // destination.
    if (IFlightLink* flight = getCurrentFlight())
        flight->lockUserControl();
}

// An error of the cut-scene table or of a scene file is the data's, not
// the script's: it passes the action's catch and ends the frame.
struct CAnimationError {
    // Keeps the original exception with its type. The struct does not derive from std::exception,
    // so the general handler in runFormulaAction cannot swallow it.
    std::exception_ptr error;
};

void startAnimation(const std::string& name, const CMatrix& at)
{
    IMissionState* mission = getMissionState();
    if (!mission)
        return;
    try {
        mission->startPreanimated(name, at);
    } catch (...) {
        throw CAnimationError{std::current_exception()};
    }
}

void setAnimation(JFormula& node)
{
    // All four arguments are evaluated before the object is tested, so they are worked out for an
    // unknown name as well.
    JGameObject* obj = findObject(arg(node, 0).text);
    const std::string part = arg(node, 1).text;
    const std::string animation = arg(node, 2).text;
    const float angle = arg(node, 3).floatValue;
    if (!obj)
        return;
    CMatrix m;
    // A building or vehicle places the animation by the matrix of the named part and ignores the
    // angle; other objects use their position and the angle and ignore the part. Hiding comes
    // last, so if the animation fails to start, the part or object stays visible.
    if (auto* building = dynamic_cast<JBuilding*>(obj)) {
        building->getSubBuildingMatrix(m, part);
        startAnimation(animation, m);
        building->hideSubBuilding(part);
    } else if (auto* vehicle = dynamic_cast<JVehicle*>(obj)) {
        vehicle->getUnitMatrix(m, part);
        startAnimation(animation, m);
        vehicle->hideUnit(part);
    } else {
        startAnimation(animation, placement(obj->position, angle));
        obj->setVisible(false);
    }
}

void runParticles(JFormula& node)
{
    const std::string description = arg(node, 0).text;
    JGameObject* obj = findObject(arg(node, 1).text);
    IMissionState* mission = getMissionState();
    Brak::JGroup* group = mission ? mission->group() : nullptr;
    // Tested before loading, so no particle file is read when there is nowhere to put the system.
    if (!obj || !group)
        return;
    CRefPtr<Brak::JParticleSystem2> source;
    Brak::loadParticleSystem(source, description, "particles");
    CRefPtr<Brak::JSceneGraphObject> copy;
    // The scene receives a clone, not the loaded source.
    cloneTemplate(source.get(), copy, nullptr);
    auto* system = dynamic_cast<Brak::JParticleSystem2*>(copy.get());
    if (!system)
        return;
    // The system sits where the object does and moves with it.
    system->connectTransform(obj->getTransformSlot().get());
    group->addChild(system);
    group->attachChild(*system);
}

// The three services can each be null. A condition then answers false and a command does nothing,
// though many commands still evaluate their arguments first.
void runAction(JFormula& node)
{
    IMissionState* mission = getMissionState();
    JGameControl* control = getPlayerControl();
    IPlayerHud* hud = getPlayerHud();
    switch (node.opcode) {
    case FormulaOp::IsGearsOff:
        // Without a control the answer is false, which does not mean that the gear is requested.
        node.boolValue = control && !control->gearRequest();
        return;
    case FormulaOp::KeyPressed:
        // The argument is evaluated only when there is a mission.
        node.boolValue = mission && mission->trainingActionUsed(arg(node, 0).text, true);
        return;
    case FormulaOp::SendMessage:
        sendMessage(node);
        return;
    case FormulaOp::SetVisible: {
        JGameObject* obj = findObject(arg(node, 0).text);
        const bool on = arg(node, 1).boolValue;
        // A disabled object keeps its flag, so a script cannot show it again this way.
        if (obj && obj->lifeState != LifeState::Disabled)
            obj->visible = on;
        return;
    }
    case FormulaOp::ReplaceTasks:
        replaceTasks(node);
        return;
    case FormulaOp::SwitchEpisode:
        switchEpisode(node);
        return;
    case FormulaOp::SwitchMission: {
        const std::string name = arg(node, 0).text;
        if (IFlightLink* flight = getCurrentFlight())
            flight->requestMission(name, 8.0f);
        return;
    }
    case FormulaOp::StartTimer: {
        // Script seconds become milliseconds: 2.5 gives 2500. roundToInt keeps huge values within
        // int32.
        const double ms = double(arg(node, 0).floatValue) * 1000.0;
        if (hud)
            hud->setMissionTimer(roundToInt(ms));
        return;
    }
    case FormulaOp::PointCamera:
    case FormulaOp::FollowCamera: {
        JGameObject* obj = findObject(arg(node, 0).text);
        const int argument = arg(node, 1).intValue;
        const float distance = arg(node, 2).floatValue;
        if (!obj || !control)
            return;
        // The point camera is given the object's position at this moment, the target camera the
        // object itself.
        if (node.opcode == FormulaOp::PointCamera)
            control->setPointCamera(obj->position, argument, distance, 0.78f);
        else
            control->setTargetCamera(obj, argument, distance, distance);
        return;
    }
    case FormulaOp::DisableGo:
        if (JGameObject* obj = findObject(arg(node, 0).text); obj && mission)
            mission->removeObject(obj);
        return;
    case FormulaOp::DecreaseProgress: {
        const float f = arg(node, 0).floatValue;
        if (mission)
            mission->progress() -= f;
        return;
    }
    case FormulaOp::SetManeuver: {
        const std::string name = arg(node, 0).text;
        if (JAutoPilot* pilot = playerAutopilot()) {
            // Added before the name is looked up, so an unknown name still leaves this maneuver
            // with the pilot.
            pilot->addManeuver(0x4000001, 0);
            const int index = findManeuver(name);
            if (index >= 0)
                pilot->addNamedManeuver(index, 0);
        }
        return;
    }
    case FormulaOp::SetWaitManeuver: {
        const float seconds = arg(node, 0).floatValue;
        // The parameter belongs to the JAutoPilot class and not to one pilot, so it changes even
        // when there is no player pilot.
        JAutoPilot::setManeuverParameter(1, seconds);
        if (JAutoPilot* pilot = playerAutopilot())
            pilot->addManeuver(0x1000, 0);
        return;
    }
    case FormulaOp::AddBonus:
        return;
    case FormulaOp::SetTitle: {
        // A key missing from the table is shown as it stands.
        const std::string& key = arg(node, 0).text;
        std::string text;
        if (!missionString(key, text))
            text = key;
        if (hud)
            hud->showSubtitle(text);
        return;
    }
    case FormulaOp::DropBomb:
        if (JAircraft* a = asAircraft(findObject(arg(node, 0).text)); a && a->missionPilot)
            a->missionPilot->dropBomb();
        return;
    case FormulaOp::RunPs:
        runParticles(node);
        return;
    case FormulaOp::SetAutohideMes: {
        const bool on = arg(node, 0).boolValue;
        if (hud)
            hud->setMessageFadesRunning(on);
        return;
    }
    case FormulaOp::SetAutopilot: {
        const bool on = arg(node, 0).boolValue;
        if (JAutoPilot* pilot = playerAutopilot())
            pilot->forcedAutopilot = on;
        return;
    }
    case FormulaOp::SetCamera: {
        const int i = arg(node, 0).intValue;
        // Script numbers are one above the camera modes, and just 2, 3, 4 and 7 are accepted: 7
        // selects mode 6, while 1 or 5 gives -1 and changes nothing.
        const int mode = i == 2 ? 1 : i == 3 ? 2 : i == 4 ? 3 : i == 7 ? 6 : -1;
        if (mode >= 0 && control)
            control->setCameraMode(mode);
        return;
    }
    case FormulaOp::ShowBombview: {
        const bool on = arg(node, 0).boolValue;
        if (control)
            control->setBombView(on);
        return;
    }
    case FormulaOp::SetManeuvering: {
        JAircraft* a = asAircraft(findObject(arg(node, 0).text));
        const bool on = arg(node, 1).boolValue;
        if (a && a->missionPilot)
            a->missionPilot->manevered = on;
        return;
    }
    case FormulaOp::RunAnimation: {
        const std::string name = arg(node, 0).text;
        const float x = arg(node, 1).floatValue;
        const float z = arg(node, 2).floatValue;
        const float angle = arg(node, 3).floatValue;
        startAnimation(name, placement(mapPoint(x, z, 0.0f), angle));
        return;
    }
    case FormulaOp::HideSubbuilding: {
        auto* building = dynamic_cast<JBuilding*>(findObject(arg(node, 0).text));
        const std::string part = arg(node, 1).text;
        if (building)
            building->hideSubBuilding(part);
        return;
    }
    case FormulaOp::SetTrackProgressObj:
        if (mission)
            mission->setProgressObject(findObject(arg(node, 0).text));
        return;
    case FormulaOp::ShowFinalText: {
        float v[6];
        // In order: x, height and z of the destination, then the three components of a direction.
        for (std::size_t i = 0; i < 6; ++i)
            v[i] = arg(node, i).floatValue;
        if (mission) {
            mission->namedVector("user_dest") = mapPoint(v[0], v[2], v[1]);
            JAircraft* a = playerAircraft();
            // The direction is scaled to the player's present speed, or to 0 without an aircraft.
            // A zero direction makes unitOr use the nose.
            const float speed = a ? a->velocity.getLength() : 0.0f;
            mission->namedVector("user_velocity") = unitOr({v[3], v[4], v[5]}) * speed;
        }
        if (hud)
            hud->showWideScreenFaded();
        return;
    }
    case FormulaOp::DelSounds:
        if (mission)
            mission->removeMissionSounds();
        return;
    case FormulaOp::SetAnimation:
        setAnimation(node);
        return;
    case FormulaOp::RunAnimationAt: {
        JGameObject* obj = findObject(arg(node, 0).text);
        const std::string animation = arg(node, 1).text;
        const float angle = arg(node, 2).floatValue;
        if (obj) {
            CVector3<float> at = obj->position;
            // Only the height is replaced, so the animation starts on the ground below an object
            // in the air.
            at.y = getTerrainView().getHeight(at.x, at.z);
            startAnimation(animation, placement(at, angle));
        }
        return;
    }
    case FormulaOp::EnableSound: {
        // When the first argument is false, the sound and object arguments are not evaluated at
        // all.
        if (!arg(node, 0).boolValue)
            return;
        const std::string sound = arg(node, 1).text;
        if (JGameObject* obj = findObject(arg(node, 2).text))
            playCopy(createGameSound(sound, nullptr), *obj, true);
        return;
    }
    case FormulaOp::ReposPlane: {
        JAircraft* a = asAircraft(findObject(arg(node, 0).text));
        float v[6];
        for (std::size_t i = 0; i < 6; ++i)
            v[i] = arg(node, i + 1).floatValue;
        if (a)
            a->reposition(false, mapPoint(v[0], v[2], v[1]), unitOr({v[3], v[4], v[5]}) * a->getParameters().maxVel);
        return;
    }
    case FormulaOp::Explode:
        if (JAircraft* a = asAircraft(findObject(arg(node, 0).text))) {
            // Set before explode, so the kind is in place when the explosion runs.
            a->explosionKind = 2;
            a->explode(true, -1.0f, 1.0f, -1.0f);
        }
        return;
    case FormulaOp::IsTrainStopping: {
        auto* vehicle = dynamic_cast<JVehicle*>(findObject(arg(node, 0).text));
        // An unknown name or an object that is not a vehicle answers false.
        node.boolValue = vehicle && vehicle->isStopping();
        return;
    }
    case FormulaOp::CamActive: {
        const int i = arg(node, 0).intValue;
        // Script cameras count from 1, so 3 asks for mode 2. The subtraction is done in 64 bits
        // because the lowest int minus 1 would overflow.
        node.boolValue = control && std::int64_t(control->getCameraMode()) == std::int64_t(i) - 1;
        return;
    }
    case FormulaOp::BviewActive: {
        const bool on = arg(node, 0).boolValue;
        // The argument chooses the question: true asks whether the view is shown, false whether it
        // is hidden. Without a control both answer false.
        node.boolValue = control && control->isBombViewShown() == on;
        return;
    }
    case FormulaOp::ConsoleFull: {
        const int i = arg(node, 0).intValue;
        node.boolValue = control && control->getPanelMode() == i;
        return;
    }
    case FormulaOp::SecWeapon: {
        const int i = arg(node, 0).intValue;
        JAircraft* a = playerAircraft();
        node.boolValue = a && a->selectedKind == ordnanceKindFrom(i);
        return;
    }
    case FormulaOp::NoSkipIo: {
        const bool on = arg(node, 0).boolValue;
        if (mission)
            mission->setFlag("noskip", on ? 1 : 0);
        return;
    }
    default:
        return;
    }
}

} // namespace

void runFormulaAction(JFormula& node)
{
    // A frame never ends in an exception from a mission's script; the
    // cut-scene files' errors are the data's and go on.
    try {
        runAction(node);
    } catch (const CAnimationError& e) {
        // Throws the stored exception again, so the caller sees its original type and not the
        // wrapper.
        std::rethrow_exception(e.error);
    } catch (const std::exception& e) {
        // The action stops where the error arose: earlier effects remain, and a condition keeps
        // the boolValue it had before.
        OutputDebugStringA(("Formula action \"" + node.keyword + "\": " + e.what() + "\n").c_str());
    }
}

void registerFormulaActions() { setFormulaActionHandler(&runFormulaAction); }

// Key "m01" gives messages\m01.wav. sendMessage uses the same key for the text and the sound.
std::string messageSoundFile(const std::string& key) { return "messages\\" + key + ".wav"; }
