// The HUD root's life: made and dropped, the flight start, the debug text,
// the HUD factory and the HUD texts. Building, the flight's calls, the frame
// and the keys are in the other IngameUI files.
#include "game/frontend/hud/IngameUI.h"

#include "game/frontend/hud/IngameUIShared.h"
#include "game/frontend/hud/HudLabels.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/hud/SwitchableDevices.h"
#include "game/frontend/hud/WideScreen.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/flight/SimManager.h"
#include "game/frontend/widgets/MovingText.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/GameWorld.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/shell/LocaleStrings.h"
#include "platform/d3dx9/D3DXFont.h"

#include <cfloat>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::CVector4;
using Brak::JGroup;
using Brak::JNode;
using Brak::JScene;

using namespace ingameui;

namespace ingameui {

// The function-local static gives one holder for the whole program: the constructor fills it,
// drawDebugText reads it and invalidate marks it invalid. It stays null until the first HUD is
// constructed.
CRefPtr<Brak::JValue<_com_ptr_t<ID3DXFont>>>& debugFont()
{
    static CRefPtr<Brak::JValue<_com_ptr_t<ID3DXFont>>> font;
    return font;
}

// Without a world the time reads 0, so a timer stamped then counts as set at 0.
int gameNow()
{
    IGameWorld* world = getGameWorld();
    return world ? world->gameTimeMs() : 0;
}

// Null covers three cases alike: no world, no player object, and a player object that is not a
// JAircraft. Callers have to test the result.
JAircraft* playerAircraft()
{
    IGameWorld* world = getGameWorld();
    JGameObject* player = world ? world->playerAircraft() : nullptr;
    return dynamic_cast<JAircraft*>(player);
}

} // namespace ingameui

// lowestFrameRate starts at the largest float, so that any ordinary rate compared with it is
// lower.
JIngameUI::JIngameUI() : lowestFrameRate(FLT_MAX)
{
    // A HUD may be constructed before there is a world; build sets the same value again once one
    // must exist.
    if (IGameWorld* world = getGameWorld())
        world->namedFloat("bankYaw") = 1.0f;
    debugFont() = new Brak::JValue<_com_ptr_t<ID3DXFont>>(std::string("MS Sans Serif"), 10, 400, false);
}

JIngameUI::~JIngameUI() = default;

// ---------------------------------------------------------------- game start

void JIngameUI::onGameStart()
{
    JAircraft* aircraft = playerAircraft();
    onGameStart(aircraft);
}

void JIngameUI::onGameStart(IAircraftInfo* info)
{
    // This has to come first: panel, bombView and radar are null until the build has run, and the
    // lines below use them without a test.
    ensureValid();
    aircraftInfo = info;
    JGameControl* control = getPlayerControl();
    panel->setLightPanel(getGameSettings().LightPanel);
    bombView->setVisible(control && control->isBombViewShown());
    radar->setVisible(control && control->isRadarShown());
    // Without a player control the HUD starts as in Chase mode, with bomb view and radar hidden.
    // The handler is called directly because its hook reports only later changes.
    onCameraModeChanged(control ? control->getCameraMode() : numberOf(CameraMode::Chase), kNoPreviousMode);
}

// ---------------------------------------------------------------- free functions

void drawDebugText(int x, int y, const std::string& text, std::uint32_t argb)
{
    Brak::JValue<_com_ptr_t<ID3DXFont>>* font = debugFont().get();
    if (!font)
        return;
    // Registered with the device on first use, which makes the font.
    font->ensureValid();
    ID3DXFont* d3dFont = font->getValue();
    if (!d3dFont)
        return;
    // The rectangle is empty and only anchors the text at (x, y); DT_NOCLIP lets the text run past
    // it.
    RECT rect{x, y, x, y};
    d3dFont->DrawTextA(nullptr, text.c_str(), -1, &rect, DT_NOCLIP, argb);
}

void registerIngameHud()
{
    // Both parts of the result point at the same object: a counted node reference that keeps it
    // alive and a plain player-HUD pointer.
    setHudFactory([] {
        CRefPtr<JIngameUI> hud(new JIngameUI());
        return CFlightHud{CRefPtr<JNode>(hud.get()), hud.get()};
    });
}

CHudLabels& getHudLabels()
{
    static CHudLabels labels;
    return labels;
}

const std::string& getSightLabel(OrdnanceKind kind)
{
    // The result is returned by reference, so the empty label for other kinds has to outlive the
    // call.
    static const std::string none;
    const CHudLabels& labels = getHudLabels();
    switch (kind) {
    case OrdnanceKind::Bomb:
        return labels.bomb;
    case OrdnanceKind::Rocket:
        return labels.rocket;
    case OrdnanceKind::Torpedo:
        return labels.torpedo;
    default:
        return none;
    }
}

std::string localizedOrKey(const std::string& key)
{
    const auto& strings = getLocaleStrings().getStrings();
    const auto it = strings.find(key);
    return it == strings.end() ? key : it->second;
}

void loadHudStrings(CStructuredDataText& reader, CLocaleStrings& table)
{
    // Strings are read in pairs, key before text, and the section's end is tested only between
    // pairs.
    while (!reader.atSectionEnd()) {
        std::string key = reader.readString();
        std::string text = reader.readString();
        table.set(key, text);
    }
}

void applyHudLabels(const CLocaleStrings& table, CHudLabels& labels)
{
    const auto& strings = table.getStrings();
    // A key the table lacks leaves its label as it was: with no "torpedo" entry, labels.torpedo
    // keeps its earlier text.
    const auto take = [&strings](const char* key, std::string& label) {
        const auto it = strings.find(key);
        if (it != strings.end())
            label = it->second;
    };
    take("rocket", labels.rocket);
    take("bomb", labels.bomb);
    take("torpedo", labels.torpedo);
    take("status", labels.status);
    take("life", labels.life);
}
