// Description errors and lookup failures, message for message; a failed
// load keeps its partial tree as the root and leaves no stale name behind.
#include "MenuFixture.h"

#include "engine/ui/menu/Actions.h"

#include <functional>

namespace menutest {
namespace {

using Brak::CRefPtr;
using Brak::JNode;
using Brak::UI::JButton;

constexpr const char* negativeFiles[] = {"no_section.ui", "brace_keyword.ui", "absent_button.ui",
                                         "key_code.ui", "unread_section.ui", "nested_failure.ui"};

class ErrorTest : public MenuTest {
protected:
    void writeFiles() override
    {
        for (const char* name : negativeFiles)
            dir.write(std::string("ui/test/") + name, testFile(name));
    }
    void TearDown() override
    {
        Brak::UI::getWidgetTypes()[0] = {"scrollbar", nullptr, nullptr};
        MenuTest::TearDown();
    }
    // The name the reader gives the file in its messages.
    static std::string readerName(const std::string& file)
    {
        CRefPtr<JMappedMemory> memory;
        Brak::openResourceFile(memory, file, "ui/test");
        return memory->getName();
    }
    static std::string loadError(const std::string& file)
    {
        return errorOf([&] { Brak::UI::loadDescription(file, "ui/test"); });
    }
    static std::string textError(const char* text)
    {
        return errorOf([&] {
            CStructuredDataText reader;
            reader.initFromText(text);
            Brak::UI::loadRoot(reader, "ui/test");
        });
    }
};

// A widget that reads a single integer of its section.
Brak::UI::CWidgetType oneValueWidget()
{
    return {"scrollbar", [] { return static_cast<JNode*>(new Brak::JGroup()); },
            [](JNode&, Brak::UI::JUIObject&, CStructuredDataText& reader) {
                int value = 0;
                reader.readInt(value);
            }};
}

TEST_F(ErrorTest, NegativeFilesNameFileLineAndColumn)
{
    Brak::UI::getWidgetTypes()[0] = oneValueWidget();
    struct Case {
        const char* file;
        const char* message;
        int line; // the reader's place (after the token it stands on); 0: none
        int column;
    };
    const Case cases[] = {
        {"no_section.ui", "Unknown word \"bogus\" without a block", 2, 10},
        {"brace_keyword.ui", "Opening section while data is expected", 2, 2},
        // Errors that are not the reader's stand at their statement's keyword.
        {"absent_button.ui", "No such control - \"missing\"", 2, 9},
        {"key_code.ui", "Invalid shortcut code \"key\" for button \"ok\"", 2, 9},
        {"unread_section.ui", "Attempt to leave section before all data is read", 2, 20},
        {"nested_failure.ui", "No such control - \"absent\"", 4, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string expected =
            c.line == 0 ? std::string(c.message)
                        : "File \"" + readerName(c.file) + "\", line " + std::to_string(c.line) + ", column " +
                              std::to_string(c.column) + " - " + c.message;
        EXPECT_EQ(loadError(c.file), expected);
        EXPECT_EQ(Brak::UI::getCurrentFolder(), nullptr);
    }
}

TEST_F(ErrorTest, AFailedLoadKeepsThePartialRootOutOfTheRegistry)
{
    loadMenu();
    const std::string error = loadError("nested_failure.ui");
    ASSERT_EQ(error, "File \"" + readerName("nested_failure.ui") + "\", line 4, column 13 - No such control - \"absent\"");
    // "inner" went with "outer", and took its registry entry along.
    EXPECT_TRUE(Brak::UI::getControlMap().empty());
    EXPECT_EQ(errorOf([] { Brak::UI::goMenu("inner"); }), "No such uiobject - \"inner\"");
    ASSERT_TRUE(root());
    EXPECT_EQ(root()->getChildCount(), 0u);
    // The partial tree still runs.
    input.frames(2);
}

TEST_F(ErrorTest, StatementErrors)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"bogus", "Unknown word \"bogus\" without a block"},
        {"bogus name other", "Unknown word \"bogus\" without a block"},
        {"uiobject a { bogus }", "Unknown word \"bogus\" without a block"},
        {"psd \"menu.psd\" shortcut ok charcode x", "Integer expected"},
        {"psd \"menu.psd\" shortcut ok", "Attempt to read element past the end of text"},
        {"psd \"menu.psd\" onClick ok goMenu { }", "Opening section while data is expected"},
        {"psd \"menu.psd\" onClick ok { goMenu }", "Attempt to read element past the end of text"},
        {"onShow { showModal", "Unmatched {"},
        {"psd \"menu.psd\" onClick backdrop modalReturn",
         "Can't cast control \"backdrop\" to \"Brak::UI::JButton\""},
        {"psd \"absent.psd\"", "Can not open resource file \"ui/test/absent.psd\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = textError(c.text);
        ASSERT_GE(error.size(), std::string(c.message).size());
        EXPECT_EQ(error.substr(error.size() - std::string(c.message).size()), c.message) << error;
    }
    // Texts without a file name carry an empty one.
    EXPECT_EQ(textError("{"), "File \"\", line 1, column 2 - Opening section while data is expected");
}

// A UI object name given twice, an action whose target no UI object has
// (once the whole description is read) and a file that is not there are
// refused where the description gives them.
TEST_F(ErrorTest, NamesAndFilesAreCheckedWhereGiven)
{
    const std::pair<const char*, const char*> cases[] = {
        {"uiobject a { }\nuiobject a { }", "File \"\", line 2, column 11 - Name \"a\" is taken by another uiobject"},
        {"submenu pages { uiobject a { } }\nuiobject A { }",
         "File \"\", line 2, column 11 - Name \"A\" is taken by another uiobject"},
        {"uiobject a { onShow goMenu b }\nuiobject b { onShow { showModal a\n switchModal nowhere } }",
         "File \"\", line 3, column 21 - No such uiobject - \"nowhere\""},
        {"psd \"menu.psd\"\nonClick ok goMenu gone", "File \"\", line 2, column 23 - No such uiobject - \"gone\""},
        {"uiobject a {\n psd \"absent.psd\" }",
         "File \"\", line 2, column 5 - Can not open resource file \"ui/test/absent.psd\""},
        // A target given later, and unnamed objects, are fine.
        {"uiobject a { onShow goMenu b } uiobject b { } uiobject { } uiobject { }", ""},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(textError(text), message);
    }
}

// A page whose block went unread under a misspelt word: the lookup that
// misses it, in the description or later in the code, names the word and
// its line, not only the page.
TEST_F(ErrorTest, APageSkippedUnderAMisspeltWordNamesTheWordAndItsLine)
{
    const struct {
        const char* text;
        const char* page; // looked up once the description is read
        const char* message;
    } cases[] = {
        {"submenz pages {\n uiobject a { }\n submenu inner { uiobject b { } } }\nuiobject c { }", "b",
         "File \"\", line 1 - Unknown word \"submenz\" skipped uiobject \"b\" in its block"},
        {"submenz pages {\n uiobject a { }\n submenu inner { uiobject b { } } }\nuiobject c { }", "inner",
         "File \"\", line 1 - Unknown word \"submenz\" skipped uiobject \"inner\" in its block"},
        {"uiobject c { }\n\nuiobjekt a { }", "a", "File \"\", line 3 - Unknown word \"uiobjekt\" skipped \"a\" and its block"},
        // Skipped, but given again elsewhere; and never given at all.
        {"bogus { uiobject a { } }\nuiobject a { }", "a", ""},
        {"bogus { uiobject a { } }", "nothere", "No such uiobject - \"nothere\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(textError(c.text), "");
        CRefPtr<Brak::UI::JUIObject> out;
        EXPECT_EQ(errorOf([&] { Brak::UI::findUIObject(out, c.page); }), c.message);
    }
    // An action's target skipped so is refused at the action, with the word.
    EXPECT_EQ(textError("uiobjekt a { }\nuiobject b { onShow goMenu a }"),
              "File \"\", line 2, column 29 - No such uiobject - \"a\" (File \"\", line 1 - Unknown word \"uiobjekt\" "
              "skipped \"a\" and its block)");
    // A control skipped so is named with the word when the code looks it up.
    ASSERT_EQ(textError("psd \"menu.psd\"\n\nscrollTabel pilots { columns 1 }"), "");
    CRefPtr<JNode> control;
    EXPECT_EQ(errorOf([&] { root()->getControl("pilots", control); }),
              "File \"\", line 3 - Unknown word \"scrollTabel\" skipped \"pilots\" and its block");
    EXPECT_EQ(errorOf([&] { root()->getControl("absent", control); }), "No such control - \"absent\"");
    // A misspelt word with no block behind it is refused at the word.
    EXPECT_EQ(textError("psd \"menu.psd\"\n  onClik ok goMenu a\nuiobject a { }"),
              "File \"\", line 2, column 9 - Unknown word \"onClik\" without a block");
    // The next description starts with no notes.
    ASSERT_EQ(textError("uiobject c { }"), "");
    CRefPtr<Brak::UI::JUIObject> out;
    EXPECT_EQ(errorOf([&] { Brak::UI::findUIObject(out, "a"); }), "No such uiobject - \"a\"");
}

TEST_F(ErrorTest, SectionsNestAtMostSixtyFourDeep)
{
    const auto nested = [](const std::string& open, int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += open;
        return text + std::string(std::size_t(levels), '}');
    };
    EXPECT_EQ(textError(nested("uiobject { ", Brak::UI::maxSectionDepth).c_str()), "");
    const std::string deeper = textError(nested("uiobject { ", Brak::UI::maxSectionDepth + 1).c_str());
    EXPECT_EQ(deeper, "File \"\", line 1, column 715 - Sections nested too deeply");

    CStructuredDataText reader;
    const std::string translations = nested("k { ", 1000);
    reader.initFromText(translations.c_str());
    EXPECT_EQ(errorOf([&] { Brak::UI::readLocalizeSection(reader, ""); }),
              "File \"\", line 1, column 260 - Sections nested too deeply");
    // The count is back to zero after the failures.
    EXPECT_EQ(textError(nested("uiobject { ", Brak::UI::maxSectionDepth).c_str()), "");
}

TEST_F(ErrorTest, SkippedKeywordsAndEmptyObjects)
{
    EXPECT_EQ(textError("bogus name { a { b } c } other { } uiobject named uiobject"), "");
    // "uiobject" at the end reads no name: an empty anonymous object.
    const auto& children = root()->getChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->getName(), "named");
    EXPECT_EQ(children[1]->getName(), "");
    EXPECT_EQ(Brak::UI::getControlMap().count("named"), 1u);
    // Keywords and names ignore case (a name given twice is refused, see
    // NamesAndFilesAreCheckedWhereGiven).
    EXPECT_EQ(textError("UIObject y { } SubMenu X { Hidden }"), "");
    EXPECT_NE(dynamic_cast<Brak::UI::JSubMenu*>(object("x").get()), nullptr);
    EXPECT_FALSE(object("x")->isVisible());
}

TEST_F(ErrorTest, WidgetTableEntries)
{
    // An empty entry is skipped like an unknown keyword.
    EXPECT_EQ(textError("scrollbar bar { 1 2 }"), "");
    EXPECT_EQ(root()->getChildCount(), 0u);
    // A filled one makes the widget, reads its body (or an empty one) and
    // names it in the control map, not the registry.
    Brak::UI::getWidgetTypes()[0] = oneValueWidget();
    EXPECT_EQ(textError("scrollbar bar { 7 }"), "");
    ASSERT_EQ(root()->getChildCount(), 1u);
    EXPECT_EQ(root()->getControls().at("bar"), root()->getChild(0));
    EXPECT_EQ(Brak::UI::getControlMap().count("bar"), 0u);
}

// A control the code looks up once the description is read, missing from
// what a picture gave or of another type, names the description's file,
// the object's line, the object and the pictures its controls came from
// (an anonymous object's among its parent's); text without a file names
// nothing more.
TEST_F(ErrorTest, ALookupAfterTheLoadNamesTheDescriptionTheObjectAndItsPictures)
{
    loadMenu();
    const std::string file = "File \"" + readerName("menu.ui") + "\"";
    CRefPtr<JNode> node;
    CRefPtr<JButton> button;
    const struct {
        const char* what;
        std::function<void()> lookUp;
        std::string message;
    } cases[] = {
        {"a page with a picture", [&] { object("page1")->getControl("caption_gone", node); },
         file + ", line 22 - No such control - \"caption_gone\" (uiobject \"page1\", picture \"ui/test/p1.psd\")"},
        {"a control of another type", [&] { object("page1")->getButton("caption", button); },
         file + ", line 22 - Can't cast control \"caption\" to \"Brak::UI::JButton\" (uiobject \"page1\", picture "
                "\"ui/test/p1.psd\")"},
        {"a page without pictures", [&] { object("page2")->getControl("go", node); },
         file + ", line 23 - No such control - \"go\" (uiobject \"page2\")"},
        {"the root, with its anonymous object's picture", [&] { root()->getControl("gone", node); },
         file + " - No such control - \"gone\" (the description, pictures \"ui/test/menu.psd\", \"ui/test/w.psd\")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.lookUp), c.message) << c.what;
    ASSERT_EQ(textError("uiobject a {\n psd \"p1.psd\" }"), "");
    EXPECT_EQ(errorOf([&] { object("a")->getControl("gone", node); }), "No such control - \"gone\"");
}

TEST_F(ErrorTest, LookupMessages)
{
    loadMenu();
    Brak::UI::CRegistry& registry = Brak::UI::getControlMap();
    CRefPtr<JNode> plain = new JNode();
    registry["plain"] = plain.get();
    registry["empty"] = nullptr;
    CRefPtr<Brak::UI::JUIObject> out;
    EXPECT_EQ(errorOf([&] { Brak::UI::findUIObject(out, "nope"); }), "No such uiobject - \"nope\"");
    EXPECT_EQ(errorOf([&] { Brak::UI::findUIObject(out, "empty"); }), "UIObject \"empty\" is NULL");
    EXPECT_EQ(errorOf([&] { Brak::UI::findUIObject(out, "plain"); }),
              "Can't cast object \"plain\" to \"Brak::UI::JUIObject\"");
    EXPECT_EQ(errorOf([] { Brak::UI::showModal("nope"); }), "No such uiobject - \"nope\"");
    registry.erase("plain");

    // The root's lookups name its file and pictures (see below).
    const auto atRoot = [](const std::string& message) {
        return "File \"" + readerName("menu.ui") + "\" - " + message +
               " (the description, pictures \"ui/test/menu.psd\", \"ui/test/w.psd\")";
    };
    Brak::UI::JUIObject& menu = *root();
    menu.getControls()["nothing"] = nullptr;
    CRefPtr<JButton> button;
    EXPECT_EQ(errorOf([&] { menu.getButton("nope", button); }), atRoot("No such control - \"nope\""));
    EXPECT_EQ(errorOf([&] { menu.getButton("nothing", button); }), atRoot("Control \"nothing\" is NULL"));
    EXPECT_EQ(errorOf([&] { menu.getButton("title", button); }),
              atRoot("Can't cast control \"title\" to \"Brak::UI::JButton\""));
    CRefPtr<Brak::JPictureSheet> picture;
    EXPECT_EQ(errorOf([&] { menu.getPictureSheet("ok", picture); }),
              atRoot("Can't cast control \"ok\" to \"Brak::JPictureSheet\""));
    CRefPtr<Brak::JTextSheet> text;
    EXPECT_EQ(errorOf([&] { menu.getTextSheet("backdrop", text); }),
              atRoot("Can't cast control \"backdrop\" to \"Brak::JTextSheet\""));

    // findButton: false for absent and null, the object message otherwise.
    EXPECT_FALSE(menu.findButton("nope", button));
    EXPECT_FALSE(menu.findButton("nothing", button));
    EXPECT_FALSE(button);
    EXPECT_TRUE(menu.findButton("OK", button));
    EXPECT_EQ(button.get(), menu.getControls().at("ok"));
    EXPECT_EQ(errorOf([&] { menu.findButton("title", button); }),
              atRoot("Can't cast object \"title\" to \"Brak::UI::JButton\""));

    Brak::JScene* scene = dynamic_cast<Brak::JScene*>(menu.getChild(0));
    CRefPtr<JNode> node;
    EXPECT_TRUE(Brak::UI::findImageNode(*scene, "layers\\OK", node));
    EXPECT_FALSE(Brak::UI::findImageNode(*scene, "nope", node));
    // Both exception classes are the library's and std::exception.
    try {
        menu.getButton("nope", button);
        FAIL();
    } catch (const Brak::UI::exception&) {
    }
}

} // namespace
} // namespace menutest
