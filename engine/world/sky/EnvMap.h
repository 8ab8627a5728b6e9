// Brak::JEnvMap: the texture value through which materials use the picture
// of an environment-map generator (EnvMapGen.h). It holds its generator;
// the generator only points back, and the map's end clears that pointer.
#pragma once

#include "engine/core/values/AbstractValue.h"

namespace Brak {

class JEnvMapGen;

class JEnvMap : public JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>> {
public:
    explicit JEnvMap(JEnvMapGen* generator);
    ~JEnvMap() override;
    // A map stands for its generator's picture: a clone is the map itself.
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    JEnvMapGen* getGenerator() const { return generator.get(); }
    // Marks the value out of date, so that its dependents read it again.
    void markOutOfDate() { CDependentObject::invalidate(); }

private:
    CRefPtr<JEnvMapGen> generator;
};

} // namespace Brak
