/*
 * Vector, matrix, quaternion and plane arithmetic behind the D3DX math calls, with the matrix and
 * quaternion operators forwarding to the same functions. Vectors are rows multiplied from the left
 * (v * M), so translation sits in the fourth row and a product A * B applies A first; the
 * quaternion product keeps that order too. Functions taking pOut work out the whole result before
 * storing it, so pOut may also be an input, and they return pOut so calls can be nested. The
 * exception is D3DXMatrixInverse, which returns null for a singular matrix. Angles are in radians,
 * and the view and projection builders are left-handed with depth running from 0 to 1.
 */
#include "platform/d3dx9/D3DX9Math.h"

#include <algorithm>
#include <cmath>

namespace {

// Scales the first n floats of v by 1 / length; zero stays zero.
template <int N>
void normalizeInto(float* out, const float* v)
{
    float lengthSq = 0;
    for (int i = 0; i < N; ++i)
        lengthSq += v[i] * v[i];
    // The length is complete before the first write, so out and v may be the same array.
    const float length = std::sqrt(lengthSq);
    // The test avoids 0 / 0: a zero vector comes out as zeros instead of NaN, and callers such as
    // D3DXMatrixLookAtLH get no error for it.
    for (int i = 0; i < N; ++i)
        out[i] = length != 0 ? v[i] / length : 0.0f;
}

unsigned char colourByte(float c)
{
    const float clamped = c > 0.0f ? std::min(c, 1.0f) : 0.0f; // NaN gives 0
    // Adding 0.5 before the truncating cast rounds to the nearest step: 0.5 gives 127.5 + 0.5 =
    // 128, and 1.0 gives 255.5, cut to 255, so the byte can't overflow.
    return static_cast<unsigned char>(clamped * 255.0f + 0.5f);
}

} // namespace

// ---- records ----

D3DXCOLOR::operator D3DCOLOR() const
{
    // NaN channels count as 0.
    auto byte = [](float c) -> DWORD { return c == c ? colourByte(c) : 0u; };
    // Alpha goes in the top byte, then red, green and blue: r 1, g 0.5, b 0, a 1 packs to
    // 0xFFFF8000. The lambda returns DWORD so that the shift by 24 is done unsigned.
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Reads exactly 16 floats, row by row, so v must point to at least that many.
D3DXMATRIX::D3DXMATRIX(const float* v) : D3DMATRIX{}
{
    std::copy(v, v + 16, &m[0][0]);
}

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
    float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
    : D3DMATRIX{}
{
    // Arguments come in row order: the first index is the row, the second the column.
    _11 = m11; _12 = m12; _13 = m13; _14 = m14;
    _21 = m21; _22 = m22; _23 = m23; _24 = m24;
    _31 = m31; _32 = m32; _33 = m33; _34 = m34;
    _41 = m41; _42 = m42; _43 = m43; _44 = m44;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& b)
{
    // Passing this as both input and output works because D3DXMatrixMultiply gathers the product
    // in a local; m *= m squares the matrix for the same reason.
    D3DXMatrixMultiply(this, this, &b);
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& b)
{
    // Each element depends only on its own cell in both matrices, so updating in place is fine
    // even when b is this matrix.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] += b.m[i][j];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] -= b.m[i][j];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(float s)
{
    for (auto& row : m)
        for (float& e : row)
            e *= s;
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator/=(float s)
{
    // Each element is divided by s with no check, so a zero s yields infinities or NaN.
    for (auto& row : m)
        for (float& e : row)
            e /= s;
    return *this;
}

// Zero elements become -0.0, which operator== still treats as equal to 0.
D3DXMATRIX D3DXMATRIX::operator-() const { return *this * -1.0f; }

// Transforming by the result equals transforming by this matrix first and then by b.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& b) const
{
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, this, &b);
    return out;
}

// The value operators copy this matrix and run the compound operator on the copy, so neither
// operand changes.
D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& b) const { return D3DXMATRIX(*this) += b; }
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& b) const { return D3DXMATRIX(*this) -= b; }
D3DXMATRIX D3DXMATRIX::operator*(float s) const { return D3DXMATRIX(*this) *= s; }
D3DXMATRIX D3DXMATRIX::operator/(float s) const { return D3DXMATRIX(*this) /= s; }

// Exact comparison without tolerance: matrices reached by different roundings can differ, and one
// holding a NaN is not even equal to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& b) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != b.m[i][j])
                return false;
    return true;
}

D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q)
{
    D3DXQuaternionMultiply(this, this, &q);
    return *this;
}

// As with matrices, the left operand is the rotation applied first.
D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const
{
    D3DXQUATERNION out;
    D3DXQuaternionMultiply(&out, this, &q);
    return out;
}

// ---- scalars ----

float D3DXFresnelTerm(float cosTheta, float refractionIndex)
{
    // Fresnel reflectance for unpolarised light, the mean of both polarisations. Head on at index
    // 1.5: g = 1.5, gmc = 0.5, gpc = 2.5, num = den = 1.5, so 0.5 * 0.25 / 6.25 * 2 = 0.04. At
    // cosTheta 0 the same index gives 1, full reflection. The root needs refractionIndex² +
    // cosTheta² to be at least 1.
    const float c = cosTheta;
    const float g = std::sqrt(refractionIndex * refractionIndex + c * c - 1.0f);
    const float gmc = g - c;
    const float gpc = g + c;
    const float num = c * gpc - 1.0f;
    const float den = c * gmc + 1.0f;
    return 0.5f * (gmc * gmc) / (gpc * gpc) * (1.0f + (num * num) / (den * den));
}

// ---- 2D vectors ----

float D3DXVec2LengthSq(const D3DXVECTOR2* pV) { return pV->x * pV->x + pV->y * pV->y; }
float D3DXVec2Length(const D3DXVECTOR2* pV) { return std::sqrt(D3DXVec2LengthSq(pV)); }
float D3DXVec2Dot(const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2) { return pV1->x * pV2->x + pV1->y * pV2->y; }

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV)
{
    const float v[2] = {pV->x, pV->y};
    float out[2];
    normalizeInto<2>(out, v);
    *pOut = D3DXVECTOR2(out[0], out[1]);
    return pOut;
}

// s is not clamped: 0 gives pV1, 1 gives pV2, and values outside that range extrapolate along the
// line.
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2, float s)
{
    *pOut = D3DXVECTOR2(pV1->x + s * (pV2->x - pV1->x), pV1->y + s * (pV2->y - pV1->y));
    return pOut;
}

// ---- 3D vectors ----

float D3DXVec3LengthSq(const D3DXVECTOR3* pV) { return pV->x * pV->x + pV->y * pV->y + pV->z * pV->z; }
float D3DXVec3Length(const D3DXVECTOR3* pV) { return std::sqrt(D3DXVec3LengthSq(pV)); }

float D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z;
}

// The order of operands sets the sign: (1,0,0) with (0,1,0) gives (0,0,1), and swapping them gives
// (0,0,-1).
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = D3DXVECTOR3(pV1->y * pV2->z - pV1->z * pV2->y, pV1->z * pV2->x - pV1->x * pV2->z,
        pV1->x * pV2->y - pV1->y * pV2->x);
    return pOut;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = *pV1 + *pV2;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = *pV1 - *pV2;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, float s)
{
    *pOut = *pV * s;
    return pOut;
}

// Works per component, so the result can mix both inputs; minimizing and maximizing over a set of
// points gives the corners of its bounding box. If either value of a pair is NaN, std::min and
// std::max return the one from pV1.
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = D3DXVECTOR3(std::min(pV1->x, pV2->x), std::min(pV1->y, pV2->y), std::min(pV1->z, pV2->z));
    return pOut;
}

D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = D3DXVECTOR3(std::max(pV1->x, pV2->x), std::max(pV1->y, pV2->y), std::max(pV1->z, pV2->z));
    return pOut;
}

D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2, float s)
{
    *pOut = D3DXVECTOR3(pV1->x + s * (pV2->x - pV1->x), pV1->y + s * (pV2->y - pV1->y),
        pV1->z + s * (pV2->z - pV1->z));
    return pOut;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV)
{
    const float v[3] = {pV->x, pV->y, pV->z};
    float out[3];
    normalizeInto<3>(out, v);
    *pOut = D3DXVECTOR3(out[0], out[1], out[2]);
    return pOut;
}

D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pT1,
    const D3DXVECTOR3* pV2, const D3DXVECTOR3* pT2, float s)
{
    // Weights of the cubic Hermite basis. At s = 0 only h1 is 1 and at s = 1 only h3 is, so the
    // curve passes through pV1 and pV2; pT1 and pT2 are the tangents there. At s = 0.5 the weights
    // are 0.5, 0.125, 0.5 and -0.125.
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h2 = s3 - 2.0f * s2 + s;
    const float h3 = -2.0f * s3 + 3.0f * s2;
    const float h4 = s3 - s2;
    *pOut = *pV1 * h1 + *pT1 * h2 + *pV2 * h3 + *pT2 * h4;
    return pOut;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    // With w = 1 the fourth row, the translation, takes part. The resulting w is kept, not divided
    // out as in D3DXVec3TransformCoord.
    const D3DXVECTOR4 v(*pV, 1.0f);
    return D3DXVec4Transform(pOut, &v, pM);
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const float x = pV->x, y = pV->y, z = pV->z;
    // The homogeneous w. It is 1 for matrices whose last column is 0,0,0,1, so the division then
    // changes nothing; with the perspective matrices below it equals the view-space z. A point for
    // which w is 0 gives infinities or NaN.
    const float w = x * pM->_14 + y * pM->_24 + z * pM->_34 + pM->_44;
    *pOut = D3DXVECTOR3((x * pM->_11 + y * pM->_21 + z * pM->_31 + pM->_41) / w,
        (x * pM->_12 + y * pM->_22 + z * pM->_32 + pM->_42) / w, (x * pM->_13 + y * pM->_23 + z * pM->_33 + pM->_43) / w);
    return pOut;
}

// Treats the vector as a direction (w = 0): the fourth row is ignored and nothing is divided. The
// result is not renormalised, and surface normals under uneven scaling need the inverse transpose
// passed as pM.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const float x = pV->x, y = pV->y, z = pV->z;
    *pOut = D3DXVECTOR3(x * pM->_11 + y * pM->_21 + z * pM->_31, x * pM->_12 + y * pM->_22 + z * pM->_32,
        x * pM->_13 + y * pM->_23 + z * pM->_33);
    return pOut;
}

// ---- 4D vectors ----

float D3DXVec4Dot(const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2)
{
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z + pV1->w * pV2->w;
}

float D3DXVec4LengthSq(const D3DXVECTOR4* pV) { return D3DXVec4Dot(pV, pV); }
float D3DXVec4Length(const D3DXVECTOR4* pV) { return std::sqrt(D3DXVec4LengthSq(pV)); }

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV)
{
    const float v[4] = {pV->x, pV->y, pV->z, pV->w};
    float out[4];
    normalizeInto<4>(out, v);
    *pOut = D3DXVECTOR4(out);
    return pOut;
}

D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2, float s)
{
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM)
{
    const float v[4] = {pV->x, pV->y, pV->z, pV->w};
    float out[4];
    // Component j is the dot product of v with column j, which is what makes vectors rows here.
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * pM->m[0][j] + v[1] * pM->m[1][j] + v[2] * pM->m[2][j] + v[3] * pM->m[3][j];
    *pOut = D3DXVECTOR4(out);
    return pOut;
}

// ---- matrices ----

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut)
{
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

// Exact test: an element off by a rounding error already gives FALSE, while -0.0 counts as 0.
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* pM)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (pM->m[i][j] != (i == j ? 1.0f : 0.0f))
                return FALSE;
    return TRUE;
}

namespace {

// Cofactor expansion in double: the 2x2 minors of the top and bottom row pairs.
struct Minors {
    // Both arrays list column pairs in the order 01, 02, 03, 12, 13, 23, so s[i] and c[5 - i]
    // cover complementary columns.
    double s[6]; // rows 0-1
    double c[6]; // rows 2-3
    double det;

    explicit Minors(const D3DXMATRIX& a)
    {
        // Widening first matters: the product of two floats fits a double without rounding, so
        // precision is lost only in the subtractions and later steps.
        auto e = [&](int i, int j) { return static_cast<double>(a.m[i][j]); };
        s[0] = e(0, 0) * e(1, 1) - e(1, 0) * e(0, 1);
        s[1] = e(0, 0) * e(1, 2) - e(1, 0) * e(0, 2);
        s[2] = e(0, 0) * e(1, 3) - e(1, 0) * e(0, 3);
        s[3] = e(0, 1) * e(1, 2) - e(1, 1) * e(0, 2);
        s[4] = e(0, 1) * e(1, 3) - e(1, 1) * e(0, 3);
        s[5] = e(0, 2) * e(1, 3) - e(1, 2) * e(0, 3);
        c[5] = e(2, 2) * e(3, 3) - e(3, 2) * e(2, 3);
        c[4] = e(2, 1) * e(3, 3) - e(3, 1) * e(2, 3);
        c[3] = e(2, 1) * e(3, 2) - e(3, 1) * e(2, 2);
        c[2] = e(2, 0) * e(3, 3) - e(3, 0) * e(2, 3);
        c[1] = e(2, 0) * e(3, 2) - e(3, 0) * e(2, 2);
        c[0] = e(2, 0) * e(3, 1) - e(3, 0) * e(2, 1);
        // Laplace expansion over the two row pairs: each top minor times the bottom minor of the
        // other two columns, with signs + - + + - +. For the identity only s[0] * c[5] = 1
        // remains. D3DXMatrixInverse reads s and c in this same order.
        det = s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0];
    }
};

} // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* pM) { return static_cast<float>(Minors(*pM).det); }

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    // The local keeps the inputs intact until all 16 sums are done; writing straight to pOut would
    // spoil later elements when pOut is pM1 or pM2.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM1->m[i][0] * pM2->m[0][j] + pM1->m[i][1] * pM2->m[1][j] + pM1->m[i][2] * pM2->m[2][j]
                + pM1->m[i][3] * pM2->m[3][j];
    *pOut = r;
    return pOut;
}

// Gives the transpose of pM1 * pM2, not pM1 times a transposed pM2.
D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, pM1, pM2);
    return D3DXMatrixTranspose(pOut, &r);
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM)
{
    // A local is needed for transposing in place: otherwise the upper half would be overwritten
    // before the lower half is read from it.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM->m[j][i];
    *pOut = r;
    return pOut;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* pM)
{
    const D3DXMATRIX& a = *pM;
    const Minors k(a);
    // pDeterminant is optional and is filled in before the singularity test, so the caller gets
    // the 0 as well.
    if (pDeterminant)
        *pDeterminant = static_cast<float>(k.det);
    // On a singular matrix pOut is left untouched, so the return value must be checked before
    // using it. Only an exact 0 is refused; a nearly singular matrix goes through with very large
    // elements.
    if (k.det == 0.0)
        return nullptr;
    auto e = [&](int i, int j) { return static_cast<double>(a.m[i][j]); };
    const double* s = k.s;
    const double* c = k.c;
    const double inv = 1.0 / k.det;
    // The adjugate, not yet divided by the determinant. The first two columns combine rows 0-1
    // with the minors of rows 2-3, the last two combine rows 2-3 with the minors of rows 0-1. For
    // a translation by x = 5, c[1] is -5, and r[3][0] = e(1, 1) * c[1] = -5, which undoes the
    // move.
    const double r[4][4] = {
        {(e(1, 1) * c[5] - e(1, 2) * c[4] + e(1, 3) * c[3]), (-e(0, 1) * c[5] + e(0, 2) * c[4] - e(0, 3) * c[3]),
            (e(3, 1) * s[5] - e(3, 2) * s[4] + e(3, 3) * s[3]), (-e(2, 1) * s[5] + e(2, 2) * s[4] - e(2, 3) * s[3])},
        {(-e(1, 0) * c[5] + e(1, 2) * c[2] - e(1, 3) * c[1]), (e(0, 0) * c[5] - e(0, 2) * c[2] + e(0, 3) * c[1]),
            (-e(3, 0) * s[5] + e(3, 2) * s[2] - e(3, 3) * s[1]), (e(2, 0) * s[5] - e(2, 2) * s[2] + e(2, 3) * s[1])},
        {(e(1, 0) * c[4] - e(1, 1) * c[2] + e(1, 3) * c[0]), (-e(0, 0) * c[4] + e(0, 1) * c[2] - e(0, 3) * c[0]),
            (e(3, 0) * s[4] - e(3, 1) * s[2] + e(3, 3) * s[0]), (-e(2, 0) * s[4] + e(2, 1) * s[2] - e(2, 3) * s[0])},
        {(-e(1, 0) * c[3] + e(1, 1) * c[1] - e(1, 2) * c[0]), (e(0, 0) * c[3] - e(0, 1) * c[1] + e(0, 2) * c[0]),
            (-e(3, 0) * s[3] + e(3, 1) * s[1] - e(3, 2) * s[0]), (e(2, 0) * s[3] - e(2, 1) * s[1] + e(2, 2) * s[0])},
    };
    // pOut is written only now, when a, which may be the same matrix, is no longer read. Rounding
    // to float comes after the scaling.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            pOut->m[i][j] = static_cast<float>(r[i][j] * inv);
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z)
{
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return pOut;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz)
{
    *pOut = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return pOut;
}

// A quarter turn takes +y to +z: the second row becomes (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return pOut;
}

// A quarter turn takes +z to +x, which is why the minus sign sits in the first row here and not in
// the third.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *pOut = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return pOut;
}

// A quarter turn takes +x to +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *pOut = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pAxis, float angle)
{
    D3DXVECTOR3 v;
    // The formula below holds for a unit axis only, so any length may be passed. A zero axis stays
    // zero and leaves cos(angle) on the diagonal, which is no rotation, so callers must pass a
    // real direction.
    D3DXVec3Normalize(&v, pAxis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    *pOut = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0, //
        t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0, //
        t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0, //
        0, 0, 0, 1);
    return pOut;
}

// pQ must have unit length, since it is not normalised here. For (0, 0, 0.7071, 0.7071), _11 is 1
// - 2 * 0.5 = 0 and _12 is 2 * 0.5 = 1, the same as D3DXMatrixRotationZ for a quarter turn.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ)
{
    const float x = pQ->x, y = pQ->y, z = pQ->z, w = pQ->w;
    *pOut = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0, //
        2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0, //
        2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, //
        0, 0, 0, 1);
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, float yaw, float pitch, float roll)
{
    // Roll about z comes first, then pitch about x, then yaw about y.
    // D3DXQuaternionRotationYawPitchRoll multiplies in the same order, so both must change
    // together.
    D3DXMATRIX r, p, y;
    D3DXMatrixRotationZ(&r, roll);
    D3DXMatrixRotationX(&p, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *pOut = r * p * y;
    return pOut;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
    const D3DXVECTOR3* pUp)
{
    // The camera's axes in world space: z towards the target, x from up and z, y from z and x.
    // They become columns, so the product measures a point along each axis, and the negated dot
    // products move the eye to the origin. With the eye at (0,0,-5) looking at the origin, the
    // origin lands at z = 5.
    D3DXVECTOR3 zaxis = *pAt - *pEye, xaxis, yaxis;
    D3DXVec3Normalize(&zaxis, &zaxis);
    D3DXVec3Cross(&xaxis, pUp, &zaxis);
    // Needed because up is seldom perpendicular to z. yaxis needs no such step, being the cross
    // product of two perpendicular unit vectors. If up is parallel to the view direction, xaxis
    // and yaxis are both zero and the matrix is singular.
    D3DXVec3Normalize(&xaxis, &xaxis);
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    *pOut = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0, //
        xaxis.y, yaxis.y, zaxis.y, 0, //
        xaxis.z, yaxis.z, zaxis.z, 0, //
        -D3DXVec3Dot(&xaxis, pEye), -D3DXVec3Dot(&yaxis, pEye), -D3DXVec3Dot(&zaxis, pEye), 1);
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf)
{
    // Maps zn to depth 0 and zf to 1 after the division by w, which is the view z. With zn = 1 and
    // zf = 101, q is 1.01: z = 1 gives (1.01 - 1.01) / 1 = 0 and z = 101 gives (102.01 - 1.01) /
    // 101 = 1. The planes must differ. w and h are the view's size at the near plane.
    const float q = zf / (zf - zn);
    *pOut = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float aspect, float zn, float zf)
{
    // fovy is the full vertical angle, hence the half. At 90 degrees yScale is 1, and an aspect
    // (width over height) of 1.6 makes xScale 0.625.
    const float yScale = 1.0f / std::tan(fovy * 0.5f);
    const float xScale = yScale / aspect;
    const float q = zf / (zf - zn);
    *pOut = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
    return pOut;
}

// Depth is linear, (z - zn) / (zf - zn), and w stays 1, so size does not change with distance.
// With zn = 1 and zf = 101, z = 51 gives 0.5.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf)
{
    *pOut = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
    return pOut;
}

// ---- quaternions ----

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* pOut)
{
    *pOut = D3DXQUATERNION(0, 0, 0, 1);
    return pOut;
}

float D3DXQuaternionDot(const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2)
{
    return pQ1->x * pQ2->x + pQ1->y * pQ2->y + pQ1->z * pQ2->z + pQ1->w * pQ2->w;
}

float D3DXQuaternionLengthSq(const D3DXQUATERNION* pQ) { return D3DXQuaternionDot(pQ, pQ); }
float D3DXQuaternionLength(const D3DXQUATERNION* pQ) { return std::sqrt(D3DXQuaternionLengthSq(pQ)); }

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const float v[4] = {pQ->x, pQ->y, pQ->z, pQ->w};
    float out[4];
    normalizeInto<4>(out, v);
    *pOut = D3DXQUATERNION(out);
    return pOut;
}

// Equals the inverse rotation only for a unit quaternion, as no division by the squared length
// takes place.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    *pOut = D3DXQUATERNION(-pQ->x, -pQ->y, -pQ->z, pQ->w);
    return pOut;
}

// Swapping the operands of the Hamilton product makes pQ1 the rotation applied first, in line with
// D3DXMatrixMultiply.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2)
{
    // Hamilton product a b with a = pQ2, b = pQ1.
    const D3DXQUATERNION a = *pQ2, b = *pQ1;
    *pOut = D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pAxis, float angle)
{
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, pAxis);
    // Quaternions hold half the angle: a quarter turn about z gives (0, 0, 0.7071, 0.7071).
    const float s = std::sin(angle * 0.5f);
    *pOut = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle * 0.5f));
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM)
{
    const D3DXMATRIX& m = *pM;
    // For a pure rotation the trace is 4w² - 1, so a positive one means that |w| is above 0.5 and
    // can be divided by. Scaling in pM is not removed and would distort the result.
    const float trace = m._11 + m._22 + m._33;
    D3DXQUATERNION q;
    // When w is small, the largest diagonal element picks the largest of x, y and z, whose square
    // is then at least 1/4, so s stays well away from 0. A half turn about x has the diagonal 1,
    // -1, -1: the trace is -1, s is 4, and x becomes 1.
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f; // 4w
        q = D3DXQUATERNION((m._23 - m._32) / s, (m._31 - m._13) / s, (m._12 - m._21) / s, 0.25f * s);
    } else if (m._11 >= m._22 && m._11 >= m._33) {
        const float s = std::sqrt(1.0f + m._11 - m._22 - m._33) * 2.0f; // 4x
        q = D3DXQUATERNION(0.25f * s, (m._12 + m._21) / s, (m._13 + m._31) / s, (m._23 - m._32) / s);
    } else if (m._22 >= m._33) {
        const float s = std::sqrt(1.0f + m._22 - m._11 - m._33) * 2.0f; // 4y
        q = D3DXQUATERNION((m._12 + m._21) / s, 0.25f * s, (m._23 + m._32) / s, (m._31 - m._13) / s);
    } else {
        const float s = std::sqrt(1.0f + m._33 - m._11 - m._22) * 2.0f; // 4z
        q = D3DXQUATERNION((m._13 + m._31) / s, (m._23 + m._32) / s, 0.25f * s, (m._12 - m._21) / s);
    }
    *pOut = q;
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, float yaw, float pitch, float roll)
{
    // One quaternion per axis, multiplied with roll first, as in D3DXMatrixRotationYawPitchRoll.
    const D3DXQUATERNION r(0, 0, std::sin(roll * 0.5f), std::cos(roll * 0.5f));
    const D3DXQUATERNION p(std::sin(pitch * 0.5f), 0, 0, std::cos(pitch * 0.5f));
    const D3DXQUATERNION y(0, std::sin(yaw * 0.5f), 0, std::cos(yaw * 0.5f));
    *pOut = r * p * y;
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2,
    float t)
{
    const D3DXQUATERNION a = *pQ1;
    D3DXQUATERNION b = *pQ2;
    float cosOmega = D3DXQuaternionDot(&a, &b);
    // q and -q are the same rotation, so flipping b when the dot product is negative takes the
    // shorter way round. It also keeps omega within 90 degrees, where its sine can't fall back
    // towards 0.
    if (cosOmega < 0) {
        cosOmega = -cosOmega;
        b = -b;
    }
    float wa, wb;
    // For nearly equal inputs sinOmega approaches 0 and the weights would approach 0 / 0, so plain
    // linear weights are used. Otherwise, with a dot product of 0.5 (omega 60 degrees) and t =
    // 0.5, both weights are 0.5 / 0.866 = 0.577. Inputs are expected to have unit length, and the
    // result is not renormalised.
    if (1.0f - cosOmega > 1e-5f) {
        const float omega = std::acos(std::min(cosOmega, 1.0f));
        const float sinOmega = std::sin(omega);
        wa = std::sin((1.0f - t) * omega) / sinOmega;
        wb = std::sin(t * omega) / sinOmega;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    *pOut = a * wa + b * wb;
    return pOut;
}

// ---- planes ----

float D3DXPlaneDot(const D3DXPLANE* pP, const D3DXVECTOR4* pV)
{
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z + pP->d * pV->w;
}

float D3DXPlaneDotCoord(const D3DXPLANE* pP, const D3DXVECTOR3* pV)
{
    // The point counts as w = 1. With a unit normal this is the signed distance, positive on the
    // side the normal points to.
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z + pP->d;
}

float D3DXPlaneDotNormal(const D3DXPLANE* pP, const D3DXVECTOR3* pV)
{
    // Leaves out d, as for a direction with w = 0; the result is the cosine of the angle if both
    // have unit length.
    return pP->a * pV->x + pP->b * pV->y + pP->c * pV->z;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP)
{
    // Only the normal sets the length, but d is divided as well, or the plane would move: (0, 0,
    // 2, -6) becomes (0, 0, 1, -3), still z = 3.
    const float length = std::sqrt(pP->a * pP->a + pP->b * pP->b + pP->c * pP->c);
    *pOut = length != 0 ? D3DXPLANE(pP->a / length, pP->b / length, pP->c / length, pP->d / length) : D3DXPLANE();
    return pOut;
}

// To move a plane the way a matrix moves points, pass the inverse transpose of that matrix. For a
// move by z = 5 that one has _34 = -5, so (0, 0, 1, -3) gets d = -5 - 3 = -8, the plane z = 8.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* pOut, const D3DXPLANE* pP, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 v(pP->a, pP->b, pP->c, pP->d);
    D3DXVECTOR4 r;
    D3DXVec4Transform(&r, &v, pM);
    *pOut = D3DXPLANE(r.x, r.y, r.z, r.w);
    return pOut;
}

// d is chosen so that the point itself gives 0 in D3DXPlaneDotCoord. The normal is taken as it is,
// without normalising.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* pPoint, const D3DXVECTOR3* pNormal)
{
    *pOut = D3DXPLANE(pNormal->x, pNormal->y, pNormal->z, -D3DXVec3Dot(pPoint, pNormal));
    return pOut;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2,
    const D3DXVECTOR3* pV3)
{
    // The order of the points decides which way the normal faces: (0,0,3), (1,0,3), (0,1,3) give
    // (0, 0, 1, -3), and swapping the last two flips all signs. Points on one line have a zero
    // cross product and end in an all-zero plane.
    const D3DXVECTOR3 e1 = *pV2 - *pV1, e2 = *pV3 - *pV1, p = *pV1;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    return D3DXPlaneFromPointNormal(pOut, &p, &n);
}
