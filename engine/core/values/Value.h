// Brak::JValue<T>: the stored value that code creates and sets. It is
// current from birth and never computes anything; setValue marks every
// value computed from it out of date.
//
// For the six record types that carry script members (CMatrix, CVector3,
// CQuaternion, D3DMATERIAL9, D3DCOLORVALUE, D3DVERTEXBUFFER_DESC) the stored
// slots live one level lower, in Brak::JValue_1<T>, and a clone of a
// JValue<T> is a JValue_1<T>: it keeps the value interface, not the script
// table. For every other T a clone is again a JValue<T>.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Quaternion.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/values/AbstractValue.h"
#include "platform/d3d9/D3D9Types.h"

#include <string>
#include <type_traits>
#include <utility>

namespace Brak {

// True for the types whose stored value has the JValue_1 level.
template <class T>
inline constexpr bool hasScriptedValue =
    std::is_same_v<T, CMatrix> || std::is_same_v<T, CVector3<float>> || std::is_same_v<T, CQuaternion<float>> ||
    std::is_same_v<T, D3DMATERIAL9> || std::is_same_v<T, D3DCOLORVALUE> || std::is_same_v<T, D3DVERTEXBUFFER_DESC>;

namespace detail {

// True when Args are constructor arguments for the abstract part and not a
// copy of the value class Self.
template <class Self, class First, class... Rest>
inline constexpr bool isAbstractArgs =
    sizeof...(Rest) > 0 && !std::is_base_of_v<Self, std::remove_cvref_t<First>>;

// The stored-value slots, shared by JValue_1<T> and the plain JValue<T>.
// Copy is the class a clone produces.
template <class T, class Copy>
class CStoredValue : public JAbstractValue<T> {
public:
    // Holds a copy of v; valid, not yet registered, no dependents.
    explicit CStoredValue(const T& v)
    {
        this->value = v;
        this->setValid(true);
    }
    // Builds the abstract part from args (the font value's parameters);
    // the value keeps its default. Valid from birth.
    template <class... Args>
        requires isAbstractArgs<CStoredValue, Args...>
    explicit CStoredValue(Args&&... args) : JAbstractValue<T>(std::forward<Args>(args)...)
    {
        this->setValid(true);
    }
    // Clone-map copy: same value, valid, no dependents.
    CStoredValue(const CStoredValue& source, CloneMap* cloneMap) : JAbstractValue<T>(source, cloneMap)
    {
        this->value = source.value;
        this->setValid(true);
    }

    // Stores v. When valid (always, outside a running write), marks every
    // value dependent out of date first; then valid again. No comparison
    // with the old value: writing the same value propagates all the same.
    void setValue(const T& v)
    {
        this->value = v;
        CDependentObject::invalidate();
        this->setValid(true);
    }

    // One copy per clone map; without a map a temporary one is used. Types
    // whose copies start without content clone as their abstract value.
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override
    {
        if constexpr (clonesAsAbstractValue<T>)
            JAbstractValue<T>::clone(out, cloneMap);
        else
            JSceneGraphObject::cloneAs<Copy>(static_cast<const Copy&>(*this), out, cloneMap);
    }

protected:
    // Stored values stay current through validation and invalidation.
    void validate() override
    {
        JAbstractValue<T>::validate();
        this->setValid(true);
    }
    void invalidate() override
    {
        JAbstractValue<T>::invalidate();
        this->setValid(true);
    }
    // Nothing to compute.
    void evaluate() override {}
};

} // namespace detail

// The stored value with script members one level up (see above).
template <class T>
class JValue_1 : public detail::CStoredValue<T, JValue_1<T>> {
    using Base = detail::CStoredValue<T, JValue_1<T>>;

public:
    explicit JValue_1(const T& v) : Base(v) {}
    JValue_1(const JValue_1& source, CloneMap* cloneMap) : Base(source, cloneMap) {}
};

template <class T>
class JValue;

namespace detail {
template <class T>
using JValueBase = std::conditional_t<hasScriptedValue<T>, JValue_1<T>, CStoredValue<T, JValue<T>>>;
} // namespace detail

// The stored value code creates: `new JValue<T>(constant)`.
template <class T>
class JValue : public detail::JValueBase<T> {
    using Base = detail::JValueBase<T>;

public:
    // Holds a copy of v; valid from birth, not registered.
    explicit JValue(const T& v) : Base(v) {}
    // Passes the arguments to the abstract value (the font value's
    // parameters); valid from birth.
    template <class... Args>
        requires detail::isAbstractArgs<JValue, Args...>
    explicit JValue(Args&&... args) : Base(std::forward<Args>(args)...)
    {
    }
    // Clone-map copy (used by clone).
    JValue(const JValue& source, CloneMap* cloneMap) : Base(source, cloneMap) {}
};

} // namespace Brak
