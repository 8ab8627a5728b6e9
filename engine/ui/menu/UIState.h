// The menu library's global state and the menu operations.
//
// One instance lives for the whole program run: the object registry (name -> UI
// object, the root under ""), the modal stack, the current root, the
// localisation map, the folder of the description being loaded, the node
// under the mouse, the input-enabled flag, the hooks the front end follows
// menus with, and the input record of the frame.
//
// The registry and the modal stack hold plain pointers; the root reference
// keeps the tree alive. A UI object and a button take their own entries out
// of both when they go, so neither ever points at a freed node.
//
// The modal stack holds the open modal UI objects and, while a button is
// held down, that button (its mouse capture). Wherever a button lets go of
// its press it removes its own entry, the topmost one equal to it.
//
// Input routing: the root's update sets the input-enabled flag to 1 only
// while no modal is open; the topmost modal sets it to 1 around its own
// subtree's update; the first button that takes input clears it. So at most
// one button per frame reacts to the mouse, inside the topmost modal, or
// anywhere when none is open.
//
// Input serials number the player's input as it comes. A UI object takes
// only input given after it was first drawn: none until it has been drawn,
// then only what is numbered above the record's shownSerial in the first
// frame after that drawing (see getInputFloor). So a pop-up's question is
// never answered by a key or click given before it showed.
//
// Everything runs on the main thread inside the scene's update and render.
#pragma once

#include "engine/core/files/ResourceName.h"
#include "engine/core/scene/RefPtr.h"
#include "platform/win32/PrintableText.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace Brak {
class JNode;
}

namespace Brak::UI {

class JUIObject;
class JUIRoot;

// Names of the registry, the control maps and the localisation map compare
// without regard to ASCII case.
struct CNameLess {
    bool operator()(const std::string& a, const std::string& b) const { return lessNoCase(a, b); }
};

// The library's error; nothing in the library catches it.
class exception : public std::exception {
public:
    // Names in the text may come from a file.
    explicit exception(const std::string& text) : message(platform::printableText(text)) {}
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

// The input one root update reads, filled once at its start.
struct CInputState {
    float mouseX = 0.0f; // clip space: -1 left .. +1 right
    float mouseY = 0.0f; // -1 bottom .. +1 top
    bool leftDown = false;      // this frame
    bool leftWasDown = false;   // the previous frame
    bool rightDown = false;     // this frame
    bool rightWasDown = false;  // the previous frame
    std::int32_t wheel = 0;     // wheel notches of the frame, positive away from the user
    std::string typed;          // code-page bytes typed during the frame (8, 9, 13, 27 included)
    std::vector<std::uint64_t> typedSerials; // the serial of each byte's key press
    std::uint64_t leftPressSerial = 0;       // the serial of the left button's last press
    std::uint64_t shownSerial = 0;           // the input up to it came before the last frame showed
    std::uint32_t backBufferWidth = 0;
    std::uint32_t backBufferHeight = 0;
};

// Fills the record; the default one reads the framework's mouse sample,
// typed characters, their serials and back buffer.
using InputSource = void (*)(CInputState& out);
// Installs source (null: the framework's). Returns the previous one.
InputSource setInputSource(InputSource source);
// The record of the current frame.
const CInputState& getInputState();
// Fills the record from the installed source (the root does it).
void sampleInput();

// The hooks, each called only when set; all null at start.
using Hook = void (*)(JNode* object);
struct CHooks {
    Hook hover = nullptr;        // a button's highlight comes up
    Hook scrollTable1 = nullptr;
    Hook scrollTable2 = nullptr;
    Hook textBox = nullptr;
    Hook scrollBar = nullptr;
    Hook goMenu = nullptr;       // before a menu switch, with the target
    Hook showModal = nullptr;    // before a modal is shown
    Hook modalReturn = nullptr;  // before a modal is closed
};
CHooks& getHooks();
void clearHooks();

using CRegistry = std::map<std::string, JNode*, CNameLess>;
using CModalStack = std::deque<JNode*>;
using CTranslations = std::map<std::string, std::string, CNameLess>;
using CLocalisation = std::map<std::string, CTranslations, CNameLess>;

// The object registry.
CRegistry& getControlMap();
CModalStack& getModalStack();
// The current root, with a reference (null when none).
CRefPtr<JUIRoot>& getRoot(CRefPtr<JUIRoot>& out);
void setRoot(JUIRoot* root);
// prefix -> (text -> translation); kept from one load to the next.
CLocalisation& getLocalisation();
// The folder of the description being loaded; null outside a load.
const char* getCurrentFolder();
void setCurrentFolder(const char* folder);
// The node picked under the mouse this frame (not counted).
JNode* getHoveredNode();
void setHoveredNode(JNode* node);
std::uint8_t getInputEnabled();
void setInputEnabled(std::uint8_t value);
// The input floor: input with a serial at or below it came before the UI
// object being updated showed, and nothing under it takes it. 0 outside
// every UI object's update; kNoInput while it is not drawn yet.
constexpr std::uint64_t kNoInput = ~std::uint64_t(0);
std::uint64_t getInputFloor();
void setInputFloor(std::uint64_t floor);
bool inputCounts(std::uint64_t serial);
// The serial of the record's typed byte i.
std::uint64_t typedSerial(const CInputState& input, std::size_t i);

// Removes the topmost stack entry equal to node; false when there is none.
bool removeModalEntry(JNode* node);
// Removes every registry entry and stack entry that is node.
void forgetNode(JNode* node);

// Marks the root changed when asked (and there is one), empties the
// registry, the skipped names and the modal stack, forgets the hovered
// node and drops the root. The localisation map stays.
void reset(bool releaseRoot);

// A UI object or control whose block went unread under an unknown word (a
// misspelt "uiobject", "submenu" or widget word before it, or a word above
// it): its name and why, as "File "<name>", line <n> - Unknown word
// "<word>" skipped ...".
void noteSkippedObject(const std::string& name, const std::string& why);
// Why the name is not in the registry or a control map; "" when no note
// says.
std::string whySkipped(const std::string& name);

// The registry entry as a UI object. Throws exception "No such uiobject -
// "<name>"" (or, for a skipped object, the note why), "UIObject "<name>"
// is NULL" or "Can't cast object "<name>" to "Brak::UI::JUIObject"".
CRefPtr<JUIObject>& findUIObject(CRefPtr<JUIObject>& out, const std::string& name);

// Selects the page in every submenu above it (the submenus switch in their
// next update).
void goMenu(const std::string& name);
// Shows the object active, visible and pickable, and pushes it.
void showModal(const std::string& name);
// Lets go of held buttons on top of the stack, then closes the top modal;
// with nothing open, posts the quit message (a quit not confirmed).
void modalReturn();
// OnHide of node when it is a visible UI object, then of its subtree.
void raiseHide(JNode* node);

// Posts the quit message; replaceable for tests (null: the framework's).
using QuitPoster = void (*)(int code);
QuitPoster setQuitPoster(QuitPoster poster);

} // namespace Brak::UI
