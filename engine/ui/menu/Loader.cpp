/*
 * Builds a menu tree from a description and gives the code that reads it its helpers for nesting
 * limits, action targets, cell totals, translations and button layers. loadRoot resets the old
 * state, opens the scopes, sets the new root, reads the text, checks the noted targets and only
 * then registers the root. The helpers reach the current load through file-level pointers and a
 * depth counter, which scope objects put back even when the reader throws.
 */
#include "engine/ui/menu/Loader.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/OwnerVis.h"
#include "engine/ui/menu/UIRoot.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace Brak::UI {

namespace {

void localizeNode(JNode* node, const CTranslations& translations, std::unordered_set<JNode*>& visited)
{
    // A node can be reached under its own name and through its group; the visited set handles it
    // once and also ends any cycle.
    if (!node || !visited.insert(node).second)
        return;
    if (auto* sheet = dynamic_cast<JTextSheet*>(node)) {
        if (const JTextSheetImage* image = sheet->getTextImage()) {
            const auto it = translations.find(stripStyleMarks(image->text));
            if (it != translations.end())
                setSheetText(sheet, true, it->second);
        }
    } else if (auto* group = dynamic_cast<JGroup*>(node)) {
        for (std::size_t i = 0; i < group->getChildCount(); ++i)
            localizeNode(group->getChild(i), translations, visited);
    }
}

// The folder is set only while a description loads.
class CFolderScope {
public:
    explicit CFolderScope(const char* folder) { setCurrentFolder(folder); }
    ~CFolderScope() { setCurrentFolder(nullptr); }
    CFolderScope(const CFolderScope&) = delete;
    CFolderScope& operator=(const CFolderScope&) = delete;
};

int sectionDepth = 0;

// The action targets of the root loading now, each with its place.
struct CTargetNote {
    std::string target;
    // A reader of its own, set to the action's position, so an error found after the whole text
    // was read still names that place.
    std::unique_ptr<CStructuredDataText> place;
};
std::vector<CTargetNote>* targetNotes = nullptr;

class CTargetScope {
public:
    CTargetScope() { targetNotes = &notes; }
    ~CTargetScope() { targetNotes = nullptr; }
    CTargetScope(const CTargetScope&) = delete;
    CTargetScope& operator=(const CTargetScope&) = delete;

    void check() const
    {
        const CRegistry& registry = getControlMap();
        // Targets are checked in reading order, and the first unknown one ends the load because
        // fail throws.
        for (const CTargetNote& note : notes)
            if (!registry.count(note.target)) {
                const std::string why = whySkipped(note.target);
                note.place->fail(formatString("No such uiobject - \"%s\"", note.target.c_str()) +
                                 (why.empty() ? std::string() : " (" + why + ")"));
            }
    }

private:
    std::vector<CTargetNote> notes;
};

// The scroll-table cells of the root loading now.
std::int64_t* tableCells = nullptr;

class CTableCellScope {
public:
    CTableCellScope() { tableCells = &cells; }
    ~CTableCellScope() { tableCells = nullptr; }
    CTableCellScope(const CTableCellScope&) = delete;
    CTableCellScope& operator=(const CTableCellScope&) = delete;

private:
    std::int64_t cells = 0;
};

} // namespace

void countTableCells(CStructuredDataText& reader, std::int64_t cells, std::int64_t limit)
{
    if (!tableCells)
        return;
    *tableCells += cells;
    if (*tableCells > limit)
        reader.fail(formatString("The scroll tables show more than %lld cells in all", static_cast<long long>(limit)));
}

void noteActionTarget(const CStructuredDataText& reader)
{
    if (!targetNotes)
        return;
    // Must run while the reader is still on the name, so before a JUIObjectAction is built from
    // it, which moves past the token.
    CTargetNote note{reader.getToken(), std::make_unique<CStructuredDataText>()};
    note.place->initEmptyAt(reader);
    targetNotes->push_back(std::move(note));
}

CSectionDepth::CSectionDepth(CStructuredDataText& reader)
{
    // Checked before counting, since a constructor that throws gets no destructor call and the
    // count would stay one too high. With 64 levels open, the next one fails.
    if (sectionDepth >= maxSectionDepth)
        reader.fail("Sections nested too deeply");
    ++sectionDepth;
}

CSectionDepth::~CSectionDepth() { --sectionDepth; }

void loadDescription(const std::string& fileName, const char* folder)
{
    // Declared before the reader, so the mapped text outlives it.
    CRefPtr<JMappedMemory> memory;
    openResourceFile(memory, fileName, folder);
    CStructuredDataText reader(memory.get());
    loadRoot(reader, folder);
}

void loadRoot(CStructuredDataText& reader, const char* folder)
{
    reset(true);
    CFolderScope scope(folder);
    CTargetScope targets;
    CTableCellScope cells;
    CRefPtr<JUIRoot> root = new JUIRoot();
    setRoot(root.get());
    root->loadDescription(nullptr, reader);
    if (!reader.getFileName().empty())
        root->setDescribedAt(formatString("File \"%s\"", reader.getFileName().c_str()));
    // Waits for the end of the text, so that actions may name objects described after them.
    targets.check();
    getControlMap().insert_or_assign("", root.get());
}

void readLocalizeSection(CStructuredDataText& reader, const std::string& prefix)
{
    while (!reader.atSectionEnd()) {
        if (reader.atSectionStart())
            reader.fail("Opening section while data is expected");
        const std::string key = reader.getToken();
        reader.nextToken();
        if (reader.atSectionStart()) {
            CSectionDepth depth(reader);
            reader.enterSection();
            // Key "main" under prefix "menu" reads its entries into "menu/main"; with no prefix
            // yet they go into "main".
            readLocalizeSection(reader, prefix.empty() ? key : prefix + "/" + key);
            if (!reader.atSectionEnd())
                reader.fail("Attempt to leave section before all data is read");
            reader.leaveSection();
        } else {
            std::string value = reader.readString();
            // A key given again under the same prefix replaces the earlier value.
            getLocalisation()[prefix].insert_or_assign(key, std::move(value));
        }
    }
}

std::string stripStyleMarks(const std::string& text)
{
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the style byte along with the mark: byte 14, byte 2, "Play" gives "Play". A mark
        // at the very end just ends the loop.
        if (text[i] == char(14))
            ++i;
        else
            plain.push_back(text[i]);
    }
    return plain;
}

void localizeImage(JScene& scene, const CTranslations& translations)
{
    std::unordered_set<JNode*> visited;
    for (const auto& entry : scene.namedNodes)
        localizeNode(entry.second.get(), translations, visited);
}

CRefPtr<JNode> takeOverLayer(JNode* node, JButton& button)
{
    if (!node)
        return nullptr;
    CRefPtr<JNode> copy;
    // Cloned before the source is changed below, or the copy would be made from a hidden, inactive
    // node.
    cloneObject(node, copy, nullptr);
    button.addChild(copy.get());
    button.attachChild(*copy);

    node->setVisible(false);
    node->setActive(false);
    // Clears the flag bits that a button's constructor sets on itself.
    node->setFlagBits(2, 0, JNode::FlagAssign, JNode::FlagSelf);

    CRefPtr<JOwnerVis> owner = new JOwnerVis(&button);
    // The copy is now a child of both groups: the button updates it but draws nothing, and the
    // owner group draws it.
    owner->addChild(copy.get());
    if (JGroup* parent = node->getParent()) {
        const auto& children = parent->getChildren();
        // Starts at the end, so the owner is appended if the node is not among its parent's
        // children. Otherwise it takes the node's index: A, B, C with B as source becomes A,
        // owner, B, C.
        std::size_t index = children.size();
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i].get() == node) {
                index = i;
                break;
            }
        }
        parent->insertChildAt(owner.get(), index);
    }
    return copy;
}

std::array<CWidgetType, 5>& getWidgetTypes()
{
    // Built on the first call, so code that fills it during static initialisation finds it ready.
    static std::array<CWidgetType, 5> types{{
        {"scrollbar", nullptr, nullptr},
        {"prevNextLine", nullptr, nullptr},
        {"scrollTable", nullptr, nullptr},
        {"textScrollBox", nullptr, nullptr},
        {"inputLine", nullptr, nullptr},
    }};
    return types;
}

} // namespace Brak::UI
