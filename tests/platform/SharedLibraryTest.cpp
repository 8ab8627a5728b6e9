// Libraries opened at run time: a found library and function, and the
// errors that name what is missing.
#include "platform/win32/SharedLibrary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SharedLibrary, BindsTheFunctionsOfALoadedLibrary)
{
    platform::CSharedLibrary libc("libc.so.6");
    pid_t (*getProcessId)() = nullptr;
    libc.bind(getProcessId, "getpid");
    ASSERT_TRUE(libc.ok()) << libc.error();
    ASSERT_NE(getProcessId, nullptr);
    EXPECT_EQ(getProcessId(), ::getpid());
    EXPECT_EQ(libc.soname(), "libc.so.6");
}

TEST(SharedLibrary, AMissingLibraryOrFunctionIsAnErrorNamingIt)
{
    struct Case {
        const char* soname;
        const char* function;
        const char* named;
    } cases[] = {
        {"libbrak-not-installed.so.3", "anything", "cannot load libbrak-not-installed.so.3: "},
        {"libc.so.6", "brak_no_such_function", "cannot load libc.so.6: it has no function brak_no_such_function"},
        {"", "getpid", "no name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soname);
        platform::CSharedLibrary library(c.soname);
        void (*function)() = reinterpret_cast<void (*)()>(1);
        library.bind(function, c.function);
        EXPECT_FALSE(library.ok());
        EXPECT_EQ(function, nullptr);
        EXPECT_TRUE(contains(library.error(), c.named)) << library.error();
        EXPECT_EQ(library.error().find('\n'), std::string::npos) << "one line";
    }
}

TEST(SharedLibrary, EachErrorIsReportedOnce)
{
    testing::internal::CaptureStderr();
    platform::reportLibraryError("cannot load libbrak-a.so.1: gone");
    platform::reportLibraryError("cannot load libbrak-a.so.1: gone");
    platform::reportLibraryError("cannot load libbrak-b.so.1: gone");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot load libbrak-a.so.1: gone\ncannot load libbrak-b.so.1: gone\n");
}

} // namespace
