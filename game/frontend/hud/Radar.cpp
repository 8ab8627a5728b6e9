/*
 * Draws the round radar by placing its marks anew each frame from the game world's objects. An
 * update resets both pools, places marks at their unturned positions, adds target markers,
 * advances the vanishing marks, then turns the used marks together with the compass and hides the
 * copies left over. The marks' pool belongs to the radar, while the target markers' pool hangs in
 * the image itself. Without a HUD, an aircraft or a world, only the children are updated.
 */
#include "game/frontend/hud/Radar.h"

#include "engine/ui/image/PictureSheet.h"
#include "game/frontend/hud/HudColour.h"
#include "game/frontend/hud/HudPlacement.h"
#include "game/frontend/hud/Target.h"
#include "game/frontend/widgets/NodesAdditor.h"
#include "game/mission/settings/GameSettings.h"
#include "game/objects/aircraft/AircraftInfo.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/ground/Building.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;

namespace {

constexpr std::size_t kPoolSlots = 8;

float length3(const CVector3<float>& a, const CVector3<float>& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

CRefPtr<Brak::JNode> takeMark(Brak::JScene& image, const char* name)
{
    CRefPtr<Brak::JNode> node;
    image.findNode(name, node);
    // Only the copies show; they are made visible when placed.
    node->setVisible(false);
    // Each copy gets its own material, so each shows its own alpha.
    if (auto* sheet = dynamic_cast<Brak::JPictureSheet*>(node.get()))
        if (sheet->getMaterial())
            sheet->getMaterial()->setDuplicateOnClone(true);
    return node;
}

} // namespace

JIngameUI::JRadar::JRadar(Brak::JScene& image)
{
    image.findNode("compass", compass);
    // The pivot for turning the marks and the compass, and for the growth of vanishing marks.
    centre = sheetCentre(*compass);
    reparentNode(*compass, *this, true);
    CRefPtr<Brak::JNode> zero;
    image.findNode("zero", zero);
    reparentNode(*zero, *this, true);

    our = takeMark(image, "our");
    ourMain = takeMark(image, "our_main");
    ourObject = takeMark(image, "our_object");
    homeTarget = takeMark(image, "home_target");
    enemy = takeMark(image, "enemy");
    enemyMain = takeMark(image, "enemy_main");
    ourVanish = takeMark(image, "our_vanish");
    enemyVanish = takeMark(image, "enemy_vanish");
    // A borrowed pointer: the layer is kept alive by the reference in our.
    blinking = our.get();

    marks = new JNodesAdditor(kPoolSlots);
    addChild(marks.get());
    attachChild(*marks);
    markers = new JNodesAdditor(kPoolSlots);
    image.addChild(markers.get());
    image.attachChild(*markers);

    targetMain = new JTarget("target_main");
    target = new JTarget("target");
    grnd = new JTarget("grnd");
    grndOur = new JTarget("grnd_our");
}

JIngameUI::JRadar::~JRadar()
{
    // The markers' copies go with their prototypes.
    if (markers)
        markers->detachFromParent();
}

void JIngameUI::JRadar::hookDisabled(CNativeEvent<JGameObject*>& event)
{
    disabledHook = event.hook([this](JGameObject* object) { onGODisabled(object); });
}

// The record copies the position and holds no reference to the object, so the mark can play on
// after the object is gone. The player's country decides the mark, so without a HUD or an aircraft
// nothing is recorded.
void JIngameUI::JRadar::onGODisabled(JGameObject* object)
{
    JIngameUI* hud = JIngameUI::ofFlight();
    if (!object || object->country == Country::Britain || !object->visible || !hud || !hud->aircraftInfo)
        return;
    CVanishing record;
    record.position = object->position;
    record.mark = object->country == hud->aircraftInfo->getCountry() ? ourVanish.get() : enemyVanish.get();
    record.affiliation = object->getAffiliation();
    vanishing.push_back(record);
}

// The result must stay above 0, because positionOf and fade divide by it.
float JIngameUI::JRadar::range()
{
    const float r = getGameSettings().RadarDist;
    return std::isfinite(r) && r > 0.0f ? r : kDefaultRange;
}

// The two pieces meet at d = r, where x is 1. With r = 2000 and d = 3500, far is 5000, x is 1500 /
// 3000 = 0.5, the smooth step gives 0.5 and the alpha is 0.7.
float JIngameUI::JRadar::fade(float d, float r)
{
    if (d < r)
        return 1.0f;
    const float far = 2.5f * r;
    const float x = std::clamp((far - std::min(d, far)) / (1.5f * r), 0.0f, 1.0f);
    return 0.4f + 0.6f * (x * x * (3.0f - 2.0f * x));
}

// A nose along +z gives 0 and one along +x gives minus a quarter turn. update passes the velocity,
// so a standing or vertically moving aircraft has no usable direction; without the check, atan2 of
// two zeros would leave the compass a quarter turn off.
float JIngameUI::JRadar::headingAngle(const CVector3<float>& nose)
{
    if (std::sqrt(nose.x * nose.x + nose.z * nose.z) <= 1e-5f)
        return 0.0f;
    return std::atan2(nose.z, nose.x) - std::numbers::pi_v<float> / 2.0f;
}

// Any country but the player's counts as the enemy. On the player's side the main-target test
// comes first, so a base that is a main target gets ourMain and fades with distance, as update
// exempts only homeTarget.
Brak::JNode* JIngameUI::JRadar::markFor(const JGameObject& object, Country playerCountry) const
{
    if (object.country != playerCountry)
        return object.maintarget ? enemyMain.get() : enemy.get();
    if (object.maintarget)
        return ourMain.get();
    return object.kind == ObjectKind::Base ? homeTarget.get() : our.get();
}

// Only x and z count; height is ignored. With a radius of 75 and a range of 2000, a point 1000
// further along x lands at vx = 37.5. One 4000 away would land at 150 and is pulled back to 75, so
// distant objects sit on the rim in their true direction.
CMatrix JIngameUI::JRadar::positionOf(const CVector3<float>& q, const CVector3<float>& p) const
{
    const float r = range();
    float vx = (q.x - p.x) * radius / r, vy = (p.z - q.z) * radius / r;
    const float len = std::sqrt(vx * vx + vy * vy);
    if (len > radius) {
        vx *= radius / len;
        vy *= radius / len;
    }
    CMatrix m = CMatrix::createTranslation(CVector3<float>(vx, vy, 0.0f));
    snapToPixel(m);
    return m;
}

void JIngameUI::JRadar::placeMark(Brak::JNode* mark, const CMatrix& m, float alpha)
{
    Brak::JNode* instance = marks->add(mark, &m);
    setNodeAlpha(*instance, alpha);
}

void JIngameUI::JRadar::update()
{
    JIngameUI* hud = JIngameUI::ofFlight();
    IGameWorld* world = getGameWorld();
    if (!hud || !hud->aircraftInfo || !world) {
        Brak::JGroup::update();
        return;
    }
    IAircraftInfo& info = *hud->aircraftInfo;
    const CVector3<float> p = info.getPosition();
    const Country playerCountry = info.getCountry();
    const CGameSettings& settings = getGameSettings();
    const float r = range();
    const float seconds = float(world->gameTimeMs()) * 0.001f;
    marks->resetUsage();
    markers->resetUsage();

    for (const CRefPtr<JGameObject>& ref : world->objects()) {
        JGameObject* object = ref.get();
        if (!object || object->lifeState == LifeState::Disabled || object->lifeState == LifeState::NotBorn)
            continue;
        auto* aircraft = dynamic_cast<IAircraftInfo*>(object);
        if (aircraft && (aircraft == hud->aircraftInfo || object->isCrashing()))
            continue;
        auto* building = dynamic_cast<JBuilding*>(object);
        Brak::JNode* mark = nullptr;
        // A building in the set blinks whatever its country or visibility, since those tests apply
        // only to the other objects.
        const bool blinks = object->kind == ObjectKind::Building && building && getBuildingSet().count(building);
        if (blinks) {
            mark = blinking;
        } else {
            if (object->country == Country::Britain || !object->visible)
                continue;
            mark = markFor(*object, playerCountry);
        }
        // An object in a remaining state other than Active gets no mark here but can still get
        // target markers below.
        if (object->lifeState == LifeState::Active) {
            float alpha = 1.0f;
            // The sine is brought into 0..1 and runs on game time, one blink in about 0.63
            // seconds.
            if (blinks)
                alpha = (std::sin(seconds * 10.0f) + 1.0f) * 0.5f;
            else if (mark != homeTarget.get())
                alpha = fade(length3(object->position, p), r);
            placeMark(mark, positionOf(object->position, p), alpha);
        }
        if (!settings.AimOn)
            continue;
        if (aircraft && object->country != playerCountry && isInFront(object->position)) {
            auto* marker = static_cast<JTarget*>(markers->add(object->maintarget ? target.get() : targetMain.get()));
            marker->placeOverAircraft(*object);
        } else if (building && object->maintarget) {
            JTarget* prototype = object->country == playerCountry ? grndOur.get() : grnd.get();
            for (const CRefPtr<JBuildingInfo>& part : building->getParts()) {
                if (part->state == JBuildingInfo::Destroyed || part->strength <= 0.0f)
                    continue;
                CVector3<float> at(0, 0, 0);
                if (part->node) {
                    const CMatrix& m = part->node->getWorldMatrix();
                    at = CVector3<float>(m._41, m._42, m._43);
                }
                if (!isInFront(at))
                    continue;
                static_cast<JTarget*>(markers->add(prototype))->placeOverPart(part->node, p);
            }
        }
    }

    const float step = float(hud->gameTimeStep) * 0.001f;
    for (CVanishing& record : vanishing) {
        // t runs from 0 to 1 in one second of game time, and a negative step cannot take it below
        // 0.
        record.t = std::min(1.0f, std::max(0.0f, record.t + step));
        // The size goes from 0.1 to 1, quickly at first: at t = 0.25 it is already 0.55, while the
        // factor 1 - t still leaves three quarters of the alpha.
        const float s = std::sqrt(record.t) * 0.9f + 0.1f;
        const CMatrix m = scalingAboutPoint(centre, CVector3<float>(s, s, 1.0f)) * positionOf(record.position, p);
        placeMark(record.mark, m, (1.0f - record.t) * fade(length3(record.position, p), r));
    }
    // Records join at the back with t = 0 and all advance by the same step, so the finished ones
    // are at the front.
    while (!vanishing.empty() && vanishing.front().t >= 1.0f)
        vanishing.pop_front();

    // This must follow the last placeMark, because rotate turns only the copies in use by then.
    rotate(headingAngle(info.getVelocity()));
    marks->hideUnused();
    markers->hideUnused();
    Brak::JGroup::update();
}

// Each mark is turned by -angle about the centre, moved to its place, then turned by angle about
// the centre. The two turns cancel for the picture, which stays upright, and only its position
// circles the centre. The compass gets the second turn alone, so its picture turns as well.
void JIngameUI::JRadar::rotate(float angle)
{
    const CMatrix a = rotationAboutPoint(centre, angle);
    const CMatrix b = rotationAboutPoint(centre, -angle);
    for (std::size_t slot = 0; slot < marks->getSlotCount(); ++slot) {
        const auto& list = marks->getInstances(slot);
        for (std::size_t i = 0; i < marks->getUsed(slot) && i < list.size(); ++i) {
            Brak::JNode& node = *list[i];
            const Brak::CMatrix* own = node.getTransformSlot().getValuePtr();
            CMatrix m = b * (own ? *own : CMatrix::identity()) * a;
            snapToPixel(m);
            node.setTransform(m);
        }
    }
    compass->setTransform(a);
}
