/*
 * Computes two kinds of matrix from input slots. Both classes register with their slots in
 * validate, leave them in invalidate and rebuild the whole matrix in evaluate, so no part of an
 * earlier result carries over. One composes scale, shear, rotation and translation; the other
 * rearranges the rows of a single source matrix. Points are row vectors, so the leftmost factor of
 * a product acts first.
 */
#include "engine/core/values/TransformControllers.h"

namespace Brak {

JPRSTransform::JPRSTransform()
    : position(CVector3<float>(0, 0, 0)),
      rotation(CQuaternion<float>::identity()),
      scale(CVector3<float>(1, 1, 1)),
      shear(CVector3<float>(0, 0, 0))
{
}

JPRSTransform::JPRSTransform(const JPRSTransform& source, CloneMap* cloneMap) : JAbstractValue(source, cloneMap)
{
    position.cloneFrom(source.position, cloneMap);
    rotation.cloneFrom(source.rotation, cloneMap);
    scale.cloneFrom(source.scale, cloneMap);
    shear.cloneFrom(source.shear, cloneMap);
}

void JPRSTransform::validate()
{
    position.addDependent(*this);
    rotation.addDependent(*this);
    scale.addDependent(*this);
    shear.addDependent(*this);
}

void JPRSTransform::invalidate()
{
    position.removeDependent(*this);
    rotation.removeDependent(*this);
    scale.removeDependent(*this);
    shear.removeDependent(*this);
    JAbstractValue::invalidate();
}

void JPRSTransform::evaluate()
{
    JAbstractValue::evaluate();
    // An emptied input reads as its default. The quaternion is not normalised.
    const CQuaternion<float> q = rotation.getValueOr(CQuaternion<float>::identity());
    CMatrix r;
    D3DXMatrixRotationQuaternion(&r, &q);
    const CVector3<float> p = position.getValueOr(CVector3<float>(0, 0, 0));
    CMatrix t;
    D3DXMatrixTranslation(&t, p.x, p.y, p.z);
    const CVector3<float> h = shear.getValueOr(CVector3<float>(0, 0, 0));
    const CVector3<float> s = scale.getValueOr(CVector3<float>(1, 1, 1));
    // Symmetric: shear x couples y and z, y couples x and z, z couples x and y.
    const CMatrix m(s.x, h.z, h.y, 0, //
                    h.z, s.y, h.x, 0, //
                    h.y, h.x, s.z, 0, //
                    0, 0, 0, 1);
    // With scale (1, 1, 1) and shear (0, 0, 0.5), m sends the point (1, 0, 0) to (1, 0.5, 0) and
    // (0, 1, 0) to (0.5, 1, 0).
    CMatrix mr;
    D3DXMatrixMultiply(&mr, &m, &r);
    // Translation comes last so that position is neither scaled nor rotated: scale (2, 1, 1), no
    // rotation and position (5, 0, 0) take the point (1, 0, 0) to (2, 0, 0), then to (7, 0, 0).
    D3DXMatrixMultiply(&value, &mr, &t);
}

JConvertTransform3D2D::JConvertTransform3D2D(const CMatrix& sourceMatrix) : source(sourceMatrix) {}

JConvertTransform3D2D::JConvertTransform3D2D(const JConvertTransform3D2D& other, CloneMap* cloneMap)
    : JAbstractValue(other, cloneMap)
{
    source.cloneFrom(other.source, cloneMap);
}

void JConvertTransform3D2D::validate() { source.addDependent(*this); }

void JConvertTransform3D2D::invalidate()
{
    source.removeDependent(*this);
    JAbstractValue::invalidate();
}

void JConvertTransform3D2D::evaluate()
{
    JAbstractValue::evaluate();
    value = source.getValueOr(CMatrix::identity());
    // Row 3 must be filled before row 4 is cleared below, since it takes its values from there. A
    // translation of (0.25, 0.5, 0) gives row 3 = (0.25, 0.5, 1, 0), so the row vector (u, v, 1)
    // comes out with x and y moved by 0.25 and 0.5. The source's own row 3 and its _43 are
    // dropped.
    value._31 = value._41;
    value._32 = value._42;
    value._33 = value._44;
    value._34 = 0;
    value._41 = 0;
    value._42 = 0;
    value._43 = 0;
    value._44 = 1;
}

} // namespace Brak
