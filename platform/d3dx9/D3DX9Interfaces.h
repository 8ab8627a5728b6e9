// D3DX objects held by engine values: effects and fonts. Only their COM
// identity is declared here; their methods come with the effect and font
// layers.
#pragma once

#include "platform/com/Unknown.h"

struct ID3DXEffect : IUnknown {
protected:
    ~ID3DXEffect() = default;
};

struct ID3DXFont : IUnknown {
protected:
    ~ID3DXFont() = default;
};
