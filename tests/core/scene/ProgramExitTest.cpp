// exit() while a program-exit guard lives on the calling thread (the game
// running) ends the process with exit()'s code before any static object is
// destroyed; once the guard has gone (the ordered end), exit() destroys
// them as usual. Each case in a child process.
#include "engine/core/scene/ProgramExit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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
        bool destroyed;
    } cases[] = {
        {"guarded", true, false},
        {"the guard gone", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // Made after the guard's thread object, so destroyed before it
            // would run, were it not for the guard.
            { const Brak::CProgramExitGuard earlier; }
            static CDestroyMark mark;
            mark.fd = fds[1];
            if (c.guarded) {
                const Brak::CProgramExitGuard guard;
                std::exit(7);
            }
            std::exit(7);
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

} // namespace
