// What the objects remember for the whole run of the program, across its
// missions, in one record. A process that stands for several program runs
// (tests, fuzz targets) starts each from a fresh record: runMemory() = {}.
#pragma once

struct CRunMemory {
    // The radio message last played in each group (hits on enemies 101-119
    // and 401-409, the player's own damage 501-515, taunts 85-86), so that
    // none repeats, even across missions.
    int lastRadio[3] = {0, 0, 0};
    // The player's damage call plays at most once a run.
    bool playerMessageSent = false;
    // The ships' damage and destruction messages last played, shared by
    // every ship.
    int lastShipDamageMessage = 0;
    int lastShipDestructionMessage = 0;
    // The buildings' radio voice last played (301-316 own side, 80-84 the
    // enemy's), shared by every building; -1 for none.
    int lastBuildingVoice = -1;
    // The maneuver parameters the controls and formulas set; entry 1 is
    // the length in seconds of a wait element.
    float maneuverParameters[2] = {0.0f, 0.0f};
};

CRunMemory& runMemory();
