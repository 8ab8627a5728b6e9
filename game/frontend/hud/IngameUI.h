// JIngameUI: the flight HUD, one group drawn in screen space over the 3D
// view. It is built from the "ui/game" images and "Locale/gameui.txt" once
// the flight's objects exist (onGameStart, or the first need of it): the
// HUD layer with the main image (instrument panel, radar, message lines,
// bomb view, big aim), the gun aim marks, the aircraft silhouette, the
// letterbox and the black overlay with the final emblem. Each frame it is
// fed from the player's aircraft and the mission; it runs the countdown,
// the out-of-area warning, the final sequence and the development keys,
// and draws the debug overlay when the global settings ask for it.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scene/RefPtr.h"
#include "engine/core/values/DeviceNotify.h"
#include "game/mission/camera/Viewer.h"
#include "game/mission/control/PlayerHud.h"
#include "game/objects/aircraft/AircraftInfo.h"
#include "game/objects/base/NativeEvent.h"

#include <cstdint>
#include <string>
#include <vector>

class JMessageManager;
class JMovingText;
class JWideScreen;
class JGameSound3D;

namespace Brak {
class JAlpha;
class JCamera;
class JOrbitController;
class JScene;
class JViewport;
template <class T>
class JValue;
} // namespace Brak

class JIngameUI : public Brak::JGroup, public IPlayerHud, public Brak::ID3DDeviceNotify {
public:
    using IAircraftInfo = ::IAircraftInfo;
    class JProgressBar;
    class JSwitchableDevices;
    class JTarget;
    class JRadar;
    class JBombView;

    static constexpr int kFadeMs = 2000;
    static constexpr int kNoPreviousMode = 65535;
    static constexpr const char* kCapturePattern = "capt%04d.bmp";
    static constexpr int kCaptureStepMs = 41;

    // The HUD of the running flight, when it is the in-game HUD.
    static JIngameUI* ofFlight() { return dynamic_cast<JIngameUI*>(getPlayerHud()); }

    // The empty HUD: "bankYaw" 1.0 and a new debug font.
    JIngameUI();
    ~JIngameUI() override;

    void update() override;
    void render(bool effectPass, Brak::IRenderContext& context) override;

    // IPlayerHud.
    void showMessage(const std::string& text, std::uint32_t argb) override;
    void showCheatMessage(const std::string& text, float seconds) override;
    void showSubtitle(const std::string& text) override;
    bool isWideScreenShown() override;
    bool hiddenRows(int width, int height, int& top, int& bottom) override;
    bool hideWideScreen() override;
    bool isWideScreenArriving() override;
    bool skipWideScreen() override;
    void setLightPanel(int mode) override;
    void showRadar(bool on) override;
    void showBombView(bool on) override;
    void skipMessageFades() override;
    void setMessageFadesRunning(bool on) override;
    // Stores the remaining time and the game time it was set at.
    void setMissionTimer(int ms) override;
    void showWideScreenFaded() override;
    void fadeScreen(bool show, int ms) override;
    // Builds an unbuilt HUD, takes the player's aircraft as the aircraft
    // information, then sets panel, bomb view, radar and camera mode from
    // the player control.
    void onGameStart() override;
    void showWideScreen(bool lockPlayer) override;
    CNativeEvent<bool>* wideScreenStateEvent() override;
    int subtitleTime() override;
    void clearSubtitle() override;
    bool hasMissionTimer() override { return missionTimerMs > 0; }
    // The panel's sight label (1 bomb, 2 rocket, 3 torpedo).
    void setActiveSight(OrdnanceKind kind) override;

    // onGameStart with the aircraft information given.
    void onGameStart(IAircraftInfo* info);
    // Below 1 hides both timer texts; otherwise shows "mm:ss" of ms
    // rounded to whole seconds (ties to even) on both.
    void showMissionTimer(int ms);

    // Handlers of the events the build hooks.
    void onCameraModeChanged(int mode, int previous);
    void onTowerSwitch();
    void onScoresChanged(float oldScore, float newScore);
    void onBonusChanged(BonusKind kind, int oldCount, int newCount);
    void onWideScreenStateChanged(bool on);

    // The player's aircraft, not counted.
    IAircraftInfo* aircraftInfo = nullptr;
    // Game milliseconds of the last frame.
    int gameTimeStep = 0;
    // The game time of the last update.
    int lastUpdateTime = 0;
    Brak::CRefPtr<JSwitchableDevices> panel;
    Brak::CRefPtr<JRadar> radar;
    // The countdown: remaining ms (0 none) and the game time it last ran.
    int missionTimerMs = 0;
    int missionTimerSetAt = 0;

    Brak::CRefPtr<Brak::JGroup> hudLayer;
    Brak::CRefPtr<Brak::JNode> bigAim;
    Brak::CRefPtr<JBombView> bombView;
    Brak::CRefPtr<Brak::JNode> targetMarker;
    Brak::CRefPtr<Brak::JNode> bigTarget, smallTarget;
    Brak::CMatrix gunAimBase = Brak::CMatrix::identity();
    Brak::CMatrix gunAimInverse = Brak::CMatrix::identity();
    float lowestFrameRate;
    bool measuring = false;
    float measuredTime = 0.0f;
    Brak::CVector3<float> referencePosition{0, 0, 0};
    Brak::CRefPtr<Brak::JScene> mainImage;
    Brak::CRefPtr<Brak::JViewport> bombViewport;
    Brak::CRefPtr<Brak::JNode> blackOverlay;
    Brak::CRefPtr<Brak::JGroup> silhouette;
    // The aircraft type has no layer in "ui/game/planes.psd".
    bool silhouetteAbsent = false;
    std::vector<Brak::CRefPtr<Brak::JNode>> towPositions;
    // Engine clock time of the final sequence's start (0 none).
    std::int64_t holdTime = 0;
    Brak::CRefPtr<JMovingText> finalText;
    Brak::CRefPtr<Brak::JGroup> emblem;
    Brak::CRefPtr<Brak::JAlpha> emblemClock;
    Brak::CRefPtr<Brak::JNode> mainMessage, mainMessageShadow;
    Brak::CRefPtr<JWideScreen> wideScreen;
    Brak::CRefPtr<JMessageManager> messages;
    Brak::CRefPtr<Brak::JScene> overlayImage;
    Brak::CRefPtr<Brak::JNode> bonusSound;

    // Viewer mode.
    Brak::CRefPtr<Brak::JCamera> viewerCamera;
    Brak::CRefPtr<Brak::JOrbitController> viewerOrbit;
    Brak::CRefPtr<Brak::JValue<Brak::CMatrix>> viewerMatrix;
    CViewerRecord viewerRecord;

protected:
    // The build.
    void validate() override;
    // Releases the HUD, its texts and its hooks.
    void invalidate() override;

private:
    void build();
    // Neither the flight's end, its lock of the user control nor the hold
    // time keeps the letterbox up.
    bool mayHideWideScreen();
    void buildLocalisation();
    void buildBombView();
    void buildFinalScreen();
    void buildSilhouette();
    void buildViewer();
    void runCaptureKeys();
    void runSunKeys();
    void runDebugKeys();
    void updateGunAim();
    void updateTargetMarker();
    void runFinalSequence();
    void runWarning();
    void drawOverlay();
    void drawViewerRows();

    bool built = false;
    // The image the build step reads.
    std::string buildImage;
    CHookToken wideScreenHook;
    CHookToken towerHook;
    CHookToken cameraModeHook;
    CHookToken scoresHook;
    CHookToken bonusHook;
};

// The bomb view: its children (the viewport, its aim and frame) each drawn
// in a screen-space scope of its own.
class JIngameUI::JBombView : public Brak::JGroup {
public:
    void render(bool effectPass, Brak::IRenderContext& context) override;
};


// The capture keys F10, F11 and F12, each a history shifted left each frame
// with the key's down bit in bit 0, and whether the fixed-step capture runs:
// program-wide, so a capture started in one flight is stopped in the next.
struct CCaptureKeys {
    std::uint32_t f10History = 0;
    std::uint32_t f11History = 0;
    std::uint32_t f12History = 0;
    bool capturing = false;
};
CCaptureKeys& getCaptureKeys();

// The sun's elevation (radians) after a sun key from angle: one 5 degree
// step down (direction -1, Page Up, not below 0) or up (1, Page Down, not
// above pi) from the step nearest the angle.
float sunKeyAngle(float angle, int direction);
// Draws text at (x, y) with the debug font, unclipped, in an ARGB colour.
void drawDebugText(int x, int y, const std::string& text, std::uint32_t argb);

// The flight manager's HUD factory: a new JIngameUI as the current HUD.
void registerIngameHud();
