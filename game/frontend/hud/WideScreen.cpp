#include "game/frontend/hud/WideScreen.h"

#include "engine/core/math/BoundingBox.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/image/TextSheet.h"
#include "game/frontend/hud/HudImageError.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/pilots/AutoPilot.h"

#include <algorithm>
#include <cmath>

using Brak::CRefPtr;
using Brak::CVector3;

namespace {

const char* const kImageName = "ui/game/widescreen.psd";

CRefPtr<JWideScreen> globalWideScreen;

float sheetHeight(Brak::JPictureSheet& sheet)
{
    Brak::CBoundingBox<float> box;
    sheet.getSheetBounds(box);
    return box.max.y - box.min.y;
}

JAircraft* playerAircraft()
{
    IGameWorld* world = getGameWorld();
    JGameObject* player = world ? world->playerAircraft() : nullptr;
    return player && player->kind == ObjectKind::Aircraft ? dynamic_cast<JAircraft*>(player) : nullptr;
}

JAutoPilot* playerPilot()
{
    JAircraft* aircraft = playerAircraft();
    return aircraft ? aircraft->getPilot() : nullptr;
}

// v without its y component, normalised; null when (nearly) vertical.
bool horizontal(CVector3<float> v, CVector3<float>& out)
{
    v.y = 0.0f;
    const float length = v.getLength();
    if (!(length >= 1e-5f))
        return false;
    out = v * (1.0f / length);
    return true;
}

// The direction a held aircraft flies in: along its velocity, level; for a
// standing or climbing aircraft along its nose, level; else north.
CVector3<float> levelHeading(JAircraft& aircraft)
{
    CVector3<float> heading;
    if (horizontal(aircraft.getFlightVelocity(), heading) || horizontal(aircraft.getForward(), heading))
        return heading;
    return CVector3<float>(0.0f, 0.0f, 1.0f);
}

} // namespace

JWideScreen::JWideScreen()
{
    CRefPtr<Brak::JScene> scene = Brak::loadScene(kImageName, nullptr);
    CRefPtr<Brak::JTextSheet> text;
    CRefPtr<Brak::JPictureSheet> top, bottom;
    namingHudImage(kImageName, [&] {
        text = Brak::findTextSheet(*scene, "subtitle");
        top = Brak::findPictureSheet(*scene, "top_black");
        bottom = Brak::findPictureSheet(*scene, "bot_black");
    });
    addChild(scene.get());
    attachChild(*scene);

    subtitle = text.get();
    Brak::setSheetText(subtitle, true, "");
    subtitle->setVisible(false);
    topBar = top.get();
    bottomBar = bottom.get();
    topHeight = sheetHeight(*topBar);
    bottomHeight = sheetHeight(*bottomBar);
    setVisible(false);
}

JWideScreen::~JWideScreen() { onStateChanged.removeAllHandlers(); }

void JWideScreen::layoutBars()
{
    const float limit = direction == 1 ? float(kSlideInMs) : float(kSlideOutMs);
    const float f = 1.0f - float(position) / limit;
    topBar->setTransform(Brak::CMatrix::createTranslation(CVector3<float>(0.0f, -f * topHeight, 0.0f)));
    bottomBar->setTransform(Brak::CMatrix::createTranslation(CVector3<float>(0.0f, f * bottomHeight, 0.0f)));
}

void JWideScreen::start(bool lock)
{
    lockPlayer = lock;
    direction = 1;
    position = 0;
    started = true;
    subtitleTime = 0;
    layoutBars();
    setVisible(true);
    if (!lockPlayer)
        return;
    JAircraft* aircraft = playerAircraft();
    JAutoPilot* pilot = aircraft ? aircraft->getPilot() : nullptr;
    if (!pilot)
        return;
    pilot->setAcceptedLevel(0);
    JAutoPilot::CCommand command;
    command.type = 1;
    command.throttleMode = 2;
    command.vector = levelHeading(*aircraft);
    command.targetSpeed = 0.0f;
    command.last = 0;
    pilot->setDestination(command, 0);
    pilot->setAutopilot(true, 0);
}

void JWideScreen::update()
{
    JGroup::update();
    if (direction == 0)
        return;
    const int limit = direction == 1 ? kSlideInMs : kSlideOutMs;
    const int elapsed = std::max(Brak::getFrameElapsed(), 0);
    position = std::clamp(position + direction * elapsed, 0, limit);
    layoutBars();
    if (direction == 1 && position >= kSlideInMs) {
        subtitle->setVisible(true);
        onStateChanged.raise(true);
        shown = true;
        direction = 0;
    } else if (direction == -1 && position <= 0) {
        if (shown || started)
            endScene();
        direction = 0;
    }
}

void JWideScreen::stop()
{
    if (shown)
        endScene();
}

void JWideScreen::endScene()
{
    setVisible(false);
    onStateChanged.raise(false);
    if (lockPlayer)
        if (JAutoPilot* pilot = playerPilot()) {
            pilot->setAcceptedLevel(15);
            pilot->setAutopilot(false, 0);
        }
    direction = 0;
    position = 0;
    lockPlayer = false;
    shown = false;
    started = false;
    layoutBars();
}

void JWideScreen::clearSubtitle()
{
    subtitle->setVisible(false);
    Brak::setSheetText(subtitle, true, "");
    subtitleTime = -1;
    direction = -1;
    position = kSlideOutMs;
    layoutBars();
}

void JWideScreen::setSubtitle(const std::string& text) { Brak::setSheetText(subtitle, true, text); }

void setWideScreen(JWideScreen* wideScreen) { globalWideScreen = wideScreen; }

JWideScreen* getWideScreen() { return globalWideScreen.get(); }

void showSubtitle(const std::string& text)
{
    if (globalWideScreen)
        globalWideScreen->setSubtitle(text);
}
