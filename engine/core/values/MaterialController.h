// Brak::JMaterial: the fixed-function material block (D3DMATERIAL9) built
// from six inputs: the colours Ambient, Diffuse, Specular and Emissive
// (r, g, b from a vector), Glossiness (the specular Power) and Opacity (the
// diffuse alpha). The alpha of Ambient, Specular and Emissive is 0. No
// clamping: values outside 0..1 pass through.
#pragma once

#include "engine/core/text/StructuredIO.h"
#include "engine/core/values/ValueSlot.h"

class CStructuredDataText;

namespace Brak {

class JMaterial : public JAbstractValue<D3DMATERIAL9>, public CStructuredIO<JMaterial> {
public:
    using Colour = CVector3<float>;

    // Own inputs: Ambient and Diffuse (1,1,1), Specular (0,0,0), Glossiness
    // 0, Emissive (0,0,0), Opacity 1.
    JMaterial();
    // Clone-map copy: connected inputs are shared (or duplicated), own
    // inputs become own constants holding their current value.
    JMaterial(const JMaterial& source, CloneMap* cloneMap);
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

    // Set: into the own input, or a new own input after marking changed.
    void setAmbient(const Colour& c) { ambient.set(*this, c); }
    void setDiffuse(const Colour& c) { diffuse.set(*this, c); }
    void setSpecular(const Colour& c) { specular.set(*this, c); }
    void setEmissive(const Colour& c) { emissive.set(*this, c); }
    void setGlossiness(float g) { glossiness.set(*this, g); }
    void setOpacity(float o) { opacity.set(*this, o); }
    // Connect: marks changed and follows the value.
    void connectAmbient(JAbstractValue<Colour>* v) { ambient.connect(*this, v); }
    void connectDiffuse(JAbstractValue<Colour>* v) { diffuse.connect(*this, v); }
    void connectSpecular(JAbstractValue<Colour>* v) { specular.connect(*this, v); }
    void connectEmissive(JAbstractValue<Colour>* v) { emissive.connect(*this, v); }
    void connectGlossiness(JAbstractValue<float>* v) { glossiness.connect(*this, v); }
    void connectOpacity(JAbstractValue<float>* v) { opacity.connect(*this, v); }

    const CValueSlot<Colour>& getAmbientSlot() const { return ambient; }
    const CValueSlot<Colour>& getDiffuseSlot() const { return diffuse; }
    const CValueSlot<Colour>& getSpecularSlot() const { return specular; }
    const CValueSlot<float>& getGlossinessSlot() const { return glossiness; }
    const CValueSlot<Colour>& getEmissiveSlot() const { return emissive; }
    const CValueSlot<float>& getOpacitySlot() const { return opacity; }

    // Reads the keys of a material section, reader placed inside it. Keys
    // (any case, each optional, at most once, in this order):
    // "AmbientAndDiffuse" or "Ambient" then "Diffuse", "Emissive",
    // "Glossiness", "Opacity", "Specular". Stops at the first other token;
    // the caller's leaveSection then fails when anything is left. Keys
    // applied before a reader error are kept.
    void readDescription(CStructuredDataText& reader);

protected:
    // Registers with the six inputs; the alpha of Ambient, Specular and
    // Emissive becomes 0.
    void validate() override;
    // Leaves the six inputs in reverse order, then the value invalidation.
    void invalidate() override;
    void evaluate() override;

private:
    CValueSlot<Colour> ambient;
    CValueSlot<Colour> diffuse;
    CValueSlot<Colour> specular;
    CValueSlot<float> glossiness;
    CValueSlot<Colour> emissive;
    CValueSlot<float> opacity;
};

} // namespace Brak
