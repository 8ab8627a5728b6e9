// Building the HUD from its images, and taking it down again.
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
#include "game/mission/settings/GameSettings.h"
#include "game/mission/settings/QuickFlight.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/runtime/QVGame.h"
#include "game/mission/scores/MissionResults.h"
#include "game/frontend/widgets/MovingText.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/weapons/Tower.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Clock.h"
#include "engine/core/values/MulValue.h"
#include "engine/core/values/Path.h"
#include "engine/render/camera/OrbitController.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/world/terra/Terra.h"
#include "game/frontend/hud/MulColor.h"

#include <stdexcept>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::CVector4;
using Brak::JGroup;
using Brak::JNode;
using Brak::JScene;

using namespace ingameui;

namespace {

constexpr const char* kMainImage = "ui/game/gameinterface.psd";

// Callers use the result without a null test and rely on the scene lookup raising its error for an
// unknown name. Where a layer may be absent, as in buildSilhouette, namedNodes is asked first.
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

// Nodes that are not picture sheets, or sheets without a material, are passed over silently and
// keep their colour.
void connectColour(JNode& node, Brak::JAbstractValue<CVector4<float>>* colour)
{
    if (auto* sheet = dynamic_cast<Brak::JPictureSheet*>(&node))
        if (Brak::JMaterial2* material = sheet->getMaterial())
            material->connectVectorParameter("color", colour);
}

} // namespace

// ---------------------------------------------------------------- build

void JIngameUI::validate()
{
    // buildImage is the image the failing step reads.
    try {
        // Lookup errors and text layer errors are thrown again inside namingHudImage together with
        // the image's name. Other errors, such as the logic errors for a missing world or terrain,
        // pass through unchanged.
        build();
    } catch (const JScene::exception& e) {
        namingHudImage(buildImage, [&e]() -> void { throw e; });
    } catch (const CHudTextError& e) {
        namingHudImage(buildImage, [&e]() -> void { throw e; });
    }
}

void JIngameUI::build()
{
    // Both preconditions are checked before anything is changed, so a throw here leaves the HUD
    // unbuilt.
    IGameWorld* world = getGameWorld();
    Brak::JTerra* terrain = getWorldTerrain();
    if (!world)
        throw std::logic_error("The HUD is built without a game instance");
    if (!terrain)
        throw std::logic_error("The HUD is built without a terrain");
    // Set before the first step that needs undoing: if a later step throws, invalidate still
    // unregisters the HUD and withdraws its global pointers.
    built = true;

    // Fonts, the HUD layer and the main image.
    JGroup::validate();
    Brak::registerDeviceNotify(this, 0);
    // The fonts must exist before any text layer is turned into a text node, because getHudFont
    // throws when its slot holds no font.
    createHudFonts();
    world->namedFloat("bankYaw") = 1.0f;
    hudLayer = new JGroup();
    addAndAttach(*this, hudLayer.get());
    // Set before each load or lookup, so that validate can name the image that failed. A new step
    // that reads another image has to set it too.
    buildImage = kMainImage;
    mainImage = Brak::loadScene("ui/game/gameinterface.psd", nullptr);
    addAndAttach(*hudLayer, mainImage.get());

    // Translation comes before the panel, radar and messages are made from the image. It finds
    // only text sheets, and a layer that getText2D has replaced in namedNodes would be missed.
    buildLocalisation();

    // The instrument panel and the radar, as the pilot's settings want them.
    const CGameSettings& pilot = getGameSettings();
    panel = new JSwitchableDevices(*mainImage);
    addAndAttach(*mainImage, panel.get());
    radar = new JRadar(*mainImage);
    addAndAttach(*mainImage, radar.get());
    if (IMissionState* mission = getMissionState())
        if (CNativeEvent<JGameObject*>* disabled = mission->objectDisabledEvent())
            radar->hookDisabled(*disabled);
    // At build time the radar is shown exactly when the light panel is off. onGameStart later sets
    // it from the player control instead.
    radar->setVisible(!pilot.LightPanel);
    panel->setLightPanel(pilot.LightPanel);

    // The bomb view, once the player control is set up.
    JGameControl* control = getPlayerControl();
    // The control has to be valid before buildBombView hands it the viewport.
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
    // buildFinalScreen left its own image name here, and the message manager reads the main image
    // again.
    buildImage = kMainImage;
    messages = new JMessageManager(*mainImage);
    // The manager is published for the rest of the game as a plain pointer; invalidate takes it
    // back before the HUD drops its reference.
    setMessageManager(messages.get());
    addAndAttach(*hudLayer, messages.get());
    wideScreen = new JWideScreen();
    setWideScreen(wideScreen.get());
    addAndAttach(*this, wideScreen.get());
    // The hook captures this, so it must be released before the HUD goes; invalidate does so
    // first.
    wideScreenHook = wideScreen->onStateChanged.hook([this](bool on) { onWideScreenStateChanged(on); });

    // The target marker, when aiming help is on.
    if (pilot.AimOn) {
        buildImage = "ui/game/cur_target.psd";
        CRefPtr<JScene> cursor = Brak::loadScene("ui/game/cur_target.psd", nullptr);
        CRefPtr<JNode> frame = findNode(*cursor, "frame");
        // The frame is cloned, not moved, so the loaded image keeps its layer. That is why
        // invalidate need not drop this image from the cache as it does the others.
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
        // Despite the names, gunAimInverse holds the holder's world matrix as it stands and
        // gunAimBase holds the inverse of it. Both are taken once, after the image has joined the
        // HUD layer.
        gunAimInverse = holder->getWorldMatrix();
        gunAimBase = gunAimInverse.getInverse();
    }

    // The silhouette, the debug viewer and the main message.
    if (!silhouette && !silhouetteAbsent)
        buildSilhouette();
    // The viewer is made only if the setting is on at build time.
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
    // The hooks are set after the panel exists, because the handlers write into it.
    scoresHook = results.OnScoresChanged.hook([this](float o, float n) { onScoresChanged(o, n); });
    bonusHook = results.OnBonusChanged.hook([this](BonusKind k, int o, int n) { onBonusChanged(k, o, n); });
    // The event reports only changes, so bonuses already counted are put on the panel here.
    for (int number = 0; number < Scores::bonusKindCount; ++number)
        panel->setCounter(bonusKindFrom(number), results.getBonusCount(bonusKindFrom(number)));
    // The score the flight starts with shows before anything changes it.
    onScoresChanged(0.0f, results.getTotalScores());

    // The mission timer's start, the frame ring capture, skipping allowed.
    missionTimerSetAt = gameNow();
    const Brak::CProgramGlobals& globals = Brak::getProgramGlobals();
    // Both values must be above 0, as the rate is also a divisor. A duration of 5000 ms at 25
    // frames per second gives 5000 * 25 / 1000 = 125 frames, one every 1000 / 25 = 40 ms.
    if (globals.frameRingCapture && globals.bufferFramesPerSecond > 0 && globals.bufferDuration > 0)
        Brak::startFrameBuffer(globals.bufferDuration * globals.bufferFramesPerSecond / 1000,
                               1000 / globals.bufferFramesPerSecond);
    world->setNamedFlag("noskip", false);
}

void JIngameUI::buildLocalisation()
{
    CLocaleStrings& table = getLocaleStrings();
    // The file is optional: without it the table keeps the entries it already has, and the sheets
    // are still looked up in it.
    if (Brak::resourceFileExists("Locale/gameui.txt", nullptr)) {
        CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, "Locale/gameui.txt", nullptr);
        // The reader works on the mapped file, so the reference to the file must live as long as
        // the reader does.
        CStructuredDataText reader(file.get());
        loadHudStrings(reader, table);
    }
    for (const auto& [name, node] : mainImage->namedNodes) {
        auto* sheet = dynamic_cast<Brak::JTextSheet*>(node.get());
        if (!sheet || !sheet->getTextImage())
            continue;
        // The text drawn in the image is itself the key: a layer reading "life" takes the table's
        // entry for "life". A text without an entry stays as drawn.
        const auto it = table.getStrings().find(sheet->getTextImage()->text);
        if (it != table.getStrings().end())
            Brak::setSheetText(sheet, true, it->second);
    }
    // The labels come from the same table and must be filled after the file has been read into it.
    applyHudLabels(table, getHudLabels());
}

void JIngameUI::buildBombView()
{
    bombView = new JBombView();
    addAndAttach(*mainImage, bombView.get());
    CVector3<float> low(0, 0, 0), high(0, 0, 0);
    // The layer only marks the viewport's place.
    CRefPtr<JNode> place = findNode(*mainImage, "bombview");
    // The layer's corners are the only source of the viewport's place and size, so moving the
    // layer in the image moves the bomb view.
    sheetBounds(*place, low, high);
    place->setVisible(false);
    bombViewport = new Brak::JViewport();
    bombViewport->setClearDepth(1.0f);
    // The viewport's min corner is the lower left one as its frame maps it
    // to the screen; the image's rows run downward, so that is (x0, y1).
    bombViewport->setPosition(D3DXVECTOR2(low.x, high.y));
    // The height is negative because the position is the corner with the larger y. A layer from
    // (10, 20) to (110, 80) gives position (10, 80) and size (100, -60).
    bombViewport->setSize(D3DXVECTOR2(high.x - low.x, low.y - high.y));
    addAndAttach(*bombView, bombViewport.get());
    // These layers are moved out of the main image into the bomb view, after the viewport, so they
    // are shown and hidden together with it.
    for (const char* name : {"bombview_aim", "bombview_frame"})
        reparentNode(*findNode(*mainImage, name), *bombView, true);
    if (JGameControl* control = getPlayerControl())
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
    // The sheet is given its localized text before JMovingText is made from the same layer.
    Brak::setSheetText(sheet.get(), true, getLocalizedString("finalText"));
    finalText = new JMovingText(*screen, "finalText", 520, 40);
    finalText->setVisible(false);

    emblem = new JGroup();
    emblem->setVisible(false);
    // The emblem goes in at index 0, ahead of the black layer among the children. Inserting at a
    // chosen place takes these two calls instead of addAndAttach.
    overlayImage->insertChildAt(emblem.get(), 0);
    overlayImage->attachChild(*emblem);
    CRefPtr<JNode> raf = findNode(*screen, "RAF");
    CRefPtr<JNode> rays1 = findNode(*screen, "rays1");
    CRefPtr<JNode> rays2 = findNode(*screen, "rays2");
    reparentNode(*raf, *emblem, true);
    // Each rays layer goes to the front of the emblem, so RAF stays last: [RAF] becomes [rays1,
    // RAF], then [rays2, rays1, RAF].
    for (JNode* rays : {rays1.get(), rays2.get()}) {
        rays->setVisible(true);
        // Between the two parents only the local references rays1 and rays2 hold the layer.
        if (JGroup* parent = rays->getParent())
            parent->removeChild(rays);
        emblem->insertChildAt(rays, 0);
        emblem->attachChild(*rays);
    }

    emblemClock = new Brak::JAlpha(1, 26000, 0);
    // The clock is held still at build time, so the emblem's colours wait at their start until the
    // clock is set running.
    emblemClock->setRunning(false);
    const CVector4<float> clear(1, 1, 1, 0), opaque(1, 1, 1, 1);
    // The keys are fractions of the clock's run. RAF is invisible up to 0.6 and opaque at 0.75,
    // which is where the rays begin to appear; they reach full strength at 0.9.
    connectColour(*raf, colourPath(emblemClock.get(), {{0.0f, clear}, {0.6f, clear}, {0.75f, opaque}}).get());
    CRefPtr<Brak::JPathInterpolator<CVector4<float>>> appear =
        colourPath(emblemClock.get(), {{0.0f, clear}, {0.75f, clear}, {0.9f, opaque}});
    const CVector4<float> dim(1, 1, 1, 0.3f), bright(1, 1, 1, 0.8f);
    CRefPtr<Brak::JAlpha> pulse1(new Brak::JAlpha(0, 3000, 0));
    CRefPtr<Brak::JAlpha> pulse2(new Brak::JAlpha(0, 3000, 0));
    // The pulse is multiplied by the common appearance, so while that has alpha 0 the rays stay
    // invisible whatever the pulse does. Once it is opaque, the pulse alone moves the alpha
    // between 0.3 and 0.8.
    CRefPtr<JMulColor> colour1(
        new JMulColor(appear.get(), colourPath(pulse1.get(), {{0.0f, dim}, {0.5f, bright}, {1.0f, dim}}).get()));
    // The second pulse uses the opposite keys: halfway through, rays1 is at 0.8 while rays2 is at
    // 0.3.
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
    // The quick flight's aircraft comes first; the flight settings' name is used only if that is
    // empty.
    std::string type = getQuickFlightSettings().userAircraft;
    if (type.empty())
        type = getFlightSettings().aircraftName;
    // A type without a layer is allowed. The lookup would raise an error, so the name map is asked
    // first, and silhouetteAbsent keeps build from trying again.
    if (!planes->namedNodes.count(type)) {
        silhouetteAbsent = true;
        return;
    }
    CRefPtr<JNode> layer = findNode(*planes, type.c_str());
    silhouette = new JGroup();
    // The group joins the layer's own parent before the layer is moved into it. Afterwards the
    // layer's parent would be the group itself.
    if (JGroup* parent = layer->getParent())
        addAndAttach(*parent, silhouette.get());
    reparentNode(*layer, *silhouette, true);
    reparentNode(*findNode(*planes, "frame"), *silhouette, true);
    // Markers are numbered from 1 and the search stops at the first gap: with p1, p2 and p4 in the
    // image, only the first two are used.
    for (int i = 1;; ++i) {
        const std::string name = type + "_tow_p" + std::to_string(i);
        if (!planes->namedNodes.count(name))
            break;
        CRefPtr<JNode> tow = findNode(*planes, name.c_str());
        reparentNode(*tow, *silhouette, tow->isVisible());
        // The order matters: element 0 is "_tow_p1", and onTowerSwitch compares these positions
        // with the aircraft's tower index.
        towPositions.push_back(tow);
    }
    // Without a player aircraft at build time there is no hook, and the markers then change only
    // when the camera enters Tower mode.
    if (JAircraft* aircraft = playerAircraft())
        towerHook = aircraft->onTowerSwitch.hook([this] { onTowerSwitch(); });
}

void JIngameUI::buildViewer()
{
    // Game time is set to speed 0, so the flight stands still while it is viewed.
    if (IGameClock* clock = getGameClock())
        clock->setSpeed(0.0f);
    viewerCamera = new Brak::JCamera(2.0943952f, 0.5f, 40000.0f);
    if (Brak::JViewport* viewport = getFlightViewport())
        viewport->setCamera(viewerCamera.get());
    viewerOrbit = new Brak::JOrbitController();
    viewerMatrix = new Brak::JValue<CMatrix>(CMatrix::identity());
    // The camera's transform is the product of the orbit and viewerMatrix. The matrix starts as
    // identity, so at first the orbit alone places the camera.
    CRefPtr<Brak::JMulValue<CMatrix, CMatrix, CMatrix>> transform(new Brak::JMulValue<CMatrix, CMatrix, CMatrix>());
    transform->connectFirst(viewerOrbit.get());
    transform->connectSecond(viewerMatrix.get());
    viewerCamera->connectTransform(transform.get());
    viewerRecord = CViewerRecord{viewerCamera.get(), viewerMatrix.get(), nullptr};
    // The address of a member is published here, so it must be withdrawn before the HUD is
    // destroyed; invalidate does that.
    setViewer(&viewerRecord);
}

void JIngameUI::invalidate()
{
    // The hooks go first, since their handlers use the panel, letterbox and layers that are
    // released below. This also runs for a HUD that was never built.
    wideScreenHook.unhook();
    towerHook.unhook();
    cameraModeHook.unhook();
    scoresHook.unhook();
    bonusHook.unhook();
    // Only a HUD whose build began has registered or published anything, so the shared state is
    // touched only then.
    if (built) {
        Brak::unregisterDeviceNotify(this, 0);
        // Out of the device's registry until it draws again.
        if (debugFont())
            debugFont()->setInvalid(true);
        // The global pointer is cleared only if it is still this HUD's own, so that a manager
        // published by someone else stays in place. The letterbox and the viewer are treated the
        // same way.
        if (getMessageManager() == messages.get())
            setMessageManager(nullptr);
        if (getWideScreen() == wideScreen.get())
            setWideScreen(nullptr);
        if (getViewer() == &viewerRecord)
            setViewer(nullptr);
        // The viewport holds the world's terrain, which outlives the HUD, so it is emptied before
        // being dropped. Index 0 is removed each time because the rest move up.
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
    // The children are removed after the group has been invalidated with them still in it.
    while (getChildCount() != 0)
        removeChildAt(0);
    // The player-HUD calls test these references, so clearing them turns calls that arrive before
    // the next build into no-ops.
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
    // The bonus sound sits in the world's group, not under the HUD, so removing the HUD's children
    // does not reach it.
    if (bonusSound && bonusSound->getParent())
        bonusSound->getParent()->removeChild(bonusSound.get());
    bonusSound = nullptr;
    // This pointer is not counted and has to be given again through onGameStart after a rebuild.
    aircraftInfo = nullptr;
    // A second invalidate then skips the shared state above.
    built = false;
}
