// The in-flight prompts of the player control: opening, closing and the
// keys while one is open. The game pauses only between no prompt and an
// open one, so going from one prompt to another keeps one pause.
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/SheetText.h"
#include "game/mission/clock/GamePause.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/FlightLink.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/control/GameControlShared.h"
#include "game/mission/control/PlayerHud.h"
#include "game/mission/input/InputDevices.h"
#include "game/objects/aircraft/Aircraft.h"

namespace {

using gamecontrol::kKeyEscape;
constexpr std::uint32_t kKeyEnter = 28;
constexpr std::uint32_t kKeySpace = 57;
constexpr std::uint32_t kKeyUp = 200;
constexpr std::uint32_t kKeyLeft = 203;
constexpr std::uint32_t kKeyRight = 205;
constexpr std::uint32_t kKeyDown = 208;

const char* promptTitle(int state)
{
    switch (state) {
    case JGameControl::PromptBreak:
        return "Break this mission?";
    case JGameControl::PromptQuit:
        return "Quit to system?";
    default:
        return "Do you want to restart?";
    }
}

// Popup parts may be null; those are skipped.
void show(const Brak::CRefPtr<Brak::JNode>& node, bool on)
{
    if (node)
        node->setVisible(on);
}

void setViewportFlag(IFlightLink& flight, std::uint32_t value)
{
    if (Brak::JNode* viewport = flight.flightViewport())
        viewport->setFlagBits(0, value, Brak::JNode::FlagAssign, Brak::JNode::FlagSelf);
}

} // namespace

// Asking for the state already shown does nothing, which matters because the pause is toggled, not
// set: a second close would pause the game again.
void JGameControl::setPromptState(int state)
{
    if (state == promptState || state < PromptNone || state > PromptRestart)
        return;
    // openPrompt and closePrompt dereference the flight unchecked and rely on this test.
    if (!getCurrentFlight())
        return;
    if (state == PromptNone)
        closePrompt();
    else
        openPrompt(state);
}

void JGameControl::openPrompt(int state)
{
    IFlightLink& flight = *getCurrentFlight();
    CPromptPopup* popup = flight.promptPopup();
    if (popup && popup->title)
        Brak::setSheetText(popup->title.get(), true, getLocalizedString(promptTitle(state)));
    // Reads the old state, so it must come before promptState is assigned. Going from PromptQuit
    // to PromptBreak skips the toggle, which would otherwise resume the game.
    if (promptState == PromptNone) {
        toggleGamePause();
        setViewportFlag(flight, 0);
    }
    switch (state) {
    case PromptBreak:
        // The break and quit prompts start on cancel, so a stray Enter only closes them; the
        // restart prompt starts on its first choice, the restart.
        promptSelection = 2;
        clearCheatBuffer();
        break;
    case PromptQuit:
        promptSelection = 1;
        break;
    default:
        promptSelection = 0;
        if (IPlayerHud* hud = getPlayerHud())
            hud->showSubtitle("");
        clearCheatBuffer();
        break;
    }
    // Set before showPromptSelection, which reads it to decide what each selection number means.
    promptState = state;
    promptInput.ask();
    if (popup) {
        show(popup->restart, state == PromptBreak);
        showPromptSelection();
        show(popup->root, true);
    }
}

// Needs an open prompt and a current flight: the pause is toggled without a check, so a call with
// no prompt open would pause the game.
void JGameControl::closePrompt()
{
    IFlightLink& flight = *getCurrentFlight();
    Brak::clearCloseRequest();
    toggleGamePause();
    setViewportFlag(flight, 0xFFFFFFFFu);
    if (CPromptPopup* popup = flight.promptPopup())
        show(popup->root, false);
    promptState = PromptNone;
}

// Lights the button of the current selection. The numbers depend on the prompt: with three buttons
// 1 is restart and 2 is cancel, with two buttons 1 is cancel.
void JGameControl::showPromptSelection()
{
    IFlightLink* flight = getCurrentFlight();
    CPromptPopup* popup = flight ? flight->promptPopup() : nullptr;
    if (!popup)
        return;
    if (promptState == PromptBreak) {
        show(popup->okOver, promptSelection == 0);
        show(popup->restartOver, promptSelection == 1);
        show(popup->cancelOver, promptSelection == 2);
    } else {
        show(popup->okOver, promptSelection == 0);
        show(popup->restartOver, false);
        show(popup->cancelOver, promptSelection == 1);
    }
}

// Acts on key presses, not releases, and expects a prompt to be open, since Escape goes straight
// to closePrompt. Enter and Space choose, arrows move the selection, and in the break prompt other
// keys go to the cheat buffer.
void JGameControl::handlePromptKey(std::uint32_t code, bool pressed)
{
    IFlightLink* flight = getCurrentFlight();
    if (!pressed || !flight)
        return;
    if (code == kKeyEscape) {
        closePrompt();
        return;
    }
    const bool choose = code == kKeyEnter || code == kKeySpace;
    const bool arrow = code == kKeyUp || code == kKeyLeft || code == kKeyRight || code == kKeyDown;
    switch (promptState) {
    case PromptBreak:
        if (choose) {
            if (promptSelection == 0)
                flight->failMission();
            else if (promptSelection == 1)
                flight->requestRestart();
            else {
                closePrompt();
                return;
            }
        } else if (code == kKeyUp || code == kKeyLeft) {
            // Wraps backwards through the three buttons: 0 goes to 2, 2 to 1.
            promptSelection = promptSelection == 0 ? 2 : promptSelection - 1;
        } else if (arrow) {
            // Wraps forwards: 2 goes to 0.
            promptSelection = (promptSelection + 1) % 3;
        } else {
            typeCheatKey(code);
        }
        break;
    case PromptQuit:
        if (choose) {
            if (promptSelection == 0)
                flight->setQuitRequest(true);
            else {
                closePrompt();
                return;
            }
        } else if (arrow) {
            // With two buttons each arrow simply swaps them, whatever its direction.
            promptSelection = (promptSelection + 1) % 2;
        }
        break;
    // Neither choice here resumes the flight: the second one fails the mission. Escape is the key
    // that closes this prompt and plays on.
    default:
        if (choose) {
            if (promptSelection == 0)
                flight->requestRestart();
            else
                flight->failMission();
        } else if (arrow) {
            promptSelection = (promptSelection + 1) % 2;
        }
        break;
    }
    // A choice may have closed the prompt through the flight.
    if (promptState != PromptNone)
        showPromptSelection();
}

// Adds the key's name to the cheat buffer and, once the buffer matches a cheat, toggles it and
// shows its message.
void JGameControl::typeCheatKey(std::uint32_t code)
{
    const auto& names = getInputDevices().keyNames;
    const auto it = names.find(code);
    static const std::string none;
    // A key without a name is passed on as an empty string.
    const int row = appendCheatKey(it == names.end() ? none : it->second);
    // A row at or past CheatRowCount means no cheat matched; the buffer is kept so that typing can
    // go on.
    if (row >= CheatRowCount)
        return;
    CCheatTargets targets;
    targets.aircraft = userAircraft;
    targets.freeCamera = freeCamera;
    toggleCheat(row, targets);
    if (IPlayerHud* hud = getPlayerHud())
        hud->showCheatMessage(cheatMessage(row), -1.0f);
    // Emptied after a match so that the next cheat starts from nothing.
    clearCheatBuffer();
}
