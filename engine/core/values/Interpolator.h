// Brak::JInterpolator<T>: a value between two fixed ends driven by an alpha
// (for bool, a threshold). Instances: CVector3<float> (linear),
// CVector4<float> (quaternions, spherical), bool (alpha >= 0.5).
#pragma once

#include "engine/core/values/AlphaDrivenValue.h"

namespace Brak {

template <class T>
class JInterpolator;

template <>
class JInterpolator<CVector3<float>> : public JAlphaDrivenValue<CVector3<float>> {
public:
    // from + alpha * (to - from), per component; the difference is computed
    // once here. alpha is connected.
    JInterpolator(JAbstractValue<float>* alphaValue, const CVector3<float>& fromValue, const CVector3<float>& to)
        : JAlphaDrivenValue(alphaValue), from(fromValue), delta(to - fromValue)
    {
    }
    // Clone-map copy; starts out of date.
    JInterpolator(const JInterpolator& source, CloneMap* cloneMap)
        : JAlphaDrivenValue(source, cloneMap), from(source.from), delta(source.delta)
    {
    }
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

protected:
    void evaluate() override
    {
        JAlphaDrivenValue::evaluate();
        value = from + delta * readAlpha();
    }

private:
    CVector3<float> from;
    CVector3<float> delta;
};

template <>
class JInterpolator<CVector4<float>> : public JAlphaDrivenValue<CVector4<float>> {
public:
    // D3DXQuaternionSlerp(from, to, alpha): the two ends are quaternions
    // (x, y, z, w). alpha is connected.
    JInterpolator(JAbstractValue<float>* alphaValue, const CVector4<float>& fromValue, const CVector4<float>& toValue)
        : JAlphaDrivenValue(alphaValue), from(fromValue), to(toValue)
    {
    }
    // Clone-map copy; starts out of date.
    JInterpolator(const JInterpolator& source, CloneMap* cloneMap)
        : JAlphaDrivenValue(source, cloneMap), from(source.from), to(source.to)
    {
    }
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

protected:
    void evaluate() override
    {
        JAlphaDrivenValue::evaluate();
        const D3DXQUATERNION a(from.x, from.y, from.z, from.w);
        const D3DXQUATERNION b(to.x, to.y, to.z, to.w);
        D3DXQUATERNION out;
        D3DXQuaternionSlerp(&out, &a, &b, readAlpha());
        value = CVector4<float>(out.x, out.y, out.z, out.w);
    }

private:
    CVector4<float> from;
    CVector4<float> to;
};

template <>
class JInterpolator<bool> : public JAlphaDrivenValue<bool> {
public:
    // alpha >= 0.5; an alpha below 0.5 or not a number gives false. alpha
    // is connected.
    explicit JInterpolator(JAbstractValue<float>* alphaValue) : JAlphaDrivenValue(alphaValue) {}
    // Clone-map copy; starts out of date.
    JInterpolator(const JInterpolator& source, CloneMap* cloneMap) : JAlphaDrivenValue(source, cloneMap) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

protected:
    void evaluate() override
    {
        JAlphaDrivenValue::evaluate();
        value = readAlpha() >= 0.5f;
    }
};

} // namespace Brak
