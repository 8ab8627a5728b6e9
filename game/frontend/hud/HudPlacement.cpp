/*
 * Does the geometry for placing HUD elements, both on the flat image and over points of the world.
 * World points first go into the main camera's space, then through its projection and the divide
 * by w. Without a world or camera, points pass through unchanged, so callers need no check of
 * their own.
 */
#include "game/frontend/hud/HudPlacement.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Node.h"
#include "engine/ui/image/PictureSheet.h"
#include "game/objects/base/GameWorld.h"

#include <cfenv>
#include <cmath>

using Brak::CMatrix;
using Brak::CVector3;

// Matrices apply from left to right: p moves to the origin, the turn happens there, and p moves
// back, so p itself stays fixed.
CMatrix rotationAboutPoint(const CVector3<float>& p, float angle)
{
    CMatrix rotation;
    D3DXMatrixRotationZ(&rotation, angle);
    return CMatrix::createTranslation(CVector3<float>(-p.x, -p.y, -p.z)) * rotation * CMatrix::createTranslation(p);
}

CMatrix scalingAboutPoint(const CVector3<float>& p, const CVector3<float>& s)
{
    return CMatrix::createTranslation(CVector3<float>(-p.x, -p.y, -p.z)) * CMatrix::createScaling(s) *
           CMatrix::createTranslation(p);
}

float roundHalfEven(float v)
{
    // The default rounding mode is to nearest, ties to even.
    return std::nearbyint(v);
}

// Ties go up here, unlike in roundHalfEven: 2.5 becomes 3, where roundHalfEven gives 2.
void snapToPixel(CMatrix& m)
{
    m._41 = std::floor(m._41 + 0.5f);
    m._42 = std::floor(m._42 + 0.5f);
}

bool sheetBounds(Brak::JNode& node, CVector3<float>& min, CVector3<float>& max)
{
    min = max = CVector3<float>(0, 0, 0);
    auto* sheet = dynamic_cast<Brak::JPictureSheet*>(&node);
    if (!sheet)
        return false;
    Brak::CBoundingBox<float> box;
    sheet->getSheetBounds(box);
    if (box.isEmpty())
        return false;
    min = box.min;
    max = box.max;
    return true;
}

CVector3<float> sheetCentre(Brak::JNode& node)
{
    CVector3<float> lo, hi;
    sheetBounds(node, lo, hi);
    return {lo.x + (hi.x - lo.x - 1) / 2, lo.y + (hi.y - lo.y - 1) / 2, lo.z + (hi.z - lo.z) / 2};
}

Brak::JCamera* getHudCamera()
{
    IGameWorld* world = getGameWorld();
    return world ? world->camera() : nullptr;
}

CVector3<float> toCameraSpace(const CVector3<float>& point)
{
    Brak::JCamera* camera = getHudCamera();
    if (!camera)
        return point;
    const CMatrix& m = camera->getWorldMatrix();
    const CVector3<float> d(point.x - m._41, point.y - m._42, point.z - m._43);
    // Dotting with the rows undoes the camera's rotation without a matrix inverse. This holds only
    // while the rows are orthonormal, that is, while the camera's world matrix has no scale.
    return {d.x * m._11 + d.y * m._12 + d.z * m._13, d.x * m._21 + d.y * m._22 + d.z * m._23,
            d.x * m._31 + d.y * m._32 + d.z * m._33};
}

std::optional<CVector3<float>> projectToScreen(const CVector3<float>& point, bool flatten)
{
    const CVector3<float> v = toCameraSpace(point);
    CMatrix p = CMatrix::identity();
    if (Brak::JCamera* camera = getHudCamera())
        p = camera->getProjectionMatrix();
    const float w = v.x * p._14 + v.y * p._24 + v.z * p._34 + p._44;
    // Under a perspective projection a point behind the camera has a negative w and still gets
    // coordinates, so isInFront is a separate test.
    if (w == 0.0f || !std::isfinite(w))
        return std::nullopt;
    CVector3<float> out((v.x * p._11 + v.y * p._21 + v.z * p._31 + p._41) / w,
                        (v.x * p._12 + v.y * p._22 + v.z * p._32 + p._42) / w,
                        (v.x * p._13 + v.y * p._23 + v.z * p._33 + p._43) / w);
    // A tiny w can still push the quotients to infinity.
    if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z))
        return std::nullopt;
    if (flatten)
        out.z = 0.0f;
    return out;
}

bool isInFront(const CVector3<float>& point) { return toCameraSpace(point).z >= 0.0f; }
