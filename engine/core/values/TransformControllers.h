// Computed matrices built from simpler inputs:
// - Brak::JPRSTransform: scale and shear, then rotation, then translation;
// - Brak::JConvertTransform3D2D: a 3D affine transform rewritten as the 3x3
//   form of a 2D transform (translation moved from row 4 to row 3), as used
//   for texture coordinates.
// Each input is a slot: an own constant or a connected value.
#pragma once

#include "engine/core/values/ValueSlot.h"

namespace Brak {

class JPRSTransform : public JAbstractValue<CMatrix> {
public:
    // Own inputs: Position (0,0,0), Rotation (0,0,0,1), Scale (1,1,1),
    // Shear (0,0,0). Evaluates to the identity.
    JPRSTransform();
    // Clone-map copy: connected inputs are shared (or duplicated), own
    // inputs become own constants holding their current value.
    JPRSTransform(const JPRSTransform& source, CloneMap* cloneMap);
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

    // Set: stores into the own input (this goes out of date through it);
    // replaces a connected input by a new own one after marking changed.
    void setPosition(const CVector3<float>& v) { position.set(*this, v); }
    void setRotation(const CQuaternion<float>& q) { rotation.set(*this, q); }
    void setScale(const CVector3<float>& v) { scale.set(*this, v); }
    void setShear(const CVector3<float>& v) { shear.set(*this, v); }
    // Connect: marks changed and follows the value.
    void connectPosition(JAbstractValue<CVector3<float>>* v) { position.connect(*this, v); }
    void connectRotation(JAbstractValue<CQuaternion<float>>* v) { rotation.connect(*this, v); }
    void connectScale(JAbstractValue<CVector3<float>>* v) { scale.connect(*this, v); }
    void connectShear(JAbstractValue<CVector3<float>>* v) { shear.connect(*this, v); }

    const CValueSlot<CVector3<float>>& getPositionSlot() const { return position; }
    const CValueSlot<CQuaternion<float>>& getRotationSlot() const { return rotation; }
    const CValueSlot<CVector3<float>>& getScaleSlot() const { return scale; }
    const CValueSlot<CVector3<float>>& getShearSlot() const { return shear; }

protected:
    // Registers with Position, Rotation, Scale, Shear.
    void validate() override;
    // Leaves the inputs in the same order, then the value invalidation.
    void invalidate() override;
    // value = M x R x T; inputs read as Rotation, Position, Shear, Scale.
    void evaluate() override;

private:
    CValueSlot<CVector3<float>> position;
    CValueSlot<CQuaternion<float>> rotation;
    CValueSlot<CVector3<float>> scale;
    CValueSlot<CVector3<float>> shear;
};

class JConvertTransform3D2D : public JAbstractValue<CMatrix> {
public:
    // Source is an own constant holding a copy of source.
    explicit JConvertTransform3D2D(const CMatrix& source);
    // Clone-map copy by the slot rule.
    JConvertTransform3D2D(const JConvertTransform3D2D& source, CloneMap* cloneMap);
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

    void setSource(const CMatrix& m) { source.set(*this, m); }
    void connectSource(JAbstractValue<CMatrix>* v) { source.connect(*this, v); }
    // The evaluated source matrix (identity when the slot was emptied).
    CMatrix getSource() const { return source.getValueOr(CMatrix::identity()); }
    const CValueSlot<CMatrix>& getSourceSlot() const { return source; }

protected:
    void validate() override;
    void invalidate() override;
    // _31, _32, _33 = source _41, _42, _44; _34, _41, _42, _43 = 0; _44 = 1;
    // _11.._24 as in the source.
    void evaluate() override;

private:
    CValueSlot<CMatrix> source;
};

} // namespace Brak
