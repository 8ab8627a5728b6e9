#include "game/frontend/hud/WideScreen.h"

#include "engine/core/math/BoundingBox.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/ui/image/PSDLayerImage.h"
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

CRefPtr<JWideScreen>& globalWideScreen = Brak::makeExitHeld<CRefPtr<JWideScreen>>();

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

// How far inside a pixel centre an edge must pass to be sure of it.
constexpr float kEdge = 0.01f;

// Whether the node and every group above it up to the scene root show.
bool shownInScene(Brak::JNode& node)
{
    Brak::JNode* at = &node;
    for (; at->getParent(); at = at->getParent())
        if (!at->isVisible())
            return false;
    return at->isVisible() && at == Brak::getSceneRoot().get();
}

// The span of rows [first, last) that the sheet's image covers on the back
// buffer, when it is opaque and spans the whole width. A layered image maps its
// pixels to clip space through its world matrix alone.
bool opaqueRows(Brak::JPictureSheet& sheet, int width, int height, float& first, float& last)
{
    auto* layer = dynamic_cast<Brak::JPSDLayerImage*>(sheet.getImage().get());
    if (!layer || layer->multiply || layer->opacity != 255 ||
        layer->requestedFormat != Brak::JPictureSheetImage::FormatX8R8G8B8 || !shownInScene(sheet))
        return false;
    const Brak::JPictureSheetImage::CRect box = layer->drawnRect();
    const Brak::CMatrix& m = sheet.getWorldMatrix();
    // Screen position of a point of the sheet; pixel centres sit on
    // integer coordinates.
    auto screen = [&](float x, float y) {
        const float w = x * m._14 + y * m._24 + m._44;
        const float cx = (x * m._11 + y * m._21 + m._41) / w, cy = (x * m._12 + y * m._22 + m._42) / w;
        return std::pair{(cx + 1.0f) * float(width) * 0.5f, (1.0f - cy) * float(height) * 0.5f};
    };
    const auto [x0, y0] = screen(box.left, box.top);
    const auto [x1, y1] = screen(box.right, box.bottom);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return false;
    if (std::min(x0, x1) > 0.0f || std::max(x0, x1) <= float(width - 1) + kEdge)
        return false;
    first = std::min(y0, y1);
    last = std::max(y0, y1);
    return true;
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

void JWideScreen::skip()
{
    if (shown || started)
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

bool JWideScreen::hiddenRows(int width, int height, int& top, int& bottom)
{
    top = 0;
    bottom = height;
    float first = 0.0f, last = 0.0f;
    // A pixel is drawn when the bar covers its centre (on integer
    // coordinates); the row at a bar's inner edge is left to the scene, its
    // colour being filtered. A bar short of the screen's edge hides no row
    // that a rectangle could leave out.
    if (opaqueRows(*topBar, width, height, first, last) && first <= 0.0f)
        top = std::clamp(int(std::floor(last - kEdge)), 0, height);
    if (opaqueRows(*bottomBar, width, height, first, last) && last > float(height - 1) + kEdge)
        bottom = std::clamp(int(std::ceil(first + kEdge)) + 1, top, height);
    return top > 0 || bottom < height;
}

void setWideScreen(JWideScreen* wideScreen) { globalWideScreen = wideScreen; }

JWideScreen* getWideScreen() { return globalWideScreen.get(); }

void showSubtitle(const std::string& text)
{
    if (globalWideScreen)
        globalWideScreen->setSubtitle(text);
}
