// The keyboard snapshot: creation failures, focus changes through the
// framework's event pump, the validity rules and sharing on clone.
#include "engine/core/values/DeviceNotify.h"
#include "engine/render/camera/NavController.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/input/KeyboardStates.h"
#include "platform/com/ComSupport.h"
#include "platform/win32/Input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Brak::CRefPtr;
using Brak::JKeyboardStates;

// Records the calls as pairs of object and registry number, so an unregistration can be compared
// with its registration as a whole.
struct Registry : Brak::IDeviceNotifyRegistry {
    std::vector<std::pair<Brak::ID3DDeviceNotify*, int>> added, removed;
    void registerDeviceNotify(Brak::ID3DDeviceNotify* o, int r) override { added.emplace_back(o, r); }
    void unregisterDeviceNotify(Brak::ID3DDeviceNotify* o, int r) override { removed.emplace_back(o, r); }
};

class KeyboardStates : public testing::Test {
protected:
    void SetUp() override
    {
        // The tests send their input through the SDL event queue, so the event subsystem must run
        // first. If it fails, the assertion keeps the test body from running.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        platform::setForeground(false); // empties the key table
        // Focus is lost first and regained second, so the test starts in the foreground.
        platform::setForeground(true);
    }
    void TearDown() override
    {
        // The switches are global; a failure left on would break the keyboard creation of the next
        // test.
        Brak::dinput::setTestSwitches({});
        platform::setForeground(false);
        platform::setForeground(true);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    // Only queues the event. The key table changes when pumpMessages runs, so a test must pump
    // before it reads.
    static void key(SDL_Scancode scancode, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        SDL_PushEvent(&e);
    }
    static void focus(bool gained)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&e);
    }
};

TEST_F(KeyboardStates, AFailureAtAnyCreationStepLeavesNoState)
{
    using Switches = Brak::dinput::TestSwitches;
    // Pointers to members let one loop set a different switch on each pass.
    bool Switches::*const steps[] = {&Switches::failCreate, &Switches::failCreateDevice,
        &Switches::failSetCooperativeLevel, &Switches::failSetDataFormat, &Switches::failAcquire};
    // Runs one pass more than there are steps: passes 0 to 4 each fail one step, and pass 5 sets
    // no switch and must succeed, which shows that the failures come from the switches.
    for (std::size_t i = 0; i <= std::size(steps); ++i) {
        Switches s;
        if (i < std::size(steps))
            s.*steps[i] = true;
        Brak::dinput::setTestSwitches(s);
        CRefPtr<JKeyboardStates> keyboard(new JKeyboardStates);
        EXPECT_FALSE(keyboard->isReady());
        // The constructor leaves the keyboard unready; creation happens here, so the switches have
        // to be set before this call.
        keyboard->ensureValid();
        const bool all = i == std::size(steps);
        EXPECT_EQ(keyboard->isReady(), all) << "step " << i;
        EXPECT_EQ(keyboard->getState() != nullptr, all) << "step " << i;
    }
}

TEST_F(KeyboardStates, AFailedRevalidationIsNotReady)
{
    CRefPtr<JKeyboardStates> keyboard(new JKeyboardStates);
    keyboard->ensureValid();
    ASSERT_TRUE(keyboard->isReady());
    // Without this the object would still count as valid, and the next ensureValid would have
    // nothing to redo.
    keyboard->markChanged();
    Brak::dinput::setTestSwitches({.failAcquire = true});
    keyboard->ensureValid();
    EXPECT_FALSE(keyboard->isReady());
    EXPECT_EQ(keyboard->getState(), nullptr);
}

TEST_F(KeyboardStates, ReadAfterInvalidationWithoutValidationIsAPointerError)
{
    CRefPtr<JKeyboardStates> keyboard(new JKeyboardStates);
    keyboard->ensureValid();
    // Invalidation drops the device and the DirectInput object but leaves the ready flag set. The
    // read therefore does not return null as an unready keyboard does, but throws E_POINTER.
    keyboard->markChanged();
    EXPECT_TRUE(keyboard->isReady()) << "invalidation keeps the flag";
    EXPECT_EQ(keyboard->getDevice(), nullptr);
    EXPECT_EQ(keyboard->getDirectInput(), nullptr);
    try {
        keyboard->getState();
        // Reached only if getState returns normally, so a missing exception fails the test.
        ADD_FAILURE() << "no error";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    keyboard->ensureValid();
    EXPECT_NE(keyboard->getState(), nullptr);
}

TEST_F(KeyboardStates, FocusLossGivesNoStateAndTheFirstReadAfterItsReturnReacquires)
{
    CRefPtr<JKeyboardStates> keyboard(new JKeyboardStates);
    keyboard->ensureValid();
    key(SDL_SCANCODE_W, true);
    Brak::pumpMessages();
    const std::uint8_t* state = keyboard->getState();
    ASSERT_NE(state, nullptr);
    // DirectInput marks a held key by the high bit of its byte, hence 0x80.
    EXPECT_EQ(state[DIK_W], 0x80);

    focus(false);
    Brak::pumpMessages();
    // In the background the read gives null and not the last table, so callers must check the
    // pointer each time.
    EXPECT_EQ(keyboard->getState(), nullptr);
    EXPECT_EQ(keyboard->getState(), nullptr) << "still in the background";

    focus(true);
    // D goes down before the first read after the focus returns, so that same read must both
    // reacquire the device and already show the key.
    key(SDL_SCANCODE_D, true);
    Brak::pumpMessages();
    state = keyboard->getState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state[DIK_D], 0x80);
    // No key-up was ever sent for W; the focus loss alone has to clear it.
    EXPECT_EQ(state[DIK_W], 0) << "released by the focus loss";
    key(SDL_SCANCODE_D, false);
    Brak::pumpMessages();
    EXPECT_EQ(keyboard->getState()[DIK_D], 0);
}

TEST_F(KeyboardStates, RegistersInRegistryZeroForItsLifetime)
{
    Registry registry;
    // Must be set before the keyboard is made, because the constructor registers. The registry is
    // a local object, so the global pointer is cleared again before the test ends.
    Brak::setDeviceNotifyRegistry(&registry);
    {
        CRefPtr<JKeyboardStates> keyboard(new JKeyboardStates);
        ASSERT_EQ(registry.added.size(), 1u);
        // The cast matters: the interface is a base of the keyboard, and its address may differ
        // from that of the whole object.
        EXPECT_EQ(registry.added[0].first, static_cast<Brak::ID3DDeviceNotify*>(keyboard.get()));
        EXPECT_EQ(registry.added[0].second, 0);
        keyboard->ensureValid();
        keyboard->markChanged();
        // Invalidating and validating again does not unregister; only the destruction at the end
        // of this block does.
        EXPECT_TRUE(registry.removed.empty());
    }
    ASSERT_EQ(registry.removed.size(), 1u);
    EXPECT_EQ(registry.removed[0], registry.added[0]);
    Brak::setDeviceNotifyRegistry(nullptr);
}

TEST_F(KeyboardStates, ClonesShareTheKeyboard)
{
    CRefPtr<JKeyboardStates> keyboard(new JKeyboardStates);
    CRefPtr<Brak::JSceneGraphObject> copy;
    // The clone hands back the same object, so the copy is one more reference to one keyboard.
    keyboard->clone(copy, nullptr);
    EXPECT_EQ(copy.get(), keyboard.get());

    CRefPtr<Brak::JNavContrKbAdd> controller(
        new Brak::JNavContrKbAdd(DIK_A, DIK_D, DIK_W, DIK_S, DIK_R, DIK_F, DIK_Q, DIK_E, DIK_Z, DIK_X));
    CRefPtr<Brak::JNavContrKbAdd> controllerCopy;
    Brak::cloneObject(controller.get(), controllerCopy, nullptr);
    // The controller itself is copied; only its keyboard is shared, and the key assignments are
    // carried over.
    ASSERT_NE(controllerCopy.get(), controller.get());
    EXPECT_NE(controller->getKeyboard(), nullptr);
    EXPECT_EQ(controllerCopy->getKeyboard(), controller->getKeyboard());
    EXPECT_EQ(controllerCopy->keys, controller->keys);
}

} // namespace
