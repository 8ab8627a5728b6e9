// exit() while a program-exit guard lives (the game running), on the
// guard's thread or on another one, ends the process with exit()'s code
// before any static object is destroyed; once the guard has gone (the
// ordered end), exit() destroys them as usual. Each case in a child process.
// A request to quit from outside held by the game waits only while frames
// run, and only for a few seconds. A request thrown at a load is on its
// way to the end until the end takes it.
#include "engine/core/scene/ProgramExit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Writes one byte into its pipe when destroyed.
struct CDestroyMark {
    int fd = -1;
    ~CDestroyMark()
    {
        if (fd >= 0)
            [[maybe_unused]] const ssize_t written = ::write(fd, "d", 1);
    }
};

TEST(ProgramExit, AnExitWhileGuardedDestroysNoStaticObject)
{
    const struct {
        const char* name;
        bool guarded;
        bool onAnotherThread; // exit() on a thread the guard's has started
        bool destroyed;
    } cases[] = {
        {"guarded", true, false, false},
        {"guarded, on another thread", true, true, false},
        {"the guard gone", false, false, true},
        {"the guard gone, on another thread", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // A guard gone leaves none behind.
            { const Brak::CProgramExitGuard earlier; }
            static CDestroyMark mark;
            mark.fd = fds[1];
            const auto end = [&c] {
                if (!c.onAnotherThread)
                    std::exit(7);
                std::thread([] { std::exit(7); }).join();
            };
            if (c.guarded) {
                const Brak::CProgramExitGuard guard;
                end();
            }
            end();
        }
        ::close(fds[1]);
        int raw = 0;
        ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
        char byte = 0;
        const bool marked = ::read(fds[0], &byte, 1) == 1;
        ::close(fds[0]);
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 7);
        EXPECT_EQ(marked, c.destroyed);
    }
}

// A held request from outside: refused while frames run, for the hold's
// limit from the request; taken at once where no frame runs.
TEST(ProgramExit, AHeldRequestIsTakenWhereNoFrameRunsOrOnceItsTimeIsUp)
{
    using Clock = std::chrono::steady_clock;
    const struct CRestore {
        ~CRestore()
        {
            Brak::holdTermination(false);
            Brak::takeTerminationRequest();
        }
    } restore;

    Brak::holdTermination(true);
    Brak::requestTermination();
    EXPECT_FALSE(Brak::takeTerminationRequest());
    EXPECT_TRUE(Brak::takeTerminationRequest(true));
    EXPECT_FALSE(Brak::terminationRequested());

    const Clock::time_point start = Clock::now();
    Brak::requestTermination();
    const auto limit = std::chrono::milliseconds(Brak::kTerminationHoldLimitMs);
    while (!Brak::takeTerminationRequest() && Clock::now() - start < 4 * limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto waited = Clock::now() - start;
    EXPECT_FALSE(Brak::terminationRequested());
    // The request's time is kept in whole milliseconds.
    EXPECT_GE(waited, limit - std::chrono::milliseconds(1));
    EXPECT_LT(waited, 2 * limit);
    EXPECT_TRUE(Brak::terminationHeld());
}

TEST(ProgramExit, AThrownRequestUnwindsUntilItIsTaken)
{
    const struct CRestore {
        ~CRestore() { Brak::takeTerminationRequest(); }
    } restore;
    Brak::setTerminationThread();

    EXPECT_FALSE(Brak::terminationUnwinding());
    Brak::requestTermination();
    EXPECT_FALSE(Brak::terminationUnwinding());
    EXPECT_THROW(Brak::checkTermination(), Brak::CTerminationRequested);
    EXPECT_TRUE(Brak::terminationUnwinding());
    // The clean-up on the way out opens files: no second throw.
    EXPECT_NO_THROW(Brak::checkTermination());
    EXPECT_TRUE(Brak::terminationUnwinding());
    EXPECT_TRUE(Brak::takeTerminationRequest());
    EXPECT_FALSE(Brak::terminationUnwinding());
}

} // namespace
