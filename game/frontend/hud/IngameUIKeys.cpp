// The capture, sun and debug keys of the program's tools.
#include "game/frontend/hud/IngameUI.h"

#include "game/frontend/hud/IngameUIShared.h"
#include "game/frontend/hud/HudColour.h"
#include "game/frontend/hud/HudImageError.h"
#include "game/frontend/hud/HudLabels.h"
#include "game/frontend/hud/HudPlacement.h"
#include "game/frontend/hud/HudText.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/hud/SwitchableDevices.h"
#include "game/frontend/hud/WideScreen.h"
#include "game/mission/GameSettings.h"
#include "game/mission/QuickFlight.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/game/QVGame.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/util/MovingText.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/Gun.h"
#include "game/objects/weapons/Tower.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Clock.h"
#include "engine/core/values/DeviceValues.h"
#include "engine/core/values/MulValue.h"
#include "engine/core/values/Path.h"
#include "engine/render/camera/OrbitController.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/ScreenSpace.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/world/sky/EnvMapGen.h"
#include "engine/world/sky/Horizon.h"
#include "engine/world/terra/Terra.h"
#include "game/frontend/hud/MulColor.h"
#include "platform/d3dx9/D3DXFont.h"
#include "platform/win32/Input.h"
#include "platform/d3d9/PassProfile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::CVector4;
using Brak::JGroup;
using Brak::JNode;
using Brak::JScene;

using namespace ingameui;

namespace {

constexpr float kSunStep = 0.08726647f;

constexpr float kPi = 3.1415927f;

// Shifted left each frame with the key's down bit in bit 0.
std::uint32_t f10History = 0;
std::uint32_t f11History = 0;
std::uint32_t f12History = 0;

bool keyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// True when the key went down this frame.
bool sample(std::uint32_t& history, int vk)
{
    history = (history << 1) | (keyDown(vk) ? 1u : 0u);
    return (history & 3u) == 1u;
}

JSubClock* subClock() { return dynamic_cast<JSubClock*>(getGameClock()); }

} // namespace

void JIngameUI::runCaptureKeys()
{
    const bool f10 = sample(f10History, VK_F10);
    const bool f11 = sample(f11History, VK_F11);
    const bool f12 = sample(f12History, VK_F12);
    if (f10)
        setVisible(!isVisible());
    const Brak::CProgramGlobals& globals = Brak::getProgramGlobals();
    if (globals.frameRingCapture && globals.bufferFramesPerSecond > 0 && globals.bufferDuration > 0 && f11)
        Brak::saveBufferedFrames(kCapturePattern);
    if (f12) {
        if (!capturing) {
            Brak::startFixedStepCapture(kCapturePattern, kCaptureStepMs);
            setVisible(false);
        } else {
            Brak::stopFixedStepCapture();
            setVisible(true);
        }
        capturing = !capturing;
    }
}

void JIngameUI::runSunKeys()
{
    Brak::JHorizon* sky = getWorldSky();
    if (!sky)
        return;
    const float* current = sky->getSunAngle();
    // Both keys step from the angle before either.
    const float a = current ? *current : 0.0f;
    for (const auto& [key, direction] : {std::pair{VK_PRIOR, -1}, std::pair{VK_NEXT, 1}}) {
        if (!keyDown(key))
            continue;
        sky->setSunAngle(sunKeyAngle(a, direction));
        if (Brak::JEnvMapGen* generator = getWorldEnvMapGen())
            generator->setUpdateMode(1);
    }
}

float sunKeyAngle(float angle, int direction)
{
    const float k = std::nearbyint(-angle * 11.459155f);
    const float next = (float(direction) - k) * kSunStep;
    if (direction < 0)
        return next <= 0.0f ? 0.0f : next;
    return next >= kPi ? kPi : next;
}

void JIngameUI::runDebugKeys()
{
    if (keyDown('Z')) {
        if (!measuring)
            measuredTime = 0.0f;
        if (JSubClock* clock = subClock())
            measuredTime += clock->getStepSeconds();
        measuring = true;
    } else {
        measuring = false;
    }
    if (keyDown('X') && aircraftInfo)
        referencePosition = aircraftInfo->getPosition();
}

void resetHudKeyHistories() { f10History = f11History = f12History = 0; }
