// Direct3D 9 device-object interfaces held by engine values. Only their
// COM identity is declared here; the device methods come with the device
// layer.
#pragma once

#include "platform/com/Unknown.h"

struct IDirect3DBaseTexture9 : IUnknown {
protected:
    ~IDirect3DBaseTexture9() = default;
};
