// Scene lookup and text layer errors of the HUD images, named by their file.
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "game/frontend/hud/HudText.h"

#include <string>

// Runs f; a scene lookup or text layer error from it comes out naming the
// image file, once (an error that names its image already passes unchanged).
template <class F>
decltype(auto) namingHudImage(const std::string& file, F&& f)
{
    try {
        return f();
    } catch (const Brak::JScene::exception& e) {
        const std::string message = e.what();
        if (message.rfind("HUD image \"", 0) == 0)
            throw;
        throw Brak::JScene::exception("HUD image \"" + file + "\": " + message);
    } catch (const CHudTextError& e) {
        throw Brak::JScene::exception("HUD image \"" + file + "\": " + e.what());
    }
}
