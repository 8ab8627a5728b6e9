// What an aircraft takes of the mission's pilot record.
#pragma once

#include "engine/core/scene/RefPtr.h"
#include "game/objects/base/Condition.h"

#include <string>

struct CAircraftPilotRecord {
    // The object's name in the mission.
    std::string objectName;
    // "germany", "britain", anything else none.
    std::string country;
    // The aircraft table's type name.
    std::string aircraftType;
    // "File \"<name>\", line <n>" of the word that gave it, for the error
    // of a model that does not load; empty when none did.
    std::string aircraftTypePlace;
    bool visible = true;
    bool maintarget = false;
    float life = 1.0f;
    // The damage factor.
    float strength = 1.0f;
    // 0: the type's score object type.
    int scoreOType = 0;
    Brak::CRefPtr<JCondition> born;
    Brak::CRefPtr<JCondition> die;
};
