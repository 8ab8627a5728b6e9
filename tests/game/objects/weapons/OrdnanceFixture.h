// The sights' and ordnance's tests: the weapons' fixture with a carrier (a
// fake aircraft) and the flight loop of the game: new ordnance is born,
// the game clock runs one 10 ms step, then the frame. Targets are fake
// objects whose segment test is scripted: a hit on a part node where a
// segment comes within reach of them.
#pragma once

#include "WeaponsFixture.h"

#include "engine/core/scene/RenderCore.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/Ordnance.h"
#include "game/objects/weapons/WeaponSights.h"

#include <cmath>
#include <string>
#include <vector>

namespace ordnancetest {

using Brak::CMatrix;
using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;

// A target hit by any segment that ends within reach of its position: the
// node hit is a grandchild of `partNode` (which carries a sub-object), the
// point its local (0, 1, 0).
class CScriptedTarget : public gametest::FakeAircraft {
public:
    explicit CScriptedTarget(ObjectKind kindOf, const V3& at, float reachOf = 5.0f) : reach(reachOf)
    {
        kind = kindOf;
        position = at;
        lifeState = LifeState::Active;
        life = -1.0f;
        setTransform(CMatrix::createTranslation(at));
        partNode = new Brak::JGroup(CMatrix::identity());
        hitNode = new Brak::JGroup(CMatrix::createTranslation(V3(0, 2, 0)));
        appendChild(*this, partNode.get());
        appendChild(*partNode, hitNode.get());
        part = new JSubObject();
        part->strength = part->maxStrength = 100.0f;
        addSubObject(part.get(), partNode.get(), false);
    }
    void intersectSegment(const Brak::CSegment& segment, bool) override
    {
        Brak::CSegmentQuery& query = Brak::getSegmentQuery();
        query.hitNode = nullptr;
        const V3 d = segment.end - position;
        if (d.getLength() <= reach) {
            query.hitNode = hitNode.get();
            query.hitPoint = V3(0, 1, 0);
        }
    }

    float reach;
    CRefPtr<Brak::JGroup> partNode;
    CRefPtr<Brak::JGroup> hitNode;
    CRefPtr<JSubObject> part;
};

class OrdnanceFixture : public WeaponsFixture {
protected:
    void SetUp() override
    {
        WeaponsFixture::SetUp();
        getSoundTable().sharedCopies.clear();
    }
    void TearDown() override
    {
        getSoundTable().sharedCopies.clear();
        world.list.clear();
        world.named.clear();
        WeaponsFixture::TearDown();
    }

    // A carrier at `at` flying with velocity, level, facing +z.
    gametest::FakeAircraft* carrier(const V3& at, const V3& velocity = {0, 0, 0}, bool user = true)
    {
        gametest::FakeAircraft* a = addAircraft(at, user, velocity);
        a->forward = velocity.getLengthSquared() > 0.0f ? velocity.getNormalized() : V3(0, 0, 1);
        a->speed = velocity.getLength();
        a->worldMatrix = CMatrix::createTranslation(at);
        return a;
    }
    // A sight under the aircraft, offset below it.
    template <class Sight, class Item>
    Sight* mount(gametest::FakeAircraft& aircraft, const std::string& itemName, const V3& offset = {0, -1, 0})
    {
        CRefPtr<Sight> sight(new Sight(aircraft, requireEquipmentItem<Item>(itemName)));
        sight->setTransform(CMatrix::createTranslation(offset));
        appendChild(aircraft, sight.get());
        return sight.get();
    }
    // The ordnance in the world, in release order.
    std::vector<JWeapon2*> released() const
    {
        std::vector<JWeapon2*> out;
        for (const CRefPtr<JGameObject>& obj : world.list)
            if (auto* w = dynamic_cast<JWeapon2*>(obj.get()))
                out.push_back(w);
        return out;
    }
    // One game step: unborn objects try to be born, the clock ticks once,
    // the frame runs.
    void step()
    {
        for (const CRefPtr<JGameObject>& obj : std::vector<CRefPtr<JGameObject>>(world.list))
            if (obj->lifeState == LifeState::NotBorn)
                obj->tryBorn();
        world.clock.step();
        Brak::frameMove(10);
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }
    // Ordnance of item born and placed by hand (no sight), ticking on the
    // world's clock.
    template <class T, class Item>
    CRefPtr<T> free(const Item& item, gametest::FakeAircraft& from, const V3& at)
    {
        CRefPtr<T> w(new T(item));
        w->launcher = &from;
        w->setTrackedObject(&from);
        world.addObject(w.get());
        w->launchFrom(from, at);
        return w;
    }
};

} // namespace ordnancetest
