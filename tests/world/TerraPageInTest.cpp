// The page-in worker: one worker per changed, non-empty window, a change
// stops the running one within a page, missing tiles are skipped, and no
// worker outlives invalidate. A latch holds the worker before each page.
#include "engine/core/files/ResourceSystem.h"
#include "engine/world/terra/Terra.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Brak;

namespace {

// Holds the worker before every page until released (or until the worker
// is told to stop), counting the pages it let through.
class CLatch {
public:
    void install()
    {
        JTerra::pageInHooks().beforePage = [this](const std::atomic<bool>& stop) { pass(stop); };
    }
    void pass(const std::atomic<bool>& stop)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        changed.notify_all();
        while (!open && !stop.load())
            changed.wait_for(lock, std::chrono::milliseconds(1));
        --waiting;
        ++passed;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Waits until a worker stands at the latch.
    bool awaitWorker()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return waiting > 0; });
    }
    int getPassed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return passed;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    int passed = 0;
    bool open = false;
};

class TerraPageIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        JTerra::resetWorkspace();
        resetHooks();
        // 2 x 2 tiles; the tile at column 1, row 1 is missing in both maps.
        for (int tr = 0; tr < 2; ++tr)
            for (int tc = 0; tc < 2; ++tc) {
                if (tc == 1 && tr == 1)
                    continue;
                char elevation[64], eco[64];
                std::snprintf(elevation, sizeof elevation, "Terra/elevmap/%02d_%02d.raw", tc, tr);
                std::snprintf(eco, sizeof eco, "Terra/ecomap/e_%02d_%02d.raw", tc, tr);
                dir.write(elevation, std::string(512 * 512 * 2, '\1'));
                dir.write(eco, std::string(512 * 512, '\0'));
            }
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
        terrain = new JTerra();
        terrain->setTiled(true);
        terrain->setBounds(0, 0, 1024, 1024);
        terrain->setElevationMapFile("Terra/elevmap/%02d_%02d.raw");
        terrain->setEcoMapFile("Terra/ecomap/e_%02d_%02d.raw");
        terrain->makeCurrent();
    }
    void TearDown() override
    {
        terrain = nullptr;
        resetHooks();
        JTerra::resetWorkspace();
        shutdownResourceSystem();
    }
    static void resetHooks()
    {
        JTerra::CPageInHooks& hooks = JTerra::pageInHooks();
        hooks.beforePage = nullptr;
        hooks.started = 0;
        hooks.stopped = 0;
        hooks.failStart = false;
    }
    // Waits until the worker has ended by itself.
    bool awaitIdle()
    {
        for (int i = 0; i < 20000 && terrain->isPageInRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !terrain->isPageInRunning();
    }

    testsupport::TempDir dir;
    CRefPtr<JTerra> terrain;
};

TEST_F(TerraPageIn, AnUnchangedWindowStartsOneWorkerInAll)
{
    JTerra::CPageInHooks& hooks = JTerra::pageInHooks();
    for (int frame = 0; frame < 50; ++frame)
        terrain->requestPageIn(0, 0, 1, 1);
    EXPECT_TRUE(awaitIdle());
    for (int frame = 0; frame < 50; ++frame)
        terrain->requestPageIn(0, 0, 1, 1);
    EXPECT_EQ(hooks.started.load(), 1);
    terrain->requestPageIn(0, 0, 0, 0);
    EXPECT_EQ(hooks.started.load(), 2);
    terrain->setTiled(true); // invalidate joins
    EXPECT_EQ(hooks.stopped.load(), 2);
}

TEST_F(TerraPageIn, MissingTilesAreSkipped)
{
    terrain->requestPageIn(0, 0, 1, 1);
    const JTerra::CPageInRequest& request = terrain->getPageInRequest();
    // Three tiles present, each with its elevation and surface range.
    ASSERT_EQ(request.ranges.size(), 6u);
    EXPECT_EQ(request.ranges[0].second, 0x80000u);
    EXPECT_EQ(request.ranges[1].second, 0x40000u);
    EXPECT_EQ(request.ranges[0].first, JTerra::workspace().elevationTiles[0]);
    EXPECT_EQ(request.ranges[1].first, JTerra::workspace().ecoTiles[0]);
    EXPECT_EQ(request.ranges[4].first, JTerra::workspace().elevationTiles[32]);
    EXPECT_EQ(request.rowShift, 5);
    EXPECT_TRUE(awaitIdle());
    // Only the missing tile: a worker with nothing to touch.
    terrain->requestPageIn(1, 1, 1, 1);
    EXPECT_TRUE(request.ranges.empty());
    EXPECT_TRUE(awaitIdle());
}

TEST_F(TerraPageIn, AnEmptyWindowIsStoredAndStartsNothing)
{
    JTerra::CPageInHooks& hooks = JTerra::pageInHooks();
    const int empties[][4] = {{1, 0, 0, 1}, {0, 1, 1, 0}};
    for (const auto& w : empties) {
        terrain->requestPageIn(w[0], w[1], w[2], w[3]);
        const JTerra::CPageInRequest& r = terrain->getPageInRequest();
        EXPECT_EQ(r.column0, w[0]);
        EXPECT_EQ(r.row0, w[1]);
        EXPECT_EQ(r.column1, w[2]);
        EXPECT_EQ(r.row1, w[3]);
        EXPECT_FALSE(terrain->isPageInRunning());
    }
    EXPECT_EQ(hooks.started.load(), 0);
    terrain->requestPageIn(0, 0, 1, 1);
    EXPECT_EQ(hooks.started.load(), 1);
    EXPECT_TRUE(awaitIdle());
}

TEST_F(TerraPageIn, AChangeStopsTheRunningWorkerWithinOnePageBeforeTheNextStarts)
{
    CLatch latch;
    latch.install();
    JTerra::CPageInHooks& hooks = JTerra::pageInHooks();
    terrain->requestPageIn(0, 0, 1, 1);
    ASSERT_TRUE(latch.awaitWorker());
    const int before = latch.getPassed();
    terrain->requestPageIn(0, 0, 0, 0);
    // The first worker ended (joined) before the second started; it let at
    // most the page it was held at through.
    EXPECT_EQ(hooks.stopped.load(), 1);
    EXPECT_EQ(hooks.started.load(), 2);
    EXPECT_LE(latch.getPassed() - before, 1);
    ASSERT_TRUE(latch.awaitWorker());
    terrain->setTiled(true);
    EXPECT_FALSE(terrain->isPageInRunning());
    EXPECT_EQ(hooks.stopped.load(), 2);
}

TEST_F(TerraPageIn, InvalidateAndReleaseLeaveNoWorkerRunning)
{
    CLatch latch;
    latch.install();
    JTerra::CPageInHooks& hooks = JTerra::pageInHooks();
    terrain->requestPageIn(0, 0, 1, 1);
    ASSERT_TRUE(latch.awaitWorker());
    terrain->setBounds(0, 0, 1024, 1024); // invalidate
    EXPECT_FALSE(terrain->isPageInRunning());
    EXPECT_EQ(hooks.started.load(), hooks.stopped.load());

    terrain->makeCurrent();
    terrain->requestPageIn(0, 0, 0, 1);
    ASSERT_TRUE(latch.awaitWorker());
    terrain = nullptr; // the last reference
    EXPECT_EQ(hooks.started.load(), 2);
    EXPECT_EQ(hooks.stopped.load(), 2);
}

TEST_F(TerraPageIn, AFailedStartLeavesTheRequestIdle)
{
    JTerra::CPageInHooks& hooks = JTerra::pageInHooks();
    hooks.failStart = true;
    terrain->requestPageIn(0, 0, 1, 1);
    EXPECT_FALSE(terrain->isPageInRunning());
    EXPECT_EQ(hooks.started.load(), 0);
    // The same window again does nothing; a changed one starts a worker.
    hooks.failStart = false;
    terrain->requestPageIn(0, 0, 1, 1);
    EXPECT_EQ(hooks.started.load(), 0);
    terrain->requestPageIn(0, 0, 1, 0);
    EXPECT_EQ(hooks.started.load(), 1);
    EXPECT_TRUE(awaitIdle());
}

} // namespace
