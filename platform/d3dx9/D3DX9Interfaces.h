// D3DX objects held by engine values: effects and fonts. The effect comes
// with its whole interface (D3DXEffect.h); the font's methods come with the
// font layer.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/d3dx9/D3DXEffect.h"

struct ID3DXFont : IUnknown {
protected:
    ~ID3DXFont() = default;
};
