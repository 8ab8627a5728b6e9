// objview view|shot <game folder> <subject>: a game object drawn by the
// engine as a flight would show it. The folder is mounted as the game
// mounts it, the sound table read and the effect preload run; the subject
// stands at the origin on a grey ground plane under a sun, seen by a
// camera 30 back and 10 up. Frames run on a fixed 10 ms step; a shot
// draws only its last one (the others run as frames nobody sees).
//
// Subjects: "gunflame" (a gun flame copy, turned to show its side),
// "sound:<name>" (that table sound at the origin, looping in view; its
// parameters are printed), "maneuver:<name>" (a fake aircraft flying that
// maneuver of "Scenario/maneuvers.txt" under the autopilot, seen from 70
// back, its path drawn as a smoke trail), "drop:<item>" (DropSubjects.h),
// the aircraft of AircraftSubjects.h, the buildings of BuildingSubjects.h,
// the effects of EffectSubjects.h and the damage subjects of
// DamageSubjects.h, built in a game world whose group is the ground, which
// their flash lights light; its game clock runs with the frames. Sounds go
// to the default device, silent without one; a shot opens none.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/framework/FrameTimer.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/core/files/MemoryStreamBlock.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/effects/EffectMakers.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/pilots/AutoPilot.h"
#include "game/objects/pilots/Maneuvers.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "platform/d3d9/Window.h"
#include "platform/d3dx9/D3DXTex.h"
#include "engine/render/particles/SmokeTrail.h"
#include "tests/core/scenefile/ModelBlockBytes.h"
#include "tests/game/support/FakeAircraft.h"
#include "tools/common/ToolMain.h"
#include "tools/objview/AircraftSubjects.h"
#include "tools/objview/FlightSubjects.h"
#include "tools/objview/MissionSubjects.h"
#include "tools/objview/BuildingSubjects.h"
#include "tools/objview/ClockWorld.h"
#include "tools/objview/DamageSubjects.h"
#include "tools/objview/DropSubjects.h"
#include "tools/objview/EffectSubjects.h"
#include "tools/objview/VehicleSubjects.h"
#include "tools/objview/ShipSubjects.h"
#include "tools/objview/WeaponSubjects.h"
#include "tools/scn/ScnDump.h"
#include "tools/scn/ScnView.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace Brak;

// One frame's length in milliseconds, shared by everything that must agree on time: step() hands
// it to frameMove, CPilotedFake flies by it, the aircraft and flight subjects are built with it,
// and run() divides a shot's --time by it to count frames.
constexpr int kStepMs = 10;
// A quarter of pi in radians, that is 45 degrees.
constexpr float kFieldOfView = 0.7853982f;
// Half the ground's side: the plane runs from -1000 to 1000 in x and z.
constexpr float kGroundHalf = 1000.0f;
// Position and normal.
constexpr std::uint32_t kFvfNormal = D3DFVF_XYZ | D3DFVF_NORMAL;

// Raised for a folder, size, device or subject the viewer cannot work with. run() catches it with
// all other errors, prints it with the subject's name and returns 1.
class CViewerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

// The width and height here are those of view; parseOptions puts 320x240 in their place for a shot
// before it reads --size. time and out are filled only for a shot, which cannot do without out.
struct COptions {
    std::string folder;
    std::string subject;
    unsigned width = 1024;
    unsigned height = 768;
    double time = 0.0;
    std::string out;
};

// The text repeats figures held in code, which have to be changed together: the 10 ms frame is
// kStepMs, 320x240 the shot default in parseOptions, and the maneuver's 10 units/s and 70 back are
// kManeuverSpeed and kManeuverCamera.
void usage(std::ostream& out)
{
    out << "usage: objview view <game folder> <subject> [--size WxH]\n"
           "       objview shot <game folder> <subject> --out <file.png> [--size WxH] [--time <s>]\n"
           "       objview --help\n"
           "\n"
           "Shows a game object of the game folder in a window (view; Escape quits), or\n"
           "draws it headless into a PNG after --time seconds of 10 ms frames (shot;\n"
           "320x240 unless --size). The folder is mounted as the game mounts it, its\n"
           "sound table read and the flight's effect preload run; the subject stands\n"
           "at the origin on a grey ground under a sun, seen from 30 back and 10 up.\n"
           "\n"
           "Subjects:\n"
           "  gunflame        a gun flame copy, seen from its side\n"
           "  sound:<name>    the table sound of that name at the origin (looping in\n"
           "                  view), its parameters printed\n"
           "  explosion:<kind> an air, flak, ground, unit or water explosion with its\n"
           "                  sound and flash (again every 3 s in view)\n"
           "  dust            dust smoke\n"
           "  burn            a building burn, fading out at its stop time\n"
           "  wake            the wake of a torpedo running at 10 units/s\n"
           "  swirl           the swirls of a ship's two stern emitters at 10 units/s\n"
           "  flash           one flash light over the ground (again every 3 s in view)\n"
           "  maneuver:<name> a fake aircraft flying that maneuver of\n"
           "                  \"Scenario/maneuvers.txt\" under the autopilot at 10 units/s,\n"
           "                  from 10 left of the origin toward +x, its path a smoke\n"
           "                  trail, seen from 70 back\n"
           "  bonus:<kind>    the bonus pick-up of that kind (0 to 4, 5 the skull) on the\n"
           "                  game clock: shown after 1 s, blinking from 18 s, gone after\n"
           "                  21 s (then again in view); nothing collects it\n"
           "  wreck           a box object with three parts and two debris nodes that\n"
           "                  explodes at 0.5 s: debris, smoke and a ground explosion\n"
           "                  (again every 6 s in view)\n"
           "  drop:<item>     \"bomb_1m\", \"rocket\" or \"torpedo\" released by its sight at\n"
           "                  0.5 s from a carrier at 100 units/s, 150 up, over ground\n"
           "                  with water beyond x > 200; the camera follows it down\n"
           "                  and stays on its burst and crater\n"
           "  gun             an \"M4\" on a post, the player's, firing at a box 300 ahead;\n"
           "                  hits flash the box\n"
           "  flak            a \"flak1\" shelling a target crossing 800 ahead and 400 up\n"
           "                  at 150 units/s; the opening shell bursts at 4.6 s\n"
           "  tower           a gun turret firing as it sweeps its limits (yaw -120 to\n"
           "                  120 degrees, pitch -5 to 60)\n"
           "  building:<model> the building of that model (such as\n"
           "                  Models/Buildings/house.scn) at the origin on the ground\n"
           "  building:<model>:destroy  the same with every part hit at 1 s: ruins,\n"
           "                  part explosions, falls and burns\n"
           "  vehicle:<type>  that type of \"Scenario/vehicles.txt\" driving along a road\n"
           "                  of 2000 across the ground at 10 units/s (blocked at 1500),\n"
           "                  past the origin at 10 s\n"
           "  vehicle:<type>:destroy  the same, its middle unit destroyed at 2 s\n"
           "  ship:<model>    a ship of \"Models/Ships/<model>.scn\" sailing at 5 units/s\n"
           "                  across the ground, its guns engaging an aircraft crossing\n"
           "                  300 up ahead of it\n"
           "  ship:<model>:sink  the same, destroyed at 1 s: oil fire, roll and sinking\n"
           "  flight:<type>   that type of \"Scenario/aircrafts.txt\" taking off from a\n"
           "                  600-unit strip: full throttle, lift-off, gear up, climb;\n"
           "                  the camera follows 30 behind\n"
           "  landing:<type>  the same type landing on that strip and rolling out\n"
           "  bombing         the demo mission's bomber \"b1\" on its run at a box \"depot\"\n"
           "                  dressed as the demo depot, its escort \"w1\" beside it\n"
           "                  (\"scenario/missions/demo1.txt\"); the camera follows the\n"
           "                  bomber from behind and above, looking on to the depot\n"
           "  dogfight        that mission's \"e1\" and \"e2\" attacking \"user\"; the\n"
           "                  camera follows the first pilot 60 behind\n"
           "The weapon and building subjects read \"Scenario/equipment.txt\" and bring their\n"
           "own camera; the building subjects also read \"scenario/objdesc.txt\".\n";
}

// Everything process-wide the viewer sets up, given back in reverse.
struct CSession {
    // The flags and the window record how far the viewer's constructor got, so that the destructor
    // undoes only the guarded steps that were begun.
    bool mounted = false;
    bool framework = false;
    SDL_Window* window = nullptr;
    // The order matters. The scene root and game world go first, so that nothing global still
    // points at nodes while the tables and shared effects are dropped. The framework is reset
    // before its window is destroyed, since the device was created on that window. The caches are
    // emptied next, and the resource system is shut down only after them.
    ~CSession()
    {
        setSceneRoot(nullptr);
        setGameWorld(nullptr);
        unloadManeuvers();
        clearEquipmentTable();
        releaseAllSharedEffects();
        resetSoundTable();
        if (framework)
            resetFramework();
        if (window)
            SDL_DestroyWindow(window);
        clearParticleCaches();
        clearResourceCaches();
        if (mounted)
            shutdownResourceSystem();
        setSceneFileTypes(nullptr);
        resetFrameState();
    }
};

// The scene root: runs the game clock before the scene's update. Escape and
// the close button quit, as do SIGINT and SIGTERM.
class CRoot : public JGroup {
public:
    // Keeps a reference, not ownership: the clock world has to outlive this node, which is why the
    // viewer lets go of its root before it resets gameWorld.
    explicit CRoot(objview::CClockWorld& world) : world(world) {}
    void update() override
    {
        // The clock moves on by the frame's elapsed time first, so subjects updated below read
        // this frame's game time and not the last one's. The shared effects follow once the scene
        // has moved.
        world.advance(getFrameElapsed());
        JGroup::update();
        updateGameEffects();
        for (const char c : getTypedCharacters())
            if (c == '\x1B')
                postQuitMessage(0);
        // The request is cleared as it is taken, so that a later update does not act on the same
        // one again.
        if (isCloseRequested()) {
            clearCloseRequest();
            postQuitMessage(0);
        }
        // In view this ends Run(); run() then calls throwIfInterrupted, so an interrupt leaves as
        // an exception and not as an ordinary exit code.
        if (tool::interrupted())
            postQuitMessage(1);
    }

private:
    objview::CClockWorld& world;
};

CRefPtr<JMappedMemory> memoryBlock(const std::string& bytes)
{
    CRefPtr<JMemoryStreamBlock> block(new JMemoryStreamBlock());
    block->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return CRefPtr<JMappedMemory>(block.get());
}

// A grey square at y = 0, lit, on the default effect. It stands for the
// terrain: the viewer's world hangs under it, and it draws the world's
// transparent work after the opaque, farthest first, with the blending
// states of transparent batches. Per-vertex lighting needs vertices where
// a flash light falls off: the grid is finest at the origin, its lines at
// kGroundHalf * u^2 for u evenly spaced.
CRefPtr<JModelGroup> groundPlane()
{
    // 64 cells a side give 65 * 65 = 4225 vertices and 8192 triangles. The indices are 16-bit, so
    // the grid may not grow past 255 cells a side (256 * 256 = 65536 vertices).
    constexpr int kGroundCells = 64;
    constexpr int kSide = kGroundCells + 1;
    const auto line = [](int k) {
        const float u = 2.0f * float(k) / kGroundCells - 1.0f;
        return std::copysign(u * u, u) * kGroundHalf;
    };
    modelbytes::CGeometry g;
    g.fvf = kFvfNormal;
    // Three floats of position and three of normal, matching kFvfNormal; the vertex loop below has
    // to write exactly these six in this order.
    g.floatsPerVertex = 6;
    // Rows run along z and columns along x, so vertex (row, column) lands at index row * kSide +
    // column, the formula the index loop relies on.
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j)
            g.vertices.insert(g.vertices.end(), {line(j), 0, line(i), 0, 1, 0});
    for (int i = 0; i < kGroundCells; ++i)
        for (int j = 0; j < kGroundCells; ++j) {
            const auto at = [](int row, int column) { return std::uint16_t(row * kSide + column); };
            // Two triangles share the cell's diagonal from (i, j) to (i + 1, j + 1). Both wind
            // clockwise seen from above with x to the right and z up the page, so they keep one
            // facing.
            g.indices.insert(g.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            // One attribute per triangle, hence two per cell. All are 0, for the single subset and
            // the single material set below.
            g.attributes.insert(g.attributes.end(), {0, 0});
        }
    modelbytes::CBlock b;
    b.version = 12;
    b.parts = {g};
    b.subsets.resize(1);
    // The temporary memory block stays alive until this whole statement ends, so it is there while
    // JModelGroupData's constructor runs.
    CRefPtr<JModelGroup> ground(new JModelGroup(new JModelGroupData(memoryBlock(modelbytes::buildBlock(b)).get())));
    CRefPtr<JMaterial2> material(new JMaterial2());
    material->setModeWord(JMaterial2::CullMode, 1);
    // The braces zero the remaining fields, so the ground has no specular or emissive part and
    // shows only the light that falls on it.
    D3DMATERIAL9 grey{};
    grey.Diffuse = {0.55f, 0.55f, 0.55f, 1.0f};
    grey.Ambient = {0.55f, 0.55f, 0.55f, 1.0f};
    material->setGouraudLighting(grey);
    ground->changeMaterials() = {material};
    ground->setName("Ground");
    return ground;
}

// A frame at from whose z axis points at at.
CMatrix lookingAt(const CVector3<float>& from, const CVector3<float>& at = {})
{
    // Builds a left-handed frame: x is world up cross z, y is z cross x, and the position fills
    // the last row for row vectors. From (0, 10, -30) to the origin, z is about (0, -0.32, 0.95),
    // x is (1, 0, 0) and y about (0, 0.95, 0.32). The two points must differ and must not lie
    // straight above one another, or a vector of zero length would be normalized.
    const CVector3<float> z = (at - from).getNormalized();
    const CVector3<float> x = CVector3<float>(0, 1, 0).cross(z).getNormalized();
    const CVector3<float> y = z.cross(x);
    return {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, from.x, from.y, from.z, 1};
}

// Appends child to group as its parent, so that frame updates reach it.
void attach(JGroup& group, JNode* child) { group.insertChildAt(child, group.getChildCount()); }

// In units per second: the fake starts at x = -10 and, flying straight, would pass x = 0 after one
// second.
constexpr float kManeuverSpeed = 10.0f;
// The maneuver subjects' camera and the point it looks at.
constexpr CVector3<float> kManeuverCamera(0.0f, 14.0f, -70.0f);
// At the camera's own height, so the view is level, and 10 to the left over a distance of 70, so
// it is turned about 8 degrees toward the start of the flight.
constexpr CVector3<float> kManeuverLookAt(-10.0f, 14.0f, 0.0f);

// A fake aircraft flown by the autopilot, one pilot step per frame; the
// group follows it, with the trail's source as its child.
class CPilotedFake : public JGroup {
public:
    explicit CPilotedFake(int maneuverIndex)
        : JGroup(CMatrix::identity()), aircraft(new gametest::FakeAircraft()), pilot(new JAutoPilot(*aircraft))
    {
        // Speed, position and heading are set before the pilot gets its orders, so those start
        // from the real starting state.
        aircraft->speed = kManeuverSpeed;
        aircraft->position = {-10.0f, 3.0f, 0.0f};
        aircraft->face(CVector3<float>(1, 0, 0));
        // On along the starting heading once the maneuver is flown.
        JAutoPilot::CCommand ahead;
        ahead.type = 1;
        ahead.vector = {1, 0, 0};
        pilot->setDestination(ahead, 15);
        pilot->addNamedManeuver(maneuverIndex, 15);
        // Gives the group its place at once, so that it does not sit at the origin until the first
        // update.
        follow();
    }
    void update() override
    {
        // The step is the constant one, not the measured frame time, so each update call moves the
        // flight on by 0.01 s. The node must therefore be updated once per frame and no more.
        const float dt = float(kStepMs) * 0.001f;
        // The pilot first works out its yaw, pitch and roll commands, then the aircraft flies by
        // them, then the group takes the new pose. The children update last, so the trail's source
        // is already at this frame's position.
        pilot->step(dt);
        aircraft->fly(pilot->yawInput, pilot->pitchInput, pilot->rollCommand, dt);
        follow();
        JGroup::update();
    }

private:
    void follow()
    {
        const CVector3<float>& f = aircraft->forward;
        const CVector3<float>& u = aircraft->up;
        // The right vector is up cross forward, the same handedness as in lookingAt. Right, up,
        // forward and position become the matrix rows, so forward and up have to stay unit length
        // and at right angles for the group not to be stretched or skewed.
        const CVector3<float> r = u.cross(f);
        const CVector3<float>& p = aircraft->position;
        setTransform(CMatrix{r.x, r.y, r.z, 0, u.x, u.y, u.z, 0, f.x, f.y, f.z, 0, p.x, p.y, p.z, 1});
    }

    // Declared before pilot on purpose: the pilot is constructed from *aircraft, so the aircraft
    // has to exist first, and members are destroyed in the reverse order.
    CRefPtr<gametest::FakeAircraft> aircraft;
    CRefPtr<JAutoPilot> pilot;
};

CRefPtr<JNode> makeManeuverSubject(const std::string& name)
{
    const CManeuverTable& table = getManeuverTable();
    // Checked before findManeuver is called, so that a mistyped name ends in a message naming the
    // file.
    if (!table.names.count(name))
        throw CViewerError("unknown maneuver " + inQuotes(name) + " in \"Scenario/maneuvers.txt\"");
    // The holder stays at the origin and carries the aircraft's group and the trail side by side.
    // The trail is not put under the moving group, whose transform would otherwise carry the drawn
    // path along with the aircraft.
    CRefPtr<JGroup> holder(new JGroup(CMatrix::identity()));
    CRefPtr<CPilotedFake> flown(new CPilotedFake(findManeuver(name)));
    CRefPtr<JSmokeTrail> trail;
    makeSmokeTrail(trail, flown.get());
    // The whole flight stays drawn, thin and dark against the sky.
    trail->setColor(0.2f, 0.2f, 0.25f, 0.9f);
    trail->setLifetime(60000);
    trail->setBaseWidth(0.4f);
    trail->setWidthGrowth(0.02f);
    attach(*holder, flown.get());
    attach(*holder, trail.get());
    return holder;
}

// The subject's node at the origin; throws CViewerError for an unknown one.
CRefPtr<JNode> makeSubject(const std::string& subject, JGroup& world, bool window, std::ostream& out,
                           objview::CSubjectView& view)
{
    // The kinds are tried in turn and the first match builds the node. Most builders report a bad
    // name or file as std::invalid_argument, which is turned into CViewerError with the same text.
    // Several builders also write their camera into view, so the caller reads view only after this
    // returns.
    if (objview::isDropSubject(subject)) {
        try {
            return objview::makeDropSubject(subject, view);
        } catch (const std::invalid_argument& e) {
            throw CViewerError(e.what());
        }
    }
    if (objview::isWeaponSubject(subject))
        return objview::makeWeaponSubject(subject, world, window, view);
    if (objview::isBuildingSubject(subject)) {
        try {
            return objview::makeBuildingSubject(subject, view);
        } catch (const std::invalid_argument& e) {
            throw CViewerError(e.what());
        }
    }
    if (objview::isVehicleSubject(subject)) {
        try {
            return objview::makeVehicleSubject(subject, view);
        } catch (const std::invalid_argument& e) {
            throw CViewerError(e.what());
        }
    }
    if (objview::isShipSubject(subject)) {
        try {
            return objview::makeShipSubject(subject, view);
        } catch (const std::invalid_argument& e) {
            throw CViewerError(e.what());
        }
    }
    if (objview::isEffectSubject(subject)) {
        try {
            return objview::makeEffectSubject(subject, world, window);
        } catch (const std::invalid_argument& e) {
            throw CViewerError(e.what());
        }
    }
    // rfind with position 0 tests for a prefix. "maneuver:" has 9 characters, so the bare prefix
    // without a name does not match here and goes on to the tests below. "sound:" with its 6
    // characters is handled alike.
    if (subject.rfind("maneuver:", 0) == 0 && subject.size() > 9)
        return makeManeuverSubject(subject.substr(9));
    if (objview::isAircraftSubject(subject)) {
        try {
            return objview::makeAircraftSubject(subject, kStepMs);
        } catch (const std::invalid_argument& e) {
            throw CViewerError(e.what());
        }
    }
    if (objview::isMissionSubject(subject)) {
        try {
            return objview::makeMissionSubject(subject, view);
        } catch (const std::invalid_argument& e) {
            throw CViewerError(e.what());
        }
    }
    if (objview::isFlightSubject(subject)) {
        try {
            return objview::makeFlightSubject(subject, kStepMs, view);
        } catch (const std::invalid_argument& e) {
            throw CViewerError(e.what());
        }
    }
    if (objview::isDamageSubject(subject)) {
        try {
            return objview::makeDamageSubject(subject, window);
        } catch (const std::invalid_argument& e) {
            throw CViewerError(e.what());
        }
    }
    // The matrix rows send the flame's z axis to +x, its x axis to -z and leave y alone: a quarter
    // turn about the vertical without any scaling.
    if (subject == "gunflame") {
        CRefPtr<JNode> flame;
        makeGunFlame(flame);
        // The barrel along +x: the camera sees the flame's side.
        CRefPtr<JGroup> turned(new JGroup(CMatrix{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
        attach(*turned, flame.get());
        return turned;
    }
    if (subject.rfind("sound:", 0) == 0 && subject.size() > 6) {
        const std::string name = subject.substr(6);
        const CSoundTable& table = getSoundTable();
        // Looked up first so that an unknown name is reported with the table's file; the null
        // check after createGameSound covers a listed name that still yields no sound.
        if (!table.soundIdByName.count(name))
            throw CViewerError("unknown sound " + inQuotes(name) + " in \"sounds/sounds.txt\"");
        JGameSound3D* sound = createGameSound(name, nullptr);
        if (!sound)
            throw CViewerError("no sound " + inQuotes(name));
        const CSoundParams& p = sound->getParams();
        out << name << ": id " << table.soundIdByName.at(name) << ", fname " << inQuotes(p.fname) << ", frequency "
            << p.frequency << ", min " << p.min << ", volume " << p.volume << ", rate " << sound->getBaseFrequency()
            << " Hz" << (sound->getSoundNode() ? "" : " (no wave)") << '\n';
        // A clone is played, and looping and visibility are set on it, so the sound that
        // createGameSound returned keeps its own settings. The cast holds because the cloned
        // object is a JGameSound3D.
        CRefPtr<JSceneGraphObject> copy;
        sound->clone(copy, nullptr);
        CRefPtr<JGameSound3D> playing(static_cast<JGameSound3D*>(copy.get()));
        // Loops only in view; in a shot the sound is set to play once.
        playing->setLooping(window);
        playing->setVisible(true);
        return CRefPtr<JNode>(playing.get());
    }
    throw CViewerError("unknown subject " + inQuotes(subject) +
                       " (gunflame, sound:<name>, maneuver:<name>, aircraft:<type>[:gear], flight:<type>, landing:<type>, drop:<item>, explosion:<kind>,"
                       " dust, burn, wake, swirl, flash, bonus:<kind>, wreck, gun, flak, tower,"
                       " building:<model>[:destroy], vehicle:<type>[:destroy] or ship:<model>[:sink])");
}

// Owns the whole run: the constructor builds session, world, scene and camera, and the destructor
// takes them down. In view the framework's Run() drives the scene root set here, while a shot
// calls step(), present() and save() itself.
class CObjectViewer {
public:
    CObjectViewer(const COptions& o, bool window, std::ostream& out) : session(new CSession())
    {
        // The directory test comes first, so mountGameFolder is tried only on an existing folder.
        // mounted is set after success alone, which pairs it with shutdownResourceSystem.
        if (!std::filesystem::is_directory(o.folder) || !scn::mountGameFolder(o.folder))
            throw CViewerError(inQuotes(o.folder) + " has no Media, data####.bpk or Storage to mount");
        session->mounted = true;
        registerRenderSceneTypes();
        // parseSize accepts up to six digits a side, so 0x240 or 999999x10 reach this point and
        // are turned away before any window is made.
        if (o.width == 0 || o.height == 0 || o.width > 16384 || o.height > 16384)
            throw CViewerError("the size " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                               " is not within 1x1 to 16384x16384");
        getDeviceSettings().windowed = 1;
        getVideoSettings().vsyncType = 1;
        getVideoSettings().antiAliasing = 0;
        // The last argument 0 keeps a driver already set in the environment. It has to happen
        // before initVideo, as SDL reads the variable when its video starts.
        if (!window)
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (Brak::d3d9::initVideo() != 0)
            throw CViewerError(std::string("no video (") + SDL_GetError() + ")");
        const std::string title = "objview " + o.subject;
        // A shot needs a window too, since the device is created on one; it just stays hidden.
        session->window = Brak::d3d9::createWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
            int(o.width), int(o.height), SDL_WINDOW_OPENGL | (window ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_HIDDEN));
        if (!session->window)
            throw CViewerError(std::string("no window (") + SDL_GetError() + ")");
        setWindowTitle(title);
        // Closing is left to CRoot, which turns a close request into a quit message.
        setAllowClose(false);
        // Set before Create, so that a Create that fails part of the way is still followed by
        // resetFramework.
        session->framework = true;
        setSoundDeviceWanted(window);
        if (FAILED(Create(reinterpret_cast<HWND>(session->window))))
            throw CViewerError("no device for " + std::to_string(o.width) + "x" + std::to_string(o.height));

        // The flight's set-up: the sound table, the maneuvers, then the preload.
        loadSoundTable();
        // These tables have to be read after the folder is mounted and before makeSubject, which
        // looks up sound and maneuver names in them.
        loadManeuvers();
        initGameEffects(2);
        // The ground is the world: the effect builders add their emitters to
        // it, and its flash lights light it.
        CRefPtr<JGroup> world = groundPlane();
        // The game world has to be set before the subject is built, because subjects are built
        // into it. The pointer handed to setGameWorld does not own it; gameWorld does.
        gameWorld = std::make_unique<objview::CClockWorld>(world.get());
        setGameWorld(gameWorld.get());
        getGameEffects()->attachTo(world.get());

        root = new CRoot(*gameWorld);
        CRefPtr<JViewport> viewport(new JViewport());
        viewport->setClearColour(CVector4<float>(0.45f, 0.6f, 0.8f, 1.0f));
        viewport->setClearDepth(1.0f);
        viewport->setRenderMode(JViewport::StateSorted);
        attach(*root, viewport.get());
        CRefPtr<JDirectionalLight> sun(new JDirectionalLight(
            CVector3<float>(0.4f, 0.4f, 0.4f), CVector3<float>(1, 1, 1), CVector3<float>(1, 1, 1)));
        // For a directional light only the direction counts: from (-20, 40, -30) to the origin is
        // about (0.37, -0.74, 0.56), so light falls steeply from the upper left behind the default
        // camera.
        sun->setTransform(lookingAt(CVector3<float>(-20, 40, -30)));
        sun->addLitNode(*world);
        attach(*world, sun.get());
        // Built before the camera, because the subject may change view's eye point, target and far
        // plane, which the camera is made from below.
        CRefPtr<JNode> subject = makeSubject(o.subject, *world, window, out, view);
        attach(*world, subject.get());
        // makeManeuverSubject is not given view, so its camera is filled in here.
        if (o.subject.rfind("maneuver:", 0) == 0) {
            view.from = kManeuverCamera;
            view.at = kManeuverLookAt;
        }
        camera = new JCamera(kFieldOfView, 0.5f, view.farPlane);
        camera->setTransform(lookingAt(view.from, view.at));
        attach(*viewport, camera.get());
        viewport->setCamera(camera.get());
        attach(*viewport, world.get());
        // Reset after the loading above, so that the time it took does not count toward the first
        // frame.
        getFrameTimer().reset();
        setSceneRoot(CRefPtr<JNode>(root.get()));
    }
    ~CObjectViewer()
    {
        // The framework's reference to the root goes first, then the viewer's own, and only then
        // the clock world that CRoot refers to. The global world pointer is cleared before the
        // object it points to is destroyed. The session comes last, since it shuts down the device
        // and the resources.
        setSceneRoot(nullptr);
        root = nullptr;
        setGameWorld(nullptr);
        gameWorld.reset();
        session.reset();
    }

    // One frame, drawn unless drawn is false (a frame no shot saves).
    void step(bool drawn = true)
    {
        // Lives until step() returns, so it covers both the update and the rendering of this
        // frame.
        const scn::CUndrawnFrame frame(!drawn);
        // The scene moves first, then follow rewrites from and at for the new positions, and the
        // camera is set before rendering. In another order the camera would trail its target by
        // one frame.
        frameMove(kStepMs);
        if (view.follow) {
            view.follow(view.from, view.at);
            camera->setTransform(lookingAt(view.from, view.at));
        }
        renderFrame();
    }
    // Reads the back buffer, so it has to be called after a drawn step() and before the next
    // present().
    void save(const std::string& path) { scn::saveBackBufferPng(path); }
    void present()
    {
        if (IDirect3DDevice9* device = getFrameworkDevice())
            device->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    // Declared first and so destroyed last. If the constructor throws, ~CObjectViewer does not
    // run, but the members already made are destroyed in reverse order and the session still
    // cleans up after them.
    std::unique_ptr<CSession> session;
    std::unique_ptr<objview::CClockWorld> gameWorld;
    CRefPtr<CRoot> root;
    objview::CSubjectView view;
    CRefPtr<JCamera> camera;
};

bool parseSize(const std::string& text, unsigned& width, unsigned& height)
{
    const std::size_t x = text.find_first_of("xX");
    // Wants digits, one x or X, and digits again, each side one to six long, which keeps the
    // numbers within unsigned. "320x240" gives 320 and 240; "x240", "320x" and "1x2x3" fail. width
    // and height are left untouched on failure, and a zero passes here and is refused by the
    // viewer.
    if (x == std::string::npos || x == 0 || x + 1 == text.size() || x > 6 || text.size() - x - 1 > 6 ||
        text.find_first_not_of("0123456789xX") != std::string::npos || text.find_first_of("xX", x + 1) != std::string::npos)
        return false;
    width = unsigned(std::strtoul(text.substr(0, x).c_str(), nullptr, 10));
    height = unsigned(std::strtoul(text.substr(x + 1).c_str(), nullptr, 10));
    return true;
}

COptions parseOptions(const std::vector<std::string>& args, bool isShot)
{
    COptions o;
    if (isShot)
        o.width = 320, o.height = 240;
    std::vector<std::string> positional;
    // Starts at 1 because args[0] is the command. An option without its value, or --time and --out
    // given to view, matches none of the option branches and ends in the usage error at the
    // bottom.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--size" && hasValue) {
            if (!parseSize(args[++i], o.width, o.height))
                throw tool::CUsageError("--size needs <width>x<height>, such as 320x240, not " + inQuotes(args[i]));
        } else if (isShot && a == "--time" && hasValue) {
            char* end = nullptr;
            // end must reach the end of the text, so "5s" is refused, as are nan, inf and negative
            // numbers. The limit of 3600 s keeps a shot to 360000 frames.
            const double v = std::strtod(args[++i].c_str(), &end);
            if (args[i].empty() || *end || !std::isfinite(v) || v < 0 || v > 3600)
                throw tool::CUsageError("--time needs seconds from 0 to 3600");
            o.time = v;
        } else if (isShot && a == "--out" && hasValue) {
            o.out = args[++i];
        } else if (!a.empty() && a[0] != '-') {
            positional.push_back(a);
        } else {
            throw tool::CUsageError("");
        }
    }
    if (positional.size() != 2 || (isShot && o.out.empty()))
        throw tool::CUsageError("");
    o.folder = positional[0];
    o.subject = positional[1];
    return o;
}

int run(const std::vector<std::string>& args)
{
    const bool isShot = args[0] == "shot";
    // Outside the try, so that a usage error goes up to runMain and is not reported as a failure
    // of the subject.
    const COptions o = parseOptions(args, isShot);
    try {
        CObjectViewer viewer(o, !isShot, std::cout);
        if (!isShot) {
            const int code = Run();
            tool::throwIfInterrupted();
            return code;
        }
        // A fixed seed, set once the scene is built, so that the frames of repeated shots draw the
        // same random sequence.
        Brak::srand(1);
        // Rounds to whole steps: 1.234 s becomes 123 frames, and the closing message then gives
        // 1.23 s. 0.004 s rounds to 0 frames, for which one frame is still run and drawn, since
        // there would be nothing to save otherwise.
        const long frames = std::lround(o.time * 1000.0 / kStepMs);
        if (frames == 0)
            viewer.step();
        for (long frame = 0; frame < frames; ++frame) {
            tool::throwIfInterrupted();
            // Presents the frame before, never the last one, so the back buffer still holds the
            // final picture when save() reads it.
            if (frame > 0)
                viewer.present();
            viewer.step(frame + 1 == frames);
        }
        viewer.save(o.out);
        std::cout << "wrote " << inQuotes(o.out) << " (time " << double(frames * kStepMs) / 1000.0 << " s)\n";
    } catch (const tool::CInterrupted&) {
        // Passed on ahead of the catch-all, so that an interrupt is handled by the caller and not
        // printed as an error of the subject. By then the viewer is already destroyed, and its
        // session with it.
        throw;
    } catch (...) {
        tool::sayError(std::cerr, "objview: " + tool::describe(std::current_exception(), o.subject));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return tool::runMain("objview", argc, argv, &usage, [](const std::vector<std::string>& args) {
        // run() reads args[0] without a check of its own, so the empty list and unknown commands
        // have to be stopped here.
        if (args.empty() || (args[0] != "view" && args[0] != "shot"))
            throw tool::CUsageError("");
        return run(args);
    }, std::cout, std::cerr);
}
