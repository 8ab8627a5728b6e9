// JBuilding's set-up and frame: its model and parts, flak, birth, level of
// detail and mission section. The damage side is in BuildingDamage.cpp.
#include "game/objects/ground/Building.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/TreeOperations.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Clock.h"
#include "engine/core/values/MulValue.h"
#include "engine/render/core/Frame.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/base/TableLimits.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/Explosions.h"
#include "game/objects/ground/ObjectDescriptions.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/Flak.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

using namespace Brak;

namespace {

// Level of detail: a part of size (or height) H is shown within
// kLodScale / (H - 600)^2 of the camera; a child that is no part within
// kPlainLodDistance.
constexpr float kLodScale = 920000000.0f;
// Nearer to 600 the distance grows: H = 0 gives 920000000 / 360000, about 2556, and H = 100 gives
// 920000000 / 250000 = 3680.
constexpr float kLodOffset = 600.0f;
constexpr float kPlainLodDistance = 3000.0f;
// Flak: the cone half angle of a gun, the height (share of the gun's reach)
// from which it fires shells, the reach of direct fire and the shells' aim
// error.
constexpr float kFlakCone = 0.5235988f;
constexpr float kShellHeight = 0.125f;
constexpr float kDirectReach = 0.2f;
constexpr float kShellAimError = 100.0f;

// The registry holds plain pointers, so a building must take itself out when it dies. The runways
// are counted references and keep their nodes alive until they are removed or the last building
// goes.
struct CBuildingTables {
    int count = 0;
    std::map<std::string, JBuilding*> registry;
    std::set<std::string> secretBases;
    std::vector<CRefPtr<JNode>> runways;
};

// The set is built on the first call, so even a building constructed during static initialisation
// finds it ready. tables() relies on the same rule.
std::set<JBuilding*>& buildingSet()
{
    static std::set<JBuilding*> set;
    return set;
}

CBuildingTables& tables()
{
    static CBuildingTables shared;
    return shared;
}

float length(const CVector3<float>& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// Matrices act on row vectors here, so the translation sits in the fourth row, and a transform
// that is applied later is multiplied on the right.
CVector3<float> translationOf(const CMatrix& m) { return {m._41, m._42, m._43}; }

bool contains(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }

// The node registered under name in scene (any letter case), or null.
JNode* findNamed(const JScene& scene, const std::string& name)
{
    auto it = scene.namedNodes.find(name);
    return it == scene.namedNodes.end() ? nullptr : it->second.get();
}

// name01 .. name09, name10 .. name99.
std::string instanceName(const std::string& base, int n)
{
    return base + (n < 10 ? "0" : "") + std::to_string(n);
}

// The comparison is exact. A matrix that differs by rounding alone counts as no identity, which
// costs setUpMovingPart one extra holder group and changes no position.
bool isIdentity(const CMatrix& m)
{
    const CMatrix i = CMatrix::identity();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != i.m[r][c])
                return false;
    return true;
}

// r uniform in [0, 1] from the program's generator.
float random01() { return float(Brak::rand()) / float(Brak::randMax); }

// Lifts node by h: its transform followed by a translation (0, h, 0). A
// connected transform gets a product in its place (with keepAnimation),
// so an animation goes on under the lift.
void lift(JNode& node, float h, bool keepAnimation)
{
    const CMatrix up = CMatrix::createTranslation(CVector3<float>(0.0f, h, 0.0f));
    const CValueSlot<CMatrix>& slot = node.getTransformSlot();
    // An empty slot stands for no transform, so the lift alone is the whole transform.
    if (slot.isEmpty()) {
        node.setTransform(up);
    } else if (slot.isConnected() && keepAnimation) {
        // The product takes the value now connected as its left factor, so it must be built before
        // connectTransform replaces what the slot holds.
        CRefPtr<JMulValue<CMatrix, CMatrix, CMatrix>> product(
            new JMulValue<CMatrix, CMatrix, CMatrix>(slot.get(), up));
        node.connectTransform(product.get());
    } else {
        // A connected transform that comes here is read once and replaced by a fixed matrix: its
        // animation stops at the present pose.
        node.setTransform(*slot.getValuePtr() * up);
    }
}

} // namespace

bool JBuildingInfo::isTargetable() { return flak || dust || detonationDamage > 0.0f || falling; }

// INT_MIN as the last frame clock keeps the first update from being taken for a repeat within the
// same frame.
JBuilding::JBuilding(const std::string& name)
    : JGameObject(std::string()), buildingName(name), lastFrameClock(INT_MIN)
{
    setName(name);
    kind = ObjectKind::Building;
    // The parts' visibility follows the camera, not only the level.
    lodEveryFrame = true;
    // The life stays zero until loadModel has found the parts.
    life = maxLife = 0.0f;
    lodDistances[0] = lodDistances[1] = 2000.0f;
    lodDistances[2] = 5000.0f;
    flagA = flagB = true;
    setVisible(false);
    CBuildingTables& shared = tables();
    // The names are looked up once, here: loadSecretBases must have run before the building is
    // constructed, or it is not entered in the registry.
    if (shared.secretBases.count(name)) {
        visible = true;
        // A second building of the same name takes over the entry; the destructor allows for that.
        shared.registry[name] = this;
    }
    ++shared.count;
    buildingSet().insert(this);
}

JBuilding::~JBuilding()
{
    buildingSet().erase(this);
    CBuildingTables& shared = tables();
    --shared.count;
    // The search uses the name given at construction, under which the entry was made, whatever the
    // node is called by now.
    auto it = shared.registry.find(buildingName);
    // If a later building of the same name has taken the entry over, it must survive the death of
    // the earlier one.
    if (it != shared.registry.end() && it->second == this)
        shared.registry.erase(it);
    // The guns are not owned through this list, so clearing it deletes none of them.
    flaks.clear();
    // The last building to go resets the shared state. The secret-base names go too, so they must
    // be read again before the next set of buildings is constructed, and runways added by hand are
    // dropped as well.
    if (shared.count <= 0) {
        shared.count = 0;
        shared.secretBases.clear();
        shared.registry.clear();
        shared.runways.clear();
    }
}

void JBuilding::loadModel()
{
    // A private copy of the model under the building.
    CRefPtr<JScene> shared = loadScene(modelName, nullptr);
    markTreeComponents(*shared);
    CRefPtr<JSceneGraphObject> copy;
    cloneTemplate(shared.get(), copy, nullptr);
    modelScene = static_cast<JScene*>(copy.get());
    model = modelScene;
    Brak::addAndAttach(*this, modelScene.get());

    // 2, 3: pickable; placed, then standing on the terrain.
    setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf | FlagChildren | FlagAncestors);
    // This uses position before its height is replaced by the terrain's. Each child is raised by
    // the full terrain height further down, so putting that height in here as well would raise the
    // children twice. The transform must be set before that loop, which reads the children's world
    // positions.
    setTransform(CMatrix::createRotationY(yaw) * CMatrix::createTranslation(position));
    ITerrainView& terrain = getTerrainView();
    position.y = terrain.getHeight(position.x, position.z);

    // The model's own ground goes.
    if (JNode* base = findNamed(*modelScene, "base")) {
        // The local reference keeps the node alive until detachFromParent has returned.
        CRefPtr<JNode> keep(base);
        base->detachFromParent();
    }

    // Each child stands on the terrain under it.
    const std::vector<CRefPtr<JNode>> children = modelScene->getChildren();
    for (const CRefPtr<JNode>& child : children) {
        // The height is sampled under the child's origin, not over its whole footprint: a child
        // with its origin at world x 120, z 40 is raised by the terrain height at (120, 40),
        // however wide it is.
        const CVector3<float> at = translationOf(child->getWorldMatrix());
        const float h = terrain.getHeight(at.x, at.z);
        const std::string& childName = child->getName();
        if (contains(childName, "collision")) {
            child->setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf | FlagChildren);
            // Hiding goes through hideNode, not setVisible, so that the node is on record as
            // hidden and the level of detail does not bring it back.
            hideNode(child.get());
        }
        if (contains(childName, "strip")) {
            tables().runways.push_back(child);
            // The order of the two calls matters: the first sets the flag on the strip and
            // everything below it, the second clears it again on the strip node alone.
            child->setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf | FlagChildren);
            child->setFlagBits(2, 0, FlagAssign, FlagSelf);
            // Without keepAnimation the strip ends up with a fixed matrix, even if its transform
            // was connected.
            lift(*child, h, false);
        } else {
            lift(*child, h, true);
        }
        if (contains(childName, "#"))
            hideNode(child.get());
        // A grouped instance keeps its ruins and body one level further down, so the loop over the
        // model's children would miss them. Deeper levels are not searched.
        if (auto* scene = dynamic_cast<JScene*>(child.get())) {
            for (const CRefPtr<JNode>& inner : scene->getChildren()) {
                const std::string& innerName = inner->getName();
                if (contains(innerName, "#")) {
                    hideNode(inner.get());
                    inner->setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf | FlagChildren | FlagAncestors);
                } else if (contains(innerName, "!")) {
                    inner->setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf | FlagChildren | FlagAncestors);
                }
            }
        }
    }

    // The parts of both description groups.
    life = maxLife = 0.0f;
    vitalParts = 0;
    if (JNamedSettlementGroup* all = findSettlementGroup("AllSubObjects")) {
        scoreId = all->scoreType;
        setUpParts(*all);
    }
    // The model's own group comes second, so its score type replaces the one taken from
    // \"AllSubObjects\".
    if (JNamedSettlementGroup* own = findSettlementGroup(modelName)) {
        scoreId = own->scoreType;
        setUpParts(*own);
    }

    // 9, 10: ruins not pickable yet; the box fixed.
    for (const CRefPtr<JBuildingInfo>& part : parts)
        if (part->ruin)
            setCollisionEnabled(part->ruin, false);
    // The box is taken after the children are lifted and after setUpMovingPart has moved its nodes
    // out of the model, so it does not cover those nodes.
    CBoundingBox<float> box;
    modelScene->getBoundingBox(box);
    modelScene->setBoundingBox(box);
}

void JBuilding::setUpParts(const JNamedSettlementGroup& group)
{
    for (const CRefPtr<JSettlement>& record : group.records) {
        // The loop runs through all 99 numbers and does not stop at a missing one: with house01
        // and house03 present, both become parts.
        for (int n = 1; n <= 99; ++n) {
            if (JNode* found = findNamed(*modelScene, instanceName(record->name, n)))
                setUpInstance(*record, found, n);
        }
    }
}

// Copies the record's numbers into a new part and registers it under the node, which is how partOf
// finds it later. The returned pointer is borrowed; the parts list keeps the part alive.
JBuildingInfo* JBuilding::addPart(const JSettlement& s, JNode* node)
{
    CRefPtr<JBuildingInfo> part(new JBuildingInfo());
    part->scoreId = s.scoreType;
    part->strength = part->maxStrength = s.firstNumber;
    part->minDamage = s.secondNumber;
    part->detonationDamage = s.detonationDamage;
    part->detonationFalloff = s.detonationFalloff;
    part->detonationRadius = s.detonationRadius;
    part->falling = s.falling;
    part->isTarget = s.isTarget;
    addSubObject(part.get(), node, s.isTarget);
    parts.push_back(part);
    return part.get();
}

// Sets up one instance by the kind of node found. A sub-scene is searched on its own, so short
// names such as \"f\" can recur in each instance; otherwise the whole model is searched and the
// names must carry the instance number.
void JBuilding::setUpInstance(const JSettlement& s, JNode* found, int n)
{
    const std::string instance = instanceName(s.name, n);
    JBuildingInfo* part = nullptr;
    JNode* mount = nullptr;
    if (auto* sub = dynamic_cast<JScene*>(found)) {
        part = addPart(s, found);
        // This may be null when the sub-scene has no \"!\", so users of body have to test it.
        part->body = findNamed(*sub, "!");
        if (s.falling) {
            // The part's own animation runs once, apart from the others.
            if (auto* alpha = dynamic_cast<JAlpha*>(sub->alpha.get())) {
                CRefPtr<JAlpha> own;
                cloneObject(alpha, own, nullptr);
                own->setLoopCount(1);
                connectTreeAlpha(*sub, own.get(), false);
            }
        }
        const auto ruinName = [](int n) {
            std::string name(1, '#');
            return name += std::to_string(n);
        };
        int variants = 0;
        // Counting stops at the first gap: with #1, #2 and #4 there are two variants, and #4 is
        // never picked.
        while (findNamed(*sub, ruinName(variants + 1)))
            ++variants;
        if (variants >= 1) {
            // With three variants the argument runs from 1 to 3.45, so rounding gives 1, 2 or 3 in
            // about 20, 41 and 39 percent of cases. The 0.55 keeps the upper end below the next
            // half, so the result cannot pass the last variant.
            const int k = int(std::lround(1.0f + random01() * (float(variants) - 0.55f)));
            part->ruin = findNamed(*sub, ruinName(k));
        } else {
            part->ruin = findNamed(*sub, "#");
        }
        if (part->ruin)
            makeVisibilityOwn(*part->ruin);
        part->fireNode = findNamed(*sub, "f");
        mount = findNamed(*sub, "g");
    } else {
        JNode* collision = findNamed(*modelScene, "collision_" + instance);
        // The test comes before addPart, so a node without its collision partner stays plain
        // scenery, with no life of its own.
        if (!collision)
            return;
        part = addPart(s, found);
        part->body = found;
        part->collision = collision;
        // For the record \"house\" and n = 7 the suffix is \"#07\" and the first ruin looked for
        // is \"house1#07\": the variant stands before the sign, the instance after it.
        const std::string suffix = (n < 10 ? "#0" : "#") + std::to_string(n);
        int variants = 0;
        while (findNamed(*modelScene, s.name + std::to_string(variants + 1) + suffix))
            ++variants;
        if (variants >= 1) {
            // Here the argument runs from 1 to the number of variants. With three, the middle one
            // comes up about half the time and the outer ones a quarter each.
            const int k = int(std::lround(1.0f + random01() * float(variants - 1)));
            part->ruin = findNamed(*modelScene, s.name + std::to_string(k) + suffix);
        }
        part->fireNode = findNamed(*modelScene, "fire_" + instance);
        mount = findNamed(*modelScene, "gun_" + instance);
    }
    if (mount) {
        auto* group = dynamic_cast<JGroup*>(mount);
        // A mount that is no group ends the instance's set-up.
        if (!group)
            return;
        addFlak(*part, *group);
    }
    if (s.exhaustable)
        setUpMovingPart(*part, found);
}

void JBuilding::addFlak(JBuildingInfo& part, JGroup& mount)
{
    CRefPtr<JFlak> flak(new JFlak(this, &requireEquipmentItem<JFlakItem>("flak1")));
    // Both pointers are plain. The local reference holds the gun until the attach below, after
    // which the mount group owns it.
    part.flak = flak.get();
    flaks.push_back(flak.get());
    flak->setUp();
    Brak::addAndAttach(mount, flak.get());
}

void JBuilding::setUpMovingPart(JBuildingInfo& part, JNode* node)
{
    CMatrix frame = CMatrix::identity();
    // The matrix from the old parent to the building must be taken before the detach, while the
    // node still has a parent. It keeps the part in place when it is hung under the building.
    if (JGroup* parent = node->getParent())
        JNode::getRelativeMatrix(frame, parent, this);
    // Between the detach and the new attach no group holds the node, so this reference must span
    // both.
    CRefPtr<JNode> keep(node);
    // Once out of the model scene, the node is no longer among the children that setLodLevel shows
    // and hides by distance.
    node->detachFromParent();
    if (!isIdentity(frame)) {
        CRefPtr<JGroup> holder(new JGroup(frame));
        Brak::addAndAttach(*this, holder.get());
        Brak::addAndAttach(*holder, node);
    } else {
        Brak::addAndAttach(*this, node);
    }
    // The dust leaves from the part and stays behind in the building.
    CRefPtr<JNode> dustFrame;
    CRefPtr<JParticleSystem2> dust;
    makeDustSmoke(dust, dustFrame);
    // It starts and stops with the part: it must not leave when idle.
    dust->removeWhenDone = false;
    Brak::addAndAttach(*this, dustFrame.get());
    // Only a group can have children, so the dust of any other node hangs on the building itself.
    if (auto* group = dynamic_cast<JGroup*>(node))
        Brak::addAndAttach(*group, dust.get());
    else
        Brak::addAndAttach(*this, dust.get());
    part.dust = dust.get();
    // This is the node's own translation, without the holder's frame; an empty transform counts as
    // the origin.
    part.lastPosition = translationOf(node->getTransformSlot().getValueOr(CMatrix::identity()));
}

bool JBuilding::tryBorn()
{
    // The base call is made for its effects; its answer is dropped.
    JGameObject::tryBorn();
    return true;
}

void JBuilding::disable()
{
    for (JFlak* flak : flaks)
        flak->shutDown();
    flaks.clear();
    JGameObject::disable();
}

void JBuilding::setTarget(JGameObject* obj)
{
    JGameObject::setTarget(obj);
    // A target that is not null is not handed on: the guns take theirs from the tasks in
    // controlFlak.
    if (!obj)
        for (JFlak* flak : flaks)
            flak->setTarget(nullptr);
}

void JBuilding::setLodLevel(int level)
{
    JGameObject::setLodLevel(level);
    if (level == 3) {
        setVisible(false);
        return;
    }
    // Other values reach the base class but leave the visibility as it was.
    if (level < 0 || level > 3)
        return;
    setVisible(true);
    if (!modelScene)
        return;
    IGameWorld* world = getGameWorld();
    JCamera* camera = world ? world->camera() : nullptr;
    if (!camera)
        return;
    const CVector3<float> eye = translationOf(camera->getWorldMatrix());
    const std::vector<CRefPtr<JNode>>& children = modelScene->getChildren();
    // The kept entries spare a part look-up and a hidden-set look-up per child on each call. Any
    // change in the counts empties them; an empty entry names no node, so the loop below fills it
    // again.
    if (lodChildren.size() != children.size() || lodSubObjectChanges != subObjects.getChanges() ||
        lodHiddenChanges != hiddenChanges) {
        lodChildren.assign(children.size(), CLodChild{});
        lodSubObjectChanges = subObjects.getChanges();
        lodHiddenChanges = hiddenChanges;
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        JNode* const child = children[i].get();
        if (contains(child->getName(), "collision"))
            continue;
        CLodChild& kept = lodChildren[i];
        // This also catches a child that was exchanged for another while the number of children
        // stayed the same.
        if (kept.node != child)
            kept = CLodChild{child, partOf(child), hiddenNodes.count(child) != 0};
        const CVector3<float> at = translationOf(child->getWorldMatrix());
        float reach = kPlainLodDistance;
        if (JBuildingInfo* part = kept.part) {
            // The distance is worked out on the first pass and then kept, so a part that moves or
            // changes its shape later keeps its first value.
            if (part->lodDistance < 0.0f) {
                CBoundingBox<float> box;
                child->getBoundingBox(box);
                const float size = box.isEmpty() ? 0.0f : length(box.max - box.min);
                // H is the larger of the box diagonal and the height of the node's origin above
                // the ground, so a small part high up counts as a large one: a diagonal of 100 at
                // a height of 400 gives H = 400 and a distance of 23000.
                const float height = std::max(size, at.y - getTerrainView().getHeight(at.x, at.z));
                // At H = 600 this is +infinity: always shown.
                part->lodDistance = kLodScale / ((height - kLodOffset) * (height - kLodOffset));
            }
            reach = part->lodDistance;
        }
        // An infinite reach passes this test for any finite distance.
        const bool near = length(at - eye) < reach;
        if (!near)
            child->setVisible(false);
        else if (!kept.hidden)
            child->setVisible(true);
    }
}

JBuildingInfo* JBuilding::partOf(JNode* node) const
{
    // The cast is unchecked. It relies on the building's sub-objects being JBuildingInfo, as
    // addPart and addCodePart register them; a null result stays null.
    return static_cast<JBuildingInfo*>(getNodeSubObject(node));
}

void JBuilding::hideNode(JNode* node)
{
    hiddenNodes.insert(node);
    // The new count makes setLodLevel drop its kept entries. Without it a node hidden now would be
    // shown again from an old entry.
    ++hiddenChanges;
    node->setVisible(false);
}

void JBuilding::showNode(JNode* node)
{
    hiddenNodes.erase(node);
    ++hiddenChanges;
    // The node shows at once, but the next level-of-detail pass may hide it again by distance.
    node->setVisible(true);
}

void JBuilding::update()
{
    const auto frameClock = static_cast<std::int32_t>(getClock().getTime());
    // A second call within the same frame ends here, so the timeline does not advance twice.
    if (frameClock == lastFrameClock)
        return;
    lastFrameClock = frameClock;
    if (lifeState == LifeState::Disabled)
        return;
    // A wreck's guns are no longer steered, but its timeline below runs on, so that parts already
    // destroyed can finish.
    if (lifeState != LifeState::Wreck)
        controlFlak();
    // Milliseconds become seconds, and a negative elapsed time counts as none: 40 gives 0.04, -5
    // gives 0.
    runTimeline(float(std::max(getFrameElapsed(), 0)) * 0.001f);
    JGameObject::update();
}

void JBuilding::controlFlak()
{
    // The marks are cleared before the test for guns, so a building that has lost its guns does
    // not leave a task marked as served from an earlier frame.
    for (const CRefPtr<IUnitTask>& task : tasks)
        if (task->active)
            task->served = false;
    if (flaks.empty())
        return;
    ITerrainView& terrain = getTerrainView();
    for (JFlak* flak : flaks) {
        // Every task it may take has its say; the last one's stands.
        flak->engageTasks(kFlakCone, JFlak::LeadFrom::Gun, [&](IUnitTask&, const JFlak::CLead& lead) {
            const JFlakItem& item = *flak->getItem();
            const JGameObject& target = *lead.target;
            flak->setTarget(lead.target);
            const float height = target.position.y - terrain.getHeight(target.position.x, target.position.z);
            // With a reach of 4000, a target 500 or more above the ground beneath it draws shells.
            // A lower one is fired at directly if it is nearer than 800, and otherwise the gun
            // holds its fire but keeps the target.
            if (height >= kShellHeight * item.maxDistance) {
                flak->aimError = kShellAimError;
                flak->trigger = true;
                flak->shellMode = true;
            } else if (lead.distance < kDirectReach * item.maxDistance) {
                // The direction in the mount's frame, rotation only.
                CMatrix rotation = lead.mountWorld;
                rotation._41 = rotation._42 = rotation._43 = 0.0f;
                CVector3<float> local;
                const CMatrix inverse = rotation.getInverse();
                D3DXVec3TransformNormal(&local, &lead.toAim, &inverse);
                CQuaternion<float> turn;
                // The gun points along +z in its own frame, so the turn carries +z onto the aim
                // direction. The direction is normalised again because the function expects unit
                // vectors.
                quaternionBetweenUnitVectors(turn, CVector3<float>(0, 0, 1), local.getNormalized());
                flak->setTransform(CMatrix::createRotationQuaternion(turn));
                flak->trigger = true;
                flak->shellMode = false;
            } else {
                // The trigger keeps its value from frame to frame, so it must be released here or
                // the gun would go on firing.
                flak->trigger = false;
                flak->shellMode = false;
            }
            // False lets engageTasks go on to the next task.
            return false;
        });
    }
}

void JBuilding::readMissionSection(CStructuredDataText& reader)
{
    // The default is set first because the optional read leaves the factor alone when the key is
    // absent. In the same way \"visible\" keeps the value it had before.
    damageFactor = 1.0f;
    reader.readOptionalFloatInRange("strength", 0.0f, tablelimits::strength, damageFactor);
    maintarget = reader.readBoolOr("maintarget", false);
    reader.readOptionalBool("visible", visible);
    while (!reader.atSectionEnd()) {
        const std::string section = reader.readString();
        reader.enterSection();
        if (section == "task")
            tasks.push_back(readUnitTask(reader));
        reader.leaveSection();
    }
}

void JBuilding::getSubBuildingMatrix(CMatrix& out, const std::string& parentName)
{
    for (const CRefPtr<JBuildingInfo>& part : parts) {
        // The body can be null, and so can its parent once the body has been detached; such parts
        // are passed over.
        JGroup* parent = part->body ? part->body->getParent() : nullptr;
        if (parent && parent->getName() == parentName) {
            out = parent->getWorldMatrix();
            return;
        }
    }
    out = CMatrix::identity();
}

void JBuilding::hideSubBuilding(const std::string& parentName)
{
    for (const CRefPtr<JBuildingInfo>& part : parts) {
        JGroup* parent = part->body ? part->body->getParent() : nullptr;
        if (parent && parent->getName() == parentName) {
            // The reference keeps the group alive while it is being detached.
            CRefPtr<JNode> keep(parent);
            parent->detachFromParent();
            return;
        }
    }
}

void JBuilding::setFlakFiring(bool trigger, int index, int shellMode)
{
    for (std::size_t i = 0; i < flaks.size(); ++i) {
        // An index past the last gun, or a negative one other than -1, matches no gun, as the
        // conversion makes it a huge number. The settings last until controlFlak next engages a
        // task with that gun.
        if (index != -1 && std::size_t(index) != i)
            continue;
        flaks[i]->trigger = trigger;
        flaks[i]->shellMode = shellMode != 0;
    }
}

void loadSecretBases(CStructuredDataText& reader)
{
    reader.enterSection();
    while (!reader.atSectionEnd())
        tables().secretBases.insert(reader.readString());
    reader.leaveSection();
}

const std::map<std::string, JBuilding*>& getSecretBaseRegistry() { return tables().registry; }

const std::vector<CRefPtr<JNode>>& getRunways() { return tables().runways; }

void addRunway(JNode* node) { tables().runways.emplace_back(node); }

// Every entry for the node goes, so one call undoes repeated additions; a node that is not in the
// list changes nothing.
void removeRunway(JNode* node) { std::erase(tables().runways, CRefPtr<JNode>(node)); }

int getBuildingCount() { return tables().count; }

const std::set<JBuilding*>& getBuildingSet() { return buildingSet(); }

// The remaining fields keep their defaults, so the part has no ruin, fire node, gun or detonation.
JBuildingInfo* JBuilding::addCodePart(Brak::JNode* node, float strength)
{
    CRefPtr<JBuildingInfo> part(new JBuildingInfo());
    part->strength = part->maxStrength = strength;
    part->body = node;
    addSubObject(part.get(), node, false);
    parts.push_back(part);
    return part.get();
}
