/*
 * Keeps one program-wide set of terrain settings: registerSettingReader hands readSetting to the
 * engine's settings reader, and readSetting stores what it reads in the object that settings()
 * returns.
 */
#include "engine/world/terra/Terra.h"

#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/EngineSettings.h"

namespace Brak {

JTerra::Settings& JTerra::settings()
{
    static Settings values;
    return values;
}

void JTerra::readSetting(CStructuredDataText& reader)
{
    Settings& s = settings();
    reader.readOptionalFloatInRange("DetailRangeMultiplier", 0.0f, 10.0f, s.detailRangeMultiplier);
    reader.readOptionalBool("DetailTextures", s.detailTextures);
    reader.readOptionalBool("Debug_Wireframe", s.debugWireframe);
}

void JTerra::registerSettingReader() { setTerraSettingReader(&JTerra::readSetting); }

} // namespace Brak
