// The shell's own scene root, installed until the game's roots exist: it
// clears the screen each frame and ends the program on the window's close
// request.
#pragma once

#include "engine/core/scene/Node.h"

class JShellRoot : public Brak::JNode {
public:
    static constexpr unsigned clearColor = 0xFF1E3250u;
    void update() override;
    void render(bool effectPass, Brak::IRenderContext& context) override;
};

// Installs a new shell root as the scene root.
void installShellRoot();
