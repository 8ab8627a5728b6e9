// The named values of a mission's formulas and objects: counters, flags and
// vectors. The flight keeps them, so they outlive one mission of a flight
// (a mission switch keeps them); a new flight starts with all of them empty.
#pragma once

#include "engine/core/math/Vector3.h"
#include "game/objects/base/NativeEvent.h"

#include <map>
#include <memory>
#include <string>

struct CNamedValues {
    std::map<std::string, int> counters;
    std::map<std::string, int> flags;
    std::map<std::string, Brak::CVector3<float>> vectors;
};

// What a flight hands to each game instance it makes: its named values and
// the event it raises when the player's aircraft is to be put at its
// destination. A game instance made outside a flight has values of its
// own and no event.
struct CFlightValues {
    std::shared_ptr<CNamedValues> namedValues;
    CNativeEvent<>* reposUser = nullptr;
};
