// DirectSound buffer interface held by the sound-data value. Only its COM
// identity is declared here; the buffer methods come with the sound layer.
#pragma once

#include "platform/com/Unknown.h"

struct IDirectSoundBuffer8 : IUnknown {
protected:
    ~IDirectSoundBuffer8() = default;
};
