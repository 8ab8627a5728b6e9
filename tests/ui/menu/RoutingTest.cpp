// Menu routing: OnShow and OnHide, page switches, modals and quitting,
// shortcuts, and captures that outlive their button's page or stack place.
#include "MenuFixture.h"

#include "engine/ui/menu/Actions.h"
#include "engine/ui/menu/OwnerVis.h"

namespace menutest {
namespace {

using Brak::CRefPtr;
using Brak::JNode;
using Brak::UI::JButton;

class RoutingTest : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        loadMenu();
    }
    // Counts the object's OnShow and OnHide.
    void follow(const std::string& name)
    {
        CRefPtr<Brak::UI::JUIObject> target = object(name);
        target->OnShow.subscribe([this, name] { ++shown[name]; });
        target->OnHide.subscribe([this, name] { ++hidden[name]; });
    }
    std::vector<JNode*> stack() const
    {
        const Brak::UI::CModalStack& s = Brak::UI::getModalStack();
        return std::vector<JNode*>(s.begin(), s.end());
    }

    std::map<std::string, int> shown;
    std::map<std::string, int> hidden;
};

TEST_F(RoutingTest, OnShowOnceAfterEachHidingAndOnHideOncePerHiding)
{
    for (const char* name : {"page1", "page2", "sub", "deep1", "deep2"})
        follow(name);
    input.frames(4);
    // Birth: page1 shows; sub, unselected, hides once with the objects
    // inside it.
    EXPECT_EQ(shown, (std::map<std::string, int>{{"page1", 1}}));
    EXPECT_EQ(hidden, (std::map<std::string, int>{{"sub", 1}, {"deep1", 1}, {"deep2", 1}}));

    Brak::UI::goMenu("page2");
    input.frames(4);
    EXPECT_EQ(shown["page2"], 1);
    EXPECT_EQ(hidden["page1"], 1);
    EXPECT_EQ(hidden["page2"], 0);
    EXPECT_TRUE(object("page2")->isVisible());
    EXPECT_FALSE(object("page1")->isActive());
    EXPECT_EQ(object("page1")->getFlagValue(2), 0u);

    Brak::UI::goMenu("page1");
    input.frames(3);
    EXPECT_EQ(shown["page1"], 2);
    EXPECT_EQ(hidden["page2"], 1);
    EXPECT_EQ(hidden["deep1"], 1);
}

TEST_F(RoutingTest, GoMenuSelectsThePageInEverySubmenuAbove)
{
    static std::vector<JNode*> targets;
    targets.clear();
    Brak::UI::getHooks().goMenu = [](JNode* target) { targets.push_back(target); };
    input.frame();
    targets.clear();
    Brak::UI::goMenu("DEEP2");
    EXPECT_EQ(targets, std::vector<JNode*>{object("deep2").get()});
    auto* main = dynamic_cast<Brak::UI::JSubMenu*>(object("main").get());
    auto* sub = dynamic_cast<Brak::UI::JSubMenu*>(object("sub").get());
    EXPECT_EQ(main->getSelectedIndex(), 2);
    EXPECT_EQ(sub->getSelectedIndex(), 1);
    input.frame();
    EXPECT_TRUE(object("deep2")->isVisible());
    EXPECT_TRUE(object("sub")->isActive());
    EXPECT_FALSE(object("deep1")->isVisible());
    EXPECT_FALSE(object("page1")->isVisible());
    EXPECT_EQ(object("deep2")->getLastRenderFrame(), Brak::UI::currentFrame());

    EXPECT_EQ(errorOf([] { Brak::UI::goMenu("nowhere"); }), "No such uiobject - \"nowhere\"");
}

TEST_F(RoutingTest, ModalsStackAndCloseAndTheLastLevelQuits)
{
    static std::vector<std::pair<char, JNode*>> calls;
    calls.clear();
    Brak::UI::getHooks().showModal = [](JNode* o) { calls.emplace_back('s', o); };
    Brak::UI::getHooks().modalReturn = [](JNode* o) { calls.emplace_back('r', o); };
    follow("dlg");
    follow("dlg2");
    input.frame();

    // ok's block runs last-written first: modalReturn (quits: nothing is
    // open), switchModal dlg2 (quits again, then shows dlg2), showModal
    // dlg, goMenu page2.
    click(okPoint);
    EXPECT_EQ(quitCount(), 2);
    EXPECT_EQ(stack(), (std::vector<JNode*>{object("dlg2").get(), object("dlg").get()}));
    EXPECT_EQ(calls, (std::vector<std::pair<char, JNode*>>{{'s', object("dlg2").get()}, {'s', object("dlg").get()}}));
    for (const char* name : {"dlg", "dlg2"}) {
        EXPECT_TRUE(object(name)->isVisible());
        EXPECT_TRUE(object(name)->isActive());
        EXPECT_EQ(object(name)->getFlagValue(2), 0xFFFFFFFFu);
    }
    input.frame();
    EXPECT_TRUE(object("page2")->isVisible());
    EXPECT_EQ(shown["dlg"], 1);

    // Only the top closes.
    Brak::UI::modalReturn();
    EXPECT_EQ(stack(), std::vector<JNode*>{object("dlg2").get()});
    EXPECT_EQ(calls.back(), std::make_pair('r', static_cast<JNode*>(object("dlg").get())));
    EXPECT_EQ(hidden["dlg"], 1);
    EXPECT_EQ(hidden["dlg2"], 0);
    EXPECT_FALSE(object("dlg")->isVisible());
    EXPECT_FALSE(object("dlg")->isActive());
    EXPECT_EQ(object("dlg")->getFlagValue(2), 0u);

    // switchModal: the top closes, the target opens.
    CStructuredDataText reader;
    reader.initFromText("dlg rest");
    CRefPtr<Brak::UI::JUIObjectAction> action = new Brak::UI::JUIObjectAction(reader);
    EXPECT_EQ(action->getTarget(), "dlg");
    EXPECT_EQ(reader.getToken(), "rest");
    action->switchModal();
    EXPECT_EQ(stack(), std::vector<JNode*>{object("dlg").get()});
    EXPECT_EQ(hidden["dlg2"], 1);

    Brak::UI::modalReturn();
    EXPECT_EQ(quitCount(), 2);
    Brak::UI::modalReturn();
    EXPECT_EQ(quitCount(), 3);
}

TEST_F(RoutingTest, AnOpenModalTakesTheMouseFromTheRest)
{
    CRefPtr<JButton> ok = button("ok");
    CRefPtr<JButton> yes = button("yes", "dlg");
    Brak::UI::showModal("dlg");
    hover(okPoint);
    input.frame();
    EXPECT_TRUE(ok->isHovered());
    EXPECT_FALSE(ok->takesInput());
    CRefPtr<JNode> over;
    ok->getOverLayer(over);
    EXPECT_FALSE(over->isVisible());
    // The dialog's own button reacts, and closes it.
    click(yesPoint);
    EXPECT_TRUE(Brak::UI::getModalStack().empty());
    EXPECT_FALSE(object("dlg")->isVisible());
    hover(okPoint);
    input.frame();
    EXPECT_TRUE(over->isVisible());
}

TEST_F(RoutingTest, ShortcutsClickTheirButtons)
{
    int ok = 0, next = 0;
    button("ok")->OnClick.clear();
    button("ok")->OnClick.subscribe([&] { ++ok; });
    button("next")->OnClick.subscribe([&] { ++next; });
    // Once the menu has been drawn: Escape as 0x1b, "o", and two in one
    // frame.
    input.frame();
    input.type("\x1b").frame();
    EXPECT_EQ(ok, 1);
    input.type("o").frame();
    EXPECT_EQ(ok, 2);
    input.type("o\x1bx").frame();
    EXPECT_EQ(ok, 4);
    // Outside an open modal a shortcut still works while its object
    // updates.
    Brak::UI::showModal("dlg");
    input.type("n").frame();
    EXPECT_EQ(next, 1);
    input.frame();
    EXPECT_TRUE(object("page2")->isVisible());
}

// A modal takes nothing given in the frame that opens it, before it is
// drawn: neither a press on its button nor its shortcut. Once it has been
// drawn, both answer it.
TEST_F(RoutingTest, AModalTakesOnlyInputGivenAfterItWasDrawn)
{
    int yes = 0;
    button("yes", "dlg")->OnClick.subscribe([&] { ++yes; });
    input.frame();
    hover(yesPoint);
    Brak::UI::showModal("dlg");
    input.press().type("y").frame();
    input.release().frame();
    EXPECT_EQ(yes, 0);
    EXPECT_TRUE(object("dlg")->isVisible());
    input.type("y").frame();
    EXPECT_EQ(yes, 1);
    Brak::UI::showModal("dlg");
    input.frame();
    input.press().frame();
    input.release().frame();
    EXPECT_EQ(yes, 2);
}

TEST_F(RoutingTest, ACaptureWhosePageIsSwitchedAwayIsReleased)
{
    CRefPtr<JButton> go = button("go", "page1");
    input.frame();
    hover(goPoint);
    input.press().frame();
    ASSERT_EQ(stack(), std::vector<JNode*>{go.get()});
    // "n" switches to page2 while go is held.
    input.type("n").frame();
    EXPECT_FALSE(object("page1")->isActive());
    input.frame();
    EXPECT_TRUE(stack().empty());
    EXPECT_FALSE(go->isPressed());
    input.release().frame();
    hover(okPoint);
    input.frame();
    EXPECT_TRUE(button("ok")->takesInput());
}

// A row owner that, like a scrolling table, skips its rows' update in
// some frames.
class CSkippingOwner : public Brak::JGroup {
public:
    void update() override
    {
        if (!skip)
            JGroup::update();
    }
    bool skip = false;
};

TEST_F(RoutingTest, ACaptureSurvivesAFrameInWhichItsOwnerSkipsIt)
{
    CRefPtr<CSkippingOwner> owner = new CSkippingOwner();
    owner->setFlagBits(2, 1, JNode::FlagAssign, JNode::FlagSelf);
    root()->addChild(owner.get());
    root()->attachChild(*owner);
    // A clone of "next", bound to a hit square where nothing else is.
    CRefPtr<JButton> row;
    Brak::cloneObject(button("next").get(), row, nullptr);
    CRefPtr<Brak::JPSDPath> square = new Brak::JPSDPath();
    square->beginSubpath(false);
    for (const auto& [x, y] : {std::pair{0.4f, -0.6f}, {0.6f, -0.6f}, {0.6f, -0.4f}, {0.4f, -0.4f}})
        square->addPoint(x, y);
    square->setFlagBits(2, 1, JNode::FlagAssign, JNode::FlagSelf);
    row->addChild(square.get());
    row->attachChild(*square);
    row->setLayerNode(square.get());
    owner->addChild(row.get());
    owner->attachChild(*row);
    int clicks = 0;
    row->OnClick.subscribe([&] { ++clicks; });

    input.frame();
    input.moveTo(0.5f, -0.5f);
    input.press().frame();
    ASSERT_EQ(stack(), std::vector<JNode*>{row.get()});
    owner->skip = true;
    input.frame();
    EXPECT_EQ(stack(), std::vector<JNode*>{row.get()});
    EXPECT_TRUE(row->isPressed());
    owner->skip = false;
    input.release().frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(stack().empty());

    // An inactive owner is another matter: the capture goes.
    input.press().frame();
    owner->setActive(false);
    input.frame();
    EXPECT_TRUE(stack().empty());
    EXPECT_FALSE(row->isPressed());
}

TEST_F(RoutingTest, ModalReturnWithAHeldButtonLetsGoOfItFirst)
{
    static std::vector<JNode*> closed;
    closed.clear();
    Brak::UI::getHooks().modalReturn = [](JNode* o) { closed.push_back(o); };
    CRefPtr<JButton> yes = button("yes", "dlg");
    int clicks = 0;
    yes->OnClick.subscribe([&] { ++clicks; });
    Brak::UI::showModal("dlg");
    hover(yesPoint);
    input.frame();
    input.press().frame();
    ASSERT_EQ(stack(), (std::vector<JNode*>{object("dlg").get(), yes.get()}));
    // "y" runs yes's modalReturn while it is held.
    input.type("y").frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(closed, std::vector<JNode*>{object("dlg").get()});
    EXPECT_TRUE(stack().empty());
    EXPECT_FALSE(yes->isPressed());
    EXPECT_FALSE(object("dlg")->isVisible());
    input.release().frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(quitCount(), 0);
}

TEST_F(RoutingTest, AModalOpenedWhileAButtonIsHeldSurvivesTheRelease)
{
    CRefPtr<JButton> next = button("next");
    input.frame();
    hover(nextPoint);
    input.press().frame();
    // "h" opens the dialog above the capture.
    input.type("h").frame();
    ASSERT_EQ(stack(), (std::vector<JNode*>{next.get(), object("dlg").get()}));
    input.release().frame();
    EXPECT_EQ(stack(), std::vector<JNode*>{object("dlg").get()});
    EXPECT_TRUE(object("dlg")->isVisible());
    // The release over next clicked it.
    input.frame();
    EXPECT_TRUE(object("page2")->isVisible());
}

TEST_F(RoutingTest, ResetEmptiesEverythingButTheTranslations)
{
    input.frame();
    Brak::UI::showModal("dlg");
    CRefPtr<Brak::UI::JUIRoot> old = root();
    old->ensureValid();
    Brak::UI::reset(true);
    EXPECT_TRUE(old->isInvalid());
    EXPECT_FALSE(root());
    EXPECT_TRUE(Brak::UI::getControlMap().empty());
    EXPECT_TRUE(Brak::UI::getModalStack().empty());
    EXPECT_FALSE(Brak::UI::getLocalisation().empty());
    EXPECT_EQ(Brak::UI::getHoveredNode(), nullptr);

    Brak::UI::getHooks().goMenu = [](JNode*) {};
    Brak::UI::clearHooks();
    EXPECT_EQ(Brak::UI::getHooks().goMenu, nullptr);
}

TEST_F(RoutingTest, DetachingAChildErasesOnlyItsOwnEntries)
{
    CRefPtr<Brak::UI::JUIObject> main = object("main");
    CRefPtr<Brak::UI::JUIObject> page2 = object("page2");
    // A control of the same name that is another node stays.
    CRefPtr<JNode> other = new JNode();
    main->getControls()["page2"] = other.get();
    main->detachChild(*page2);
    EXPECT_EQ(main->getControls().at("page2"), other.get());
    EXPECT_EQ(Brak::UI::getControlMap().count("page2"), 0u);
    EXPECT_EQ(page2->getParent(), nullptr);
    main->getControls()["page1"] = object("page1").get();
    main->detachChild(*object("page1"));
    EXPECT_EQ(main->getControls().count("page1"), 0u);
}

TEST_F(RoutingTest, OwnerGroupsDrawOnlyWhileTheirButtonIsVisible)
{
    // A counting node stands in for a layer copy.
    struct CCounting : JNode {
        void render(bool, Brak::IRenderContext&) override { ++count; }
        int count = 0;
    };
    CRefPtr<JButton> ok = button("ok");
    CRefPtr<CCounting> layer = new CCounting();
    CRefPtr<Brak::UI::JOwnerVis> owner = new Brak::UI::JOwnerVis(ok.get());
    owner->addChild(layer.get());
    Brak::IRenderContext context;
    owner->render(false, context);
    EXPECT_EQ(layer->count, 1);
    ok->setVisible(false);
    owner->render(false, context);
    EXPECT_EQ(layer->count, 1);
}

} // namespace
} // namespace menutest
