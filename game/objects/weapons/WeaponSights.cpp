/*
 * Turns a release request into ordnance in flight. Each frame the base update tests the request
 * and the release rule, has the derived sight's launch build the object, and passes it to release,
 * which arms it, adds it to the world and places it. The bomb sight wraps this update and raises
 * the same launchRequest flag itself to space out a salvo.
 */
#include "game/objects/weapons/WeaponSights.h"

#include "engine/core/scene/RenderCore.h"
#include "engine/core/values/MulValue.h"
#include "engine/render/core/Frame.h"
#include "game/objects/base/AircraftWeaponView.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/base/PlayerControlView.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/WeaponQueries.h"

#include <algorithm>
#include <cmath>

using namespace Brak;

namespace {

constexpr float kPi = 3.14159265f;

// The copy lets a sight change visibility, volume and parent without touching the table's sound.
// The result is null when the table gives none, so callers test it.
CRefPtr<JGameSound3D> copyOfGameSound(const char* name)
{
    JGameSound3D* table = createGameSound(name, nullptr);
    if (!table)
        return nullptr;
    CRefPtr<JSceneGraphObject> copy;
    table->clone(copy, nullptr);
    return CRefPtr<JGameSound3D>(static_cast<JGameSound3D*>(copy.get()));
}

float ownVolume(const JGameSound3D& sound)
{
    JAbstractValue<float>* own = sound.getVolumeProduct()->getSecond();
    return own ? own->getValue() : 1.0f;
}

float dot(const CVector3<float>& a, const CVector3<float>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The ship (kind 2) within range of the aircraft at the smallest angle from
// its nose, or null.
JGameObject* shipAhead(IAircraftWeaponView& aircraft, float range)
{
    IGameWorld* world = getGameWorld();
    if (!world)
        return nullptr;
    const CVector3<float> f = aircraft.getForward();
    const CVector3<float> from = aircraft.getPosition();
    JGameObject* best = nullptr;
    float bestAngle = kPi;
    for (const CRefPtr<JGameObject>& obj : world->objects()) {
        if (!obj || obj->kind != ObjectKind::Ship)
            continue;
        const CVector3<float> offset = obj->position - from;
        const float d = offset.getLength();
        // Written as a negation so that a distance that is not a number is rejected too; a zero
        // distance would break the division below.
        if (!(d <= range) || d <= 0.0f)
            continue;
        const CVector3<float> u = offset * (1.0f / d);
        // This form gives 0 to pi whatever the length of f. No cone limits it, so a ship behind
        // the aircraft can win if none is nearer the nose.
        const float angle = std::atan2(f.cross(u).getLength(), dot(f, u));
        if (angle < bestAngle) {
            bestAngle = angle;
            best = obj.get();
        }
    }
    return best;
}

} // namespace

JWeapon2Sight::JWeapon2Sight(IAircraftWeaponView& carrier, const JWeapon2Item& record)
    : JGroup(CMatrix::identity()), item(record.clone()), aircraft(carrier)
{
    setFlagBits(0, ~0u, FlagAssign, FlagSelf);
    setFlagBits(2, 0u, FlagAssign, FlagSelf);
    if (item->model) {
        item->model->setVisible(true);
        appendChild(*this, item->model.get());
    }
    // Rocket sights leave both sounds and the ramp null, which is why later code tests them.
    if (item->ordnanceKind == OrdnanceKind::Rocket)
        return;
    fallSound = copyOfGameSound("bombfall");
    if (fallSound) {
        fallSound->setVisible(true);
        fallRamp = new JAlpha(1, 2000, 2000);
        // The sound's own volume becomes the fixed first factor and the ramp drives the second. It
        // is read here, before connectVolumeSource replaces the source.
        CRefPtr<JGameSound3D::CVolumeProduct> volume(
            new JGameSound3D::CVolumeProduct(ownVolume(*fallSound) * 1.0f, 1.0f));
        volume->connectSecond(fallRamp.get());
        fallSound->connectVolumeSource(volume.get());
    }
    hatchSound = copyOfGameSound("bombhatch");
    if (hatchSound) {
        hatchSound->setLooping(false);
        hatchSound->setVisible(false);
        hatchSound->setVolume(1.0f);
        appendChild(*this, hatchSound.get());
    }
}

JWeapon2Sight::~JWeapon2Sight() = default;

void JWeapon2Sight::update()
{
    ensureValid();
    JGroup::update();
    // Lets go of ordnance that is no longer active, so this sight does not keep it alive.
    if (lastOrdnance && lastOrdnance->lifeState != LifeState::Active)
        lastOrdnance = nullptr;
    if (hatchSound && !hatchSound->isPlaying())
        hatchSound->setVisible(false);
    // A refused request is dropped, not postponed: raising the nose later releases nothing without
    // a new request.
    if (playerPromptOpen() || !launchRequest || !canLaunch()) {
        launchRequest = false;
        return;
    }
    if (!item)
        return;
    // Nothing hangs under the aircraft once a release was tried; the
    // aircraft shows the model again while stock remains.
    if (item->model)
        item->model->setVisible(false);
    CRefPtr<JWeapon2> ordnance = launch();
    // With no stock left, the new ordnance is discarded here before it has joined the world.
    if (!ordnance || aircraft.getWeaponCount(item->ordnanceKind, true) == 0) {
        launchRequest = false;
        return;
    }
    release(*ordnance);
    ++launchCount;
    lastOrdnance = ordnance;
    launchRequest = false;
}

void JWeapon2Sight::release(JWeapon2& ordnance)
{
    // Launcher, side and country are set before addObject, so the world receives the ordnance with
    // its owner known.
    JGameObject& carrier = aircraft.weaponCarrier();
    ordnance.launcher = &carrier;
    ordnance.isUser = carrier.isUser;
    ordnance.country = carrier.country;
    ordnance.setVisible(true);
    IGameWorld* world = getGameWorld();
    // Computer aircraft neither lower their stock nor count.
    if (ordnance.isUser) {
        // The answer decides only the arming: on false the user's ordnance still flies and is
        // counted, but gets no power or target.
        if (aircraft.consumeWeapon(item->ordnanceKind)) {
            switch (item->ordnanceKind) {
            case OrdnanceKind::Bomb:
                ordnance.powered = true;
                break;
            case OrdnanceKind::Rocket:
                ordnance.setTargetPart(carrier.target, carrier.targetPart);
                break;
            case OrdnanceKind::Torpedo:
                if (JGameObject* ship = shipAhead(aircraft, JTorpedosight::kShipSearchRange))
                    ordnance.setTarget(ship);
                break;
            default:
                break;
            }
        }
        if (world)
            world->results().countWeaponFired(ordnance.weaponKind, 1.0f);
    }
    if (world)
        world->addObject(&ordnance);
    // Its blast is credited to the aircraft.
    ordnance.setTrackedObject(&carrier);
    // launchCount is raised only after release returns, so it holds the number of earlier
    // releases. For subType 4 the whistle therefore goes with counts 0, 5, 10 and so on, one bomb
    // in five.
    const bool whistles = item->ordnanceKind != OrdnanceKind::Rocket &&
                          (item->subType != 4 || launchCount % JBombsight::kSalvoSize == 0);
    if (fallSound && whistles) {
        // From wherever it is: a bomb that is gone has left no parent.
        const CRefPtr<JGameSound3D> keep = fallSound;
        if (JGroup* parent = keep->getParent())
            parent->removeChild(keep.get());
        appendChild(ordnance, keep.get());
        if (fallRamp)
            fallRamp->setTime(0);
        if (hatchSound)
            hatchSound->setVisible(true);
    }
    const CMatrix& at = getWorldMatrix();
    ordnance.launchFrom(aircraft, CVector3<float>(at._41, at._42, at._43));
}

// For subType 4, salvoCount below 5 means a salvo is running. A request at 5 drops the first bomb
// and sets the count to 1; four timed drops bring it back to 5, which ends the salvo. A count left
// at its default of 0 would start dropping without a request.
void JBombsight::update()
{
    if (!item || item->subType != 4) {
        JWeapon2Sight::update();
        return;
    }
    if (salvoCount < kSalvoSize) {
        salvoTimerMs -= std::max(getFrameElapsed(), 0);
        if (salvoTimerMs <= 0) {
            // Each timed drop passes through the base checks again. A refused one still uses up
            // its place in the salvo.
            launchRequest = true;
            JWeapon2Sight::update();
            ++salvoCount;
            // The timer restarts in full without carrying over the excess, so 40 ms frames space
            // the drops 160 ms apart.
            salvoTimerMs = kSalvoIntervalMs;
        } else {
            // The base release handling is skipped while waiting, so a request made now merges
            // into the next timed drop.
            JGroup::update();
        }
    } else if (launchRequest) {
        JWeapon2Sight::update();
        salvoCount = 1;
        salvoTimerMs = kSalvoIntervalMs;
    } else {
        JWeapon2Sight::update();
    }
}

// Pitch is in radians and the bound is included: level flight passes, 2 degrees nose down (-0.035)
// does not.
bool JBombsight::canLaunch() { return getAircraft().getPitch() >= kMinReleasePitch; }

CRefPtr<JWeapon2> JBombsight::launch()
{
    return CRefPtr<JWeapon2>(new JBomb(static_cast<const JBombItem&>(*item)));
}

CRefPtr<JWeapon2> JRocketsight::launch()
{
    return CRefPtr<JWeapon2>(new JRocket(static_cast<const JRocketItem&>(*item)));
}

bool JTorpedosight::canLaunch() { return getAircraft().getPitch() >= kMinReleasePitch; }

// The cast relies on the constructor accepting only a torpedo record, so item must not be replaced
// by another kind. The base update has already ruled out a null item.
CRefPtr<JWeapon2> JTorpedosight::launch()
{
    return CRefPtr<JWeapon2>(new JTorpedo(static_cast<const JTorpedoItem&>(*item)));
}
