// Brak::JTerra: the terrain. So far its engine settings ("Terra" subsection).
#pragma once

class CStructuredDataText;

namespace Brak {

class JTerra {
public:
    struct Settings {
        float detailRangeMultiplier = 1.0f; // multiplies both fade distances of every surface
        bool detailTextures = true;         // false: no surface gets a detail texture
        bool debugWireframe = false;        // draw each terrain batch again in wireframe
    };

    // Reads "DetailRangeMultiplier", "DetailTextures" and "Debug_Wireframe",
    // each when the reader stands on it, in that order. Anything else is
    // left to the caller, whose section check then fails.
    static void readSetting(CStructuredDataText& reader);
    // Hands readSetting to the engine settings reader.
    static void registerSettingReader();

    static Settings& settings();
};

} // namespace Brak
