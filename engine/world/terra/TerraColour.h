// The colours of the terrain's tables: three floats, bare or braced. They
// multiply the light, so a little above 1 brightens; a value past
// colourLimit (or below 0) is a mistake in the file and refused where it
// stands.
#pragma once

#include "engine/core/text/StructuredDataText.h"

namespace Brak {

inline constexpr float colourLimit = 16.0f;

inline void readTerraColour(CStructuredDataText& reader, float out[3])
{
    const bool braced = reader.atSectionStart();
    if (braced)
        reader.enterSection();
    for (int i = 0; i < 3; ++i)
        reader.readFloatInRange("colour", 0.0f, colourLimit, out[i]);
    if (braced)
        reader.leaveSection();
}

} // namespace Brak
