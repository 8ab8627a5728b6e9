// The render core's texture options, read from the engine settings and used
// when textures are next created.
#pragma once

namespace Brak {

struct CTextureSettings {
    int textureCompression = 0;    // texture format reduction
    int textureResDegradation = 0; // texture size reduction
    bool autoGenMipMaps = false;
};

CTextureSettings& getTextureSettings();

} // namespace Brak
