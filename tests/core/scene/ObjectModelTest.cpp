/*
 * Checks the life cycle of scene objects with a probe that logs its validate, invalidate and
 * destroy calls in one shared list, so that order can be compared as well as content. An object
 * starts invalid with a count of zero, validates when its flag is cleared, and is destroyed on the
 * last release. Clones go through a map from source to copy, which gives an object reached by two
 * paths a single copy. Dependents are told when the part they rely on becomes invalid, and the
 * walk stops at parts that already are.
 */
#include "engine/core/scene/DependentObject.h"
#include "engine/core/scene/NodeComponent.h"
#include "engine/core/scene/SceneGraphObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Brak::CloneMap;
using Brak::CRefPtr;
using Brak::JNodeComponent;
using Brak::JSceneGraphObject;

namespace {

// Destructors write here too, so an object that ends within a test adds an entry. The fixture
// empties the list before each test.
std::vector<std::string> events;

// A scene object that records its protocol calls.
class Probe : public JSceneGraphObject {
public:
    Probe() = default;
    Probe(const Probe& source) = default;
    // The base constructor records this copy in the map before the members are cloned. The part
    // may end up shared, while the sibling is always cloned; empty members stay empty.
    Probe(const Probe& source, CloneMap* map) : JSceneGraphObject(source, map)
    {
        if (source.part)
            Brak::cloneOrShare<JNodeComponent>(source.part.get(), part, map);
        if (source.sibling)
            Brak::cloneObject<Probe>(source.sibling.get(), sibling, map);
    }
    ~Probe() override { events.push_back("destroy " + getName()); }

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* map) const override { cloneAs(*this, out, map); }

    // Starts true, so that reading false proves validate ran and found the flag already cleared.
    bool flagSeenInValidate = true;
    int validates = 0;
    int invalidates = 0;
    CRefPtr<JNodeComponent> part;
    CRefPtr<Probe> sibling;

protected:
    void validate() override
    {
        ++validates;
        flagSeenInValidate = isInvalid();
        // Works only because the flag is cleared before validate is called; otherwise this line
        // would recurse without end.
        ensureValid(); // re-entry is a no-op
        events.push_back("validate " + getName());
    }
    void invalidate() override
    {
        ++invalidates;
        markChanged(); // re-entry is a no-op
        events.push_back("invalidate " + getName());
    }
};

class Component : public JNodeComponent {
public:
    Component() = default;
    Component(const Component& source, CloneMap* map) : JNodeComponent(source, map) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* map) const override { cloneAs(*this, out, map); }
};

class ObjectModel : public ::testing::Test {
protected:
    void SetUp() override { events.clear(); }
};

TEST_F(ObjectModel, CountsStartAtZeroAndLastReleaseInvalidatesOnceThenDestroys)
{
    auto* probe = new Probe;
    probe->setName("a");
    EXPECT_EQ(probe->getRefCount(), 0u);
    EXPECT_TRUE(probe->isInvalid());
    {
        CRefPtr<Probe> p(probe);
        EXPECT_EQ(probe->getRefCount(), 1u);
        p->setInvalid(false);
        EXPECT_FALSE(p->flagSeenInValidate) << "flag must be cleared before validate runs";
        p->setInvalid(false);
        EXPECT_EQ(p->validates, 1);
        CRefPtr<Probe> q = p;
        q = p; // assigning the same object keeps it alive
        EXPECT_EQ(probe->getRefCount(), 2u);
    }
    // Two calls of setInvalid(false) gave one validate. The last release invalidates a valid
    // object first and destroys it after that.
    EXPECT_EQ(events, (std::vector<std::string>{"validate a", "invalidate a", "destroy a"}));

    events.clear();
    { CRefPtr<Probe> p(new Probe); }
    EXPECT_EQ(events, (std::vector<std::string>{"destroy "})) << "an invalid object is not invalidated";
}

TEST_F(ObjectModel, SelfAssignmentOfLastReferenceAndTemporaryReferenceInFinalRelease)
{
    CRefPtr<Probe> p(new Probe);
    Probe* raw = p.get();
    // The count is 1 here, so releasing the old pointer before taking the new one would destroy
    // the object being assigned.
    p = raw;
    CRefPtr<Probe>& same = p;
    p = same;
    EXPECT_EQ(raw->getRefCount(), 1u);
    EXPECT_TRUE(events.empty());

    // A reference taken and dropped inside finalRelease must not delete twice.
    class Resurrect : public Probe {
    protected:
        void invalidate() override { CRefPtr<Resurrect> self(this); }
    };
    CRefPtr<Resurrect> r(new Resurrect);
    // The object has to be valid, or the last release would skip invalidate and the reference
    // taken inside it would not be tested.
    r->setInvalid(false);
    r.reset();
    EXPECT_EQ(events.back(), "destroy ");
}

TEST_F(ObjectModel, CopiesKeepOrResetValidity)
{
    CRefPtr<Probe> owner(new Probe);
    CRefPtr<Probe> source(new Probe);
    source->setName("s");
    source->setOwner(owner.get());

    CRefPtr<Probe> plainInvalid(new Probe(*source));
    EXPECT_TRUE(plainInvalid->isInvalid());
    source->setInvalid(false);
    // A plain copy takes over the validity of its source, while the clone made below starts
    // invalid even from a valid source. Neither takes over the reference count.
    CRefPtr<Probe> plainValid(new Probe(*source));
    EXPECT_FALSE(plainValid->isInvalid());
    EXPECT_EQ(plainValid->getName(), "s");
    EXPECT_EQ(plainValid->getOwner(), owner.get());
    EXPECT_EQ(plainValid->getRefCount(), 1u);

    CRefPtr<JSceneGraphObject> cloned;
    source->clone(cloned, nullptr);
    EXPECT_TRUE(cloned->isInvalid());
    EXPECT_EQ(cloned->getName(), "s");
    EXPECT_EQ(cloned->getRefCount(), 1u);
    // The five references are the local pointer, the source, the two plain copies and the clone.
    EXPECT_EQ(owner->getRefCount(), 5u) << "every copy shares the owner";
}

TEST_F(ObjectModel, SharedComponentIsCopiedOncePerMapAndOnlyWhenAsked)
{
    for (bool duplicate : {false, true}) {
        SCOPED_TRACE(duplicate);
        CRefPtr<Component> shared(new Component);
        shared->setDuplicateOnClone(duplicate);
        CRefPtr<Probe> a(new Probe), b(new Probe);
        a->part = shared;
        b->part = shared;
        a->sibling = b;

        CloneMap map;
        CRefPtr<Probe> copyA, copyB;
        Brak::cloneObject<Probe>(a.get(), copyA, &map);
        // The second probe was already copied as the sibling of the first, so this call must
        // answer that copy and not make another.
        Brak::cloneObject<Probe>(b.get(), copyB, &map);
        EXPECT_EQ(copyA->sibling, copyB) << "the map resolves b to one copy";
        EXPECT_EQ(copyA->part, copyB->part);
        EXPECT_EQ(copyA->part.get() == shared.get(), !duplicate);
        // The map holds the two probes, and the component as a third entry only when it was
        // duplicated. A shared component is not recorded.
        EXPECT_EQ(map.size(), duplicate ? 3u : 2u);
    }
    CRefPtr<JNodeComponent> none;
    Brak::cloneOrShare<JNodeComponent>(nullptr, none, nullptr);
    EXPECT_FALSE(none);
}

TEST_F(ObjectModel, CloneMapCopyReplacesAnOlderEntry)
{
    CRefPtr<Probe> source(new Probe);
    CloneMap map;
    CRefPtr<Probe> first(new Probe(*source, &map));
    // One reference is the test's and the other is the map's. Recording a second copy for the same
    // source drops the map's reference to the first.
    EXPECT_EQ(first->getRefCount(), 2u);
    CRefPtr<Probe> second(new Probe(*source, &map));
    EXPECT_EQ(first->getRefCount(), 1u);
    EXPECT_EQ(map.at(source.get()).get(), second.get());
    // A map that holds the source answers the recorded copy.
    CRefPtr<JSceneGraphObject> again;
    source->clone(again, &map);
    EXPECT_EQ(again.get(), second.get());
}

TEST_F(ObjectModel, ComponentInvalidatesValidDependentsAndSurvivesRemovalDuringTheWalk)
{
    CRefPtr<Component> component(new Component);
    std::vector<CRefPtr<Probe>> users;
    for (const char* name : {"a", "b", "c", "d"}) {
        users.emplace_back(new Probe);
        users.back()->setName(name);
        users.back()->setInvalid(false);
        component->addDependent(users.back().get());
        // Adding a dependent twice keeps one entry, which the count of 4 below confirms.
        component->addDependent(users.back().get());
    }
    EXPECT_EQ(component->getDependents().size(), 4u);
    users[2]->setInvalid(true); // c: skipped

    // b removes itself and a during its invalidate.
    class Remover : public Probe {
    public:
        Component* from = nullptr;
        Probe* other = nullptr;

    protected:
        void invalidate() override
        {
            Probe::invalidate();
            from->removeDependent(this);
            from->removeDependent(other);
        }
    };
    CRefPtr<Remover> remover(new Remover);
    remover->setName("r");
    remover->from = component.get();
    remover->other = users[0].get();
    remover->setInvalid(false);
    // Removing b and adding it again after the remover puts it behind the remover, where a walk
    // upset by the removals could miss it.
    component->removeDependent(users[1].get());
    component->addDependent(remover.get());
    component->addDependent(users[1].get());
    // Order now: a, c, d, r, b
    events.clear();
    // The component must be valid first, since only the change from valid to invalid starts the
    // walk.
    component->setInvalid(false);
    component->setInvalid(true);
    // When the remover runs, a has already been visited and lies before it in the list. Taking out
    // both must neither skip b nor visit it twice. Of the five entries c, d and b remain.
    EXPECT_EQ(events, (std::vector<std::string>{"invalidate a", "invalidate d", "invalidate r", "invalidate b"}));
    EXPECT_EQ(component->getDependents().size(), 3u);
}

TEST_F(ObjectModel, DispatchPartAnswersInterfaces)
{
    CRefPtr<Probe> p(new Probe);
    IDispatch* dispatch = p->getDispatch();
    void* out = reinterpret_cast<void*>(0x1);
    // A null result pointer is accepted for a known interface. It answers whether the interface is
    // supported and adds no reference.
    EXPECT_EQ(dispatch->QueryInterface(IID_BrakObject, nullptr), S_OK);
    EXPECT_EQ(p->getRefCount(), 1u);
    EXPECT_EQ(dispatch->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(dispatch));
    EXPECT_EQ(p->getRefCount(), 2u);
    // A successful query with a result pointer adds a reference to the probe itself, which has to
    // be released; the count returns from 2 to 1.
    EXPECT_EQ(dispatch->Release(), 1u);
    const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    out = nullptr;
    EXPECT_EQ(dispatch->QueryInterface(other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    UINT count = 7;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(0x2);
    // On failure the caller's pointer is left as it was, as the next check shows.
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), static_cast<HRESULT>(0x8002000B));
    EXPECT_EQ(info, reinterpret_cast<ITypeInfo*>(0x2));
}

TEST(DependentObject, InvalidateStopsAtInvalidPartsAndCopiesStartEmpty)
{
    CDependentObject source, middle, leaf;
    middle.addTo(source);
    leaf.addTo(middle);
    leaf.addTo(source); // diamond
    // Only source and leaf become valid. The middle part keeps the invalid state it was
    // constructed with.
    source.setValid(true);
    leaf.setValid(true);
    // middle is invalid: its dependents are not reached through it, but
    // leaf is a direct dependent of source as well.
    source.invalidate();
    EXPECT_FALSE(source.isValid());
    EXPECT_FALSE(leaf.isValid());

    leaf.setValid(true);
    // This removes the direct link only. The leaf still depends on middle, so the one remaining
    // path from source runs through an invalid part.
    leaf.removeFrom(source);
    source.setValid(true);
    source.invalidate();
    EXPECT_TRUE(leaf.isValid()) << "middle was invalid, so leaf is not visited";

    // The middle part still lists the leaf, but a copy does not inherit dependents, since they
    // registered with the original.
    CDependentObject copy(middle);
    EXPECT_TRUE(copy.getDependents().empty());
    EXPECT_FALSE(copy.isValid());
}

} // namespace
