// The named values of a mission's formulas and objects: counters, flags and
// vectors. The flight keeps them, so they outlive one mission of a flight
// (a mission switch keeps them); a new flight starts with all of them empty.
#pragma once

#include "engine/core/math/Vector3.h"

#include <map>
#include <string>

struct CNamedValues {
    std::map<std::string, int> counters;
    std::map<std::string, int> flags;
    std::map<std::string, Brak::CVector3<float>> vectors;
};
