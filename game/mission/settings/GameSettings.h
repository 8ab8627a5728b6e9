// The pilot's game settings ("GameSettings" of the pilot file), one record
// for the program. The pilot settings fill it; the player control and the
// HUD read it.
#pragma once

struct CGameSettings {
    float RadarDist = 2000.0f;
    float AutoaimRadius = 0.5f;
    bool AimOn = true;
    bool LightPanel = false;
    float Sensitivity = 0.5f;
    // 0 easy, 1 normal, 2 hard.
    int Difficulty = 1;
    // Game controllers instead of the mouse as stick.
    bool JoymouseOn = false;
    bool MouseInverse = true;
    float MouseSensitivity = 0.5f;
};

CGameSettings& getGameSettings();
