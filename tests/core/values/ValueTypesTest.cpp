/*
 * Checks which dynamic type comes out when a stored value is cloned, type by type. cloneType
 * clones a default JValue<T> without a map and returns the copy's typeid, which the test compares
 * with the expected class: JValue_1 for the first group, JValue for the others, and JAbstractValue
 * for a font.
 */
#include "engine/core/values/Value.h"

#include <gtest/gtest.h>

#include <typeinfo>

using Brak::CRefPtr;
using Brak::JValue;
using Brak::JValue_1;

namespace {

// The dynamic type a clone of a stored value of type T has.
template <class T>
const std::type_info& cloneType()
{
    CRefPtr<JValue<T>> source(new JValue<T>(T{}));
    CRefPtr<Brak::JSceneGraphObject> copy;
    source->clone(copy, nullptr);
    EXPECT_TRUE(dynamic_cast<Brak::JAbstractValue<T>*>(copy.get()));
    // A type that clones as the abstract form yields neither class below, so just the base check
    // above applies to it.
    if (!Brak::clonesAsAbstractValue<T>) {
        EXPECT_TRUE(dynamic_cast<JValue<T>*>(copy.get()) || dynamic_cast<JValue_1<T>*>(copy.get()));
    }
    const Brak::JSceneGraphObject& made = *copy;
    // typeid reports the dynamic type because made refers to a polymorphic object. The result may
    // be returned by reference after copy is released, since type_info objects last until the
    // program ends.
    return typeid(made);
}

TEST(ValueTypes, ScriptedRecordsCloneToLevelOneOthersToThemselves)
{
    EXPECT_EQ(cloneType<Brak::CMatrix>(), typeid(JValue_1<Brak::CMatrix>));
    EXPECT_EQ(cloneType<Brak::CVector3<float>>(), typeid(JValue_1<Brak::CVector3<float>>));
    EXPECT_EQ(cloneType<Brak::CQuaternion<float>>(), typeid(JValue_1<Brak::CQuaternion<float>>));
    EXPECT_EQ(cloneType<D3DMATERIAL9>(), typeid(JValue_1<D3DMATERIAL9>));
    EXPECT_EQ(cloneType<D3DCOLORVALUE>(), typeid(JValue_1<D3DCOLORVALUE>));
    EXPECT_EQ(cloneType<D3DVERTEXBUFFER_DESC>(), typeid(JValue_1<D3DVERTEXBUFFER_DESC>));

    EXPECT_EQ(cloneType<float>(), typeid(JValue<float>));
    EXPECT_EQ(cloneType<bool>(), typeid(JValue<bool>));
    EXPECT_EQ(cloneType<DWORD>(), typeid(JValue<DWORD>));
    EXPECT_EQ(cloneType<int>(), typeid(JValue<int>));
    EXPECT_EQ(cloneType<Brak::CVector4<float>>(), typeid(JValue<Brak::CVector4<float>>));
    EXPECT_EQ(cloneType<Brak::CBoundingBox<float>>(), typeid(JValue<Brak::CBoundingBox<float>>));
    EXPECT_EQ(cloneType<D3DXVECTOR2>(), typeid(JValue<D3DXVECTOR2>));
    EXPECT_EQ(cloneType<std::string>(), typeid(JValue<std::string>));
    // A font value's copy has no font: it is the abstract form.
    EXPECT_EQ(cloneType<_com_ptr_t<ID3DXFont>>(), typeid(Brak::JAbstractValue<_com_ptr_t<ID3DXFont>>));
    // Being a COM pointer is not what decides: this one keeps the stored form.
    EXPECT_EQ(cloneType<_com_ptr_t<IDirectSoundBuffer8>>(), typeid(JValue<_com_ptr_t<IDirectSoundBuffer8>>));
}

} // namespace
