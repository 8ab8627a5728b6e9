// The "pilot" entries of a mission's "country" blocks, read with JPilot's
// reader up to the mission's "objectives". objview's mission subjects and
// the pilot scenario tests read the demo mission with it.
#pragma once

#include "engine/core/text/StructuredDataText.h"
#include "game/objects/pilots/Pilot.h"

#include <string>

namespace objview {

// Calls found(country, pilot) for each pilot, after adding it to list.
template <typename Found>
void readCountryPilots(CStructuredDataText& reader, CPilotList& list, Found&& found)
{
    // A block of another key ("tracks { ... }") is passed over whole.
    auto skipBlock = [&reader] {
        reader.enterSection();
        reader.skipToSectionEnd();
        reader.leaveSection();
    };
    while (!reader.atSectionEnd() && !reader.isToken("objectives")) {
        if (reader.atSectionStart()) {
            skipBlock();
            continue;
        }
        if (!reader.isToken("country")) {
            reader.nextToken();
            continue;
        }
        reader.nextToken();
        const std::string country = reader.readString();
        reader.enterSection();
        while (!reader.atSectionEnd()) {
            // Other entries (settlement groups, vehicles, vessels) are skipped.
            const bool isPilot = reader.isToken("pilot");
            reader.nextToken();
            const std::string name = reader.readString();
            if (!isPilot) {
                if (reader.atSectionStart())
                    skipBlock();
                continue;
            }
            reader.enterSection();
            Brak::CRefPtr<JPilot> pilot(new JPilot(reader, list));
            reader.leaveSection();
            pilot->name = name;
            list.add(pilot.get());
            found(country, pilot);
        }
        reader.leaveSection();
    }
}

} // namespace objview
