// Small computed values and probes for the value tests.
#pragma once

#include "engine/core/values/ValueSlot.h"

#include <string>
#include <vector>

namespace valuetest {

// A computed float: the sum of its inputs. Counts its evaluations.
class JSumValue : public Brak::JAbstractValue<float> {
public:
    JSumValue() = default;
    explicit JSumValue(std::vector<Brak::JAbstractValue<float>*> sources)
    {
        for (auto* s : sources)
            inputs.emplace_back(s);
    }
    // The inputs keep their order, and cloneOrShare settles for each whether the copy gets a new
    // object or the same one. The evaluation count starts again at 0.
    JSumValue(const JSumValue& source, Brak::CloneMap* map) : Brak::JAbstractValue<float>(source, map)
    {
        for (const auto& in : source.inputs) {
            Brak::CRefPtr<Brak::JAbstractValue<float>> copy;
            Brak::cloneOrShare<Brak::JAbstractValue<float>>(in.get(), copy, map);
            inputs.push_back(copy);
        }
    }
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* map) const override
    {
        cloneAs(*this, out, map);
    }
    // Marks the change first, while inputs still lists just the values that validate joined;
    // otherwise invalidate would leave one it had not registered with.
    void addInput(Brak::JAbstractValue<float>* in)
    {
        markChanged();
        inputs.emplace_back(in);
    }

    int evaluations = 0;
    std::vector<Brak::CRefPtr<Brak::JAbstractValue<float>>> inputs;

protected:
    // Registers with the inputs so that their changes reach this value. They are dereferenced, so
    // none may be null.
    void validate() override
    {
        for (auto& in : inputs)
            addTo(*in);
    }
    void invalidate() override
    {
        for (auto& in : inputs)
            removeFrom(*in);
        Brak::JAbstractValue<float>::invalidate();
    }
    // Reading an input brings it up to date first. Without inputs the sum is 0.
    void evaluate() override
    {
        Brak::JAbstractValue<float>::evaluate();
        ++evaluations;
        float sum = 0;
        for (auto& in : inputs)
            sum += in->getValue();
        value = sum;
    }
};

// An owner or user that counts how often it is marked changed.
class JProbe : public Brak::JSceneGraphObject {
public:
    // Starts valid, since a probe that is already invalid does not count a further change until
    // ensureValid is called.
    JProbe() { ensureValid(); }
    JProbe(const JProbe& source, Brak::CloneMap* map) : Brak::JSceneGraphObject(source, map) {}
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* map) const override
    {
        cloneAs(*this, out, map);
    }
    int changes = 0;

protected:
    void invalidate() override { ++changes; }
};

} // namespace valuetest
