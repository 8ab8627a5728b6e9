// Brak::JMulValue<R, A, B>: the product of two values. Instances: matrices
// (first x second: a point is transformed by first, then by second) and
// floats. Each factor is a slot: own constant or connected value.
#pragma once

#include "engine/core/values/ValueSlot.h"

namespace Brak {

namespace detail {

// Two factor slots of type T and their registration. An empty factor reads
// as `neutral` (identity or 1).
template <class T>
class JFactorPair : public JAbstractValue<T> {
public:
    // Set/connect per the slot protocol; connecting null empties a factor.
    void setFirst(const T& constant) { first.set(*this, constant); }
    void connectFirst(JAbstractValue<T>* v) { first.connect(*this, v); }
    void setSecond(const T& constant) { second.set(*this, constant); }
    void connectSecond(JAbstractValue<T>* v) { second.connect(*this, v); }
    JAbstractValue<T>* getFirst() const { return first.get(); }
    JAbstractValue<T>* getSecond() const { return second.get(); }
    bool isFirstConnected() const { return first.isConnected(); }
    bool isSecondConnected() const { return second.isConnected(); }

protected:
    JFactorPair(CValueSlot<T> a, CValueSlot<T> b) : first(std::move(a)), second(std::move(b)) {}
    // Clone-map copy: each factor by the slot rule; starts out of date.
    JFactorPair(const JFactorPair& source, CloneMap* cloneMap) : JAbstractValue<T>(source, cloneMap)
    {
        first.cloneFrom(source.first, cloneMap);
        second.cloneFrom(source.second, cloneMap);
    }

    // Registers with first, then second.
    void validate() override
    {
        first.addDependent(*this);
        second.addDependent(*this);
    }
    // Leaves first, then second, then the value-level invalidation.
    void invalidate() override
    {
        first.removeDependent(*this);
        second.removeDependent(*this);
        JAbstractValue<T>::invalidate();
    }

    CValueSlot<T> first;
    CValueSlot<T> second;
};

} // namespace detail

template <class R, class A, class B>
class JMulValue;

template <>
class JMulValue<CMatrix, CMatrix, CMatrix> : public detail::JFactorPair<CMatrix> {
public:
    // Both factors own identity matrices (the scene reader then sets or
    // connects them).
    JMulValue() : JFactorPair(CValueSlot<CMatrix>(CMatrix::identity()), CValueSlot<CMatrix>(CMatrix::identity())) {}
    // first connected to a value, second an own constant.
    JMulValue(JAbstractValue<CMatrix>* firstValue, const CMatrix& secondConstant)
        : JFactorPair(CValueSlot<CMatrix>(firstValue), CValueSlot<CMatrix>(secondConstant))
    {
    }
    // first an own constant, second connected to a value.
    JMulValue(const CMatrix& firstConstant, JAbstractValue<CMatrix>* secondValue)
        : JFactorPair(CValueSlot<CMatrix>(firstConstant), CValueSlot<CMatrix>(secondValue))
    {
    }
    JMulValue(const JMulValue& source, CloneMap* cloneMap) : JFactorPair(source, cloneMap) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

protected:
    // Reads second, then first; value = first x second. An empty factor is
    // the identity.
    void evaluate() override
    {
        JFactorPair::evaluate();
        const CMatrix identity = CMatrix::identity();
        const CMatrix* b = second.getValuePtr();
        const CMatrix* a = first.getValuePtr();
        CMatrix product;
        D3DXMatrixMultiply(&product, a ? a : &identity, b ? b : &identity);
        value = product;
    }
};

template <>
class JMulValue<float, float, float> : public detail::JFactorPair<float> {
public:
    // Both factors own constants.
    JMulValue(float firstConstant, float secondConstant)
        : JFactorPair(CValueSlot<float>(firstConstant), CValueSlot<float>(secondConstant))
    {
    }
    JMulValue(const JMulValue& source, CloneMap* cloneMap) : JFactorPair(source, cloneMap) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

protected:
    // Reads first, then second; value = first * second. An empty factor
    // is 1.
    void evaluate() override
    {
        JFactorPair::evaluate();
        const float a = first.getValueOr(1.0f);
        const float b = second.getValueOr(1.0f);
        value = a * b;
    }
};

} // namespace Brak
