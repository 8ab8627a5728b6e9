/*
 * Runs a pick-up from birth to end: it waits hidden, turns on the spot, blinks and then vanishes,
 * unless the player's aircraft reaches it first. The constructor gives each object its own copy of
 * the model, material and colour block, and update does the rest from the object's age in game
 * time. A caught bonus is added to the mission's results; a skull also hurts the player and
 * explodes.
 */
#include "game/objects/bonus/BonusObject.h"

#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/model/ModelGroup.h"
#include "game/objects/base/GameWorld.h"

#include <cmath>

using namespace Brak;

namespace {

// Ages in milliseconds since birth. They must stay in this order, and the blink formula in update
// counts on the 3000 between the last two.
constexpr int kShowAfterMs = 1000;
constexpr int kBlinkAfterMs = 18000;
constexpr int kGoneAfterMs = 21000;

// A colour block with the values of a lighting record.
CRefPtr<JMaterial> colourBlockOf(const D3DMATERIAL9& m)
{
    CRefPtr<JMaterial> block(new JMaterial());
    block->setAmbient({m.Ambient.r, m.Ambient.g, m.Ambient.b});
    block->setDiffuse({m.Diffuse.r, m.Diffuse.g, m.Diffuse.b});
    block->setSpecular({m.Specular.r, m.Specular.g, m.Specular.b});
    block->setEmissive({m.Emissive.r, m.Emissive.g, m.Emissive.b});
    block->setGlossiness(m.Power);
    // A lighting record has no opacity of its own; it travels in the diffuse alpha.
    block->setOpacity(m.Diffuse.a);
    return block;
}

// The material's colour block copied: a connected block is cloned, an own
// record rebuilt, none gives the default block.
CRefPtr<JMaterial> ownColourBlock(const JMaterial2& material)
{
    const CValueSlot<D3DMATERIAL9>& slot = material.getGouraudLightingSlot();
    // A connected block is cloned rather than returned, since the caller goes on to change its
    // opacity.
    if (auto* block = dynamic_cast<JMaterial*>(slot.get())) {
        CRefPtr<JMaterial> copy;
        cloneObject<JMaterial>(block, copy, nullptr);
        return copy;
    }
    if (slot.isEmpty())
        return CRefPtr<JMaterial>(new JMaterial());
    return colourBlockOf(slot.getValueOr(D3DMATERIAL9{}));
}

// The model file of a kind, below the resource root.
std::string modelPath(BonusKind kind) { return std::string("models\\bonuses\\") + JBonusObject::modelFile(kind); }

// The model group "bonus" of scene, read from file.
void findBonusGroup(const JScene& scene, const std::string& file, CRefPtr<JModelGroup>& group)
{
    // The scene's own error does not say which bonus was being read, so it is thrown again with
    // the file in front.
    try {
        scene.find("bonus", group);
    } catch (const JScene::exception& e) {
        throw JScene::exception("Bonus model \"" + file + "\": " + e.what());
    }
}

} // namespace

const char* JBonusObject::modelFile(BonusKind kind)
{
    switch (kind) {
    case BonusKind::Maneuver:
        return "as.scn";
    case BonusKind::SgMissile:
        return "naved.scn";
    case BonusKind::PowerWeapon:
        return "bomb.scn";
    case BonusKind::PowerGun:
        return "gun.scn";
    case BonusKind::Life:
        return "cross.scn";
    // Skull lands here, and so would None or a number outside the named kinds.
    default:
        return "cher.scn";
    }
}

void JBonusObject::preloadModels()
{
    for (BonusKind each : {BonusKind::Maneuver, BonusKind::SgMissile, BonusKind::PowerWeapon, BonusKind::PowerGun,
                           BonusKind::Life, BonusKind::Skull}) {
        const std::string file = modelPath(each);
        CRefPtr<JModelGroup> group;
        // The group is looked up only to prove that it exists: a model lacking it fails here and
        // not when a bonus first appears in flight.
        findBonusGroup(*loadScene(file, nullptr), file, group);
    }
}

JBonusObject::JBonusObject(bool fromAircraft, BonusKind bonusKind)
    : JGameObject(""), bonusKind(bonusKind), fromAircraft(fromAircraft)
{
    kind = ObjectKind::Bonus;
    const std::string file = modelPath(bonusKind);
    CRefPtr<JScene> scene = loadScene(file, nullptr);
    CRefPtr<JSceneGraphObject> copy;
    // The loaded scene serves as a template and is cloned, so that this object's changes do not
    // reach it.
    cloneTemplate(scene.get(), copy, nullptr);
    CRefPtr<JScene> ownScene(static_cast<JScene*>(copy.get()));
    model = ownScene;
    Brak::addAndAttach(*this, ownScene.get());
    model->setFlagBits(0, 0xFFFFFFFFu, FlagAssign, FlagSelf | FlagChildren);

    CRefPtr<JModelGroup> group;
    findBonusGroup(*ownScene, file, group);
    std::vector<CRefPtr<JMaterial2>>& materials = group->changeMaterials();
    if (!materials.empty() && materials.front()) {
        // Material and colour block are both copied and connected to each other, so the blinking
        // fades this bonus alone. A model without a first material leaves colour null and simply
        // does not blink.
        cloneObject<JMaterial2>(materials.front().get(), material, nullptr);
        materials.front() = material;
        colour = ownColourBlock(*material);
        material->connectGouraudLighting(colour.get());
    }

    setFlagBits(0, 0xFFFFFFFFu, FlagAssign, FlagSelf);
    setVisible(false);
    if (IGameWorld* world = getGameWorld()) {
        if (JGameObject* player = world->playerAircraft())
            lastPlayerPosition = player->position;
        bornTimeMs = lastUpdateMs = world->gameTimeMs();
    }
}

JBonusObject::~JBonusObject() = default;

void JBonusObject::placeAt(const CVector3<float>& point)
{
    // The point is stored as well as applied, because update rebuilds the whole transform from
    // position.
    position = point;
    setTransform(CMatrix::createTranslation(point));
}

// The box is left untouched when there is no model.
void JBonusObject::getModelBox(CBoundingBox<float>& box)
{
    if (model)
        model->getBoundingBox(box);
}

void JBonusObject::update()
{
    JGameObject::update();
    IGameWorld* world = getGameWorld();
    if (!world)
        return;
    const int now = world->gameTimeMs();
    const int age = now - bornTimeMs;
    lastUpdateMs = now;
    // Until age 1000 the bonus is hidden and cannot be caught.
    if (age < kShowAfterMs)
        return;
    setVisible(true);
    // Age 21000 is still alive, 21001 ends it, before the player is tested.
    if (age > kGoneAfterMs) {
        finish();
        return;
    }

    if (JGameObject* player = world->playerAircraft()) {
        // The translation row of this matrix is the bonus's place as seen in the player's frame.
        CMatrix toPlayer;
        JNode::getFrameMatrix(toPlayer, this, player);
        const CVector3<float> p(toPlayer._41, toPlayer._42, toPlayer._43);
        CBoundingBox<float> box;
        player->getBoundingBox(box);
        // Both corners are scaled about the frame's origin, which makes the catch more generous: a
        // side from -3 to 5 becomes -6 to 10.
        box.min *= 2.0f;
        box.max *= 2.0f;
        const CVector3<float> moved = player->position - lastPlayerPosition;
        lastPlayerPosition = player->position;
        const float travel = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
        const CVector3<float> back(p.x, p.y, p.z - travel);
        if (box.containsPoint(p) && box.intersectSegment(back, p, nullptr, nullptr)) {
            // Counted for every kind, the skull included, before the kinds part ways.
            world->results().addBonus(bonusKind);
            if (bonusKind != BonusKind::Skull) {
                finish();
                return;
            }
            explosionKind = 2;
            CHitRecord hit;
            hit.kind = HitKind::Other;
            // Half of the full life, whatever is left of it: with maxLife 200 the hit is 100.
            hit.damage = player->maxLife * 0.5f;
            hit.victim = player;
            player->applyHit(hit);
            explode(true, -1.0f, 1.0f, 0.0f);
            return;
        }
    }

    if (age > kBlinkAfterMs && colour) {
        // Here x runs from 1 at age 18000 to 2 at 21000, so x * x * 10 pi goes from 10 pi to 40
        // pi: fifteen blinks, the last coming twice as fast as the first. The opacity swings
        // between 0.5 and 0.
        const float x = float(age - kBlinkAfterMs) * 0.00033333333f + 1.0f;
        colour->setOpacity((std::cos(x * x * 31.415928f) + 1.0f) * 0.25f);
    }
    // One radian a second, a full turn in about 6.3 seconds. The rotation comes first in the
    // product, so the bonus spins about its own axis and is then moved into place.
    setTransform(CMatrix::createRotationY(float(age) * 0.001f) * CMatrix::createTranslation(position));
}
