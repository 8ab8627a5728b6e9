// CHudCounter: a number on the instrument panel whose frame flashes green
// when the number grows and red when it falls, back to its colour in
// 500 ms.
#pragma once

#include "engine/core/math/Vector4.h"
#include "engine/core/scene/RefPtr.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/text/Text2D.h"

struct CHudCounter {
    static constexpr int kFlashMs = 500;

    // Value 0 shown as "0", the base colour white, no flash pending.
    void attach(Brak::JText2D* counterText, Brak::JPictureSheet* frame);
    // Nothing for the shown value; otherwise shows it and starts a green
    // (not smaller) or red (smaller) flash.
    void setValue(int v);
    // Runs the flash on by elapsed ms and writes the frame's colour.
    void update(int elapsed);

    int flashTime = 0;
    Brak::CVector4<float> baseColour{1, 1, 1, 1};
    Brak::CVector4<float> flashColour{1, 1, 1, 1};
    int value = 0;
    Brak::CRefPtr<Brak::JText2D> text;
    Brak::CRefPtr<Brak::JPictureSheet> sheet;
};
