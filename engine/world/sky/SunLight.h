// Brak::JSunLight: the scene's sun, a directional light whose direction and
// colours follow a horizon's time-of-day state through three computed
// values. A new weather or sun angle makes the values out of date; the next
// reader re-evaluates them, and one time-of-day update serves all three.
#pragma once

#include "engine/core/scene/Light.h"
#include "engine/world/sky/Horizon.h"

namespace Brak {

// The shared part of the three values: a counted reference to the horizon,
// registration with its dependency part while valid.
template <class T>
class JHorizonValue : public JAbstractValue<T> {
public:
    explicit JHorizonValue(JHorizon* sky) : horizon(sky) {}
    JHorizonValue(const JHorizonValue& source, CloneMap* cloneMap)
        : JAbstractValue<T>(source, cloneMap), horizon(source.horizon)
    {
    }
    JHorizon* getHorizon() const { return horizon.get(); }

protected:
    // Registers with the horizon, then evaluates.
    void validate() override
    {
        this->addTo(*static_cast<CDependentObject*>(horizon.get()));
        evaluate();
    }
    void invalidate() override
    {
        if (!programExiting()) {
            this->removeFrom(*static_cast<CDependentObject*>(horizon.get()));
            CDependentObject::invalidate();
        }
        JAbstractValue<T>::invalidate();
    }
    void evaluate() override
    {
        this->ensureValid();
        this->setValid(true);
        horizon->updateTimeOfDay();
        this->value = read(horizon->getTimeOfDay());
    }
    virtual T read(const CTimeOfDay& state) const = 0;

    CRefPtr<JHorizon> horizon;
};

// The light's frame: the sun matrix, whose z axis is (sin a, -cos a, 0).
class JSunLightDirection final : public JHorizonValue<CMatrix> {
public:
    using JHorizonValue::JHorizonValue;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

protected:
    CMatrix read(const CTimeOfDay& s) const override { return s.sunMatrix; }
};

// The sun's colour: diffuse and (while kept) specular.
class JSunLightColor final : public JHorizonValue<CVector3<float>> {
public:
    using JHorizonValue::JHorizonValue;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

protected:
    CVector3<float> read(const CTimeOfDay& s) const override { return s.blendedSunLight; }
};

// The sky's ambient colour.
class JSkyLightColor final : public JHorizonValue<CVector3<float>> {
public:
    using JHorizonValue::JHorizonValue;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

protected:
    CVector3<float> read(const CTimeOfDay& s) const override { return s.blendedAmbientLight; }
};

class JSunLight : public JDirectionalLight {
public:
    explicit JSunLight(JHorizon* sky);
};

} // namespace Brak
