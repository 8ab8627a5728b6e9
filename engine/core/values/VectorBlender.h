// Brak::JValueBlender<CVector3<float>>: two vectors mixed linearly by a
// weight (first + (second - first) * weight; weights outside 0..1
// extrapolate). Same inputs and special cases as the rotation blender; an
// empty first reads as zero.
#pragma once

#include "engine/core/values/ValueBlender.h"

namespace Brak {

namespace detail {

struct CLinearMix {
    static CVector3<float> empty() { return CVector3<float>(); }
    static CVector3<float> mix(const CVector3<float>& a, const CVector3<float>& b, float w) { return a + (b - a) * w; }
};

} // namespace detail

template <>
class JValueBlender<CVector3<float>> : public detail::CBlenderBase<CVector3<float>, detail::CLinearMix> {
public:
    using Vector = CVector3<float>;

    // Follows the three values (connected); second may be null (absent).
    JValueBlender(JAbstractValue<Vector>* firstValue, JAbstractValue<Vector>* secondValue,
                  JAbstractValue<float>* weightValue)
        : CBlenderBase(firstValue, secondValue, weightValue)
    {
    }
    JValueBlender(const JValueBlender& source, CloneMap* cloneMap) : CBlenderBase(source, cloneMap) {}
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }
};

} // namespace Brak
