// Loading the test menu: the tree, the registry and the control maps, the
// buttons made from the images' paths, shortcuts, actions and translations.
#include "MenuFixture.h"

#include "engine/ui/menu/OwnerVis.h"

namespace menutest {
namespace {

using Brak::CRefPtr;
using Brak::JGroup;
using Brak::JNode;
using Brak::UI::JButton;

// Loads the demo menu, or a short description given as text, and compares the objects, control
// maps, shortcuts and translations that come out with what the source says. No test here runs a
// frame, so the checks see the state as loading leaves it. Small helpers turn engine state into
// values gtest can compare: the registry's names in the map's own order, a child as a scene, and
// the text of a named sheet.
std::vector<std::string> registryNames()
{
    std::vector<std::string> names;
    for (const auto& entry : Brak::UI::getControlMap())
        names.push_back(entry.first);
    return names;
}

// Null means that the child at this place is no scene, so one check covers both kind and position.
// The tree keeps ownership of the result.
Brak::JScene* sceneOf(Brak::UI::JUIObject& object, std::size_t index)
{
    return dynamic_cast<Brak::JScene*>(object.getChild(index));
}

TEST_F(MenuTest, LoadsTheTreeIntoTheRegistry)
{
    loadMenu();
    EXPECT_EQ(registryNames(),
              (std::vector<std::string>{"", "deep1", "deep2", "dlg", "dlg2", "main", "page1", "page2", "sub"}));
    // The anonymous object's name is empty too, so this shows that the entry "" stays with the
    // root.
    EXPECT_EQ(object("").get(), root().get());
    EXPECT_EQ(object("PAGE1").get(), object("page1").get());
    EXPECT_EQ(Brak::UI::getCurrentFolder(), nullptr);

    // The image, the anonymous object, main, dlg, dlg2: the skipped
    // sections left nothing behind.
    const auto& children = root()->getChildren();
    // Fatal on a wrong count, because children[1] is read below.
    ASSERT_EQ(children.size(), 5u);
    EXPECT_NE(sceneOf(*root(), 0), nullptr);
    auto* anonymous = dynamic_cast<Brak::UI::JUIObject*>(children[1].get());
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(anonymous->getName(), "");
    EXPECT_NE(dynamic_cast<Brak::UI::JSubMenu*>(object("main").get()), nullptr);
    EXPECT_EQ(object("sub")->getParent(), object("main").get());
    EXPECT_EQ(object("deep2")->getParent(), object("sub").get());

    // An unselected page and a closed dialog are switched off in three separate ways; with one of
    // them left on, a hidden object could still draw, update or be picked.
    for (const char* hidden : {"page2", "dlg", "dlg2"}) {
        SCOPED_TRACE(hidden);
        EXPECT_FALSE(object(hidden)->isVisible());
        EXPECT_FALSE(object(hidden)->isActive());
        EXPECT_EQ(object(hidden)->getFlagValue(2), 0u);
    }
    EXPECT_TRUE(object("page1")->isVisible());
    EXPECT_EQ(object("page1")->getFlagValue(2), 0xFFFFFFFFu);
}

TEST_F(MenuTest, AnAnonymousObjectExportsItsControlsWithoutOverwriting)
{
    loadMenu();
    auto& controls = root()->getControls();
    // "help" comes from the anonymous object's image.
    EXPECT_NE(dynamic_cast<JButton*>(controls.at("help")), nullptr);
    // Both images have a "backdrop": the root keeps its own.
    Brak::JScene* menu = sceneOf(*root(), 0);
    // Compared by pointer, since both images have a node of this name and the key alone could not
    // tell whose it is.
    EXPECT_EQ(controls.at("backdrop"), menu->namedNodes.at("backdrop").get());
    EXPECT_EQ(controls.at("Layers\\backdrop"), menu->namedNodes.at("Layers\\backdrop").get());
    // A named object keeps its own.
    EXPECT_EQ(controls.count("go"), 0u);
    EXPECT_NE(dynamic_cast<JButton*>(object("page1")->getControls().at("GO")), nullptr);
    EXPECT_NE(dynamic_cast<JButton*>(object("dlg")->getControls().at("yes")), nullptr);
}

TEST_F(MenuTest, ButtonsTakeOverTheirLayers)
{
    loadMenu();
    Brak::JScene* menu = sceneOf(*root(), 0);
    CRefPtr<JButton> ok = button("ok");
    CRefPtr<JNode> hit, base, over, press, disabled;
    ok->getLayerNode(hit);
    ok->getBaseLayer(base);
    ok->getOverLayer(over);
    ok->getPressLayer(press);
    ok->getDisabledLayer(disabled);
    for (const CRefPtr<JNode>& copy : {hit, base, over, press, disabled}) {
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->getParent(), ok.get());
    }
    EXPECT_NE(dynamic_cast<Brak::JPSDPath*>(hit.get()), nullptr);
    // Of the five source names below only "ok_press_r" ends in "_r", and only the press layer
    // replaces the base; the other two are drawn along with it.
    EXPECT_FALSE(ok->getOverReplacesBase());
    EXPECT_TRUE(ok->getPressReplacesBase());
    EXPECT_FALSE(ok->getDisabledReplacesBase());
    EXPECT_EQ(ok->getParent(), menu);
    EXPECT_EQ(root()->getControls().at("ok"), ok.get());

    // Each source is hidden, inactive and unpickable; a drawing-only owner
    // group holding the copy stands just before it.
    for (const char* name : {"Pathes\\ok", "Layers\\ok", "Layers\\ok_over", "Layers\\ok_press_r", "Layers\\ok_disabled"}) {
        SCOPED_TRACE(name);
        JNode* source = menu->namedNodes.at(name).get();
        EXPECT_FALSE(source->isVisible());
        EXPECT_FALSE(source->isActive());
        EXPECT_EQ(source->getFlagValue(2), 0u);
        const auto& siblings = menu->getChildren();
        std::size_t index = 0;
        while (index < siblings.size() && siblings[index].get() != source)
            ++index;
        // The index must be above 0 for siblings[index - 1] to exist, and below the size because
        // the search stops there when the source is not found.
        ASSERT_GT(index, 0u);
        ASSERT_LT(index, siblings.size());
        auto* owner = dynamic_cast<Brak::UI::JOwnerVis*>(siblings[index - 1].get());
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->getOwner(), ok.get());
        ASSERT_EQ(owner->getChildCount(), 1u);
        // The copy is in the group's child list but names the button as its parent, so a walk
        // upward from it reaches ok and not the group.
        EXPECT_EQ(owner->getChild(0)->getParent(), ok.get());
    }

    // The highlight of "cancel" is a group of three layers, all shown now.
    CRefPtr<JButton> cancel = button("cancel");
    cancel->getOverLayer(over);
    auto* group = dynamic_cast<JGroup*>(over.get());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->getChildCount(), 3u);
    for (const auto& member : group->getChildren())
        EXPECT_TRUE(member->isVisible());
    cancel->getPressLayer(press);
    // The variable still held the copy from "ok", so the getter has to empty it when a button has
    // no such layer.
    EXPECT_FALSE(press);

    // "next" has only its base; "_frame" is no button.
    CRefPtr<JButton> next = button("next");
    next->getBaseLayer(base);
    next->getOverLayer(over);
    EXPECT_TRUE(base);
    EXPECT_FALSE(over);
    // at() throws on a missing key, so the node must be listed under "frame" and only its being a
    // button is ruled out.
    EXPECT_EQ(dynamic_cast<JButton*>(root()->getControls().at("frame")), nullptr);
}

TEST_F(MenuTest, ShortcutsAndActionsAreBound)
{
    loadMenu();
    const auto& shortcuts = root()->getShortcuts();
    ASSERT_EQ(shortcuts.size(), 4u);
    EXPECT_EQ(shortcuts.at(27), button("ok").get());
    EXPECT_EQ(shortcuts.at('o'), button("ok").get());
    EXPECT_EQ(shortcuts.at('n'), button("next").get());
    EXPECT_EQ(shortcuts.at('h'), button("help").get());
    // "bogusWord" makes no action.
    EXPECT_EQ(button("ok")->OnClick.size(), 4u);
    EXPECT_EQ(root()->getActions().size(), 7u);
    EXPECT_EQ(object("page1")->OnShow.size(), 1u);
    // A dialog's shortcut is kept in the dialog's own map, which is why 'y' is not among the
    // root's four.
    EXPECT_EQ(object("dlg")->getShortcuts().at('y'), button("yes", "dlg").get());
}

TEST_F(MenuTest, ShortcutCodesAreTheLowEightBits)
{
    // The numbers are read as in C: 0150 is octal, 64 + 40 = 104 or 'h', and 0x6f is 111 or 'o'.
    // 0x1ff is cut to 0xff, which as a signed char is -1. Of "xyz" only the 'x' counts. The five
    // codes differ, so ok and next each hold two entries.
    CStructuredDataText reader;
    reader.initFromText(R"(psd "menu.psd"
        shortcut ok charcode 27
        shortcut next charcode 0150
        shortcut cancel charcode 0x1ff
        shortcut ok char "xyz"
        shortcut next charcode 0x6f)");
    Brak::UI::loadRoot(reader, "ui/test");
    const auto& shortcuts = root()->getShortcuts();
    EXPECT_EQ(shortcuts.size(), 5u);
    EXPECT_EQ(shortcuts.at(27), button("ok").get());
    EXPECT_EQ(shortcuts.at('h'), button("next").get());
    EXPECT_EQ(shortcuts.at(-1), button("cancel").get());
    EXPECT_EQ(shortcuts.at('x'), button("ok").get());
    EXPECT_EQ(shortcuts.at('o'), button("next").get());
}

// The sheet must exist, as it is used unchecked. The text is returned as a copy and does not
// depend on the local reference.
std::string textOf(Brak::UI::JUIObject& owner, const char* name)
{
    CRefPtr<Brak::JTextSheet> sheet;
    owner.getTextSheet(name, sheet);
    return sheet->getTextImage()->text;
}

TEST_F(MenuTest, TranslatesTextLayersOnce)
{
    loadMenu();
    // "Start" -> "Begin", which is a key too but is not translated again.
    EXPECT_EQ(textOf(*root(), "title"), "Begin");
    CRefPtr<Brak::JTextSheet> title;
    root()->getTextSheet("Layers\\title", title);
    // A translated sheet has its text image set as its image; the untranslated "styled" sheet
    // below has none.
    EXPECT_EQ(title->getImage().get(), title->getTextImage());
    // The nested prefix form.
    EXPECT_EQ(textOf(*object("page1"), "caption"), "Seite eins");
    // No translation: the styled text stays as it was.
    const std::string styled = textOf(*root(), "styled");
    EXPECT_EQ(Brak::UI::stripStyleMarks(styled), "Quovan two");
    EXPECT_NE(styled.find(char(14)), std::string::npos);
    CRefPtr<Brak::JTextSheet> sheet;
    root()->getTextSheet("styled", sheet);
    EXPECT_FALSE(sheet->getImage());

    // The map persists until the next "loadLocalize"; lookups ignore case.
    Brak::UI::reset(true);
    const Brak::UI::CLocalisation& map = Brak::UI::getLocalisation();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("UI/TEST/MENU.PSD").at("start"), "Begin");
    // This entry is why "Start" tests for a single pass: a second one would turn "Begin" into
    // "Go".
    EXPECT_EQ(map.at("ui/test/menu.psd").at("Begin"), "Go");
    EXPECT_EQ(map.at("ui/test/p1.psd").at("Page one"), "Seite eins");
}

TEST_F(MenuTest, LocalisationFilesReplaceTheMap)
{
    const auto load = [](const char* text) {
        CStructuredDataText reader;
        reader.initFromText(text);
        Brak::UI::loadRoot(reader, "ui/test");
    };
    load(R"(loadLocalize "loc.txt")");
    // The map has to be filled first, or the empty map after the missing file would prove nothing.
    EXPECT_EQ(Brak::UI::getLocalisation().size(), 2u);
    // A missing file empties the map without an error.
    load(R"(loadLocalize "absent.txt")");
    EXPECT_TRUE(Brak::UI::getLocalisation().empty());

    // Later values replace earlier ones; prefixes nest with "/".
    CStructuredDataText reader;
    // With the empty prefix, "k" is 1 until "K" makes it 5, the same key in another case. Under
    // "a" it is 2, then 4, which follows the inner block and so shows that the prefix drops back
    // from "a/b" to "a". Under "a/b" it is 3.
    reader.initFromText(R"("k" "1" a { "k" "2" b { "k" "3" } "k" "4" } "K" "5")");
    Brak::UI::readLocalizeSection(reader, "");
    const Brak::UI::CLocalisation& map = Brak::UI::getLocalisation();
    EXPECT_EQ(map.at("").at("k"), "5");
    EXPECT_EQ(map.at("a").at("k"), "4");
    EXPECT_EQ(map.at("a/b").at("k"), "3");
}

TEST_F(MenuTest, StyleMarksAreStrippedInPairs)
{
    // A mark is the byte 0x0e and the byte after it, and both go. The last 0x0e has nothing after
    // it and goes alone.
    const std::string marked = std::string("\x0e\x01") + "Quo" + "\x0e\x02" + "van" + "\x0e";
    EXPECT_EQ(Brak::UI::stripStyleMarks(marked), "Quovan");
    EXPECT_EQ(Brak::UI::stripStyleMarks(""), "");
}

} // namespace
} // namespace menutest
