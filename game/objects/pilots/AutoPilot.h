// Pilot controllers: each aircraft owns one, which sets its throttle and
// control inputs on every game-clock step.
//
// JAutoPilot flies computer aircraft. It works through a queue of maneuver
// elements (see Maneuvers.h): the head is the element being flown, a 0 at
// the head a finished one whose successor starts on the next step. With
// the queue empty, or a marker at its head, it steers toward its
// destination. Requests carry a level; those above the accepted level are
// ignored.
//
// Steering: a positive turn input turns right, a positive climb input
// raises the nose. Both turn inputs (roll and yaw) get the same value.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scene/JClass.h"

#include <cstdint>
#include <deque>
#include <utility>

class IAircraftPilotView;

class JAutoPilot : public JClass {
public:
    // The seven-word command of the pilot's task.
    struct CCommand {
        // 1: fly in the direction vector; otherwise fly to the point vector.
        int type = 0;
        // 0: throttle for the target speed; 1: full; 2: 0.7; else the
        // maneuver element's setting.
        int throttleMode = 2;
        Brak::CVector3<float> vector{0.0f, 0.0f, 0.0f};
        float targetSpeed = 0.0f;
        int last = 0;
    };

    // The length of a timed figure per unit of the aircraft's "mass".
    static constexpr float kFigureSecondsPerMass = 0.0019354839f;

    // Flies aircraft, which outlives the pilot.
    explicit JAutoPilot(IAircraftPilotView& aircraft);

    // Engages or releases the player's autopilot; nothing for a computer pilot.
    virtual void setAutopilot(bool on, int priority);
    // One game-clock step of dt seconds.
    virtual void step(float dt);
    // The factor the aircraft applies to the inputs.
    virtual float getInputScale() { return 1.0f; }

    // The program run's maneuver parameters (index 0..1, in CRunMemory).
    // Out-of-range indices are ignored.
    static void setManeuverParameter(int index, float value);
    static float getManeuverParameter(int index);

    void setAcceptedLevel(int level) { acceptedLevel = level; }
    int getAcceptedLevel() const { return acceptedLevel; }
    void setDestination(const CCommand& command, int level);
    // Queues an element; one with bit 31 queues the whole maneuver it names.
    void addManeuver(std::uint32_t element, int level);
    // Queues each element of maneuver index of the table.
    void addNamedManeuver(int index, int level);
    // Empties the queue, leaving one finished element.
    void dropManeuvers(int level);
    bool isManeuvering() const { return !queue.empty(); }
    int getQueueLength() const { return int(queue.size()); }
    // The last marker removed from the queue while the queue is not empty, else 0.
    std::uint32_t getLastMarker() const { return queue.empty() ? 0 : lastMarker; }
    // The head of the queue, which must not be empty.
    std::uint32_t& getHeadElement() { return queue.front(); }
    const std::deque<std::uint32_t>& getQueue() const { return queue; }
    const Brak::CVector3<float>& getDestination() const { return destination; }
    const CCommand& getCommand() const { return command; }

    // (heading error a, climb error b) in radians of desired against forward:
    // a > 0 to the right, b > 0 above. With either direction (nearly)
    // vertical, a = 0 and b = +-pi/2 by the sign of desired.y.
    static std::pair<float, float> getSteeringErrors(const Brak::CVector3<float>& forward,
                                                     const Brak::CVector3<float>& desired);

    // Outputs, read by the aircraft. Turn inputs are roll and yaw, the climb
    // input is pitch.
    float throttle = 0.0f;
    float rollInput = 0.0f;
    float yawInput = 0.0f;
    float pitchInput = 0.0f;
    // The autopilot switch: the undercarriage-down flag, which the player's
    // gear request feeds.
    bool gearDown = false;
    float furtherInput = 0.0f;
    bool gunTrigger = false;
    bool weaponRelease = false;
    bool towerFire = false;
    bool gunnerTracking = false;
    // An impulse: -1 roll left, +1 roll right, 0 none.
    int rollCommand = 0;
    // Whether the controls are the autopilot's (the user pilot: the gun-tower
    // view, the player control, the HUD) or forced by the mission formulas.
    bool aiDriven = true;
    bool forcedAutopilot = false;
    // The engine-running flag: while false the user pilot holds the
    // player's throttle at 0.
    bool engineRunning = true;
    // The locked mark: set while a scripted sequence has taken the player's
    // control.
    bool controlLocked = false;

protected:
    IAircraftPilotView& aircraft;

private:
    void advanceManeuvers(const Brak::CVector3<float>& forward, float upY);
    void setThrottleForSpeed(float speed);
    float figureSeconds();
    // The heading of a timed figure at phase (0..1 over its length), in frame.
    Brak::CVector3<float> timedHeading(std::uint32_t figure, float phase) const;

    float waitTimer = 0.0f;
    std::deque<std::uint32_t> queue;
    // Rows x (right), y (up), z (heading) of the level heading when the
    // element started.
    Brak::CMatrix frame = Brak::CMatrix::identity();
    // Seconds since the element started; -1 for untimed figures.
    float elementTime = -1.0f;
    bool startedUpright = true;
    std::uint32_t lastMarker = 0;
    // A timed figure's heading worked out one step ahead, for the element
    // time and figure length it was worked out for (compared bit for bit).
    struct CAhead {
        std::uint32_t figure = 0;
        float time = 0.0f;
        float seconds = 0.0f;
        Brak::CVector3<float> heading;
    } ahead;
    Brak::CVector3<float> destination{0.0f, 0.0f, 0.0f};
    CCommand command;
    int acceptedLevel = 15;
};

// The player's pilot: copies the player control, and lets the autopilot fly
// while the aircraft is AI-driven, forced or maneuvering and allows it.
class JUserPilot : public JAutoPilot {
public:
    explicit JUserPilot(IAircraftPilotView& aircraft);

    // Within the accepted level: sets the switch and the player's gear
    // request, and the player's throttle to 0 (on) or 0.7 (off).
    void setAutopilot(bool on, int priority) override;
    void step(float dt) override;
    // The player control's engine starter value (1 without a player control).
    float getInputScale() override;
};
