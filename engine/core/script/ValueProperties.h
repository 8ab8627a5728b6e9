// The two property kinds of objects that hold animatable inputs in value
// slots (controllers, materials, lights, cameras):
// - value or controller: put copies a stored value's current value in as
//   the constant, or connects any other value of the type; get returns a
//   new stored value holding the input's current value;
// - number or value: put stores a number as the constant, or connects a
//   float value; get returns the current number.
#pragma once

#include "engine/core/script/DispatchRules.h"
#include "engine/core/script/VariantCast.h"
#include "engine/core/values/ValueSlot.h"

namespace Brak::dispatch {

// The current value of a stored-value argument; any other argument answers
// DISP_E_BADVARTYPE (through _com_error) before anything changes.
template <class T>
T valueArgument(const DISPPARAMS* params, UINT i)
{
    const CRefPtr<JValue<T>> value = variantCast<JValue<T>>(argument(params, i));
    if (!value)
        _com_issue_error(DISP_E_BADVARTYPE);
    return value->getValue();
}

// A new stored value holding v, as a script result.
template <class T>
_variant_t newValue(const T& v)
{
    return toVariant(CRefPtr<JValue<T>>(new JValue<T>(v)));
}

// current() gives the input's value (evaluated), set(const T&) stores a
// constant, connect(JAbstractValue<T>*) follows a value. An argument of no
// value class of type T answers DISP_E_BADVARTYPE; a non-object argument
// answers the conversion's error.
template <class T, class Current, class Set, class Connect>
HRESULT valueOrController(WORD flags, DISPPARAMS* params, VARIANT* result, Current&& current, Set&& set,
                          Connect&& connect)
{
    return property(
        flags, params, result, [&] { return newValue<T>(current()); },
        [&](const VARIANT& v) -> HRESULT {
            if (const CRefPtr<JValue<T>> stored = variantCast<JValue<T>>(v)) {
                const T constant = stored->getValue();
                set(constant);
                return S_OK;
            }
            if (const CRefPtr<JAbstractValue<T>> value = variantCast<JAbstractValue<T>>(v)) {
                connect(value.get());
                return S_OK;
            }
            return DISP_E_BADVARTYPE;
        });
}

// current() gives the number, set(float) stores a constant,
// connect(JAbstractValue<float>*) follows a value. Any number (0 too) is a
// constant; an argument that is no number is tried as a float value, and
// one that is no object either answers the conversion's error.
template <class Current, class Set, class Connect>
HRESULT numberOrValue(WORD flags, DISPPARAMS* params, VARIANT* result, Current&& current, Set&& set,
                      Connect&& connect)
{
    return property(
        flags, params, result, [&] { return floatResult(current()); },
        [&](const VARIANT& v) -> HRESULT {
            float number = 0;
            try {
                number = toFloat(v);
            } catch (const _com_error&) {
                const CRefPtr<JAbstractValue<float>> value = variantCast<JAbstractValue<float>>(v);
                if (!value)
                    return DISP_E_BADVARTYPE;
                connect(value.get());
                return S_OK;
            }
            set(number);
            return S_OK;
        });
}

// A value-or-controller member over a slot of class C: Slot reads it,
// Set and Connect change it; Fallback is what an emptied slot reads as.
template <class C, class T, const CValueSlot<T>& (C::*Slot)() const, void (C::*Set)(const T&),
          void (C::*Connect)(JAbstractValue<T>*), T (*Fallback)()>
HRESULT slotValueOrController(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                              UINT*)
{
    C& owner = static_cast<C&>(*object);
    return valueOrController<T>(
        flags, params, result, [&] { return (owner.*Slot)().getValueOr(Fallback()); },
        [&](const T& v) { (owner.*Set)(v); }, [&](JAbstractValue<T>* v) { (owner.*Connect)(v); });
}

// Fallbacks for emptied slots.
inline float zeroFloat() { return 0.0f; }
inline float oneFloat() { return 1.0f; }
inline CVector3<float> zeroVector() { return CVector3<float>(0, 0, 0); }
inline CVector3<float> unitVector() { return CVector3<float>(1, 1, 1); }
inline CQuaternion<float> identityQuaternion() { return CQuaternion<float>::identity(); }
inline CMatrix identityMatrix() { return CMatrix::identity(); }


// A number-or-value member over a float slot of class C.
template <class C, const CValueSlot<float>& (C::*Slot)() const, void (C::*Set)(float),
          void (C::*Connect)(JAbstractValue<float>*), float (*Fallback)()>
HRESULT slotNumberOrValue(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    C& owner = static_cast<C&>(*object);
    return numberOrValue(
        flags, params, result, [&] { return (owner.*Slot)().getValueOr(Fallback()); },
        [&](float v) { (owner.*Set)(v); }, [&](JAbstractValue<float>* v) { (owner.*Connect)(v); });
}

} // namespace Brak::dispatch
