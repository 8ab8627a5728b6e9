// The effect compiler's macro list and the effect layer's shared tables.
// The list is a vector of D3DXMACRO pairs, each string allocated, ended by
// a pair of nulls; its first element is what every effect compile gets.
// The render core clears it, fills it and terminates it while it sets up a
// device (the game defines no macros). Main thread only.
#pragma once

#include "platform/d3dx9/D3DXEffect.h"

#include <string>
#include <vector>

namespace Brak {

// The list as it stands (empty, or ended by the null pair).
const std::vector<D3DXMACRO>& getEffectMacros();
// The list the compiler receives: its first element, or null when empty.
const D3DXMACRO* getEffectMacroList();
// Frees every string and empties the list.
void clearEffectMacros();
// Appends a macro (copies of both strings), before the list is terminated.
void addEffectMacro(const std::string& name, const std::string& definition);
// Appends the null pair.
void terminateEffectMacros();

// The render core's hooks: setting up a device clears, fills and
// terminates the macro list; releasing it clears the list.
void createSharedEffectTables();
void clearSharedEffectTables();
// Installs both hooks in the render core.
void installEffectTables();

} // namespace Brak
