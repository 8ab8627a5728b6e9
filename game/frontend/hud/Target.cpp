/*
 * Keeps a three-part marker over a world point by giving its nodes new transforms. The
 * constructors clone the nodes and settle two reference points, the frame's centre and the life
 * bar's corner, which the later placement maths reads. Each placement call checks distance first,
 * projects the point, then either shows the group with fresh transforms or hides it whole. The
 * aircraft path feeds the general target path, while the part path stands alone and uses just the
 * frame.
 */
#include "game/frontend/hud/Target.h"

#include "engine/core/scenefile/SceneCache.h"
#include "game/frontend/hud/HudImageError.h"
#include "game/frontend/hud/HudPlacement.h"
#include "game/objects/base/AircraftPilotView.h"
#include "game/objects/base/GameObject.h"

#include <algorithm>
#include <cmath>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;

namespace {

constexpr const char* kTargetImage = "ui/game/target.psd";

// The cast leaves the result null when the clone is not a JNode.
CRefPtr<Brak::JNode> cloneNode(Brak::JNode* source, Brak::CloneMap* cloneMap)
{
    CRefPtr<Brak::JSceneGraphObject> out;
    source->clone(out, cloneMap);
    return CRefPtr<Brak::JNode>(dynamic_cast<Brak::JNode*>(out.get()));
}

void attach(Brak::JGroup& parent, Brak::JNode& child)
{
    parent.addChild(&child);
    parent.attachChild(child);
}

float pointDistance(const CVector3<float>& a, const CVector3<float>& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

JIngameUI::JTarget::JTarget(const std::string& frameName)
{
    setName(frameName);
    CRefPtr<Brak::JScene> image = Brak::loadScene(kTargetImage, nullptr);
    Brak::CloneMap map;
    CRefPtr<Brak::JNode> node;
    const auto layer = [&](const char* name) {
        return namingHudImage(kTargetImage, [&] { return cloneNode(image->findNode(name, node).get(), &map); });
    };
    frame = layer(frameName.c_str());
    attach(*this, *frame);
    lifeBar = layer("life");
    attach(*this, *lifeBar);
    cross = layer("cross");
    attach(*this, *cross);
    CVector3<float> lo, hi;
    sheetBounds(*frame, lo, hi);
    // Midpoint of the frame's bounds: x from 10 to 50 gives 30. placeAt uses it as the shift for a
    // device coordinate of 1.
    frameCentre = CVector3<float>(lo.x + (hi.x - lo.x) * 0.5f, lo.y + (hi.y - lo.y) * 0.5f, lo.z + (hi.z - lo.z) * 0.5f);
    // The low corner is kept as the pivot for scaling; hi is scratch here.
    sheetBounds(*lifeBar, lifeOrigin, hi);
}

JIngameUI::JTarget::JTarget(const JTarget& source, Brak::CloneMap* cloneMap)
    : Brak::JGroup(source, cloneMap), frameCentre(source.frameCentre), lifeOrigin(source.lifeOrigin)
{
    // Drops whatever children the base copy brought, so that the group holds just the nodes the
    // three members point to. Going backwards keeps the remaining indices valid.
    for (std::size_t i = getChildren().size(); i-- > 0;)
        removeChildAt(i);
    frame = cloneNode(source.frame.get(), cloneMap);
    attach(*this, *frame);
    lifeBar = cloneNode(source.lifeBar.get(), cloneMap);
    attach(*this, *lifeBar);
    cross = cloneNode(source.cross.get(), cloneMap);
    attach(*this, *cross);
}

JIngameUI::JTarget::~JTarget() = default;

void JIngameUI::JTarget::clone(CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

std::optional<CMatrix> JIngameUI::JTarget::placeAt(const CVector3<float>& point) const
{
    const std::optional<CVector3<float>> p = projectToScreen(point, true);
    if (!p)
        return std::nullopt;
    const float x = std::clamp(p->x, -1.0f, 1.0f), y = std::clamp(p->y, -1.0f, 1.0f);
    // With a frame centre of (400, 300), device (0.5, 0.25) gives a shift of (200, -75). An x of
    // 1.8 is clamped to 1 and shifts by 400, so the marker stays at the edge.
    return CMatrix::createTranslation(CVector3<float>(x * frameCentre.x, -y * frameCentre.y, 0.0f));
}

std::optional<CMatrix> JIngameUI::JTarget::placeScaled(const CVector3<float>& point, float sx, float sy) const
{
    const std::optional<CMatrix> at = placeAt(point);
    if (!at)
        return std::nullopt;
    // Scaling comes before the shift because the pivot is in the bar's unshifted coordinates. With
    // the pivot at x 100 and a right edge at 140, a scale of 0.25 moves that edge to 110 while the
    // left stays put.
    return scalingAboutPoint(lifeOrigin, CVector3<float>(sx, sy, 1.0f)) * *at;
}

void JIngameUI::JTarget::hideMarker() { setVisible(false); }

bool JIngameUI::JTarget::placeOverTarget(const CVector3<float>& position, float lifeValue, const CVector3<float>& aim,
                                         const CVector3<float>& from, float reach)
{
    const float d = pointDistance(position, from);
    // The negated form also hides the marker when the distance is NaN.
    if (!(d > 0.0f && d < reach) || !isInFront(position)) {
        hideMarker();
        return false;
    }
    // All three placements are worked out before any node changes, so an aim point that cannot be
    // projected hides the whole marker.
    std::optional<CMatrix> frameAt = placeAt(position);
    std::optional<CMatrix> lifeAt = placeScaled(position, lifeValue, 1.0f);
    std::optional<CMatrix> crossAt = placeAt(aim);
    if (!frameAt || !lifeAt || !crossAt) {
        hideMarker();
        return false;
    }
    setVisible(true);
    snapToPixel(*frameAt);
    snapToPixel(*lifeAt);
    snapToPixel(*crossAt);
    frame->setTransform(*frameAt);
    // The bar and cross need showing again, as placeOverPart hides them on the same marker.
    lifeBar->setVisible(true);
    lifeBar->setTransform(*lifeAt);
    cross->setVisible(true);
    cross->setTransform(*crossAt);
    return true;
}

bool JIngameUI::JTarget::placeOverAircraft(JGameObject& aircraft)
{
    JIngameUI* hud = JIngameUI::ofFlight();
    if (!hud || !hud->aircraftInfo) {
        hideMarker();
        return false;
    }
    auto* pilot = dynamic_cast<IAircraftPilotView*>(&aircraft);
    // Without a pilot view the aim point is the aircraft's position, so cross and frame get the
    // same shift.
    const CVector3<float> aim = pilot ? pilot->getAimingPoint() : aircraft.position;
    // Life 50 of 200 gives 0.25; the test avoids dividing by zero, and life is then used as it
    // stands.
    const float lifeValue = aircraft.maxLife > 0.0f ? aircraft.life / aircraft.maxLife : aircraft.life;
    return placeOverTarget(aircraft.position, lifeValue, aim, hud->aircraftInfo->getPosition(),
                           hud->aircraftInfo->getGunMaxDistance());
}

bool JIngameUI::JTarget::placeOverPart(Brak::JNode* part, const CVector3<float>& from)
{
    CVector3<float> position(0, 0, 0);
    if (part) {
        const CMatrix& m = part->getWorldMatrix();
        position = CVector3<float>(m._41, m._42, m._43);
    }
    const float d = pointDistance(position, from);
    std::optional<CMatrix> at;
    if (d > 0.0f && d < kPartRange)
        at = placeAt(position);
    // Empty both when the part is out of range and when its projection fails.
    if (!at) {
        hideMarker();
        return false;
    }
    setVisible(true);
    snapToPixel(*at);
    frame->setTransform(*at);
    lifeBar->setVisible(false);
    cross->setVisible(false);
    return true;
}
