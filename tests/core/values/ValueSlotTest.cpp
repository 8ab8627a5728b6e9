/*
 * Checks how a CValueSlot behaves while it holds a constant of its own, a connected outside value
 * or nothing, and how refCast treats types and reference counts. The slot tests run set, connect
 * and cloneFrom, then compare value, identity, reference count and the changes counted by the
 * fixture's owner. That count separates two ways to store: writing into an own constant leaves it
 * at 0, while swapping the object the slot refers to adds 1. takeChanges must run between two
 * operations whose changes are to be told apart.
 */
#include "TestValues.h"

#include "engine/core/values/RefCast.h"

#include <gtest/gtest.h>

using Brak::CloneMap;
using Brak::CQuaternion;
using Brak::CRefPtr;
using Brak::CValueSlot;
using Brak::CVector4;
using Brak::JAbstractValue;
using Brak::JValue;
using valuetest::JProbe;
using valuetest::JSumValue;

namespace {

struct SlotFixture : ::testing::Test {
    CRefPtr<JProbe> owner{new JProbe};
    // Marks the owner current again so that the next change is counted.
    int takeChanges()
    {
        const int n = owner->changes;
        owner->changes = 0;
        owner->ensureValid();
        return n;
    }
};

TEST_F(SlotFixture, SetIntoOwnSlotOnlyStores)
{
    CValueSlot<float> slot(1.0f);
    EXPECT_FALSE(slot.isConnected());
    // get puts the constant into a value object, whose address has to survive the set because user
    // keeps reading through it.
    auto* own = slot.get();
    CRefPtr<JSumValue> user(new JSumValue({own}));
    // This read makes user current and registers it with own. A sum starts out of date, so without
    // the read the isValid check below would pass even if set told nobody.
    user->getValue();

    slot.set(*owner, 5.0f);
    EXPECT_EQ(slot.get(), own);
    EXPECT_EQ(takeChanges(), 0);
    EXPECT_FALSE(user->isValid()) << "the value's dependents are told by setValue";
    EXPECT_EQ(user->getValue(), 5.0f);
}

TEST_F(SlotFixture, SetIntoConnectedSlotReplacesTheExternalValue)
{
    CRefPtr<JValue<float>> external(new JValue<float>(3.0f));
    CValueSlot<float> slot(external.get());
    EXPECT_TRUE(slot.isConnected());

    slot.set(*owner, 8.0f);
    EXPECT_EQ(external->getValue(), 3.0f) << "never written";
    EXPECT_NE(slot.get(), external.get());
    EXPECT_FALSE(slot.isConnected());
    EXPECT_EQ(slot.getValueOr(0), 8.0f);
    EXPECT_EQ(takeChanges(), 1);
    EXPECT_EQ(external->getRefCount(), 1u) << "the slot let it go";

    auto* own = slot.get();
    // The slot now has its own value, so this set writes into the same object: same address, and
    // no change for the owner.
    slot.set(*owner, 9.0f);
    EXPECT_EQ(slot.get(), own);
    EXPECT_EQ(takeChanges(), 0);
    EXPECT_EQ(slot.getValueOr(0), 9.0f);
}

TEST_F(SlotFixture, ConnectTakesTheNewReferenceFirstAndAlwaysMarksChanged)
{
    CValueSlot<float> slot(2.0f);
    // Dropping the old reference before taking the new one would free the value while it is being
    // connected. Afterwards the count is 1 again, and the slot reports connected although the
    // object is the same one.
    slot.connect(*owner, slot.get()); // the slot holds the only reference
    EXPECT_EQ(takeChanges(), 1);
    ASSERT_FALSE(slot.isEmpty());
    EXPECT_TRUE(slot.isConnected());
    EXPECT_EQ(slot.getValueOr(0), 2.0f);
    EXPECT_EQ(slot.get()->getRefCount(), 1u);

    slot.connect(*owner, slot.get());
    EXPECT_EQ(takeChanges(), 1);

    slot.connect(*owner, nullptr);
    EXPECT_TRUE(slot.isEmpty());
    // An empty slot counts as connected, since isConnected asks whether the slot lacks a constant
    // of its own.
    EXPECT_TRUE(slot.isConnected());
    EXPECT_EQ(slot.getValueOr(-1.0f), -1.0f);
    EXPECT_EQ(slot.getValuePtr(), nullptr);

    slot.set(*owner, 4.0f); // an empty slot gets a new own value
    EXPECT_FALSE(slot.isConnected());
    EXPECT_EQ(slot.getValueOr(0), 4.0f);
}

TEST_F(SlotFixture, CloneCopiesOwnValuesAndSharesConnectedOnes)
{
    CRefPtr<JValue<float>> shared(new JValue<float>(1.0f));
    CRefPtr<JValue<float>> duplicated(new JValue<float>(2.0f));
    // The flag turns sharing into copying: without it the clone of dup would point at duplicated
    // itself, as connectedCopy points at shared.
    duplicated->setDuplicateOnClone(true);
    CValueSlot<float> own(3.0f), connected(shared.get()), dup(duplicated.get()), empty;

    CloneMap map;
    CValueSlot<float> ownCopy, connectedCopy, dupCopy, emptyCopy;
    ownCopy.cloneFrom(own, &map);
    connectedCopy.cloneFrom(connected, &map);
    dupCopy.cloneFrom(dup, &map);
    emptyCopy.cloneFrom(empty, &map);

    EXPECT_FALSE(ownCopy.isConnected());
    EXPECT_NE(ownCopy.get(), own.get());
    EXPECT_EQ(ownCopy.getValueOr(0), 3.0f);
    EXPECT_EQ(connectedCopy.get(), shared.get());
    EXPECT_TRUE(connectedCopy.isConnected());
    EXPECT_NE(dupCopy.get(), duplicated.get());
    EXPECT_EQ(dupCopy.get(), map.at(duplicated.get()).get());
    EXPECT_TRUE(emptyCopy.isEmpty());
    EXPECT_TRUE(emptyCopy.isConnected());
}

// A small own constant lives in the slot with the one part registered with
// it; a set tells that part, as JValue::setValue would. Asking for the value
// object first, or registering a second part, moves the constant into a
// JValue that keeps the registrations.
TEST_F(SlotFixture, ConstantInPlaceTellsTheRegisteredPartsOnSet)
{
    static_assert(CValueSlot<float>::keepsConstantInPlace && !CValueSlot<Brak::CMatrix>::keepsConstantInPlace);
    for (bool askedForValue : {false, true}) {
        for (bool secondPart : {false, true}) {
            SCOPED_TRACE(testing::Message() << "value asked " << askedForValue << ", second part " << secondPart);
            CValueSlot<float> slot(1.0f);
            CDependentObject a, b;
            slot.addDependent(a);
            // Registering the same part twice must count once: the dependents number 1 or 2, not
            // 3, and a single removeDependent lets a go.
            slot.addDependent(a);
            if (secondPart)
                slot.addDependent(b);
            JAbstractValue<float>* value = askedForValue ? slot.get() : nullptr;
            if (value) {
                EXPECT_EQ(value->getValueDependents().size(), secondPart ? 2u : 1u);
            }

            a.setValid(true);
            b.setValid(true);
            slot.set(*owner, 2.0f);
            EXPECT_FALSE(a.isValid());
            // b hears of the set just in the runs that registered it, so it stays valid exactly
            // when secondPart is false.
            EXPECT_EQ(b.isValid(), !secondPart);
            EXPECT_EQ(takeChanges(), 0);
            EXPECT_FALSE(slot.isConnected());
            EXPECT_EQ(slot.getValueOr(0), 2.0f);
            if (value) {
                EXPECT_EQ(slot.get(), value);
            }

            slot.removeDependent(a);
            slot.removeDependent(b);
            a.setValid(true);
            b.setValid(true);
            slot.set(*owner, 3.0f);
            EXPECT_TRUE(a.isValid()) << "left before the set";
            EXPECT_TRUE(b.isValid());
            // When nothing moved the constant earlier, this get does so now, and it must bring the
            // 3 but no registrations, as both parts have left.
            EXPECT_EQ(slot.get()->getValue(), 3.0f);
            EXPECT_TRUE(slot.get()->getValueDependents().empty());
        }
    }
}

TEST_F(SlotFixture, ConstantInPlaceIsDroppedByConnectAndCopiedByClone)
{
    CValueSlot<float> slot(5.0f);
    CDependentObject part;
    slot.addDependent(part);
    CValueSlot<float> copy;
    CloneMap map;
    copy.cloneFrom(slot, &map);
    EXPECT_FALSE(copy.isConnected());
    EXPECT_EQ(copy.getValueOr(0), 5.0f);
    part.setValid(true);
    copy.set(*owner, 6.0f);
    EXPECT_TRUE(part.isValid()) << "the copy has no registrations";
    EXPECT_EQ(slot.getValueOr(0), 5.0f);

    CRefPtr<JValue<float>> outside(new JValue<float>(7.0f));
    slot.connect(*owner, outside.get());
    EXPECT_EQ(takeChanges(), 1);
    EXPECT_EQ(slot.get(), outside.get());
    EXPECT_TRUE(outside->getValueDependents().empty()) << "the registration went with the constant";
    slot.set(*owner, 8.0f);
    EXPECT_EQ(takeChanges(), 1);
    EXPECT_EQ(outside->getValue(), 7.0f);
    EXPECT_EQ(outside->getRefCount(), 1u);
    EXPECT_EQ(slot.getValueOr(0), 8.0f);
}

TEST(RefCast, GivesEmptyForOtherTypesAndAddsOneReferenceOnSuccess)
{
    CRefPtr<JClass> vec4(new JValue<CVector4<float>>(CVector4<float>(0, 0, 0, 1)));
    CRefPtr<JClass> empty;

    CRefPtr<JAbstractValue<CVector4<float>>> asVec4;
    CRefPtr<JAbstractValue<CQuaternion<float>>> asQuat;
    CRefPtr<JAbstractValue<float>> asFloat;
    EXPECT_FALSE(Brak::refCast(asQuat, vec4)) << "a related type is still another type";
    EXPECT_FALSE(Brak::refCast(asFloat, vec4));
    EXPECT_FALSE(Brak::refCast(asVec4, empty));

    EXPECT_EQ(vec4->getRefCount(), 1u);
    ASSERT_TRUE(Brak::refCast(asVec4, vec4));
    // One reference is vec4 and the other asVec4; the failed casts above added none.
    EXPECT_EQ(vec4->getRefCount(), 2u);
    EXPECT_EQ(asVec4->getValue(), CVector4<float>(0, 0, 0, 1));

    // A failed cast empties an out reference that held something.
    EXPECT_FALSE(Brak::refCast(asVec4, empty));
    EXPECT_EQ(vec4->getRefCount(), 1u);
}

} // namespace
