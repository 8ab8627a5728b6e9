/*
 * Checks that errno values translate to Win32 error numbers, first as a plain lookup and then
 * through errno itself, where the number is both returned and left for GetLastError.
 */
#include "platform/win32/WinError.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(WinError, ErrnoMapsToTheWindowsNumbersShownInErrorTexts)
{
    const std::pair<int, DWORD> cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {EISDIR, 5},
                                           {EEXIST, 80}, {ENOMEM, 8}, {ENOSPC, 112}, {0, 0}};
    // EACCES, EPERM and EISDIR share one number, so the mapping cannot be turned back into an
    // errno; zero stays zero.
    for (auto [err, expected] : cases)
        EXPECT_EQ(win32ErrorFromErrno(err), expected) << err;
    // errno is the hidden input of the next call, so it has to be set directly before it.
    errno = ENOENT;
    EXPECT_EQ(setLastErrorFromErrno(), 2u);
    EXPECT_EQ(GetLastError(), 2u);
    static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4);
}
