// The engine settings: the subsections "Audio", "Terra" and "Video" of the
// engine section of "global.txt" and of every pilot's settings file.
// Subsections and their keys are optional but come in a fixed order; a key
// that is absent leaves its setting as it was, so a later file overrides
// only what it names.
#pragma once

class CStructuredDataText;

namespace Brak {

// Reads the subsections from the reader's position inside the engine
// section into the device, video, audio and texture settings. A key out of
// order or unknown fails with the reader's "Attempt to leave section before
// all data is read"; a value outside what a device can take (bits per
// sample 8-32, channels 1-8, 4000-192000 samples a second, anti-aliasing
// 0-64, a mode of 1-16384 by 1-16384 pixels at 16-32 bits, texture
// compression and degradation 0-2; the terrain's detail range multiplier
// 0-10) with "Value of \"<key>\" out of range".
void readEngineSettings(CStructuredDataText& reader);

// The terrain reads its own keys of "Terra"; it registers its reader here.
using TerraSettingReader = void (*)(CStructuredDataText& reader);
void setTerraSettingReader(TerraSettingReader reader);

// Puts every engine setting back to its default (tests).
void resetEngineSettings();

} // namespace Brak
