// Action names, the default bindings and their reverse lookup, the texts of
// the options page, and capturing a new binding from the devices.
#include "game/support/InputLayer.h"

#include "engine/render/framework/Framework.h"

#include <functional>
#include <stdexcept>

namespace {

using testsupport::buttonEvent;
using testsupport::keyEvent;

// Adds nothing to InputLayer; the tests share its virtual sticks and storage under a suite name of
// their own.
class Bindings : public testsupport::InputLayer {};

// Case and trailing blanks count: "Up" and "fire " are unknown. Unknown, empty and null names all
// give 8, so a caller cannot tell them from gears.
TEST(ActionNames, NamesCompareExactlyAndUnknownOnesGiveGears)
{
    const std::pair<const char*, int> cases[] = {{"throt", 45}, {"menu", 36}, {"Up", 8}, {"up", 0}, {"cam8", 26},
        {"cam1", 19}, {"bonusthrottle", 34}, {"fire", 9}, {"", 8}, {"fire ", 8}, {nullptr, 8}};
    for (const auto& [name, action] : cases)
        EXPECT_EQ(getActionByName(name), action) << (name ? name : "(null)");
    // Actions 0 to 34 can be rebound; those from 35 on, such as menu (36) and throt (45), are
    // fixed.
    EXPECT_EQ(getConfigurableActionCount(), 35);
}

// Several actions may hold one code, but the reverse lookup names a single one. The last writer is
// not simply the highest row: Left Alt stands in row 37, yet 28 answers. Keys and controller codes
// are looked up apart, so the code of the space bar means nothing on a controller, while a mouse
// stick shares the controller's codes.
TEST_F(Bindings, DefaultsMapCodesToActionsTheLastWriterWinning)
{
    setDefaultBindings();
    struct Case {
        std::uint32_t code;
        int kind;
        int action;
    };
    const Case cases[] = {
        {DIK_R, kInputKeyboard, 30}, {DIK_LMENU, kInputKeyboard, 28}, {DIK_RCONTROL, kInputKeyboard, 27},
        {DIK_RMENU, kInputKeyboard, 28}, {DIK_SPACE, kInputKeyboard, 9}, {DIK_ESCAPE, kInputKeyboard, 36},
        {DIK_0, kInputKeyboard, 54}, {DIK_F8, kInputKeyboard, 26}, {DIK_L, kInputKeyboard, -1},
        {24, kInputController, 45}, {0, kInputController, 46}, {4, kInputController, 48}, {8, kInputController, 47},
        {48, kInputController, 9}, {52, kInputController, 36}, {53, kInputController, 29},
        {54, kInputController, -1}, {48, kInputMouseStick, 9}, {DIK_SPACE, kInputController, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findBindingAction(c.code, c.kind), c.action) << c.code << " kind " << c.kind;
    // A row has two pairs of cells: 0 and 1 hold the primary key and controller code, 2 and 3 the
    // secondary ones.
    const auto& table = getBindings().table;
    EXPECT_EQ(table[16][0], std::uint32_t(DIK_R)) << "the table still shows R for the radar";
    EXPECT_EQ(table[37][0], std::uint32_t(DIK_LMENU));
    EXPECT_EQ(table[9][1], 48u);
    EXPECT_EQ(table[9][3], kUnboundCode);
    EXPECT_EQ(table[45][1], 24u);
}

TEST_F(Bindings, TextsShowKeysThenObjectsThenDefaultAxes)
{
    initInput(0);
    struct Case {
        int action;
        std::string primary, secondary;
    };
    // A marker that no binding produces. Where it survives, getBindingText left the caller's
    // string alone, which differs from writing an empty one.
    const std::string keep = "kept";
    const Case cases[] = {
        {2, getInputDevices().keyNames.at(DIK_LEFT), "AxisX"},
        {0, getInputDevices().keyNames.at(DIK_UP), "AxisY"},
        {7, "S", "Slider1"},
        {9, getInputDevices().keyNames.at(DIK_SPACE), keep}, // no secondary pair: the caller's text
        {27, getInputDevices().keyNames.at(DIK_LCONTROL), getInputDevices().keyNames.at(DIK_RCONTROL)},
        {46, "", keep}, // the X axis has no key, and its object no name
        {35, keep, keep},
    };
    for (const Case& c : cases) {
        std::string primary = keep, secondary = keep;
        getBindingText(c.action, primary, secondary);
        EXPECT_EQ(primary, c.primary) << c.action;
        EXPECT_EQ(secondary, c.secondary) << c.action;
    }

    // A button in the primary pair and nothing on the keyboard: its name.
    auto& table = getBindings().table;
    // With the key cell empty, the controller cell of the same pair supplies the text.
    table[10][0] = kUnboundCode;
    std::string primary = keep, secondary = keep;
    getBindingText(10, primary, secondary);
    EXPECT_EQ(primary, "Button2");
    // A code without a name shows empty and enters the empty name.
    table[10][0] = 0xEE;
    // The string still holds "Button2" from the call before, so an empty result proves that it was
    // written.
    getBindingText(10, primary, secondary);
    EXPECT_EQ(primary, "");
    ASSERT_EQ(getInputDevices().keyNames.count(0xEE), 1u);
    EXPECT_EQ(getInputDevices().keyNames.at(0xEE), "");

    EXPECT_THROW(getBindingText(55, primary, secondary), std::out_of_range);
    EXPECT_THROW(getBindingText(-1, primary, secondary), std::out_of_range);
}

// Each case runs the whole sequence: defaults, events before the start, beginRebind, events before
// the cell showed, markInputShown, events that may bind, then polling. A new code goes to cell 2 *
// pair for a key and 2 * pair + 1 for a button, the other cell of that pair is cleared, and the
// code is taken from any action that held it.
TEST_F(Bindings, RebindingTakesTheNextPressFromAnyDevice)
{
    struct Case {
        const char* what;
        int action, pair;
        std::function<void(SDL_JoystickID)> before; // events before beginRebind
        std::function<void(SDL_JoystickID)> after;  // events once the cell asking for a key showed
        // False means that the capture is still waiting after the polls, not that it was
        // cancelled; Escape counts as finished.
        bool finished;
        std::function<void()> check;
        std::function<void(SDL_JoystickID)> between = {}; // events after beginRebind, before the cell showed
    };
    auto feed = [](const SDL_Event& e) { Brak::dinput::feedEvent(e); };
    const auto& t = getBindings().table;
    auto unchanged = []() {
        // Has to be a copy: setDefaultBindings overwrites the live table on the next line.
        const auto now = getBindings().table;
        setDefaultBindings();
        EXPECT_EQ(now, getBindings().table);
    };
    const Case cases[] = {
        {"a key takes the code from its holder", 9, 0, {},
            [&](SDL_JoystickID) { feed(keyEvent(SDL_SCANCODE_W, true)); }, true,
            [&]() {
                EXPECT_EQ(t[9][0], std::uint32_t(DIK_W));
                EXPECT_EQ(t[9][1], kUnboundCode) << "the pair's other cell is cleared";
                // Button 0 sat in the cleared cell, so the reverse lookup has to forget it as
                // well.
                EXPECT_EQ(findBindingAction(48, kInputController), -1);
                EXPECT_EQ(t[6][0], kUnboundCode);
                EXPECT_EQ(findBindingAction(DIK_W, kInputKeyboard), 9);
                EXPECT_EQ(findBindingAction(DIK_SPACE, kInputKeyboard), -1);
            }},
        {"an axis and button 32 change nothing", 9, 0, {},
            [&](SDL_JoystickID s) {
                // Button n has code 48 + n, as button 6 gives 54 below. Button 32 is past the ones
                // a binding accepts, and axis movement is ignored.
                feed(testsupport::axisEvent(s, 0, 20000));
                feed(buttonEvent(s, 32, true));
            },
            false, unchanged},
        {"Escape cancels", 9, 1, {}, [&](SDL_JoystickID) { feed(keyEvent(SDL_SCANCODE_ESCAPE, true)); }, true,
            unchanged},
        {"a button lands in column 1 and clears column 0", 9, 0, {},
            [&](SDL_JoystickID s) { feed(buttonEvent(s, 6, true)); }, true,
            [&]() {
                EXPECT_EQ(t[9][0], kUnboundCode);
                EXPECT_EQ(t[9][1], 54u);
                EXPECT_EQ(findBindingAction(54, kInputController), 9);
                EXPECT_EQ(findBindingAction(48, kInputController), -1);
                EXPECT_EQ(findBindingAction(DIK_SPACE, kInputKeyboard), -1);
            }},
        {"a button of another action moves over", 4, 1, {},
            [&](SDL_JoystickID s) { feed(buttonEvent(s, 3, true)); }, true,
            [&]() {
                // Pair 1 and a button: cell 2 * 1 + 1 = 3, code 48 + 3 = 51. Its former holder was
                // action 18.
                EXPECT_EQ(t[4][3], 51u);
                EXPECT_EQ(t[18][1], kUnboundCode);
                EXPECT_EQ(t[4][0], std::uint32_t(DIK_A)) << "the primary pair stays";
                EXPECT_EQ(findBindingAction(51, kInputController), 4);
            }},
        {"a key of a fixed action moves over", 9, 1, {},
            [&](SDL_JoystickID) { feed(keyEvent(SDL_SCANCODE_TAB, true)); }, true,
            [&]() {
                EXPECT_EQ(t[9][2], std::uint32_t(DIK_TAB));
                // Action 49 cannot be rebound itself, but it still loses its key to one that can.
                EXPECT_EQ(t[49][0], kUnboundCode);
                EXPECT_EQ(t[9][0], std::uint32_t(DIK_SPACE));
                EXPECT_EQ(findBindingAction(DIK_TAB, kInputKeyboard), 9);
            }},
        {"a release binds nothing", 9, 0, [&](SDL_JoystickID) { feed(keyEvent(SDL_SCANCODE_W, true)); },
            [&](SDL_JoystickID) { feed(keyEvent(SDL_SCANCODE_W, false)); }, false, unchanged},
        {"events before the start are dropped", 9, 0,
            [&](SDL_JoystickID s) {
                // Runs E down, W down, E up, W up five times, so both keys end released; only the
                // button pressed afterwards stays down.
                for (int i = 0; i < 20; ++i)
                    feed(keyEvent(i % 2 ? SDL_SCANCODE_W : SDL_SCANCODE_E, i % 4 < 2));
                feed(buttonEvent(s, 1, true));
            },
            {}, false, unchanged},
        {"a key pressed before the cell showed binds nothing", 9, 0, {}, {}, false, unchanged,
            [&](SDL_JoystickID) { feed(keyEvent(SDL_SCANCODE_W, true)); }},
    };
    const SDL_JoystickID stick = sticks.attach(3, 40);
    initInput(0);
    ASSERT_EQ(getInputDevices().kinds, (std::vector<int>{kInputKeyboard, kInputController}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDefaultBindings();
        // A device that is not acquired delivers no input, so without this the events fed before
        // beginRebind would not be waiting and dropping them would prove nothing.
        for (const auto& d : getInputDevices().devices)
            d->Acquire();
        if (c.before)
            c.before(stick);
        beginRebind(c.action, c.pair);
        EXPECT_EQ(getBindings().pendingAction, c.action);
        if (c.between)
            c.between(stick);
        // Only presses after this point may bind. One that came between beginRebind and here must
        // be discarded, even though the capture had begun.
        Brak::markInputShown();
        if (c.after)
            c.after(stick);
        bool finished = false;
        // Several polls leave room for one that finds nothing yet, and hold the unfinished cases
        // to staying unfinished.
        for (int i = 0; i < 4 && !finished; ++i)
            finished = pollRebind();
        EXPECT_EQ(finished, c.finished);
        EXPECT_EQ(getBindings().pendingAction, c.finished ? -1 : c.action);
        c.check();
        // Unfinished cases leave their action pending; it must not run into the next case.
        getBindings().pendingAction = -1;
        // Several cases press W and leave it down. Released here, its next press is a fresh one.
        feed(keyEvent(SDL_SCANCODE_W, false));
        feed(keyEvent(SDL_SCANCODE_E, false));
    }
}

TEST_F(Bindings, RebindingChecksItsArgumentsAndNeedsNoDevices)
{
    setDefaultBindings();
    EXPECT_TRUE(pollRebind()) << "nothing pending: nothing to do";
    EXPECT_EQ(getBindings().table[0][0], std::uint32_t(DIK_UP));
    // 35 is the first action past the configurable ones, and a pair is 0 or 1. The check comes
    // before anything is stored, so pendingAction stays -1.
    for (const auto& [action, pair] : {std::pair{35, 0}, {-1, 0}, {0, 2}, {0, -1}})
        EXPECT_THROW(beginRebind(action, pair), std::out_of_range) << action << " " << pair;
    EXPECT_EQ(getBindings().pendingAction, -1);

    // No device: only stored.
    beginRebind(12, 1);
    EXPECT_EQ(getBindings().pendingAction, 12);
    EXPECT_EQ(getBindings().pendingPair, 1);
    // True would mean done. With no device to read, the capture simply stays pending.
    EXPECT_FALSE(pollRebind());
}

} // namespace
