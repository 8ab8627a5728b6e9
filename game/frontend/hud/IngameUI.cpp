#include "game/frontend/hud/IngameUI.h"

#include "game/frontend/hud/HudLabels.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/hud/SwitchableDevices.h"
#include "game/objects/base/GameWorld.h"

#include "engine/render/shell/LocaleStrings.h"

namespace {

JIngameUI* currentHud = nullptr;

} // namespace

JIngameUI::JIngameUI() = default;

JIngameUI::~JIngameUI()
{
    if (currentHud == this)
        currentHud = nullptr;
}

void JIngameUI::setMissionTimer(int ms)
{
    missionTimerMs = ms;
    IGameWorld* world = getGameWorld();
    missionTimerSetAt = world ? world->gameTimeMs() : 0;
}

void JIngameUI::showMissionTimer(int ms)
{
    if (panel)
        panel->showTimer(ms);
}

void JIngameUI::setActiveSight(int type)
{
    if (panel)
        panel->setActiveSight(type);
}

JIngameUI* getCurrentHud() { return currentHud; }
void setCurrentHud(JIngameUI* hud) { currentHud = hud; }

CHudLabels& getHudLabels()
{
    static CHudLabels labels;
    return labels;
}

const std::string& getSightLabel(int type)
{
    static const std::string none;
    const CHudLabels& labels = getHudLabels();
    switch (type) {
    case 1:
        return labels.bomb;
    case 2:
        return labels.rocket;
    case 3:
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
