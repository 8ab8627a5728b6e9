/*
 * Checks the life of a game object: country, parts and their strength, birth, removal, targets,
 * hit counting, copying, score totals and teardown. Much of it turns on the set of destroy
 * listeners. Setting a target or a tracked object enters the watcher in the watched object's set,
 * and disabling or destroying the watched object calls back so that the watcher forgets it. The
 * listener set is closed to changes once an object is disabled or a wreck, so tests subscribe
 * first and set the final state afterwards. The game world is a global that the tests share, and
 * some cases run without one on purpose.
 */
#include "game/objects/base/GameObject.h"

#include "game/objects/base/GameWorld.h"
#include "game/support/FakeAircraft.h"
#include "game/support/FakeGameWorld.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

using Brak::CRefPtr;
using gametest::FakeAircraft;
using gametest::FakeGameWorld;

namespace {

// A born formula with a settable answer.
class FakeCondition : public JCondition {
public:
    explicit FakeCondition(bool value) : result(value) {}
    bool evaluateCondition() override
    {
        // The count lets the birth test prove that one try asks the formula exactly once.
        ++evaluations;
        return result;
    }
    CRefPtr<JCondition> copyCondition() const override { return new FakeCondition(result); }

    bool result;
    int evaluations = 0;
};

// Counts loadModel calls.
class CountingObject : public JGameObject {
public:
    explicit CountingObject(const std::string& countryName = "germany") : JGameObject(countryName) {}
    // The base is not called, so no model is loaded and a test sees only how often loading was
    // asked for.
    void loadModel() override { ++loads; }
    int loads = 0;
};

// Records what it hears; its action runs inside onDestroy.
struct Listener : IDestroyEvent {
    void onDestroy(JGameObject* obj) override
    {
        heard.push_back(obj);
        // disable() changes the level just for the duration of the calls, so it has to be noted
        // here; afterwards the object shows 0 again.
        lodDuringCall = obj->lodLevel;
        // The record is made before the action runs, so a listener that removes itself during the
        // call still counts as told.
        if (action)
            action(*obj);
    }
    std::vector<JGameObject*> heard;
    int lodDuringCall = -1;
    std::function<void(JGameObject&)> action;
};

struct GameObjectTest : ::testing::Test {
    // Clears the global world on both sides of a test, so that one left by an earlier test cannot
    // be seen here and this one's does not leak into the next.
    GameObjectTest() { setGameWorld(nullptr); }
    ~GameObjectTest() override { setGameWorld(nullptr); }
};

TEST_F(GameObjectTest, CountryWordsAreExact)
{
    using enum Country;
    const std::map<std::string, Country> cases = {{"germany", Germany}, {"britain", Britain}, {"Germany", None},
                                                  {"BRITAIN", None},    {"germany ", None},   {"", None},
                                                  {"usa", None}};
    for (const auto& [word, expected] : cases) {
        SCOPED_TRACE(word);
        CRefPtr<JGameObject> obj(new JGameObject(word));
        EXPECT_EQ(obj->country, expected);
        // Starts from a known country so that the second call has something to change. An unknown
        // word must bring the object back to None and not leave it British.
        obj->setCountry("britain");
        obj->setCountry(word);
        EXPECT_EQ(obj->country, expected);
    }
}

TEST_F(GameObjectTest, SubObjectReplacingAPartTakesItsShareOff)
{
    CRefPtr<JGameObject> obj(new JGameObject("germany"));
    CRefPtr<Brak::JNode> roof(new Brak::JNode), wall(new Brak::JNode);
    // Makes a part as a bare pointer. The object's part table holds it by counted reference from
    // addSubObject on, so the test does not delete it.
    auto part = [](float strength, float maxStrength) {
        auto* sub = new JGameObject::JSubObject;
        sub->strength = strength;
        sub->maxStrength = maxStrength;
        return sub;
    };

    obj->addSubObject(part(10, 20), roof.get(), true);
    obj->addSubObject(part(3, 4), wall.get(), true);
    // A new object starts with 1 of life and 1 of maximum life, and each part adds its own: 1 + 10
    // + 3 = 14 and 1 + 20 + 4 = 25.
    EXPECT_FLOAT_EQ(obj->life, 14.0f);
    EXPECT_FLOAT_EQ(obj->maxLife, 25.0f);
    EXPECT_EQ(obj->vitalParts, 2);

    // A non-vital part in the roof's place.
    CRefPtr<JGameObject::JSubObject> shed(part(5, 8));
    // Parts are keyed by node, so a second part on the roof replaces the first. The old share goes
    // before the new one is added: 14 - 10 + 5 = 9, 25 - 20 + 8 = 13, and the vital count falls
    // from 2 to 1.
    obj->addSubObject(shed.get(), roof.get(), false);
    EXPECT_FLOAT_EQ(obj->life, 9.0f);
    EXPECT_FLOAT_EQ(obj->maxLife, 13.0f);
    EXPECT_EQ(obj->vitalParts, 1);
    EXPECT_FALSE(shed->vital);
    EXPECT_EQ(shed->node, roof.get());
    ASSERT_EQ(obj->subObjects.size(), 2u);
    EXPECT_EQ(obj->subObjects[roof.get()].get(), shed.get());

    // And a vital one back in its place.
    obj->addSubObject(part(1, 1), roof.get(), true);
    // The shed was not vital, so nothing is taken from the vital count this time and the new part
    // raises it: 9 - 5 + 1 = 5 and 13 - 8 + 1 = 6.
    EXPECT_FLOAT_EQ(obj->life, 5.0f);
    EXPECT_FLOAT_EQ(obj->maxLife, 6.0f);
    EXPECT_EQ(obj->vitalParts, 2);
}

TEST_F(GameObjectTest, TryBornFollowsTheFormula)
{
    struct Case {
        const char* name;
        int formula; // -1 none, else its answer
        bool born;
    };
    const Case cases[] = {{"no formula", -1, true}, {"formula true", 1, true}, {"formula false", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr<CountingObject> obj(new CountingObject);
        CRefPtr<Brak::JNode> child(new Brak::JNode);
        obj->addChild(child.get());
        obj->attachChild(*child);
        // Clears flag word 0 on the object and its child, so that bits found after tryBorn can
        // only have been set by it.
        obj->setFlagBits(0, 0, Brak::JNode::FlagAssign, Brak::JNode::FlagSelf | Brak::JNode::FlagChildren);
        CRefPtr<FakeCondition> formula;
        if (c.formula >= 0) {
            formula = new FakeCondition(c.formula == 1);
            obj->setBornFormula(formula.get());
        }

        EXPECT_EQ(obj->tryBorn(), c.born);
        EXPECT_FALSE(obj->isInvalid());
        // The model is loaded and the object made valid even when the formula says no; the answer
        // decides only the state and the flags.
        EXPECT_EQ(obj->loads, 1);
        EXPECT_EQ(obj->lifeState, c.born ? LifeState::Active : LifeState::NotBorn);
        EXPECT_EQ(obj->getFlagValue(0), c.born ? 0xFFFFFFFFu : 0u);
        // This node only.
        EXPECT_EQ(child->getFlagValue(0), 0u);
        if (formula) {
            EXPECT_EQ(formula->evaluations, 1);
        }
    }
}

TEST_F(GameObjectTest, DisableSetsTheFinalStateAndTellsEachListenerOnce)
{
    struct Case {
        LifeState state;
        LifeState after;
        bool visible;
    };
    using enum LifeState;
    // An unborn object keeps its state. A destroyed one becomes a wreck and stays in view, and
    // disabling that wreck takes it away too. The other rows end disabled and hidden.
    const Case cases[] = {{NotBorn, NotBorn, true},
                          {Active, Disabled, false},
                          {Finished, Disabled, false},
                          {Destroyed, Wreck, true},
                          {Wreck, Disabled, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(numberOf(c.state));
        CRefPtr<JGameObject> obj(new JGameObject("germany"));
        CRefPtr<JGameObject> target(new JGameObject("britain"));
        // Targets and listeners are set up while the object is active, because a wreck would
        // ignore the listeners. The state under test is put in only just before disable().
        obj->lifeState = LifeState::Active;
        obj->setTarget(target.get());

        // The set is ordered by address: listeners[0] is told first. The
        // one added during the calls sorts before the one adding it.
        std::array<Listener, 6> listeners;
        Listener& selfRemover = listeners[0];
        Listener& added = listeners[1];
        Listener& otherRemover = listeners[2];
        Listener& adder = listeners[3];
        Listener& plain = listeners[4];
        Listener& removed = listeners[5];
        selfRemover.action = [&](JGameObject& o) { o.removeDestroyListener(&selfRemover); };
        otherRemover.action = [&](JGameObject& o) { o.removeDestroyListener(&removed); };
        adder.action = [&](JGameObject& o) { o.addDestroyListener(&added); };
        for (Listener* l : {&selfRemover, &otherRemover, &adder, &plain, &removed})
            obj->addDestroyListener(l);
        obj->lifeState = c.state;

        obj->disable();
        EXPECT_EQ(obj->lifeState, c.after);
        EXPECT_EQ(obj->isVisible(), c.visible);
        EXPECT_EQ(obj->getTarget(), nullptr);
        // Being disabled also ends the object's own watching: it drops its target and leaves that
        // target's listener set.
        EXPECT_EQ(target->getDestroyListeners().count(obj.get()), 0u);
        EXPECT_TRUE(obj->getDestroyListeners().empty());
        EXPECT_EQ(obj->lodLevel, 0);
        for (Listener* l : {&selfRemover, &otherRemover, &adder, &plain}) {
            ASSERT_EQ(l->heard.size(), 1u);
            EXPECT_EQ(l->heard[0], obj.get());
            // The level is 255 while the listeners are being told and 0 once disable() returns, so
            // a listener can tell a call made during removal from an ordinary state.
            EXPECT_EQ(l->lodDuringCall, 255);
        }
        // Only an unborn object's set still changes while it tells them.
        EXPECT_EQ(removed.heard.size(), c.state == LifeState::NotBorn ? 0u : 1u);
        // In the other rows the final state is already set when the calls start, so adding and
        // removing are ignored: the removed listener still hears, the added one does not. For an
        // unborn object both take effect. The added listener sorts before the one adding it and is
        // still told, which a single forward walk over the set would miss.
        EXPECT_EQ(added.heard.size(), c.state == LifeState::NotBorn ? 1u : 0u);
    }
}

TEST_F(GameObjectTest, FinalStatesIgnoreListenerChanges)
{
    for (LifeState state : {LifeState::Disabled, LifeState::Wreck}) {
        SCOPED_TRACE(numberOf(state));
        // Declared before the object, so both outlive it. The set still holds the address of kept
        // when the object is destroyed.
        Listener kept, refused;
        CRefPtr<JGameObject> obj(new JGameObject("germany"));
        obj->addDestroyListener(&kept);
        obj->lifeState = state;
        obj->addDestroyListener(&refused);
        // Removal is refused just like adding, so the set stays exactly as it was when the final
        // state came.
        obj->removeDestroyListener(&kept);
        EXPECT_EQ(obj->getDestroyListeners(), std::set<IDestroyEvent*>{&kept});
    }
}

TEST_F(GameObjectTest, SetTargetRefusesFinalStatesAndResetsThePart)
{
    JGameObject::JSubObject part;
    for (int state = 0; state <= 5; ++state) {
        SCOPED_TRACE(state);
        CRefPtr<JGameObject> hunter(new JGameObject("britain"));
        CRefPtr<JGameObject> old(new JGameObject("germany"));
        CRefPtr<JGameObject> obj(new JGameObject("germany"));
        // Gives the hunter an old target with a chosen part, so each state also shows that the old
        // subscription and the old part are dropped.
        hunter->setTargetPart(old.get(), &part);
        ASSERT_EQ(hunter->getTargetSubObject(), &part);
        ASSERT_EQ(old->getDestroyListeners().count(hunter.get()), 1u);

        obj->lifeState = lifeStateFrom(state);
        hunter->setTarget(obj.get());
        // A disabled object or a wreck is refused, but the call still has an effect: the hunter
        // ends with no target instead of keeping the old one.
        const bool refused = obj->lifeState == LifeState::Disabled || obj->lifeState == LifeState::Wreck;
        EXPECT_EQ(hunter->getTarget(), refused ? nullptr : obj.get());
        EXPECT_EQ(obj->getDestroyListeners().count(hunter.get()), 0u + !refused);
        EXPECT_EQ(old->getDestroyListeners().count(hunter.get()), 0u);
        EXPECT_EQ(hunter->getTargetSubObject(), nullptr);
    }

    // The current target again changes nothing, not even the part.
    CRefPtr<JGameObject> hunter(new JGameObject("britain"));
    CRefPtr<JGameObject> obj(new JGameObject("germany"));
    // Setting the same target again must return early. Going through the usual change would clear
    // the chosen part, which is lost only when the target really changes.
    hunter->setTargetPart(obj.get(), &part);
    hunter->setTarget(obj.get());
    EXPECT_EQ(hunter->getTargetSubObject(), &part);
    EXPECT_EQ(obj->getDestroyListeners().size(), 1u);

    // A disabled target is forgotten through the listener call.
    obj->lifeState = LifeState::Active;
    obj->disable();
    EXPECT_EQ(hunter->getTarget(), nullptr);
    EXPECT_EQ(hunter->getTargetSubObject(), nullptr);
}

TEST_F(GameObjectTest, TrackedObjectJoinsAndLeavesListenerSets)
{
    CRefPtr<JGameObject> sight(new JGameObject("britain"));
    CRefPtr<JGameObject> bomb1(new JGameObject("britain"));
    CRefPtr<JGameObject> bomb2(new JGameObject("britain"));
    CRefPtr<JGameObject> gone(new JGameObject("britain"));
    gone->lifeState = LifeState::Disabled;

    sight->setTrackedObject(bomb1.get());
    EXPECT_EQ(sight->getTrackedObject(), bomb1.get());
    EXPECT_EQ(bomb1->getDestroyListeners().count(sight.get()), 1u);

    // Moving to another object must leave the first set before joining the second; otherwise the
    // first bomb's removal would still call the sight.
    sight->setTrackedObject(bomb2.get());
    EXPECT_EQ(bomb1->getDestroyListeners().count(sight.get()), 0u);
    EXPECT_EQ(bomb2->getDestroyListeners().count(sight.get()), 1u);

    // Null leaves the old set and is stored.
    sight->setTrackedObject(nullptr);
    EXPECT_EQ(sight->getTrackedObject(), nullptr);
    EXPECT_TRUE(bomb2->getDestroyListeners().empty());

    // A gone object is stored without joining.
    sight->setTrackedObject(gone.get());
    // This differs from setTarget, which turns an object in a final state into null. Here the
    // pointer is kept, and the closed listener set stays empty.
    EXPECT_EQ(sight->getTrackedObject(), gone.get());
    EXPECT_TRUE(gone->getDestroyListeners().empty());

    // The tracked object's removal clears it; the target stays.
    sight->setTrackedObject(bomb1.get());
    sight->setTarget(bomb2.get());
    bomb1->lifeState = LifeState::Active;
    bomb1->disable();
    // The callback compares the object with each role separately, so losing the tracked bomb
    // leaves the target on the other bomb alone.
    EXPECT_EQ(sight->getTrackedObject(), nullptr);
    EXPECT_EQ(sight->getTarget(), bomb2.get());
}

TEST_F(GameObjectTest, TargetAndTrackedObjectShareOneSubscription)
{
    // One object both targeted and tracked: dropping either role keeps the
    // other one's call.
    for (bool dropTarget : {true, false}) {
        SCOPED_TRACE(dropTarget);
        CRefPtr<JGameObject> sight(new JGameObject("britain"));
        CRefPtr<JGameObject> obj(new JGameObject("germany"));
        CRefPtr<JGameObject> other(new JGameObject("germany"));
        sight->setTarget(obj.get());
        sight->setTrackedObject(obj.get());
        if (dropTarget)
            sight->setTarget(other.get());
        else
            sight->setTrackedObject(other.get());
        // The set holds a watcher once, however many roles it has. Dropping one role must
        // therefore check the other before leaving the set, or the remaining pointer would not be
        // cleared when the object goes.
        EXPECT_EQ(obj->getDestroyListeners().count(sight.get()), 1u);

        obj->lifeState = LifeState::Active;
        obj->disable();
        EXPECT_EQ(sight->getTarget(), dropTarget ? other.get() : nullptr);
        EXPECT_EQ(sight->getTrackedObject(), dropTarget ? nullptr : other.get());
    }
}

TEST_F(GameObjectTest, PlayerHitsCountEachReleasedWeaponOnce)
{
    FakeGameWorld world;
    CRefPtr<JGameObject> victim(new JGameObject("germany"));
    CRefPtr<JGameObject> bomb(new JGameObject("britain"));
    CRefPtr<JGameObject> rocket(new JGameObject("britain"));
    bomb->weaponKind = 3;
    rocket->weaponKind = 2;

    struct Case {
        HitKind kind;
        JGameObject* attacker;
    };
    const HitKind bullet = HitKind::Bullet, impact = HitKind::Impact, other = HitKind::Other;
    // Bullets count each time, with or without an attacker. Other hits need one, and a weapon
    // counts once under its weaponKind.
    const Case hits[] = {{bullet, bomb.get()},  {bullet, nullptr},      {impact, bomb.get()},
                         {other, bomb.get()},   {other, bomb.get()},    {other, nullptr},
                         {other, rocket.get()}, {bullet, rocket.get()}, {other, rocket.get()}};
    for (const Case& c : hits) {
        CHitRecord hit;
        hit.kind = c.kind;
        hit.attacker = c.attacker;
        victim->countPlayerHit(hit);
    }
    // The three bullet hits give the ones. The bomb gives a single 3 across its impact and two
    // other hits, the rocket a single 2 across its two, and the hit without an attacker gives
    // nothing.
    EXPECT_EQ(world.recorded.weaponHits, (std::vector<int>{1, 1, 3, 2, 1}));
    // The mark sits on the weapon and not on the victim, which is what stops a later hit by the
    // same weapon from counting again.
    EXPECT_TRUE(bomb->hitCounted);
    EXPECT_TRUE(rocket->hitCounted);

    // No flight: nothing is counted and the weapon stays uncounted.
    setGameWorld(nullptr);
    CRefPtr<JGameObject> torpedo(new JGameObject("britain"));
    torpedo->weaponKind = 4;
    CHitRecord hit;
    hit.attacker = torpedo.get();
    victim->countPlayerHit(hit);
    // Without a world the weapon must not be marked, or a hit that was recorded nowhere would use
    // up its one count.
    EXPECT_FALSE(torpedo->hitCounted);
}

TEST_F(GameObjectTest, CopyTakesTheStatusAndStartsUnattached)
{
    Listener listener;
    CRefPtr<CountingObject> source(new CountingObject("britain"));
    CRefPtr<JGameObject> target(new JGameObject("germany"));
    CRefPtr<JGameObject> tracked(new JGameObject("germany"));
    CRefPtr<Brak::JNode> partNode(new Brak::JNode);
    auto* sub = new JGameObject::JSubObject;
    sub->strength = 2;
    sub->maxStrength = 3;
    source->addSubObject(sub, partNode.get(), true);
    source->kind = ObjectKind::Building;
    // Set after the part was added, since addSubObject changes life and maxLife itself. The values
    // here and below differ from the defaults, so a field that is copied can be told from one that
    // starts afresh.
    source->life = 7;
    source->maxLife = 9;
    source->minDamage = 0.5f;
    source->isPlayer = true;
    source->flagA = true;
    source->flagB = true;
    source->visible = true;
    source->lifeState = LifeState::Active;
    source->explosionKind = 2;
    source->blastDamage = 40;
    source->blastFalloff = 2;
    source->blastRadius = 30;
    source->range = 1234;
    source->isUser = true;
    source->scoreId = 6;
    source->weaponKind = 3;
    source->damageFactor = 2;
    source->hitCounted = true;
    source->maintarget = true;
    source->lodLevel = 1;
    source->setBornFormula(new FakeCondition(false));
    source->setTarget(target.get());
    source->setTrackedObject(tracked.get());
    source->addDestroyListener(&listener);

    Brak::CloneMap map;
    CRefPtr<Brak::JSceneGraphObject> out;
    source->clone(out, &map);
    auto* copy = dynamic_cast<JGameObject*>(out.get());
    ASSERT_NE(copy, nullptr);
    // The same map answers the same copy.
    CRefPtr<Brak::JSceneGraphObject> again;
    // The map remembers which copy belongs to which source, so a second clone with it returns the
    // first copy instead of making another.
    source->clone(again, &map);
    EXPECT_EQ(again.get(), copy);

    EXPECT_EQ(copy->kind, ObjectKind::Building);
    EXPECT_EQ(copy->life, 7.0f);
    EXPECT_EQ(copy->maxLife, 9.0f);
    EXPECT_EQ(copy->minDamage, 0.5f);
    // The count of vital parts is copied although the part table is not: the copy reports 1 here
    // and has no parts below.
    EXPECT_EQ(copy->vitalParts, 1);
    EXPECT_EQ(copy->country, Country::Britain);
    EXPECT_TRUE(copy->isPlayer);
    EXPECT_TRUE(copy->flagA);
    EXPECT_TRUE(copy->flagB);
    EXPECT_TRUE(copy->visible);
    EXPECT_EQ(copy->lifeState, LifeState::Active);
    EXPECT_EQ(copy->explosionKind, 2);
    EXPECT_EQ(copy->blastDamage, 40.0f);
    EXPECT_EQ(copy->blastFalloff, 2.0f);
    EXPECT_EQ(copy->blastRadius, 30.0f);
    EXPECT_EQ(copy->range, 1234.0f);

    EXPECT_FALSE(copy->isUser);
    EXPECT_EQ(copy->scoreId, 0);
    EXPECT_EQ(copy->weaponKind, 0);
    EXPECT_EQ(copy->damageFactor, 1.0f);
    EXPECT_FALSE(copy->hitCounted);
    EXPECT_FALSE(copy->maintarget);
    EXPECT_FALSE(copy->modelLoaded);
    // The copy starts at level 3 and not at the source's 1, with no model loaded, so it goes
    // through its own loading.
    EXPECT_EQ(copy->lodLevel, 3);
    EXPECT_EQ(copy->getBornFormula(), nullptr);
    EXPECT_EQ(copy->getTarget(), nullptr);
    EXPECT_EQ(copy->getTrackedObject(), nullptr);
    EXPECT_TRUE(copy->getDestroyListeners().empty());
    EXPECT_TRUE(copy->subObjects.empty());
    // The copy has no target, so it must not have joined the target's listeners either; the same
    // holds for the tracked object.
    EXPECT_EQ(target->getDestroyListeners().count(copy), 0u);
    EXPECT_EQ(tracked->getDestroyListeners().count(copy), 0u);

    // Without a formula the copy is born on its first try.
    EXPECT_TRUE(copy->tryBorn());
}

TEST_F(GameObjectTest, EnemyTotalsAreCountedOncePerObject)
{
    struct Case {
        const char* name;
        bool world;
        bool player;
        const char* playerCountry;
        const char* country;
        bool isPlayer;
        bool counted;
    };
    // An object counts when there is a world with a player, it is not marked as the player's own,
    // and it is neither British nor on the player's side. A neutral one therefore counts, and a
    // British one does not even against a German player.
    const Case cases[] = {
        {"enemy", true, true, "britain", "germany", false, true},
        {"neutral", true, true, "britain", "", false, true},
        {"no flight", false, true, "britain", "germany", false, false},
        {"no player", true, false, "britain", "germany", false, false},
        {"british object", true, true, "germany", "britain", false, false},
        {"same side", true, true, "germany", "germany", false, false},
        {"the player", true, true, "britain", "germany", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeGameWorld world;
        // Creating the fake world also installs it, so the case without a flight has to take it
        // out again. The local object remains and shows that nothing was recorded.
        if (!c.world)
            setGameWorld(nullptr);
        CRefPtr<FakeAircraft> player(new FakeAircraft(c.playerCountry));
        if (c.player)
            world.player = player.get();

        CRefPtr<CountingObject> obj(new CountingObject(c.country));
        obj->isPlayer = c.isPlayer;
        obj->scoreId = 5;
        CRefPtr<Brak::JNode> nodes[3] = {new Brak::JNode, new Brak::JNode, new Brak::JNode};
        // Two parts share score 7 and one has 0. A score of 0 is left out, so the expected map
        // holds 7 twice and has no entry for 0.
        const int subScores[3] = {7, 0, 7};
        for (int i = 0; i < 3; ++i) {
            auto* sub = new JGameObject::JSubObject;
            sub->scoreId = subScores[i];
            obj->addSubObject(sub, nodes[i].get(), false);
        }

        obj->ensureValid();
        // Marking the object changed makes it invalid again, but the second pass must neither
        // reload the model nor add to the totals.
        obj->markChanged();
        obj->ensureValid();
        EXPECT_EQ(obj->loads, 1);
        const std::map<int, int> expected =
            c.counted ? std::map<int, int>{{5, 1}, {7, 2}} : std::map<int, int>{};
        EXPECT_EQ(world.recorded.totals, expected);
    }
}

// The object watching others is released before or after them; under the
// address sanitizer neither order may touch freed memory.
TEST_F(GameObjectTest, TeardownInEitherOrderLeavesNoDanglingListener)
{
    for (bool watcherFirst : {true, false}) {
        SCOPED_TRACE(watcherFirst);
        CRefPtr<FakeAircraft> aircraft(new FakeAircraft("britain"));
        CRefPtr<JGameObject> depot(new JGameObject("germany"));
        CRefPtr<JGameObject> bomb(new JGameObject("britain"));
        aircraft->lifeState = LifeState::Active;
        depot->lifeState = LifeState::Active;
        bomb->lifeState = LifeState::Active;
        aircraft->setTarget(depot.get());
        aircraft->setTrackedObject(bomb.get());
        // The bomb also watches the depot and the aircraft.
        bomb->setTarget(depot.get());
        // The aircraft and the bomb now watch each other. The pointers do not own what they point
        // to, so releasing the test's reference still destroys either one.
        bomb->setTrackedObject(aircraft.get());

        if (watcherFirst) {
            aircraft = nullptr;
            // The dying aircraft takes itself out of the sets of both objects it watched, leaving
            // only the bomb's entry at the depot. It also tells its own listeners, which clears
            // the bomb's tracked pointer.
            EXPECT_EQ(depot->getDestroyListeners(), std::set<IDestroyEvent*>{bomb.get()});
            EXPECT_TRUE(bomb->getDestroyListeners().empty());
            EXPECT_EQ(bomb->getTrackedObject(), nullptr);
            // Disabling first makes the bomb leave the depot's set, so its destructor then runs on
            // an object that has already let go of everything.
            bomb->disable();
            bomb = nullptr;
            depot = nullptr;
        } else {
            // Here the watched objects go first. Each must call the aircraft while it is still
            // alive, so that it holds no pointer to them when its own turn comes.
            bomb = nullptr;
            depot = nullptr;
            EXPECT_EQ(aircraft->getTarget(), nullptr);
            EXPECT_EQ(aircraft->getTrackedObject(), nullptr);
            aircraft = nullptr;
        }
    }
}

} // namespace
