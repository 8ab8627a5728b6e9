// The device list: which devices and kinds an enumeration yields, their
// set-up, failures on the way, and the system mouse as a pointer.
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/framework/Framework.h"
#include "game/mission/input/ControlFile.h"
#include "platform/com/ComSupport.h"
#include "game/support/InputLayer.h"

#include <stdexcept>

namespace {

using testsupport::axisEvent;
using testsupport::buttonEvent;
using testsupport::takeEvents;

// Drives the input layer through initInput and shutdownInput and checks the shared record behind
// getInputDevices: kinds, devices, names and control file number. Events go in through feedEvent
// and come back out of a device with takeEvents, once Acquire has succeeded. TestSwitches make
// chosen DirectInput calls fail; a setting stays in force until the next setTestSwitches. The
// later tests open the mouse into the record of getMousePointer and read its motion, wheel and
// buttons with pollMousePointer.
class InputDevices : public testsupport::InputLayer {};

TEST_F(InputDevices, EnumerationGivesKindsByJoystickSettingAndAttachedSticks)
{
    // The rows cover a stick that is attached but not wanted, the mouse standing in when no stick
    // is there, and two sticks, which give two entries and leave the mouse out.
    struct Case {
        bool joystickWanted;
        int sticks;
        std::vector<int> kinds;
    };
    const Case cases[] = {
        {false, 1, {kInputKeyboard}},
        {true, 0, {kInputKeyboard, kInputMouseStick}},
        {true, 2, {kInputKeyboard, kInputController, kInputController}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wanted " << c.joystickWanted << ", sticks " << c.sticks);
        // Declared inside the loop because the second row expects no stick although the first
        // attached one, so the set must not outlive its pass.
        testsupport::VirtualSticks attached;
        for (int i = 0; i < c.sticks; ++i)
            attached.attach();
        resetInputDevices();
        // Set between the reset and the init, since the enumeration inside initInput goes by it.
        getInputDevices().joystickWanted = c.joystickWanted;
        initInput(0);
        EXPECT_EQ(getInputDevices().kinds, c.kinds);
        EXPECT_EQ(getInputDevices().devices.size(), c.kinds.size());
        EXPECT_EQ(getInputDevices().joystickPresent, c.kinds.size() > 1);

        if (c.sticks == 0 && c.joystickWanted) {
            // The mouse read as a stick is relative: each read gives the
            // motion since the last.
            IDirectInputDevice8A* mouse = device(1);
            ASSERT_EQ(mouse->Acquire(), DI_OK);
            Brak::dinput::feedEvent(testsupport::mouseMotion(3, 0));
            Brak::dinput::feedEvent(testsupport::mouseMotion(4, 0));
            auto events = takeEvents(mouse);
            // Two motions between reads merge into one event carrying their sum, 3 + 4 = 7. The
            // next read gives 4 and not 11, so reading starts the sum afresh.
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].dwOfs, DIJOFS_X);
            EXPECT_EQ(LONG(events[0].dwData), 7);
            Brak::dinput::feedEvent(testsupport::mouseMotion(4, 0));
            events = takeEvents(mouse);
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(LONG(events[0].dwData), 4);
        }

        shutdownInput();
        EXPECT_TRUE(getInputDevices().devices.empty());
        EXPECT_TRUE(getInputDevices().kinds.empty());
        EXPECT_TRUE(getInputDevices().keyNames.empty());
        EXPECT_EQ(getInputDevices().controlFileNumber, -1);
        // joystickWanted is not set again here, so the same kinds come back only if the setting
        // outlives shutdownInput.
        initInput(0);
        EXPECT_EQ(getInputDevices().kinds, c.kinds);
        EXPECT_EQ(getInputDevices().devices.size(), getInputDevices().kinds.size());
        resetInputDevices();
    }
}

TEST_F(InputDevices, ASecondInitWhileUpCreatesNothingAndReloadsTheFile)
{
    // Number 3 picks control3.txt. With no such file written yet, DIK_SPACE belongs to action 9.
    initInput(3);
    const std::vector<_com_ptr_t<IDirectInputDevice8A>> before = getInputDevices().devices;
    EXPECT_EQ(findBindingAction(DIK_SPACE, kInputKeyboard), 9);

    // The file gives DIK_SPACE to "gears" and "fire" nothing.
    std::string text;
    // One row of four numbers for an action, with -1 for an empty place. 57 is DIK_SPACE, so
    // action 8 gains the key and action 9, which had it, loses it.
    for (int a = 0; a < kConfigurableActionCount; ++a)
        text += a == 8 ? "57 -1 -1 -1\r\n" : "-1 -1 -1 -1\r\n";
    writeStorage("control3.txt", text);
    // While the layer is up the argument chooses nothing: control3.txt is read again, not
    // control7.txt, and the device pointers must be the very same ones.
    initInput(7);
    EXPECT_EQ(getInputDevices().controlFileNumber, 3) << "the number of the first call stays";
    EXPECT_EQ(getInputDevices().devices, before);
    EXPECT_EQ(findBindingAction(DIK_SPACE, kInputKeyboard), 8);

    // A negative number is refused both while the layer is up and after it is down, and the
    // refused call leaves the number at -1.
    EXPECT_THROW(initInput(-1), std::invalid_argument);
    shutdownInput();
    EXPECT_THROW(initInput(-1), std::invalid_argument);
    EXPECT_EQ(getInputDevices().controlFileNumber, -1);
}

TEST_F(InputDevices, SetUpScalesAxesAndNamesKeysAndButtons)
{
    const SDL_JoystickID stick = sticks.attach(3, 8);
    initInput(0);
    ASSERT_EQ(getInputDevices().kinds, (std::vector<int>{kInputKeyboard, kInputController}));
    IDirectInputDevice8A* pad = device(1);
    ASSERT_EQ(pad->Acquire(), DI_OK);

    // Through the program's pump: the virtual stick's axis as SDL reports it
    // (its first report of the resting axes changes nothing).
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(SDL_JoystickFromInstanceID(stick), 0, 32767), 0);
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Brak::handleEvent(event);
    auto events = takeEvents(pad);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dwOfs, DIJOFS_X);
    // The full deflection of 32767 becomes 10000, the end of the range that set-up gives the axis.
    EXPECT_EQ(LONG(events[0].dwData), 10000);

    struct Case {
        int axis;
        int value;
        DWORD offset;
        LONG data;
    };
    // Stands for "no event expected". Raw axis values have 16 bits, so no reading can reach
    // -99999.
    constexpr LONG none = -99999;
    // The rows run in order on one device and depend on each other. 5000 scales to 5000 * 10000 /
    // 32767, about 1526, and leaves the rest position; only then can -3276, about -999.8, report
    // the return to 0. The last row is silent because the row before it set the same value.
    const Case cases[] = {
        {1, -32768, DIJOFS_Y, -10000},
        {2, 3000, DIJOFS_SLIDER0, none},  // inside the dead zone (915 < 1000): still at rest
        {2, 5000, DIJOFS_SLIDER0, 1526},  // outside it, unscaled
        {2, -3276, DIJOFS_SLIDER0, 0},    // back inside
        {2, 3000, DIJOFS_SLIDER0, none},
        {1, 16384, DIJOFS_Y, 5000},
        {1, 16384, DIJOFS_Y, none},       // no change, no event
    };
    for (const Case& c : cases) {
        Brak::dinput::feedEvent(axisEvent(stick, c.axis, c.value));
        events = takeEvents(pad);
        if (c.data == none) {
            EXPECT_TRUE(events.empty()) << c.axis << " " << c.value;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << c.axis << " " << c.value;
        EXPECT_EQ(events[0].dwOfs, c.offset);
        EXPECT_EQ(LONG(events[0].dwData), c.data) << c.axis << " " << c.value;
    }
    Brak::dinput::feedEvent(buttonEvent(stick, 7, true));
    events = takeEvents(pad);
    ASSERT_EQ(events.size(), 1u);
    // Buttons start at offset 48 in the joystick data, so button 7 counted from 0 arrives at 48 +
    // 7 = 55, with the high bit 0x80 for pressed.
    EXPECT_EQ(events[0].dwOfs, 55u);
    EXPECT_EQ(events[0].dwData, 0x80u);

    auto& names = getInputDevices();
    EXPECT_EQ(names.keyNames.at(DIK_A), "A");
    EXPECT_EQ(names.keyNames.at(DIK_4), "4");
    EXPECT_FALSE(names.keyNames.at(DIK_SPACE).empty());
    // Names are keyed by data offset and count from 1, so offset 48 is Button1 and 78 is Button31.
    // That makes 31 entries, and offset 79 has no name.
    EXPECT_EQ(names.joystickNames.at(48), "Button1");
    EXPECT_EQ(names.joystickNames.at(78), "Button31");
    EXPECT_EQ(names.joystickNames.count(79), 0u);
    EXPECT_EQ(names.joystickNames.size(), 31u);
}

TEST_F(InputDevices, MouseStickMotionArrivesAtOffsetZero)
{
    initInput(0);
    // No stick is attached, so the mouse takes the second place and its motion must come through
    // in the stick's layout, where the X axis lies at offset 0.
    ASSERT_EQ(getInputDevices().kinds, (std::vector<int>{kInputKeyboard, kInputMouseStick}));
    ASSERT_EQ(device(1)->Acquire(), DI_OK);
    Brak::dinput::feedEvent(testsupport::mouseMotion(7, 0));
    const auto events = takeEvents(device(1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].dwOfs, 0u);
    EXPECT_EQ(events[0].dwData, 7u);
}

TEST_F(InputDevices, FailuresThrowOnlyForDirectInputItself)
{
    Brak::dinput::TestSwitches s;
    s.failCreate = true;
    Brak::dinput::setTestSwitches(s);
    try {
        initInput(0);
        FAIL() << "no error";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    // The failed init leaves the number at -1, the same mark as a layer that is down.
    EXPECT_EQ(getInputDevices().controlFileNumber, -1);

    // A device that cannot be created is left out; the rest are listed.
    sticks.attach();
    sticks.attach();
    struct Case {
        unsigned failing; // the n-th CreateDevice: keyboard, first stick, second stick
        std::vector<int> kinds;
    };
    // Kinds and devices must stay in step, so a failed creation adds no kind. Losing the first or
    // the second stick gives the same list; losing the keyboard leaves the sticks at places 0 and
    // 1.
    const Case cases[] = {
        {1, {kInputController, kInputController}},
        {2, {kInputKeyboard, kInputController}},
        {3, {kInputKeyboard, kInputController}},
    };
    for (const Case& c : cases) {
        resetInputDevices();
        // Clears failCreate from the step before; with it still set, initInput would throw and no
        // device would be tried.
        s = {};
        s.failCreateDevice = true;
        s.failCreateDeviceNumber = c.failing;
        Brak::dinput::setTestSwitches(s);
        EXPECT_NO_THROW(initInput(0));
        EXPECT_EQ(getInputDevices().kinds, c.kinds) << c.failing;
    }

    // A refused data format: listed, and silent.
    resetInputDevices();
    s = {};
    s.failSetDataFormat = true;
    Brak::dinput::setTestSwitches(s);
    initInput(0);
    // The switch is off again before Acquire is tried, so the failures below come from the missing
    // data format the devices were left with.
    Brak::dinput::setTestSwitches({});
    ASSERT_EQ(getInputDevices().kinds, (std::vector<int>{kInputKeyboard, kInputController, kInputController}));
    for (const auto& d : getInputDevices().devices) {
        EXPECT_TRUE(FAILED(d->Acquire()));
        Brak::dinput::feedEvent(testsupport::keyEvent(SDL_SCANCODE_A, true));
        EXPECT_TRUE(takeEvents(d).empty());
    }
    // The release that matches the presses above, so that the key is not left down.
    Brak::dinput::feedEvent(testsupport::keyEvent(SDL_SCANCODE_A, false));
}

// A control file that does not read is set aside: the layer opens with
// the defaults. A quit that comes while the first init reads the file
// closes what that init opened; a layer that was up stays up.
TEST_F(InputDevices, AQuitWhileTheControlFileIsReadClosesWhatTheFirstInitOpened)
{
    sticks.attach();
    // The text is formatted from the current bindings, so the defaults have to be in place first.
    setDefaultBindings();
    const std::string good = formatControlFile();
    // The first line of the good text gives way to a row of numbers and the word "fire", which
    // stands where a number is due and stops the reader.
    writeStorage("control0.txt", "200 -1 -1 -1\r\nfire" + good.substr(good.find('\n')));
    EXPECT_NO_THROW(initInput(0));
    EXPECT_EQ(getInputDevices().controlFileNumber, 0);
    // Setting the file aside costs no device: the keyboard and the stick are both open, and the
    // file survives under the name with .bad.
    EXPECT_EQ(getInputDevices().devices.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(storage / "control0.txt.bad"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("control0.txt\", line 3, column 4 - Unsigned long expected"), std::string::npos)
        << reports[0];
    shutdownInput();

    writeStorage("control0.txt", good);
    Brak::setTerminationThread();
    // Raised before the init, so that the request is already waiting when the control file is
    // read.
    Brak::requestTermination();
    EXPECT_THROW(initInput(0), Brak::CTerminationRequested);
    // Taking the request also clears it; otherwise the next initInput would throw as well.
    EXPECT_TRUE(Brak::takeTerminationRequest());
    EXPECT_EQ(getInputDevices().controlFileNumber, -1);
    EXPECT_TRUE(getInputDevices().devices.empty());
    EXPECT_TRUE(getInputDevices().kinds.empty());
    EXPECT_TRUE(getInputDevices().keyNames.empty());

    // A layer that was up stays up: the file is only read again.
    initInput(0);
    const auto before = getInputDevices().devices;
    ASSERT_EQ(before.size(), 2u);
    // Drops the copy cached by the init above, so that the reload opens the file again and meets
    // the waiting quit there.
    Brak::uncacheOpenResourceFile(Brak::normalizeResourceName("control0.txt", nullptr));
    Brak::requestTermination();
    EXPECT_THROW(initInput(0), Brak::CTerminationRequested);
    EXPECT_TRUE(Brak::takeTerminationRequest());
    EXPECT_EQ(getInputDevices().controlFileNumber, 0);
    EXPECT_EQ(getInputDevices().devices, before);
}

class MousePointer : public testsupport::InputLayer {};

TEST_F(MousePointer, OpeningAgainReleasesTheFirstDeviceAndCentresTheCursor)
{
    initInput(0);
    CMousePointer& m = getMousePointer();
    // The odd width shows the rounding: 801 / 2 gives 400.
    m.width = 801;
    m.height = 600;
    openMouseDevice(m);
    ASSERT_TRUE(m.device);
    EXPECT_EQ(m.x, 400);
    EXPECT_EQ(m.y, 300);
    IDirectInputDevice8A* first = m.device;
    // The extra reference keeps the first device alive, so the second cannot be given its address
    // and the comparison below means something. It also makes the final Release return 0 exactly
    // when the record has dropped its own reference.
    first->AddRef();
    m.x = 5;
    openMouseDevice(m);
    EXPECT_NE(m.device.GetInterfacePtr(), first);
    EXPECT_EQ(first->Release(), 0u) << "the record let the first device go";
    EXPECT_EQ(m.x, 400);

    // One pass refuses only the data format, the other only the cooperative level. Either way the
    // record ends without a device, but centred and with wheel and buttons cleared; the odd values
    // set before the call make that visible.
    for (bool failFormat : {true, false}) {
        Brak::dinput::TestSwitches s;
        s.failSetDataFormat = failFormat;
        s.failSetCooperativeLevel = !failFormat;
        Brak::dinput::setTestSwitches(s);
        m.x = m.y = 1;
        m.wheel = 9;
        m.buttons[0] = 0x80;
        openMouseDevice(m);
        EXPECT_FALSE(m.device);
        EXPECT_EQ(m.x, 400);
        EXPECT_EQ(m.y, 300);
        EXPECT_EQ(m.wheel, 0);
        EXPECT_EQ(m.buttons[0], 0);
    }
    // No DirectInput object at all: still centred.
    Brak::dinput::setTestSwitches({});
    shutdownInput();
    m.x = 1;
    openMouseDevice(m);
    EXPECT_FALSE(m.device);
    EXPECT_EQ(m.x, 400);
}

TEST_F(MousePointer, PollWrapsOnlyWhenTheValueAndItsPreviousAreOutside)
{
    initInput(0);
    CMousePointer& m = getMousePointer();
    m.width = 800;
    m.height = 600;
    openMouseDevice(m);
    ASSERT_TRUE(m.device);
    struct Step {
        int dx, dy;
        int x, previousX, y, previousY;
    };
    // A poll moves the old value into previousX and adds the motion. From 10, a motion of -15
    // gives -5 with 10 before it, so nothing wraps. The next poll has -5 in both, and both gain
    // 800 and become 795. The large jumps end at 785, since 1000785 - 1250 * 800 = 785 and
    // -2999215 + 3750 * 800 = 785.
    const Step steps[] = {
        {-390, 0, 10, 400, 300, 300},
        {-15, 0, -5, 10, 300, 300},   // just left: stays outside for one poll
        {0, 0, 795, 795, 300, 300},   // then both wrap together
        {10, 0, 805, 795, 300, 300},  // past the width
        {0, 0, 5, 5, 300, 300},
        {0, -301, 5, 5, -1, 300},
        {-20, 0, -15, 5, 599, 599},
        {0, 0, 785, 785, 599, 599},
        {1000000, 0, 1000785, 785, 599, 599},
        {0, 0, 785, 785, 599, 599},    // a jump of 10^6 wraps in one step
        {-3000000, 0, -2999215, 785, 599, 599},
        {0, 0, 785, 785, 599, 599},
    };
    for (const Step& s : steps) {
        Brak::dinput::feedEvent(testsupport::mouseMotion(s.dx, s.dy));
        pollMousePointer(m);
        EXPECT_EQ(m.x, s.x) << s.dx << "," << s.dy;
        EXPECT_EQ(m.previousX, s.previousX) << s.dx << "," << s.dy;
        EXPECT_EQ(m.y, s.y) << s.dx << "," << s.dy;
        EXPECT_EQ(m.previousY, s.previousY) << s.dx << "," << s.dy;
    }

    // Size 0: no wrap, and no endless loop.
    m.width = m.height = 0;
    // Opening with size 0 centres at 0,0, so the values below are the bare motion. The second poll
    // is the one that matters, as only then are the value and its previous both outside.
    openMouseDevice(m);
    Brak::dinput::feedEvent(testsupport::mouseMotion(-50, 70));
    pollMousePointer(m);
    pollMousePointer(m);
    EXPECT_EQ(m.x, -50);
    EXPECT_EQ(m.y, 70);
}

TEST_F(MousePointer, PollTakesWheelAndButtons)
{
    initInput(0);
    CMousePointer& m = getMousePointer();
    openMouseDevice(m);
    ASSERT_TRUE(m.device);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    Brak::dinput::feedEvent(wheel);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_RIGHT;
    Brak::dinput::feedEvent(press);
    pollMousePointer(m);
    // One wheel notch counts 120, so -2 notches give -240.
    EXPECT_EQ(m.wheel, -240);
    EXPECT_EQ(m.previousWheel, 0);
    // SDL's right button lands at index 1, as in DirectInput's mouse data; index 0 is the left
    // one.
    EXPECT_EQ(m.buttons[1], 0x80);
    EXPECT_EQ(m.buttons[0], 0);
    // Without new events the wheel keeps its value, so it is a running position and not the motion
    // of one poll. Only the previous values catch up.
    pollMousePointer(m);
    EXPECT_EQ(m.wheel, -240);
    EXPECT_EQ(m.previousWheel, -240);
    EXPECT_EQ(m.previousButtons[1], 0x80);
}

} // namespace
