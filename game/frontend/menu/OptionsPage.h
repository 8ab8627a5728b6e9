// The options pages: the video mode and anti-aliasing lists built from what
// the adapter offers, and the bar positions of the settings in force, both
// ways round. Showing the page sets the bars from the settings; "apply"
// turns the bars back into the pilot's settings file, so show then apply
// keeps every setting up to the rounding to bar positions.
#pragma once

#include "game/frontend/menu/PilotSettings.h"
#include "game/mission/settings/GameSettings.h"
#include "platform/d3d9/D3D9.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Brak::UI {
class JScrollTable;
}

// A full-screen mode as the adapter offers it, with the quality levels of
// non-maskable multisampling in its format (0 when none or the query fails).
struct CVideoModeOffer {
    unsigned width = 0;
    unsigned height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    int levels = 0;
};

// One entry of the "videoMode" selector.
struct CVideoModeEntry {
    int width = 0;
    int height = 0;
    int bitDepth = 32; // 16 or 32
    int levels = 0;

    bool operator==(const CVideoModeEntry&) const = default;
};

struct CVideoModeList {
    std::vector<std::string> items; // "800 x 600 x 32"
    std::vector<CVideoModeEntry> entries;
    // The entry of the pilot's mode; empty when the adapter does not offer
    // it, and the selector keeps its index.
    std::optional<int> selected;
    // "off", then "on, k x k" for k = 2 .. largest level count + 1.
    std::vector<std::string> antialiasItems;
};

// 16 for the three 16-bit formats, else 32.
int bitDepthOf(D3DFORMAT format);

// The two selectors' lists from the offered modes, in their order.
CVideoModeList buildVideoModeList(const std::vector<CVideoModeOffer>& modes, unsigned pilotWidth,
                                  unsigned pilotHeight, unsigned pilotBitDepth, std::string_view antialiasingOff,
                                  std::string_view antialiasingOn);

// The full-screen modes of the enumerated adapter list, each asked for its
// multisample levels on adapter 0 and its device's type.
std::vector<CVideoModeOffer> offeredVideoModes(IDirect3D9& d3d);

// A bar: its position and its largest position.
struct CBarState {
    int position = 0;
    int max = 0;
};

// Everything the option bars show, as it stands in the engine, the game
// settings and the pilot's records.
struct COptionSettings {
    CGameSettings game;
    float speech = 1.0f;
    float engine = 1.0f;
    float effects = 1.0f;
    float music = 1.0f;
    std::optional<long> masterMillibels; // the primary buffer's volume, when there is one
    float storedMaster = 1.0f;           // the pilot's master volume, shown without one
    float objDetail = 0.5f;
    int textureResDegradation = 0;
    int textureCompression = 0;
    bool detailTextures = true;
    float detailRangeMultiplier = 1.0f;
    unsigned samplesPerSec = 48000;
    bool hwAccel = true;
    int maxVoices = 32;
};

// The settings in force now.
COptionSettings currentOptionSettings();

// Bar positions, each over a bar of largest position m.
int nearestPosition(double x);
int fractionPosition(float fraction, int m);
int switchPosition(bool on); // 0 for true
int radarPosition(float radarDist, int m);
int qualityPosition(unsigned samplesPerSec);
int voicePosition(int maxVoices, int m);
int masterPosition(long millibels, int m);
// The linear master volume of the primary buffer's volume.
float masterLinear(long millibels);

// The bars of the four sub-pages in the order they are set, with the
// position each gets; maxOf gives each bar's largest position. Without a
// primary buffer the master bar shows the pilot's stored volume.
struct COptionBarPosition {
    const char* page;
    const char* bar;
    int position;
};
std::vector<COptionBarPosition> optionBarPositions(const COptionSettings& settings,
                                                   const std::function<int(std::string_view bar)>& maxOf);

// Values back from bar positions; a bar of largest position 0 or less
// reads as its left end.
float barFraction(const CBarState& bar);
bool switchValue(const CBarState& bar);
float radarFromBar(const CBarState& bar);
int voicesFromBar(const CBarState& bar);
int samplesFromQuality(int position);

// What "apply" writes: the bars by name, the anti-aliasing index, the
// chosen mode (null keeps the pilot's mode) and the two engine values that
// no control shows.
CPilotSettingsValues optionValuesFromBars(const std::function<CBarState(std::string_view bar)>& bar,
                                          int antialiasIndex, const CVideoModeEntry* mode,
                                          const CPilotVideoSettings& pilot, bool debugWireframe,
                                          bool autoGenMipMaps);

// The key bindings table: per bindable action (as many as names has) its
// name and the texts of its two pairs, then one layout.
void fillControlsTable(Brak::UI::JScrollTable& table, const std::vector<std::string>& names);
