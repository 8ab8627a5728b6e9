// What the HUD root's own files share; nothing outside game/frontend/hud
// includes this.
#pragma once

#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/scene/RefPtr.h"
#include "engine/core/values/Value.h"
#include "platform/d3dx9/D3DXFont.h"

class JAircraft;

namespace ingameui {

// The font of the debug texts, made by the first HUD.
Brak::CRefPtr<Brak::JValue<_com_ptr_t<ID3DXFont>>>& debugFont();
// The game time in ms; 0 outside a flight.
int gameNow();
// The player's aircraft, or null.
JAircraft* playerAircraft();

} // namespace ingameui
