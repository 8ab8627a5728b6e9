#include "platform/win32/System.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Points the saved standard error at a file for the test's duration.
class CapturedError {
public:
    CapturedError()
    {
        path = std::filesystem::temp_directory_path() / ("brak-stderr-" + std::to_string(::getpid()));
        platform::saveOriginalStandardError();
        saved = ::dup(platform::originalStandardError());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, platform::originalStandardError());
        ::close(fd);
    }
    ~CapturedError()
    {
        ::dup2(saved, platform::originalStandardError());
        ::close(saved);
        std::filesystem::remove(path);
    }
    std::string text() const
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path path;
    int saved;
};

TEST(System, HeadlessMessageBoxesAnswerAtOnceAndWriteToTheOriginalStandardError)
{
    ASSERT_TRUE(platform::isHeadless()) << "tests run with SDL's offscreen driver";
    CapturedError captured;
    EXPECT_EQ(MessageBoxA(nullptr, "Boom\r\nDo you wish to debug?", "Unhandled Exception!", MB_YESNO | MB_ICONERROR),
              IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Done", "Note", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Retry", MB_RETRYCANCEL), IDCANCEL);
    OutputDebugStringA("debug line\n");
    EXPECT_EQ(captured.text(),
              "Unhandled Exception!: Boom\r\nDo you wish to debug?\nNote: Done\nRetry: Again?\ndebug line\n");
}

TEST(System, HandlerReplacesTheBox)
{
    std::string seen;
    platform::setMessageBoxHandler([&](const std::string& text, const std::string& caption, UINT type) {
        seen = caption + "|" + text + "|" + std::to_string(type);
        return IDYES;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO), IDYES);
    platform::setMessageBoxHandler({});
    EXPECT_EQ(seen, "c|t|4");
}

TEST(System, ProgramFileAndFolder)
{
    char name[8];
    const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
    EXPECT_EQ(length, 7u) << "truncated to the buffer";
    EXPECT_EQ(name[7], '\0');
    const std::string folder = platform::programFolder();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "test_platform")) << folder;
}

} // namespace
