// JIngameUI::JSwitchableDevices: the instrument panel in its full and light
// forms, built from the layers of the main HUD image, and its recovering
// indicator (JRecoverPgrs) built from "ui/game/recovering.psd".
#pragma once

#include "game/frontend/hud/HudCounter.h"
#include "game/frontend/hud/IngameUI.h"

#include "engine/core/math/Vector3.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/text/Text2D.h"

#include <array>
#include <cstdint>

class JIngameUI::JSwitchableDevices : public Brak::JGroup {
public:
    class JRecoverPgrs : public Brak::JGroup {
    public:
        enum : int { Recovering = 1, Ready = 2 };
        static constexpr int kFadeMs = 1000;

        // Moves "frame", "progress" and the text "text" of the scene into
        // the indicator. Scene lookups throw JScene::exception.
        explicit JRecoverPgrs(Brak::JScene& scene);
        ~JRecoverPgrs() override;

        // State 1 below 1, else 2 (a change restarts the state time); the
        // text and the progress node's width follow.
        void setProgress(float p);
        // Fades the ready indicator out over a second, then hides it.
        using Brak::JGroup::update;
        void update(int elapsed);

        int state = Ready;
        int stateTime = 10000;
        Brak::CRefPtr<Brak::JText2D> text;
        Brak::CRefPtr<Brak::JNode> progress;
        Brak::CRefPtr<Brak::JNode> frame;
        Brak::CVector3<float> progressMin{-1, -1, -1};
        Brak::CVector3<float> progressMax{1, 1, 1};
    };

    // What the panel shows each frame.
    struct CReadings {
        int weaponCount = 0;
        int lifePercent = 100;
        float throttle = 0.0f;
        float speedKmh = 0.0f;
        float altitude = 0.0f;
        float roll = 0.0f;
        float attitude = 0.0f;
        // Mission progress, clamped to 0..1 here.
        float progress = 0.0f;
        // The player's aircraft stands still, is being repaired and
        // re-armed, and how far that has come (0..1).
        bool standing = false;
        bool recovering = false;
        float recoverProgress = 1.0f;
    };

    static constexpr float kDialSweep = 2.6179938f;
    static constexpr float kSpeedStop = 975.0f;
    static constexpr int kLifeFadeMs = 2000;

    // Builds both panels from the main HUD image; "ui/game/recovering.psd"
    // is loaded through the scene cache. A missing layer throws
    // JScene::exception, a text layer in another font std::runtime_error.
    explicit JSwitchableDevices(Brak::JScene& image);
    ~JSwitchableDevices() override;

    void setLightPanel(bool light);
    bool isLightPanel() const { return lightFlag; }
    // Fills the shown panel; the counters run on the engine clock.
    using Brak::JGroup::update;
    void update(const CReadings& readings);
    // Maneuver to power gun: the bonus groups and counters; life: the life
    // flashes fade out; others: nothing.
    void setCounter(BonusKind kind, int value);
    void setActiveSight(OrdnanceKind kind);
    // The countdown texts of both panels: hidden below 1 ms.
    void showTimer(int ms);

    bool lightFlag = false;
    OrdnanceKind sightLabel = OrdnanceKind::None;
    Brak::CRefPtr<Brak::JGroup> fullPanel;
    Brak::CVector3<float> dialCentre{0, 0, 0};
    Brak::CVector3<float> digitsCentre{0, 0, 0};
    Brak::CRefPtr<Brak::JNode> needleSpeed;     // "arrow2"
    Brak::CRefPtr<Brak::JNode> needleAltitude;  // "arrow4"
    Brak::CRefPtr<Brak::JNode> needleAltitude10; // "bigarrow4"
    Brak::CRefPtr<JProgressBar> throttleBar;
    Brak::CRefPtr<JProgressBar> lifeBar;
    Brak::CRefPtr<Brak::JPictureSheet> lifeFlash;
    Brak::CRefPtr<Brak::JText2D> ammoText;
    Brak::CRefPtr<Brak::JText2D> weaponText;
    Brak::CRefPtr<Brak::JText2D> timerText;
    CHudCounter scores;
    std::array<Brak::CRefPtr<Brak::JGroup>, 4> bonusGroups;
    std::array<CHudCounter, 4> bonus;
    Brak::CRefPtr<Brak::JGroup> lightPanel;
    Brak::CRefPtr<Brak::JText2D> statusText;
    Brak::CRefPtr<Brak::JText2D> lifeText;
    Brak::CRefPtr<Brak::JPictureSheet> lightLifeFlash;
    CHudCounter lightScores;
    std::array<Brak::CRefPtr<Brak::JGroup>, 4> lightBonusGroups;
    std::array<CHudCounter, 4> lightBonus;
    Brak::CRefPtr<Brak::JText2D> lightTimerText;
    Brak::CRefPtr<Brak::JPictureSheet> missionLine;
    Brak::CRefPtr<Brak::JPictureSheet> lightMissionLine;
    Brak::CVector3<float> missionLineBase{0, 0, 0};
    Brak::CVector3<float> lightMissionLineBase{0, 0, 0};
    Brak::CRefPtr<JRecoverPgrs> recovering;

    // The engine clock at the last update.
    std::uint32_t lastClock = 0;
    // The values that held the life flashes' visibility during a fade.
    Brak::CRefPtr<Brak::JAbstractValue<bool>> lifeFlashHold;
    Brak::CRefPtr<Brak::JAbstractValue<bool>> lightLifeFlashHold;
};

// The bonus layer name of a kind maneuver to power gun ("maneuver",
// "self-guided", "superarm", "supergun"); empty for the others.
const char* bonusKindName(BonusKind kind);
// The speed needle's angle at km/h (above the stop the needle trembles by
// a Brak::rand draw); the two altitude needles' angles at metres.
float speedNeedleAngle(float kmh);
float altitudeNeedleAngle(float metres);
float altitudeNeedle10Angle(float metres);
// The light panel's texts from the formats (checked, copied as text where
// they do not fit the arguments).
std::string formatStatusText(const std::string& format, const std::string& sight, int weaponCount, float throttle,
                             float speedKmh, float altitude);
std::string formatLifeText(const std::string& format, int lifePercent);
// "mm:ss" of ms rounded to whole seconds, ties to even.
std::string formatCountdown(int ms);
