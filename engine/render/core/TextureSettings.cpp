#include "engine/render/core/TextureSettings.h"

namespace Brak {

CTextureSettings& getTextureSettings()
{
    static CTextureSettings settings;
    return settings;
}

} // namespace Brak
