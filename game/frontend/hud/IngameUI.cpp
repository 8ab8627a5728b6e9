#include "game/frontend/hud/IngameUI.h"

#include "game/frontend/hud/HudColour.h"
#include "game/frontend/hud/HudImageError.h"
#include "game/frontend/hud/HudLabels.h"
#include "game/frontend/hud/HudPlacement.h"
#include "game/frontend/hud/HudText.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/hud/SwitchableDevices.h"
#include "game/frontend/hud/WideScreen.h"
#include "game/frontend/widgets/MovingText.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/clock/SubClock.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/runtime/QVGame.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/settings/QuickFlight.h"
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

namespace {

int lastUpdateTime = 0;
// Shifted left each frame with the key's down bit in bit 0.
std::uint32_t f10History = 0;
std::uint32_t f11History = 0;
std::uint32_t f12History = 0;

CRefPtr<Brak::JValue<_com_ptr_t<ID3DXFont>>>& debugFont()
{
    static CRefPtr<Brak::JValue<_com_ptr_t<ID3DXFont>>> font;
    return font;
}

constexpr const char* kMainImage = "ui/game/gameinterface.psd";
constexpr float kSunStep = 0.08726647f;
constexpr float kPi = 3.1415927f;
constexpr DWORD kGreen = 0xFF00FF00;
constexpr DWORD kYellow = 0xFFFFFF00;

void addAndAttach(JGroup& parent, JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

bool keyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// True when the key went down this frame.
bool sample(std::uint32_t& history, int vk)
{
    history = (history << 1) | (keyDown(vk) ? 1u : 0u);
    return (history & 3u) == 1u;
}

int gameNow()
{
    IGameWorld* world = getGameWorld();
    return world ? world->gameTimeMs() : 0;
}

JAircraft* playerAircraft()
{
    IGameWorld* world = getGameWorld();
    JGameObject* player = world ? world->playerAircraft() : nullptr;
    return dynamic_cast<JAircraft*>(player);
}

JSubClock* subClock() { return dynamic_cast<JSubClock*>(getGameClock()); }

CRefPtr<JNode> findNode(JScene& scene, const char* name)
{
    CRefPtr<JNode> node;
    scene.findNode(name, node);
    return node;
}

// A colour path of keys over a timer, connected to the layer's colour.
CRefPtr<Brak::JPathInterpolator<CVector4<float>>>
colourPath(Brak::JAbstractValue<float>* timer, std::initializer_list<Brak::CPathKey<CVector4<float>>> keys)
{
    const std::vector<Brak::CPathKey<CVector4<float>>> list(keys);
    CRefPtr<Brak::JPath<CVector4<float>>> path(new Brak::JPath<CVector4<float>>(list.data(), list.size()));
    return CRefPtr<Brak::JPathInterpolator<CVector4<float>>>(
        new Brak::JPathInterpolator<CVector4<float>>(timer, path.get()));
}

void connectColour(JNode& node, Brak::JAbstractValue<CVector4<float>>* colour)
{
    if (auto* sheet = dynamic_cast<Brak::JPictureSheet*>(&node))
        if (Brak::JMaterial2* material = sheet->getMaterial())
            material->connectVectorParameter("color", colour);
}

CMatrix translation(float x, float y)
{
    CMatrix m = CMatrix::identity();
    m._41 = x;
    m._42 = y;
    return m;
}

} // namespace

JIngameUI::JIngameUI() : lowestFrameRate(FLT_MAX)
{
    lastUpdateTime = 0;
    if (IGameWorld* world = getGameWorld())
        world->namedFloat("bankYaw") = 1.0f;
    debugFont() = new Brak::JValue<_com_ptr_t<ID3DXFont>>(std::string("MS Sans Serif"), 10, 400, false);
}

JIngameUI::~JIngameUI() = default;

// ---------------------------------------------------------------- build

void JIngameUI::validate()
{
    // buildImage is the image the failing step reads.
    try {
        build();
    } catch (const JScene::exception& e) {
        namingHudImage(buildImage, [&e]() -> void { throw e; });
    }
}

void JIngameUI::build()
{
    IGameWorld* world = getGameWorld();
    Brak::JTerra* terrain = getWorldTerrain();
    if (!world)
        throw std::logic_error("The HUD is built without a game instance");
    if (!terrain)
        throw std::logic_error("The HUD is built without a terrain");
    built = true;

    // Fonts, the HUD layer and the main image.
    JGroup::validate();
    Brak::registerDeviceNotify(this, 0);
    createHudFonts();
    world->namedFloat("bankYaw") = 1.0f;
    hudLayer = new JGroup();
    addAndAttach(*this, hudLayer.get());
    buildImage = kMainImage;
    mainImage = Brak::loadScene("ui/game/gameinterface.psd", nullptr);
    addAndAttach(*hudLayer, mainImage.get());

    buildLocalisation();

    // The instrument panel and the radar, as the pilot's settings want them.
    const CGameSettings& pilot = getGameSettings();
    panel = new JSwitchableDevices(*mainImage);
    addAndAttach(*mainImage, panel.get());
    radar = new JRadar(*mainImage);
    addAndAttach(*mainImage, radar.get());
    if (JQVGame* game = getCurrentGame())
        radar->hookDisabled(game->OnGODisabled);
    radar->setVisible(!pilot.LightPanel);
    panel->setLightPanel(pilot.LightPanel);

    // The bomb view, once the player control is set up.
    JGameControl* control = JGameControl::getCurrent();
    if (control)
        control->ensureValid();
    buildBombView();

    // The black overlay for fades.
    buildImage = "ui/game/black.psd";
    overlayImage = Brak::loadScene("ui/game/black.psd", nullptr);
    blackOverlay = findNode(*overlayImage, "black");
    addAndAttach(*this, overlayImage.get());

    // The final screen, the message lines and the letterbox.
    buildFinalScreen();
    messages = new JMessageManager(*mainImage);
    setMessageManager(messages.get());
    addAndAttach(*hudLayer, messages.get());
    wideScreen = new JWideScreen();
    setWideScreen(wideScreen.get());
    addAndAttach(*this, wideScreen.get());
    wideScreenHook = wideScreen->onStateChanged.hook([this](bool on) { onWideScreenStateChanged(on); });

    // The target marker, when aiming help is on.
    if (pilot.AimOn) {
        buildImage = "ui/game/cur_target.psd";
        CRefPtr<JScene> cursor = Brak::loadScene("ui/game/cur_target.psd", nullptr);
        CRefPtr<JNode> frame = findNode(*cursor, "frame");
        Brak::cloneObject(frame.get(), targetMarker, nullptr);
        addAndAttach(*mainImage, targetMarker.get());
    }

    // The gun sight and its two target rings.
    buildImage = kMainImage;
    bigAim = findNode(*mainImage, "big_aim");
    bigAim->setVisible(true);
    buildImage = "ui/game/gunaim.psd";
    CRefPtr<JScene> gunAim = Brak::loadScene("ui/game/gunaim.psd", nullptr);
    bigTarget = findNode(*gunAim, "big target");
    smallTarget = findNode(*gunAim, "small target");
    bigTarget->setVisible(true);
    smallTarget->setVisible(true);
    addAndAttach(*hudLayer, gunAim.get());
    if (JGroup* holder = bigTarget->getParent()) {
        gunAimInverse = holder->getWorldMatrix();
        gunAimBase = gunAimInverse.getInverse();
    }

    // The silhouette, the debug viewer and the main message.
    if (!silhouette && !silhouetteAbsent)
        buildSilhouette();
    if (Brak::getProgramGlobals().viewerEnable)
        buildViewer();
    buildImage = kMainImage;
    mainMessage = findNode(*mainImage, "main_message");
    mainMessageShadow = findNode(*mainImage, "main_message_shadow");
    mainMessage->setVisible(false);
    mainMessageShadow->setVisible(false);

    // Listen to camera modes, scores and bonuses; show the counts now.
    Scores::CMissionResults& results = Scores::getMissionResults();
    if (control)
        cameraModeHook = control->onCameraModeChanged.hook([this](int m, int m0) { onCameraModeChanged(m, m0); });
    scoresHook = results.OnScoresChanged.hook([this](float o, float n) { onScoresChanged(o, n); });
    bonusHook = results.OnBonusChanged.hook([this](int k, int o, int n) { onBonusChanged(k, o, n); });
    for (int kind = 0; kind <= 5; ++kind)
        panel->setCounter(kind, results.getBonusCount(kind));
    // The score the flight starts with shows before anything changes it.
    onScoresChanged(0.0f, results.getTotalScores());

    // The mission timer's start, the frame ring capture, skipping allowed.
    missionTimerSetAt = gameNow();
    const Brak::CProgramGlobals& globals = Brak::getProgramGlobals();
    if (globals.frameRingCapture && globals.bufferFramesPerSecond > 0 && globals.bufferDuration > 0)
        Brak::startFrameBuffer(globals.bufferDuration * globals.bufferFramesPerSecond / 1000,
                               1000 / globals.bufferFramesPerSecond);
    world->setNamedFlag("noskip", false);
}

void JIngameUI::buildLocalisation()
{
    CLocaleStrings& table = getLocaleStrings();
    if (Brak::resourceFileExists("Locale/gameui.txt", nullptr)) {
        CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, "Locale/gameui.txt", nullptr);
        CStructuredDataText reader(file.get());
        loadHudStrings(reader, table);
    }
    for (const auto& [name, node] : mainImage->namedNodes) {
        auto* sheet = dynamic_cast<Brak::JTextSheet*>(node.get());
        if (!sheet || !sheet->getTextImage())
            continue;
        const auto it = table.getStrings().find(sheet->getTextImage()->text);
        if (it != table.getStrings().end())
            Brak::setSheetText(sheet, true, it->second);
    }
    applyHudLabels(table, getHudLabels());
}

void JIngameUI::buildBombView()
{
    bombView = new JBombView();
    addAndAttach(*mainImage, bombView.get());
    CVector3<float> low(0, 0, 0), high(0, 0, 0);
    // The layer only marks the viewport's place.
    CRefPtr<JNode> place = findNode(*mainImage, "bombview");
    sheetBounds(*place, low, high);
    place->setVisible(false);
    bombViewport = new Brak::JViewport();
    bombViewport->setClearDepth(1.0f);
    // The viewport's min corner is the lower left one as its frame maps it
    // to the screen; the image's rows run downward, so that is (x0, y1).
    bombViewport->setPosition(D3DXVECTOR2(low.x, high.y));
    bombViewport->setSize(D3DXVECTOR2(high.x - low.x, low.y - high.y));
    addAndAttach(*bombView, bombViewport.get());
    for (const char* name : {"bombview_aim", "bombview_frame"})
        reparentNode(*findNode(*mainImage, name), *bombView, true);
    if (JGameControl* control = JGameControl::getCurrent())
        control->setViewport(bombViewport.get());
    // Drawn by the viewport, updated by its own parent.
    bombViewport->addChild(getWorldTerrain());
}

void JIngameUI::buildFinalScreen()
{
    buildImage = "ui/game/widescreen.psd";
    CRefPtr<JScene> screen = Brak::loadScene("ui/game/widescreen.psd", nullptr);
    CRefPtr<Brak::JTextSheet> sheet;
    screen->find("finalText", sheet);
    Brak::setSheetText(sheet.get(), true, getLocalizedString("finalText"));
    finalText = new JMovingText(*screen, "finalText", 520, 40);
    finalText->setVisible(false);

    emblem = new JGroup();
    emblem->setVisible(false);
    overlayImage->insertChildAt(emblem.get(), 0);
    overlayImage->attachChild(*emblem);
    CRefPtr<JNode> raf = findNode(*screen, "RAF");
    CRefPtr<JNode> rays1 = findNode(*screen, "rays1");
    CRefPtr<JNode> rays2 = findNode(*screen, "rays2");
    reparentNode(*raf, *emblem, true);
    for (JNode* rays : {rays1.get(), rays2.get()}) {
        rays->setVisible(true);
        if (JGroup* parent = rays->getParent())
            parent->removeChild(rays);
        emblem->insertChildAt(rays, 0);
        emblem->attachChild(*rays);
    }

    emblemClock = new Brak::JAlpha(1, 26000, 0);
    emblemClock->setRunning(false);
    const CVector4<float> clear(1, 1, 1, 0), opaque(1, 1, 1, 1);
    connectColour(*raf, colourPath(emblemClock.get(), {{0.0f, clear}, {0.6f, clear}, {0.75f, opaque}}).get());
    CRefPtr<Brak::JPathInterpolator<CVector4<float>>> appear =
        colourPath(emblemClock.get(), {{0.0f, clear}, {0.75f, clear}, {0.9f, opaque}});
    const CVector4<float> dim(1, 1, 1, 0.3f), bright(1, 1, 1, 0.8f);
    CRefPtr<Brak::JAlpha> pulse1(new Brak::JAlpha(0, 3000, 0));
    CRefPtr<Brak::JAlpha> pulse2(new Brak::JAlpha(0, 3000, 0));
    CRefPtr<JMulColor> colour1(
        new JMulColor(appear.get(), colourPath(pulse1.get(), {{0.0f, dim}, {0.5f, bright}, {1.0f, dim}}).get()));
    CRefPtr<JMulColor> colour2(
        new JMulColor(appear.get(), colourPath(pulse2.get(), {{0.0f, bright}, {0.5f, dim}, {1.0f, bright}}).get()));
    connectColour(*rays1, colour1.get());
    connectColour(*rays2, colour2.get());
}

void JIngameUI::buildSilhouette()
{
    buildImage = "ui/game/planes.psd";
    CRefPtr<JScene> planes = Brak::loadScene("ui/game/planes.psd", nullptr);
    addAndAttach(*hudLayer, planes.get());
    std::string type = getQuickFlightSettings().userAircraft;
    if (type.empty())
        type = getFlightSettings().aircraftName;
    if (!planes->namedNodes.count(type)) {
        silhouetteAbsent = true;
        return;
    }
    CRefPtr<JNode> layer = findNode(*planes, type.c_str());
    silhouette = new JGroup();
    if (JGroup* parent = layer->getParent())
        addAndAttach(*parent, silhouette.get());
    reparentNode(*layer, *silhouette, true);
    reparentNode(*findNode(*planes, "frame"), *silhouette, true);
    for (int i = 1;; ++i) {
        const std::string name = type + "_tow_p" + std::to_string(i);
        if (!planes->namedNodes.count(name))
            break;
        CRefPtr<JNode> tow = findNode(*planes, name.c_str());
        reparentNode(*tow, *silhouette, tow->isVisible());
        towPositions.push_back(tow);
    }
    if (JAircraft* aircraft = playerAircraft())
        towerHook = aircraft->onTowerSwitch.hook([this] { onTowerSwitch(); });
}

void JIngameUI::buildViewer()
{
    if (IGameClock* clock = getGameClock())
        clock->setSpeed(0.0f);
    viewerCamera = new Brak::JCamera(2.0943952f, 0.5f, 40000.0f);
    if (Brak::JViewport* viewport = getFlightViewport())
        viewport->setCamera(viewerCamera.get());
    viewerOrbit = new Brak::JOrbitController();
    viewerMatrix = new Brak::JValue<CMatrix>(CMatrix::identity());
    CRefPtr<Brak::JMulValue<CMatrix, CMatrix, CMatrix>> transform(new Brak::JMulValue<CMatrix, CMatrix, CMatrix>());
    transform->connectFirst(viewerOrbit.get());
    transform->connectSecond(viewerMatrix.get());
    viewerCamera->connectTransform(transform.get());
    viewerRecord = CViewerRecord{viewerCamera.get(), viewerMatrix.get(), nullptr};
    setViewer(&viewerRecord);
}

void JIngameUI::invalidate()
{
    wideScreenHook.unhook();
    towerHook.unhook();
    cameraModeHook.unhook();
    scoresHook.unhook();
    bonusHook.unhook();
    if (built) {
        Brak::unregisterDeviceNotify(this, 0);
        // Out of the device's registry until it draws again.
        if (debugFont())
            debugFont()->setInvalid(true);
        if (getMessageManager() == messages.get())
            setMessageManager(nullptr);
        if (getWideScreen() == wideScreen.get())
            setWideScreen(nullptr);
        if (getViewer() == &viewerRecord)
            setViewer(nullptr);
        if (bombViewport)
            while (bombViewport->getChildCount() != 0)
                bombViewport->removeChildAt(0);
        // The build moves layers out of these images: a rebuild reads them
        // afresh.
        for (const char* name : {"ui/game/gameinterface.psd", "ui/game/black.psd", "ui/game/widescreen.psd",
                                 "ui/game/gunaim.psd", "ui/game/planes.psd"})
            Brak::uncacheScene(name);
    }
    JGroup::invalidate();
    while (getChildCount() != 0)
        removeChildAt(0);
    panel = nullptr;
    radar = nullptr;
    hudLayer = nullptr;
    bigAim = nullptr;
    bombView = nullptr;
    targetMarker = nullptr;
    bigTarget = smallTarget = nullptr;
    mainImage = nullptr;
    bombViewport = nullptr;
    blackOverlay = nullptr;
    finalText = nullptr;
    emblem = nullptr;
    emblemClock = nullptr;
    mainMessage = mainMessageShadow = nullptr;
    wideScreen = nullptr;
    messages = nullptr;
    overlayImage = nullptr;
    if (bonusSound && bonusSound->getParent())
        bonusSound->getParent()->removeChild(bonusSound.get());
    bonusSound = nullptr;
    aircraftInfo = nullptr;
    built = false;
}

// ---------------------------------------------------------------- game start

void JIngameUI::onGameStart()
{
    JAircraft* aircraft = playerAircraft();
    onGameStart(aircraft);
}

void JIngameUI::onGameStart(IAircraftInfo* info)
{
    ensureValid();
    aircraftInfo = info;
    JGameControl* control = JGameControl::getCurrent();
    panel->setLightPanel(getGameSettings().LightPanel);
    bombView->setVisible(control && control->isBombViewShown());
    radar->setVisible(control && control->isRadarShown());
    onCameraModeChanged(control ? control->getCameraMode() : numberOf(CameraMode::Chase), kNoPreviousMode);
}

// ---------------------------------------------------------------- IPlayerHud

void JIngameUI::showMessage(const std::string& text, std::uint32_t argb) { ::showMessage(text, argb); }

void JIngameUI::showCheatMessage(const std::string& text, float) { ::showMessage(text, 0xFFFFFFFF); }

void JIngameUI::showSubtitle(const std::string& text) { ::showSubtitle(text); }

bool JIngameUI::isWideScreenShown() { return wideScreen && wideScreen->isShown(); }

bool JIngameUI::hideWideScreen()
{
    JSimManager* flight = getSimManager();
    if (flight && (flight->getEndState() != JSimManager::EndState::None || flight->isUserControlLocked()))
        return false;
    if (holdTime != 0)
        return false;
    if (wideScreen)
        wideScreen->stop();
    return true;
}

void JIngameUI::setLightPanel(int mode)
{
    if (panel)
        panel->setLightPanel(mode != 0);
}

void JIngameUI::showRadar(bool on)
{
    if (radar)
        radar->setVisible(on);
}

void JIngameUI::showBombView(bool on)
{
    if (bombView)
        bombView->setVisible(on);
}

void JIngameUI::skipMessageFades() { ::skipMessageFades(); }

void JIngameUI::setMessageFadesRunning(bool on) { ::setMessageFadesRunning(on); }

void JIngameUI::setMissionTimer(int ms)
{
    missionTimerMs = ms;
    missionTimerSetAt = gameNow();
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

void JIngameUI::showWideScreen(bool lockPlayer)
{
    if (hudLayer)
        hudLayer->setVisible(false);
    if (wideScreen)
        wideScreen->start(lockPlayer);
}

void JIngameUI::showWideScreenFaded()
{
    ::showSubtitle("");
    holdTime = std::int64_t(Brak::getClock().getTime()) + kFadeMs;
    if (wideScreen && !wideScreen->isShown()) {
        if (hudLayer)
            hudLayer->setVisible(false);
        wideScreen->start(true);
    }
    if (blackOverlay) {
        fadeNode(*blackOverlay, true, true, kFadeMs);
        blackOverlay->setVisible(true);
    }
}

void JIngameUI::fadeScreen(bool show, int ms)
{
    if (!blackOverlay)
        return;
    if (show) {
        fadeNode(*blackOverlay, true, true, ms);
        blackOverlay->setVisible(true);
    } else {
        CRefPtr<Brak::JAbstractValue<bool>> hold = fadeNode(*blackOverlay, true, false, ms);
        blackOverlay->connectVisible(hold.get());
    }
}

CNativeEvent<bool>* JIngameUI::wideScreenStateEvent() { return wideScreen ? &wideScreen->onStateChanged : nullptr; }

int JIngameUI::subtitleTime() { return wideScreen ? wideScreen->getSubtitleTime() : -1; }

void JIngameUI::clearSubtitle()
{
    if (wideScreen)
        wideScreen->clearSubtitle();
}

// ---------------------------------------------------------------- handlers

void JIngameUI::onCameraModeChanged(int newNumber, int previousNumber)
{
    const CameraMode mode = cameraModeFrom(newNumber);
    const CameraMode previous = cameraModeFrom(previousNumber);
    if (bigAim)
        bigAim->setVisible(mode == CameraMode::Cockpit || mode == CameraMode::Tower);
    if (!towPositions.empty() && silhouette) {
        if (mode == CameraMode::Tower) {
            silhouette->setVisible(true);
            onTowerSwitch();
        } else {
            silhouette->setVisible(false);
        }
    }
    JSimManager* flight = getSimManager();
    JAircraft* aircraft = playerAircraft();
    if (flight && getGameWorld() && aircraft && aircraft->model) {
        JNode* node = aircraft->model.get();
        if (mode == CameraMode::Cockpit) {
            flight->addQueryExclusion(node);
        } else {
            node->setFlagBits(2, 0xFFFFFFFFu, 0, 3);
            flight->removeQueryExclusion(node);
        }
    }
    const bool cinematic = mode == CameraMode::Point || mode == CameraMode::Target;
    const bool wasCinematic = previous == CameraMode::Point || previous == CameraMode::Target;
    if (cinematic && !wasCinematic) {
        if (hudLayer)
            hudLayer->setVisible(false);
        if (wideScreen)
            wideScreen->start(true);
    } else if (wasCinematic && !cinematic && holdTime == 0) {
        if (wideScreen)
            wideScreen->clearSubtitle();
    }
}

void JIngameUI::onTowerSwitch()
{
    JAircraft* aircraft = playerAircraft();
    const int current = aircraft ? aircraft->getCurrentTowerIndex() : -1;
    for (std::size_t i = 0; i < towPositions.size(); ++i)
        towPositions[i]->setVisible(int(i) == current);
}

void JIngameUI::onScoresChanged(float, float newScore)
{
    if (!panel)
        return;
    const int v = int(roundHalfEven(newScore));
    panel->scores.setValue(v);
    panel->lightScores.setValue(v);
}

void JIngameUI::onBonusChanged(int kind, int oldCount, int newCount)
{
    if (newCount > oldCount && kind != 5 && holdTime <= 0) {
        if (bonusSound && bonusSound->getParent())
            bonusSound->getParent()->removeChild(bonusSound.get());
        bonusSound = nullptr;
        if (JGameSound3D* sound = createGameSound("bonus", nullptr)) {
            CRefPtr<Brak::JSceneGraphObject> copy;
            Brak::cloneTemplate(sound, copy, nullptr);
            CRefPtr<JNode> clone(dynamic_cast<JNode*>(copy.get()));
            IGameWorld* world = getGameWorld();
            if (clone && world && world->group()) {
                bonusSound = clone;
                addAndAttach(*world->group(), clone.get());
                clone->setVisible(true);
                if (auto* played = dynamic_cast<JGameSound3D*>(clone.get()))
                    played->setLooping(false);
            }
        }
    }
    if (panel)
        panel->setCounter(kind, newCount);
}

void JIngameUI::onWideScreenStateChanged(bool on)
{
    JGameControl* control = JGameControl::getCurrent();
    if (on) {
        if (control)
            control->setControlDisabled(true);
        if (hudLayer)
            hudLayer->setVisible(false);
        JSimManager* flight = getSimManager();
        if (flight && flight->isUserControlLocked())
            fadeScreen(true, kFadeMs);
    } else {
        if (hudLayer)
            hudLayer->setVisible(true);
        if (control)
            control->setControlDisabled(false);
    }
}

// ---------------------------------------------------------------- update

void JIngameUI::update()
{
    JGroup::update();
    const int now = gameNow();
    gameTimeStep = now - lastUpdateTime;
    lastUpdateTime = now;
    ensureValid();

    // Capture and sun keys; nothing more while the debug viewer runs.
    if (Brak::getProgramGlobals().captureTools)
        runCaptureKeys();
    if (isCheatOn(CheatSunMoving))
        runSunKeys();
    if (Brak::getProgramGlobals().viewerEnable)
        return;

    // The mission countdown.
    if (missionTimerMs > 0) {
        missionTimerMs -= now - missionTimerSetAt;
        showMissionTimer(missionTimerMs);
        missionTimerSetAt = now;
    }

    if (getQuickFlightSettings().debugInfo)
        runDebugKeys();

    // The panel's readings, the gun sight and the target marker (the radar
    // updates as the main image's child).
    if (aircraftInfo) {
        JSwitchableDevices::CReadings readings;
        IMissionState* state = getMissionState();
        readings.progress = state ? state->progress() : 0.0f;
        readings.attitude = aircraftInfo->getAttitudeAngle();
        readings.roll = aircraftInfo->getRollAngle();
        readings.altitude = aircraftInfo->getAltitude();
        readings.speedKmh = aircraftInfo->getSpeedKmh();
        readings.throttle = aircraftInfo->getThrottle();
        readings.lifePercent = aircraftInfo->getLifePercent();
        readings.weaponCount = aircraftInfo->getWeaponCount();
        // Standing still on its own field the aircraft is repaired and
        // re-armed; the panel shows how far that has come.
        if (auto* aircraft = dynamic_cast<JAircraft*>(aircraftInfo)) {
            readings.standing = aircraft->velocity.getLengthSquared() == 0.0f;
            readings.recovering = aircraft->repairing;
            readings.recoverProgress = aircraft->repairProgress;
        }
        panel->update(readings);
        updateGunAim();
        if (targetMarker)
            updateTargetMarker();
    }

    // The final sequence, the warning, the lowest frame rate.
    if (holdTime > 0)
        runFinalSequence();
    runWarning();
    // The engine frame's step (-1 outside a frame move).
    if (const int frameStep = Brak::getFrameElapsed(); frameStep > 0) {
        const float rate = 1000.0f / float(frameStep);
        if (rate < lowestFrameRate)
            lowestFrameRate = rate;
    }
}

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

void JIngameUI::updateGunAim()
{
    if (!bigTarget || !smallTarget)
        return;
    const CVector3<float> p = aircraftInfo->getPosition();
    const CVector3<float> f = aircraftInfo->getVelocity();
    Brak::JTerra* terrain = getWorldTerrain();
    const float h = terrain ? terrain->getHeight(p.x, p.z) : 0.0f;
    JAircraft* aircraft = playerAircraft();
    JGameControl* control = JGameControl::getCurrent();
    const CameraMode mode = control ? control->cameraMode() : CameraMode::Chase;
    const bool hidden =
        (aircraft && aircraft->lifeState == LifeState::Disabled) || p.y - h <= 3.0f || mode != CameraMode::Chase;
    const auto place = [this, hidden](JNode& mark, const CVector3<float>& point) {
        const std::optional<CVector3<float>> s = hidden ? std::nullopt : projectToScreen(point, true);
        if (!s) {
            mark.setVisible(false);
            return;
        }
        // The projected point in device units through the group's frame:
        // (x 512, -y 384) pixels in the HUD image.
        CMatrix m = gunAimInverse * translation(s->x, s->y) * gunAimBase;
        snapToPixel(m);
        mark.setTransform(m);
        mark.setVisible(true);
    };
    place(*bigTarget, p + f * 30.0f);
    place(*smallTarget, p + f * 1000.0f);
}

void JIngameUI::updateTargetMarker()
{
    JAircraft* aircraft = playerAircraft();
    JGameControl* control = JGameControl::getCurrent();
    const CameraMode mode = control ? control->cameraMode() : CameraMode::Chase;
    JGameObject* target = nullptr;
    JGameObject::JSubObject* part = nullptr;
    JTower* tower = aircraft && mode == CameraMode::Tower ? aircraft->getCurrentTower() : nullptr;
    if (tower && tower->getGun()) {
        target = tower->getGun()->getTarget();
        part = tower->getGun()->getTargetPart();
    } else if (aircraft) {
        target = static_cast<JGameObject*>(aircraft)->getTarget();
        part = aircraft->getTargetSubObject();
    }
    if (!target) {
        targetMarker->setVisible(false);
        return;
    }
    CVector3<float> point = target->position;
    if (auto* other = dynamic_cast<JAircraft*>(target)) {
        point = other->getAimingPoint();
    } else if (part && part->node) {
        const CMatrix& m = part->node->getWorldMatrix();
        point = CVector3<float>(m._41, m._42, m._43);
    }
    bool shown = mode == CameraMode::Tower;
    if (!shown && (mode == CameraMode::Chase || mode == CameraMode::Cockpit)) {
        const CVector3<float> f = aircraftInfo->getVelocity();
        Brak::JCamera* camera = getHudCamera();
        if (camera) {
            const CMatrix& c = camera->getWorldMatrix();
            shown = f.x * c._31 + f.y * c._32 + f.z * c._33 > 0.0f;
        }
    }
    const std::optional<CVector3<float>> s = shown ? projectToScreen(point, true) : std::nullopt;
    if (!s) {
        targetMarker->setVisible(false);
        return;
    }
    // A point off the screen (a target close beside the camera projects
    // far out) keeps the marker on the screen's edge.
    const float x = std::clamp(s->x, -1.0f, 1.0f), y = std::clamp(s->y, -1.0f, 1.0f);
    targetMarker->setTransform(translation(std::floor(x * 512.0f + 0.5f), std::floor(y * -384.0f + 0.5f)));
    targetMarker->setVisible(true);
}

void JIngameUI::runFinalSequence()
{
    if (bonusSound) {
        if (bonusSound->getParent())
            bonusSound->getParent()->removeChild(bonusSound.get());
        bonusSound = nullptr;
    }
    if (!finalText)
        return;
    IGameClock* clock = getGameClock();
    Brak::JTerra* terrain = getWorldTerrain();
    if (std::int64_t(Brak::getClock().getTime()) >= holdTime && !finalText->isVisible()) {
        if (clock)
            clock->setSpeed(0.0f);
        JGameSound3D::setAllEnabled(false);
        finalText->setVisible(true);
        if (Brak::JHorizon* sky = getWorldSky())
            sky->setWeather("broken1");
        if (JQVGame* game = getCurrentGame())
            if (JGameSound3D* battle = game->getBattleSound())
                battle->setVisible(false);
        if (JSimManager* flight = getSimManager())
            flight->onReposUser.raise();
        finalText->reset();
        if (terrain)
            terrain->setVisible(false);
    } else if (finalText->isVisible() && finalText->getCycles() >= 1) {
        if (terrain)
            terrain->setVisible(true);
        if (clock)
            clock->setSpeed(1.0f);
        holdTime = 0;
        fadeScreen(false, kFadeMs);
        if (JGameControl* control = JGameControl::getCurrent())
            control->setTargetCamera(playerAircraft(), 0, 100000.0f, 10000.0f);
        JGameSound3D::setAllEnabled(true);
        finalText->setVisible(false);
        if (emblemClock) {
            emblemClock->setTime(0);
            emblemClock->setRunning(true);
        }
        if (emblem)
            emblem->setVisible(true);
    }
}

void JIngameUI::runWarning()
{
    IMissionState* state = getMissionState();
    if (!aircraftInfo || !state || !mainMessage || !mainMessageShadow || mainMessage->isVisible())
        return;
    const CMissionCircle circle = state->missionCircle();
    const CVector3<float> p = aircraftInfo->getPosition();
    const float dx = p.x - circle.x, dz = p.z - circle.z;
    if (std::sqrt(dx * dx + dz * dz) <= circle.radius)
        return;
    const std::string& text = localizedOrKey("outOfMissionText");
    const CVector4<float> base(1, 1, 1, 1), flash(1, 0, 0, 1);
    for (JNode* node : {mainMessage.get(), mainMessageShadow.get()}) {
        Brak::setSheetText(dynamic_cast<Brak::JTextSheet*>(node), true, text);
        CRefPtr<Brak::JAbstractValue<bool>> hold = blinkNode(*node, base, flash, 6, 3000);
        node->connectVisible(hold.get());
    }
    if (radar && radar->compass)
        blinkNode(*radar->compass, base, flash, 6, 3000);
}

// ---------------------------------------------------------------- render

void JIngameUI::render(bool effectPass, Brak::IRenderContext& context)
{
    Brak::d3d9::CPassScope pass("HUD");
    ensureValid();
    const bool viewer = Brak::getProgramGlobals().viewerEnable;
    if (!viewer) {
        Brak::CNoCameraScope scope;
        JGroup::render(effectPass, context);
    }
    if (viewer) {
        drawViewerRows();
    } else if (getQuickFlightSettings().debugInfo && !capturing) {
        drawOverlay();
    }
}

void JIngameUI::drawViewerRows()
{
    Brak::JCamera* camera = viewerCamera ? viewerCamera.get() : getHudCamera();
    if (!camera)
        return;
    const CMatrix& m = camera->getWorldMatrix();
    const FlightSettings& settings = getFlightSettings();
    const int a = settings.mapWidth, b = settings.mapHeight;
    const int bounds[4] = {-a, b - 12000, 12000 - a, b};
    float tileX = 0, tileZ = 0;
    Brak::JTerra::worldToTile(tileX, tileZ, bounds, m._41, m._43);
    const float* fov = camera->getFOV();
    char line[96];
    const auto row = [&line](int y, const char* format, auto value) {
        std::snprintf(line, sizeof line, format, value);
        drawDebugText(0, y, line, kGreen);
    };
    row(0, "X: %d", int(roundHalfEven(m._41)));
    row(10, "Y: %d", int(roundHalfEven(m._42)));
    row(20, "Z: %d", int(roundHalfEven(m._43)));
    row(30, "Tile X: %.2f", double(tileX));
    row(40, "Tile Z: %.2f", double(tileZ));
    row(60, "FOV: %d", int(roundHalfEven((fov ? *fov : 0.0f) * 57.295776f)));
}

void JIngameUI::drawOverlay()
{
    char line[160];
    JAircraft* aircraft = playerAircraft();
    JAutoPilot* pilot = aircraft ? aircraft->getPilot() : nullptr;
    std::snprintf(line, sizeof line, "%s: %s", "Autopilot(TAB or any control)",
                  pilot && pilot->aiDriven ? "ON" : "OFF");
    drawDebugText(0, 10, line, kGreen);
    std::snprintf(line, sizeof line, "%s: %.2f sec", "Timer Tool (Z): ", double(measuredTime));
    drawDebugText(0, 30, line, kGreen);
    const CVector3<float> p = aircraftInfo ? aircraftInfo->getPosition() : CVector3<float>(0, 0, 0);
    std::snprintf(line, sizeof line, "%s: %d %d %d", "Position Tool (X): ",
                  int(roundHalfEven(p.x - referencePosition.x)), int(roundHalfEven(p.y - referencePosition.y)),
                  int(roundHalfEven(p.z - referencePosition.z)));
    drawDebugText(0, 40, line, kYellow);
    const IGameClock* clock = getGameClock();
    std::snprintf(line, sizeof line, "%s: %d%%", "Time Accelaration (1:slower,2:normal,3:faster): ",
                  int(roundHalfEven((clock ? clock->getSpeed() : 0.0f) * 100.0f)));
    drawDebugText(0, 50, line, kYellow);
    drawDebugText(0, 60, Brak::formatFpsStats(), kGreen);
    drawDebugText(0, 70, Brak::formatRenderStats(), kYellow);
}

void JIngameUI::JBombView::render(bool effectPass, Brak::IRenderContext& context)
{
    if (!isVisible())
        return;
    for (std::size_t i = 0; i < getChildCount(); ++i) {
        JNode* child = getChild(i);
        if (!child || !child->isVisible())
            continue;
        Brak::CNoCameraScope scope;
        child->render(effectPass, context);
    }
}

// ---------------------------------------------------------------- globals


int getHudLastUpdateTime() { return lastUpdateTime; }

void resetHudKeyHistories() { f10History = f11History = f12History = 0; }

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
    RECT rect{x, y, x, y};
    d3dFont->DrawTextA(nullptr, text.c_str(), -1, &rect, DT_NOCLIP, argb);
}

void registerIngameHud()
{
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

void loadHudStrings(CStructuredDataText& reader, CLocaleStrings& table)
{
    while (reader.getState() != 0) {
        std::string key = reader.readString();
        std::string text = reader.readString();
        table.set(key, text);
    }
}

void applyHudLabels(const CLocaleStrings& table, CHudLabels& labels)
{
    const auto& strings = table.getStrings();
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
