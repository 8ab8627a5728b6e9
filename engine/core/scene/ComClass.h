// JComClass: a JClass with a COM identity (IUnknown) whose counting goes to
// the JClass count.
#pragma once

#include "engine/core/scene/JClass.h"
#include "platform/com/Unknown.h"

// The engine's private interface id. QueryInterface answers S_OK for it
// without touching the out pointer or the count: callers only learn that an
// interface belongs to an engine object, then cast the object itself.
// {3230195A-BB8F-4C6A-9571-856E260D33EA}
inline constexpr IID IID_BrakObject = {0x3230195A, 0xBB8F, 0x4C6A, {0x95, 0x71, 0x85, 0x6E, 0x26, 0x0D, 0x33, 0xEA}};

class JComClass : public JClass, public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }
};
