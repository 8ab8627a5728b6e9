/*
 * Turns queued maneuver elements, or a destination when no element is being flown, into throttle,
 * turn, climb and roll-impulse outputs, one clock step at a time. A step picks a desired direction
 * from the head element, converts its angle from the nose into inputs, then strips the finished
 * bits from that element. An element that has reached 0 is popped by advanceManeuvers, which sets
 * up the level frame, timers and roll impulse that its successor depends on. The player's variant
 * runs the same step while the autopilot may fly, and otherwise copies the player's controls.
 */
#include "game/objects/pilots/AutoPilot.h"

#include "engine/core/math/Scalar.h"
#include "game/objects/base/AircraftPilotView.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/PlayerControlView.h"
#include "game/objects/base/RunMemory.h"
#include "game/objects/pilots/Maneuvers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

using Brak::CMatrix;
using Brak::CVector3;
using namespace maneuver;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kQuarterPi = kPi / 4.0f;
// Scales a heading error so that a quarter turn is full input: pi/2 gives 1, and pi/8 gives
// signedRoot(0.25) = 0.5.
constexpr float kTwoOverPi = 0.63661975f;
// Scales a climb error so that 60 degrees is full input: 15 degrees gives signedRoot(0.25) = 0.5.
constexpr float kThreeOverPi = 0.95492965f;
constexpr float kDiveMaxAngle = 0.87266463f; // 50 degrees
constexpr float kSpiralDownAngle = kPi / 3.0f;
constexpr float kSpiralStart = kPi / 6.0f;
constexpr float kDefaultThrottle = 0.7f;
constexpr float kFreezeDistance = 1.0f;
constexpr float kNearDestination = 200.0f;
constexpr float kDirectionFar = 100000.0f;

float dot(const CVector3<float>& a, const CVector3<float>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float length(const CVector3<float>& v) { return std::sqrt(v.getLengthSquared()); }

CVector3<float> row(const CMatrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The z row of rotationX(pitch) x rotationY(yaw) (D3DX's left-handed
// rotations, row vectors), expressed in frame: the heading yaw to the right
// of the frame's and pitch below it. A zero angle costs no sine.
[[gnu::always_inline]] inline CVector3<float> headingIn(float pitch, float yaw, const CMatrix& frame)
{
    const float sp = pitch == 0.0f ? 0.0f : std::sin(pitch);
    const float cp = pitch == 0.0f ? 1.0f : std::cos(pitch);
    const float sy = yaw == 0.0f ? 0.0f : std::sin(yaw);
    const float cy = yaw == 0.0f ? 1.0f : std::cos(yaw);
    return row(frame, 0) * (cp * sy) - row(frame, 1) * sp + row(frame, 2) * (cp * cy);
}

// atan(t) for 0 <= t <= 1 to within a few float steps: the argument is
// brought below tan(pi/8), then an odd polynomial of degree 9.
[[gnu::always_inline]] inline float atanUnit(float t)
{
    float base = 0.0f;
    if (t > 0.41421356f) {
        base = kPi / 4.0f;
        // Uses atan(t) = pi/4 + atan((t - 1) / (t + 1)). For t = 1 the new argument is 0 and the
        // result is pi/4; for t just above the threshold it is about -0.414, so the polynomial
        // stays within its narrow range.
        t = (t - 1.0f) / (t + 1.0f);
    }
    const float z = t * t;
    return base + ((((0.0805374449538f * z - 0.138776856032f) * z + 0.199777106478f) * z - 0.333329491539f) * z * t + t);
}

// atan2(y, x) by quadrant over atanUnit, with atan2's signs at zero: the
// steering runs it twice a step for every aircraft.
[[gnu::always_inline]] inline float fastAtan2(float y, float x)
{
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    float r = 0.0f;
    if (ax >= ay)
        r = ax == 0.0f ? 0.0f : atanUnit(ay / ax);
    else
        r = kPi / 2.0f - atanUnit(ax / ay);
    // A negative x, -0 included, mirrors the angle into the other half: y = 1, x = -1 gives pi/4
    // first and 3pi/4 here. The sign of y is put on last.
    if (std::signbit(x))
        r = kPi - r;
    return std::copysign(r, y);
}

// The signed square root: sqrt(x) for x > 0, else -sqrt(-x).
float signedRoot(float x) { return x > 0.0f ? std::sqrt(x) : -std::sqrt(-x); }

// The range test relies on the codes from kUpDown to kCircleLeftDown being consecutive, with
// nothing but timed figures between them. timedHeading relies on the same order.
bool isTimedFigure(std::uint32_t figure)
{
    return (figure >= kUpDown && figure <= kCircleLeftDown) || figure == kDownSpiral;
}

// Exact identity rather than closeness: a heading worked out ahead replaces a fresh one only if it
// came from the very same floats.
bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

bool isMarker(std::uint32_t element) { return (element & kMarker) != 0; }

// getSteeringErrors, inlined into the step.
[[gnu::always_inline]] inline std::pair<float, float> steeringErrors(const CVector3<float>& f, const CVector3<float>& d)
{
    const float fLength = std::sqrt(f.x * f.x + f.z * f.z);
    const float dLength = std::sqrt(d.x * d.x + d.z * d.z);
    if (fLength < 1e-5f || dLength < 1e-5f)
        return {0.0f, d.y > 0.0f ? kPi / 2.0f : -kPi / 2.0f};
    // The heading difference of the horizontal parts (the y of their cross
    // product over their dot product; atan2 needs neither normalised).
    const float a = fastAtan2(f.z * d.x - f.x * d.z, f.x * d.x + f.z * d.z);
    // Desired turned onto the forward heading is (dLength along it, d.y):
    // the climb is the angle between the two in that vertical plane.
    const float b = fastAtan2(fLength * d.y - f.y * dLength, fLength * dLength + f.y * d.y);
    return {a, b};
}

} // namespace

JAutoPilot::JAutoPilot(IAircraftPilotView& flown) : aircraft(flown) {}

void JAutoPilot::setAutopilot(bool, int) {}

void JAutoPilot::setManeuverParameter(int index, float value)
{
    if (index >= 0 && index < 2)
        runMemory().maneuverParameters[index] = value;
}

float JAutoPilot::getManeuverParameter(int index)
{
    return index >= 0 && index < 2 ? runMemory().maneuverParameters[index] : 0.0f;
}

// A direction command becomes a fixed point far ahead of where the aircraft is now, so step can
// steer both kinds of command as a point. The point does not move along with the aircraft
// afterwards.
void JAutoPilot::setDestination(const CCommand& c, int level)
{
    if (level > acceptedLevel)
        return;
    command = c;
    destination = c.type == 1 ? aircraft.getPosition() + c.vector * kDirectionFar : c.vector;
}

// A reference is expanded here, at queuing time, so the queue holds plain elements and markers and
// does not depend on the table later.
void JAutoPilot::addManeuver(std::uint32_t element, int level)
{
    if (level > acceptedLevel)
        return;
    if (element & kReference) {
        addNamedManeuver(int(element & ~kReference), 15);
        return;
    }
    // The leading 0 counts as a finished element. It makes advanceManeuvers start the new one
    // properly; without it the element would be flown with the frame, timers and upright flag of
    // an earlier one.
    if (queue.empty())
        queue.push_back(0);
    queue.push_back(element);
}

// Elements that are references come back here through addManeuver. The recursion ends because the
// table's reader accepts references to earlier maneuvers only. An index outside the table queues
// nothing.
void JAutoPilot::addNamedManeuver(int index, int level)
{
    if (level > acceptedLevel)
        return;
    const CManeuverTable& table = getManeuverTable();
    if (index < 0 || std::size_t(index) >= table.maneuvers.size())
        return;
    // Queuing reads the table only: it stays as it is while this runs.
    const std::vector<std::uint32_t>& elements = table.maneuvers[std::size_t(index)];
    for (const std::uint32_t e : elements)
        addManeuver(e, 15);
}

void JAutoPilot::dropManeuvers(int level)
{
    if (level > acceptedLevel)
        return;
    // The 0 left behind keeps isManeuvering true until the next step has run: that step centres
    // the controls and then pops it.
    queue.clear();
    queue.push_back(0);
}

// A heavier aircraft flies the same figure more slowly: a mass of 3100 gives about 6 seconds.
float JAutoPilot::figureSeconds() { return aircraft.getMass() * kFigureSecondsPerMass; }

void JAutoPilot::setThrottleForSpeed(float speed)
{
    throttle = std::clamp(aircraft.getThrottleForSpeed(speed), 0.3f, 1.0f);
}

std::pair<float, float> JAutoPilot::getSteeringErrors(const CVector3<float>& f, const CVector3<float>& d)
{
    return steeringErrors(f, d);
}

// Phase 0.25 of kUpDown has s = 1, so the heading is 45 degrees above the starting one; at 0.5 it
// is level and at 0.75 it is 45 degrees below. The circles add a cosine in yaw, which starts them
// 45 degrees to the left. The default is the spiral: 60 degrees down, with yaw running from 30 to
// 390 degrees.
CVector3<float> JAutoPilot::timedHeading(std::uint32_t figure, float phase) const
{
    float s = 0.0f;
    float c = 0.0f;
    if (figure >= kUpDown && figure <= kCircleLeftDown) {
        s = std::sin(2.0f * kPi * phase);
        c = std::cos(2.0f * kPi * phase);
    }
    switch (figure) {
    case kUpDown:
        return headingIn(-kQuarterPi * s, 0.0f, frame);
    case kDownUp:
        return headingIn(kQuarterPi * s, 0.0f, frame);
    case kLeftRight:
        return headingIn(0.0f, -kQuarterPi * s, frame);
    case kRightLeft:
        return headingIn(0.0f, kQuarterPi * s, frame);
    case kCircleLeftUp:
        return headingIn(-kQuarterPi * s, -kQuarterPi * c, frame);
    case kCircleLeftDown:
        return headingIn(kQuarterPi * s, -kQuarterPi * c, frame);
    default:
        return headingIn(kSpiralDownAngle, 2.0f * kPi * phase + kSpiralStart, frame);
    }
}

void JAutoPilot::step(float dt)
{
    towerFire = false;
    // A disabled aircraft lets go of its triggers, but its steering and throttle outputs keep
    // their last values and the queue stands still.
    if (aircraft.pilotedObject().lifeState == LifeState::Disabled) {
        gunTrigger = weaponRelease = gunnerTracking = false;
        return;
    }
    // Fixed for the whole step, because the head may change below. With a marker at the head the
    // step steers for the destination, and advanceManeuvers then removes the marker.
    const bool maneuvering = !queue.empty() && !isMarker(queue.front());
    // The forward vector comes last: it then stays in registers on its way
    // to the steering inputs.
    const float seconds = maneuvering ? figureSeconds() : 0.0f;
    const CVector3<float> f = aircraft.getForward();
    CVector3<float> desired(f.x, 0.0f, f.z);
    bool throttleHandling = true;
    bool steering = true;
    bool destinationSteering = !maneuvering;
    bool figureEnds = false;

    if (maneuvering) {
        std::uint32_t& e = queue.front();
        const std::uint32_t figure = e & kFigureMask;
        switch (figure) {
        case kUpDown:
        case kDownUp:
        case kLeftRight:
        case kRightLeft:
        case kCircleLeftUp:
        case kCircleLeftDown:
        case kDownSpiral:
            // The heading prepared at the end of the last step is taken if figure, time and length
            // all match. A changed mass alters the length, and the heading is then worked out
            // afresh.
            desired = ahead.figure == figure && sameBits(ahead.time, elementTime) && sameBits(ahead.seconds, seconds)
                          ? ahead.heading
                          : timedHeading(figure, elementTime / seconds);
            break;
        case kUpImmediate:
        case kDownImmediate: {
            const float upY = aircraft.getUp().y;
            steering = false;
            rollInput = yawInput = 0.0f;
            const float k = figure == kUpImmediate ? (startedUpright ? 0.9f : 1.0f) : -1.0f;
            // A positive input raises the nose, so the sign has to change once the aircraft is on
            // its back for the loop to go on in the same direction. The figure ends after half a
            // loop: up has changed sides since the start and the nose is nearly level.
            pitchInput = Brak::sign(upY) * k;
            figureEnds = (upY > 0.0f) != startedUpright && std::fabs(f.y) < 0.1f;
            break;
        }
        case kLeft:
            // The test needs the present level heading, which desired still holds, so it must come
            // before desired is overwritten. A cosine of 0.99 ends the turn about 8 degrees short
            // of a full 90.
            figureEnds = dot(desired, row(frame, 0)) < -0.99f * length(desired);
            desired = -row(frame, 0);
            break;
        case kRight:
            figureEnds = dot(desired, row(frame, 0)) > 0.99f * length(desired);
            desired = row(frame, 0);
            break;
        case kHorizontal:
            desired = row(frame, 2);
            figureEnds = std::fabs(f.y) < 0.01f;
            break;
        case kDiveMax:
            desired = headingIn(kDiveMaxAngle, 0.0f, frame);
            figureEnds = dot(desired, f) > 0.99f;
            break;
        case kAttack: {
            JGameObject* target = aircraft.pilotedObject().getTarget();
            if (target && target->lifeState == LifeState::Active) {
                IAircraftPilotView* targetAircraft =
                    target->kind == ObjectKind::Aircraft ? dynamic_cast<IAircraftPilotView*>(target) : nullptr;
                const CVector3<float> aim = targetAircraft ? targetAircraft->getAimingPoint() : target->position;
                const float d = Brak::distance(aim, aircraft.getPosition());
                // The wanted speed grows with distance: at 100 it equals the target's, at 150 it
                // is twice that, and at 50 or less the throttle request falls to zero or below,
                // leaving the clamp in setThrottleForSpeed to set the floor.
                setThrottleForSpeed((d * 0.02f - 1.0f) * target->velocity.getLength());
                // This overwrites the commanded point: after the attack the last aim stays the
                // destination until setDestination gives another.
                destination = aim;
                destinationSteering = true;
                throttleHandling = false;
            } else {
                // Without an active target the element is finished, and advanceManeuvers starts
                // the next one in this same step.
                e = 0;
            }
            break;
        }
        default:
            steering = false;
            rollInput = yawInput = pitchInput = 0.0f;
            break;
        }
    }

    // Within 1.0 of the destination the step stops here, after the
    // element's own updates below.
    bool frozen = false;
    if (destinationSteering) {
        desired = destination - aircraft.getPosition();
        const float toGo = length(desired);
        // Besides stopping the step, this keeps the division below away from a length near zero. A
        // frozen step leaves the inputs as they were and does not advance the queue.
        frozen = toGo < kFreezeDistance;
        if (!frozen)
            desired *= 1.0f / toGo;
    }

    // The inputs come before the element's bookkeeping, which does not
    // read them.
    if (steering && !frozen) {
        const auto [a, b] = steeringErrors(f, desired);
        bool inputsSet = false;
        // Up to a quarter turn to either side the input follows the error. Beyond that the
        // aircraft either flies straight on, when the destination is too close to turn onto, or
        // makes a full right turn whichever side it lies on.
        if (std::fabs(a) <= kPi / 2.0f) {
            rollInput = yawInput = signedRoot(a * kTwoOverPi);
        } else if ((destination - aircraft.getPosition()).getLengthSquared() <= kNearDestination * kNearDestination) {
            rollInput = yawInput = pitchInput = 0.0f;
            inputsSet = true;
        } else {
            rollInput = yawInput = 1.0f;
        }
        // The clamp matters for steep errors: pi/2 scales to 1.5, whose root is about 1.22.
        if (!inputsSet)
            pitchInput = std::clamp(signedRoot(b * kThreeOverPi), -1.0f, 1.0f);
    }

    if (maneuvering) {
        // The element is used up bit by bit: figure and roll are cleared separately as each ends,
        // and the successor can start once the whole word is 0.
        std::uint32_t& e = queue.front();
        if (figureEnds)
            e &= ~kFigureMask;

        const bool rolling = aircraft.isRollInProgress();
        switch (e & kRollMask) {
        case kRollLeft:
        case kRollRight:
            // The impulse set when the roll began has been out for one step and is withdrawn here.
            // The roll bits stay until the aircraft reports that the roll is over.
            rollCommand = 0;
            if (!rolling)
                e &= ~kRollMask;
            break;
        case kRollLeftTwice:
        case kRollRightTwice:
            if (rolling) {
                rollCommand = 0;
            } else {
                const bool left = (e & kRollMask) == kRollLeftTwice;
                // The first of two rolls is over: a second impulse goes out and the element
                // becomes a single roll, which the case above finishes.
                rollCommand = left ? -1 : 1;
                e = (e & ~kRollMask) | (left ? kRollLeft : kRollRight);
            }
            break;
        default:
            break;
        }

        if (throttleHandling) {
            throttle = kDefaultThrottle;
            if (e & kThrottleMask) {
                // A throttle setting lasts as long as the figure or roll beside it. Once none of
                // the other low 16 bits is left, the element is finished.
                if ((e & 0xF0FFu) == 0) {
                    e = 0;
                } else {
                    static constexpr float kSettings[] = {kDefaultThrottle, 0.3f, 0.5f, 0.85f, 1.0f};
                    const std::uint32_t setting = (e & kThrottleMask) >> 8;
                    throttle = setting < 5 ? kSettings[setting] : kDefaultThrottle;
                }
            }
        }

        waitTimer -= dt;
        if ((e & kClassMask) == kWait && waitTimer <= 0.0f)
            e = 0;
        // Untimed figures hold -1 and are skipped. A timed one loses its figure bits once its
        // length has passed, while a roll still in progress keeps the element alive.
        if (elementTime >= 0.0f) {
            elementTime += dt;
            if (elementTime > seconds)
                e &= ~kFigureMask;
        }
    }
    if (frozen)
        return;

    // Must follow the bookkeeping above, so that an element finished in this step is replaced now
    // and its successor is flown from the next step on.
    advanceManeuvers(f, aircraft.getUp().y);

    // Runs after the element's own throttle so that command modes 0 to 2 override it; other modes
    // let it stand. An attack keeps the throttle it set for itself.
    if (throttleHandling) {
        switch (command.throttleMode) {
        case 0:
            setThrottleForSpeed(command.targetSpeed);
            break;
        case 1:
            throttle = 1.0f;
            break;
        case 2:
            throttle = kDefaultThrottle;
            break;
        default:
            break;
        }
    }

    // The next step's heading of a timed figure, worked out now: its sines
    // then run beside the aircraft's flight instead of on the path from the
    // aircraft's state to the inputs.
    if (!queue.empty() && elementTime >= 0.0f) {
        const std::uint32_t figure = queue.front() & kFigureMask;
        if (isTimedFigure(figure)) {
            const float next = maneuvering ? seconds : figureSeconds();
            ahead = {figure, elementTime, next, timedHeading(figure, elementTime / next)};
        }
    }
}

// Starts the next element if the head is finished; otherwise it just removes markers from the
// head. The last marker is kept without its flag bit for getLastMarker.
void JAutoPilot::advanceManeuvers(const CVector3<float>& f, float upY)
{
    const auto dropMarkers = [this] {
        while (!queue.empty() && isMarker(queue.front())) {
            lastMarker = queue.front() & ~kMarker;
            queue.pop_front();
        }
    };
    dropMarkers();
    if (queue.empty() || queue.front() != 0)
        return;
    queue.pop_front();
    // Markers behind the finished element reach the head now.
    dropMarkers();
    if (queue.empty())
        return;

    std::uint32_t& e = queue.front();
    const bool upright = upY > 0.0f;
    // A kNoRoll element keeps its figure bits alone; an aircraft on its back also gets one right
    // roll to bring it upright.
    if ((e & kRollMask) == kNoRoll)
        e = (e & kFigureMask) | (upright ? 0u : kRollRight);
    const std::uint32_t roll = e & kRollMask;
    if (roll == kRollLeft || roll == kRollLeftTwice)
        rollCommand = -1;
    else if (roll == kRollRight || roll == kRollRightTwice)
        rollCommand = 1;
    elementTime = isTimedFigure(e & kFigureMask) ? 0.0f : -1.0f;
    // A new frame: any heading worked out ahead is stale.
    ahead.figure = 0;
    startedUpright = upright;
    const CVector3<float> z = CVector3<float>(f.x, 0.0f, f.z).getNormalized();
    // Right of the level heading: z = (0, 0, 1) gives x = (1, 0, 0), and z cross x is then (0, 1,
    // 0), straight up.
    const CVector3<float> x(z.z, 0.0f, -z.x);
    // Up: the frame is right-up-heading like the aircraft's own.
    const CVector3<float> y = z.cross(x);
    frame = CMatrix{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1};
    if ((e & kClassMask) == kWait)
        waitTimer = runMemory().maneuverParameters[1];
}

// The base class starts out AI-driven; left so, the autopilot would fly the player's aircraft
// whenever the aircraft allows it.
JUserPilot::JUserPilot(IAircraftPilotView& flown) : JAutoPilot(flown) { aiDriven = false; }

void JUserPilot::setAutopilot(bool on, int priority)
{
    if (priority > getAcceptedLevel())
        return;
    // On the ground the switch going off (a cut-scene ending) leaves the
    // undercarriage down and the throttle where it is: the aircraft stays
    // on its wheels and does not start rolling by itself.
    if (!on && !aircraft.allowsAutopilot())
        return;
    // The gear request below has to be set along with this flag, because each manually flown step
    // copies the request back over it. The same holds for the throttle.
    gearDown = on;
    if (IPlayerControlView* control = getPlayerControlView()) {
        control->setThrottle(on ? 0.0f : kDefaultThrottle);
        control->setGearRequest(on);
    }
}

void JUserPilot::step(float dt)
{
    IPlayerControlView* control = getPlayerControlView();
    // Done before the throttle is read further down, so a stopped engine also gives 0 in this
    // step's output.
    if (!engineRunning && control)
        control->setThrottle(0.0f);
    gunnerTracking = false;
    if ((aiDriven || forcedAutopilot || isManeuvering()) && aircraft.allowsAutopilot()) {
        JAutoPilot::step(dt);
        // The triggers stay the player's while the autopilot flies. They are copied after the base
        // step, which clears towerFire.
        if (control) {
            gunTrigger = control->fire();
            weaponRelease = control->fire2();
            towerFire = control->towerFire();
        }
        return;
    }
    // Without a player control the outputs keep their last values.
    if (!control)
        return;
    rollInput = control->rollAxis();
    yawInput = control->yawAxis();
    pitchInput = control->pitchAxis();
    throttle = control->throttle();
    gearDown = control->gearRequest();
    furtherInput = control->furtherInput();
    gunTrigger = control->fire();
    weaponRelease = control->fire2();
    towerFire = control->towerFire();
}

float JUserPilot::getInputScale()
{
    IPlayerControlView* control = getPlayerControlView();
    return control ? control->starter() : 1.0f;
}
