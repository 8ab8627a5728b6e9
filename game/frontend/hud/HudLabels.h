// The HUD's texts from "Locale/gameui.txt": the three sight labels and the
// light panel's "status" and "life" formats. The HUD root fills them when
// it loads; tests and tools set them.
#pragma once

#include "game/objects/base/ObjectStates.h"

#include <string>

class CLocaleStrings;
class CStructuredDataText;

struct CHudLabels {
    std::string bomb;
    std::string rocket;
    std::string torpedo;
    // Format over (sight label, weapon count, throttle %, km/h, altitude).
    std::string status;
    // Format over the life percentage.
    std::string life;
};

CHudLabels& getHudLabels();
// The sight label of an ordnance kind; empty for none.
const std::string& getSightLabel(OrdnanceKind kind);
// The program-wide string of key, or key itself when the table lacks it.
std::string localizedOrKey(const std::string& key);
// Reads (key, text) pairs to the reader's end into the table (added or
// replaced); errors are the reader's exceptions.
void loadHudStrings(CStructuredDataText& reader, CLocaleStrings& table);
// The labels of the keys "rocket", "bomb", "torpedo", "status" and "life"
// the table holds; the others keep their text.
void applyHudLabels(const CLocaleStrings& table, CHudLabels& labels);
