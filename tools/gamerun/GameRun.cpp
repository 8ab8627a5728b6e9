#include "tools/gamerun/GameRun.h"

#include "app/ApplicationMain.h"
#include "app/ShellRoot.h"
#include "app/StartupHooks.h"
#include "engine/core/files/ResourceName.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/files/StorageFolder.h"
#include "engine/core/math/BoundingBox.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scene/ReleaseSteps.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/Frame.h"
#include "engine/render/framework/FrameTimer.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/GlobalSettings.h"
#include "game/frontend/menu/StartMenu.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/runtime/QVGame.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/TerrainView.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/PassProfile.h"
#include "platform/d3d9/PresentRect.h"
#include "platform/win32/PrintableText.h"
#include "platform/win32/System.h"
#include "tools/common/ToolMain.h"
#include "tools/gamerun/Script.h"
#include "tools/psdview/Viewer.h"

#include <SDL.h>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace gamerun {

namespace fs = std::filesystem;

namespace {

bool parseCount(const std::string& text, long long limit, long long& out)
{
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    out = std::stoll(text);
    return out <= limit;
}

// The text the run wrote to its error log (an entry a line) split into the
// run's faults and the notes about the player's folders, which are none.
void splitLogText(const std::string& text, std::string& faults, std::string& notes)
{
    static const std::regex note(std::string("## [0-9]{2}/[0-9]{2}/[0-9]{2} # [0-9]{2}:[0-9]{2}:[0-9]{2} ## ") +
                                 kStorageNoteType + " # [^\r\n]*\r?\n?");
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string line = text.substr(at, end - at);
        (std::regex_match(line, note) ? notes : faults) += line;
        at = end;
    }
}

std::string typeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                    std::free);
    return status == 0 && readable ? readable.get() : type.name();
}

// The flight's game instance, or null outside a flight.
JQVGame* flightGame()
{
    Brak::CRefPtr<Brak::JNode> root = Brak::getSceneRoot();
    if (!root || !dynamic_cast<JSimManager*>(root.get()))
        return nullptr;
    return dynamic_cast<JQVGame*>(getMissionState());
}

// World units are half metres.
constexpr double kMetresPerUnit = 2.0;
constexpr double kPi = 3.14159265358979323846;

// Where a pilot aims at an object: the middle of its parts still standing
// (a bridge's span, not the foot of its piers); a ship's, the middle of its
// model (the hull above the water, not its waterline); else its position.
Brak::CVector3<float> aimPoint(JGameObject& target)
{
    if (target.kind == ObjectKind::Ship) {
        Brak::CBoundingBox<float> own;
        target.getBoundingBox(own);
        if (!own.isEmpty()) {
            Brak::CBoundingBox<float> box;
            box.extend(own, target.getWorldMatrix());
            return (box.min + box.max) * 0.5f;
        }
    }
    Brak::CBoundingBox<float> box;
    for (auto& [node, part] : target.getSubObjects()) {
        if (!node || !part || part->strength <= 0.0f)
            continue;
        Brak::CBoundingBox<float> own;
        node->getBoundingBox(own);
        if (own.isEmpty())
            continue;
        box.extend(own, node->getWorldMatrix());
    }
    if (box.isEmpty())
        return target.position;
    return (box.min + box.max) * 0.5f;
}

// A quantity of the player's flight, as an "until" line reads it.
CReading readFlight(EQuantity quantity, const std::string& object)
{
    CReading r;
    JQVGame* game = flightGame();
    if (!game) {
        r.why = "no flight (scene root: " + describeSceneRoot() + ")";
        return r;
    }
    if (quantity == EQuantity::missionState) {
        r.known = true;
        r.value = numberOf(game->missionState());
        return r;
    }
    if (quantity == EQuantity::prompt) {
        JGameControl* control = getPlayerControl();
        r.known = control != nullptr;
        r.value = control ? control->getPromptState() : 0;
        if (!control)
            r.why = "the flight has no player control";
        return r;
    }
    if (quantity == EQuantity::destroyed) {
        // As the mission's "is-destroyed" sees it: gone and out of the mission.
        JGameObject* target = game->findObject(object);
        if (!target && !game->isRemovedName(object))
            throw std::runtime_error("the mission has no object \"" + object + "\"");
        r.known = true;
        r.value = (!target || JGameObject::isGone(target->lifeState)) && game->isRemovedName(object) ? 1.0 : 0.0;
        return r;
    }
    JAircraft* aircraft = game->userAircraft();
    if (!aircraft) {
        r.why = "the player has no aircraft";
        return r;
    }
    const Brak::CVector3<float> p = aircraft->position;
    r.known = true;
    switch (quantity) {
    case EQuantity::speed:
        r.value = aircraft->getSpeedKmh();
        return r;
    case EQuantity::height:
        r.value = kMetresPerUnit * (double(p.y) - double(getTerrainView().getHeight(p.x, p.z)));
        return r;
    case EQuantity::pitch:
        r.value = double(aircraft->getAttitudeAngle()) * 180.0 / kPi;
        return r;
    case EQuantity::bank:
        r.value = double(aircraft->getRollAngle()) * 180.0 / kPi;
        return r;
    default:
        break;
    }
    JGameObject* target = game->findObject(object);
    if (!target)
        throw std::runtime_error("the mission has no object \"" + object + "\"");
    if (quantity == EQuantity::sightTo) {
        // The bomb view's camera looks straight down on its mark, in the
        // middle of the picture, with the picture's up along the flight.
        JGameControl* control = getPlayerControl();
        Brak::JCamera* camera = control ? control->getExtraCamera() : nullptr;
        if (!camera || !control->isBombViewShown()) {
            r.known = false;
            r.why = "the bomb view is not open (B)";
            return r;
        }
        const Brak::CMatrix& m = camera->getWorldMatrix();
        const Brak::CVector3<float> d = aimPoint(*target) - Brak::CVector3<float>(m._41, m._42, m._43);
        const double length = std::sqrt(double(m._21) * m._21 + double(m._22) * m._22 + double(m._23) * m._23);
        r.value = length > 0.0 ? kMetresPerUnit * (double(d.x) * m._21 + double(d.y) * m._22 + double(d.z) * m._23) / length
                               : 0.0;
        return r;
    }
    if (quantity == EQuantity::elevationTo || quantity == EQuantity::heightTo || quantity == EQuantity::aimRight ||
        quantity == EQuantity::aimUp || quantity == EQuantity::aimRoll) {
        const Brak::CVector3<float> d = aimPoint(*target) - p;
        const double horizontal = std::hypot(double(d.x), double(d.z));
        switch (quantity) {
        case EQuantity::elevationTo:
            r.value = std::atan2(double(d.y), horizontal) * 180.0 / kPi;
            return r;
        case EQuantity::heightTo:
            r.value = kMetresPerUnit * double(d.y);
            return r;
        default:
            break;
        }
        // The aircraft's own axes: right wing, canopy, nose.
        const Brak::CMatrix& m = aircraft->getWorldMatrix();
        const auto along = [&d](float x, float y, float z) {
            const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
            return length > 0.0 ? (double(d.x) * x + double(d.y) * y + double(d.z) * z) / length : 0.0;
        };
        const double right = along(m._11, m._12, m._13);
        const double up = along(m._21, m._22, m._23);
        const double ahead = along(m._31, m._32, m._33);
        r.value = (quantity == EQuantity::aimRight ? std::atan2(right, ahead)
                   : quantity == EQuantity::aimUp  ? std::atan2(up, ahead)
                                                   : std::atan2(right, up)) *
                  180.0 / kPi;
        return r;
    }
    const double dx = double(target->position.x) - p.x;
    const double dz = double(target->position.z) - p.z;
    if (quantity == EQuantity::distanceTo) {
        r.value = kMetresPerUnit * std::hypot(dx, dz);
        return r;
    }
    const Brak::CVector3<float> nose = static_cast<IAircraftInfo&>(*aircraft).getVelocity();
    const double turn = std::remainder(std::atan2(dx, dz) - std::atan2(double(nose.x), double(nose.z)), 2.0 * kPi);
    r.value = (quantity == EQuantity::bearingTo ? turn : std::fabs(turn)) * 180.0 / kPi;
    return r;
}

// The error log of a storage folder.
fs::path errorLogOf(const fs::path& storage) { return storage / "errorlog.txt"; }

// Whether the frame under way is left undrawn, and whether the frame
// ring's frames are drawn all the same (the script can save the ring).
bool frameSkipped = false;
bool ringDrawn = false;

// A frame a capture takes is drawn after all, so the capture holds that
// frame and not the last one drawn: every frame of the fixed-step capture,
// the frame ring's frames when asked.
void drawCapturedFrame(bool fixedStep, bool ring)
{
    if (!frameSkipped || !(fixedStep || (ring && ringDrawn)))
        return;
    Brak::d3d9test::setRecordDraws(false);
    Brak::setDrawingSkipped(false);
}

// True when the script presses the key (a key or down line).
bool pressesKey(const CScript& script, SDL_Keycode key)
{
    return std::any_of(script.commands.begin(), script.commands.end(), [key](const CCommand& c) {
        return (c.kind == ECommand::key || c.kind == ECommand::down) && c.keycode == int(key);
    });
}

// The signals of a script's "signal" lines, raised as the menu next
// begins to load, as a flight's tear-down next begins or after the frame
// in which a flight's result next is final; and the game's own way to the
// menu.
int menuLoadSignal = 0;
int flightEndSignal = 0;
int missionEndSignal = 0;
void (*openMenu)() = nullptr;

// The events of a script's "during" lines, put into the game's queue as the
// menu (after a flight) or a flight next begins to load: the game takes
// them in as keys pressed while it loads.
std::vector<SDL_Event> menuLoadEvents;
std::vector<SDL_Event> flightLoadEvents;

void sendLoadEvents(std::vector<SDL_Event>& events)
{
    for (SDL_Event& e : events)
        SDL_PushEvent(&e);
    events.clear();
}

void openMenuWithSignal()
{
    if (const int signalNumber = std::exchange(menuLoadSignal, 0))
        std::raise(signalNumber);
    sendLoadEvents(menuLoadEvents);
    if (openMenu)
        openMenu();
}

void startFlightWithEvents(int pilotNumber)
{
    sendLoadEvents(flightLoadEvents);
    startFlight(pilotNumber);
}

void raiseFlightEndSignal()
{
    if (const int signalNumber = std::exchange(flightEndSignal, 0))
        std::raise(signalNumber);
}

// Raised inside the save of a quit nobody confirmed, as the flight (or
// none) is released, and inside exit(): a second signal during an end.
int quitSaveSignal = 0;
int tearDownSignal = 0;
volatile std::sig_atomic_t exitSignal = 0;

void raiseTaken(int& signalNumber)
{
    if (const int taken = std::exchange(signalNumber, 0))
        std::raise(taken);
}

void saveWithSignal()
{
    raiseTaken(quitSaveSignal);
    StartMenu::saveOnUnconfirmedQuit();
}

void releaseFlightWithSignal()
{
    raiseTaken(tearDownSignal);
    releaseCurrentFlight();
}

// Raised as the game opens a file: the signals armed for each name, in
// the order of their lines.
std::vector<std::pair<std::string, int>> openingSignals;

void raiseOpeningSignals(const std::string& name)
{
    for (auto it = openingSignals.begin(); it != openingSignals.end();) {
        if (Brak::lowerAscii(it->first) == Brak::lowerAscii(name)) {
            const int taken = it->second;
            it = openingSignals.erase(it);
            std::raise(taken);
        } else {
            ++it;
        }
    }
}

void raiseExitSignal()
{
    if (const int taken = exitSignal) {
        exitSignal = 0;
        std::raise(taken);
    }
}

// After a frame: the flight's result is final (won, failed or broken off).
void raiseMissionEndSignal()
{
    if (missionEndSignal && getSimManager() &&
        Scores::getMissionResults().getState() != Scores::ResultsState::Running)
        std::raise(std::exchange(missionEndSignal, 0));
}

// One frame of 20 ms: messages, then the frame; false when a quit came
// first. A frame not drawn runs all of the engine's frame but hands no
// draw or clear to GL, unless a capture takes its picture.
bool runFrame(double& now, bool drawn)
{
    now += kFrameMs * 0.001;
    Brak::pumpMessages();
    if (Brak::isQuitPosted())
        return false;
    // Hidden or minimised: the game's loop runs no frame, it waits.
    if (!Brak::isActive()) {
        Brak::waitWithoutFrame();
        return !Brak::isQuitPosted();
    }
    Brak::d3d9test::setRecordDraws(!drawn);
    Brak::setDrawingSkipped(!drawn);
    frameSkipped = !drawn;
    Brak::Frame();
    frameSkipped = false;
    Brak::setDrawingSkipped(false);
    Brak::d3d9test::setRecordDraws(false);
    return true;
}

// The running game as a script's host: each frame the queued events go
// into SDL's queue, then the frame runs as the game's loop runs it.
class CGameHost : public IScriptHost {
public:
    CGameHost(double& now, std::ostream* trace, bool profile) : now(now), trace(trace), profile(profile) {}

    void key(int keycode, int scancode, bool down) override
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = windowId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDL_Keycode(keycode);
        e.key.keysym.scancode = SDL_Scancode(scancode);
        queue.push_back(e);
    }
    void text(const std::string& utf8) override
    {
        // One event per character, as a keyboard sends them.
        for (std::size_t i = 0; i < utf8.size();) {
            std::size_t n = 1;
            while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80)
                ++n;
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.windowID = windowId();
            utf8.copy(e.text.text, std::min(n, sizeof(e.text.text) - 1), i);
            queue.push_back(e);
            i += n;
        }
    }
    void move(int x, int y) override
    {
        int wx = x, wy = y;
        toWindow(x, y, wx, wy);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = windowId();
        e.motion.state = buttons;
        e.motion.x = wx;
        e.motion.y = wy;
        e.motion.xrel = wx - pointerX;
        e.motion.yrel = wy - pointerY;
        pointerX = wx;
        pointerY = wy;
        queue.push_back(e);
    }
    void button(bool right, bool down) override
    {
        const Uint8 which = right ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
        if (down)
            buttons |= SDL_BUTTON(which);
        else
            buttons &= ~SDL_BUTTON(which);
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = windowId();
        e.button.button = which;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = pointerX;
        e.button.y = pointerY;
        queue.push_back(e);
    }
    void close() override
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId();
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        queue.push_back(e);
    }
    void hide() override
    {
        if (!window())
            throw std::runtime_error("no window to hide");
        SDL_HideWindow(window());
    }
    void show() override
    {
        if (!window())
            throw std::runtime_error("no window to show");
        SDL_ShowWindow(window());
    }
    void sendDuring(ELoad load) override
    {
        if (queue.empty())
            throw std::runtime_error("no events to send: the lines before it sent theirs");
        std::vector<SDL_Event>& events = load == ELoad::menu ? menuLoadEvents : flightLoadEvents;
        events.insert(events.end(), queue.begin(), queue.end());
        queue.clear();
    }
    void signalAt(int signalNumber, ESignalPoint point, const std::string& file) override
    {
        switch (point) {
        case ESignalPoint::opening: openingSignals.emplace_back(file, signalNumber); break;
        case ESignalPoint::atOnce: std::raise(signalNumber); break;
        case ESignalPoint::flightEnd: flightEndSignal = signalNumber; break;
        case ESignalPoint::missionEnd: missionEndSignal = signalNumber; break;
        case ESignalPoint::quitSave: quitSaveSignal = signalNumber; break;
        case ESignalPoint::tearDown: tearDownSignal = signalNumber; break;
        case ESignalPoint::exit: {
            static const bool registered = std::atexit(&raiseExitSignal) == 0;
            if (!registered)
                throw std::runtime_error("cannot raise a signal inside exit");
            exitSignal = signalNumber;
            break;
        }
        default: menuLoadSignal = signalNumber; break;
        }
    }
    EFrame frame(bool drawn) override
    {
        for (SDL_Event& e : queue)
            if (SDL_PushEvent(&e) < 0)
                throw std::runtime_error(std::string("cannot queue an input event: ") + SDL_GetError());
        queue.clear();
        const bool ran = runFrame(now, drawn);
        if (ran) {
            ++frames;
            raiseMissionEndSignal();
        }
        if (ran && trace)
            *trace << traceLine(frames) << "\n";
        // The first frame loads: the profile starts after it.
        if (ran && profile && frames == 1)
            Brak::d3d9::startPassProfile(Brak::getFrameworkDevice());
        if (!ran)
            return EFrame::quit;
        return Brak::isQuitPosted() ? EFrame::ranAndQuit : EFrame::ran;
    }
    CReading read(EQuantity quantity, const std::string& object) override { return readFlight(quantity, object); }
    void shot(const std::string& path) override { viewer::saveShot(Brak::getFrameworkDevice(), path); }
    void backBufferSize(unsigned& width, unsigned& height) override
    {
        const D3DSURFACE_DESC& desc = Brak::getFrameworkBackBufferDesc();
        width = desc.Width;
        height = desc.Height;
    }

private:
    static SDL_Window* window() { return reinterpret_cast<SDL_Window*>(Brak::getMainWindow()); }
    static Uint32 windowId() { return window() ? SDL_GetWindowID(window()) : 0; }
    // Back-buffer pixels to the window's, through the rectangle the back
    // buffer is shown in.
    void toWindow(int x, int y, int& wx, int& wy)
    {
        unsigned bw = 0, bh = 0;
        backBufferSize(bw, bh);
        int w = 0, h = 0;
        if (window())
            SDL_GetWindowSize(window(), &w, &h);
        if (w <= 0 || h <= 0 || bw == 0 || bh == 0)
            return;
        const Brak::d3d9::PresentRect r = Brak::d3d9::presentRectangle(w, h, bw, bh);
        wx = r.x + int(std::floor((x + 0.5) * r.width / bw));
        wy = r.y + int(std::floor((y + 0.5) * r.height / bh));
    }

    double& now;
    std::ostream* trace;
    bool profile;
    int frames = 0;
    std::vector<SDL_Event> queue;
    Uint32 buttons = 0;
    int pointerX = 0;
    int pointerY = 0;
};

// After an error or a signal: the framework, the scene and the flight, in
// the order of a normal end, each however the one before failed. False
// when one failed, which err is told.
bool releaseAfterError(std::ostream& err)
{
    Brak::CReleaseSteps steps;
    steps.run([] { Brak::d3d9::stopPassProfile(); });
    steps.run(Brak::shutdownFramework);
    steps.run([] { Brak::setSceneRoot(nullptr); });
    steps.run(releaseFlightWithSignal);
    if (!steps.failed())
        return true;
    try {
        steps.raise();
    } catch (...) {
        tool::sayError(err, "gamerun: releasing the game failed: " + formatCurrentExceptionLogLine());
    }
    return false;
}

} // namespace

void printUsage(std::ostream& out)
{
    out << "usage: gamerun <game folder> --frames N [--shot FILE.png] [--seed S] [--window]\n"
           "       gamerun <game folder> --script FILE [--out-dir DIR] [--frames N] [--shot FILE.png]\n"
           "               [--seed S] [--window]\n"
           "       (both also take [--draw-all] [--trace FILE] [--profile] [--late-files])\n"
           "       gamerun --help\n"
           "\n"
           "Starts the game on <game folder> as quovan2 starts it and runs N frames of\n"
           "20 ms on a stepped clock, off screen unless --window. Brak::rand is seeded\n"
           "with S (1). After frame N the back buffer goes to FILE.png (relative to the\n"
           "directory gamerun was started in), the line\n"
           "  gamerun: N frames of 20 ms, scene root: <root>\n"
           "is printed (shell, flight \"<mission>\" or the root's type; a flight with a\n"
           "game instance adds \", mission state S, objects K\") and the game ends as it\n"
           "does on quit. Status 0 when the run wrote nothing to the error log but\n"
           "notes on the player's folders (printed; another instance's lines in the\n"
           "same log are not the run's), no error the log could not take (a full\n"
           "disk), and an end that released the flight whole.\n"
           "\n"
           "Only frames whose picture is taken are drawn (the shot's, the frame before\n"
           "a script's shot, every frame F12's capture records, the frame ring's frames\n"
           "when the script presses F11); the others run the same frame without\n"
           "handing a draw to GL, so the game goes on exactly as drawn. --draw-all (and\n"
           "--window) draws every frame. --trace FILE writes a line a frame: the scene\n"
           "root, in a flight its time, mission state and a digest of its objects, and\n"
           "the player's aircraft.\n"
           "\n"
           "--profile draws every frame and, after the run, prints a table of the draw\n"
           "passes of frames 2-N (sky and clouds, terrain ground, water, terrain\n"
           "overlays, objects, particles and trails, HUD, back-buffer scaling, ...):\n"
           "each one's wall time per frame and share of the frame (every pass ended\n"
           "with glFinish, on every other frame), the back-buffer pixels it writes\n"
           "and the samples it draws per screen pixel and per pixel it covers (an\n"
           "occlusion query and stencil marks, on the frames between). \"unmarked\"\n"
           "is the rest: the game's own work and draws outside the passes.\n"
           "\n"
           "--late-files fails the run (status 1) when the game first opens a file of\n"
           "its folder (the player files aside) outside a load (the game's start, a\n"
           "flight's load; the return to the menu only reads again), naming each.\n"
           "\n"
           "With --script the run follows the script's lines instead, and ends after\n"
           "its last one; N (20000) is then a cap, and reaching it fails the run. Each\n"
           "frame the script's events go into the window's event queue, so the game\n"
           "takes them as a player's. One command a line, \"//\" starts a comment:\n"
           "  key NAME         press and release a key over two frames (SDL key\n"
           "                   names: F10, Return, Left, a; quote names with spaces)\n"
           "  down NAME        hold a key down; up NAME lets it go\n"
           "  type \"TEXT\"      type the text\n"
           "  move X Y         the pointer to back-buffer pixel (X, Y)\n"
           "  move OBJ CTRL    the pointer to the centre of a UI control's hit path\n"
           "  press [right]    press the left (or right) button; release [right]\n"
           "  click X Y        move, press, one frame, release, one frame\n"
           "  click OBJ CTRL   the same at the centre of a UI control's hit path\n"
           "  select OBJ TABLE ROW\n"
           "                   click visible row ROW (from 0) of a scroll table\n"
           "  waitfor OBJ [N]  run frames until the UI object is drawn (at most N, 500)\n"
           "  expect OBJ CTRL \"TEXT\"\n"
           "                   the text the control shows must be TEXT\n"
           "  expect OBJ TABLE ROW COLUMN \"TEXT\"\n"
           "                   the text of a scroll table's cell (from 0) must be TEXT\n"
           "  wait N           run N frames\n"
           "  shot NAME.png    save the back buffer into DIR (default: the directory\n"
           "                   gamerun was started in); prints \"shot NAME.png at frame N\"\n"
           "  close            the window's close request\n"
           "  hide             hide the window: from then on the game runs no frame, it\n"
           "                   waits for messages, as when minimised\n"
           "  show             show the window again\n"
           "  during menu-load the events of the lines before it still to go (down, up,\n"
           "                   type, move, press, close, ...) come as the game next\n"
           "                   begins to load the menu after a flight (flight-load: a\n"
           "                   flight, from the menu), as keys pressed during the load\n"
           "  signal TERM menu-load\n"
           "                   the game gets SIGTERM (also INT, HUP, STOP) as it next\n"
           "                   begins to load the menu, after a flight (flight-end: as\n"
           "                   it next begins to tear a flight down; mission-end: after\n"
           "                   the frame in which a flight's result next is final;\n"
           "                   at-once: at once; quit-save: inside the next save of a quit\n"
           "                   nobody confirmed; tear-down: as the flight, or none, is\n"
           "                   next released; exit: inside exit, after the run)\n"
           "  signal TERM opening FILE\n"
           "                   the same as the game next opens the game file FILE (its\n"
           "                   path below the game's data, in any case); the signal\n"
           "                   lines that begin a script act from the game's start\n"
           "  until speed > K [N]      run frames until the player's aircraft flies\n"
           "                   faster than K km/h (as the HUD shows it), at most N (500);\n"
           "                   \"<\" for slower\n"
           "  until height > M [N]     ... until it is more (\"<\": less) than M metres\n"
           "                   above the ground under it\n"
           "  until pitch > D [N]      ... until its nose is more (\"<\": less) than D\n"
           "                   degrees above the horizon (below: negative)\n"
           "  until bank > D [N]       ... the same for its roll (right wing down: positive)\n"
           "  hold pitch D     from then on, every frame, Down or Up held to keep the\n"
           "                   nose D degrees above the horizon; \"hold off\" lets go\n"
           "  steer OBJ        the same with the rudder (A, D) toward the mission\n"
           "                   object OBJ; \"steer off\" lets go\n"
           "  until heading-to OBJ < D [N]\n"
           "                   ... until its nose points within D degrees of the\n"
           "                   mission object OBJ (over the ground; \">\" for away)\n"
           "  until distance-to OBJ < M [N]\n"
           "                   ... until OBJ is nearer (\">\": farther) than M metres\n"
           "                   over the ground\n"
           "  until elevation-to OBJ > D [N]\n"
           "                   ... until OBJ (the middle of its parts still standing)\n"
           "                   stands more (\"<\": less) than D degrees above the horizon\n"
           "  until height-to OBJ > M [N]\n"
           "                   ... until that point is more (\"<\": less) than M metres\n"
           "                   above the aircraft (below: negative)\n"
           "  until sight-to OBJ < M [N]\n"
           "                   ... until that point lies less (\">\": more) than M metres\n"
           "                   ahead of the bomb view's mark (B), up its picture (past\n"
           "                   the mark: negative)\n"
           "  aim OBJ          from then on, every frame, the nose flown onto that point:\n"
           "                   far off, a bank (Left, Right) and a pull (Down); near,\n"
           "                   stick (Up, Down) and rudder (A, D); \"aim off\" lets go\n"
           "  watch speed-drop < P\n"
           "                   from then on, every frame, the speed must stay less than\n"
           "                   P % below the highest read since; else the run fails\n"
           "                   naming this line; \"watch off\" ends it\n"
           "  until mission-state S [N]\n"
           "                   ... until the mission state is S (3 running, 0 won,\n"
           "                   5 failed: the number the summary line prints)\n"
           "  until prompt S [N]\n"
           "                   ... until the flight's open prompt is S (0 none, 1 \"Break\n"
           "                   this mission?\", 2 \"Quit to system?\", 3 \"Do you want to\n"
           "                   restart?\")\n"
           "  until destroyed OBJ [N]  ... until the mission object OBJ is destroyed\n"
           "                   Not reached within N frames fails the run, naming\n"
           "                   the line and the value last read.\n"
           "Events of lines that run no frame go with the next frame. A wrong line, a\n"
           "failed command or the cap fail the run (status 1), naming file and line.\n"
           "\n"
           "examples:\n"
           "  gamerun build/game --frames 3\n"
           "  gamerun build/fly --frames 100 --shot /tmp/flight.png\n"
           "  gamerun build/fly --script tools/gamerun/scripts/hud.txt --out-dir /tmp/hud\n";
}

COptions parseArguments(const std::vector<std::string>& args)
{
    COptions o;
    if (args.empty() || args[0].empty() || args[0][0] == '-')
        throw tool::CUsageError("the game folder comes first");
    o.folder = args[0];
    bool haveFrames = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& key = args[i];
        if (key == "--window" || key == "--draw-all" || key == "--profile") {
            (key == "--window" ? o.window : key == "--profile" ? o.profile : o.drawAll) = true;
            continue;
        }
        if (key == "--late-files") {
            o.lateFiles = true;
            continue;
        }
        if (key != "--frames" && key != "--shot" && key != "--seed" && key != "--script" && key != "--out-dir" &&
            key != "--trace")
            throw tool::CUsageError("unknown option " + key);
        if (i + 1 >= args.size())
            throw tool::CUsageError(key + " needs a value");
        const std::string& value = args[++i];
        long long number = 0;
        if (key == "--frames") {
            if (!parseCount(value, 1000000, number) || number < 1)
                throw tool::CUsageError("bad value for --frames: \"" + value + "\" (1 to 1000000)");
            o.frames = int(number);
            haveFrames = true;
        } else if (key == "--seed") {
            if (!parseCount(value, 0xFFFFFFFFll, number))
                throw tool::CUsageError("bad value for --seed: \"" + value + "\"");
            o.seed = std::uint32_t(number);
        } else {
            if (value.empty())
                throw tool::CUsageError(key + " needs a file name");
            (key == "--shot" ? o.shot : key == "--script" ? o.script : key == "--trace" ? o.trace : o.outDir) = value;
        }
    }
    if (!o.outDir.empty() && o.script.empty())
        throw tool::CUsageError("--out-dir needs --script");
    if (!haveFrames) {
        if (o.script.empty())
            throw tool::CUsageError("--frames N is required");
        o.frames = kScriptFrameCap;
    }
    return o;
}

std::string describeSceneRoot()
{
    Brak::CRefPtr<Brak::JNode> root = Brak::getSceneRoot();
    if (!root)
        return "none";
    if (dynamic_cast<JShellRoot*>(root.get()))
        return "shell";
    if (dynamic_cast<JSimManager*>(root.get())) {
        std::string text = "flight \"" + getFlightSettings().missionName + "\"";
        // A flight with a game instance: its mission state and objects.
        if (JQVGame* game = flightGame())
            text += ", mission state " + std::to_string(numberOf(game->missionState())) + ", objects " +
                    std::to_string(game->objects().size());
        return text;
    }
    const Brak::JNode& node = *root;
    return typeName(typeid(node));
}

std::string traceLine(int frame)
{
    std::string line = "frame " + std::to_string(frame) + ": ";
    JQVGame* game = flightGame();
    if (!game)
        return line + describeSceneRoot();
    // FNV-1a over every object's position, velocity, life and life state.
    std::uint64_t digest = 14695981039346656037ull;
    const auto mix = [&digest](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            digest = (digest ^ bytes[i]) * 1099511628211ull;
    };
    for (const Brak::CRefPtr<JGameObject>& obj : game->objects()) {
        const float values[] = {obj->position.x, obj->position.y, obj->position.z, obj->velocity.x,
                                obj->velocity.y, obj->velocity.z, obj->life};
        mix(values, sizeof values);
        const std::int32_t state = numberOf(obj->lifeState);
        mix(&state, sizeof state);
    }
    char text[320];
    std::snprintf(text, sizeof text, "time %.9g, mission state %d, objects %zu, digest %016llx", double(game->gameTime()),
                  numberOf(game->missionState()), game->objects().size(), static_cast<unsigned long long>(digest));
    line += text;
    if (JAircraft* aircraft = game->userAircraft()) {
        const Brak::CVector3<float>& p = aircraft->position;
        std::snprintf(text, sizeof text, ", player %.9g %.9g %.9g, %.9g km/h, life %.9g, state %d", double(p.x),
                      double(p.y), double(p.z), double(aircraft->getSpeedKmh()), double(aircraft->life),
                      numberOf(aircraft->lifeState));
        line += text;
    }
    return line;
}

int run(const COptions& o, std::ostream& out, std::ostream& err)
{
    const fs::path start = fs::current_path();
    const fs::path folder = fs::absolute(o.folder).lexically_normal();
    const std::string shot = o.shot.empty() ? std::string() : (start / o.shot).lexically_normal().string();
    if (!fs::is_directory(folder)) {
        err << "gamerun: \"" << o.folder << "\" is no folder\n";
        return 1;
    }
    // The script is read before the game starts: a wrong line runs nothing.
    CScript script;
    fs::path outDir = start;
    if (!o.script.empty()) {
        try {
            script = loadScript(o.script);
        } catch (const CScriptError& e) {
            tool::sayError(err, "gamerun: " + platform::printableText(e.what()));
            return 1;
        }
        if (!o.outDir.empty()) {
            outDir = (start / o.outDir).lexically_normal();
            std::error_code error;
            fs::create_directories(outDir, error);
            if (!fs::is_directory(outDir)) {
                err << "gamerun: cannot make the folder \"" << outDir.string() << "\"\n";
                return 1;
            }
        }
    }
    std::ofstream traceFile;
    if (!o.trace.empty()) {
        const fs::path tracePath = (start / o.trace).lexically_normal();
        traceFile.open(tracePath, std::ios::binary | std::ios::trunc);
        if (!traceFile) {
            err << "gamerun: cannot write the trace \"" << tracePath.string() << "\"\n";
            return 1;
        }
    }
    std::ostream* trace = traceFile.is_open() ? &traceFile : nullptr;
    // A window is watched, a profile times draws: every frame drawn.
    const bool drawAll = o.drawAll || o.window || o.profile;
    if (!o.window)
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The log of the folder the game will choose.
    const std::string chosen = Brak::findStorageFolder(folder.string());
    const fs::path firstLog = errorLogOf(chosen.empty() ? folder / "Storage" : fs::absolute(chosen));
    const int unloggedBefore = platform::unloggedErrorCount();
    // What this process writes to the log: another instance of the game may
    // write to the same file meanwhile.
    std::string written;
    platform::copyErrorLogWrites(&written);

    double now = 0.0;
    Brak::setTimeSource([&now] { return now; });
    // F12's capture takes every frame; the frame ring is drawn only for a
    // script that saves it with F11.
    ringDrawn = pressesKey(script, SDLK_F11);
    Brak::setFrameCaptureListener(&drawCapturedFrame);
    platform::saveOriginalStandardError();
    Brak::recordLateResourceFiles(o.lateFiles);
    // As in the game: an exit() from a library ends the run at once.
    const Brak::CProgramExitGuard exitGuard;
    int status = 0;
    bool thrown = false;
    CGameHost host(now, trace, o.profile);
    CScriptRunner runner(host, o.frames, outDir.string(), out);
    runner.setDrawEveryFrame(drawAll);
    runner.setPictureAtEnd(!shot.empty());
    Brak::setResourceOpenListener(&raiseOpeningSignals);
    try {
        Brak::CGlobalSettings settings;
        CApplicationOptions options;
        options.folder = folder.string();
        // The script's first signal lines act from the start.
        runner.runLeadingSignals(script);
        if (!startApplication(options, settings)) {
            err << "gamerun: the game did not start: no window or device\n";
            status = 1;
        } else {
            openMenu = getStartupHooks().openStartMenu;
            setOpenStartMenuHook(&openMenuWithSignal);
            StartMenu::setFlightStarter(&startFlightWithEvents);
            setLeaveFlightHook(&raiseFlightEndSignal);
            Brak::setUnconfirmedQuitHook(&saveWithSignal);
            getStartupHooks().releaseCurrentFlight = &releaseFlightWithSignal;
            Brak::srand(o.seed);
            int frames = 0;
            if (!o.script.empty()) {
                try {
                    runner.run(script);
                } catch (const CScriptError& e) {
                    // A stop request ends the script with the game's quit:
                    // the tool's "interrupted" says it all.
                    if (!tool::interrupted()) {
                        tool::sayError(err, "gamerun: " + platform::printableText(e.what()));
                        status = 1;
                    }
                }
                frames = runner.frames();
            } else {
                // Only the frame of the shot is drawn.
                while (frames < o.frames && !Brak::isQuitPosted()) {
                    if (!runFrame(now, drawAll || (!shot.empty() && frames + 1 == o.frames)))
                        break;
                    ++frames;
                    if (trace)
                        *trace << traceLine(frames) << "\n";
                    // The first frame loads: the profile starts after it.
                    if (o.profile && frames == 1)
                        Brak::d3d9::startPassProfile(Brak::getFrameworkDevice());
                }
            }
            // Stopped by a signal: no shot of a frame not asked for, no summary.
            const bool stopped = tool::interrupted();
            if (o.profile) {
                const Brak::d3d9::CPassProfile profile = Brak::d3d9::stopPassProfile();
                if (!stopped) {
                    out << "gamerun: draw passes of frames 2-" << frames << " at "
                        << Brak::getFrameworkBackBufferDesc().Width << "x" << Brak::getFrameworkBackBufferDesc().Height
                        << "\n";
                    Brak::d3d9::printPassProfile(profile, out);
                }
            }
            if (!shot.empty() && !stopped) {
                try {
                    viewer::saveShot(Brak::getFrameworkDevice(), shot);
                } catch (const std::exception& e) {
                    tool::sayError(err, "gamerun: cannot write the shot \"" + shot + "\": " + e.what());
                    status = 1;
                }
            }
            if (!stopped)
                out << "gamerun: " << frames << " frames of " << kFrameMs << " ms, scene root: " << describeSceneRoot()
                    << "\n";
            Brak::postQuitMessage(0);
            runApplication();
        }
    } catch (const Brak::CTerminationRequested&) {
        // SIGINT or SIGTERM while the game loaded: a quit, as in the game.
        Brak::takeTerminationRequest();
        Brak::beginProgramEnd();
        if (!releaseAfterError(err))
            status = 1;
        if (!tool::interrupted())
            out << "gamerun: stopped by a signal\n";
    } catch (const std::exception& e) {
        const std::string line = formatExceptionLogLine(e);
        platform::writeErrorLog(line);
        tool::sayError(err, "gamerun: " + platform::printableLines(line));
        thrown = true;
    } catch (...) {
        // A COM error (a sound file that does not read) or any other type.
        const std::string line = formatCurrentExceptionLogLine();
        platform::writeErrorLog(line);
        tool::sayError(err, "gamerun: " + platform::printableLines(line));
        thrown = true;
    }
    if (thrown) {
        status = 1;
        releaseAfterError(err);
    }
    // A flight's tear-down cut short leaves its world held, where no
    // destructor releases it at exit: nothing else would show it.
    if (getFlightViewport() || getWorldTerrain()) {
        err << "gamerun: the flight's tear-down was cut short: its world is still held\n";
        status = 1;
    }
    if (o.lateFiles && !Brak::getLateResourceFiles().empty()) {
        err << "gamerun: files first opened outside a load:\n";
        for (const std::string& name : Brak::getLateResourceFiles())
            err << "  \"" << name << "\"\n";
        status = 1;
    }
    Brak::recordLateResourceFiles(false);
    Brak::setResourceOpenListener(nullptr);
    openingSignals.clear();
    menuLoadSignal = 0;
    flightEndSignal = 0;
    missionEndSignal = 0;
    menuLoadEvents.clear();
    flightLoadEvents.clear();
    StartMenu::setFlightStarter(nullptr);
    setLeaveFlightHook(nullptr);
    if (openMenu)
        setOpenStartMenuHook(std::exchange(openMenu, nullptr));
    const std::string storage = Brak::getStorageFolder();
    endProgram();
    platform::copyErrorLogWrites(nullptr);
    quitSaveSignal = 0;
    tearDownSignal = 0;
    Brak::setUnconfirmedQuitHook(&StartMenu::saveOnUnconfirmedQuit);
    if (getStartupHooks().releaseCurrentFlight == &releaseFlightWithSignal)
        getStartupHooks().releaseCurrentFlight = &releaseCurrentFlight;
    Brak::setTimeSource({});
    Brak::setFrameCaptureListener({});

    // Anything the run wrote to the error log fails it.
    const fs::path log = storage.empty() ? firstLog : errorLogOf(fs::absolute(folder / storage));
    if (!thrown && !written.empty()) {
        std::string faults, notes;
        splitLogText(written, faults, notes);
        if (!notes.empty())
            err << "gamerun: notes of the error log \"" << log.string() << "\" on the player's folders:\n"
                << platform::printableLines(notes);
        if (!faults.empty()) {
            err << "gamerun: the error log \"" << log.string() << "\" has new lines:\n"
                << platform::printableLines(faults);
            status = 1;
        }
    }
    // Errors the log could not take (a full disk) were on the terminal only.
    if (const int unlogged = platform::unloggedErrorCount() - unloggedBefore; !thrown && unlogged > 0) {
        err << "gamerun: " << unlogged << " error" << (unlogged == 1 ? "" : "s") << " of the game could not be written to its error log \""
            << log.string() << "\"\n";
        status = 1;
    }
    return status;
}

} // namespace gamerun
