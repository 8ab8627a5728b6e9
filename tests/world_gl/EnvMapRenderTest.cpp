// Environment maps drawn headless: a sky box of six coloured quads around
// the eye under a generator, rendered into cube and parabolic maps by the
// frame render, with the render counts, the saved engine state, failures,
// device loss and worlds that go away between update and render.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/scene/Group.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/Frame.h"
#include "engine/world/sky/EnvMapGen.h"
#include "platform/com/ComSupport.h"

#include <stdexcept>

using namespace Brak;
using testsupport::colourNear;

namespace {

// Runs whole engine frames over a small scene and reads the resulting environment map back texel
// by texel. The fixture hangs a sky box under a generator under a group that serves as scene root.
// A frame first moves, which queues a due generator, and then renders, which draws the queued map
// face by face through the installed hook. The sky box counts its draws, so a complete map shows
// up as six renders. Queue, hook and failure switches are shared state outside the scene, so
// set-up and tear-down put the queue and the hook into a known state around a test.
constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF, kMagenta = 0xFFFF00FF,
                   kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;
// Face order +X, -X, +Y, -Y, +Z, -Z.
constexpr D3DCOLOR kFaceColours[6] = {kRed, kGreen, kWhite, kMagenta, kBlue, kYellow};

// Six large untextured quads around the current camera's eye, in world
// axes whatever the node's frame; counts its renders and whether each
// drew into the back buffer.
class CSkyBox : public JNode {
public:
    void render(bool, IRenderContext&) override
    {
        // Counted before the throw, so a render that fails still shows in the count. The throw
        // comes before any surface is fetched or the scene is opened, so it leaves no reference
        // behind.
        ++renders;
        if (throws)
            throw std::runtime_error("sky box");
        IDirect3DDevice9& device = requireDevice();
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* back = nullptr;
        // Both getters add a reference, given back below. A back buffer reference still held would
        // make a later device Reset fail.
        device.GetRenderTarget(0, &target);
        device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        backBufferRenders += target == back ? 1 : 0;
        target->Release();
        back->Release();

        beginScene();
        // Drawing is camera-relative: the world transform is the box's
        // camera-space matrix.
        const CMatrix& eye = getCurrentCamera()->getWorldMatrix();
        // With row vectors the box is first moved to the eye and then taken into camera space. The
        // two translations cancel and the camera's rotation remains, so the box surrounds the eye
        // wherever the camera stands.
        const CMatrix world = CMatrix::createTranslation(D3DVECTOR{eye._41, eye._42, eye._43}) * getViewMatrix();
        setWorldMatrix(&world);
        device.SetRenderState(D3DRS_LIGHTING, FALSE);
        // Both sides of an axis list their corners in the same order, so the winding seen from the
        // eye flips between them. With culling on, half of the sky would be missing.
        device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        // Without a depth test or depth writes the box can neither be hidden by earlier drawing
        // nor hide what is drawn later.
        device.SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device.SetTexture(0, nullptr);
        // Colour and alpha are passed on from the vertex unchanged, so a texel read back can be
        // compared directly with the face colour.
        device.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);

        struct CVertex {
            float x, y, z;
            D3DCOLOR colour;
        };
        constexpr float r = 1000.0f;
        // 36 vertices are six faces of two triangles each, three vertices to a triangle.
        auto* v = static_cast<CVertex*>(lockDynamicVertices(36, sizeof(CVertex)));
        for (int face = 0; face < 6; ++face) {
            // Splits the face number into an axis and a side, in the order of kFaceColours. Face 3
            // gives axis 1 and an odd remainder, so y is -1000 while z and x (b = 2, c = 0) span
            // the quad: the magenta -Y face.
            const int axis = face / 2, b = (axis + 1) % 3, c = (axis + 2) % 3;
            const float side = face % 2 ? -r : r;
            const float corners[4][2] = {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
            for (int k : {0, 1, 2, 0, 2, 3}) {
                float p[3];
                p[axis] = side;
                p[b] = corners[k][0];
                p[c] = corners[k][1];
                *v++ = {p[0], p[1], p[2], kFaceColours[face]};
            }
        }
        // The draw must start at the vertex this returns, since the dynamic buffer need not have
        // placed the batch at its beginning.
        const int first = unlockDynamicVertices();
        setDynamicVertexStream(0, sizeof(CVertex));
        device.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        checkDirectX(device.DrawPrimitive(D3DPT_TRIANGLELIST, UINT(first), 12));
    }

    int renders = 0;
    int backBufferRenders = 0;
    bool throws = false;
};

// Places itself through the render core and records the device world
// transform it got.
class CWorldProbe : public JNode {
public:
    void render(bool, IRenderContext&) override
    {
        applyWorldTransform(this);
        // Overwritten by every render, so after a cube map it holds the transform of the last
        // face.
        requireDevice().GetTransform(D3DTS_WORLD, &world);
        ++renders;
    }

    D3DMATRIX world{};
    int renders = 0;
};

// What the env-map render must leave as it found it.
struct CEngineState {
    // Compared by address alone; the snapshot holds no reference and does not keep the camera
    // alive.
    JCamera* camera;
    CMatrix view;
    std::uint32_t viewportWidth, viewportHeight;
    bool pass, sceneOpen;
    D3DMATRIX deviceView, deviceProjection;
    D3DVIEWPORT9 deviceViewport;
    bool backBufferTarget;

    static CEngineState take(IDirect3DDevice9& device)
    {
        // The values are matched to the members by position, so a reordered or inserted member
        // needs the same change here. The braces stand for the three device structures filled in
        // below.
        CEngineState s{getCurrentCamera(), getViewMatrix(), getViewportWidth(), getViewportHeight(),
            JEnvMapGen::isEnvMapPass(), isSceneOpen(), {}, {}, {}, false};
        device.GetTransform(D3DTS_VIEW, &s.deviceView);
        device.GetTransform(D3DTS_PROJECTION, &s.deviceProjection);
        device.GetViewport(&s.deviceViewport);
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* back = nullptr;
        device.GetRenderTarget(0, &target);
        device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        s.backBufferTarget = target == back;
        target->Release();
        back->Release();
        return s;
    }
    // These are EXPECTs, so one call reports every field that differs instead of stopping at the
    // first.
    void expectEqual(const CEngineState& o) const
    {
        EXPECT_EQ(camera, o.camera);
        // Compares bytes, without tolerance: the saved matrix itself has to come back, and one
        // recomputed with a rounding difference would fail.
        EXPECT_EQ(std::memcmp(&view, &o.view, sizeof(D3DMATRIX)), 0);
        EXPECT_EQ(viewportWidth, o.viewportWidth);
        EXPECT_EQ(viewportHeight, o.viewportHeight);
        EXPECT_EQ(pass, o.pass);
        EXPECT_EQ(sceneOpen, o.sceneOpen);
        EXPECT_EQ(std::memcmp(&deviceView, &o.deviceView, sizeof(D3DMATRIX)), 0);
        EXPECT_EQ(std::memcmp(&deviceProjection, &o.deviceProjection, sizeof(D3DMATRIX)), 0);
        EXPECT_EQ(std::memcmp(&deviceViewport, &o.deviceViewport, sizeof(D3DVIEWPORT9)), 0);
        EXPECT_EQ(backBufferTarget, o.backBufferTarget);
    }
};

// Reads one texel of the face's top level as 32 raw bits. Rows are Pitch bytes apart, which may be
// more than the width times four, so texel (31, 2) lies at 2 * Pitch + 124. The step of four bytes
// requires a 32-bit format.
std::uint32_t cubeTexel(IDirect3DCubeTexture9* cube, int face, UINT x, UINT y)
{
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::uint32_t texel = 0;
    std::memcpy(&texel, static_cast<const BYTE*>(locked.pBits) + y * UINT(locked.Pitch) + x * 4, 4);
    cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    return texel;
}

std::uint32_t texel(IDirect3DTexture9* texture, UINT x, UINT y)
{
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::uint32_t value = 0;
    std::memcpy(&value, static_cast<const BYTE*>(locked.pBits) + y * UINT(locked.Pitch) + x * 4, 4);
    texture->UnlockRect(0);
    return value;
}

class EnvMapRenderTest : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        resetFrameState();
        // The queue is static and outlives a test, so generators queued earlier must not reach
        // this one.
        JEnvMapGen::resetQueue();
        JEnvMapGen::installRenderHook();
    }

    void TearDown() override
    {
        // The scene lets go first and then the fixture's own references, so that the nodes and
        // their device objects can go before the base class takes the device down.
        setSceneRoot(nullptr);
        map = nullptr;
        generator = nullptr;
        world = nullptr;
        sky = nullptr;
        JEnvMapGen::resetQueue();
        getRenderCoreHooks().renderEnvironmentMaps = nullptr;
        d3dx9test::setCreateRenderToEnvMapFails(false);
        resetFrameState();
        RenderFixture::TearDown();
    }

    // A world holding a generator (turned by pi/2 about x when asked) with
    // the sky box under it, as the scene root.
    void makeWorld(int size, int kind, bool turned = false)
    {
        world = new JGroup;
        generator = new JEnvMapGen(size, kind);
        if (turned) {
            D3DXMATRIX turn;
            D3DXMatrixRotationX(&turn, 1.5707964f);
            generator->setTransform(CMatrix(turn));
        }
        // A new box for each world, so its counters start at zero.
        sky = new CSkyBox;
        generator->addChild(sky.get());
        generator->attachChild(*sky);
        world->addChild(generator.get());
        world->attachChild(*generator);
        setSceneRoot(world);
    }

    // One engine frame; the sky box's renders in it.
    int frame()
    {
        // The counter runs on over frames, so the difference is what this frame drew: 6 for a
        // complete map, 0 when nothing was due.
        const int before = sky->renders;
        frameMove(16);
        renderFrame();
        return sky->renders - before;
    }

    // Takes the device through a loss. The targets must be gone before Reset, which Direct3D 9
    // refuses while DEFAULT-pool resources exist, and the second restoreDevice call lets the
    // engine build them again. A failed ASSERT leaves this helper but not the calling test.
    void loseAndReset()
    {
        restoreDevice(false);
        EXPECT_EQ(generator->getTarget2D(), nullptr);
        EXPECT_EQ(generator->getTargetCube(), nullptr);
        ASSERT_EQ(device->Reset(&params), D3D_OK) << "every DEFAULT-pool object was released";
        restoreDevice(true);
    }

    // Counted references beside those of the scene. To destroy a world inside a test, clear the
    // scene root, the generator and the world; the sky box stays readable through its own
    // reference.
    CRefPtr<JGroup> world;
    CRefPtr<JEnvMapGen> generator;
    CRefPtr<CSkyBox> sky;
    CRefPtr<JEnvMap> map;
};

} // namespace

TEST_F(EnvMapRenderTest, CubeFacesShowTheirSkyColourToTheEdges)
{
    startDevice();
    makeWorld(32, JEnvMapGen::KindCube);
    generator->getEnvMap(map);
    EXPECT_EQ(map->getValue(), nullptr) << "no target before the generator is validated";
    ASSERT_EQ(frame(), 6);

    IDirect3DCubeTexture9* cube = generator->getTargetCube();
    ASSERT_NE(cube, nullptr);
    D3DSURFACE_DESC desc{};
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Usage, D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(desc.Format, getBackBufferDesc().Format);
    // Checks the centre and the four corners of each 32 x 32 face. A face camera with a field of
    // view wider than 90 degrees would let a neighbouring colour into the corners, and a wrong
    // face order would change the centre.
    for (int face = 0; face < 6; ++face)
        for (auto [x, y] : {std::pair{16u, 16u}, {0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}})
            EXPECT_TRUE(colourNear(cubeTexel(cube, face, x, y), kFaceColours[face])) << "face " << face << " at " << x << "," << y;

    // The map holds the cube and was told of the new picture.
    EXPECT_FALSE(map->isValid());
    EXPECT_EQ(map->getValue().GetInterfacePtr(), static_cast<IDirect3DBaseTexture9*>(cube));
}

TEST_F(EnvMapRenderTest, ParabolicMapsLookAlongTheGeneratorsZ)
{
    struct Case {
        bool turned;
        // The sky expected along the generator's own +z, +x and +y. Unturned these are the +Z, +X
        // and +Y faces; turned, +z meets the -Y face (magenta) and +y the +Z face (blue), while x
        // stays as it was.
        D3DCOLOR centre, rimU, rimV;
    };
    // Turned by pi/2 about x, +z looks down, +y looks along +z.
    for (const Case c : {Case{false, kBlue, kRed, kWhite}, Case{true, kMagenta, kRed, kBlue}}) {
        SCOPED_TRACE(c.turned ? "turned" : "not turned");
        // The device stays up from the first case to the second, so it is started once.
        if (!isDeviceReset())
            startDevice();
        makeWorld(64, JEnvMapGen::KindParabolic, c.turned);
        ASSERT_EQ(frame(), 6);
        IDirect3DTexture9* map2d = generator->getTarget2D();
        ASSERT_NE(map2d, nullptr);
        D3DSURFACE_DESC desc{};
        map2d->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 64u);
        EXPECT_EQ(desc.Height, 64u);
        EXPECT_TRUE(colourNear(texel(map2d, 32, 32), c.centre));
        // Near the rim a paraboloid map looks almost at right angles to its axis. Column 63 of 64
        // has its centre at 63.5 / 32 - 1 = 0.984, which is nearly straight along +x. The next
        // check does the same for row 63, so v grows with +y.
        EXPECT_TRUE(colourNear(texel(map2d, 63, 32), c.rimU));
        EXPECT_TRUE(colourNear(texel(map2d, 32, 63), c.rimV));
        setSceneRoot(nullptr);
        generator = nullptr;
        world = nullptr;
    }
}

TEST_F(EnvMapRenderTest, RenderCountsFollowModeAndKind)
{
    struct Case {
        int kind, mode;
        // The sky box renders expected in three successive frames.
        int counts[3];
        bool intoBackBuffer;
    };
    // Mode 0 draws nothing, mode 1 draws in the first frame and then rests, and mode 2 draws in
    // every frame.
    const Case cases[] = {
        {JEnvMapGen::KindCube, 0, {0, 0, 0}, false},
        {JEnvMapGen::KindCube, 1, {6, 0, 0}, false},
        {JEnvMapGen::KindParabolic, 2, {6, 6, 6}, false},
        {JEnvMapGen::KindHemisphere, 1, {6, 0, 0}, false},
        {JEnvMapGen::KindSphere, 1, {6, 0, 0}, true}, // the face loop without a target
    };
    startDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " mode " + std::to_string(c.mode));
        makeWorld(32, c.kind);
        generator->setUpdateMode(c.mode);
        for (int expected : c.counts)
            EXPECT_EQ(frame(), expected);
        // All or nothing: a kind with a target must not touch the back buffer even once, and the
        // sphere must draw there every time.
        EXPECT_EQ(sky->backBufferRenders, c.intoBackBuffer ? sky->renders : 0);
        EXPECT_EQ(generator->getRenderer() != nullptr, c.mode == 2) << "only mode 2 keeps its renderer";
        setSceneRoot(nullptr);
        generator = nullptr;
        world = nullptr;
    }
}

TEST_F(EnvMapRenderTest, ALossArmsAOneShotMapAgainAndResetRemakesTheTargets)
{
    for (int kind : {JEnvMapGen::KindCube, JEnvMapGen::KindParabolic}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        if (!isDeviceReset())
            startDevice();
        makeWorld(32, kind);
        generator->getEnvMap(map);
        // The update mode is left as constructed, which draws once: six renders, then none until
        // something arms it again.
        EXPECT_EQ(frame(), 6);
        EXPECT_EQ(frame(), 0);
        loseAndReset();
        IDirect3DBaseTexture9* remade = kind == JEnvMapGen::KindCube
            ? static_cast<IDirect3DBaseTexture9*>(generator->getTargetCube())
            : static_cast<IDirect3DBaseTexture9*>(generator->getTarget2D());
        ASSERT_NE(remade, nullptr);
        // The map was handed out before the loss and now yields the new texture, so its holders
        // need not ask the generator again.
        EXPECT_EQ(map->getValue().GetInterfacePtr(), remade);
        EXPECT_EQ(frame(), 6);
        EXPECT_EQ(frame(), 0);
        map = nullptr;
        setSceneRoot(nullptr);
        generator = nullptr;
        world = nullptr;
    }
    // An every-frame generator keeps its renderer through the loss.
    makeWorld(32, JEnvMapGen::KindParabolic);
    generator->setUpdateMode(2);
    EXPECT_EQ(frame(), 6);
    loseAndReset();
    EXPECT_NE(generator->getRenderer(), nullptr);
    EXPECT_EQ(frame(), 6);
    EXPECT_TRUE(colourNear(texel(generator->getTarget2D(), 16, 16), kBlue));
}

TEST_F(EnvMapRenderTest, TheEngineStateIsPutBackAlsoWhenAChildThrows)
{
    startDevice();
    CRefPtr<JCamera> camera(new JCamera(0.8f, 1.0f, 1000.0f));
    // Moved off the origin so that state merely reset to defaults, instead of restored, would not
    // pass for the old state.
    camera->setTransform(CMatrix::createTranslation(D3DVECTOR{1, 2, 3}));
    camera->makeCurrent();
    makeWorld(32, JEnvMapGen::KindParabolic);
    generator->setUpdateMode(2);
    const CEngineState before = CEngineState::take(*device);
    ASSERT_EQ(before.camera, camera.get());

    EXPECT_EQ(frame(), 6);
    CEngineState::take(*device).expectEqual(before);

    sky->throws = true;
    // Kept outside the EXPECT_THROW, so the exception has to come from the render and not from the
    // move.
    frameMove(16);
    EXPECT_THROW(renderFrame(), std::runtime_error);
    CEngineState::take(*device).expectEqual(before);
    // The failed generator must not stay queued, or it would be waiting there before the next move
    // queues it afresh.
    EXPECT_EQ(JEnvMapGen::getQueuedCount(), 0u);

    sky->throws = false;
    EXPECT_EQ(frame(), 6) << "the next frame draws again";
    CEngineState::take(*device).expectEqual(before);
}

// The faces place the children in each face camera's space; the root
// drawn after them is placed in its own camera's space again, also for the
// transform owner the last face placed (both probes are in the world frame).
TEST_F(EnvMapRenderTest, WorldTransformsFollowTheFaceCamerasAndThenTheRootsCamera)
{
    startDevice();
    CRefPtr<JCamera> camera(new JCamera(0.8f, 1.0f, 1000.0f));
    camera->setTransform(CMatrix::createTranslation(D3DVECTOR{1, 2, 3}));
    camera->makeCurrent();
    makeWorld(32, JEnvMapGen::KindCube);
    CRefPtr<CWorldProbe> inside(new CWorldProbe), after(new CWorldProbe);
    generator->addChild(inside.get());
    generator->attachChild(*inside);
    world->addChild(after.get());
    world->attachChild(*after);

    // Counts the sky box alone. Six also shows that the root's own pass does not draw the
    // generator's children a seventh time.
    ASSERT_EQ(frame(), 6);
    EXPECT_EQ(inside->renders, 6);
    // The world frame seen by the last face camera (-z).
    D3DXMATRIX lastFace;
    // The generator stands at the origin, so the face camera does too, although the current camera
    // is at (1, 2, 3). A transform still relative to that camera would differ in its translation
    // row.
    const D3DXVECTOR3 eye(0, 0, 0), look(0, 0, -1), up(0, 1, 0);
    D3DXMatrixLookAtLH(&lastFace, &eye, &look, &up);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR((&inside->world._11)[k], (&lastFace._11)[k], 1e-5f) << k;
    EXPECT_EQ(after->renders, 1);
    // The probe sits in the world frame, so its camera-space transform is just the camera's
    // inverse world matrix. Had the last face's placement been kept for the same transform owner,
    // this would hold the -z view instead.
    EXPECT_EQ(CMatrix(after->world), camera->getInverseWorldMatrix()) << "the root's camera space";
}

TEST_F(EnvMapRenderTest, AFailingRendererIsAComErrorEPointer)
{
    startDevice();
    for (int kind : {JEnvMapGen::KindParabolic, JEnvMapGen::KindSphere}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        // Switched on before the world exists, so no renderer can have been created for it
        // earlier.
        d3dx9test::setCreateRenderToEnvMapFails(true);
        makeWorld(32, kind);
        const CEngineState before = CEngineState::take(*device);
        frameMove(16);
        // A try block rather than EXPECT_THROW, because the error code has to be looked at as
        // well. Any other exception type escapes and fails the test.
        try {
            renderFrame();
            ADD_FAILURE() << "no error";
        } catch (const _com_error& e) {
            EXPECT_EQ(e.Error(), E_POINTER);
        }
        CEngineState::take(*device).expectEqual(before);
        // The failure comes before the first face, so no child is drawn at all.
        EXPECT_EQ(sky->renders, 0);
        d3dx9test::setCreateRenderToEnvMapFails(false);
        setSceneRoot(nullptr);
        generator = nullptr;
        world = nullptr;
    }
}

TEST_F(EnvMapRenderTest, ARefusedRenderTargetFallsBackToAPlainTextureThatIsStillFilled)
{
    // Set before the device starts, so that every target of this test meets the refusal.
    d3d9test::setRenderTargetCreationFails(true);
    startDevice();
    makeWorld(32, JEnvMapGen::KindCube);
    ASSERT_EQ(frame(), 6);
    ASSERT_NE(generator->getTargetCube(), nullptr);
    D3DSURFACE_DESC desc{};
    generator->getTargetCube()->GetLevelDesc(0, &desc);
    // Usage 0 proves that the plain texture was taken; the colour checks below prove that the
    // picture still reached it.
    EXPECT_EQ(desc.Usage, 0u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    for (int face = 0; face < 6; ++face)
        EXPECT_TRUE(colourNear(cubeTexel(generator->getTargetCube(), face, 16, 16), kFaceColours[face])) << face;

    setSceneRoot(nullptr);
    generator = nullptr;
    world = nullptr;
    makeWorld(64, JEnvMapGen::KindParabolic);
    ASSERT_EQ(frame(), 6);
    ASSERT_NE(generator->getTarget2D(), nullptr);
    generator->getTarget2D()->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Usage, 0u);
    EXPECT_TRUE(colourNear(texel(generator->getTarget2D(), 32, 32), kBlue));
    EXPECT_TRUE(colourNear(texel(generator->getTarget2D(), 63, 32), kRed));
}

TEST_F(EnvMapRenderTest, AWorldGoneOrInvalidatedBeforeTheRenderIsNotDrawn)
{
    startDevice();
    // Released inside the frame move's aftermath: the queue forgets it.
    makeWorld(32, JEnvMapGen::KindCube);
    generator->setUpdateMode(2);
    EXPECT_EQ(frame(), 6);
    frameMove(16);
    EXPECT_EQ(JEnvMapGen::getQueuedCount(), 1u);
    // All three references have to go before the generator is destroyed, and its destruction takes
    // it out of the queue. Otherwise the render below would still find it there.
    setSceneRoot(nullptr);
    generator = nullptr;
    world = nullptr;
    EXPECT_EQ(JEnvMapGen::getQueuedCount(), 0u);
    renderFrame();
    EXPECT_EQ(sky->renders, 6);

    // Invalidated: not drawn in this frame; a one-shot render moves on to
    // the next one.
    makeWorld(32, JEnvMapGen::KindParabolic);
    EXPECT_EQ(frame(), 6);
    loseAndReset(); // arms the one-shot render again
    frameMove(16);
    // Falls between the move that queued the generator and the render that would draw it.
    world->markChanged();
    const int before = sky->renders;
    renderFrame();
    EXPECT_EQ(sky->renders, before);
    // The skipped frame did not use the one render up: the map is still due and is drawn here.
    EXPECT_EQ(frame(), 6);
}

// A frame that is run but not drawn (a headless player's frame) draws no
// sky into a one-shot map and does not use its one render up: the first
// drawn frame does, and only that one.
TEST_F(EnvMapRenderTest, AnUndrawnFrameLeavesTheOneShotRenderToTheFirstDrawnOne)
{
    startDevice();
    makeWorld(32, JEnvMapGen::KindParabolic);
    generator->getEnvMap(map);
    setDrawingSkipped(true);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(frame(), 0);
    setDrawingSkipped(false);
    // The two undrawn frames have neither spent the one-shot render nor saved it up twice: six
    // renders here, and none in the frame after.
    EXPECT_EQ(frame(), 6);
    EXPECT_TRUE(colourNear(texel(generator->getTarget2D(), 16, 16), kBlue));
    EXPECT_EQ(frame(), 0);
    // An every-frame map skips the undrawn frames too.
    generator->setUpdateMode(2);
    setDrawingSkipped(true);
    EXPECT_EQ(frame(), 0);
    setDrawingSkipped(false);
    EXPECT_EQ(frame(), 6);
}
