/*
 * Shows that copying a stored value, by construction or by assignment, passes on the value while
 * registered dependents stay with the object they joined.
 */
#include "engine/core/values/Value.h"

#include <gtest/gtest.h>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JAbstractValue_1;
using Brak::JValue;

TEST(StoredValueCopy, PlainCopyKeepsValueAndValidityButNoDependents)
{
    CRefPtr<JValue<CVector3<float>>> source(new JValue<CVector3<float>>(CVector3<float>(1, 2, 3)));
    CDependentObject user;
    user.addTo(*source);
    CRefPtr<JValue<CVector3<float>>> copy(new JValue<CVector3<float>>(*source));
    EXPECT_TRUE(copy->isValid());
    EXPECT_EQ(copy->getValue(), CVector3<float>(1, 2, 3));
    EXPECT_TRUE(copy->getValueDependents().empty());
    // Declared after source, user is destroyed first, so it leaves the dependents while both
    // exist.
    user.removeFrom(*source);
}

TEST(StoredValueCopy, MatrixAssignmentPropagatesToTheTargetsDependents)
{
    CMatrix a;
    a._41 = 7.0f;
    CRefPtr<JValue<CMatrix>> source(new JValue<CMatrix>(a));
    CRefPtr<JValue<CMatrix>> target(new JValue<CMatrix>(CMatrix()));
    CDependentObject user;
    user.addTo(*target);
    // Marked valid so that the later false can come from the assignment alone.
    user.setValid(true);
    // The cast selects the assignment of the base class.
    static_cast<JAbstractValue_1<CMatrix>&>(*target) = *source;
    EXPECT_FALSE(user.isValid()) << "the target's dependents learn of the new value";
    EXPECT_EQ(target->getValueDependents().size(), 1u) << "the target keeps its own dependents";
    EXPECT_TRUE(target->isValid());
    EXPECT_EQ(target->getValue()._41, 7.0f);
    user.removeFrom(*target);
}
