// The scripted input of the menu tests: sets the input record the menus
// read, then runs one engine frame (the frame move with its root update,
// then the frame render). The buttons' previous states follow the frames;
// typed characters and wheel steps last one frame. Each press and each typed
// character is numbered after the frames shown before it (see UIState.h).
#pragma once

#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/Frame.h"
#include "engine/render/framework/Framework.h"
#include "engine/ui/menu/UIRoot.h"
#include "engine/ui/menu/UIState.h"

#include <cstdint>
#include <string>

namespace testsupport {

class ScriptedInput {
public:
    // Frames run the scene root as it is (a scene that holds the UI root).
    enum KeepSceneRoot { keepSceneRoot };

    ScriptedInput()
    {
        record() = Brak::UI::CInputState();
        previous = Brak::UI::setInputSource(&source);
    }
    explicit ScriptedInput(KeepSceneRoot) : ScriptedInput() { keepRoot = true; }
    ~ScriptedInput() { Brak::UI::setInputSource(previous); }
    ScriptedInput(const ScriptedInput&) = delete;
    ScriptedInput& operator=(const ScriptedInput&) = delete;

    // The pointer in clip space.
    ScriptedInput& moveTo(float x, float y)
    {
        record().mouseX = x;
        record().mouseY = y;
        return *this;
    }
    // The pointer on pixel (x, y) of a width x height screen.
    ScriptedInput& moveToPixel(float x, float y, float width = 320, float height = 240)
    {
        return moveTo(2.0f * x / width - 1.0f, 1.0f - 2.0f * y / height);
    }
    ScriptedInput& press()
    {
        record().leftDown = true;
        record().leftPressSerial = ++serial;
        return *this;
    }
    ScriptedInput& release()
    {
        record().leftDown = false;
        return *this;
    }
    ScriptedInput& pressRight()
    {
        record().rightDown = true;
        return *this;
    }
    ScriptedInput& releaseRight()
    {
        record().rightDown = false;
        return *this;
    }
    // Characters typed in the next frame.
    ScriptedInput& type(const std::string& text)
    {
        record().typed += text;
        record().typedSerials.resize(record().typed.size(), ++serial);
        return *this;
    }
    // Wheel notches of the next frame (positive away from the user).
    ScriptedInput& wheel(std::int32_t steps)
    {
        record().wheel = steps;
        return *this;
    }
    ScriptedInput& backBuffer(std::uint32_t width, std::uint32_t height)
    {
        record().backBufferWidth = width;
        record().backBufferHeight = height;
        return *this;
    }

    // One engine frame of ms milliseconds with the current UI root as the
    // scene root (when there is one, unless the scene root is kept).
    void frame(std::uint32_t ms = 16)
    {
        Brak::CRefPtr<Brak::UI::JUIRoot> root;
        if (!keepRoot && Brak::UI::getRoot(root))
            Brak::setSceneRoot(Brak::CRefPtr<Brak::JNode>(root.get()));
        record().leftWasDown = lastDown;
        record().rightWasDown = lastRightDown;
        Brak::frameMove(ms);
        Brak::renderFrame();
        // Shown: the menus' input and the devices' events so far came before.
        record().shownSerial = serial;
        Brak::markInputShown();
        lastDown = record().leftDown;
        lastRightDown = record().rightDown;
        record().typed.clear();
        record().typedSerials.clear();
        record().wheel = 0;
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }

private:
    static Brak::UI::CInputState& record()
    {
        static Brak::UI::CInputState state;
        return state;
    }
    static void source(Brak::UI::CInputState& out) { out = record(); }

    Brak::UI::InputSource previous = nullptr;
    bool lastDown = false;
    bool lastRightDown = false;
    bool keepRoot = false;
    std::uint64_t serial = 0;
};

} // namespace testsupport
