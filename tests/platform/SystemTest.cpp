#include "support/StandardErrorCapture.h"

#include "platform/win32/System.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Points the saved standard error at a file for the test's duration.
struct CapturedError : testsupport::StandardErrorCapture {
    CapturedError() : StandardErrorCapture("brak-stderr") {}
};

TEST(System, HeadlessMessageBoxesAnswerAtOnceAndWriteToTheOriginalStandardError)
{
    ASSERT_TRUE(platform::isHeadless()) << "tests run with SDL's offscreen driver";
    CapturedError captured;
    EXPECT_EQ(MessageBoxA(nullptr, "Boom\r\nDo you wish to debug?", "Unhandled Exception!", MB_YESNO | MB_ICONERROR),
              IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Done", "Note", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Retry", MB_RETRYCANCEL), IDCANCEL);
    EXPECT_EQ(captured.text(), "Unhandled Exception!: Boom\r\nDo you wish to debug?\nNote: Done\nRetry: Again?\n");
}

TEST(System, DebugOutputIsWrittenOnlyWhenAskedFor)
{
    ASSERT_FALSE(IsDebuggerPresent());
    const char* saved = std::getenv("BRAK_DEBUG_OUTPUT");
    const std::string savedValue = saved ? saved : "";
    const struct {
        const char* value; // nullptr: unset
        const char* expected;
    } cases[] = {{nullptr, ""}, {"0", ""}, {"yes", ""}, {"1", "debug line\n"}};
    for (const auto& c : cases) {
        if (c.value)
            ::setenv("BRAK_DEBUG_OUTPUT", c.value, 1);
        else
            ::unsetenv("BRAK_DEBUG_OUTPUT");
        CapturedError captured;
        OutputDebugStringA("debug line\n");
        EXPECT_EQ(captured.text(), c.expected) << (c.value ? c.value : "(unset)");
    }
    if (saved)
        ::setenv("BRAK_DEBUG_OUTPUT", savedValue.c_str(), 1);
    else
        ::unsetenv("BRAK_DEBUG_OUTPUT");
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

TEST(System, ReturnAnswersTheDefaultButtonEscapeTheCancellingOne)
{
    // Buttons in order; R marks the Return button, E the Escape button.
    const struct {
        UINT type;
        const char* expected;
    } cases[] = {
        {MB_OK, "OK(RE)"},
        {MB_OKCANCEL, "OK(R) Cancel(E)"},
        {MB_YESNO | MB_ICONERROR, "Yes(R) No(E)"},
        {MB_YESNO | MB_DEFBUTTON2, "Yes No(RE)"},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, "Yes No Cancel(RE)"},
        {MB_YESNO | MB_DEFBUTTON3, "Yes(R) No(E)"}, // no third button: the first
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, "Abort(E) Retry(R) Ignore"},
        {MB_RETRYCANCEL, "Retry(R) Cancel(E)"},
    };
    for (const auto& c : cases) {
        std::string seen;
        for (const platform::MessageBoxButton& b : platform::messageBoxButtons(c.type)) {
            seen += seen.empty() ? "" : " ";
            seen += b.label;
            if (b.returnKey || b.escapeKey)
                seen += std::string("(") + (b.returnKey ? "R" : "") + (b.escapeKey ? "E" : "") + ")";
        }
        EXPECT_EQ(seen, c.expected) << std::hex << c.type;
    }
    for (const platform::MessageBoxButton& b : platform::messageBoxButtons(MB_ABORTRETRYIGNORE))
        EXPECT_EQ(b.id, std::string(b.label) == "Abort" ? IDABORT : std::string(b.label) == "Retry" ? IDRETRY : IDIGNORE);
}

// A box's text wrapped to its width (10 characters here): at spaces, a
// word longer than a line after its path separators, else at the width;
// line ends of every kind kept as LF; a UTF-8 character counts once and is
// never split.
TEST(System, ABoxsTextIsWrappedToItsWidth)
{
    const struct {
        const char* name;
        const char* text;
        const char* wrapped;
    } cases[] = {
        {"short lines stay", "Boom\nagain", "Boom\nagain"},
        {"exactly the width", "0123456789", "0123456789"},
        {"at the last space that fits", "one two three four", "one two\nthree four"},
        {"a space just past the width", "0123456789 x", "0123456789\nx"},
        {"runs of spaces", "one    two   three", "one    two\n  three"},
        {"a path without spaces after its separators", "/usr/share/games/q2/Media/ui.txt",
         "/usr/\nshare/\ngames/q2/\nMedia/\nui.txt"},
        {"backslashes too", "C:\\Games\\Quovan\\ui.txt", "C:\\Games\\\nQuovan\\\nui.txt"},
        {"a word without separators at the width", "abcdefghijklmnopqrstuvwxyz", "abcdefghij\nklmnopqrst\nuvwxyz"},
        {"a word longer than a line fills the line before it", "File \"/tmp/a_long_name.txt\", line 1",
         "File \"/\ntmp/\na_long_nam\ne.txt\",\nline 1"},
        {"CR LF and a lone CR", "type\r\nmessage\r\n\r\nDo you\rdebug?", "type\nmessage\n\nDo you\ndebug?"},
        {"UTF-8 counts once", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
        {"UTF-8 never split", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::wrapMessageBoxText(c.text, 10), c.wrapped) << c.name;
}

// The width a box's text wraps to fits the screen: a 1024-pixel one holds
// its lines with room to spare; a small screen still gets 40 characters, a
// wide one no more than 120 (long lines read badly).
TEST(System, ABoxsWidthFitsTheScreen)
{
    EXPECT_EQ(platform::messageBoxColumns(1024), 112);
    EXPECT_LE(platform::messageBoxColumns(1024) * 8 + 2 * 64, 1024);
    EXPECT_EQ(platform::messageBoxColumns(640), 64);
    EXPECT_EQ(platform::messageBoxColumns(320), 40);
    EXPECT_EQ(platform::messageBoxColumns(3840), 120);
}

TEST(System, TracerFromTheProcessStatus)
{
    const struct {
        const char* text;
        long pid;
    } cases[] = {
        {"Name:\tgame\nState:\tS (sleeping)\nTracerPid:\t0\nUid:\t1000\n", 0},
        {"Name:\tgame\nTracerPid:\t4242\nUid:\t1000\n", 4242},
        {"TracerPid:   17", 17},
        {"Name:\tTracerPid:\t5\n", 0}, // not at a line start
        {"TracerPid:\t\n", 0},
        {"TracerPid:\t12x\n", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::tracerPid(c.text), c.pid) << c.text;
}

TEST(System, DebuggerPresentOnlyWhileTraced)
{
    ASSERT_FALSE(IsDebuggerPresent()) << "run the tests without a debugger";
    // A child traced by this process sees its tracer.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(77);
        ::_exit(IsDebuggerPresent() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "tracing is not allowed here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(System, ErrorLogAppends)
{
    const auto path = std::filesystem::temp_directory_path() / ("brak-errorlog-" + std::to_string(::getpid()));
    {
        std::ofstream old(path);
        old << "earlier\r\n";
    }
    ASSERT_TRUE(platform::openErrorLog(path.string()));
    platform::writeErrorLog("## one\r\n");
    platform::writeErrorLog("## two\r\n");
    platform::closeErrorLog();
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "earlier\r\n## one\r\n## two\r\n");
    std::filesystem::remove(path);
    EXPECT_FALSE(platform::openErrorLog((path / "no" / "such" / "folder").string()));
}

TEST(System, AnErrorLogOnAFullDiskSaysSoOnTheOriginalStandardError)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CapturedError captured;
    const int unlogged = platform::unloggedErrorCount();
    ASSERT_TRUE(platform::openErrorLog("/dev/full"));
    platform::writeErrorLog("## lost\r\n");
    // A note that is no fault (where the player's files are) goes the same
    // way, and is not counted.
    platform::writeErrorLog("## a note\r\n", false);
    platform::closeErrorLog();
    ::testing::internal::CaptureStderr();
    platform::writeErrorLog("## a note without a log\r\n", false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "## a note without a log\r\n");
    const std::string full = "Can not write the error log \"/dev/full\": " + std::string(std::strerror(ENOSPC));
    EXPECT_EQ(captured.text(), full + "\n## lost\r\n" + full + "\n## a note\r\n");
    // Counted, so that a run can fail for an error nobody can read later.
    EXPECT_EQ(platform::unloggedErrorCount(), unlogged + 1);
    const std::string path = (std::filesystem::temp_directory_path() / "unlogged_errorlog.txt").string();
    ASSERT_TRUE(platform::openErrorLog(path));
    platform::writeErrorLog("## kept\r\n");
    platform::closeErrorLog();
    std::filesystem::remove(path);
    EXPECT_EQ(platform::unloggedErrorCount(), unlogged + 1) << "a line the log took";
}

// Whatever text reaches the terminal or the log, no control character but
// line ends and tabs goes out as it is.
TEST(System, EveryWayToTheTerminalOrTheLogEscapesControlCharacters)
{
    const std::string hostile = "bad \x1b]0;owned\x07\x1b[2J\x9b" "1m";
    const std::string shown = "bad \\x1B]0;owned\\x07\\x1B[2J\\x9B1m";
    const auto path = std::filesystem::temp_directory_path() / ("brak-errorlog-escape-" + std::to_string(::getpid()));
    const auto readLog = [&] {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const char* saved = std::getenv("BRAK_DEBUG_OUTPUT");
    const std::string savedValue = saved ? saved : "";
    ::setenv("BRAK_DEBUG_OUTPUT", "1", 1);
    const struct {
        const char* sink;
        void (*write)(const std::string& text);
        const char* terminal; // expected there, {} standing for the shown text
        const char* inLog;
    } sinks[] = {
        {"error log", [](const std::string& t) { platform::writeErrorLog(t + "\r\n"); }, "", "{}\r\n"},
        {"terminal", [](const std::string& t) { platform::writeOriginalStandardError(t + "\n"); }, "{}\n", ""},
        {"log and terminal", [](const std::string& t) { platform::writeErrorLogAndTerminal("note", t); }, "{}\n",
         "## note # {}\r\n"},
        {"message box", [](const std::string& t) { MessageBoxA(nullptr, t.c_str(), t.c_str(), MB_OK); }, "{}: {}\n",
         ""},
        {"debug output", [](const std::string& t) { OutputDebugStringA((t + "\n").c_str()); }, "{}\n", ""},
    };
    const auto expand = [&](std::string pattern) {
        for (std::size_t at; (at = pattern.find("{}")) != std::string::npos;)
            pattern.replace(at, 2, shown);
        return pattern;
    };
    for (const auto& s : sinks) {
        SCOPED_TRACE(s.sink);
        std::filesystem::remove(path);
        ASSERT_TRUE(platform::openErrorLog(path.string()));
        {
            CapturedError captured;
            s.write(hostile);
            EXPECT_EQ(captured.text(), expand(s.terminal));
        }
        platform::closeErrorLog();
        // The date and time of a header read as "##".
        EXPECT_EQ(std::regex_replace(readLog(), std::regex("^## [0-9/]{8} # [0-9:]{8} ##"), "##"), expand(s.inLog));
    }
    std::filesystem::remove(path);
    if (saved)
        ::setenv("BRAK_DEBUG_OUTPUT", savedValue.c_str(), 1);
    else
        ::unsetenv("BRAK_DEBUG_OUTPUT");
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
