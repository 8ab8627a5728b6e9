// JMulColor: a colour value that is the component-wise product of two
// colour values. A clone shares or clones an input through the clone map
// while its clone flag is set; otherwise the copy holds a new constant of
// the input's current value and the flag is clear.
#pragma once

#include "engine/core/values/Value.h"

class JMulColor : public Brak::JAbstractValue<Brak::CVector4<float>> {
public:
    using ColourValue = Brak::JAbstractValue<Brak::CVector4<float>>;

    // Holds both inputs; both clone flags set.
    JMulColor(ColourValue* first, ColourValue* second);
    JMulColor(const JMulColor& source, Brak::CloneMap* cloneMap);
    ~JMulColor() override;

    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override;

    ColourValue* getFirst() const { return first.get(); }
    ColourValue* getSecond() const { return second.get(); }
    bool getCloneFirst() const { return cloneFirst; }
    bool getCloneSecond() const { return cloneSecond; }
    void setCloneFirst(bool on) { cloneFirst = on; }
    void setCloneSecond(bool on) { cloneSecond = on; }

protected:
    // Registers with both inputs.
    void validate() override;
    // Leaves both inputs, then the value-level invalidation.
    void invalidate() override;
    // Brings both inputs up to date and stores their product.
    void evaluate() override;

private:
    Brak::CRefPtr<ColourValue> first;
    bool cloneFirst = true;
    Brak::CRefPtr<ColourValue> second;
    bool cloneSecond = true;
};
