/*
 * Flies a fake carrier through a small game world of its own, has its weapon sight release the
 * named ordnance, and keeps a camera on the fall. The scene's constructor works backwards from the
 * wanted impact point to the carrier's start, then puts its own world and terrain in the global
 * slots, which the destructor gives back. Frame time is cut into fixed steps that tick the world's
 * clock clients and move the carrier; the launch request goes to the sight once. Craters come back
 * through the terrain view as marks under the same scene, and finished objects are swept out after
 * the scene graph's update.
 */
#include "tools/objview/DropSubjects.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/render/core/Frame.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/model/ModelGroup.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/base/EmptyGameWorld.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/WeaponSights.h"
#include "tests/core/scenefile/ModelBlockBytes.h"
#include "tests/game/support/FakeAircraft.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace objview {

namespace {

using namespace Brak;

// Game time moves in whole steps of this size. The release time is a multiple of it, so 500 ms is
// exactly 50 steps.
constexpr int kStepMs = 10;
constexpr int kReleaseMs = 500;
constexpr float kSpeed = 100.0f;
constexpr float kHeight = 150.0f;
constexpr float kWaterBeyondX = 200.0f;
// The rocket's carrier dives at 20 degrees so that the rocket meets the
// ground in view.
constexpr float kRocketDive = 0.34906585f;
// Where the ordnance should come down: bombs and rockets on the ground at
// the origin, the torpedo into the water 50 beyond the shore.
constexpr float kGroundImpactX = 0.0f;
constexpr float kWaterEntryX = kWaterBeyondX + 50.0f;

// The camera beside the ordnance's flight and above it, as the other
// subjects are seen; farther off once it has come down, so that the burst
// and the crater fit the picture.
const CVector3<float> kViewOffset(0.0f, 10.0f, -30.0f);
const CVector3<float> kBurstViewOffset(0.0f, 25.0f, -65.0f);

// A crater as the terrain draws one: a square of 2 radius on the ground
// under the scorch texture, modulating the ground below.
CRefPtr<JModelGroup> craterMark(float x, float z, float radius)
{
    // Keeps the mark just off the ground's plane at 0; in the same plane the two would compete at
    // equal depth.
    constexpr float kLift = 0.02f;
    modelbytes::CGeometry g;
    g.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    // Three floats of position, three of normal and two of texture coordinates. This must agree
    // with the vertex format above and with the row of values inserted below.
    g.floatsPerVertex = 8;
    // The corners run round the square, with v growing towards -z. For x = 10, z = 0 and radius 4,
    // the corner (1, 0) lands at (14, 0.02, 4) and (0, 1) at (6, 0.02, -4).
    for (const auto& [u, v] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 0.0f}, std::pair{1.0f, 1.0f}, std::pair{0.0f, 1.0f}})
        g.vertices.insert(g.vertices.end(), {x + (2.0f * u - 1.0f) * radius, kLift, z + (1.0f - 2.0f * v) * radius, 0, 1, 0, u, v});
    // Two triangles share the diagonal from corner 0 to corner 2. Both carry attribute 0, which is
    // why one subset and one material are enough.
    g.indices = {0, 2, 1, 0, 3, 2};
    g.attributes = {0, 0};
    modelbytes::CBlock b;
    b.version = 12;
    b.parts = {g};
    b.subsets.resize(1);
    CRefPtr<JMemoryStreamBlock> bytes(new JMemoryStreamBlock());
    const std::string block = modelbytes::buildBlock(b);
    bytes->write(block.data(), static_cast<std::streamsize>(block.size()));
    CRefPtr<JModelGroup> mark(new JModelGroup(new JModelGroupData(bytes.get())));
    CRefPtr<JModelTextureMap> scorch(new JModelTextureMap(loadImage("/fx/crater.tga", nullptr).get()));
    CRefPtr<JMaterial2> material(new JMaterial2());
    // White leaves the scorch texture's own colours untinted by the material.
    D3DMATERIAL9 white{};
    white.Diffuse = white.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
    material->setGouraudLighting(white);
    material->setModeWord(JMaterial2::BlendMode, 3);
    material->setModeWord(JMaterial2::CullMode, 1);
    material->connectParameter("mainMap", scorch.get());
    mark->changeMaterials() = {material};
    mark->setName("Crater");
    return mark;
}

// Flat ground at 0, water beyond x > 200; a crater leaves its mark on the
// ground.
class CDropTerrain final : public ITerrainView {
public:
    explicit CDropTerrain(JGroup& ground) : ground(ground) {}
    float getHeight(float, float) override { return 0.0f; }
    // The shore itself is land: x = 200 gives false, and the torpedo's aim at 250 lies well inside
    // the water.
    bool isWaterAt(float x, float) override { return x > kWaterBeyondX; }
    void updateVerticesAround(float x, float z, float radius) override
    {
        CRefPtr<JModelGroup> mark = craterMark(x, z, radius);
        ground.addChild(mark.get());
        ground.attachChild(*mark);
    }
    // A point exactly at height 0 is still outside the ground; only a negative y counts as inside.
    std::uint32_t containsPoint(const CVector3<float>& p) override { return p.y < 0.0f ? 0xFFFFu : 0u; }
    void removeObject(JNode&) override {}

private:
    JGroup& ground;
};

// The game world of the drop: it holds and attaches the objects, ticks the
// clock's clients and lets finished objects go, as the game does.
class CDropWorld final : public CEmptyGameWorldT<IGameWorld> {
public:
    explicit CDropWorld(JGroup* group) : CEmptyGameWorldT<IGameWorld>(group) {}
    // Clients are kept as plain pointers, so a client must be removed before it is destroyed. The
    // number g is its tick group, and step serves groups 0 to 3 only.
    void addClockClient(IClockClient* client, int g) override { clients.emplace_back(client, g); }
    void removeClockClient(IClockClient* client, int g) override
    {
        // Client and group must both match; the same client under another group stays registered.
        std::erase(clients, std::make_pair(client, g));
    }
    void addObject(JGameObject* obj) override
    {
        list.emplace_back(obj);
        group()->addChild(obj);
        group()->attachChild(*obj);
    }
    const std::vector<CRefPtr<JGameObject>>& objects() override { return list; }
    void broadcastExplosion(const CVector3<float>& point, float damage, float falloff, float radius,
                            JGameObject* attacker) override
    {
        // Runs over a copy, since a blast may add objects to the list or take some out, which
        // would invalidate an iteration over the list itself. The attacker is not left out.
        for (const CRefPtr<JGameObject>& obj : std::vector<CRefPtr<JGameObject>>(list))
            obj->applyBlast(attacker, point, damage, falloff, radius);
    }

    // One game step: the unborn are born, the clock ticks.
    void step()
    {
        // The time moves on first, so births and ticks in this step already see the new time.
        timeMs += kStepMs;
        for (const CRefPtr<JGameObject>& obj : std::vector<CRefPtr<JGameObject>>(list))
            if (obj->lifeState == LifeState::NotBorn)
                obj->tryBorn();
        // Lower groups tick first. The client list is copied afresh for each group, so a client
        // added during group 0 to group 1 still ticks in this step, while one added to the running
        // group waits for the next. The search in the live list skips a client that an earlier
        // tick removed, whose pointer may no longer be valid.
        for (int g = 0; g < 4; ++g)
            for (const auto& [client, cg] : std::vector<std::pair<IClockClient*, int>>(clients))
                if (cg == g && std::find(clients.begin(), clients.end(), std::make_pair(client, cg)) != clients.end())
                    client->tick(kStepMs);
    }
    // Disables and removes the finished objects.
    void sweep()
    {
        // The copy holds a reference to each object, so obj stays valid while it is taken from its
        // parent and erased from the real list.
        for (const CRefPtr<JGameObject>& obj : std::vector<CRefPtr<JGameObject>>(list))
            if (obj->lifeState == LifeState::Finished) {
                obj->disable();
                if (obj->getParent())
                    obj->getParent()->removeChild(obj.get());
                std::erase(list, obj);
            }
    }

    std::vector<CRefPtr<JGameObject>> list;

private:
    std::vector<std::pair<IClockClient*, int>> clients;
};

class CDropScene final : public JGroup {
public:
    CDropScene(const std::string& itemName)
        : JGroup(CMatrix::identity()), dropWorld(new CDropWorld(this)), terrain(*this), carrier(new gametest::FakeAircraft())
    {
        // Checked before the globals are changed: a constructor that throws does not run its
        // destructor, so nothing would put the previous world back.
        if (itemName != "bomb_1m" && itemName != "rocket" && itemName != "torpedo")
            throw std::invalid_argument("unknown drop \"" + itemName + "\" (bomb_1m, rocket or torpedo)");
        // The item lookups below need the table to be loaded.
        loadEquipment();
        float aimX = kGroundImpactX;
        CVector3<float> forward(1, 0, 0);
        if (itemName == "bomb_1m") {
            CRefPtr<JBombsight> bombs(new JBombsight(*carrier, requireEquipmentItem<JBombItem>(itemName)));
            bombs->salvoCount = JBombsight::kSalvoSize;
            sight = bombs.get();
        } else if (itemName == "rocket") {
            sight = new JRocketsight(*carrier, requireEquipmentItem<JRocketItem>(itemName));
            forward = CVector3<float>(std::cos(kRocketDive), -std::sin(kRocketDive), 0);
        } else {
            sight = new JTorpedosight(*carrier, requireEquipmentItem<JTorpedoItem>(itemName));
            aimX = kWaterEntryX;
        }
        previousWorld = getGameWorld();
        setGameWorld(dropWorld.get());
        setTerrainView(&terrain);
        // Start so that the release, 0.5 s on, comes down at aimX.
        const CVector3<float> velocity = forward * kSpeed;
        // The release point has x = 0, so the x of a predicted impact is also the distance covered
        // after the release.
        const CVector3<float> release(0, kHeight, 0);
        float reach = 0.0f;
        if (itemName == "bomb_1m")
            reach = predictBombImpact(velocity, release).x;
        else if (itemName == "torpedo")
            reach = predictTorpedoEntry(velocity, release).x;
        else
            reach = kHeight / std::tan(kRocketDive);
        carrier->lifeState = LifeState::Active;
        carrier->isUser = true;
        carrier->isPlayer = true;
        carrier->forward = forward;
        carrier->velocity = velocity;
        carrier->speed = kSpeed;
        carrier->pitch = forward.y < 0.0f ? -kRocketDive : 0.0f;
        // Backs off by the fall's reach and by the run up to the release. A bomb with reach R
        // starts at -R - 50, flies 50 steps of 1 unit, and is at -R when the launch is requested.
        place(CVector3<float>(aimX - reach - velocity.x * float(kReleaseMs) * 0.001f, kHeight, 0));
        dropWorld->addObject(carrier.get());
        carrier->addChild(sight.get());
        carrier->attachChild(*sight);
    }
    ~CDropScene() override
    {
        // Each global is put back only if it is still this scene's, so a world or terrain set
        // since then stays in place.
        if (getGameWorld() == dropWorld.get())
            setGameWorld(previousWorld);
        if (&getTerrainView() == &terrain)
            setTerrainView(nullptr);
        clearEquipmentTable();
    }

    void update() override
    {
        // The remainder carries over between frames: a 16 ms frame makes one step and leaves 6 ms,
        // and the next one makes two and leaves 2 ms. A negative elapsed time counts as 0.
        restMs += std::max(getFrameElapsed(), 0);
        while (restMs >= kStepMs) {
            restMs -= kStepMs;
            dropWorld->step();
            place(carrier->position + carrier->velocity * (float(kStepMs) * 0.001f));
            // The flag limits this to one request, as the time condition stays true from then on.
            if (dropWorld->timeMs >= kReleaseMs && !released) {
                sight->launchRequest = true;
                released = true;
            }
        }
        JGroup::update();
        // Sweeping removes children, so it waits until the group has finished updating them. An
        // object that finished in this frame's steps still gets that update.
        dropWorld->sweep();
    }

    // The camera on the ordnance: on the carrier until the release, on the
    // ordnance while it flies, then where it came down.
    void follow(CVector3<float>& from, CVector3<float>& at)
    {
        // Null until the sight has released something. Once the ordnance has been seen active,
        // followed stays set, and when it is no longer active, seen keeps its last position
        // instead of jumping back to the carrier.
        JWeapon2* ordnance = sight->lastOrdnance.get();
        const bool flying = ordnance && ordnance->lifeState == LifeState::Active;
        if (flying) {
            seen = ordnance->position;
            followed = true;
        } else if (!followed) {
            seen = carrier->position;
        }
        at = seen;
        from = seen + (followed && !flying ? kBurstViewOffset : kViewOffset);
    }

private:
    void place(const CVector3<float>& at)
    {
        carrier->position = at;
        CQuaternion<float> turn;
        // Turns the +z axis onto the flight direction, which must have length 1; both directions
        // the constructor sets do.
        quaternionBetweenUnitVectors(turn, CVector3<float>(0, 0, 1), carrier->forward);
        carrier->worldMatrix = CMatrix::createRotationQuaternion(turn) * CMatrix::createTranslation(at);
        carrier->setTransform(carrier->worldMatrix);
        carrier->setVelocity(carrier->velocity);
    }

    // Declared before the carrier and the sight, so it is destroyed after those references are
    // released.
    std::unique_ptr<CDropWorld> dropWorld;
    IGameWorld* previousWorld = nullptr;
    CDropTerrain terrain;
    CRefPtr<gametest::FakeAircraft> carrier;
    CRefPtr<JWeapon2Sight> sight;
    int restMs = 0;
    bool released = false;
    // Where the camera looks, and whether the ordnance has flown.
    CVector3<float> seen{0.0f, 0.0f, 0.0f};
    bool followed = false;
};

} // namespace

// A bare "drop:" is no subject. An unknown item still passes here and is refused by the scene's
// constructor.
bool isDropSubject(const std::string& subject) { return subject.rfind("drop:", 0) == 0 && subject.size() > 5; }

CRefPtr<JNode> makeDropSubject(const std::string& subject, CSubjectView& view)
{
    CRefPtr<CDropScene> scene(new CDropScene(subject.substr(5)));
    CDropScene* followed = scene.get();
    followed->follow(view.from, view.at);
    // The plain pointer does not keep the scene alive, so view.follow may be called only while the
    // node exists.
    view.follow = [followed](CVector3<float>& from, CVector3<float>& at) { followed->follow(from, at); };
    return CRefPtr<JNode>(scene.get());
}

} // namespace objview
