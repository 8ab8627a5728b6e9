/*
 * Keeps the state that all menu objects share in one place and carries out page changes and modals
 * on it. Names are resolved through the registry, which pages enter as they load; goMenu then only
 * records selections, while showModal and modalReturn push and pop the modal stack. Registry,
 * stack and hovered node are plain pointers, so a node has to pass through forgetNode before it
 * dies. Only the root is held by reference. Input is sampled into a single copy, and the floor
 * decides which of it counts.
 */
#include "engine/ui/menu/UIState.h"

#include "engine/core/scenefile/Scene.h"
#include "engine/core/text/FormatString.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/framework/Framework.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/SubMenu.h"
#include "engine/ui/menu/UIRoot.h"

#include <algorithm>
#include <optional>

namespace Brak::UI {

namespace {

void readFramework(CInputState& out)
{
    const CMouseState& mouse = getMouseState();
    out.mouseX = mouse.x;
    out.mouseY = mouse.y;
    out.leftDown = mouse.buttons[0] != 0;
    // Current and previous button states are stored side by side, so that a press or release can
    // be told from a held button.
    out.leftWasDown = getPreviousMouseState().buttons[0] != 0;
    out.rightDown = isMouseButtonDown(1);
    out.rightWasDown = getPreviousMouseState().buttons[1] != 0;
    out.wheel = mouse.wheel;
    out.typed = getTypedCharacters();
    out.typedSerials = getTypedSerials();
    out.leftPressSerial = getMousePressSerial(0);
    out.shownSerial = getShownInput().messages;
    const D3DSURFACE_DESC& desc = getBackBufferDesc();
    out.backBufferWidth = desc.Width;
    out.backBufferHeight = desc.Height;
}

// Nothing asked the player: what the game's confirmed quit saves is saved.
void postQuit(int code)
{
    saveBeforeUnconfirmedQuit();
    postQuitMessage(code);
}

// The registry, the modal stack and the hovered pointer do not keep their nodes alive; root does.
struct CState {
    CRegistry registry;
    std::map<std::string, std::string, CNameLess> skipped;
    CModalStack modalStack;
    CLocalisation localisation;
    // Unset and empty are different: unset is reported as a null folder.
    std::optional<std::string> currentFolder;
    JNode* hovered = nullptr;
    std::uint8_t inputEnabled = 0;
    std::uint64_t inputFloor = 0;
    CHooks hooks;
    CInputState input;
    InputSource source = &readFramework;
    QuitPoster quit = &postQuit;
    CRefPtr<JUIRoot> root;
};

// Never destroyed: a tree still held elsewhere at exit (the scene root)
// may go after every other static, and its destructors still find the
// registry and the stack. Callers empty it with reset.
CState& state()
{
    static CState& s = *new CState();
    return s;
}

} // namespace

// Null brings back the framework source. The previous one is returned so that a caller can restore
// it.
InputSource setInputSource(InputSource source)
{
    InputSource previous = state().source;
    state().source = source ? source : &readFramework;
    return previous;
}

const CInputState& getInputState() { return state().input; }

void sampleInput()
{
    CState& s = state();
    // The source writes over last frame's values, so a field it leaves alone keeps its old
    // content.
    s.source(s.input);
}

CHooks& getHooks() { return state().hooks; }

void clearHooks() { state().hooks = CHooks(); }

CRegistry& getControlMap() { return state().registry; }

CModalStack& getModalStack() { return state().modalStack; }

CRefPtr<JUIRoot>& getRoot(CRefPtr<JUIRoot>& out)
{
    out = state().root;
    return out;
}

void setRoot(JUIRoot* root) { state().root = root; }

CLocalisation& getLocalisation() { return state().localisation; }

const char* getCurrentFolder()
{
    const std::optional<std::string>& folder = state().currentFolder;
    // The pointer is into the stored string and holds only until the folder is next changed.
    return folder ? folder->c_str() : nullptr;
}

void setCurrentFolder(const char* folder)
{
    if (folder)
        state().currentFolder = folder;
    else
        state().currentFolder.reset();
}

JNode* getHoveredNode() { return state().hovered; }

void setHoveredNode(JNode* node) { state().hovered = node; }

std::uint8_t getInputEnabled() { return state().inputEnabled; }

void setInputEnabled(std::uint8_t value) { state().inputEnabled = value; }

std::uint64_t getInputFloor() { return state().inputFloor; }

void setInputFloor(std::uint64_t floor) { state().inputFloor = floor; }

// Strictly greater: with a floor of 40, input 40 is ignored and 41 counts.
bool inputCounts(std::uint64_t serial) { return serial > state().inputFloor; }

std::uint64_t typedSerial(const CInputState& input, std::size_t i)
{
    // A character without a serial gets 0, which is above no floor, so it is ignored.
    return i < input.typedSerials.size() ? input.typedSerials[i] : 0;
}

bool removeModalEntry(JNode* node)
{
    CModalStack& stack = state().modalStack;
    // Searches from the top and removes one entry: [P, Q, P] becomes [P, Q]. A reverse iterator's
    // base lies one past its element, hence the step before converting it.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (*it == node) {
            stack.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

void forgetNode(JNode* node)
{
    CState& s = state();
    // Compares pointers, not names, so entries are found even if the node was renamed. Unlike
    // removeModalEntry, this drops every occurrence on the stack.
    std::erase_if(s.registry, [node](const auto& entry) { return entry.second == node; });
    std::erase(s.modalStack, node);
    if (s.hovered == node)
        s.hovered = nullptr;
}

void reset(bool releaseRoot)
{
    CState& s = state();
    if (s.root && releaseRoot)
        s.root->setInvalid(true);
    // The containers are emptied before the root reference goes, since that may destroy the tree,
    // whose destructors come back here through forgetNode. Hooks, localisation, folder and input
    // source are kept.
    s.registry.clear();
    s.skipped.clear();
    s.modalStack.clear();
    s.hovered = nullptr;
    s.root = nullptr;
}

// The first note for a name stays; later ones are dropped.
void noteSkippedObject(const std::string& name, const std::string& why) { state().skipped.try_emplace(name, why); }

std::string whySkipped(const std::string& name)
{
    const auto& skipped = state().skipped;
    const auto it = skipped.find(name);
    return it == skipped.end() ? std::string() : it->second;
}

// Either sets out to a live object or throws, leaving out untouched.
CRefPtr<JUIObject>& findUIObject(CRefPtr<JUIObject>& out, const std::string& name)
{
    const CRegistry& registry = state().registry;
    const auto it = registry.find(name);
    if (it == registry.end()) {
        if (std::string why = whySkipped(name); !why.empty())
            throw exception(why);
        throw exception(formatString("No such uiobject - \"%s\"", name.c_str()));
    }
    if (!it->second)
        throw exception(formatString("UIObject \"%s\" is NULL", name.c_str()));
    auto* object = dynamic_cast<JUIObject*>(it->second);
    if (!object)
        throw exception(formatString("Can't cast object \"%s\" to \"%s\"", name.c_str(),
                                     getTypeName(typeid(JUIObject)).c_str()));
    out = object;
    return out;
}

void goMenu(const std::string& name)
{
    CRefPtr<JUIObject> target;
    findUIObject(target, name);
    if (Hook hook = state().hooks.goMenu)
        hook(target.get());
    // Climbs from the page and makes each submenu on the way select the branch it came from. With
    // the page third in an inner submenu that is itself first in an outer one, the inner gets 2
    // and the outer 0. The climb ends at the first parent that is not a UI object. Showing and
    // hiding follow in the submenus' next update.
    JUIObject* current = target.get();
    while (auto* parent = dynamic_cast<JUIObject*>(current->getParent())) {
        if (auto* submenu = dynamic_cast<JSubMenu*>(parent)) {
            const auto& children = submenu->getChildren();
            for (std::size_t i = 0; i < children.size(); ++i) {
                if (children[i].get() == current) {
                    submenu->setSelectedIndex(std::int32_t(i));
                    break;
                }
            }
        }
        current = parent;
    }
}

void showModal(const std::string& name)
{
    CRefPtr<JUIObject> target;
    findUIObject(target, name);
    if (Hook hook = state().hooks.showModal)
        hook(target.get());
    // OnShow is not raised here; the object's next update does that if it was not drawn in the
    // frame before.
    target->setActive(true);
    target->setVisible(true);
    target->setFlagBits(2, 0xFFFFFFFFu, JNode::FlagAssign, JNode::FlagSelf);
    state().modalStack.push_back(target.get());
}

void modalReturn()
{
    CModalStack& stack = state().modalStack;
    // A held button on top lets go first, without a click.
    while (!stack.empty()) {
        auto* button = dynamic_cast<JButton*>(stack.back());
        if (!button)
            break;
        // A true result is taken to mean that the button removed its own entry; otherwise it is
        // popped here. Each turn must shorten the stack or the loop would not end.
        if (!button->cancelPress())
            stack.pop_back();
    }
    // With no modal left to close, returning means quitting.
    if (stack.empty()) {
        state().quit(0);
        return;
    }
    // The reference keeps the object alive through the hook and the OnHide handlers. It is null
    // when the top is not a UI object; the hook still runs and the entry is still popped.
    CRefPtr<JUIObject> object(dynamic_cast<JUIObject*>(stack.back()));
    if (Hook hook = state().hooks.modalReturn)
        hook(object.get());
    stack.pop_back();
    if (!object)
        return;
    // Has to come before the object is made invisible, because raiseHide passes over objects that
    // are not visible.
    raiseHide(object.get());
    object->setActive(false);
    object->setVisible(false);
    object->setFlagBits(2, 0, JNode::FlagAssign, JNode::FlagSelf);
}

void raiseHide(JNode* node)
{
    if (!node)
        return;
    if (auto* object = dynamic_cast<JUIObject*>(node); object && object->isVisible())
        object->OnHide.raise();
    // The descent goes on below nodes that raised nothing, so a page inside a plain group is
    // reached too. Parents are told before their children.
    if (auto* group = dynamic_cast<JGroup*>(node)) {
        for (std::size_t i = 0; i < group->getChildCount(); ++i)
            raiseHide(group->getChild(i));
    }
}

QuitPoster setQuitPoster(QuitPoster poster)
{
    QuitPoster previous = state().quit;
    // Null restores the poster that saves before quitting.
    state().quit = poster ? poster : &postQuit;
    return previous;
}

} // namespace Brak::UI
