// Tests that skip, fail and pass, for suite_skips.sh: never run as tests of
// their own.
#include <gtest/gtest.h>

TEST(Skips, First) { GTEST_SKIP() << "skipped on purpose"; }
TEST(Skips, Second) { GTEST_SKIP() << "skipped on purpose"; }
TEST(Fails, Only) { FAIL() << "failed on purpose"; }
TEST(SkipAndFail, Skips) { GTEST_SKIP() << "skipped on purpose"; }
TEST(SkipAndFail, Fails) { FAIL() << "failed on purpose"; }
TEST(SkipAndPass, Skips) { GTEST_SKIP() << "skipped on purpose"; }
TEST(SkipAndPass, Passes) { SUCCEED(); }
TEST(Split, Skips) { GTEST_SKIP() << "skipped on purpose"; }
TEST(Split, Fails) { FAIL() << "failed on purpose"; }
TEST(Split, Passes) { SUCCEED(); }
