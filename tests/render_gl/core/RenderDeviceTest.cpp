/*
 * Drives the render core through a device's life and checks what registered objects are told and
 * what the device is left holding. setDevice creates or drops, restoreDevice moves between lost
 * and reset, and both walk the notify registries while recording objects write the calls to a log
 * whose order is compared. Other tests read states, transforms and scene status straight back from
 * the device, which shows when the core skipped a call. The core's state outlives a test, so
 * entries are unregistered and changed settings put back before the test ends.
 */
#include "RenderFixture.h"

#include "engine/core/scene/ProgramExit.h"
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/TextureSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <functional>
#include <memory>

using namespace Brak;
using rendertest::CRecordingNotify;
using rendertest::RenderFixture;
using Log = std::vector<std::string>;

namespace {

class RenderDeviceTest : public RenderFixture {};

// Three objects at increasing addresses: a, b in registry 0, fx in 1.
struct CThree {
    explicit CThree(Log& log) : objects{{{log, "a"}, {log, "b"}, {log, "fx"}}} {}
    // Registers b, fx, a, deliberately out of address order, so a log that shows a before b proves
    // that the walk does not follow the order of registration.
    void registerAll()
    {
        registerDeviceNotify(&objects[1], 0);
        registerDeviceNotify(&objects[2], 1);
        registerDeviceNotify(&objects[0], 0);
    }
    // The registries hold pointers to these objects, so the entries must go before the array does.
    void unregisterAll()
    {
        unregisterDeviceNotify(&objects[0], 0);
        unregisterDeviceNotify(&objects[1], 0);
        unregisterDeviceNotify(&objects[2], 1);
    }
    std::array<CRecordingNotify, 3> objects;
};

// Create and reset visit registry 1 before registry 0, while lost and destroy visit 0 before 1.
// Within a registry both directions go by increasing address, so a precedes b either way.
TEST_F(RenderDeviceTest, RegistryOrderThroughTheDeviceLifecycle)
{
    Log log;
    CThree three(log);
    three.registerAll();
    EXPECT_TRUE(log.empty()) << "no device yet";

    setDevice(device);
    EXPECT_EQ(log, (Log{"fx create", "a create", "b create"}));
    log.clear();
    restoreDevice(true);
    // The repeated call finds the device already reset and tells nobody, so the log holds a single
    // round.
    restoreDevice(true);
    EXPECT_EQ(log, (Log{"fx reset", "a reset", "b reset"}));
    log.clear();
    restoreDevice(false);
    restoreDevice(false);
    EXPECT_EQ(log, (Log{"a lost", "b lost", "fx lost"}));
    log.clear();
    // Back to the reset state, so that dropping the device below has to send the losses before the
    // destroys.
    restoreDevice(true);
    log.clear();
    setDevice(nullptr);
    EXPECT_EQ(log, (Log{"a lost", "b lost", "fx lost", "a destroy", "b destroy", "fx destroy"}));
    EXPECT_EQ(getDevice(), nullptr);
    three.unregisterAll();
}

TEST_F(RenderDeviceTest, RegisteringWithALiveDeviceCatchesUpAndUnregisteringReleases)
{
    startDevice();
    Log log;
    CRecordingNotify object(log, "o");
    // The device is already created and reset, so registering makes up for both calls at once.
    registerDeviceNotify(&object, 0);
    EXPECT_EQ(log, (Log{"o create", "o reset"}));
    log.clear();
    // Unregistering mirrors that: the object is told of a loss and a destroy although the device
    // itself stays up.
    unregisterDeviceNotify(&object, 0);
    EXPECT_EQ(log, (Log{"o lost", "o destroy"}));
    log.clear();
    restoreDevice(false);
    restoreDevice(true);
    EXPECT_TRUE(log.empty()) << "no longer registered";

    // Lost device: create only.
    restoreDevice(false);
    registerDeviceNotify(&object, 0);
    EXPECT_EQ(log, (Log{"o create"}));
    unregisterDeviceNotify(&object, 0);
}

TEST_F(RenderDeviceTest, TeardownKeepsTheEntryButStillReleases)
{
    startDevice();
    Log log;
    CRecordingNotify object(log, "o");
    registerDeviceNotify(&object, 0);
    log.clear();
    // While the program is exiting, unregistering releases the object but leaves its entry in the
    // registry. The flag is cleared at once, as it would affect the later calls as well.
    setProgramExiting(true);
    unregisterDeviceNotify(&object, 0);
    setProgramExiting(false);
    EXPECT_EQ(log, (Log{"o lost", "o destroy"}));
    log.clear();
    restoreDevice(false);
    EXPECT_EQ(log, (Log{"o lost"})) << "the entry stayed";
    // With the flag off this really removes the entry, which would otherwise point at a dead
    // local.
    unregisterDeviceNotify(&object, 0);
}

// Fails to release when told to, in each way a release may be asked for.
struct CFailingRelease : CRecordingNotify {
    using CRecordingNotify::CRecordingNotify;
    // Logs before throwing, so the log shows that the call arrived even when it fails.
    void onLostDevice() override
    {
        CRecordingNotify::onLostDevice();
        if (fails)
            throw std::runtime_error(name + " lost");
    }
    void onDestroyDevice() override
    {
        CRecordingNotify::onDestroyDevice();
        if (fails)
            throw std::runtime_error(name + " destroy");
    }
    bool fails = false;
};

// Each way of releasing, with the object that fails first, between and
// last in the walk: every other object is still told, the device still
// goes, and the first failure is raised after.
TEST_F(RenderDeviceTest, AFailedReleaseKeepsNoOtherObjectFromItsRelease)
{
    Log log;
    // Increasing addresses: a, b, c in registry 0 in that order; fx in 1.
    std::array<CFailingRelease, 4> objects{{{log, "a"}, {log, "b"}, {log, "c"}, {log, "fx"}}};
    // Gives the message of the runtime_error that the release raised, or an empty string if it
    // raised none.
    const auto raised = [](const std::function<void()>& release) {
        try {
            release();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    const auto registerAll = [&] {
        // Index 3 is fx, which goes to registry 1; the others go to registry 0.
        for (std::size_t i = 0; i < objects.size(); ++i)
            registerDeviceNotify(&objects[i], i == 3 ? 1 : 0);
    };
    // Only a, b and c take a turn at failing; fx stays healthy and, being last in the release
    // walk, shows that the walk got past the failure.
    for (std::size_t failing = 0; failing < 3; ++failing) {
        CFailingRelease& bad = objects[failing];
        SCOPED_TRACE(bad.name);
        bad.fails = true;
        // Needed on each turn, because the previous one ended with no device.
        startDevice();
        registerAll();
        log.clear();
        // Both of the object's releases throw here, and the first message, the loss, is the one
        // that comes out.
        EXPECT_EQ(raised([&] { unregisterDeviceNotify(&bad, 0); }), bad.name + " lost");
        EXPECT_EQ(log, (Log{bad.name + " lost", bad.name + " destroy"})) << "destroyed though its loss failed";
        // The failed unregister still removed the entry, so the object is registered again for the
        // full walks below.
        registerDeviceNotify(&bad, 0);
        restoreDevice(true);
        log.clear();
        EXPECT_EQ(raised([] { restoreDevice(false); }), bad.name + " lost");
        EXPECT_EQ(log, (Log{"a lost", "b lost", "c lost", "fx lost"}));
        // Without this the device would still count as lost, and setDevice would have no losses to
        // send.
        restoreDevice(true);
        log.clear();
        // The failing object throws twice in this walk, once for the loss and once for the
        // destroy. All eight calls are still made, the device is gone, and only the earlier error
        // is raised.
        EXPECT_EQ(raised([] { setDevice(nullptr); }), bad.name + " lost");
        EXPECT_EQ(getDevice(), nullptr);
        EXPECT_EQ(log, (Log{"a lost", "b lost", "c lost", "fx lost", "a destroy", "b destroy", "c destroy", "fx destroy"}));
        // Switched off first, so these objects cannot throw out of the clean-up.
        bad.fails = false;
        for (std::size_t i = 0; i < objects.size(); ++i)
            unregisterDeviceNotify(&objects[i], i == 3 ? 1 : 0);
    }
}

// Takes itself out of registry 0 when destroyed, so destroying one during a walk changes the
// registry under that walk. It must be registered in no other registry.
struct CSelfUnregistering : CRecordingNotify {
    using CRecordingNotify::CRecordingNotify;
    // Runs while the CRecordingNotify base is still alive, so the release calls that unregistering
    // makes can still be logged.
    ~CSelfUnregistering() override { unregisterDeviceNotify(this, 0); }
};

// Releases its partner when lost, and registers a newcomer when reset.
class CMeddler : public CRecordingNotify {
public:
    using CRecordingNotify::CRecordingNotify;
    // Emptying the optional runs the partner's destructor, which unregisters it in the middle of
    // the lost walk. The partner pointer must be set before any loss.
    void onLostDevice() override
    {
        CRecordingNotify::onLostDevice();
        partner->reset();
    }
    void onResetDevice() override
    {
        CRecordingNotify::onResetDevice();
        // Only the first reset makes a newcomer; later ones would otherwise replace the registered
        // one.
        if (!newcomer) {
            newcomer = std::make_unique<CSelfUnregistering>(log, "new");
            registerDeviceNotify(newcomer.get(), 0);
        }
    }
    // Points at the optional rather than the object inside, so that the meddler can end the
    // partner's life and the test can see it empty.
    std::optional<CSelfUnregistering>* partner = nullptr;
    std::unique_ptr<CSelfUnregistering> newcomer;
};

TEST_F(RenderDeviceTest, NotificationsMayRegisterAndReleaseOthers)
{
    setDevice(device);
    Log log;
    // The partner sits after the meddler, so the walk reaches it later.
    struct {
        // Members are laid out in declaration order, so the partner has the higher address and
        // comes later in a walk by address.
        CMeddler meddler;
        std::optional<CSelfUnregistering> partner;
    } pair{{log, "m"}, std::nullopt};
    pair.partner.emplace(log, "p");
    pair.meddler.partner = &pair.partner;
    registerDeviceNotify(&pair.meddler, 0);
    registerDeviceNotify(&*pair.partner, 0);
    log.clear();

    // The meddler registers the newcomer during this walk. Registering brings it up to date by
    // itself, so a second reset from the walk would show as a count of 2.
    restoreDevice(true);
    EXPECT_EQ(std::count(log.begin(), log.end(), "new create"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "new reset"), 1) << "caught up once, not again by the walk";
    log.clear();

    restoreDevice(false);
    EXPECT_FALSE(pair.partner.has_value());
    // The newcomer lives on the heap, so its address may fall before or after the meddler's. Its
    // place in the log is not fixed and is left out of the comparison.
    log.erase(std::remove(log.begin(), log.end(), "new lost"), log.end());
    // The partner gets its destroy with no loss before it, from its own unregistering, and the
    // walk then passes over its removed entry.
    EXPECT_EQ(log, (Log{"m lost", "p destroy"})) << "the released partner is skipped";
    unregisterDeviceNotify(&pair.meddler, 0);
    // Destroying the newcomer also unregisters it, while the log it writes to still exists.
    pair.meddler.newcomer.reset();
}

TEST_F(RenderDeviceTest, ResetSetsTheDefaultStates)
{
    startDevice();
    struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } const renderStates[] = {
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_ALPHAFUNC, 7},
        {D3DRS_ALPHAREF, 96},
        {D3DRS_SRCBLEND, 5},
        {D3DRS_DESTBLEND, 6},
        {D3DRS_DITHERENABLE, TRUE},
        {D3DRS_SPECULARENABLE, TRUE},
        {D3DRS_NORMALIZENORMALS, FALSE},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1},
    };
    for (const auto& expected : renderStates) {
        // Starts from a value that no row expects, so a query that writes nothing fails the check.
        DWORD value = 0xDEAD;
        device->GetRenderState(expected.state, &value);
        EXPECT_EQ(value, expected.value) << "render state " << expected.state;
    }
    DWORD op = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    // MODULATE2X doubles the product of its two arguments, so 0.5 times 1.0 comes out as 1.0;
    // alpha uses the plain product.
    EXPECT_EQ(op, DWORD(D3DTOP_MODULATE2X));
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &op);
    EXPECT_EQ(op, DWORD(D3DTOP_MODULATE));

    // Filters follow the capabilities: anisotropic > linear > point.
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    const DWORD f = caps.TextureFilterCaps;
    const DWORD minFilter = (f & D3DPTFILTERCAPS_MINFANISOTROPIC) ? D3DTEXF_ANISOTROPIC
        : (f & D3DPTFILTERCAPS_MINFLINEAR)                        ? D3DTEXF_LINEAR
                                                                  : D3DTEXF_POINT;
    const DWORD mipFilter = (f & D3DPTFILTERCAPS_MIPFLINEAR) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    EXPECT_EQ(DWORD(getDefaultMinFilter()), minFilter);
    EXPECT_EQ(DWORD(getDefaultMipFilter()), mipFilter);
    // Looking at sampler 7 as well as 0 shows that the defaults are not limited to the first
    // sampler.
    for (DWORD sampler : {0u, 7u}) {
        DWORD value = 0;
        device->GetSamplerState(sampler, D3DSAMP_MINFILTER, &value);
        EXPECT_EQ(value, minFilter);
        device->GetSamplerState(sampler, D3DSAMP_MIPFILTER, &value);
        EXPECT_EQ(value, mipFilter);
        for (auto address : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW}) {
            device->GetSamplerState(sampler, address, &value);
            EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));
        }
        device->GetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, &value);
        EXPECT_EQ(value, caps.MaxAnisotropy);
    }
    EXPECT_EQ(getCullCCW(), (caps.PrimitiveMiscCaps & D3DPMISCCAPS_CULLCCW) ? D3DCULL_CCW : D3DCULL_NONE);

    // Buffers and viewport as the device has them (D24S8 depth).
    EXPECT_EQ(getBackBufferDesc().Width, kWidth);
    // The smallest step of a 24-bit depth buffer, 2 to the power -24, or about 6e-8.
    EXPECT_EQ(getDepthResolution(), std::ldexp(1.0f, -24));
    EXPECT_EQ(getViewport().Width, kWidth);
    EXPECT_EQ(getViewport().Height, kHeight);
    EXPECT_EQ(getViewportWidth(), kWidth) << "cameras see the viewport";
}

TEST_F(RenderDeviceTest, SceneOpensOncePerFrame)
{
    startDevice();
    EXPECT_EQ(beginScene(), D3D_OK);
    EXPECT_EQ(beginScene(), D3D_OK);
    EXPECT_TRUE(isSceneOpen());
    // Direct3D refuses a nested BeginScene. The second beginScene above returned D3D_OK, so it
    // cannot have reached the device.
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL) << "the device's scene is open";
    endScene();
    EXPECT_FALSE(isSceneOpen());
    endScene();
    // The device refuses an EndScene without an open scene, which shows that the scene was really
    // closed.
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL) << "EndScene ran once";
}

TEST_F(RenderDeviceTest, SameDeviceChangesNothingAndNoDeviceRaises)
{
    startDevice();
    Log log;
    CRecordingNotify object(log, "o");
    registerDeviceNotify(&object, 0);
    log.clear();
    // Handing over the current device again must not lose or recreate anything, so the log stays
    // empty and the device still counts as reset.
    setDevice(device);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(isDeviceReset());

    setDevice(nullptr);
    EXPECT_EQ(log, (Log{"o lost", "o destroy"}));
    EXPECT_EQ(getDevice(), nullptr);
    EXPECT_FALSE(isDeviceReset());
    EXPECT_EQ(getQuadCapacity(), 0u);
    // With no device these raise instead of returning something empty, whereas getDevice and
    // getQuadCapacity above simply report null and 0.
    EXPECT_ANY_THROW(getSprite());
    EXPECT_ANY_THROW(getBackBufferDesc());
    EXPECT_ANY_THROW(beginScene());
    unregisterDeviceNotify(&object, 0);
}

TEST_F(RenderDeviceTest, FogDensityIsSetAndRemembered)
{
    startDevice();
    setFogDensity(0.25f);
    EXPECT_EQ(getFogDensity(), 0.25f);
    DWORD bits = 0;
    device->GetRenderState(D3DRS_FOGDENSITY, &bits);
    float value = 0;
    // Render states are DWORDs, so the density travels as the float's bit pattern. 0.25f is
    // 0x3E800000; converting that number instead of copying its bits would give 1048576000.
    std::memcpy(&value, &bits, sizeof(value));
    EXPECT_EQ(value, 0.25f);
}

TEST_F(RenderDeviceTest, AutoGeneratedMipmapsNeedTheSettingAndTheCaps)
{
    startDevice();
    getTextureSettings().autoGenMipMaps = false;
    UINT w = 64, h = 64, levels = 5;
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    // D3DOK_NOAUTOGEN is a success code: the texture can be made, but its mipmaps will not be
    // generated.
    EXPECT_EQ(checkTextureRequirements(&w, &h, &levels, D3DUSAGE_AUTOGENMIPMAP, &format, D3DPOOL_MANAGED), D3DOK_NOAUTOGEN);

    getTextureSettings().autoGenMipMaps = true;
    const HRESULT hr = checkTextureRequirements(&w, &h, &levels, D3DUSAGE_AUTOGENMIPMAP, &format, D3DPOOL_MANAGED);
    if (getDeviceCaps().Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) {
        // The capability alone is not enough, since the format may still be turned down; the level
        // count is checked only when generation was granted.
        if (hr != D3DOK_NOAUTOGEN) {
            EXPECT_EQ(levels, 0u) << "all levels";
        }
    } else {
        EXPECT_EQ(hr, D3DOK_NOAUTOGEN);
    }
    // The settings outlive this test, so the option is switched off again.
    getTextureSettings().autoGenMipMaps = false;

    // The call above may have changed levels, so it is set again. Without the usage flag a valid
    // count is kept: a 64x64 texture can have up to 7 levels.
    levels = 3;
    EXPECT_EQ(checkTextureRequirements(&w, &h, &levels, 0, &format, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(levels, 3u);
}

TEST_F(RenderDeviceTest, FailedCallsThrowTheErrorName)
{
    try {
        // A failure code must throw, so reaching the next line is itself an error. A success code
        // is handed back, as the last check shows.
        checkDirectX(D3DERR_INVALIDCALL);
        FAIL() << "no exception";
    } catch (const CDirectX_Exception& e) {
        EXPECT_STREQ(e.what(), "D3DERR_INVALIDCALL");
        EXPECT_EQ(e.getResult(), D3DERR_INVALIDCALL);
    }
    EXPECT_EQ(checkDirectX(D3D_OK), D3D_OK);
}

} // namespace

#include "engine/render/core/DeviceEnumeration.h"

namespace {

TEST_F(RenderDeviceTest, EnumeratesTheHeadlessAdapter)
{
    const UINT count = enumerateDevices(*d3d);
    ASSERT_GE(count, 1u);
    const CD3DAdapterInfo& adapter = getAdapterList()[0];
    ASSERT_FALSE(adapter.devices.empty());
    EXPECT_EQ(adapter.devices[0].name, "HAL");
    for (const CD3DDeviceInfo& info : adapter.devices) {
        for (std::size_t i = 0; i < info.modes.size(); ++i) {
            const CD3DModeInfo& mode = info.modes[i];
            EXPECT_GE(mode.width, 640u);
            EXPECT_GE(mode.height, 400u);
            EXPECT_NE(mode.depthStencilFormat, D3DFMT_UNKNOWN);
            EXPECT_FALSE(mode.behaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING);
            if (i > 0) {
                const CD3DModeInfo& before = info.modes[i - 1];
                // Modes are sorted by falling format value, then rising width, then rising height:
                // 640x480 comes before 800x600 in the same format. The comparison is strict, so
                // two neighbours with equal format and size would fail.
                EXPECT_TRUE(before.format > mode.format || (before.format == mode.format &&
                    (before.width < mode.width || (before.width == mode.width && before.height < mode.height))));
            }
        }
    }
    // No result is checked; the test only asks that default settings can be matched without an
    // exception.
    selectDevice(getAdapterList(), count, CDeviceSettings{});
}

} // namespace

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"

namespace {

TEST_F(RenderDeviceTest, WorldTransformIsSetOnlyWhenItChanges)
{
    startDevice();
    CRefPtr<JNode> node(new JNode(CMatrix::createTranslation(CVector3<float>(1, 2, 3))));
    applyWorldTransform(node.get());
    D3DMATRIX world{};
    device->GetTransform(D3DTS_WORLD, &world);
    // Translation sits in the fourth row, so _41, _42 and _43 are x, y and z.
    EXPECT_EQ(world._42, 2.0f);
    EXPECT_EQ(getAppliedFrame(), node.get());
    EXPECT_TRUE(isWorldTransformFromFrame());

    // Set behind the core's back: an unchanged matrix is not set again, a
    // forgotten one is.
    const CMatrix identity = CMatrix::identity();
    device->SetTransform(D3DTS_WORLD, &identity);
    applyWorldTransform(node.get());
    device->GetTransform(D3DTS_WORLD, &world);
    // Still the identity set directly on the device: the core remembers this frame as applied and
    // skips the call.
    EXPECT_EQ(world._42, 0.0f);
    // Dropping the memory forces the next apply through to the device, so y is 2 again.
    forgetWorldTransform();
    EXPECT_EQ(getAppliedFrame(), nullptr);
    EXPECT_FALSE(isWorldTransformFromFrame()) << "nothing set";
    applyWorldTransform(node.get());
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world._42, 2.0f);

    // Another node placed by the same frame: not set again.
    CRefPtr<JGroup> holder(new JGroup(CMatrix::createTranslation(CVector3<float>(0, 4, 0))));
    // Neither node is given a matrix, so both are placed by the holder, which is what
    // getAppliedFrame then reports.
    CRefPtr<JNode> first(new JNode()), second(new JNode());
    holder->insertChildAt(first.get(), 0);
    holder->insertChildAt(second.get(), 1);
    applyWorldTransform(first.get());
    EXPECT_EQ(getAppliedFrame(), holder.get());
    // Overwrites the device's matrix so that a skipped call shows as y = 0 and a repeated one as y
    // = 4.
    device->SetTransform(D3DTS_WORLD, &identity);
    applyWorldTransform(second.get());
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world._42, 0.0f) << "same transform owner: the device is left alone";
    // After an explicit matrix the same owner is set again.
    const CMatrix explicitMatrix = CMatrix::createTranslation(CVector3<float>(0, 7, 0));
    // An explicit matrix clears the remembered owner, so the same node has to be applied again
    // although its own frame did not change.
    setWorldMatrix(&explicitMatrix);
    EXPECT_EQ(getAppliedFrame(), nullptr);
    EXPECT_FALSE(isWorldTransformFromFrame()) << "a plain matrix";
    applyWorldTransform(second.get());
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world._42, 4.0f);

    setWorldMatrix(nullptr);
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world._42, 0.0f);
    EXPECT_TRUE(isWorldTransformFromFrame()) << "the identity: the camera's frame";
    applyWorldTransform(nullptr);
    EXPECT_EQ(getAppliedFrame(), nullptr);
    EXPECT_TRUE(isWorldTransformFromFrame()) << "the world frame";
}

// Drawing is camera-relative: the device view stays the identity and a
// node's world transform is its camera-space matrix.
TEST_F(RenderDeviceTest, CurrentCameraSetsProjectionAndCameraSpaceWorlds)
{
    startDevice();
    CRefPtr<JGroup> holder(new JGroup(CMatrix::createTranslation(CVector3<float>(0, 0, -5))));
    CRefPtr<JCamera> camera(new JCamera(1.0f, 1.0f, 100.0f));
    holder->insertChildAt(camera.get(), 0);
    camera->makeCurrent();
    D3DMATRIX view{}, projection{}, world{};
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    EXPECT_EQ(CMatrix(view), CMatrix::identity());
    EXPECT_EQ(CMatrix(projection), camera->getProjectionMatrix());
    // The camera stands at z = -5 and the view is the inverse of its placement, so it moves things
    // by +5.
    EXPECT_EQ(getViewMatrix()._43, 5.0f) << "the engine keeps the view";

    CRefPtr<JNode> node(new JNode(CMatrix::createTranslation(CVector3<float>(1, 0, 0))));
    applyWorldTransform(node.get());
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world._41, 1.0f);
    // Seen from z = -5, a node at z = 0 lies 0 - (-5) = 5 ahead; x stays 1.
    EXPECT_EQ(world._43, 5.0f);
    applyWorldTransform(camera.get());
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(CMatrix(world), CMatrix::identity()) << "the camera's own frame";
    // The camera is placed by its holder, so the holder is the owner recorded.
    EXPECT_EQ(getAppliedFrame(), holder.get());
    applyWorldTransform(nullptr);
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(world._43, 5.0f) << "the world frame is the view";

    // Another camera in the same frame: the node is placed again for it.
    applyWorldTransform(node.get());
    CRefPtr<JGroup> otherHolder(new JGroup(CMatrix::createTranslation(CVector3<float>(0, 0, -9))));
    CRefPtr<JCamera> other(new JCamera(1.0f, 1.0f, 100.0f));
    otherHolder->insertChildAt(other.get(), 0);
    other->makeCurrent();
    applyWorldTransform(node.get());
    device->GetTransform(D3DTS_WORLD, &world);
    // The second camera stands at z = -9, so the same node is now 0 - (-9) = 9 ahead. A skipped
    // call would have left 5.
    EXPECT_EQ(world._43, 9.0f);

    // An explicit matrix has no owner: the next node sets its own again.
    const CMatrix explicitMatrix = CMatrix::createTranslation(CVector3<float>(0, 7, 0));
    setWorldMatrix(&explicitMatrix);
    EXPECT_EQ(getAppliedFrame(), nullptr);
    applyWorldTransform(node.get());
    device->GetTransform(D3DTS_WORLD, &world);
    // The explicit matrix had y = 7 and no z, so 0 and 9 show that the node's own placement
    // replaced it.
    EXPECT_EQ(world._42, 0.0f);
    EXPECT_EQ(world._43, 9.0f);
    // Null is the identity, owned by the camera's frame.
    setWorldMatrix(nullptr);
    EXPECT_EQ(getAppliedFrame(), otherHolder.get());
}

} // namespace
