// Loading a menu screen from a UI description file (structured text).
//
//   loadLocalize <file>                  replaces the localisation map
//   uiobject | submenu [name] [{ ... }]  a child UI object (named ones go
//                                        into the registry)
//   <widget keyword> [name] [{ ... }]    a widget, read by its entry in the
//                                        widget table (into the control map)
//   hidden                               the object starts hidden
//   psd <file>                           a layered image and its buttons
//   shortcut <button> charcode <n> | char <text>
//   onClick <button> <action> | { <actions> }
//   onShow <action> | { <actions> }
//   any other word [name] { ... }        skipped (a code lookup of the
//                                        name tells the word); without
//                                        the block it is refused
//
// Actions: goMenu, showModal, switchModal <object>; modalReturn; any other
// word is consumed and ignored. The handlers of one block are pushed at the
// head of the event, so a block's actions run last-written first.
//
// Localisation file: entries "key" "value", or "key" { entries }, whose
// entries belong to the prefix key (or prefix/key inside another section).
// The prefix that matters is the normalised name of a layered image; a key
// is the plain text of a text layer.
//
// Sections of UI objects, widgets and translations nest at most
// maxSectionDepth deep ("Sections nested too deeply"). Every reader error
// names the file, line and column, and so does any other error of a
// statement (a missing file or control), at that statement. A UI object
// name given twice is refused. A failed load leaves
// the partly built tree as the root, not in the registry.
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/ui/menu/UIState.h"

#include <array>
#include <cstdint>
#include <string>

class CStructuredDataText;

namespace Brak::UI {

class JUIObject;
class JButton;

constexpr int maxSectionDepth = 64;

// Counts one more level of nested sections while it lives; past
// maxSectionDepth the reader fails.
class CSectionDepth {
public:
    explicit CSectionDepth(CStructuredDataText& reader);
    ~CSectionDepth();
    CSectionDepth(const CSectionDepth&) = delete;
    CSectionDepth& operator=(const CSectionDepth&) = delete;
};

// Opens the file through the resource system (folder as base) and loads it.
void loadDescription(const std::string& fileName, const char* folder);
// reset(true); a new root loads from reader; it enters the registry under
// "" once the whole text was read.
void loadRoot(CStructuredDataText& reader, const char* folder);

// While a root loads: notes the target of the action at the reader's
// token. Once the whole description is read, a target that names no UI
// object is refused there ("No such uiobject - "<name>"").
void noteActionTarget(const CStructuredDataText& reader);

// While a root loads: adds a scroll table's visible cells to those of the
// tables read before it in the same load; past limit in all the reader
// fails. Outside a load nothing is counted.
void countTableCells(CStructuredDataText& reader, std::int64_t cells, std::int64_t limit);

// Reads localisation entries under prefix until the section end.
void readLocalizeSection(CStructuredDataText& reader, const std::string& prefix);
// Gives every text sheet of the scene whose plain text has a translation
// the translated text, once per sheet.
void localizeImage(JScene& scene, const CTranslations& translations);
// The text without its style switches (byte 14 and the byte after it).
std::string stripStyleMarks(const std::string& text);

// Copies node under button (attached, so it moves and picks with it), puts
// a drawing-only owner group in the source's place and hides the source.
// Null for a null node.
CRefPtr<JNode> takeOverLayer(JNode* node, JButton& button);

// The widget table: for each widget keyword a factory and a body reader,
// filled by the widgets. An empty entry is skipped like an unknown keyword.
struct CWidgetType {
    const char* keyword;
    JNode* (*create)();
    // Reads the widget's section (or an empty reader) for owner.
    void (*readBody)(JNode& widget, JUIObject& owner, CStructuredDataText& reader);
};
std::array<CWidgetType, 5>& getWidgetTypes();

} // namespace Brak::UI
