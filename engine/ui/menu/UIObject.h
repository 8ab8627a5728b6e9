// Brak::UI::JUIObject: a page or panel of a menu screen. It owns the named
// controls of its description (buttons, widgets, the named nodes of its
// layered images, and those of its anonymous child objects), its keyboard
// shortcuts, the actions its description made, and the OnShow and OnHide
// events.
//
// Update: OnShow when the object was not drawn in the previous frame (so
// once after every time it was hidden, and at birth), then the shortcuts of
// the typed characters, then the children, with the input-enabled flag set
// around them while this object is the topmost modal. Render records the
// frame it was drawn in. The object, its shortcuts and its children take
// only input given after it was first drawn (see UIState.h): none while it
// has not been drawn since it was hidden.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scene/JClass.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/ui/menu/Event.h"
#include "engine/ui/menu/UIState.h"

#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

class CStructuredDataText;

namespace Brak {
class JTextSheet;
class JPictureSheet;
} // namespace Brak

namespace Brak::UI {

class JButton;
class JInputLine;
class JPrevNextLine;
class JScrollBar;
class JScrollTable;
class JTextScrollBox;

class JUIObject : public JGroup {
public:
    // The error of the control lookups and the loader. Once the object's
    // description is read, the text is led by where it was described and
    // followed by its pictures (see setDescribedAt); the object is not kept.
    class exception : public Brak::UI::exception {
    public:
        exception(const std::string& text, const JUIObject* object);
    };

    // What a description's "onClick" and "onShow" create; kept alive by the
    // object's action list.
    class JAction : public JClass {
    public:
        ~JAction() override = default;
    };

    using CControlMap = std::map<std::string, JNode*, CNameLess>;

    // Empty maps and lists, not yet drawn, pickable (flag 2 all ones).
    JUIObject();
    // Takes its entries out of the registry and the modal stack.
    ~JUIObject() override;

    void update() override;
    void render(bool effectPass, IRenderContext& context) override;
    // Erases the control-map and registry entries under the child's name
    // that point to it, then detaches.
    void detachChild(JNode& child) override;

    // Reads statements up to the section end; an anonymous object then
    // hands its controls to parent (names the parent has stay).
    virtual void loadDescription(JUIObject* parent, CStructuredDataText& reader);
    // Reads and runs one statement.
    void loadStatement(CStructuredDataText& reader);

    // Adds the layered image and its names, and makes buttons of its paths.
    void attachImage(JScene& scene);
    // Makes every pickable path below node a button (recursively).
    void bindButtons(JScene& scene, JNode* node);

    // The control as a T. Throws exception "No such control - "<name>"" (or,
    // for a control skipped under a misspelt word, the note why), "Control
    // "<name>" is NULL" or "Can't cast control "<name>" to "<class>"".
    template <class T>
    CRefPtr<T>& getControl(const char* name, CRefPtr<T>& out) const
    {
        out = static_cast<T*>(lookUpControl(name, typeid(T), [](JNode* node) -> void* {
            return dynamic_cast<T*>(node);
        }));
        return out;
    }
    CRefPtr<JButton>& getButton(const char* name, CRefPtr<JButton>& out) const;
    CRefPtr<JTextSheet>& getTextSheet(const char* name, CRefPtr<JTextSheet>& out) const;
    CRefPtr<JPictureSheet>& getPictureSheet(const char* name, CRefPtr<JPictureSheet>& out) const;
    // The widgets' lookups (defined with the widgets).
    CRefPtr<JScrollTable>& getScrollTable(const char* name, CRefPtr<JScrollTable>& out) const;
    CRefPtr<JInputLine>& getInputLine(const char* name, CRefPtr<JInputLine>& out) const;
    CRefPtr<JTextScrollBox>& getTextScrollBox(const char* name, CRefPtr<JTextScrollBox>& out) const;
    CRefPtr<JScrollBar>& getScrollBar(const char* name, CRefPtr<JScrollBar>& out) const;
    CRefPtr<JPrevNextLine>& getPrevNextLine(const char* name, CRefPtr<JPrevNextLine>& out) const;
    // False (out untouched) when absent or null; throws exception "Can't
    // cast object "<name>" to "Brak::UI::JButton"" for another class.
    bool findButton(const char* name, CRefPtr<JButton>& out) const;

    // "File "<name>", line <n>" of the object's description, set once it is
    // read: the lookups that fail after that name it and the pictures whose
    // layers gave its controls ("" leaves the errors as they are).
    void setDescribedAt(std::string place) { describedAt = std::move(place); }

    CControlMap& getControls() { return controls; }
    const CControlMap& getControls() const { return controls; }
    std::map<signed char, JButton*>& getShortcuts() { return shortcuts; }
    std::vector<CRefPtr<JAction>>& getActions() { return actions; }
    std::int32_t getLastRenderFrame() const { return lastRenderFrame; }

    CEvent OnShow;
    CEvent OnHide;

private:
    using Caster = void* (*)(JNode*);
    void* lookUpControl(const char* name, const std::type_info& type, Caster cast) const;
    void readStatement(CStructuredDataText& reader);
    void readActions(CStructuredDataText& reader, CEvent& event);
    void readAction(CStructuredDataText& reader, CEvent& event);
    void readChild(CStructuredDataText& reader, const std::string& keyword, bool& handled);
    // Skips the unknown word's optional name and its block, noting the name
    // and the UI objects the block names (line: the word's); a word without
    // a block is refused, naming it.
    void skipUnknown(CStructuredDataText& reader, const std::string& keyword, std::uint32_t line);

    std::map<signed char, JButton*> shortcuts;
    std::vector<CRefPtr<JAction>> actions;
    // The failed lookup's message with the object's place and pictures.
    std::string located(const std::string& message) const;

    std::int32_t lastRenderFrame = -2;
    // The input at or below it came before the object showed.
    std::uint64_t inputFloor = kNoInput;
    CControlMap controls;
    std::string describedAt;
    std::vector<std::string> pictures; // the "psd" files read, its anonymous children's too
};

// The control of a registered UI object: findUIObject, then the object's
// getter; each raises the errors of both.
CRefPtr<JTextSheet>& findTextSheet(const std::string& object, const char* name, CRefPtr<JTextSheet>& out);
CRefPtr<JTextScrollBox>& findTextScrollBox(const std::string& object, const char* name, CRefPtr<JTextScrollBox>& out);
CRefPtr<JButton>& findButton(const std::string& object, const char* name, CRefPtr<JButton>& out);
CRefPtr<JScrollTable>& findScrollTable(const std::string& object, const char* name, CRefPtr<JScrollTable>& out);

// The named node of a layered image; false when absent or null.
bool findImageNode(const JScene& scene, const std::string& name, CRefPtr<JNode>& out);

// The current frame number (the engine clock's frame counter).
std::int32_t currentFrame();

} // namespace Brak::UI
