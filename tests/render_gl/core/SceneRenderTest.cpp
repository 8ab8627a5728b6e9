// A scene graph drawn headless through the render core: a viewport with a
// camera, two nodes that hand states and batches to the state sorter, a
// culled group, a renderer that owns an order sorter with two transparent
// batches, and an inset viewport that only clears. No lights: the quads are
// pre-transformed and unlit.
#include "RenderFixture.h"

#include "engine/core/scene/Group.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/ScreenSpace.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/core/Viewport.h"

#include <algorithm>

using namespace Brak;

namespace {

struct CScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// Draws a screen rectangle in colour through the dynamic ring and the quad
// indices; the colour comes from the vertices or from the texture factor.
void drawRectangle(float left, float top, float right, float bottom, D3DCOLOR colour)
{
    IDirect3DDevice9& device = requireDevice();
    beginScene();
    auto* v = static_cast<CScreenVertex*>(lockDynamicVertices(4, sizeof(CScreenVertex)));
    v[0] = {left, top, 0.5f, 1.0f, colour};
    v[1] = {right, top, 0.5f, 1.0f, colour};
    v[2] = {right, bottom, 0.5f, 1.0f, colour};
    v[3] = {left, bottom, 0.5f, 1.0f, colour};
    const int first = unlockDynamicVertices();
    setDynamicVertexStream(0, sizeof(CScreenVertex));
    device.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    setQuadIndices(1);
    checkDirectX(device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, first, 0, 4, 0, 2));
}

// States of the opaque nodes: one shared (blending and depth off), one colour
// each (through the texture factor).
struct COpaqueState : CStateSorter::CState {
    void apply() override
    {
        ++applied;
        IDirect3DDevice9& device = requireDevice();
        device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    int applied = 0;
};

struct CColourState : CStateSorter::CState {
    explicit CColourState(D3DCOLOR colour) : colour(colour) {}
    void apply() override
    {
        IDirect3DDevice9& device = requireDevice();
        device.SetRenderState(D3DRS_TEXTUREFACTOR, colour);
        device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    }
    D3DCOLOR colour;
};

// A node that needs the shared state and its colour state for a rectangle.
class COpaqueNode : public JNode {
public:
    COpaqueNode(COpaqueState& shared, D3DCOLOR colour, float left, float right)
        : shared(shared), colourState(colour), left(left), right(right)
    {
    }
    void render(bool, IRenderContext&) override
    {
        if (CStateSorter* sorter = getCurrentStateSorter()) {
            sorter->addState(shared);
            sorter->addState(colourState);
            sorter->addBatch(batch);
        } else {
            shared.apply();
            colourState.apply();
            batch.draw();
        }
    }

private:
    struct CBatch : CStateSorter::IBatch {
        explicit CBatch(COpaqueNode* owner) : owner(owner) {}
        COpaqueNode* owner;
        void draw() override { drawRectangle(owner->left, 40, owner->right, 200, 0); }
    };
    COpaqueState& shared;
    CColourState colourState;
    float left, right;
    CBatch batch{this};
};

// A transparent rectangle handed to the context at its camera-space position.
class CTransparentNode : public JNode {
public:
    CTransparentNode(float depth, D3DCOLOR colour) : JNode(CMatrix::createTranslation(CVector3<float>(0, 0, depth))), colour(colour) {}
    void render(bool, IRenderContext& context) override
    {
        const CMatrix& world = getWorldMatrix();
        const CVector3<float> position = CVector3<float>(world._41, world._42, world._43).transformCoord(getViewMatrix());
        context.addBatch(position, batch);
    }

private:
    struct CBatch : IRenderContext::COrderedBatch {
        explicit CBatch(CTransparentNode* owner) : owner(owner) {}
        CTransparentNode* owner;
        void draw() override
        {
            IDirect3DDevice9& device = requireDevice();
            device.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
            device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            device.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            drawRectangle(220, 40, 300, 200, owner->colour);
        }
    };
    D3DCOLOR colour;
    CBatch batch{this};
};

// A renderer that owns an order sorter: its children's ordered batches are
// drawn after them, farthest first.
class CSortingRenderer : public JGroup {
public:
    void render(bool effectPass, IRenderContext&) override
    {
        COrderSorter sorter;
        for (const CRefPtr<JNode>& child : getChildren())
            child->render(effectPass, sorter);
        sorter.drawOrderedBatches();
    }
};

class SceneRenderTest : public rendertest::RenderFixture {};

TEST_F(SceneRenderTest, DrawsTheTreeThroughTheSortersAndViewports)
{
    startDevice();
    resetFrameState();
    COpaqueState shared;

    CRefPtr<JGroup> root(new JGroup);
    CRefPtr<JViewport> main(new JViewport);
    main->setClearColour(CVector4<float>(0.25f, 0.25f, 0.25f, 1.0f)); // 64 after +0.5 rounding
    main->setClearDepth(1.0f);
    main->setRenderMode(JViewport::StateSorted);
    CRefPtr<JCamera> camera(new JCamera(1.0f, 1.0f, 1000.0f));
    main->setCamera(camera.get());
    root->insertChildAt(main.get(), 0);
    main->insertChildAt(camera.get(), 0);
    main->insertChildAt(new COpaqueNode(shared, D3DCOLOR_XRGB(255, 0, 0), 20, 100), 1);
    main->insertChildAt(new COpaqueNode(shared, D3DCOLOR_XRGB(0, 255, 0), 120, 200), 2);

    // In front of the camera: drawn. Behind it: culled, its magenta never shows.
    CRefPtr<JGroup> visible(new JGroup);
    visible->setBoundingBox(CBoundingBox<float>(CVector3<float>(-1, -1, 40), CVector3<float>(1, 1, 60)));
    COpaqueState other;
    visible->insertChildAt(new COpaqueNode(other, D3DCOLOR_XRGB(255, 255, 0), 20, 40), 0);
    CRefPtr<JGroup> culled(new JGroup);
    culled->setBoundingBox(CBoundingBox<float>(CVector3<float>(-1, -1, -60), CVector3<float>(1, 1, -40)));
    culled->insertChildAt(new COpaqueNode(other, D3DCOLOR_XRGB(255, 0, 255), 0, 320), 0);
    main->insertChildAt(visible.get(), 3);
    main->insertChildAt(culled.get(), 4);

    // Added nearest first: the sorter must turn them round.
    CRefPtr<CSortingRenderer> transparent(new CSortingRenderer);
    transparent->insertChildAt(new CTransparentNode(10, D3DCOLOR_ARGB(128, 255, 255, 255)), 0);
    transparent->insertChildAt(new CTransparentNode(20, D3DCOLOR_ARGB(128, 0, 0, 255)), 1);
    main->insertChildAt(transparent.get(), 5);

    // Viewport corners go through their frame and the camera that main left
    // current. This frame undoes the projection at depth 1, so the corners
    // below land where they read.
    const CMatrix& projection = camera->getProjectionMatrix();
    CRefPtr<JGroup> overlay(new JGroup(CMatrix::createScaling(D3DXVECTOR3(1 / projection._11, 1 / projection._22, 1)) *
        CMatrix::createTranslation(D3DXVECTOR3(0, 0, 1))));
    root->insertChildAt(overlay.get(), 1);
    // Top-right quarter: clears colour there only.
    CRefPtr<JViewport> inset(new JViewport);
    inset->setMinCorner(D3DXVECTOR2(0.5f, 0.5f));
    inset->setMaxCorner(D3DXVECTOR2(1.0f, 1.0f));
    inset->setClearColour(CVector4<float>(0, 0, 1, 1));
    overlay->insertChildAt(inset.get(), 0);
    // Full screen, depth only: the colours stay.
    CRefPtr<JViewport> depthOnly(new JViewport);
    depthOnly->setClearDepth(1.0f);
    overlay->insertChildAt(depthOnly.get(), 1);

    setSceneRoot(CRefPtr<JNode>(root.get()));
    const std::uint32_t stamp = getRenderFrameCounter();
    frameMove(16);
    renderFrame();
    EXPECT_FALSE(isSceneOpen());
    EXPECT_EQ(getRenderFrameCounter(), stamp + 1);
    EXPECT_EQ(shared.applied, 1) << "the shared state heads one scope";
    EXPECT_EQ(getCurrentStateSorter(), nullptr);
    D3DVIEWPORT9 restored{};
    device->GetViewport(&restored);
    EXPECT_EQ(restored.Width, kWidth);
    EXPECT_EQ(restored.Height, kHeight);
    EXPECT_EQ(restored.X, 0u);

    const std::vector<std::uint32_t> pixels = readBack();
    using testsupport::colourNear;
    EXPECT_TRUE(colourNear(pixelAt(pixels, 10, 220), 0x404040)) << "cleared background";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 60, 120), 0xFF0000)) << "first opaque node";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 120), 0x00FF00)) << "second opaque node";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 30, 100), 0xFFFF00)) << "group in front of the camera";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 110, 220), 0x404040)) << "the culled group drew nothing";
    // Far blue first, then near white: (144, 144, 208); the other order
    // would give (80, 80, 208).
    EXPECT_TRUE(colourNear(pixelAt(pixels, 260, 120), 0x9090D0, 4)) << "transparent batches farthest first";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 300, 20), 0x0000FF)) << "inset viewport cleared";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 200, 20), 0x404040)) << "outside the inset";
    // The inset's edges: columns 239 | 240 and rows 59 | 60.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 239, 0), 0x404040)) << "left of the inset";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 240, 0), 0x0000FF)) << "inset's first column";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 319, 59), 0x0000FF)) << "inset's last row";
    EXPECT_TRUE(colourNear(pixelAt(pixels, 319, 60), 0x404040)) << "below the inset";

    // A second frame draws the same image (rings wrapped or not), also on a
    // wiped back buffer: main's corners must not go through last frame's camera.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
    frameMove(16);
    renderFrame();
    EXPECT_EQ(readBack(), pixels);
    setSceneRoot(nullptr);
}

// Draws its children with no camera current, as a HUD over the scene does.
class CScreenLayer : public JGroup {
public:
    void render(bool effectPass, IRenderContext& context) override
    {
        CNoCameraScope scope;
        JGroup::render(effectPass, context);
    }
};

// Two top-level viewports, each with its own camera: the scene's over the
// whole screen, and an inset drawn in screen space after it. The camera the
// inset makes current goes with the scope; the scene's is current after the
// frame and must not be taken the next frame for one that encloses the
// scene's viewport (its corners would then land nowhere and it would draw
// nothing, frame after frame).
TEST_F(SceneRenderTest, AViewportInAScreenLayerLeavesTheNextFrameWhole)
{
    startDevice();
    resetFrameState();
    CRefPtr<JGroup> root(new JGroup);
    CRefPtr<JViewport> scene(new JViewport);
    scene->setClearColour(CVector4<float>(0.25f, 0.25f, 0.25f, 1.0f));
    scene->setClearDepth(1.0f);
    CRefPtr<JCamera> sceneCamera(new JCamera(1.0f, 1.0f, 1000.0f));
    scene->setCamera(sceneCamera.get());
    scene->insertChildAt(sceneCamera.get(), 0);
    root->insertChildAt(scene.get(), 0);

    CRefPtr<CScreenLayer> layer(new CScreenLayer);
    root->insertChildAt(layer.get(), 1);
    // The bottom-left quarter of the screen, cleared blue.
    CRefPtr<JViewport> inset(new JViewport);
    inset->setMinCorner(D3DXVECTOR2(-1.0f, -1.0f));
    inset->setMaxCorner(D3DXVECTOR2(0.0f, 0.0f));
    inset->setClearColour(CVector4<float>(0, 0, 1, 1));
    CRefPtr<JCamera> insetCamera(new JCamera(1.0f, 1.0f, 1000.0f));
    inset->setCamera(insetCamera.get());
    inset->insertChildAt(insetCamera.get(), 0);
    layer->insertChildAt(inset.get(), 0);
    setSceneRoot(CRefPtr<JNode>(root.get()));

    using testsupport::colourNear;
    const unsigned right = kWidth - 1, bottom = kHeight - 1;
    const unsigned midX = kWidth / 2, midY = kHeight / 2;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Wiped before each frame: what shows is this frame's alone.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
        frameMove(16);
        renderFrame();
        EXPECT_EQ(getCurrentCamera(), sceneCamera.get()) << "the scene's camera stays current";
        const std::vector<std::uint32_t> pixels = readBack();
        // The scene's clear reaches every edge row and column.
        for (unsigned x : {0u, midX, right})
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, 0), 0x404040)) << "first row, column " << x;
        for (unsigned y : {0u, midY - 1, bottom})
            EXPECT_TRUE(colourNear(pixelAt(pixels, right, y), 0x404040)) << "last column, row " << y;
        EXPECT_TRUE(colourNear(pixelAt(pixels, midX, bottom), 0x404040)) << "last row, right of the inset";
        EXPECT_TRUE(colourNear(pixelAt(pixels, 0, midY - 1), 0x404040)) << "first column, above the inset";
        // The inset: rows midY..bottom, columns 0..midX - 1.
        for (unsigned x : {0u, midX - 1})
            for (unsigned y : {midY, bottom})
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), 0x0000FF)) << "inset at " << x << ", " << y;
    }
    setSceneRoot(nullptr);
}

TEST_F(SceneRenderTest, AnEmptyViewportDrawsNothing)
{
    startDevice();
    struct CMustNotDraw : JNode {
        void render(bool, IRenderContext&) override { ADD_FAILURE() << "drawn"; }
    };
    CRefPtr<JViewport> viewport(new JViewport);
    viewport->setMinCorner(D3DXVECTOR2(0.5f, 0.5f));
    viewport->setMaxCorner(D3DXVECTOR2(-0.5f, -0.5f));
    viewport->setClearColour(CVector4<float>(1, 0, 0, 1));
    viewport->insertChildAt(new CMustNotDraw, 0);
    setSceneRoot(CRefPtr<JNode>(viewport.get()));
    renderFrame();
    EXPECT_EQ(getViewport().Width, kWidth);
    setSceneRoot(nullptr);
}

} // namespace
