// The flyover tool's command line (usage, bad values, a folder with nothing
// to mount) and its percentiles.
#include "tools/flyover/FlyoverScene.h"
#include "support/TempDir.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(FlyoverTool, CommandLineErrorsExitWithStatus2AndSayWhy)
{
    testsupport::TempDir empty;
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{}, 2, "usage: flyover"},
        {{"--frames", "0", "x"}, 2, "bad frame count \"0\""},
        {{"x", "--frames", "abc"}, 2, "bad frame count"},
        {{"x", "--size", "800"}, 2, "bad size \"800\""},
        {{"x", "--size", "800x0"}, 2, "bad size"},
        {{"x", "--size", "99999x600"}, 2, "bad size"},
        {{"x", "--shot-every", "5"}, 2, "usage: flyover"}, // no --out-prefix
        {{"x", "--out-prefix", "/tmp/p"}, 2, "usage: flyover"},
        {{"x", "--bogus"}, 2, "usage: flyover"},
        {{"x", "y"}, 2, "usage: flyover"},
        {{empty.path().string()}, 2, "has no Media"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(flyover::run(c.args, out, err), c.status) << err.str();
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
    std::ostringstream out, err;
    EXPECT_EQ(flyover::run({"--help"}, out, err), 0);
    EXPECT_NE(out.str().find("usage: flyover <game folder>"), std::string::npos);
}

// Frame times are the drawing's own: the flyover's device presents at once,
// where a viewer's waits for the display's retrace.
TEST(FlyoverTool, PresentsWithoutWaitingForTheRetrace)
{
    {
        viewer::CViewerDevice paced;
        paced.open("paced", 32, 24, true);
        EXPECT_EQ(SDL_GL_GetSwapInterval(), 1);
    }
    viewer::CViewerDevice timed;
    flyover::openTimedDevice(timed, 32, 24);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
}

TEST(FlyoverTool, PercentilesOfFrameTimes)
{
    EXPECT_EQ(flyover::percentile({}, 0.5), 0.0);
    EXPECT_EQ(flyover::percentile({7}, 0.95), 7.0);
    std::vector<double> times;
    for (int i = 100; i >= 1; --i)
        times.push_back(i);
    EXPECT_EQ(flyover::percentile(times, 0.5), 51.0);
    EXPECT_EQ(flyover::percentile(times, 0.95), 95.0);
    EXPECT_EQ(flyover::percentile(times, 1.0), 100.0);
}

} // namespace
