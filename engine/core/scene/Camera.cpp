/*
 * Turns a camera's field of view, near and far planes and the viewport size into a cached
 * projection, and makes a camera the current one. validate registers the projection with its
 * sources and invalidate undoes this, so a changed source clears the cache and getProjectionMatrix
 * computes it again. makeCurrent combines the projection with the inverse world matrix to get the
 * frustum and the device transforms.
 */
#include "engine/core/scene/Camera.h"

#include <cmath>
#include <vector>

namespace Brak {

namespace {

// The six planes of a view x projection matrix (clip volume -w <= x, y <= w,
// 0 <= z <= w), inside positive, normalised.
JBoundingPolytope frustumOf(const CMatrix& m)
{
    // With row vectors, clip component j is the dot product of the point and column j, so sums of
    // columns are planes: -w < x becomes w + x > 0. The near limit 0 < z is column z alone.
    auto column = [&m](int j) { return D3DXPLANE(m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]); };
    const D3DXPLANE x = column(0), y = column(1), z = column(2), w = column(3);
    std::vector<D3DXPLANE> planes = {
        D3DXPLANE(w.a + x.a, w.b + x.b, w.c + x.c, w.d + x.d),
        D3DXPLANE(w.a - x.a, w.b - x.b, w.c - x.c, w.d - x.d),
        D3DXPLANE(w.a + y.a, w.b + y.b, w.c + y.c, w.d + y.d),
        D3DXPLANE(w.a - y.a, w.b - y.b, w.c - y.c, w.d - y.d),
        z,
        D3DXPLANE(w.a - z.a, w.b - z.b, w.c - z.c, w.d - z.d),
    };
    JBoundingPolytope frustum;
    frustum.setPlanes(std::move(planes));
    frustum.normalize();
    return frustum;
}

} // namespace

JCamera::JCamera(float fovValue, float nearValue, float farValue, std::uint32_t mode)
    : JNode(static_cast<JAbstractValue<CMatrix>*>(nullptr)), fovMode(mode), fov(fovValue), nearPlane(nearValue),
      farPlane(farValue)
{
}

JCamera::JCamera(const JCamera& source, CloneMap* cloneMap) : JNode(source, cloneMap)
{
    // The projection cache is not taken over; it starts out invalid, with no registrations.
    fov.cloneFrom(source.fov, cloneMap);
    setFOVMode(source.fovMode);
    nearPlane.cloneFrom(source.nearPlane, cloneMap);
    farPlane.cloneFrom(source.farPlane, cloneMap);
}

JCamera::~JCamera()
{
    // Without this the current camera would be left pointing at a destroyed object.
    if (getCurrentCamera() == this)
        detail::setCurrentCamera(nullptr, CMatrix::identity());
}

void JCamera::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JCamera::setFOVMode(std::uint32_t mode)
{
    markChanged();
    fovMode = mode;
}

void JCamera::validate()
{
    JNode::validate();
    fov.addDependent(projection);
    nearPlane.addDependent(projection);
    farPlane.addDependent(projection);
    projection.addTo(getViewportDependency());
}

void JCamera::invalidate()
{
    // During program exit the viewport dependency and the values may already be gone, so they are
    // left alone.
    if (!programExiting()) {
        projection.removeFrom(getViewportDependency());
        fov.removeDependent(projection);
        nearPlane.removeDependent(projection);
        farPlane.removeDependent(projection);
    }
    projection.invalidate();
    JNode::invalidate();
}

const CMatrix& JCamera::getProjectionMatrix()
{
    if (projection.isValid())
        return projection.matrix;
    // The registrations have to exist before the cache is marked valid, or a later change would
    // not clear the mark.
    ensureValid();
    const float width = static_cast<float>(getViewportWidth());
    const float height = static_cast<float>(getViewportHeight());
    const float aspect = (width == 0.0f || height == 0.0f) ? 1.0f : width / height;
    const float f = fov.getValueOr(defaultFOV);
    const float zn = nearPlane.getValueOr(defaultNearPlane);
    const float zf = farPlane.getValueOr(defaultFarPlane);
    switch (fovMode) {
    case FovVertical:
        projection.matrix = CMatrix::perspectiveFovLH(f, aspect, zn, zf);
        break;
    case FovHorizontal: {
        // This is the view's width at the near plane: a field of view of 90 degrees, zn = 3 and
        // aspect 1.5 give width 6 and height 4.
        const float w = 2.0f * std::tan(f / 2.0f) * zn;
        projection.matrix = CMatrix::perspectiveLH(w, w / aspect, zn, zf);
        break;
    }
    default:
        projection.matrix = CMatrix::identity();
        break;
    }
    projection.setValid(true);
    return projection.matrix;
}

void JCamera::makeCurrent()
{
    if (getCurrentCamera() == this)
        return;
    ensureValid();
    const CMatrix view = getInverseWorldMatrix();
    const CMatrix& proj = getProjectionMatrix();
    detail::setCurrentCamera(this, view);
    // view * proj takes world points to clip space, so the planes come out in world space.
    setViewFrustum(frustumOf(view * proj));
    if (IDeviceTransforms* target = getDeviceTransforms())
        target->setViewTransforms(view, proj);
}

} // namespace Brak
