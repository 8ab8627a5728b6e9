// Smoke columns: one shared column of 20 camera-facing puffs, built by the
// first column that renders in a frame and drawn by every column in view
// under its own place and colour.
#include "engine/world/terra/SmokeInstance.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/material/Material2.h"
#include "engine/world/terra/Terra.h"
#include "platform/d3dx9/D3DX9Math.h"
#include "platform/d3d9/PassProfile.h"

#include <cmath>
#include <utility>

namespace Brak {

namespace {

// State shared by every smoke column: render fills it through buildColumn, and draw reads it once
// per column. The entries of order point into puffs of the same object, so a copy of this struct
// would still point into the original.
struct CSharedColumn {
    _com_ptr_t<IDirect3DVertexBuffer9> buffer;
    CBoundingBox<float> box{CVector3<float>(-1, -1, -1), CVector3<float>(1, 1, 1)};
    bool built = false;
    JSmokeInstance::CPuff puffs[JSmokeInstance::puffCount];
    JSmokeInstance::CPuff* order[JSmokeInstance::puffCount] = {};
    CMatrix matrix = CMatrix::identity();
};

// Created on first use and kept for the life of the program, so each caller sees the same object.
CSharedColumn& column()
{
    static CSharedColumn c;
    return c;
}

constexpr float twoPi = 6.2831853f;

// Sorts p[first] to p[last], both ends included, by falling key. An empty or one-element range is
// left alone.
void selectionSort(JSmokeInstance::CPuff** p, int first, int last)
{
    for (int i = first; i < last; ++i) {
        int best = i;
        for (int j = i + 1; j <= last; ++j)
            if (p[j]->key > p[best]->key)
                best = j;
        std::swap(p[i], p[best]);
    }
}

} // namespace

// Moves only the pointers; the puff records stay where they are. With fewer than two entries there
// is nothing to do, and the array is not touched.
void sortPuffs(JSmokeInstance::CPuff** p, int count)
{
    if (count < 2)
        return;
    // Each partition pushes its larger half and loops on the smaller one,
    // so the stack never holds more than log2(count) ranges.
    std::pair<int, int> stack[64];
    int depth = 0;
    stack[depth++] = {0, count - 1};
    while (depth > 0) {
        auto [lo, hi] = stack[--depth];
        while (hi - lo + 1 > 8) {
            // The pivot is a key from the range itself, so on the first pass both scans stop at
            // that entry at the latest and need no bounds test.
            const float pivot = p[lo + (hi - lo) / 2]->key;
            int i = lo, j = hi;
            while (i <= j) {
                while (p[i]->key > pivot)
                    ++i;
                while (p[j]->key < pivot)
                    --j;
                // Entries equal to the pivot are swapped too, which moves both indices on and lets
                // the loop end when all keys are the same.
                if (i <= j)
                    std::swap(p[i++], p[j--]);
            }
            if (j - lo < hi - i) {
                if (i < hi)
                    stack[depth++] = {i, hi};
                hi = j;
            } else {
                if (lo < j)
                    stack[depth++] = {lo, j};
                lo = i;
            }
        }
        // Ranges of up to 8 entries end here. A partition may leave one entry or none, hence the
        // test.
        if (lo < hi)
            selectionSort(p, lo, hi);
    }
}

// Puffs are 2000 ms apart, and 20 of them fill the 40000 ms cycle evenly: at t = 39000 puff 0 is
// 39000 old and puff 1 is 1000. The sum is taken in 64 bits so that a large t cannot overflow
// before the remainder.
std::int32_t JSmokeInstance::puffAge(std::uint32_t t, int i)
{
    return std::int32_t((std::uint64_t(t) + 2000u * std::uint64_t(i)) % 40000u);
}

// Height grows linearly with age and sideways drift with its square, so the column bends. Near age
// 40000, a2 is about 1e8: the puff is 7.5 up, 8 to 12 along x and within 2 of zero along z. The
// sines depend on i alone, so a puff keeps its path from cycle to cycle.
CVector3<float> JSmokeInstance::puffPosition(int i, std::int32_t age)
{
    const float a = float(age);
    const float a2 = a * a * 0.0625f;
    return CVector3<float>((std::sin(5.0f * float(i)) * 2e-08f + 1e-07f) * a2, a * 0.0001875f,
                           std::sin(7.0f * float(i)) * 2e-08f * a2);
}

// Fades in linearly to 0.8 at age 2000, then falls with the square of the age: 0.798 at 2000 and 0
// at 40000. A puff is therefore invisible at both ends of its cycle, which hides its jump back to
// the start.
float JSmokeInstance::puffAlpha(std::int32_t age)
{
    // In double: a float 0.0004 would put age 1000 just below 0x66 in the
    // colour word.
    const double a = double(age);
    if (age < 2000)
        return float(a * 0.0004);
    return float(0.8 - a * a * 0.8 * 6.25e-10);
}

std::uint32_t JSmokeInstance::puffColourWord(float alpha)
{
    // Above 0.5 the product passes 2^31: convert through 64 bits.
    const double v = std::floor(double(alpha) * 4278190080.0);
    // Written as a negated test so that NaN also gives 0, along with zero and negative alpha.
    if (!(v > 0))
        return 0;
    // Saturates before the cast and the mask, which would otherwise wrap a large alpha to a small
    // one.
    if (v >= 4294967295.0)
        return 0xFF000000u;
    return std::uint32_t(std::uint64_t(v)) & 0xFF000000u;
}

float JSmokeInstance::puffHalfSize(std::int32_t age) { return float(age) * 3.9e-05f + 0.5f; }

// The axes a and b reach from the centre to the corners, not to the edges, and the corners go
// round the quad in order.
void JSmokeInstance::puffCorners(const CVector3<float>& c, float s, const CVector3<float>& a,
                                 const CVector3<float>& b, std::uint32_t colour, CPuffVertex out[4])
{
    out[0] = {c.x + s * a.x, c.y + s * a.y, c.z + s * a.z, colour, 0.0f, 0.0f};
    out[1] = {c.x - s * b.x, c.y - s * b.y, c.z - s * b.z, colour, 1.0f, 0.0f};
    out[2] = {c.x - s * a.x, c.y - s * a.y, c.z - s * a.z, colour, 1.0f, 1.0f};
    out[3] = {c.x + s * b.x, c.y + s * b.y, c.z + s * b.z, colour, 0.0f, 1.0f};
}

void JSmokeInstance::setSharedMatrix(const CMatrix& m) { column().matrix = m; }
const CMatrix& JSmokeInstance::getSharedMatrix() { return column().matrix; }

// While the built flag is set, render reuses the column, so the smoke moves on only after this
// call. The puffs, box and matrix keep their last values.
void JSmokeInstance::dropSharedColumn()
{
    CSharedColumn& c = column();
    c.buffer = nullptr;
    c.built = false;
}

bool JSmokeInstance::isSharedColumnBuilt() { return column().built; }
const JSmokeInstance::CPuff* JSmokeInstance::getSharedPuffs() { return column().puffs; }
const CBoundingBox<float>& JSmokeInstance::getSharedBox() { return column().box; }

namespace {

// Computes puffs, box and draw order, then writes the vertex buffer. The node passed in supplies
// the camera-space matrix, so its view decides the order and facing for every column that shares
// the result.
void buildColumn(JNode& node)
{
    CSharedColumn& c = column();
    const std::uint32_t t = getClock().getTime();
    const CMatrix* cameraSpace = JNode::getCameraSpaceMatrix(&node);
    CVector3<float> low(0, 0, 0), high(0, 0, 0);
    for (int i = 0; i < JSmokeInstance::puffCount; ++i) {
        JSmokeInstance::CPuff& p = c.puffs[i];
        p.age = JSmokeInstance::puffAge(t, i);
        const CVector3<float> at = JSmokeInstance::puffPosition(i, p.age);
        p.x = at.x;
        p.y = at.y;
        p.z = at.z;
        // Camera-space z of the puff, from the matrix's third column; without a matrix, plain
        // column-space z.
        p.key = cameraSpace ? at.x * cameraSpace->_13 + at.y * cameraSpace->_23 + at.z * cameraSpace->_33 +
                                  cameraSpace->_43
                            : at.z;
        // The first puff starts the box, so the origin is not drawn into it.
        if (i == 0) {
            low = high = at;
        } else {
            low = CVector3<float>(std::fmin(low.x, at.x), std::fmin(low.y, at.y), std::fmin(low.z, at.z));
            high = CVector3<float>(std::fmax(high.x, at.x), std::fmax(high.y, at.y), std::fmax(high.z, at.z));
        }
        c.order[i] = &p;
    }
    // Margin for the puffs' extent around their centres: the half-size stays below 2.06, and 2.06
    // times the square root of 2 is about 2.913.
    const float w = 2.92f;
    c.box = CBoundingBox<float>(CVector3<float>(low.x - w, low.y - w, low.z - w),
                                CVector3<float>(high.x + w, high.y + w, high.z + w));
    sortPuffs(c.order, JSmokeInstance::puffCount);

    // The view direction in column space: the third row of the inverse
    // camera-space matrix (inverted here, as a column without a frame of its
    // own would get the identity).
    CVector3<float> view(0, 0, 1);
    CMatrix inverse;
    // Normalised because the matrix may carry scale. With no matrix, a singular one or a zero row,
    // the view stays (0, 0, 1).
    if (cameraSpace && D3DXMatrixInverse(&inverse, nullptr, cameraSpace)) {
        const float x = inverse._31, y = inverse._32, z = inverse._33;
        const float length = std::sqrt(x * x + y * y + z * z);
        if (length > 0)
            view = CVector3<float>(x / length, y / length, z / length);
    }
    CVector3<float> axisA, axisB;
    buildPerpendicularAxes(view, axisA, axisB);

    // Cleared before anything can fail, so each early return below leaves built false and the next
    // column to render tries again.
    c.buffer = nullptr;
    c.built = false;
    IDirect3DDevice9* device = getDevice();
    if (!device)
        return;
    IDirect3DVertexBuffer9* made = nullptr;
    if (FAILED(device->CreateVertexBuffer(JSmokeInstance::puffCount * 4 * sizeof(JSmokeInstance::CPuffVertex),
                                          D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0x142, D3DPOOL_DEFAULT, &made,
                                          nullptr)) ||
        !made)
        return;
    // Attach takes over the reference that CreateVertexBuffer returned; assigning the pointer
    // would add a second one and leak the buffer.
    c.buffer.Attach(made);
    void* bits = nullptr;
    if (FAILED(made->Lock(0, 0, &bits, D3DLOCK_DISCARD)) || !bits)
        return;
    auto* out = static_cast<JSmokeInstance::CPuffVertex*>(bits);
    const D3DXVECTOR3 axis(view.x, view.y, view.z);
    for (int n = 0; n < JSmokeInstance::puffCount; ++n) {
        const JSmokeInstance::CPuff& p = *c.order[n];
        // The quads are written in sorted order, but the spin uses the puff's record index, so a
        // puff does not jump to another angle when its place in the order changes.
        const int k = int(&p - c.puffs);
        // 50000 * 0.0001256637 is about 2 pi, one full turn, so the angle runs on smoothly when
        // the remainder wraps to 0.
        const float angle = std::sin(13.0f * float(k)) * twoPi + float(t % 50000u) * 0.0001256637f;
        D3DXMATRIX spin;
        D3DXMatrixRotationAxis(&spin, &axis, angle);
        D3DXVECTOR3 a(axisA.x, axisA.y, axisA.z), b(axisB.x, axisB.y, axisB.z), ra, rb;
        D3DXVec3TransformNormal(&ra, &a, &spin);
        D3DXVec3TransformNormal(&rb, &b, &spin);
        JSmokeInstance::puffCorners(CVector3<float>(p.x, p.y, p.z), JSmokeInstance::puffHalfSize(p.age),
                                    CVector3<float>(ra.x, ra.y, ra.z), CVector3<float>(rb.x, rb.y, rb.z),
                                    JSmokeInstance::puffColourWord(JSmokeInstance::puffAlpha(p.age)), out + 4 * n);
    }
    made->Unlock();
    c.built = true;
}

} // namespace

void JSmokeInstance::render(bool effectPass, IRenderContext& context)
{
    (void)effectPass;
    CSharedColumn& c = column();
    if (!c.built)
        buildColumn(*this);
    if (!c.built)
        return;
    // Frustum and box are both in this column's own space, so one shared box serves columns at
    // different places.
    if (!getLocalFrustum(this).intersectsBox(c.box, 0xFFFFFFFFu))
        return;
    CVector3<float> centre((c.box.min.x + c.box.max.x) * 0.5f, (c.box.min.y + c.box.max.y) * 0.5f,
                           (c.box.min.z + c.box.max.z) * 0.5f);
    // Takes the box centre to camera space for the ordered batch; without a matrix it stays in
    // column space.
    if (const CMatrix* m = getCameraSpaceMatrix(this)) {
        centre = CVector3<float>(centre.x * m->_11 + centre.y * m->_21 + centre.z * m->_31 + m->_41,
                                 centre.x * m->_12 + centre.y * m->_22 + centre.z * m->_32 + m->_42,
                                 centre.x * m->_13 + centre.y * m->_23 + centre.z * m->_33 + m->_43);
    }
    pushEffectLights(*this);
    context.addBatch(centre, *this);
    popEffectLights(*this);
}

void JSmokeInstance::draw()
{
    d3d9::CPassScope pass("particles and trails");
    CSharedColumn& c = column();
    JTerra* terrain = JTerra::getCurrent();
    JMaterial2* material = terrain ? terrain->getSmokeMaterial() : nullptr;
    IDirect3DDevice9* device = getDevice();
    // Tested before any state is changed, so this return has nothing to undo.
    if (!material || !device || !c.built || !c.buffer)
        return;
    D3DMATERIAL9 lighting = material->getGouraudLightingSlot().getValueOr(D3DMATERIAL9{});
    // The terrain's one smoke material serves all columns, so each draw writes its own colour and
    // keeps the material's ambient alpha.
    lighting.Ambient = D3DCOLORVALUE{colour.x, colour.y, colour.z, lighting.Ambient.a};
    material->setGouraudLighting(lighting);
    device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    // With row vectors the shared matrix applies first and this column's fade matrix second.
    const CMatrix texture1 = c.matrix * fadeMatrix;
    device->SetTransform(D3DTS_TEXTURE1, &texture1);
    setQuadIndices(puffCount);
    device->SetStreamSource(0, c.buffer, 0, sizeof(CPuffVertex));
    device->SetFVF(0x142);
    CRenderStats& stats = getRenderStats();
    material->beginPasses(this, 0);
    while (material->nextPass()) {
        // 20 quads make 80 vertices and 40 triangles, drawn and counted once per material pass.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, puffCount * 4, 0, puffCount * 2);
        ++stats.drawCalls;
        stats.primitives += puffCount * 2;
        stats.vertices += puffCount * 4;
    }
    material->endPasses();
    // Sets fixed values for later draws rather than restoring what was set before.
    device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
}

} // namespace Brak
