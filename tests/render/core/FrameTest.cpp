/*
 * Drives the per-frame update and render functions and the viewport arithmetic through gtest. The
 * frame tests install logging roots with setSceneRoot, run frameMove or renderFrame, and compare
 * the order of updates, hooks and destructions with an expected log. Scene root, dirty list, hooks
 * and counters are global, so the fixture resets the render core and frame state around its tests,
 * and clock and counter checks compare differences. The viewport tests are mostly tables of inputs
 * with worked pixel rectangles, colours or corners.
 */
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Engine.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Viewport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Brak;

namespace {

using Log = std::vector<std::string>;

// A root that logs its update (with the elapsed time) and its destruction,
// and runs an action during the update.
class CLoggedRoot : public JGroup {
public:
    // The log is held by reference, so it must outlive the root, including the moment when the
    // scene drops its last reference.
    CLoggedRoot(Log& log, std::string name) : log(log), name(std::move(name)) {}
    ~CLoggedRoot() override { log.push_back(name + " gone"); }
    void update() override
    {
        // The entry is written before the action runs, so a root that replaces itself is logged as
        // updated ahead of any "gone" entry.
        log.push_back(name + " update " + std::to_string(getFrameElapsed()));
        if (onUpdate)
            onUpdate();
    }
    Log& log;
    std::string name;
    // May stay empty, in which case the update only logs. The lambdas stored here capture raw
    // pointers and so add no reference to a root.
    std::function<void()> onUpdate;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Global state outlives a single test, so a root or dirty entry left by an earlier one
        // must not leak into this one.
        resetRenderCore();
        resetFrameState();
    }
    void TearDown() override
    {
        resetRenderCore();
        resetFrameState();
    }
};

TEST_F(FrameTest, WithoutRootOnlyTheClockMoves)
{
    // The starting values are read instead of assumed to be zero, so the test holds whatever ran
    // before: 16 + 17 adds 33 to the time and 2 to the frame count.
    const std::uint32_t time = getClock().getTime();
    const std::uint32_t frames = getClock().getFrameCount();
    frameMove(16);
    frameMove(17);
    EXPECT_EQ(getClock().getTime(), time + 33);
    EXPECT_EQ(getClock().getFrameCount(), frames + 2);
    // Outside an update the elapsed time reads -1; the logging root shows the real value while its
    // update runs.
    EXPECT_EQ(getFrameElapsed(), -1);
}

TEST_F(FrameTest, RootsInstalledDuringTheUpdateAreUpdatedInTheSameFrame)
{
    // Declared outside the inner block because the roots still write to it when they are
    // destroyed.
    Log log;
    {
        // Once this block ends, the scene holds the only reference to the first root, so replacing
        // it destroys it and logs "first gone".
        CRefPtr<CLoggedRoot> first(new CLoggedRoot(log, "first"));
        // The second and third roots start without an owner; the CRefPtr built inside a lambda
        // takes the first reference when the root is installed.
        CLoggedRoot* second = new CLoggedRoot(log, "second");
        CLoggedRoot* third = new CLoggedRoot(log, "third");
        first->onUpdate = [second] { setSceneRoot(CRefPtr<JNode>(second)); };
        second->onUpdate = [third] { setSceneRoot(CRefPtr<JNode>(third)); };
        setSceneRoot(CRefPtr<JNode>(first.get()));
    }
    frameMove(20);
    // One move of 20 updates three roots: the move repeats the update while the root keeps
    // changing, and the replaced root is gone before its successor is updated. The third has no
    // action, so the chain ends there.
    EXPECT_EQ(log, (Log{"first update 20", "first gone", "second update 20", "second gone", "third update 20"}));
    EXPECT_EQ(getFrameElapsed(), -1);

    // A root that re-installs itself is updated once.
    log.clear();
    CLoggedRoot* third = static_cast<CLoggedRoot*>(getSceneRoot().get());
    // Installing the same pointer again is no change of root, so the repeat stops after one
    // update. The capture is raw because a counted reference stored in the root's own function
    // would keep it alive for good.
    third->onUpdate = [third] { setSceneRoot(CRefPtr<JNode>(third)); };
    frameMove(5);
    EXPECT_EQ(log, (Log{"third update 5"}));
    setSceneRoot(nullptr);
    EXPECT_EQ(log.back(), "third gone");
}

TEST_F(FrameTest, ChangedValuesAreInvalidatedFromTheSecondFrameOn)
{
    CDependentObject value, dependent;
    value.setValid(true);
    dependent.setValid(true);
    // The link makes the dependent follow the value: invalidating the value below also clears the
    // dependent's flag, though only the value is queued.
    dependent.addTo(value);
    // Queued before the first move, which leaves the entry in place; the second move then finds it
    // and invalidates.
    addDirtyValue(value);
    frameMove(1);
    EXPECT_TRUE(value.isValid()) << "the walk starts after the first frame move";
    frameMove(1);
    EXPECT_FALSE(value.isValid());
    EXPECT_FALSE(dependent.isValid());

    // Valid again with no new entry, so a further invalidation could only come from an entry that
    // had stayed in the list.
    value.setValid(true);
    frameMove(1);
    EXPECT_TRUE(value.isValid()) << "the list was emptied";
    addDirtyValue(value);
    removeDirtyValue(value);
    frameMove(1);
    EXPECT_TRUE(value.isValid());
}

TEST_F(FrameTest, EngineSetsAndClearsTheRoot)
{
    Log log;
    {
        CRefPtr<JEngine> engine(new JEngine);
        // The engine installs the root in the scene. When the engine dies at the end of the block,
        // the scene root becomes null and the root's last reference goes with it.
        engine->setRoot(new CLoggedRoot(log, "root"));
        EXPECT_NE(getSceneRoot(), nullptr);
    }
    EXPECT_EQ(getSceneRoot(), nullptr);
    EXPECT_EQ(log, (Log{"root gone"}));
}

// Lets the captureless hooks and the render root reach the log of the running test. It must point
// to a live log before renderFrame is called.
Log* hookLog = nullptr;

class CRenderLoggedRoot : public JGroup {
public:
    void render(bool ownPath, IRenderContext& context) override
    {
        // Both arguments go into the text, so the expected "root own path" also proves that the
        // context does not sort.
        hookLog->push_back(std::string("root") + (ownPath ? " own path" : "") + (context.sorts() ? " sorted" : ""));
        EXPECT_EQ(getFrameElapsed(), -1);
    }
};

TEST_F(FrameTest, FrameRenderRunsItsStepsInOrder)
{
    Log log;
    hookLog = &log;
    CRenderCoreHooks& hooks = getRenderCoreHooks();
    // A copy taken before the hooks are overwritten; it is put back at the end, since the
    // reference above changes the global hooks themselves.
    const CRenderCoreHooks saved = hooks;
    hooks.renderEnvironmentMaps = [] { hookLog->push_back("environment maps"); };
    hooks.prepareSoundListener = [] { hookLog->push_back("listener"); };
    // Logs the counter from inside the hook: it still equals the stamp here and is one higher
    // after renderFrame, so it advances after the sounds step.
    hooks.updateSounds = [] { hookLog->push_back("sounds " + std::to_string(getRenderFrameCounter())); };
    setSceneRoot(CRefPtr<JNode>(new CRenderLoggedRoot));
    const std::uint32_t stamp = getRenderFrameCounter();
    renderFrame();
    // The root is drawn on its own path into the plain context.
    EXPECT_EQ(log, (Log{"environment maps", "listener", "root own path", "sounds " + std::to_string(stamp)}));
    EXPECT_EQ(getRenderFrameCounter(), stamp + 1);
    hooks = saved;
    hookLog = nullptr;
}

TEST(ViewportMathTest, ClearColourChannels)
{
    // Channels are clamped, scaled by 255 and rounded: 1.5 gives 255, 0.5 gives 127.5 and then
    // 128, -0.2 gives 0. The vector holds alpha last, the macro takes it first.
    EXPECT_EQ(clearColourOf(CVector4<float>(1.5f, 0.5f, -0.2f, 1.0f)), D3DCOLOR_ARGB(255, 255, 128, 0));
    EXPECT_EQ(clearColourOf(CVector4<float>(0.0f, 0.999f, 1.0f, 0.25f)), D3DCOLOR_ARGB(64, 0, 255, 255));
    // Ties go to even: 2/255 gives 2.5 -> 2, 3/255 gives 3.5 -> 4.
    EXPECT_EQ(clearColourOf(CVector4<float>(2.0f / 255.0f, 3.0f / 255.0f, 0.0f, 0.0f)), D3DCOLOR_ARGB(0, 2, 4, 0));
}

TEST(ViewportMathTest, RectanglesNarrowRoundAndClip)
{
    const D3DVIEWPORT9 screen{0, 0, 320, 240, 0.0f, 1.0f};
    // Corners run from -1 to 1 with y upwards, pixels run downwards. For (0.5, 0.5) to (1, 1) on
    // 320 x 240, x is 0.75 * 320 = 240, the width 80, y 0 and the height 60. In rows marked empty
    // the pixel columns are not read.
    struct {
        D3DVIEWPORT9 current;
        D3DXVECTOR2 low, high;
        bool empty;
        DWORD x, y, w, h;
    } const cases[] = {
        {screen, {-1, -1}, {1, 1}, false, 0, 0, 320, 240},
        {screen, {-0.5f, -0.5f}, {0.5f, 0.5f}, false, 80, 60, 160, 120},
        {screen, {0.5f, 0.5f}, {1, 1}, false, 240, 0, 80, 60},
        {{10, 20, 100, 50, 0, 1}, {0, 0}, {1, 1}, false, 60, 20, 50, 25},
        // Origin and size round separately, half pixels to even: 50.5 -> 50.
        {{0, 0, 101, 10, 0, 1}, {0, -1}, {1, 1}, false, 50, 0, 50, 10},
        // Off-screen corners are clipped to the viewport in force.
        {screen, {-2, -3}, {0, 1}, false, 0, 0, 160, 240},
        // Swapped or outside corners leave nothing to draw.
        {screen, {0.5f, 0.5f}, {-0.5f, -0.5f}, true, 0, 0, 0, 0},
        {screen, {1.5f, -1}, {2, 1}, true, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto r = viewportRectangle(c.current, c.low, c.high);
        const std::string where = std::to_string(c.low.x) + "," + std::to_string(c.low.y) + " .. " +
            std::to_string(c.high.x) + "," + std::to_string(c.high.y);
        // A mismatch ends the test here, so past the next check the rectangle exists and may be
        // dereferenced.
        ASSERT_EQ(!r, c.empty) << where;
        if (!r)
            continue;
        EXPECT_EQ(r->X, c.x) << where;
        EXPECT_EQ(r->Y, c.y) << where;
        EXPECT_EQ(r->Width, c.w) << where;
        EXPECT_EQ(r->Height, c.h) << where;
        EXPECT_EQ(r->MaxZ, c.current.MaxZ);
    }
}

// The corners are points in the viewport's frame: they go through its
// camera-space matrix and, with a camera current, the camera's projection.
TEST(ViewportMathTest, CornersGoThroughTheFrameAndTheCamera)
{
    // This test has no fixture, so it resets the core itself: the first rows need that no camera
    // is current.
    resetRenderCore();
    setViewportSize(320, 240);
    const D3DVIEWPORT9 screen{0, 0, 320, 240, 0.0f, 1.0f};
    // Returns the frame together with the viewport so that the caller keeps both alive while the
    // corner transform is computed.
    const auto framed = [](float x, float y, float z) {
        CRefPtr<JGroup> frame(new JGroup(CMatrix::createTranslation(D3DXVECTOR3(x, y, z))));
        CRefPtr<JViewport> viewport(new JViewport);
        frame->insertChildAt(viewport.get(), 0);
        return std::make_pair(frame, viewport);
    };
    // With the frame moved by 0.5, corners -0.5 to 0.5 become 0 to 1, which gives x 160 and width
    // 160. With the camera, x runs from -0.375 to 0.375, so the left edge is 0.625 / 2 * 320 = 100
    // and the width 120.
    struct Case {
        const char* name;
        bool camera;
        D3DXVECTOR3 at;
        D3DXVECTOR2 low, high;
        bool empty;
        DWORD x, y, w, h;
    } const cases[] = {
        {"identity frame", false, {0, 0, 0}, {-0.5f, -0.5f}, {0.5f, 0.5f}, false, 80, 60, 160, 120},
        {"translated frame", false, {0.5f, 0.5f, 0}, {-0.5f, -0.5f}, {0.5f, 0.5f}, false, 160, 0, 160, 120},
        {"translated frame, whole screen", false, {-1, 0, 0}, {0, -1}, {2, 1}, false, 0, 0, 320, 240},
        {"translated off screen", false, {3, 0, 0}, {-1, -1}, {1, 1}, true, 0, 0, 0, 0},
        // 90 degrees vertical, aspect 4:3: (x, y, 2) lands on (0.375 x, 0.5 y).
        {"camera, frame 2 ahead", true, {0, 0, 2}, {-1, -1}, {1, 1}, false, 100, 60, 120, 120},
        {"camera, frame 2 ahead and up", true, {0, 1, 2}, {-1, 0}, {1, 1}, false, 100, 0, 120, 60},
        {"camera, frame at the eye", true, {0, 0, 0}, {-1, -1}, {1, 1}, true, 0, 0, 0, 0},
    };
    CRefPtr<JCamera> camera(new JCamera(1.5707964f, 1, 100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A camera stays current for the rows that follow, so rows without one must come first in
        // the table.
        if (c.camera)
            camera->makeCurrent();
        const auto [frame, viewport] = framed(c.at.x, c.at.y, c.at.z);
        const auto r = viewportRectangle(screen, c.low, c.high, viewportCornerTransform(*viewport));
        ASSERT_EQ(!r, c.empty);
        if (r) {
            EXPECT_EQ(r->X, c.x);
            EXPECT_EQ(r->Y, c.y);
            EXPECT_EQ(r->Width, c.w);
            EXPECT_EQ(r->Height, c.h);
        }
    }
    resetRenderCore();
}

} // namespace

// A position and a size give the corners: min = position, max = position +
// size, whichever of the two is set first.
TEST(ViewportMathTest, PositionAndSizeGiveTheCorners)
{
    // The last row has a negative size: 10 - 4 = 6 and 20 - 8 = 12, so the maximum lies below the
    // minimum and the corners are not swapped.
    struct Case {
        D3DXVECTOR2 position, size;
        bool sizeFirst;
        D3DXVECTOR2 low, high;
    } const cases[] = {
        {{-1, -1}, {2, 2}, false, {-1, -1}, {1, 1}},
        {{648, 500}, {224, 170}, false, {648, 500}, {872, 670}},
        {{648, 500}, {224, 170}, true, {648, 500}, {872, 670}},
        {{0.25f, -0.5f}, {0, 0}, false, {0.25f, -0.5f}, {0.25f, -0.5f}},
        {{10, 20}, {-4, -8}, true, {10, 20}, {6, 12}},
    };
    for (const Case& c : cases) {
        CRefPtr<JViewport> viewport(new JViewport);
        // Setting the position second must move the maximum corner along and keep the size already
        // given.
        if (c.sizeFirst) {
            viewport->setSize(c.size);
            viewport->setPosition(c.position);
        } else {
            viewport->setPosition(c.position);
            viewport->setSize(c.size);
        }
        EXPECT_EQ(viewport->getMinCorner().x, c.low.x);
        EXPECT_EQ(viewport->getMinCorner().y, c.low.y);
        EXPECT_EQ(viewport->getMaxCorner().x, c.high.x);
        EXPECT_EQ(viewport->getMaxCorner().y, c.high.y);
    }
    // Only a position: the size is still the whole screen's.
    CRefPtr<JViewport> viewport(new JViewport);
    // A new viewport spans -1 to 1, a size of 2, so moving its minimum to 0 puts the maximum at 2.
    viewport->setPosition(D3DXVECTOR2(0, 0));
    EXPECT_EQ(viewport->getMaxCorner().x, 2.0f);
    EXPECT_EQ(viewport->getMaxCorner().y, 2.0f);
}
