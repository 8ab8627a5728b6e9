// JVehicle's set-up and movement: its model and units, the road it drives,
// the frame and the flak. The damage side is in VehicleDamage.cpp.
#include "game/objects/ground/Vehicle.h"

#include "engine/core/math/Noise.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scene/TreeOperations.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Clock.h"
#include "engine/render/particles/ParticleCache.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/base/ModelPlace.h"
#include "game/objects/base/TableLimits.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/ParticleFiles.h"
#include "game/objects/ground/VehicleItems.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/Flak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

using namespace Brak;

namespace {

std::string modelFileOf(const std::string& typeName) { return "Models/Machinery/" + typeName + ".scn"; }

constexpr const char* kParticleFolder = "particles";
// The stop ramp, seconds.
constexpr float kStopTime = 3.0f;
// A vehicle stops when its front wheel comes this near the road's end.
constexpr float kEndDistance = 10.0f;
// Sideways sway of trains and of other vehicles.
constexpr float kTrainSway = 0.75f;
constexpr float kColumnSway = 1.2f;
// The largest lead of a column unit's wheels, world units.
constexpr float kColumnAhead = 2.0f;
// Scale of the noise that tick adds to the driving speed, in world units a second; it is left out
// once the stop ramp runs.
constexpr float kJitter = 0.5f;
// Flak: the cone half angle (40 degrees), the shell height (share of the
// gun's reach) and the shells' aim error.
constexpr float kFlakCone = 0.6981317f;
// For a gun with a maxDistance of 3000, targets 1000 or more above the terrain get shells, lower
// ones aimed fire.
constexpr float kShellHeight = 1.0f / 3.0f;
constexpr float kShellAimError = 20.0f;

float length(const CVector3<float>& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
CVector3<float> translationOf(const CMatrix& m) { return {m._41, m._42, m._43}; }
// An exact comparison is enough: the stop ramp ends by assigning zeros, and tick and update take
// just that as standing still.
bool isZero(const CVector3<float>& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Gives a borrowed pointer that the scene keeps alive, or null when the model has no node of that
// name, which createUnit uses to tell optional parts from required ones.
JNode* findNamed(const JScene& scene, const char* name)
{
    auto it = scene.namedNodes.find(name);
    return it == scene.namedNodes.end() ? nullptr : it->second.get();
}

// Clones the loaded system, so that changing emitting, stop or visibility on one vehicle's copy
// leaves the loaded source alone.
CRefPtr<JParticleSystem2> copyOf(const char* description)
{
    CRefPtr<JParticleSystem2> source;
    loadParticleSystem(source, description, kParticleFolder);
    CRefPtr<JParticleSystem2> copy;
    cloneObject(source.get(), copy, nullptr);
    return copy;
}

CRefPtr<JParticleSystem2> copyUnder(const char* description, JGroup& emitter, JNode* frame)
{
    CRefPtr<JParticleSystem2> system = copyOf(description);
    system->setParticleGroup(frame);
    Brak::addAndAttach(emitter, system.get());
    return system;
}

CVector3<float> pointOf(const CRoadPoint& p) { return {p.x, p.y, p.z}; }

// Four floats that the compiler keeps in one vector register.
typedef float Float4 __attribute__((vector_size(16)));

// a x [r 0; u 0; f 0; p 1] into out, row by row: each row of the product
// sums the same four terms in the same order as the full matrix product.
inline void multiplyByFrame(CMatrix& out, const CMatrix& a, const CVector3<float>& r, const CVector3<float>& u,
                            const CVector3<float>& f, const CVector3<float>& p)
{
    // The three axes end in 0 and the position in 1, so a point (x, y, z, 1) becomes x*r + y*u +
    // z*f + p.
    const Float4 b0 = {r.x, r.y, r.z, 0.0f};
    const Float4 b1 = {u.x, u.y, u.z, 0.0f};
    const Float4 b2 = {f.x, f.y, f.z, 0.0f};
    const Float4 b3 = {p.x, p.y, p.z, 1.0f};
    for (int i = 0; i < 4; ++i) {
        // Row i of the result needs row i of a and no other, and that row is complete before it is
        // written, so out and a may be the same matrix.
        const Float4 row = a.m[i][0] * b0 + a.m[i][1] * b1 + a.m[i][2] * b2 + a.m[i][3] * b3;
        std::memcpy(out.m[i], &row, sizeof row);
    }
}

} // namespace

// Gives null for a null node or one that is not a group, so nodes a model may lack can be passed
// in unchecked. Callers must test the result before using it.
CRefPtr<JParticleSystem2> JVehicle::emitFrom(const char* description, JNode* node)
{
    auto* group = dynamic_cast<JGroup*>(node);
    if (!group)
        return nullptr;
    // The particles stay behind in the world: their frame is a plain node
    // of the vehicle, which has no transform of its own.
    if (!particleFrame) {
        // Made at the first emitter and shared by all later ones of this vehicle.
        particleFrame = new JNode();
        Brak::addAndAttach(*this, particleFrame.get());
    }
    return copyUnder(description, *group, particleFrame.get());
}

JVehicleUnit::JVehicleUnit(const JVehicleUnitItem& item)
{
    scoreId = item.scoreType;
    strength = maxStrength = item.life;
    minDamage = item.minDamage;
    detonationDamage = item.detonationDamage;
    detonationFalloff = item.detonationFalloff;
    detonationRadius = item.detonationRadius;
    targetable = item.targetable;
    // A random offset into the noise, added to the time in applyWheelsToUnits and tick, so that
    // units do not sway in step. A draw of 16384 gives about 50002.
    phase = float(Brak::rand()) * (1.0f / 32767.0f) * 100000.0f;
}

JVehicleUnit::~JVehicleUnit()
{
    fires.clear();
    dust = nullptr;
    wheel2 = nullptr;
    wheel1 = nullptr;
}

// Ends the emission but leaves the system attached to its node. A unit whose model has no usable
// dust node has no system and is passed over.
void JVehicleUnit::stopDust()
{
    if (dust)
        dust->emitting = false;
}

// Values are taken from the reader in the order of the calls below, so moving a call changes the
// mission format. The units do not exist until loadModel; here the vehicle gets its road, start
// position and tasks. Each failed check must leave through the reader's error, as the code after
// it uses the type or road without testing again.
JVehicle::JVehicle(CStructuredDataText& reader, const std::string& country) : JGameObject(country)
{
    // A type the vehicle table lacks is refused where the mission names it.
    if (reader.atDataElement() && !findVehicleItem(reader.getToken()))
        reader.fail("No vehicles with name " + reader.getToken() + "!" +
                    (vehicleTableFileName().empty() ? std::string()
                                                    : " (the types of \"" + vehicleTableFileName() + "\")"));
    // Taken before readString moves the reader past the word, so that a model error in loadModel
    // can point at it.
    if (reader.atDataElement())
        typePlace = reader.getPlace();
    typeName = reader.readString();
    damageFactor = 1.0f;
    // Without a "strength" entry the factor stays at the 1 set above.
    reader.readOptionalFloatInRange("strength", 0.0f, tablelimits::strength, damageFactor);
    maintarget = reader.readBoolOr("maintarget", false);
    // Read and of no effect: a vehicle is always shown.
    reader.readOptionalBool("visible", visible);
    speed = reader.readFloatOr("velocity", 0.0f);
    roadName = reader.readKeyedString("road");
    IGameWorld* world = getGameWorld();
    IRoadNetwork* roads = world ? world->roads() : nullptr;
    road = roads ? roads->findRoad(roadName) : nullptr;
    // Road errors name the mission's place after the road's name.
    if (!road) {
        const std::string files = roads ? roads->describeFiles() : std::string();
        reader.fail("No such road - \"" + roadName + "\"" + (files.empty() ? std::string() : " (the roads of " + files + ")"));
    }

    // The first direction: the first segment of non-zero length.
    CVector3<float> direction(0.0f, 0.0f, 0.0f);
    const std::vector<CRoadPoint>& points = road->points;
    // With points (0,0,0), (0,0,0) and (3,0,4) the first segment has length 0 and is passed over;
    // the second has length 5 and gives (0.6, 0, 0.8).
    for (std::size_t i = 1; i < points.size() && isZero(direction); ++i) {
        const CVector3<float> seg = pointOf(points[i]) - pointOf(points[i - 1]);
        const float l = length(seg);
        if (l > 0.0f && std::isfinite(l))
            direction = seg * (1.0f / l);
    }
    // Equal neighbours still count as sorted. A NaN compares false both ways and could slip
    // through is_sorted, hence the second test. The binary search and the one-segment shortcut for
    // the wheels both rest on this flag.
    roadSorted = std::is_sorted(points.begin(), points.end(),
                                [](const CRoadPoint& a, const CRoadPoint& b) { return a.s < b.s; }) &&
                 std::none_of(points.begin(), points.end(), [](const CRoadPoint& p) { return std::isnan(p.s); });
    // Written as a negated comparison so that a NaN length is refused too. loadModel and tick
    // divide by this length, and the wheel code needs at least one segment.
    if (points.size() < 2 || !(road->length > 0.0f) || !std::isfinite(road->length) || isZero(direction))
        reader.fail("Road \"" + roadName + "\" is too short" +
                    (road->place.empty() ? std::string() : " (the road of " + road->place + ")"));

    displace = reader.readFloatOr("displace", 0.0f);
    // A position on the road as a share of its length, 0 at the start and 1 at the end. It is
    // where the rear wheel of the last unit starts; the other wheels are laid out ahead of it.
    const bool placed = reader.readOptionalFloat("stratpos", stratpos);
    // "location" after "stratpos" is read and left unused.
    if (reader.atDataElement() && reader.isToken("location")) {
        reader.nextToken();
        float mapX = 0.0f;
        float mapZ = 0.0f;
        reader.readFloat(mapX);
        reader.readFloat(mapZ);
        // The two numbers are consumed in either case, so the reader stands at the next entry even
        // when "stratpos" wins.
        if (!placed) {
            float x = 0.0f;
            float z = 0.0f;
            getTerrainView().tileToWorld(x, z, mapX, mapZ);
            stratpos = projectOnRoad(x, z);
        }
    }
    // Sections of other names are entered and left without their values being read.
    while (!reader.atSectionEnd()) {
        const std::string section = reader.readString();
        reader.enterSection();
        if (section == "task")
            tasks.push_back(readUnitTask(reader));
        reader.leaveSection();
    }

    // tick takes just the length of this vector to move the wheels; the road gives the actual
    // course. A speed of 0 makes tick return at once, so such a vehicle stands where it was
    // placed.
    velocity = direction * speed;
    kind = ObjectKind::Vehicle;
    // The vehicle's own life is zero; the strength that counts for stopping a train is kept per
    // unit, from the vehicle table.
    life = maxLife = 0.0f;
    lodDistances[0] = lodDistances[1] = lodDistances[2] = 2000.0f;
    flagA = visible = true;
    setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf | FlagChildren | FlagAncestors);
    setVelocity(CVector3<float>(0.0f, 0.0f, 0.0f));
}

JVehicle::~JVehicle()
{
    // disable clears onClock, so this acts when the vehicle goes without having been disabled. The
    // clock would otherwise keep a pointer to a destroyed object.
    if (onClock)
        if (IGameWorld* world = getGameWorld())
            world->removeClockClient(this, 0);
    trainSmoke = nullptr;
    guns.clear();
}

// Turns a world point into a road position by dropping it at right angles on a segment, ignoring
// how far away it lies. From (0,0) at 0.2 to (100,0) at 0.4, the point (25,30) gives t = 25 and so
// 0.25. A point that falls on no segment gives the start of the road.
float JVehicle::projectOnRoad(float x, float z) const
{
    // The first segment the point falls on; vertical ones have no
    // horizontal extent and are passed over.
    const std::vector<CRoadPoint>& points = road->points;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const CRoadPoint& a = points[i];
        const CRoadPoint& b = points[i + 1];
        const float sx = b.x - a.x;
        const float sz = b.z - a.z;
        const float h = std::sqrt(sx * sx + sz * sz);
        if (!(h > 0.0f))
            continue;
        const float t = ((x - a.x) * sx + (z - a.z) * sz) / h;
        // t is in world units along the segment. The end is left out, so a point right at a joint
        // belongs to the segment that begins there.
        if (t >= 0.0f && t < h)
            return a.s + (b.s - a.s) * t / h;
    }
    return 0.0f;
}

float JVehicle::gameTime() const
{
    IGameWorld* world = getGameWorld();
    return world ? float(world->gameTimeMs()) * 0.001f : 0.0f;
}

// The cast relies on createUnit having put a JVehicleUnit on the node as its sub-object; pass unit
// nodes or null, nothing else.
JVehicleUnit* JVehicle::unitOf(JNode* node) const
{
    return node ? static_cast<JVehicleUnit*>(getNodeSubObject(node)) : nullptr;
}

JVehicleUnit* JVehicle::nextOf(const JVehicleUnit& unit) const
{
    // Couplings only break: the unit behind is the next one set up.
    if (!unit.nextNode)
        return nullptr;
    // The neighbour in units is checked against nextNode first, which spares the sub-object
    // lookup; the lookup remains for a coupling that does not match the list.
    const std::size_t next = unit.index + 1;
    return next < units.size() && units[next]->node == unit.nextNode ? units[next] : unitOf(unit.nextNode);
}

// Builds the units, couples them front to rear, measures their wheels and sets them on the road.
// The order matters: the distances must be read while the units still stand as modelled, because
// applyWheelsToUnits overwrites their transforms.
void JVehicle::loadModel()
{
    JVehicleItem* type = findVehicleItem(typeName);
    if (!type)
        throw std::runtime_error("No vehicles with name " + quotedToken(typeName) + "!");
    CRefPtr<JScene> shared = loadNamedModel(typePlace, "Vehicle type", typeName,
                                            [this] { return loadScene(modelFileOf(typeName), nullptr); });
    markTreeComponents(*shared);
    CRefPtr<JSceneGraphObject> copy;
    // The vehicle moves and hides nodes, so it works on its own copy of the scene and leaves the
    // loaded one as it is.
    cloneTemplate(shared.get(), copy, nullptr);
    CRefPtr<JScene> root(static_cast<JScene*>(copy.get()));
    model = root;
    firstUnitNode = nullptr;
    tight = type->tight;

    // The children nearest the model origin first; equal distances keep
    // the model's order.
    std::vector<std::pair<float, JNode*>> ordered;
    for (const CRefPtr<JNode>& child : root->getChildren()) {
        if (!child)
            continue;
        const CMatrix own = child->getTransformSlot().getValueOr(CMatrix::identity());
        const float d = length(translationOf(own));
        // Inserting before the first strictly greater distance puts equal ones behind each other:
        // 5, 0, 5 becomes 0, first 5, second 5.
        auto at = std::find_if(ordered.begin(), ordered.end(), [d](const auto& e) { return e.first > d; });
        ordered.insert(at, {d, child.get()});
    }
    JVehicleUnit* previous = nullptr;
    for (const auto& [d, child] : ordered) {
        JVehicleUnit* unit = createUnit(*child, *type);
        if (!unit)
            continue;
        // Must be the unit's place in units, as nextOf looks for the following unit at index + 1.
        unit->index = units.size();
        if (!previous) {
            firstUnitNode = child;
        } else {
            unit->prevNode = previous->node;
            previous->nextNode = child;
        }
        units.push_back(unit);
        previous = unit;
    }

    // Wheel distances in the model's frame.
    const auto modelPosition = [&root](JNode* n) {
        CMatrix m;
        JNode::getRelativeMatrix(m, n, root.get());
        return translationOf(m);
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        JVehicleUnit& unit = *units[i];
        // The front wheel stores the gap to the rear wheel of the unit ahead, 0 for the first
        // unit; the rear wheel stores the distance between the unit's own wheels.
        const CVector3<float> front = modelPosition(unit.wheel1->node);
        unit.wheel1->distance = i == 0 ? 0.0f : length(modelPosition(units[i - 1]->wheel2->node) - front);
        unit.wheel2->distance = length(front - modelPosition(unit.wheel2->node));
    }

    // Dust and the places on the road, from the last unit to the first.
    float s = stratpos;
    const float roadLength = road->length;
    // Works forward from stratpos. On a road of 1000 with stratpos 0.1, 8 between a unit's wheels
    // and a gap of 4, the last unit gets its rear wheel at 0.1 and its front wheel at 0.108, and
    // the unit ahead starts at 0.112.
    for (auto it = units.rbegin(); it != units.rend(); ++it) {
        JVehicleUnit& unit = **it;
        unit.dust = emitFrom(particlefiles::dustSmoke, unit.dustNode);
        placeWheelOnRoad(*unit.wheel2, s, 0.0f);
        s += unit.wheel2->distance / roadLength;
        placeWheelOnRoad(*unit.wheel1, s, 0.0f);
        s += unit.wheel1->distance / roadLength;
    }

    Brak::addAndAttach(*this, root.get());
    // Has to come before the front unit's world matrix is read, or position would be the place in
    // the model instead of the one on the road.
    applyWheelsToUnits();
    if (JVehicleUnit* front = frontUnit()) {
        position = translationOf(front->node->getWorldMatrix());
        if (front->smokeNode) {
            // Starts hidden; setLodLevel shows it together with the units at level 0.
            trainSmoke = emitFrom(particlefiles::trainSmoke, front->smokeNode);
            if (trainSmoke)
                trainSmoke->setVisible(false);
        }
    }
}

// Returns null for a child that is not a scene, which loadModel passes over. A scene without a
// table entry or without both wheels is an error and throws. The unit lives on as the child's
// sub-object, so the plain pointer stays usable as long as the node does.
JVehicleUnit* JVehicle::createUnit(JNode& child, const JVehicleItem& type)
{
    auto* scene = dynamic_cast<JScene*>(&child);
    if (!scene)
        return nullptr;
    auto entry = type.units.find(child.getName());
    JNode* front = findNamed(*scene, "wheel1");
    JNode* rear = findNamed(*scene, "wheel2");
    if (entry == type.units.end() || !front || !rear) {
        // A unit the table lacks is the table's fault, missing wheels the model's.
        const std::string where = entry == type.units.end() && !type.fileName.empty()
                                      ? formatString("File \"%s\", line %u - ", type.fileName.c_str(), type.line)
                                      : formatString("Model \"%s\" - ", modelFileOf(typeName).c_str());
        throw std::runtime_error(where + "Vehicle \"" + quotedToken(typeName) + "\": unit \"" +
                                 quotedToken(child.getName()) + "\" has no wheel1, wheel2 or unit entry");
    }
    CRefPtr<JVehicleUnit> unit(new JVehicleUnit(*entry->second));
    addSubObject(unit.get(), &child, false);
    unit->scene = scene;
    // Keeps the turn and scale the unit has in the model and drops its offset, since its place
    // comes from the wheels.
    CMatrix rest = child.getTransformSlot().getValueOr(CMatrix::identity());
    rest._41 = rest._42 = rest._43 = 0.0f;
    unit->restMatrix = rest;
    // The unit's frame is placed at its front wheel.
    const CVector3<float> w = translationOf(front->getTransformSlot().getValueOr(CMatrix::identity()));
    // Moves the front wheel to the origin first, then applies the rest turn, so that
    // multiplyByFrame lands the wheel exactly on the road point. With the wheel at (0,0,3) and no
    // rest turn, the unit's own origin ends 3 behind that point.
    unit->wheelRest = CMatrix::createTranslation(-w) * rest;
    unit->wheel1 = new JVehicleUnit::JWheel();
    unit->wheel1->node = front;
    unit->wheel2 = new JVehicleUnit::JWheel();
    unit->wheel2->node = rear;
    unit->smokeNode = findNamed(*scene, "smoke");
    unit->steamNode1 = findNamed(*scene, "par1");
    unit->steamNode2 = findNamed(*scene, "par2");
    unit->dustNode = findNamed(*scene, "dust");
    if (JNode* wreck = findNamed(*scene, "#1"))
        wreck->setVisible(false);

    // The mount node keeps the gun alive; guns and unit->flak are plain pointers. With several
    // mounts unit->flak is the last one made, while guns holds them all.
    const auto addGun = [this, &unit](JGroup& mount) {
        CRefPtr<JFlak> flak(new JFlak(this, &requireEquipmentItem<JFlakItem>("flak1")));
        flak->setUp();
        Brak::addAndAttach(mount, flak.get());
        guns.push_back(flak.get());
        unit->flak = flak.get();
    };
    if (auto* mount = dynamic_cast<JGroup*>(findNamed(*scene, "g"))) {
        addGun(*mount);
    } else {
        // Tries g01 to g09, then g10 and on, and ends at the first name the model lacks. A named
        // node that is not a group gets no gun, but the count goes on.
        for (int n = 1;; ++n) {
            JNode* named = findNamed(*scene, ((n < 10 ? "g0" : "g") + std::to_string(n)).c_str());
            if (!named)
                break;
            if (auto* mount = dynamic_cast<JGroup*>(named))
                addGun(*mount);
        }
    }
    return unit.get();
}

// The quick path for a wheel that is still between the same two points. It returns false without
// having changed the wheel, so the caller can go on to searchWheelOnRoad.
__attribute__((always_inline)) inline bool JVehicle::stepWheelOnSegment(JVehicleUnit::JWheel& wheel, float s, float ahead)
{
    // Most steps stay on the segment of the last one.
    const std::vector<CRoadPoint>& points = road->points;
    const std::size_t i = wheel.segment;
    if (!roadSorted || i < 1 || i >= points.size())
        return false;
    const CRoadPoint& a = points[i - 1];
    const CRoadPoint& b = points[i];
    // A position right on the start point is left to the search, which would give it to the
    // earlier segment; both paths thus agree. The strict test also rules out a segment of no
    // length and so a division by zero below.
    if (!(a.s < s && s <= b.s))
        return false;
    wheel.roadPos = s;
    // The lead shifts the drawn point but is not stored in roadPos, so it never adds up. From 0.2
    // to 0.3 with s = 0.25 and ahead = 0.01, t is 0.6. Past 1 the point runs straight on beyond
    // the segment's end.
    const float t = (s + ahead - a.s) / (b.s - a.s);
    wheel.position = pointOf(a) + (pointOf(b) - pointOf(a)) * t;
    // The height between the points counts when both ends ask to keep it; otherwise the wheel is
    // set on the terrain.
    if (!(a.keepHeight && b.keepHeight))
        wheel.position.y = getTerrainView().getHeight(wheel.position.x, wheel.position.z);
    return true;
}

void JVehicle::placeWheelOnRoad(JVehicleUnit::JWheel& wheel, float s, float ahead)
{
    if (!stepWheelOnSegment(wheel, s, ahead))
        searchWheelOnRoad(wheel, s, ahead);
}

// Needs i of at least 1, the index of the segment's end point, and a segment longer than 0.
// Storing i lets the next step take the quick path.
void JVehicle::setWheelOnSegment(JVehicleUnit::JWheel& wheel, float s, float ahead, std::size_t i)
{
    const CRoadPoint& a = road->points[i - 1];
    const CRoadPoint& b = road->points[i];
    wheel.roadPos = s;
    wheel.segment = i;
    const float t = (s + ahead - a.s) / (b.s - a.s);
    wheel.position = pointOf(a) + (pointOf(b) - pointOf(a)) * t;
    if (!(a.keepHeight && b.keepHeight))
        wheel.position.y = getTerrainView().getHeight(wheel.position.x, wheel.position.z);
}

// When no segment holds s, as past the last point, the wheel is left untouched and keeps its old
// position and roadPos.
void JVehicle::searchWheelOnRoad(JVehicleUnit::JWheel& wheel, float s, float ahead)
{
    const std::vector<CRoadPoint>& points = road->points;
    const std::size_t n = points.size();
    // The first segment holding s; one of no length holds nothing. On a
    // road whose positions only grow the search starts at the first point
    // not below s, which finds the same segment.
    std::size_t i = 1;
    if (roadSorted) {
        auto first = std::lower_bound(points.begin(), points.end(), s,
                                      [](const CRoadPoint& p, float v) { return p.s < v; });
        // With positions 0, 0.4, 0.4 and 1, s = 0.4 starts at index 1 and s = 0.7 at index 3. s =
        // 0 finds index 0, which is raised to 1 because a segment is named by its end point.
        i = std::max<std::size_t>(std::size_t(first - points.begin()), 1);
    }
    for (; i < n; ++i) {
        const CRoadPoint& a = points[i - 1];
        const CRoadPoint& b = points[i];
        if (!(a.s <= s && s <= b.s) || !(b.s > a.s)) {
            // On a sorted road no later segment can hold an s that lies below this end. If s
            // equals the end of a segment of no length the next one may still hold it: with
            // positions 0, 0, 1 and s = 0 the second segment is taken.
            if (roadSorted && !(s >= b.s))
                return;
            continue;
        }
        setWheelOnSegment(wheel, s, ahead, i);
        return;
    }
}

// Turns the wheel points into unit transforms, following the couplings from the front. Units
// behind a broken coupling are not reached and keep their last pose.
void JVehicle::applyWheelsToUnits()
{
    const float now = gameTime();
    const float amplitude = tight ? kTrainSway : kColumnSway;
    // stopTimer is negative while the vehicle drives freely; from the start of the stop ramp the
    // units no longer sway.
    const bool swaying = stopTimer < 0.0f;
    CMatrix pose;
    for (JVehicleUnit* unit = frontUnit(); unit; unit = nextOf(*unit)) {
        // First, so that nothing waits across the call.
        const float sway = swaying ? amplitude * noise1(now + unit->phase) : 0.0f;
        const CVector3<float>& w1 = unit->wheel1->position;
        const CVector3<float> along = w1 - unit->wheel2->position;
        const float l = length(along);
        // Wheels on one spot (or off every road) give no direction: the
        // unit keeps its pose.
        if (!(l > 0.0f) || !std::isfinite(l))
            continue;
        // Forward, and level right from the same difference, so that neither
        // waits for the other; up is their cross product, of unit length
        // as they are unit vectors at right angles.
        const CVector3<float> f = along * (1.0f / l);
        // For a difference of (3,0,4), f is (0.6, 0, 0.8) and r is (0.8, 0, -0.6), whose cross
        // product is (0, 1, 0). r has no height part, so a unit pitches on a slope but does not
        // roll.
        const CVector3<float> r = CVector3<float>(along.z, 0.0f, -along.x) *
                                  (1.0f / std::sqrt(along.z * along.z + along.x * along.x));
        const CVector3<float> u = f.cross(r);
        // Sway and displacement move the unit sideways and leave the wheel points on the road, so
        // the progress along it is not affected.
        const CVector3<float> p = w1 + r * (sway + displace);
        multiplyByFrame(pose, unit->wheelRest, r, u, f, p);
        unit->node->setTransform(pose);
    }
}

// Advances the road positions of the coupled units' wheels and decides on stopping; the nodes
// follow later, in update. A vehicle whose velocity has reached zero is done here for good, as
// nothing in tick sets it moving again.
void JVehicle::tick(int stepMs)
{
    if (lifeState != LifeState::Active || isZero(velocity))
        return;
    const float dt = float(stepMs) * 0.001f;
    if (stopTimer >= 0.0f) {
        stopTimer += dt;
        // At speed 12, one second into the ramp leaves 12 * (1 - 1/3) = 8. Normalizing is possible
        // because a zero velocity has already returned above.
        if (stopTimer < kStopTime)
            velocity = velocity.getNormalized() * (speed * (1.0f - stopTimer / kStopTime));
        else
            velocity = CVector3<float>(0.0f, 0.0f, 0.0f);
        setVelocity(velocity);
    }
    const float roadLength = road->length;
    const float now = gameTime();
    // The same jitter for every unit; a lead only for columns.
    const float jitter = stopTimer < 0.0f ? kJitter * noise1(now) : 0.0f;
    const float lead = tight ? 0.0f : kColumnAhead / roadLength;
    const float speedNow = length(velocity);
    // A share of the road's length, the same for all wheels so that they keep their spacing. At 20
    // a second on a road of 1000, a step of 0.1 s moves them by 0.002, jitter aside.
    const float move = (speedNow + jitter) / roadLength * dt;
    // On a road of 1000 this is 0.99.
    const float nearEnd = 1.0f - kEndDistance / roadLength;
    const std::vector<float>& blocked = road->blocked;
    for (JVehicleUnit* unit = frontUnit(); unit; unit = nextOf(*unit)) {
        // True when a blocked position lies between the rear and front wheel, both included: 0.5
        // counts for wheels at 0.498 and 0.506.
        const auto straddled = [unit, &blocked]() {
            for (float b : blocked)
                if (unit->wheel1->roadPos >= b && unit->wheel2->roadPos <= b)
                    return true;
            return false;
        };
        JVehicleUnit::JWheel& front = *unit->wheel1;
        JVehicleUnit::JWheel& rear = *unit->wheel2;
        if (tight) {
            // One destroyed unit stops the whole train, which still rolls on through the ramp.
            if (unit->strength <= 0.0f)
                startStopping();
            if (straddled()) {
                startStopping();
                if (isZero(velocity))
                    return;
            }
        } else if (straddled()) {
            unit->stopDust();
            // The leading unit has nothing to be cut from, so the whole column stops with it. A
            // unit further back is left behind while those ahead drive on.
            if (!unit->prevNode) {
                startStopping();
            } else {
                // It and the units behind stand from now on.
                uncouple(*unit);
                // The walk runs front to rear, so the units ahead have already moved in this step;
                // leaving here keeps this one and its followers where they are.
                break;
            }
        }
        if (unit->wheel1->roadPos >= nearEnd) {
            unit->stopDust();
            startStopping();
        }
        // The absolute value keeps the drawn wheels from falling behind their road position. Both
        // wheels of a unit get the same lead, which falls to 0 when the vehicle begins to stop.
        const float ahead = stopTimer < 0.0f && lead != 0.0f ? std::fabs(noise1(now + unit->phase) * lead) : 0.0f;
        if (!stepWheelOnSegment(front, front.roadPos + move, ahead))
            searchWheelOnRoad(front, front.roadPos + move, ahead);
        if (!stepWheelOnSegment(rear, rear.roadPos + move, ahead))
            searchWheelOnRoad(rear, rear.roadPos + move, ahead);
    }
}

// May be called in every step and for several units: after the first call the timer is no longer
// negative, so the ramp is not restarted and the steam is made once.
void JVehicle::startStopping()
{
    if (stopTimer >= 0.0f)
        return;
    stopTimer = 0.0f;
    if (JVehicleUnit* front = frontUnit()) {
        emitFrom(particlefiles::trainSteam, front->steamNode1);
        emitFrom(particlefiles::trainSteam, front->steamNode2);
    }
}

// Clears the link from both sides, which ends the walks of tick and applyWheelsToUnits at the unit
// ahead. The loose unit stays in units, so level of detail, hits and fires still reach it.
void JVehicle::uncouple(JVehicleUnit& unit)
{
    if (JVehicleUnit* ahead = unitOf(unit.prevNode))
        ahead->nextNode = nullptr;
    unit.prevNode = nullptr;
}

void JVehicle::update()
{
    ensureValid();
    JGameObject::update();
    // Further calls at the same clock time skip the rest, so the guns and tasks are handled once
    // per time value.
    const std::uint32_t frame = getClock().getTime();
    if (frame == lastFrame)
        return;
    lastFrame = frame;
    // A gun has to earn its trigger anew each time: without a target in controlFlak below it stays
    // silent.
    for (JFlak* gun : guns) {
        gun->trigger = false;
        gun->shellMode = false;
    }
    if (lifeState != LifeState::Disabled) {
        if (isZero(velocity)) {
            if (trainSmoke && trainSmoke->stop > 0)
                trainSmoke->stop = 0;
        } else {
            // tick moves just the wheel points; here the nodes take the matching pose, and
            // position then follows the front unit.
            applyWheelsToUnits();
            if (JVehicleUnit* front = frontUnit())
                position = translationOf(front->node->getWorldMatrix());
        }
        setVelocity(velocity);
        for (const CRefPtr<IUnitTask>& task : tasks)
            if (task->active)
                task->served = false;
        controlFlak();
    }
    // A fire whose system is null or no longer hangs under a parent is dropped, together with what
    // is paired with it.
    for (JVehicleUnit* unit : units)
        std::erase_if(unit->fires, [](const auto& fire) { return !fire.first || !fire.first->getParent(); });
}

// Lets each gun look for a target among the tasks and fire in one of two ways: shells with an aim
// error at high targets, a turn of the gun onto the aim point for low ones.
void JVehicle::controlFlak()
{
    ITerrainView& terrain = getTerrainView();
    for (JFlak* gun : guns) {
        gun->engageTasks(kFlakCone, JFlak::LeadFrom::Mount, [&](IUnitTask& task, const JFlak::CLead& lead) {
            const JFlakItem& item = *gun->getItem();
            const JGameObject& target = *lead.target;
            task.served = true;
            gun->setTarget(lead.target);
            const float height = target.position.y - terrain.getHeight(target.position.x, target.position.z);
            // Measured from the ground below the target, not from the gun, so a gun on a hill uses
            // the same limit.
            if (height >= kShellHeight * item.maxDistance) {
                gun->aimError = kShellAimError;
                gun->shellMode = true;
            } else {
                // Forward axis and aim direction in the mount's frame.
                CMatrix rotation = lead.mountWorld;
                // The gun's transform is relative to its mount, so both directions are brought
                // into the mount's frame; for directions the mount's place must not count.
                rotation._41 = rotation._42 = rotation._43 = 0.0f;
                const CMatrix inverse = rotation.getInverse();
                const CVector3<float> fromMount = lead.aim - lead.from;
                CVector3<float> localForward;
                CVector3<float> localAim;
                D3DXVec3TransformNormal(&localForward, &lead.forward, &inverse);
                D3DXVec3TransformNormal(&localAim, &fromMount, &inverse);
                CQuaternion<float> turn;
                // The function takes unit vectors. The aim is a full distance and a scaled mount
                // would alter the forward axis too, so both are normalized.
                quaternionBetweenUnitVectors(turn, localForward.getNormalized(), localAim.getNormalized());
                gun->setTransform(CMatrix::createRotationQuaternion(turn));
                gun->shellMode = false;
            }
            gun->trigger = true;
            // One task per gun: the next gun takes another.
            return true;
        });
    }
}

bool JVehicle::tryBorn()
{
    JGameObject::tryBorn();
    for (JVehicleUnit* unit : units)
        unit->node->setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf | FlagChildren | FlagAncestors);
    // Keeps a second call from registering the vehicle twice, which would move it twice per step.
    if (!onClock)
        if (IGameWorld* world = getGameWorld()) {
            world->addClockClient(this, 0);
            onClock = true;
        }
    return true;
}

// The gun list is emptied after the shutdown, so later updates find no guns to trigger. Clearing
// onClock keeps the destructor from removing the clock client again.
void JVehicle::disable()
{
    for (JFlak* gun : guns)
        gun->shutDown();
    guns.clear();
    if (onClock) {
        if (IGameWorld* world = getGameWorld())
            world->removeClockClient(this, 0);
        onClock = false;
    }
    JGameObject::disable();
}

void JVehicle::setLodLevel(int level)
{
    if (level == lodLevel)
        return;
    JGameObject::setLodLevel(level);
    // Level 0 shows the units and 3 hides them; the levels between leave visibility as it stands.
    if (level != 0 && level != 3)
        return;
    const bool shown = level == 0;
    for (JVehicleUnit* unit : units)
        unit->node->setVisible(shown);
    if (trainSmoke)
        trainSmoke->setVisible(shown);
}

// Ends at the first unit, front to rear as set up, that reports a hit, and leaves the result in
// the shared query.
void JVehicle::intersectSegment(const CSegment& segment, bool flag)
{
    CSegmentQuery& query = getSegmentQuery();
    // The query is shared, so a node left from an earlier test would pass for a hit on the first
    // unit.
    query.hitNode = nullptr;
    for (JVehicleUnit* unit : units) {
        unit->node->intersectSegment(segment, flag);
        if (query.hitNode)
            return;
    }
}

// Gives the identity matrix when no unit has the name; the caller gets no other sign of it.
void JVehicle::getUnitMatrix(CMatrix& out, const std::string& name)
{
    for (JVehicleUnit* unit : units)
        if (unit->node->getName() == name) {
            out = unit->node->getWorldMatrix();
            return;
        }
    out = CMatrix::identity();
}

// Answers from the table and the model file, so it works before loadModel has made the units. It
// asks for a table entry and a scene child, as createUnit does, but does not look for wheels. An
// unknown type gives true, since loadModel reports that error itself.
bool JVehicle::modelHasUnit(const std::string& name) const
{
    const JVehicleItem* type = findVehicleItem(typeName);
    if (!type)
        return true;
    if (!type->units.count(name))
        return false;
    const CRefPtr<JScene> shared = loadScene(modelFileOf(typeName), nullptr);
    const auto& children = shared->getChildren();
    return std::any_of(children.begin(), children.end(), [&name](const CRefPtr<JNode>& child) {
        return child && child->getName() == name && dynamic_cast<const JScene*>(child.get());
    });
}

// Hides the first unit of that name; an unknown name changes nothing.
void JVehicle::hideUnit(const std::string& name)
{
    for (JVehicleUnit* unit : units)
        if (unit->node->getName() == name) {
            unit->node->setVisible(false);
            return;
        }
}
