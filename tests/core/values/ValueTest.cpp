/*
 * Checks how stored and computed values stay in step: a computed value registers with its inputs
 * when it is read, and a write marks what depends on it out of date without evaluating it. The
 * next read then pulls fresh results up through the inputs. JSumValue is the computed value in
 * these tests, and its evaluations count shows whether a read worked anything out; JProbe counts
 * the structural changes that markChanged passes on and setValue does not. The clone tests check
 * what a copy takes along (value, name) and what it leaves behind (dependents).
 */
#include "TestValues.h"

#include "engine/core/values/RefCast.h"

#include <gtest/gtest.h>

#include <string>

using Brak::CloneMap;
using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::JAbstractValue;
using Brak::JValue;
using Brak::JValue_1;
using valuetest::JProbe;
using valuetest::JSumValue;

namespace {

using FloatRef = CRefPtr<JAbstractValue<float>>;

TEST(Value, StoredValueIsCurrentFromBirthAndFirstWritePropagates)
{
    CRefPtr<JValue<float>> input(new JValue<float>(2.0f));
    EXPECT_TRUE(input->isValid());
    // The two flags are separate, not opposites: isValid says the value is current, while
    // isInvalid concerns its state as a component, so both can be true at once.
    EXPECT_TRUE(input->isInvalid()) << "not registered with anything yet";
    EXPECT_TRUE(input->getValueDependents().empty());

    CRefPtr<JSumValue> sum(new JSumValue({input.get()}));
    EXPECT_FALSE(sum->isValid());
    EXPECT_EQ(sum->getValue(), 2.0f);
    EXPECT_EQ(sum->evaluations, 1);
    EXPECT_EQ(sum->getValue(), 2.0f);
    EXPECT_EQ(sum->evaluations, 1) << "a current value is not evaluated again";
    EXPECT_EQ(input->getValueDependents().count(sum.get()), 1u);

    input->setValue(2.0f); // same value: propagates all the same
    EXPECT_FALSE(sum->isValid());
    EXPECT_TRUE(input->isValid());
    EXPECT_EQ(sum->getValue(), 2.0f);
    EXPECT_EQ(sum->evaluations, 2);
}

TEST(Value, SecondWriteStopsAtTheOutOfDateFrontier)
{
    CRefPtr<JValue<float>> input(new JValue<float>(1.0f));
    CRefPtr<JSumValue> near(new JSumValue({input.get()}));
    CRefPtr<JSumValue> far(new JSumValue({near.get()}));
    // Reading far reads near, which reads input, so this one call evaluates and registers the
    // whole chain.
    EXPECT_EQ(far->getValue(), 1.0f);

    input->setValue(5.0f);
    EXPECT_FALSE(near->isValid());
    EXPECT_FALSE(far->isValid());
    // Mark far current by hand: a walk that passed the out-of-date `near`
    // would clear it again.
    far->setValid(true);
    input->setValue(6.0f);
    // near was already out of date, so the second write ends there. That is enough in normal use,
    // because whatever depends on near was cleared together with it.
    EXPECT_TRUE(far->isValid());
}

TEST(Value, DiamondIsClearedAndEvaluatedOnce)
{
    CRefPtr<JValue<float>> input(new JValue<float>(1.0f));
    CRefPtr<JSumValue> left(new JSumValue({input.get()}));
    CRefPtr<JSumValue> right(new JSumValue({input.get()}));
    CRefPtr<JSumValue> bottom(new JSumValue({left.get(), right.get()}));
    EXPECT_EQ(bottom->getValue(), 2.0f);

    input->setValue(3.0f);
    for (JSumValue* v : {left.get(), right.get(), bottom.get()})
        EXPECT_FALSE(v->isValid());
    EXPECT_EQ(bottom->getValue(), 6.0f);
    // One evaluation for each read of bottom: 1 + 1 = 2 before the write, 3 + 3 = 6 after it.
    // Although input is reached by two paths, left and right are each evaluated once per round.
    EXPECT_EQ(bottom->evaluations, 2);
    EXPECT_EQ(left->evaluations, 2);
    EXPECT_EQ(right->evaluations, 2);
}

TEST(Value, CycleTerminatesOnWriteAndReadsStaleInsteadOfRecursing)
{
    CRefPtr<JValue<float>> input(new JValue<float>(1.0f));
    CRefPtr<JSumValue> a(new JSumValue({input.get()}));
    CRefPtr<JSumValue> b(new JSumValue({a.get()}));
    a->addInput(b.get());

    // a sets valid before reading b, so b reads a's (stale) zero.
    EXPECT_EQ(a->getValue(), 1.0f);
    // b was marked current while a was being evaluated, so this returns the stored 0 and does not
    // pick up a's new 1.
    EXPECT_EQ(b->getValue(), 0.0f);
    EXPECT_EQ(a->evaluations, 1);

    // The walk clears a, then b, then meets a again, finds it already out of date and stops.
    input->setValue(2.0f); // must end
    EXPECT_FALSE(a->isValid());
    EXPECT_FALSE(b->isValid());
    EXPECT_EQ(a->getValue(), 3.0f); // 2 + b, where b read a's old 1
    EXPECT_EQ(a->evaluations, 2);

    // Break the cycle so both can be freed.
    a->markChanged();
    // The last input is b, added by addInput. markChanged has to come first, since it takes a off
    // the dependents of its inputs, and b must still be listed for that.
    a->inputs.pop_back();
}

TEST(Value, StoredValueStaysCurrentThroughMarkChangedAndSetInvalid)
{
    CRefPtr<JValue<float>> v(new JValue<float>(4.0f));
    v->setInvalid(false);
    EXPECT_FALSE(v->isInvalid());
    v->markChanged();
    EXPECT_TRUE(v->isInvalid());
    EXPECT_TRUE(v->isValid());
    v->setInvalid(false);
    v->setInvalid(true);
    EXPECT_TRUE(v->isValid());
    EXPECT_EQ(v->getValue(), 4.0f);
}

TEST(Value, SetValueReachesValuesOnlyWhileMarkChangedReachesUsersToo)
{
    CRefPtr<JValue<float>> input(new JValue<float>(1.0f));
    CRefPtr<JSumValue> sum(new JSumValue({input.get()}));
    CRefPtr<JProbe> node(new JProbe);
    input->addDependent(node.get());
    // A new value starts with isInvalid true; clearing it gives the markChanged below a change to
    // make.
    input->setInvalid(false);
    sum->getValue();

    input->setValue(2.0f);
    EXPECT_EQ(node->changes, 0) << "setValue is not a structural change";
    EXPECT_FALSE(sum->isValid());

    // setValue left sum out of date. Without this read the last isValid check would hold whether
    // or not markChanged reached it.
    sum->getValue();
    input->markChanged();
    EXPECT_EQ(node->changes, 1);
    EXPECT_FALSE(sum->isValid());
    // node is declared last and so destroyed first; it has to leave input's dependents before
    // that.
    input->removeDependent(node.get());
}

TEST(Value, LastReleaseOfComputedValueLeavesItsInputs)
{
    CRefPtr<JValue<float>> input(new JValue<float>(1.0f));
    {
        CRefPtr<JSumValue> sum(new JSumValue({input.get()}));
        sum->getValue();
        EXPECT_EQ(input->getValueDependents().size(), 1u);
    }
    EXPECT_TRUE(input->getValueDependents().empty());
    input->setValue(3.0f); // would touch freed memory otherwise (ASan)

    CRefPtr<JSumValue> neverRead(new JSumValue({input.get()}));
    neverRead = nullptr; // never registered, nothing to leave
    EXPECT_TRUE(input->getValueDependents().empty());
}

TEST(Value, DuringExitValuesLeaveDependentsAlone)
{
    CRefPtr<JValue<float>> input(new JValue<float>(1.0f));
    CRefPtr<JSumValue> sum(new JSumValue({input.get()}));
    CRefPtr<JSumValue> user(new JSumValue({sum.get()}));
    // Reading user registers user with sum and sum with input, the two links whose handling is
    // checked below.
    user->getValue();
    CRefPtr<JProbe> node(new JProbe);
    sum->addDependent(node.get());

    // The setting outlasts this test unless it is reset, so use EXPECT up to the reset: a failing
    // ASSERT would return early and leave it on for later tests.
    Brak::setProgramExiting(true);
    sum->markChanged();
    EXPECT_EQ(input->getValueDependents().count(sum.get()), 1u) << "removeFrom is skipped";
    EXPECT_TRUE(user->isValid()) << "value-level propagation is skipped";
    EXPECT_EQ(node->changes, 1) << "component-level part still runs";
    Brak::setProgramExiting(false);

    sum->removeDependent(node.get());
    // Tidy up what the skipped removal left behind.
    sum->removeFrom(*input);
}

TEST(Value, DefaultsOfTheValueTypes)
{
    struct Abstract : JAbstractValue<Brak::CBoundingBox<float>> {
        void clone(CRefPtr<Brak::JSceneGraphObject>&, CloneMap*) const override {}
        using JAbstractValue::value;
    };
    Abstract box;
    EXPECT_EQ(box.value, Brak::CBoundingBox<float>({-1, -1, -1}, {1, 1, 1}));
    // Unlike a JValue, which is given its value at construction, the abstract form starts out of
    // date even though it has a default.
    EXPECT_FALSE(box.isValid());
    EXPECT_TRUE(box.isInvalid());

    CRefPtr<JValue<std::string>> text(new JValue<std::string>(std::string("abc")));
    text->setValue("");
    EXPECT_EQ(text->getValue(), "");
}

TEST(ValueClone, OneCopyPerMapAndTheCopyIsCurrentWithoutDependents)
{
    CRefPtr<JValue<float>> source(new JValue<float>(7.0f));
    source->setName("speed");
    CRefPtr<JSumValue> user(new JSumValue({source.get()}));
    user->getValue();

    CloneMap map;
    CRefPtr<JValue<float>> first, second;
    Brak::cloneObject<JValue<float>>(source.get(), first, &map);
    Brak::cloneObject<JValue<float>>(source.get(), second, &map);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_NE(first.get(), source.get());
    // A second copy made for the same map would leave this at 2: the map and first.
    EXPECT_EQ(first->getRefCount(), 3u) << "the map and the two references";
    EXPECT_EQ(first->getValue(), 7.0f);
    EXPECT_TRUE(first->isValid());
    EXPECT_TRUE(first->isInvalid());
    EXPECT_EQ(first->getName(), "speed");
    EXPECT_TRUE(first->getValueDependents().empty());
    EXPECT_NE(dynamic_cast<JValue<float>*>(first.get()), nullptr);

    // Without a map: a fresh copy each time, one reference.
    CRefPtr<JValue<float>> lone;
    Brak::cloneObject<JValue<float>>(source.get(), lone, nullptr);
    EXPECT_NE(lone, first);
    EXPECT_EQ(lone->getRefCount(), 1u);
}

TEST(ValueClone, ScriptedTypesCloneToTheLowerLevel)
{
    CRefPtr<JValue<CMatrix>> source(new JValue<CMatrix>(CMatrix::createTranslation({1, 2, 3})));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(source.get()) % 16, 0u);
    CRefPtr<Brak::JSceneGraphObject> copy;
    source->clone(copy, nullptr);
    CRefPtr<JClass> asClass(copy.get());

    CRefPtr<JAbstractValue<CMatrix>> abstract;
    CRefPtr<JValue_1<CMatrix>> level1;
    CRefPtr<JValue<CMatrix>> scripted;
    EXPECT_TRUE(Brak::refCast(abstract, asClass));
    EXPECT_TRUE(Brak::refCast(level1, asClass));
    // The copy of a JValue<CMatrix> is a JValue_1<CMatrix>, a base of the scripted type, so the
    // cast to the scripted type fails although the matrix was copied.
    EXPECT_FALSE(Brak::refCast(scripted, asClass));
    EXPECT_EQ(abstract->getValue(), CMatrix::createTranslation({1, 2, 3}));
}

TEST(ValueClone, ComputedCopyStartsOutOfDate)
{
    CRefPtr<JValue<float>> input(new JValue<float>(1.0f));
    // With this flag the copied sum gets its own copy of input; otherwise both sums would share it
    // and the inputs[0] check would fail.
    input->setDuplicateOnClone(true);
    CRefPtr<JSumValue> sum(new JSumValue({input.get()}));
    sum->getValue();

    CloneMap map;
    CRefPtr<JSumValue> copy;
    Brak::cloneObject<JSumValue>(sum.get(), copy, &map);
    EXPECT_FALSE(copy->isValid());
    EXPECT_NE(copy->inputs[0], input);
    EXPECT_EQ(copy->getValue(), 1.0f);
    EXPECT_TRUE(input->getValueDependents().count(sum.get()));
    // Reading the copy registered it with its own input, so the original's dependents still hold
    // sum but not copy.
    EXPECT_FALSE(input->getValueDependents().count(copy.get()));
}

} // namespace
