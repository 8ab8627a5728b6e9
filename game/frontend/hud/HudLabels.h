// The HUD's texts from "Locale/gameui.txt": the three sight labels and the
// light panel's "status" and "life" formats. The HUD root fills them when
// it loads; tests and tools set them.
#pragma once

#include <string>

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
// The sight label of a type: 1 bomb, 2 rocket, 3 torpedo, else empty.
const std::string& getSightLabel(int type);
// The program-wide string of key, or key itself when the table lacks it.
std::string localizedOrKey(const std::string& key);
