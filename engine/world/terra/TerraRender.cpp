// JTerra's frame render: the root mesh around the camera, the page-in
// window, the ground drawn surface by surface (effect materials or fixed
// texture stages), the overlay states, the children through the terrain's
// own order sorter, the detail objects near the camera and their fades.
#include "engine/world/terra/Terra.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/light/LightScope.h"
#include "engine/render/material/ModelTextureMap.h"
#include "platform/d3d9/PassProfile.h"
#include "platform/d3dx9/D3DXEffect.h"
#include "platform/d3dx9/D3DXMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace Brak {

namespace {

// Draws one frame of the terrain: it finds the eye and the root mesh, builds the ground, draws it
// surface by surface, lays roads, craters and shadows over it, then draws the children and the
// objects near the camera. computeRenderFrame fills renderFrame, which the later steps read. The
// collect methods sort the kept records into drawLists and overlayGroups, which drawGround and
// drawOverlays then draw. setOverlayStates also sets sharedFadeMatrix, so it has to run before
// drawOverlays and setFadeTransforms. Passes share the device's states, so the order of steps in
// render matters.
inline int floorToInt(double v)
{
    v = std::floor(v);
    // Clamped while still a double, because casting a value outside the range of int is undefined.
    // A NaN fails the comparison and becomes 1.0e9.
    v = v < 1.0e9 ? v : 1.0e9;
    return int(v > -1.0e9 ? v : -1.0e9);
}

// Direct3D takes float-valued states as a DWORD holding the float's bits, so 1.0f has to go in as
// 0x3F800000 and not as 1.
inline DWORD floatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

// An installed binder takes the place of the device call, so code in these passes that binds a
// texture by hand should come through here.
void bindTexture(IDirect3DDevice9& device, DWORD stage, IDirect3DBaseTexture9* texture)
{
    if (TextureBinder binder = getTextureBinder())
        binder(stage, texture);
    else
        device.SetTexture(stage, texture);
}

// The pointer is borrowed: GetInterfacePtr adds no reference, so the value must outlive its use. A
// null value gives a null texture, which unbinds the stage.
IDirect3DBaseTexture9* textureOf(JTerra::TextureValue* value)
{
    if (!value)
        return nullptr;
    return value->getValue().GetInterfacePtr();
}

// The stage maps applied since the last restore.
struct CAppliedStages {
    // Plain pointers: a map has to stay alive from apply until restore. There is no destructor to
    // do the restoring, so whoever applies must also call restore.
    std::vector<std::pair<JModelTextureMap*, std::uint32_t>> maps;
    void apply(JModelTextureMap* map, std::uint32_t stage, bool bind)
    {
        JModelTextureMap::applyStage(map, stage, bind);
        maps.emplace_back(map, stage);
    }
    void restore()
    {
        // Undone newest first, so that where a stage was applied twice the earlier map is the last
        // one restored.
        for (auto it = maps.rbegin(); it != maps.rend(); ++it)
            JModelTextureMap::restoreStage(it->first, it->second);
        maps.clear();
    }
};

float runSampleScale = 0; // s of the first frame, kept for the run

// The fixed-function states the ground and overlay passes draw under. The
// terrain's children (smoke columns, models) and the nodes drawn before it
// may leave any of them changed, so each pass sets them itself.
void setPassBaseStates(IDirect3DDevice9& device)
{
    device.SetRenderState(D3DRS_LIGHTING, TRUE);
    device.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device.SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device.SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device.SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    device.SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    device.SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    // The stage maps set only what differs from these defaults.
    for (DWORD stage = 0; stage <= 2; ++stage) {
        device.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        device.SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
}

} // namespace

// Zero means the device's own limit is used. A value of 1 or 2 makes drawGround leave out the
// detail texture, which needs a third stage.
int& JTerra::simultaneousTexturesOverride()
{
    static int value = 0;
    return value;
}

// When false, collectVisibleBatches keeps the records that have buffers without testing their
// boxes. The test of the crater box in drawCraters does not look at this switch.
bool& JTerra::frustumCulling()
{
    static bool value = true;
    return value;
}

// A hook set here has two effects in render: the depth range is narrowed for the whole call, and
// the hook runs once after the ground, also in a frame that draws no ground. It is emptied as it
// is called, so it must be set again for the next frame.
void (*&JTerra::groundDrawnHook())() { return drawBehindHook(); }

// Called with the surface index just before a surface is drawn with fixed texture stages. Surfaces
// with an effect material do not reach it.
std::function<void(std::size_t)>& JTerra::groundDrawHook()
{
    static std::function<void(std::size_t)> hook;
    return hook;
}

// Zero stands for no ground: computeRenderFrame then leaves the tile window empty and render skips
// the mesh. A frame without a camera passes a far plane of 0 and ends up here too.
float JTerra::frameRootSize(float farPlane)
{
    if (!std::isfinite(farPlane) || farPlane < 1.0f || farPlane > 16777216.0f)
        return 0.0f;
    return rootSize(farPlane);
}

// Picks the first of the two cells per axis that the root spans, so that the camera stays at least
// about half a cell inside. With S = 1000, x = 2300 gives 2.3 - 0.99999988, which rounds to cell
// 1, and the root runs from 1000 to 3000; x = 2700 gives cell 2.
void JTerra::cameraCell(float x, float z, float S, int& cellX, int& cellZ)
{
    // Nearest of (v - 0.49999988) is the floor of v.
    auto cell = [S](float v) {
        float c = v / S - 0.5f - 0.49999988f;
        // The comparisons are written so that a NaN falls to 1.0e9 instead of reaching the cast.
        c = c < 1.0e9f ? c : 1.0e9f;
        c = c > -1.0e9f ? c : -1.0e9f;
        return int(std::nearbyint(c));
    };
    cellX = cell(x);
    cellZ = cell(z);
}

// Turns the two root cells per axis into tile columns out[0] to out[2] and rows out[1] to out[3],
// inclusive, with one tile of margin, clipped to the terrain. Tiles are 512 samples wide and s is
// samples per cell. Bounds 0, 0, 2048, 2048 with cell 1, 1 and s = 256 give columns 0 to 2 and
// rows 1 to 3. Off the terrain the last index can fall below the first, which requestPageIn takes
// as nothing to load.
void JTerra::tileWindow(const int b[4], int cx, int cz, float s, int out[4])
{
    constexpr double inverseTile = 0.001953125;
    out[0] = std::max(0, floorToInt((double(cx) * s - b[0]) * inverseTile) - 1);
    out[2] = std::min(floorToInt((double(cx + 2) * s - b[0]) * inverseTile) + 1, (b[2] - b[0] - 1) / 512);
    // Rows count down from the largest z, so the far edge cz + 2 gives the first row and cz the
    // last.
    out[1] = std::max(0, floorToInt((double(b[3]) - double(cz + 2) * s) * inverseTile) - 1);
    out[3] = std::min(floorToInt((double(b[3]) - double(cz) * s) * inverseTile) + 1, (b[3] - b[1] - 1) / 512);
}

// Swings between 148 and 172 with a period of 6000 clock units: t = 0 gives 160, t = 1500 gives
// 148 and t = 4500 gives 172.
std::uint32_t JTerra::pulseReference(std::uint32_t t)
{
    return std::uint32_t(std::lround(160.0 - 12.0 * std::sin(double(t) * 0.0010471976)));
}

JTerra::CAlphaStates JTerra::alphaStates(int type, std::uint32_t t)
{
    CAlphaStates a;
    // Bit 8 overrides the other bits. Water has type -1, with all its bits set, so it takes this
    // branch as well.
    if (type & 8) {
        a.reference = pulseReference(t);
        a.blend = true;
        a.test = true;
        a.stage0AlphaOp = D3DTOP_SUBTRACT;
        a.lastStageAlphaOp = D3DTOP_MODULATE4X;
        return a;
    }
    // Without bit 8, type 0 takes the vertex alpha and blends. Type 3 subtracts the stage 0
    // texture's alpha from it, does not blend, and tests against 1.
    a.stage0AlphaOp = (type & 1) ? D3DTOP_SUBTRACT : D3DTOP_SELECTARG1;
    a.reference = (type & 1) ? 1 : 128;
    // Bit 2 chooses between the two: either the surface blends, or it is cut out by the alpha
    // test. The reference matters only in the second case.
    a.blend = !(type & 2);
    a.test = (type & 2) != 0;
    // Bit 4 passes the alpha on unchanged. Otherwise it is multiplied by four with the texture
    // factor's alpha, so 0.2 becomes 0.8 and anything from 0.25 up is opaque.
    a.lastStageAlphaOp = (type & 4) ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE4X;
    return a;
}

// Sends a camera-space point (x, y, z, 1) to (-z, -z, -z, 1). Fades built on it therefore go by
// depth along the view, not by true distance from the eye.
CMatrix JTerra::fadeDepthMatrix()
{
    return CMatrix(0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 1);
}

// Takes the negated depth from fadeDepthMatrix and gives (fadeEnd - depth) / (fadeEnd -
// fadeStart): 1 at the start and 0 at the end. With 100 and 300, a depth of 200 gives 0.5. The two
// distances must differ, which setFadeTransforms checks before calling.
CMatrix JTerra::fadeTransformPS(float fadeStart, float fadeEnd)
{
    const float k = 1.0f / (fadeEnd - fadeStart);
    return CMatrix::createTranslation(D3DVECTOR{fadeEnd, fadeEnd, fadeEnd}) *
           CMatrix::createScaling(D3DVECTOR{k, k, k});
}

// Gives the inclusive range of grid corners within the radius, x in out[0] and out[2], z in out[1]
// and out[3]. With x = 1000 and radius 600 the corners run from 1 to 6, as long as the limit
// allows it.
void JTerra::detailWindow(float x, float z, float radius, int out[4])
{
    // The empty window, last below first, is the answer for an eye that is not finite and for a
    // negative or NaN radius.
    out[0] = out[1] = 0;
    out[2] = out[3] = -1;
    if (!std::isfinite(x) || !std::isfinite(z) || !(radius >= 0))
        return;
    const int half = detailWindowLimit / 2;
    const int cx = floorToInt(double(x) / 256.0);
    const int cz = floorToInt(double(z) / 256.0);
    // The limit is laid around the eye's own cell, so a very large radius loses the far corners on
    // both sides and the corner grid stays bounded.
    out[0] = std::max(floorToInt((double(x) - radius) / 256.0), cx - half);
    out[2] = std::min(floorToInt((double(x) + radius) / 256.0), cx + half - 1);
    out[1] = std::max(floorToInt((double(z) - radius) / 256.0), cz - half);
    out[3] = std::min(floorToInt((double(z) + radius) / 256.0), cz + half - 1);
}

void JTerra::computeRenderFrame()
{
    CRenderFrame& f = renderFrame;
    // Inverted here: a terrain without a frame of its own gets the identity
    // from getInverseCameraSpaceMatrix, not the inverse view.
    const CMatrix* cameraSpace = getCameraSpaceMatrix(this);
    CMatrix inverted = CMatrix::identity();
    // D3DXMatrixInverse returns null for a matrix that has no inverse; the frame then goes on with
    // the eye at the origin.
    if (cameraSpace && !D3DXMatrixInverse(&inverted, nullptr, cameraSpace))
        inverted = CMatrix::identity();
    if (const CMatrix* inverse = cameraSpace ? &inverted : nullptr) {
        // The inverse of the view holds the eye in its fourth row and the viewing direction in its
        // third. The direction is normalised because the matrix may carry a scale.
        f.eye = CVector3<float>(inverse->_41, inverse->_42, inverse->_43);
        CVector3<float> d(inverse->_31, inverse->_32, inverse->_33);
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        f.viewDirection = length > 0 ? CVector3<float>(d.x / length, d.y / length, d.z / length) : d;
    } else {
        f.eye = CVector3<float>(0, 0, 0);
        f.viewDirection = CVector3<float>(0, 0, 1);
    }
    // With this, the dot product of viewDirection and a point plus planeDistance is the depth
    // ahead of the eye. Direction (0, 0, 1) and eye (5, 2, 10) give -10, so a point at z 30 lies
    // 20 ahead.
    f.planeDistance = -(f.viewDirection.x * f.eye.x + f.viewDirection.y * f.eye.y + f.viewDirection.z * f.eye.z);
    float farPlane = 0;
    f.secant = 1;
    if (JCamera* camera = getCurrentCamera()) {
        if (const float* p = camera->getFarPlane())
            farPlane = *p;
        if (const float* fov = camera->getFOV())
            f.secant = 1.0f / std::cos(*fov * 0.5f);
    }
    getLocalFrustum(this);
    f.rootSize = frameRootSize(farPlane);
    f.ground = f.rootSize > 0;
    // Set to empty before the early return, so that a frame without ground does not keep the
    // window of the last one.
    f.window[0] = f.window[1] = 0;
    f.window[2] = f.window[3] = -1;
    if (!f.ground)
        return;
    cameraCell(f.eye.x, f.eye.z, f.rootSize, f.cellX, f.cellZ);
    if (isTiled()) {
        // Root size in samples: 8192 / 256 makes 32 samples per root cell, which lets tileWindow
        // turn a cell index into a sample position.
        if (runSampleScale == 0)
            runSampleScale = f.rootSize / 256.0f;
        tileWindow(bounds, f.cellX, f.cellZ, runSampleScale, f.window);
    }
}

void JTerra::render(bool effectPass, IRenderContext& context)
{
    (void)context; // the children get the terrain's own sorter
    makeCurrent();
    enableDeviceLights(*this);
    activateLightSet(*this);
    IDirect3DDevice9* devicePtr = getDevice();
    // Without a device there is no ground to draw, but the children are still walked and their
    // ordered batches run.
    if (!devicePtr) {
        COrderSorter sorter;
        JGroup::render(effectPass, sorter);
        sorter.drawOrderedBatches();
        disableDeviceLights(*this);
        return;
    }
    IDirect3DDevice9& device = *devicePtr;
    // With a sky waiting to be drawn behind the ground at depth 1, all of
    // the terrain's drawing keeps its depths below 1, the same scale for
    // everything so that depth ties come out as before: the sky's test then
    // tells the farthest ground from the clear. The margin is 16 steps of a
    // 24-bit depth: ground cut by the far plane interpolates a few steps
    // past the range's end at its edge pixels, and one step let the sky
    // through there.
    struct CDepthRange {
        std::optional<D3DVIEWPORT9> saved;
        // Runs as render returns, so the children and the ordered batches are also drawn with the
        // reduced depth range.
        ~CDepthRange()
        {
            if (saved)
                setViewport(*saved);
        }
    } depthRange;
    if (groundDrawnHook()) {
        depthRange.saved = getViewport();
        D3DVIEWPORT9 nearer = *depthRange.saved;
        nearer.MaxZ = nearer.MaxZ - 0x1p-20f;
        setViewport(nearer);
    }
    device.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    beginScene();
    applyWorldTransform(this);

    computeRenderFrame();
    // A frame nobody sees builds its ground (the walk spreads the building
    // over frames) but draws none of it.
    const bool drawn = !isDrawingSkipped();
    if (renderFrame.ground) {
        if (isTiled())
            requestPageIn(renderFrame.window[0], renderFrame.window[1], renderFrame.window[2], renderFrame.window[3]);
        // A stopped walk keeps last frame's kept list, which is drawn again.
        tessellate(renderFrame.eye, renderFrame.rootSize);
        // collectOverlays reads visibleMetaTris, which collectVisibleBatches fills, and both need
        // the kept list that tessellate has just updated.
        collectVisibleBatches();
        collectOverlays();
        if (drawn)
            drawGround(device);
    }
    // A sky drawn behind the ground (at depth 1) goes now, before anything
    // that blends over it.
    if (groundDrawnHook())
        std::exchange(groundDrawnHook(), nullptr)();

    // The terrain's own material draws the craters.
    if (material) {
        CVector3<float> sunDir;
        getSunDirection(sunDir);
        material->setVector3ParameterValue("sunDir", sunDir);
    }
    {
        d3d9::CPassScope pass("terrain overlays");
        // Called even when nothing is drawn, because it also sets the fade matrix that the smokes
        // and setFadeTransforms use later in this frame.
        setOverlayStates(device);
        if (drawn) {
            if (renderFrame.ground)
                drawOverlays(device);
            drawCraters(device);
            drawGroundShadows();
        }
    }

    // Back to Direct3D's own defaults before the children draw.
    device.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device.SetRenderState(D3DRS_ALPHAREF, 0);
    // Takes back the bias from setOverlayStates, which would otherwise pull the children forward
    // as well.
    device.SetRenderState(D3DRS_DEPTHBIAS, 0);
    device.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    device.SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);

    d3d9::CPassScope objectsPass("objects");
    COrderSorter sorter;
    // The children may put batches in this local sorter or in the shared state sorter. The shared
    // one is flushed right after, under plain states, before the detail objects add to it.
    JGroup::render(effectPass, sorter);
    CStateSorter* shared = getCurrentStateSorter();
    if (shared)
        shared->flush();

    renderDetailObjects(sorter);
    if (shared && !shared->isEmpty()) {
        // The detail objects fade through alpha, so blending has to be on and the fade maps need
        // this frame's matrices before their batches are flushed.
        device.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        setFadeTransforms();
        shared->flush();
    }

    device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device.SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    // The ordered batches come last, over everything drawn so far, and start from plain states
    // with a white texture factor.
    sorter.drawOrderedBatches();
    disableDeviceLights(*this);
    JSmokeInstance::dropSharedColumn();
    trimMetaTris();
    // The cell groups' batches are drawn: the cache may shrink now.
    const int* w = renderFrame.detailWindow;
    // An empty window leaves the cache as it is. A window of 80 by 80 passes 6400, which gives a
    // limit of 12800 groups.
    if (w[2] >= w[0] && w[3] >= w[1])
        trimCellCache(std::size_t(w[2] - w[0] + 1) * std::size_t(w[3] - w[1] + 1));
}

// Draws the entries under the states the caller has set up. wireframeColourOp is the colour
// operation put back on stage 0 after a wireframe draw, so it matters only when that debug setting
// is on.
void JTerra::drawEntries(IDirect3DDevice9& device, const std::vector<CDrawEntry>& list, std::uint32_t wireframeColourOp)
{
    const CMatrix* cameraSpace = getCameraSpaceMatrix(this);
    CRenderStats& stats = getRenderStats();
    const bool wireframe = settings().debugWireframe;
    for (const CDrawEntry& e : list) {
        // Vertices are stored relative to their record's origin, so the translation comes first
        // and the view after it, and the world matrix is set again for each entry.
        const CMatrix place = CMatrix::createTranslation(
            D3DVECTOR{e.metaTri->origin[0], e.metaTri->origin[1], e.metaTri->origin[2]});
        const CMatrix world = cameraSpace ? place * *cameraSpace : place;
        setWorldMatrix(&world);
        device.SetStreamSource(0, e.metaTri->vertexBuffer, 0, sizeof(CTerraVertex));
        device.SetIndices(e.metaTri->indexBuffer);
        const CMetaTriBatch& b = *e.batch;
        // The base vertex is 0: indices count from the start of the record's vertex buffer, and
        // firstVertex only tells the device the lowest vertex used.
        device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, b.firstVertex, b.vertexCount, b.firstIndex,
                                    b.triangleCount);
        ++stats.drawCalls;
        stats.primitives += int(b.triangleCount);
        stats.vertices += int(b.vertexCount);
        // The same triangles once more as lines, with texturing off. This second draw is left out
        // of the statistics.
        if (wireframe) {
            device.SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
            device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
            device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, b.firstVertex, b.vertexCount, b.firstIndex,
                                        b.triangleCount);
            device.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
            device.SetTextureStageState(0, D3DTSS_COLOROP, wireframeColourOp);
        }
    }
    // The device still holds the last entry's matrix and not the terrain's own, so the next user
    // has to set it afresh.
    forgetWorldTransform();
}

// Goes through the surfaces in index order and draws each list either with the surface's effect
// material or with fixed texture stages. A list is emptied once drawn, so a second call without
// collectVisibleBatches draws nothing.
void JTerra::drawGround(IDirect3DDevice9& device)
{
    setPassBaseStates(device);
    // The ground's material has no specular colour: nothing to add per
    // pixel. The passes after it get the setting back.
    DWORD specular = TRUE;
    device.GetRenderState(D3DRS_SPECULARENABLE, &specular);
    device.SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    // The vertex colour carries the lit diffuse and the surface blend alpha.
    device.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    device.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // At stage 0, D3DTA_CURRENT is the diffuse colour, so selecting the second argument passes the
    // lit vertex colour on.
    device.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        device.SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device.SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device.SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        device.SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    }
    CAppliedStages stages;
    if (noiseMap)
        stages.apply(noiseMap.get(), 0, true);
    device.SetFVF(CTerraVertex::fvf);

    int simultaneous = simultaneousTexturesOverride();
    // The override wins when it is not zero; otherwise the device's caps decide.
    if (simultaneous == 0)
        simultaneous = int(getDeviceCaps().MaxSimultaneousTextures);
    // Read once, so that pulsing surfaces in this frame share the same alpha reference.
    const std::uint32_t t = getClock().getTime();
    CVector3<float> sunDir;
    getSunDirection(sunDir);
    JDirectionalLight* sun = getSunLight();
    const CVector3<float> zero(0, 0, 0);
    // A missing sun, or one without the colour in question, counts as black.
    const CVector3<float> sunSpecular = sun && sun->getSpecular() ? *sun->getSpecular() : zero;
    const CVector3<float> sunDiffuse = sun && sun->getDiffuse() ? *sun->getDiffuse() : zero;
    const CVector3<float> sunAmbient = sun && sun->getAmbient() ? *sun->getAmbient() : zero;

    // The first surface with fixed stages skips alphaStates and goes down under the states render
    // set, with blending and alpha test off. It is the base that later surfaces blend or cut into.
    bool firstFixed = true;
    int lastKind = -1; // 0 ground, 1 water; -1 none yet
    for (std::size_t index = 0; index < surfaces.size() && index < drawLists.size(); ++index) {
        std::vector<CDrawEntry>& list = drawLists[index];
        if (list.empty())
            continue;
        CSurface& surface = surfaces[index];
        d3d9::CPassScope pass(surface.type == -1 ? "water" : "terrain ground");
        if (JMaterial2* m = surface.material.get()) {
            m->setVector3ParameterValue("sunDir", sunDir);
            m->setVector3ParameterValue("sunSpecular", sunSpecular);
            // The surface colour tints the sunlight channel by channel: a sun value of 0.8 and a
            // surface value of 0.5 give 0.4.
            m->setVector3ParameterValue(
                "sunDiffuse", CVector3<float>(sunDiffuse.x * surface.colour[0], sunDiffuse.y * surface.colour[1],
                                              sunDiffuse.z * surface.colour[2]));
            m->setVector3ParameterValue(
                "sunAmbient", CVector3<float>(sunAmbient.x * surface.colour[0], sunAmbient.y * surface.colour[1],
                                              sunAmbient.z * surface.colour[2]));
            m->beginPasses(this, 0);
            // An effect with this handle transforms the vertices itself and does not see the
            // device's world matrix, so its entries are drawn one at a time with the matrix set
            // before each.
            const D3DXHANDLE xform = m->getSemanticHandle("xformToCamera");
            while (m->nextPass()) {
                if (xform) {
                    // The effect places each entry itself.
                    const CMatrix* cameraSpace = getCameraSpaceMatrix(this);
                    ID3DXEffect& fx = *m->getEffect()->getValue();
                    for (const CDrawEntry& e : list) {
                        const CMatrix place = CMatrix::createTranslation(
                            D3DVECTOR{e.metaTri->origin[0], e.metaTri->origin[1], e.metaTri->origin[2]});
                        const CMatrix world = cameraSpace ? place * *cameraSpace : place;
                        fx.SetMatrix(xform, &world);
                        // Inside a running pass, a changed parameter reaches the device only after
                        // CommitChanges. Without it the entry would be drawn at the place of the
                        // one before.
                        fx.CommitChanges();
                        drawEntries(device, {e}, D3DTOP_SELECTARG2);
                    }
                } else {
                    drawEntries(device, list, D3DTOP_SELECTARG2);
                }
            }
            m->endPasses();
            // The effect may have set its own vertex format, and the fixed-stage surfaces after it
            // rely on this one.
            device.SetFVF(CTerraVertex::fvf);
            list.clear();
            continue;
        }

        const int kind = surface.type == -1 ? 1 : 0;
        // The stage that finishes the alpha: 1 for ground and plain water, 2 for water with a bump
        // map.
        std::uint32_t alphaStage = 1;
        if (kind != lastKind) {
            // The stages are set up again only when ground and water change places. restore also
            // takes the noise map off stage 0, which is why it is applied again.
            stages.restore();
            if (noiseMap)
                stages.apply(noiseMap.get(), 0, true);
            if (kind == 0) {
                device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                // Applied without binding a texture, since the main and detail textures differ
                // from surface to surface and are bound below.
                stages.apply(getSharedStageMap(), 1, false);
                device.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
                device.SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                // Only the alpha of 1 counts here: alphaStates multiplies by it, so the factor of
                // four is applied in full.
                device.SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000);
                stages.apply(getSharedStageMap(), 2, false);
            } else if (bumpMap) {
                device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
                stages.apply(bumpMap.get(), 1, true);
                JModelTextureMap::applyTransform(bumpMap.get(), 1, this);
                // D3DTOP_BUMPENVMAP shifts the texture coordinates of the next stage, so the
                // reflection map has to sit in stage 2. The matrix scales the shift by 0.05 on
                // both axes without mixing them.
                device.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
                device.SetTextureStageState(1, D3DTSS_BUMPENVMAT00, floatBits(0.05f));
                device.SetTextureStageState(1, D3DTSS_BUMPENVMAT01, floatBits(0.0f));
                device.SetTextureStageState(1, D3DTSS_BUMPENVMAT10, floatBits(0.0f));
                device.SetTextureStageState(1, D3DTSS_BUMPENVMAT11, floatBits(0.05f));
                device.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                device.SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF606060);
                stages.apply(reflectionMap.get(), 2, true);
                JModelTextureMap::applyTransform(reflectionMap.get(), 2, this);
                device.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHAPM);
                device.SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
            } else {
                device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
                stages.apply(reflectionMap.get(), 1, true);
                JModelTextureMap::applyTransform(reflectionMap.get(), 1, this);
                // Adds the reflection to the colour so far, which is first weakened by one minus
                // the reflection's alpha.
                device.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHAPM);
                device.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
            }
            lastKind = kind;
        }
        if (kind == 1 && bumpMap)
            alphaStage = 2;
        if (!firstFixed) {
            const CAlphaStates a = alphaStates(surface.type, t);
            device.SetRenderState(D3DRS_ALPHAREF, a.reference);
            device.SetRenderState(D3DRS_ALPHABLENDENABLE, a.blend);
            device.SetRenderState(D3DRS_ALPHATESTENABLE, a.test);
            device.SetTextureStageState(0, D3DTSS_ALPHAOP, a.stage0AlphaOp);
            device.SetTextureStageState(alphaStage, D3DTSS_ALPHAOP, a.lastStageAlphaOp);
        }
        firstFixed = false;
        if (kind == 0) {
            bindTexture(device, 1, textureOf(surface.mainTexture.get()));
            device.SetTransform(D3DTS_TEXTURE1, &surface.mainTransform);
            // Noise, main and detail textures take three stages at once. A device with fewer draws
            // the surface without its detail.
            if (surface.detailTexture && simultaneous >= 3) {
                bindTexture(device, 2, textureOf(surface.detailTexture.get()));
                device.SetTransform(D3DTS_TEXTURE2, &surface.detailTransform);
                device.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
                device.SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
            } else {
                device.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
            }
        }
        // Everything but the ambient colour is zero, because the diffuse part comes from the
        // vertex colour.
        D3DMATERIAL9 m{};
        m.Ambient = D3DCOLORVALUE{surface.colour[0], surface.colour[1], surface.colour[2], surface.colour[3]};
        device.SetMaterial(&m);
        if (groundDrawHook())
            groundDrawHook()(index);
        drawEntries(device, list, D3DTOP_SELECTARG2);
        list.clear();
    }
    stages.restore();
    device.SetRenderState(D3DRS_SPECULARENABLE, specular);
}

// Sets up what roads, craters and ground shadows share: blended drawing on top of the finished
// ground, with a single texture stage. Calls that need stage 1 switch it on and off themselves.
void JTerra::setOverlayStates(IDirect3DDevice9& device)
{
    setPassBaseStates(device);
    device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    for (DWORD stage = 0; stage <= 2; ++stage) {
        device.SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device.SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device.SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device.SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        device.SetTextureStageState(stage, D3DTSS_COLOROP, stage == 0 ? D3DTOP_MODULATE2X : D3DTOP_DISABLE);
    }
    if (JModelTextureMap* shared = getSharedStageMap()) {
        JModelTextureMap::restoreStage(shared, 1);
        JModelTextureMap::restoreStage(shared, 2);
    }
    // With the greater-or-equal comparison, a reference of 1 drops just the pixels whose alpha is
    // zero.
    device.SetRenderState(D3DRS_ALPHAREF, 1);
    device.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The overlays lie on ground that is already in the depth buffer, so they test against it but
    // leave it unchanged.
    device.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    if (getDeviceCaps().RasterCaps & D3DPRASTERCAPS_DEPTHBIAS)
        device.SetRenderState(D3DRS_DEPTHBIAS, 0xB7000080);
    // The distance fades' base; see fadeDepthMatrix.
    sharedFadeMatrix = fadeDepthMatrix();
    JSmokeInstance::setSharedMatrix(sharedFadeMatrix);
}

// Sorts the batches of the kept records into one list per surface. The lists point into the
// records' own batch arrays, so the records must not change until the lists have been drawn.
void JTerra::collectVisibleBatches()
{
    for (auto& list : drawLists)
        list.clear();
    visibleMetaTris.clear();
    JBoundingPolytope& frustum = getLocalFrustum(this);
    const bool cull = frustumCulling();
    for (CMetaTri* record : getKeptMetaTris()) {
        if (!record->vertexBuffer || !record->indexBuffer)
            continue;
        // The planes that wholly hold the record's box need no test for its
        // sub-batches.
        std::uint32_t mask = 0xFFFFFFFFu;
        // On return, mask holds the planes the record's box crosses. If it is 0, the box is wholly
        // inside and its batches are taken without a test.
        if (cull && !frustum.intersectsBox(record->box, 0xFFFFFFFFu, &mask))
            continue;
        visibleMetaTris.push_back(record);
        for (const CMetaTriBatch& batch : record->batches) {
            // The surface number indexes drawLists below, so one out of range has to be turned
            // away here.
            if (batch.surface < 0 || batch.surface >= CTerraTessellation::maxSurfaces || !batch.triangleCount)
                continue;
            if (cull && mask != 0 && !frustum.intersectsBox(batch.box, mask))
                continue;
            drawLists[std::size_t(batch.surface)].push_back({record, &batch});
        }
    }
}

// Groups the road pieces of the visible records by material, so that drawOverlays starts a
// material once for its whole list. It relies on the visibleMetaTris of this frame.
void JTerra::collectOverlays()
{
    for (auto& group : overlayGroups)
        group.clear();
    // Road pieces lie on their record's ground: its box holds them.
    for (CMetaTri* record : visibleMetaTris) {
        for (const CMetaTriRoad& piece : record->roads) {
            if (piece.road >= baseRecords.size() || !piece.triangleCount)
                continue;
            const std::size_t source = baseRecords[piece.road].source;
            if (source >= roadsAndBases.size())
                continue;
            const CRoadBase& road = roadsAndBases[source];
            // The cast also gives null for a road without a component, and such a road is not
            // drawn.
            auto* m = dynamic_cast<JMaterial2*>(road.component.get());
            if (!m)
                continue;
            // Kind 0 goes into the first group and other kinds into the second. drawOverlays draws
            // the groups in that order, so the second lies on top.
            std::vector<COverlayList>& group = overlayGroups[road.kind == 0 ? 0 : 1];
            auto it = std::find_if(group.begin(), group.end(),
                                   [m](const COverlayList& list) { return list.material == m; });
            if (it == group.end()) {
                group.push_back({m, {}});
                // push_back may move the array, so the iterator is taken again.
                it = group.end() - 1;
            }
            it->entries.push_back(&piece);
        }
    }
}

void JTerra::drawOverlays(IDirect3DDevice9& device)
{
    const CMatrix* cameraSpace = getCameraSpaceMatrix(this);
    CRenderStats& stats = getRenderStats();
    const bool wireframe = settings().debugWireframe;
    for (std::vector<COverlayList>& group : overlayGroups) {
        // Groups without pieces leave the device's states alone.
        bool any = false;
        for (const COverlayList& list : group)
            any = any || !list.entries.empty();
        if (!any)
            continue;
        // The ground's vertex colours must not tint the overlays, so the lighting uses the
        // material's colours here.
        device.SetRenderState(D3DRS_COLORVERTEX, FALSE);
        device.SetFVF(CTerraVertex::fvf);
        device.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        for (COverlayList& list : group) {
            if (list.entries.empty())
                continue;
            JMaterial2& m = *list.material;
            m.beginPasses(this, 0);
            while (m.nextPass()) {
                for (const CMetaTriRoad* piece : list.entries) {
                    const CMetaTri& tri = *piece->metaTri;
                    const CBaseRecord& base = baseRecords[piece->road];
                    // Needs both the base's own flag and the fade texture; without the texture the
                    // piece is drawn at full strength.
                    const bool fade = base.fade && alphaFadeMap;
                    if (fade) {
                        // Alpha falls with distance; colour passes through.
                        JModelTextureMap::applyStage(alphaFadeMap.get(), 1, true);
                        // First turns the camera-space position into a depth, then that depth into
                        // a place on the fade texture.
                        const CMatrix fadeMatrix = sharedFadeMatrix * base.fadeTransform;
                        device.SetTransform(D3DTS_TEXTURE1, &fadeMatrix);
                        device.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                        device.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                    }
                    const CMatrix place =
                        CMatrix::createTranslation(D3DVECTOR{tri.origin[0], tri.origin[1], tri.origin[2]});
                    const CMatrix world = cameraSpace ? place * *cameraSpace : place;
                    setWorldMatrix(&world);
                    device.SetStreamSource(0, tri.vertexBuffer, 0, sizeof(CTerraVertex));
                    device.SetIndices(tri.indexBuffer);
                    device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, piece->firstVertex, piece->vertexCount,
                                                piece->firstIndex, piece->triangleCount);
                    ++stats.drawCalls;
                    stats.primitives += int(piece->triangleCount);
                    stats.vertices += int(piece->vertexCount);
                    if (wireframe) {
                        device.SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
                        device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
                        device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, piece->firstVertex, piece->vertexCount,
                                                    piece->firstIndex, piece->triangleCount);
                        device.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
                        device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
                    }
                    if (fade) {
                        // Stage 1 is switched off after each faded piece, so that the next piece,
                        // which may have no fade, is drawn with stage 0 alone.
                        JModelTextureMap::restoreStage(alphaFadeMap.get(), 1);
                        device.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
                    }
                }
            }
            m.endPasses();
            forgetWorldTransform();
        }
    }
}

// Draws the crater patches, which lie in a ring in one vertex and one index buffer, through the
// terrain's own material. The box around them is worked out only when craterRing.boxValid is
// false.
void JTerra::drawCraters(IDirect3DDevice9& device)
{
    const CCraterMarks& marks = craterMarks;
    if (!craterVertices || !craterIndices || !material || marks.patches.empty())
        return;
    // Wrapped: the newest patch lies before the oldest.
    const bool wrapped = marks.patches.back().first < marks.patches.front().first;
    // Half-open: the second number of each pair is one past the last.
    struct CRange {
        std::uint32_t vertex0, vertex1, index0, index1;
    };
    CRange ranges[2];
    int count = 0;
    if (wrapped) {
        // The newer patches start again at 0 and the older ones run up to the top. With start 900,
        // top 1000 and end 60, the vertices are 0 to 60 and 900 to 1000.
        ranges[count++] = {0, marks.vertexEnd, 0, marks.indexEnd};
        ranges[count++] = {marks.vertexStart, marks.vertexTop, marks.indexStart, marks.indexTop};
    } else {
        ranges[count++] = {marks.vertexStart, marks.vertexEnd, marks.indexStart, marks.indexEnd};
    }
    if (!craterRing.boxValid) {
        bool first = true;
        for (int r = 0; r < count; ++r) {
            const std::uint32_t n = ranges[r].vertex1 - ranges[r].vertex0;
            if (n == 0)
                continue;
            void* data = nullptr;
            // A vertex is 32 bytes: position 12, normal 12 and texture coordinates 8. The position
            // comes first, so the locked data can be read as points with that stride.
            if (FAILED(craterVertices->Lock(ranges[r].vertex0 * 32, n * 32, &data, D3DLOCK_READONLY)) || !data)
                continue;
            D3DXVECTOR3 lo, hi;
            D3DXComputeBoundingBox(static_cast<const D3DXVECTOR3*>(data), n, 32, &lo, &hi);
            craterVertices->Unlock();
            if (first) {
                craterBox = CBoundingBox<float>(CVector3<float>(lo.x, lo.y, lo.z), CVector3<float>(hi.x, hi.y, hi.z));
                first = false;
            } else {
                craterBox = CBoundingBox<float>(
                    CVector3<float>(std::min(craterBox.min.x, lo.x), std::min(craterBox.min.y, lo.y),
                                    std::min(craterBox.min.z, lo.z)),
                    CVector3<float>(std::max(craterBox.max.x, hi.x), std::max(craterBox.max.y, hi.y),
                                    std::max(craterBox.max.z, hi.z)));
            }
        }
        craterRing.boxValid = true;
    }
    if (!getLocalFrustum(this).intersectsBox(craterBox, 0xFFFFFFFFu))
        return;
    CRenderStats& stats = getRenderStats();
    material->beginPasses(this, 0);
    while (material->nextPass()) {
        device.SetIndices(craterIndices);
        device.SetStreamSource(0, craterVertices, 0, 32);
        device.SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        for (int r = 0; r < count; ++r) {
            const CRange& g = ranges[r];
            // The index range counts single indices, three to a triangle.
            const std::uint32_t triangles = (g.index1 - g.index0) / 3;
            if (triangles == 0 || g.vertex1 <= g.vertex0)
                continue;
            device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, g.vertex0, g.vertex1 - g.vertex0, g.index0,
                                        triangles);
            ++stats.drawCalls;
            stats.primitives += int(triangles);
            stats.vertices += int(g.vertex1 - g.vertex0);
        }
    }
    material->endPasses();
}

// Finds which grid corners near the eye want objects, then fetches and renders the cell groups
// between them. The window it leaves in renderFrame also tells render how far to trim the cell
// cache.
void JTerra::renderDetailObjects(IRenderContext& sorter)
{
    CRenderFrame& f = renderFrame;
    f.detailWindow[0] = f.detailWindow[1] = 0;
    f.detailWindow[2] = f.detailWindow[3] = -1;
    if (!f.ground || surfaces.empty())
        return;
    // The extra 128 is half a cell. It is the same margin the corner test below uses, so the
    // window reaches as far as the surface with the longest fade.
    const float radius = getMaxFadeEnd() + 128.0f;
    detailWindow(f.eye.x, f.eye.z, radius, f.detailWindow);
    const int x0 = f.detailWindow[0], z0 = f.detailWindow[1], x1 = f.detailWindow[2], z1 = f.detailWindow[3];
    if (x1 < x0 || z1 < z0)
        return;
    const int width = x1 - x0 + 1;
    // Kept between calls to save the allocation, so two calls must not run at the same time. The
    // corners are filled in again below.
    static std::vector<CTerraGridCorner> grid;
    grid.resize(std::size_t(width) * std::size_t(z1 - z0 + 1));
    for (int z = z0; z <= z1; ++z) {
        for (int x = x0; x <= x1; ++x) {
            CTerraGridCorner& c = grid[std::size_t(z - z0) * std::size_t(width) + std::size_t(x - x0)];
            c.x = float(x) * 256.0f;
            c.y = sampleHeight(x, z);
            c.z = float(z) * 256.0f;
            const int s = sampleSurface(x, z);
            // A negative number means no surface at this corner; buildCellObjects skips it.
            c.surface = float(s);
            c.wantsObjects = 0;
            if (s >= 0 && std::size_t(s) < surfaces.size() && surfaces[std::size_t(s)].objectCount > 0) {
                const float dx = c.x - f.eye.x, dy = c.y - f.eye.y, dz = c.z - f.eye.z;
                const float range = surfaces[std::size_t(s)].fadeEnd + 128.0f;
                // Compares squared distances to avoid the root. A surface with fadeEnd 400 has a
                // range of 528, so a corner 500 away wants objects and one 600 away does not.
                c.wantsObjects = dx * dx + dy * dy + dz * dz < range * range ? 1u : 0u;
            }
        }
    }
    auto at = [&](int x, int z) -> const CTerraGridCorner& {
        return grid[std::size_t(z - z0) * std::size_t(width) + std::size_t(x - x0)];
    };
    // Corners are one more than cells on each axis, so the last row and column only close the
    // cells before them.
    for (int z = z0; z < z1; ++z) {
        for (int x = x0; x < x1; ++x) {
            JGroup* cell;
            // The cell's diagonal alternates like a chessboard: even cells are split from (x, z)
            // to (x + 1, z + 1), odd ones the other way. The split depends on the cell alone, so a
            // cached group stays right in later frames.
            if (((x + z) & 1) == 0)
                cell = buildCellObjects(z, x, at(x + 1, z + 1), at(x, z), at(x, z + 1), at(x + 1, z));
            else
                cell = buildCellObjects(z, x, at(x, z + 1), at(x + 1, z), at(x, z), at(x + 1, z + 1));
            if (cell)
                cell->render(false, sorter);
        }
    }
}

// Writes this frame's fade matrices into the maps the tree materials use. It must come after
// setOverlayStates, which sets sharedFadeMatrix, and before the detail objects' batches are
// flushed.
void JTerra::setFadeTransforms()
{
    const CMatrix& W = sharedFadeMatrix;
    for (CSurface& s : surfaces) {
        // A fade of no length would divide by zero in fadeTransformPS. The negated test turns away
        // NaN distances as well, and such a surface keeps the transforms it had.
        if (!(s.fadeEnd > s.fadeStart))
            continue;
        if (s.fadeMapPS) {
            const CMatrix m = W * fadeTransformPS(s.fadeStart, s.fadeEnd);
            s.fadeMapPS->setTransform(m);
        }
        if (s.fadeMap) {
            const CMatrix m = W * fadeTransform(s.fadeStart, s.fadeEnd);
            s.fadeMap->setTransform(m);
        }
    }
}

} // namespace Brak
