/*
 * Builds menu objects from a text description and then runs them frame by frame. Loading goes
 * statement by statement: each keyword either makes a child, which reads its own block the same
 * way, or changes the object being read. Order in the description matters, because shortcuts and
 * click actions look their button up at once, so the picture or widget that supplies it has to
 * come earlier. At run time render records the frame number and the next update compares it to
 * tell a fresh showing from a continued one. The control and shortcut maps hold plain pointers, so
 * entries must go when their nodes do.
 */
#include "engine/ui/menu/UIObject.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Clock.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Actions.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/SubMenu.h"

#include <algorithm>

namespace Brak::UI {

namespace {

// Equality is derived from the ordering: two words match when neither sorts before the other, the
// same notion of sameness that an ordered map keyed by such a comparison uses.
bool sameWord(const std::string& a, const char* b)
{
    const std::string_view other(b);
    return !lessNoCase(a, other) && !lessNoCase(other, a);
}

} // namespace

std::int32_t currentFrame() { return std::int32_t(getClock().getFrameCount()); }

JUIObject::JUIObject() { setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf); }

JUIObject::~JUIObject()
{
    // The event handlers hold plain pointers to the actions, so the events are emptied before the
    // action list gives up its references.
    OnShow.clear();
    OnHide.clear();
    controls.clear();
    shortcuts.clear();
    actions.clear();
    // The registry, the modal stack and the hovered node refer to this object by plain pointer,
    // and would dangle without this.
    forgetNode(this);
}

void JUIObject::update()
{
    const std::int32_t frame = currentFrame();
    const CInputState& input = getInputState();
    // Drawn in frame 9 and updated in frame 10, the object counts as still showing; last drawn in
    // frame 7, it counts as newly shown. The initial -2 makes even an update in frame 0 a first
    // showing, since -2 is not -1. The flag is set again here because hiding clears it.
    if (lastRenderFrame != frame - 1) {
        inputFloor = kNoInput;
        OnShow.raise();
        setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf);
    } else if (inputFloor == kNoInput) {
        // Reached in the first update after a drawn frame: from now on input newer than what was
        // on screen counts. The floor then stays put until the object misses a frame.
        inputFloor = input.shownSerial;
    }
    // Raises the shared floor for the shortcuts and children below and puts it back on leaving,
    // even when a handler throws. The higher floor wins, so a child cannot accept input its parent
    // refuses: outer 40 and own 25 give 40. The outer value is read by the member initializer,
    // before the constructor body overwrites it.
    struct CFloorScope {
        std::uint64_t outer = getInputFloor();
        explicit CFloorScope(std::uint64_t floor) { setInputFloor(std::max(outer, floor)); }
        ~CFloorScope() { setInputFloor(outer); }
    } floorScope(inputFloor);
    if (!shortcuts.empty()) {
        for (std::size_t i = 0; i < input.typed.size(); ++i) {
            if (!inputCounts(typedSerial(input, i)))
                continue;
            // The cast has to match the one made when the shortcut was read: character code 200 is
            // stored as -56 and is looked up as -56 too.
            const auto it = shortcuts.find(static_cast<signed char>(input.typed[i]));
            if (it == shortcuts.end() || !it->second)
                continue;
            // A disabled button ignores its shortcut as it ignores the mouse.
            if (it->second->isEnabled())
                it->second->raiseOnClick();
        }
    }
    // Held by reference and tested again after the children, because a click among them may open
    // or close a modal. The flag goes back to 0 only if this object is on top at that point.
    const CModalStack& stack = getModalStack();
    if (!stack.empty() && stack.back() == this)
        setInputEnabled(1);
    JGroup::update();
    if (!stack.empty() && stack.back() == this)
        setInputEnabled(0);
}

void JUIObject::render(bool effectPass, IRenderContext& context)
{
    // Either pass counts as drawn. This is the value the next update compares with its own frame
    // number.
    lastRenderFrame = currentFrame();
    JGroup::render(effectPass, context);
}

void JUIObject::detachChild(JNode& child)
{
    // The pointer is compared as well as the name, so a different node registered under the same
    // name keeps its entry. Both maps are searched before the base detach, which may drop the
    // reference that keeps the child alive.
    if (const auto it = controls.find(child.getName()); it != controls.end() && it->second == &child)
        controls.erase(it);
    CRegistry& registry = getControlMap();
    if (const auto it = registry.find(child.getName()); it != registry.end() && it->second == &child)
        registry.erase(it);
    JGroup::detachChild(child);
}

// The part of getControl that does not depend on the type. The caster does the dynamic_cast to T
// and hands the result back as void*, so the caller's static_cast returns to exactly the type that
// was erased; passing the JNode pointer through instead would break where the two addresses
// differ.
void* JUIObject::lookUpControl(const char* name, const std::type_info& type, Caster cast) const
{
    const auto it = controls.find(name);
    if (it == controls.end()) {
        // One skipped under a misspelt word is named with that word.
        // (The note names its own line.)
        if (std::string why = whySkipped(name); !why.empty())
            throw exception(why, nullptr);
        throw exception(formatString("No such control - \"%s\"", name), this);
    }
    if (!it->second)
        throw exception(formatString("Control \"%s\" is NULL", name), this);
    void* typed = cast(it->second);
    if (!typed)
        throw exception(formatString("Can't cast control \"%s\" to \"%s\"", name, getTypeName(type).c_str()), this);
    return typed;
}

JUIObject::exception::exception(const std::string& text, const JUIObject* object)
    : Brak::UI::exception(object ? object->located(text) : text)
{
}

std::string JUIObject::located(const std::string& message) const
{
    // Still empty while the object's own description is being read. Errors from that time get
    // their place from loadStatement, so it is not given twice.
    if (describedAt.empty())
        return message;
    std::string out = describedAt + " - " + message + " (";
    out += getName().empty() ? std::string("the description") : "uiobject \"" + getName() + "\"";
    // Two pictures a and b on object Main give: place - message (uiobject "Main", pictures "a",
    // "b"). A single one is introduced by "picture".
    for (std::size_t i = 0; i < pictures.size(); ++i)
        out += (i == 0 ? pictures.size() == 1 ? ", picture \"" : ", pictures \"" : ", \"") + pictures[i] + "\"";
    return out + ")";
}

CRefPtr<JButton>& JUIObject::getButton(const char* name, CRefPtr<JButton>& out) const
{
    return getControl<JButton>(name, out);
}

CRefPtr<JTextSheet>& JUIObject::getTextSheet(const char* name, CRefPtr<JTextSheet>& out) const
{
    return getControl<JTextSheet>(name, out);
}

CRefPtr<JPictureSheet>& JUIObject::getPictureSheet(const char* name, CRefPtr<JPictureSheet>& out) const
{
    return getControl<JPictureSheet>(name, out);
}

bool JUIObject::findButton(const char* name, CRefPtr<JButton>& out) const
{
    const auto it = controls.find(name);
    if (it == controls.end() || !it->second)
        return false;
    auto* button = dynamic_cast<JButton*>(it->second);
    if (!button)
        throw exception(formatString("Can't cast object \"%s\" to \"%s\"", name,
                                     getTypeName(typeid(JButton)).c_str()),
                        this);
    out = button;
    return true;
}

bool findImageNode(const JScene& scene, const std::string& name, CRefPtr<JNode>& out)
{
    const auto it = scene.namedNodes.find(name);
    if (it == scene.namedNodes.end() || !it->second)
        return false;
    out = it->second;
    return true;
}

// Loading

void JUIObject::loadDescription(JUIObject* parent, CStructuredDataText& reader)
{
    // Reads until the enclosing section ends and leaves that end for the caller to consume.
    markChanged();
    while (!reader.atSectionEnd())
        loadStatement(reader);
    // The child keeps its own entries as well; the parent gets copies of the pointers. Nested
    // anonymous objects do this one after another, so a control climbs to the nearest named
    // ancestor. Shortcuts and actions stay with the object that read them.
    if (parent && getName().empty()) {
        CControlMap& theirs = parent->getControls();
        for (const auto& entry : controls)
            theirs.emplace(entry.first, entry.second);
        parent->pictures.insert(parent->pictures.end(), pictures.begin(), pictures.end());
    }
}

void JUIObject::loadStatement(CStructuredDataText& reader)
{
    if (reader.atSectionStart())
        reader.fail("Opening section while data is expected");
    // An error that is not the reader's (a missing file or control) is
    // reported at the statement that caused it.
    CStructuredDataText statement;
    // Remembers the position before reading starts, since the main reader will have moved on by
    // the time an error is caught.
    statement.initEmptyAt(reader);
    try {
        readStatement(reader);
    } catch (const CStructuredDataText::exception&) {
        // This handler has to come before the general one: an error that already carries its
        // place, such as one from a nested child's statement, passes through the outer levels
        // unchanged.
        throw;
    } catch (const std::exception& e) {
        statement.fail(e.what());
    }
}

void JUIObject::readStatement(CStructuredDataText& reader)
{
    // The word is copied and its line taken before moving on, because both describe the reader's
    // current token.
    const std::string keyword = reader.getToken();
    const std::uint32_t line = reader.getLine();
    reader.nextToken();

    if (sameWord(keyword, "loadLocalize")) {
        const std::string file = reader.readString();
        CLocalisation& localisation = getLocalisation();
        // The old table goes even when the file does not exist, so a missing file means no
        // localisation, not the previous one. The table is applied while a picture loads, so this
        // statement affects only pictures read after it.
        localisation.clear();
        const char* folder = getCurrentFolder();
        if (resourceFileExists(file, folder)) {
            CRefPtr<JMappedMemory> memory;
            openResourceFile(memory, file, folder);
            CStructuredDataText text(memory.get());
            readLocalizeSection(text, "");
        }
        return;
    }
    bool handled = false;
    // Child keywords are tried before the statements below. When the word is not one, handled
    // stays false and the reader has not moved.
    readChild(reader, keyword, handled);
    if (handled)
        return;
    if (sameWord(keyword, "hidden")) {
        // The same three settings that showModal switches on again.
        setVisible(false);
        setActive(false);
        setFlagBits(2, 0, FlagAssign, FlagSelf);
        return;
    }
    if (sameWord(keyword, "psd")) {
        const std::string file = reader.readString();
        // The normalized name already includes the folder, hence the null folder when opening. It
        // is also the key into the localisation table and the name that lookup errors show.
        const std::string name = normalizeResourceName(file, getCurrentFolder());
        CRefPtr<JMappedMemory> memory;
        openResourceFile(memory, name, nullptr);
        CRefPtr<JScene> scene;
        loadLayeredImage(scene, memory);
        const CLocalisation& localisation = getLocalisation();
        // Texts are replaced before the image is attached, since attaching turns its layers into
        // buttons.
        if (const auto it = localisation.find(name); it != localisation.end())
            localizeImage(*scene, it->second);
        attachImage(*scene);
        pictures.push_back(name);
        return;
    }
    if (sameWord(keyword, "shortcut")) {
        const std::string name = reader.readString();
        CRefPtr<JButton> button;
        // Throws unless the button is already among the controls.
        getButton(name.c_str(), button);
        const std::string code = reader.readString();
        signed char c = 0;
        if (sameWord(code, "charcode")) {
            int value = 0;
            reader.readInt(value);
            // Only the low eight bits count: 321 becomes 65.
            c = static_cast<signed char>(value & 0xFF);
        } else if (sameWord(code, "char")) {
            c = static_cast<signed char>(reader.readString().c_str()[0]);
        } else {
            throw exception(formatString("Invalid shortcut code \"%s\" for button \"%s\"", code.c_str(), name.c_str()),
                            this);
        }
        // A repeated character moves to the later button, while one button may have several
        // characters.
        shortcuts.insert_or_assign(c, button.get());
        return;
    }
    if (sameWord(keyword, "onClick")) {
        const std::string name = reader.readString();
        CRefPtr<JButton> button;
        getButton(name.c_str(), button);
        // The handlers go to the button's event, but the actions behind them are kept in this
        // object's list.
        readActions(reader, button->OnClick);
        return;
    }
    if (sameWord(keyword, "onShow")) {
        readActions(reader, OnShow);
        return;
    }
    skipUnknown(reader, keyword, line);
}

void JUIObject::readChild(CStructuredDataText& reader, const std::string& keyword, bool& handled)
{
    CRefPtr<JNode> child;
    CRefPtr<JUIObject> object;
    const CWidgetType* widget = nullptr;
    if (sameWord(keyword, "uiobject")) {
        object = new JUIObject();
    } else if (sameWord(keyword, "submenu")) {
        object = new JSubMenu();
    } else {
        for (const CWidgetType& type : getWidgetTypes()) {
            if (sameWord(keyword, type.keyword)) {
                // An entry without both functions is treated like an unknown word, leaving it to
                // the caller.
                if (type.create && type.readBody)
                    widget = &type;
                break;
            }
        }
        if (!widget)
            return;
        child = widget->create();
    }
    handled = true;
    if (object)
        child = object.get();

    // Taken before the name and body are read, so it points to the start of the object. Without a
    // file name there is no place to report and it stays empty.
    const std::string place = reader.getFileName().empty() ? std::string() : reader.getPlace();
    std::string name;
    if (reader.atDataElement()) {
        // goMenu and the code find pages by name: a second one would hide the first.
        if (object && !reader.getToken().empty() && getControlMap().count(reader.getToken()))
            reader.fail(formatString("Name \"%s\" is taken by another uiobject", reader.getToken().c_str()));
        reader.readStringInto(name);
    }
    // Must precede the body: loadDescription decides by the empty name whether to hand its
    // controls to the parent.
    child->setName(name);
    const auto readBody = [&](CStructuredDataText& body) {
        if (object)
            object->loadDescription(this, body);
        else
            widget->readBody(*child, *this, body);
    };
    if (reader.atSectionStart()) {
        CSectionDepth depth(reader);
        reader.enterSection();
        readBody(reader);
        if (!reader.atSectionEnd())
            reader.fail("Attempt to leave section before all data is read");
        reader.leaveSection();
    } else {
        // No body: what it lacks is reported at the control in the file.
        CStructuredDataText empty;
        empty.initEmptyAt(reader);
        readBody(empty);
    }
    // Lookups from here on name where the object was described.
    if (object)
        object->setDescribedAt(place);
    // Added after its body has been read, so a description that fails halfway leaves no partial
    // child in this object.
    addChild(child.get());
    attachChild(*child);
    if (name.empty())
        return;
    // UI objects go to the shared registry and widgets to this object's own map, so getControl
    // does not find a named child page. A second widget of the same name replaces the first.
    if (object)
        getControlMap().insert_or_assign(name, child.get());
    else
        controls.insert_or_assign(name, child.get());
}

void JUIObject::readActions(CStructuredDataText& reader, CEvent& event)
{
    // Accepts either one bare action or a block of them, subscribed in the order written.
    if (reader.atSectionStart()) {
        reader.enterSection();
        while (!reader.atSectionEnd())
            readAction(reader, event);
        reader.leaveSection();
    } else {
        readAction(reader, event);
    }
}

void JUIObject::readAction(CStructuredDataText& reader, CEvent& event)
{
    const std::string word = reader.readString();
    if (sameWord(word, "goMenu") || sameWord(word, "showModal") || sameWord(word, "switchModal")) {
        // The target's name is noted while it is still the current token; the action's constructor
        // reads on from there.
        if (reader.atDataElement())
            noteActionTarget(reader);
        CRefPtr<JUIObjectAction> action = new JUIObjectAction(reader);
        // This list owns the action. The handler below captures a plain pointer and relies on the
        // list to keep it alive.
        actions.emplace_back(action.get());
        JUIObjectAction* target = action.get();
        if (sameWord(word, "goMenu"))
            event.subscribe([target] { target->goMenu(); });
        else if (sameWord(word, "showModal"))
            event.subscribe([target] { target->showModal(); });
        else
            event.subscribe([target] { target->switchModal(); });
    } else if (sameWord(word, "modalReturn")) {
        CRefPtr<JSimpleAction> action = new JSimpleAction();
        actions.emplace_back(action.get());
        JSimpleAction* target = action.get();
        event.subscribe([target] { target->modalReturn(); });
    }
}

void JUIObject::skipUnknown(CStructuredDataText& reader, const std::string& keyword, std::uint32_t line)
{
    // A page under a misspelt word is lost: the code that looks it up
    // later is told the word and its line.
    const auto note = [&](bool inBlock) {
        // Uses the current token as the name, so it has to be called before the reader moves on.
        const std::string& name = reader.getToken();
        noteSkippedObject(name, formatString("File \"%s\", line %u - Unknown word \"%s\" skipped ",
                                             reader.getFileName().c_str(), line, keyword.c_str()) +
                                    (inBlock ? "uiobject \"" + name + "\" in its block" : "\"" + name + "\" and its block"));
    };
    if (reader.atDataElement()) {
        note(false);
        reader.nextToken();
    }
    // A misspelt statement without a block: the word, at its statement.
    if (!reader.atSectionStart())
        throw exception(formatString("Unknown word \"%s\" without a block", keyword.c_str()), this);
    reader.enterSection();
    // Counts the blocks opened inside the skipped one. For { a { b } } it goes to 1 at the inner
    // start and back to 0 at its end; the next end, met at depth 0, stops the loop and is consumed
    // after it.
    std::uint32_t depth = 0;
    while (!reader.atSectionEnd() || depth > 0) {
        if (reader.atSectionStart()) {
            reader.enterSection();
            ++depth;
        } else if (reader.atSectionEnd()) {
            reader.leaveSection();
            --depth;
        } else {
            // Tested before the reader advances, because the name to note is the token after the
            // word.
            const bool object = sameWord(reader.getToken(), "uiobject") || sameWord(reader.getToken(), "submenu");
            reader.nextToken();
            if (object && reader.atDataElement())
                note(true);
        }
    }
    reader.leaveSection();
}

void JUIObject::attachImage(JScene& scene)
{
    addChild(&scene);
    attachChild(scene);
    // Names already present stay, so of two images sharing a name the first one keeps it. The
    // nodes are listed before the buttons are made, letting a button take over the entry of its
    // path.
    for (const auto& entry : scene.namedNodes)
        controls.emplace(entry.first, entry.second.get());
    bindButtons(scene, &scene);
}

void JUIObject::bindButtons(JScene& scene, JNode* node)
{
    // A cleared low bit stops the walk for the whole branch, not just for this node.
    if (!node || dynamic_cast<JButton*>(node) || (node->getFlagValue(2) & 1) == 0)
        return;
    if (auto* group = dynamic_cast<JGroup*>(node)) {
        // The count is read again on each turn because binding a path adds its button to this same
        // group. When the loop gets to such a button, the test above skips it.
        for (std::size_t i = 0; i < group->getChildCount(); ++i)
            bindButtons(scene, group->getChild(i));
        return;
    }
    JGroup* parent = node->getParent();
    if (!parent)
        return;
    // Holds the node while it passes from its parent to the button.
    CRefPtr<JNode> keep(node);
    const std::string name = node->getName();
    CRefPtr<JButton> button = new JButton();
    button->setName(name);
    parent->addChild(button.get());
    parent->attachChild(*button);
    button->setLayerNode(takeOverLayer(node, *button).get());
    // An unnamed path still becomes a button, but there is no name from which to find its state
    // layers.
    if (!name.empty()) {
        CRefPtr<JNode> found;
        if (findImageNode(scene, "Layers\\" + name, found))
            button->setBaseLayer(takeOverLayer(found.get(), *button).get());
        // A state layer made of several same-named layers shows whole: the
        // button alone decides.
        const auto stateLayer = [&](const char* suffix, bool& replaces) -> CRefPtr<JNode> {
            CRefPtr<JNode> layer;
            // The "_r" form is tried first and means that the layer replaces the base. For a path
            // "ok", "Layers\ok_over_r" wins over "Layers\ok_over"; with neither, the result is
            // null and replaces is false.
            replaces = findImageNode(scene, "Layers\\" + name + suffix + "_r", layer);
            if (!replaces && !findImageNode(scene, "Layers\\" + name + suffix, layer))
                return nullptr;
            if (auto* members = dynamic_cast<JGroup*>(layer.get()))
                for (std::size_t i = 0; i < members->getChildCount(); ++i)
                    members->getChild(i)->setVisible(true);
            return takeOverLayer(layer.get(), *button);
        };
        // Shared by the three lookups; each call overwrites it, so it must be tested before the
        // next one.
        bool replaces = false;
        CRefPtr<JNode> over = stateLayer("_over", replaces);
        if (replaces)
            button->setOverReplacesBase(true);
        button->setOverLayer(over.get());
        CRefPtr<JNode> press = stateLayer("_press", replaces);
        if (replaces)
            button->setPressReplacesBase(true);
        button->setPressLayer(press.get());
        CRefPtr<JNode> disabled = stateLayer("_disabled", replaces);
        if (replaces)
            button->setDisabledReplacesBase(true);
        button->setDisabledLayer(disabled.get());
    }
    // Overwrites, unlike the listing in attachImage: getButton has to find the button under this
    // name, not the bare path.
    controls.insert_or_assign(name, button.get());
}

} // namespace Brak::UI
