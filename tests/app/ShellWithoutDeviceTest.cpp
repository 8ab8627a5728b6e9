// The shell's parts that need no device: character sets, frame-time
// smoothing, mouse normalisation, error texts, the log
// line, the progress core, the loading-screen description, splash sets,
// mounting and the storage folder.
#include "ShellFixture.h"
#include "support/StandardErrorCapture.h"

#include "app/Charset.h"
#include "app/ShellRoot.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/core/text/StructuredDataText.h"
#include "platform/dsound/WaveReader.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>

namespace {

using shelltest::ShellTest;

TEST(Charset, TableIsExactAndCaseSensitive)
{
    const struct {
        const char* name;
        bool known;
        int code;
    } cases[] = {{"ansi", true, 0}, {"baltic", true, 186}, {"chinesebig5", true, 136}, {"easteurope", true, 238},
        {"GB2312", true, 134}, {"greek", true, 161}, {"hangul", true, 129}, {"mac", true, 77}, {"oem", true, 255},
        {"russian", true, 204}, {"shiftjis", true, 128}, {"symbol", true, 2}, {"turkish", true, 162},
        {"vietnamese", true, 163}, {"johab", true, 130}, {"arabic", true, 178}, {"hebrew", true, 177}, {"thai", true, 222},
        {"Thai", false, -1}, {"gb2312", false, -1}, {"RUSSIAN", false, -1}, {"", false, -1}, {"latin", false, -1}};
    for (const auto& c : cases) {
        int code = -1;
        EXPECT_EQ(lookupCharset(c.name, code), c.known) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
}

TEST(FrameTimeWindow, MedianOfUpToSixNewest)
{
    Brak::CFrameTimeWindow window;
    EXPECT_DOUBLE_EQ(window.add(0.010), 0.010);
    EXPECT_DOUBLE_EQ(window.add(0.030), 0.020); // two entries: their mean
    EXPECT_DOUBLE_EQ(window.add(0.020), 0.020);
    EXPECT_DOUBLE_EQ(window.add(0.040), 0.025);
    EXPECT_DOUBLE_EQ(window.add(0.050), 0.030);
    EXPECT_DOUBLE_EQ(window.add(0.060), 0.035);
    EXPECT_EQ(window.getCount(), 6);
    EXPECT_DOUBLE_EQ(window.getShortest(), 0.010);
    EXPECT_DOUBLE_EQ(window.getLongest(), 0.060);
    // The oldest (0.010) leaves: 0.020 0.030 0.040 0.050 0.060 0.070.
    EXPECT_DOUBLE_EQ(window.add(0.070), 0.045);
    EXPECT_DOUBLE_EQ(window.getShortest(), 0.020);
    // Then 0.030 leaves, and so on: the window always holds the newest six.
    EXPECT_DOUBLE_EQ(window.add(0.001), 0.045);
    EXPECT_DOUBLE_EQ(window.getShortest(), 0.001);
}

TEST(FrameTimeWindow, OneSpikeDoesNotReachTheMedian)
{
    Brak::CFrameTimeWindow window;
    for (int i = 0; i < 3; ++i)
        window.add(0.016);
    EXPECT_DOUBLE_EQ(window.add(Brak::maxElapsedTime), 0.016);
    EXPECT_DOUBLE_EQ(window.getLongest(), 0.25);
}

TEST(MouseState, NormalisedToTheBackBuffer)
{
    const struct {
        double x, y;
        float nx, ny;
    } cases[] = {{0, 0, -1.0f, 1.0f}, {640, 480, 1.0f, -1.0f}, {320, 240, 0.0f, 0.0f}, {160, 360, -0.5f, -0.5f}};
    for (const auto& c : cases) {
        Brak::CMouseState state;
        Brak::normaliseMouse(state, c.x, c.y, 640, 480);
        EXPECT_FLOAT_EQ(state.x, c.nx) << c.x;
        EXPECT_FLOAT_EQ(state.y, c.ny) << c.y;
    }
}

TEST_F(ShellTest, WheelNotchesButtonsAndTypedText)
{
    auto send = [](SDL_Event event) { Brak::handleEvent(event); };
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    send(wheel);
    send(wheel);
    wheel.wheel.y = -1;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    send(wheel); // flipped: away from the user
    EXPECT_EQ(Brak::takeWheelNotches(), 3);
    EXPECT_EQ(Brak::takeWheelNotches(), 0);

    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.x = 12;
    button.button.y = 34;
    send(button);
    EXPECT_TRUE(Brak::isMouseButtonDown(1));
    EXPECT_FALSE(Brak::isMouseButtonDown(0));
    int x = 0, y = 0;
    Brak::getCursorClientPosition(x, y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    button.type = SDL_MOUSEBUTTONUP;
    send(button);
    EXPECT_FALSE(Brak::isMouseButtonDown(1));

    // Typed text arrives in the font's code page; Russian: windows-1251.
    Brak::setFontCharset(204);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof(text.text.text), "%s", "a\xD0\x96"); // "aЖ" in UTF-8
    send(text);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_BACKSPACE;
    send(key);
    EXPECT_EQ(Brak::getTypedCharacters(), std::string("a\xC6\b"));
}

// Each typed byte carries the serial of the key press that typed it: a
// key's repeats and the text right after a key are that press. A button's
// press has its own.
TEST_F(ShellTest, TypedBytesAndButtonPressesCarryTheSerialOfTheirPress)
{
    auto send = [](SDL_Event event) { Brak::handleEvent(event); };
    SDL_Event enter{};
    enter.type = SDL_KEYDOWN;
    enter.key.keysym.sym = SDLK_RETURN;
    enter.key.keysym.scancode = SDL_SCANCODE_RETURN;
    send(enter);
    Brak::markInputShown();
    const std::uint64_t shown = Brak::getShownInput().messages;
    enter.key.repeat = 1; // held on
    send(enter);
    SDL_Event a{};
    a.type = SDL_KEYDOWN;
    a.key.keysym.sym = SDLK_a;
    a.key.keysym.scancode = SDL_SCANCODE_A;
    send(a);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof(text.text.text), "%s", "a");
    send(text);
    send(text); // no key before it: its own
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.button = SDL_BUTTON_LEFT;
    send(button);
    EXPECT_EQ(Brak::getTypedCharacters(), "\r\raa");
    EXPECT_EQ(Brak::getTypedSerials(), (std::vector<std::uint64_t>{shown, shown, shown + 2, shown + 4}));
    EXPECT_EQ(Brak::getMousePressSerial(0), shown + 5);
    Brak::clearTypedCharacters();
    EXPECT_TRUE(Brak::getTypedSerials().empty());
}

TEST_F(ShellTest, CloseRequestOnlyRaisesTheFlagOnceCloseIsNotAllowed)
{
    Brak::setAllowClose(false);
    SDL_Event quit{};
    quit.type = SDL_QUIT; // SIGINT and SIGTERM arrive as this
    Brak::handleEvent(quit);
    EXPECT_TRUE(Brak::isCloseRequested());
    EXPECT_FALSE(Brak::isQuitPosted());
    Brak::clearCloseRequest();

    Brak::setAllowClose(true);
    Brak::handleEvent(quit);
    EXPECT_TRUE(Brak::isQuitPosted());
}

TEST_F(ShellTest, ErrorDisplayTextsKindsAndCaption)
{
    EXPECT_EQ(Brak::errorMessageText(Brak::D3DAPPERR_RESIZEFAILED, 0), "Could not reset the Direct3D device.");
    EXPECT_EQ(Brak::errorMessageText(D3DERR_OUTOFVIDEOMEMORY, 0), "Not enough video memory.");
    EXPECT_EQ(Brak::errorMessageText(E_OUTOFMEMORY, 0), "Not enough memory.");
    EXPECT_EQ(Brak::errorMessageText(E_FAIL, Brak::MSGERR_APPMUSTEXIT),
        "Generic application error. Enable\ndebug output for detailed information.\n\nThis sample will now exit.");
    EXPECT_EQ(Brak::errorMessageText(Brak::D3DAPPERR_MEDIANOTFOUND, Brak::MSGWARN_SWITCHEDTOREF),
        "Could not load required media.\n\nSwitching to the reference rasterizer,\na software device that implements the "
        "entire\nDirect3D feature set, but runs very slowly.");

    Brak::setWindowTitle("My Game");
    EXPECT_EQ(Brak::displayErrorMessage(Brak::D3DAPPERR_NOCOMPATIBLEDEVICES, Brak::MSGWARN_SWITCHEDTOREF),
        Brak::D3DAPPERR_NOCOMPATIBLEDEVICES);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "My Game");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONWARNING);
    EXPECT_FALSE(Brak::isQuitPosted());

    // Exit kind while not ready: the loop must end, with a failure code.
    Brak::displayErrorMessage(Brak::D3DAPPERR_RESIZEFAILED, Brak::MSGERR_APPMUSTEXIT);
    EXPECT_EQ(boxes.back().type, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(Brak::isQuitPosted());
}

TEST(ExceptionLog, LineHasDateTimeTypeAndMessage)
{
    const std::string line = formatExceptionLogLine(std::runtime_error("Something broke"));
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(## \d\d/\d\d/\d\d # \d\d:\d\d:\d\d ## std::runtime_error # Something broke\r\n)")))
        << line;
    struct CustomError : std::logic_error {
        using std::logic_error::logic_error;
    };
    EXPECT_NE(exceptionTypeName(CustomError("x")).find("CustomError"), std::string::npos);
}

TEST_F(ShellTest, ProgressSectionsScaleAndNeverGoBack)
{
    Brak::beginLoading(); // no device: nothing drawn
    Brak::beginProgressSection(0.2f);
    Brak::advanceProgress(0.5f);
    EXPECT_FLOAT_EQ(Brak::getProgress(), 0.1f);
    Brak::advanceProgress(-0.25f);
    EXPECT_FLOAT_EQ(Brak::getProgress(), 0.1f);
    Brak::finishLoading(); // jumps to the section's end
    EXPECT_FLOAT_EQ(Brak::getProgress(), 0.2f);
    Brak::beginProgressSection(0.5f);
    Brak::beginProgressSection(0.5f); // a quarter of the whole
    Brak::advanceProgress(1.0f);
    EXPECT_FLOAT_EQ(Brak::getProgress(), 0.45f);
    Brak::advanceProgress(10.0f);
    EXPECT_FLOAT_EQ(Brak::getProgress(), 1.0f);
}

TEST_F(ShellTest, LoadingScreenDescription)
{
    dir.write("ui/intro/splash.txt",
        "BackgroundImage \"back.tga\"\n"
        "ProgressBar { Color 1.5 0.5 -1 Rect 0 700 1024 730 Step 2 }\n"
        "Text { Font { name \"Tahoma\" size 20 weight \"bold\" italic true color 0xFF00FF00 } halign \"right\" pos 10 20 text \"Hi\" }\n");
    dir.write("ui/intro/back.tga", shelltest::solidTga(2, 2, 0xFF0000));
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    Brak::readLoadingScreen("ui/intro", "splash.txt");
    const auto& l = Brak::getLoadingScreenLayout();
    EXPECT_FLOAT_EQ(l.barLeft, 0.0f);
    EXPECT_FLOAT_EQ(l.barRight, 1.0f);
    EXPECT_FLOAT_EQ(l.barTop, 700.0f / 768.0f);
    EXPECT_FLOAT_EQ(l.barBottom, 730.0f / 768.0f);
    EXPECT_EQ(l.barColor, 0xFFFF8000u);
    EXPECT_FLOAT_EQ(l.progressScale, 0.5f);
    EXPECT_EQ(l.fontName, "Tahoma");
    EXPECT_EQ(l.fontSize, 20);
    EXPECT_EQ(l.fontWeight, 700);
    EXPECT_TRUE(l.fontItalic);
    EXPECT_EQ(l.textColor, 0xFF00FF00u);
    EXPECT_EQ(l.textAlign, 2);
    EXPECT_EQ(l.textX, 10);
    EXPECT_EQ(l.textY, 20);
    EXPECT_EQ(l.text, "Hi");

    // "Step" 2: the whole target is halved each time.
    Brak::beginLoading();
    Brak::advanceProgress(0.5f);
    EXPECT_FLOAT_EQ(Brak::getProgress(), 0.25f);
    Brak::advanceProgress(1.0f);
    EXPECT_FLOAT_EQ(Brak::getProgress(), 0.625f);
}

TEST_F(ShellTest, LoadingScreenDescriptionErrors)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"ProgressBar { Step 2 Rect 0 0 1 1 }", "Attempt to leave section before all data is read"},
        {"Text { pos 1 2 }", "text"},
        // A picture that is not there, at the line that names it.
        {"\nBackgroundImage \"missing.tga\"", "splash.txt\", line 2, column 30 - Can not open resource file \"ui/intro/missing.tga\""},
        {"ProgressBar {\n ImageFile \"gone.tga\" }", "splash.txt\", line 2, column 22 - Can not open resource file \"ui/intro/gone.tga\""},
    };
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    for (const auto& c : cases) {
        Brak::clearOpenResourceFiles();
        dir.write("ui/intro/splash.txt", c.text);
        try {
            Brak::readLoadingScreen("ui/intro", "splash.txt");
            ADD_FAILURE() << c.text;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST_F(ShellTest, SplashSetsPickAPictureCaseInsensitively)
{
    dir.write("ui/intro/splash_set.txt", "Menu { \"a.tga\" \"b.tga\" } empty { } menu { \"c.tga\" }\n");
    for (const char* name : {"a.tga", "b.tga", "c.tga"})
        dir.write(std::string("ui/intro/") + name, shelltest::solidTga(1, 1, 0));
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    CSplashSets::load();
    EXPECT_EQ(CSplashSets::getSet("MENU"), (std::vector<std::string>{"a.tga", "b.tga", "c.tga"}));
    EXPECT_TRUE(CSplashSets::showRandom("menu"));
    EXPECT_FALSE(CSplashSets::showRandom("empty"));
    EXPECT_FALSE(CSplashSets::showRandom("nothing"));

    dir.write("ui/intro/splash_set.txt", "menu \"a.tga\"\n");
    Brak::clearOpenResourceFiles();
    EXPECT_THROW(CSplashSets::load(), CStructuredDataText::exception);

    // A picture that is not there is refused at load, at its name.
    dir.write("ui/intro/splash_set.txt", "menu {\n \"a.tga\" \"gone.tga\" }\n");
    Brak::clearOpenResourceFiles();
    try {
        CSplashSets::load();
        ADD_FAILURE() << "accepted";
    } catch (const CStructuredDataText::exception& e) {
        EXPECT_NE(std::string(e.what()).find("splash_set.txt\", line 2, column 20 - Can not open resource file "
                                             "\"ui/intro/gone.tga\""),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(ShellTest, MountOrderMediaPackagesHighestFirstThenStorage)
{
    for (int n : {0, 1, 2, 4})
        writePackage("data000" + std::to_string(n) + ".bpk", {{"which.txt", std::to_string(n)}});
    ASSERT_EQ(::chdir(dir.path().string().c_str()), 0);
    Brak::diskNames::forget();
    const auto mounted = mountGameData("./Storage");
    // Counting stops at the first missing number (3).
    EXPECT_EQ(mounted, (std::vector<std::string>{"Media", "data0002.bpk", "data0001.bpk", "data0000.bpk", "./Storage"}));
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "which.txt", nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->getData()), file->getSize()), "2");
}

TEST_F(ShellTest, NoPackageZeroMountsNoPackage)
{
    writePackage("data0001.bpk", {{"which.txt", "1"}});
    ASSERT_EQ(::chdir(dir.path().string().c_str()), 0);
    Brak::diskNames::forget();
    EXPECT_EQ(mountGameData("./Storage"), (std::vector<std::string>{"Media", "./Storage"}));
}

TEST_F(ShellTest, StorageFolderInAnyCaseOrMadeOrRefused)
{
    ASSERT_EQ(::chdir(dir.path().string().c_str()), 0);
    Brak::diskNames::forget();
    EXPECT_EQ(prepareStorage(), "./Storage");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Storage"));
    EXPECT_EQ(prepareStorage(), "./Storage"); // already there: no error

    testsupport::TempDir other;
    std::filesystem::create_directory(other.path() / "storage");
    ASSERT_EQ(::chdir(other.path().string().c_str()), 0);
    Brak::diskNames::forget();
    EXPECT_EQ(prepareStorage(), "./storage");

    // A working folder that no longer exists cannot hold "Storage".
    const auto gone = dir.path() / "gone";
    std::filesystem::create_directory(gone);
    ASSERT_EQ(::chdir(gone.string().c_str()), 0);
    std::filesystem::remove(gone);
    Brak::diskNames::forget();
    try {
        prepareStorage();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // The reason follows the message (with no working folder there is
        // no absolute path to give).
        EXPECT_EQ(std::string(e.what()),
                  std::string("Cannot create \"Storage\" directory (\"Storage\": ") + std::strerror(ENOENT) + ")");
    }
}

// A second instance on the same "Storage" finds it locked: the folder is
// read-only for it, and the first one's temporary files stay.
TEST_F(ShellTest, ASecondInstanceLeavesTheFirstOnesStorageAlone)
{
    ASSERT_EQ(::chdir(dir.path().string().c_str()), 0);
    std::filesystem::create_directory(dir.path() / "Storage");
    dir.write("Storage/stats0.txt.4242.tmp", "being written");
    const int first = ::open((dir.path() / "Storage").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
    Brak::diskNames::forget();
    std::vector<std::string> notes;
    EXPECT_EQ(prepareStorage(&notes), "./Storage");
    EXPECT_TRUE(Brak::isStorageReadOnly());
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(readFile("Storage/stats0.txt.4242.tmp"), "being written");
    EXPECT_FALSE(Brak::writeStorageFile("pilots.txt", "0\r\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Storage/pilots.txt"));
    // The first one ended: the next start takes the folder.
    ::close(first);
    EXPECT_EQ(prepareStorage(&notes), "./Storage");
    EXPECT_FALSE(Brak::isStorageReadOnly());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Storage/stats0.txt.4242.tmp"));
    Brak::setStorageFolder("Storage");
}

// A log that cannot be opened (here "Storage" is a file; no free inodes
// fails the same way) leaves the game running without it: the answer is
// the terminal's line with the absolute path and the reason.
TEST_F(ShellTest, AnErrorLogThatCannotBeOpenedNamesItsAbsolutePathAndTheReason)
{
    ASSERT_EQ(::chdir(dir.path().string().c_str()), 0);
    dir.write("Storage", "a file where the folder should be");
    std::string note;
    EXPECT_NO_THROW(note = openErrorLog("./Storage"));
    EXPECT_EQ(note, "Can not open error log \"" + (dir.path() / "Storage/errorlog.txt").string() + "\": " +
                        std::strerror(ENOTDIR) + "; the game runs without its log file");
}

// The log is opened as the player files are: a link is followed only to a
// file inside the storage folder, and only a regular file is taken.
TEST_F(ShellTest, TheErrorLogFollowsNoLinkOutOfStorage)
{
    ASSERT_EQ(::chdir(dir.path().string().c_str()), 0);
    std::filesystem::create_directory(dir.path() / "Storage");
    dir.write("outside.txt", "kept");
    dir.write("Storage/inside.txt", "");
    const auto log = dir.path() / "Storage/errorlog.txt";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool opened;
        const char* reason;
    };
    const Case cases[] = {
        {"a link out of Storage", [&] { std::filesystem::create_symlink(dir.path() / "outside.txt", log); }, false,
         "a symbolic link that leads out of the storage folder"},
        {"a relative link out of Storage", [&] { std::filesystem::create_symlink("../outside.txt", log); }, false,
         "a symbolic link that leads out of the storage folder"},
        {"a dangling link", [&] { std::filesystem::create_symlink(dir.path() / "none.txt", log); }, false,
         "a symbolic link that leads out of the storage folder"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, false, "not a regular file"},
        {"a link inside Storage", [&] { std::filesystem::create_symlink("inside.txt", log); }, true, ""},
        {"a plain file", [&] {}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log);
        c.make();
        Brak::diskNames::forget();
        const std::string note = openErrorLog("./Storage");
        if (c.opened) {
            EXPECT_EQ(note, "");
        } else {
            EXPECT_NE(note.find(std::string("errorlog.txt\": ") + c.reason), std::string::npos) << note;
        }
        platform::writeErrorLog("line\r\n");
        platform::closeErrorLog();
    }
    EXPECT_EQ(readFile("outside.txt"), "kept");
    EXPECT_EQ(readFile("Storage/inside.txt"), "line\r\n");
    EXPECT_EQ(readFile("Storage/errorlog.txt"), "line\r\n");
}

TEST(NoDisplay, OnlyAnUnrequestedFallBackIsRefused)
{
    const struct {
        const char* requested;
        const char* picked;
        bool refused;
    } cases[] = {
        {nullptr, "offscreen", true}, {"", "dummy", true}, {nullptr, "x11", false}, {nullptr, "wayland", false},
        {"offscreen", "offscreen", false}, {"dummy", "dummy", false}, {"x11", "x11", false},
        {nullptr, nullptr, false}, // no driver at all: Direct3D's own error
    };
    for (const auto& c : cases)
        EXPECT_EQ(Brak::fellBackToNoDisplay(c.requested, c.picked), c.refused)
            << (c.requested ? c.requested : "(unset)") << " " << (c.picked ? c.picked : "(none)");
}

// A game folder whose start-up throws from the first table, after the
// error log is open.
class FatalStartUp : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        writeGameFolder();
        getStartupHooks().loadScoresDescription = [](CStructuredDataText&) {
            std::fputs("library chatter\n", stderr);
            SDL_Log("SDL chatter");
            throw std::runtime_error("Broken table");
        };
        options.folder = dir.path().string();
    }

    static bool isOneLogLine(const std::string& log)
    {
        return std::regex_match(log, std::regex(R"(## \d\d/\d\d/\d\d # \d\d:\d\d:\d\d ## std::runtime_error # Broken table\r\n)"));
    }

    CApplicationOptions options;
};

TEST_F(FatalStartUp, ErrorLogHoldsTheGamesErrorsAndLibrariesKeepStandardError)
{
    const std::string captured = path("stderr.txt");
    std::fflush(stderr);
    const int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 2);
    ::close(fd);
    EXPECT_EQ(runProgram(options), 1);
    std::fflush(stderr);
    const std::string log = readFile("Storage/errorlog.txt");
    EXPECT_TRUE(isOneLogLine(log)) << log;
    const std::string other = readFile("stderr.txt");
    EXPECT_NE(other.find("library chatter"), std::string::npos) << other;
    EXPECT_NE(other.find("SDL chatter"), std::string::npos) << other;
}

// With no display there is no box to show nor debugger to offer: the
// terminal gets the error's text alone, the log its usual line.
TEST_F(FatalStartUp, WithoutADisplayTheTerminalGetsTheErrorAlone)
{
    platform::setMessageBoxHandler({});
    ASSERT_TRUE(platform::isHeadless());
    {
        testsupport::StandardErrorCapture terminal("fatal-without-display");
        EXPECT_EQ(runProgram(options), 1);
        EXPECT_EQ(terminal.text(), "Broken table\n");
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(isOneLogLine(readFile("Storage/errorlog.txt")));
}

TEST_F(FatalStartUp, YesWithoutADebuggerEndsAsNo)
{
    platform::setMessageBoxHandler([this](const std::string& text, const std::string& caption, UINT type) {
        boxes.push_back({text, caption, type});
        return IDYES;
    });
    ASSERT_FALSE(IsDebuggerPresent());
    EXPECT_EQ(runProgram(options), 1); // and no breakpoint nobody catches
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "std::runtime_error\r\nBroken table\r\n\r\nDo you wish to debug?");
    EXPECT_TRUE(isOneLogLine(readFile("Storage/errorlog.txt")));
}

// Whatever the start-up throws, an engine's COM error or a value of no
// exception type, is logged with its description and shown, and the
// program ends with status 1.
TEST_F(FatalStartUp, EveryExceptionTypeIsLoggedWithItsDescription)
{
    using Thrower = void (*)(CStructuredDataText&);
    const struct {
        const char* name;
        Thrower thrower;
        const char* logged; // type # message, as a regular expression
    } cases[] = {
        {"wave error",
            [](CStructuredDataText&) {
                throw Brak::dsound::CWaveError(E_FAIL, "'Sounds/propeller.wav': no format chunk");
            },
            R"(Brak::dsound::CWaveError # 'Sounds/propeller.wav': no format chunk)"},
        {"bare COM error", [](CStructuredDataText&) { _com_issue_error(E_POINTER); },
            R"(_com_error # E_POINTER \(0x80004003\))"},
        {"file system error",
            [](CStructuredDataText&) {
                throw std::filesystem::filesystem_error("cannot create directories", std::filesystem::path("/proc/x"),
                    std::make_error_code(std::errc::no_such_file_or_directory));
            },
            R"(std::filesystem::__cxx11::filesystem_error # .*cannot create directories.*/proc/x.*)"},
        {"an int", [](CStructuredDataText&) { throw 42; }, R"(int # no description)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        std::filesystem::remove(path("Storage/errorlog.txt"));
        getStartupHooks().loadScoresDescription = c.thrower;
        EXPECT_EQ(runProgram(options), 1);
        const std::string log = readFile("Storage/errorlog.txt");
        EXPECT_TRUE(std::regex_match(log, std::regex(std::string(R"(## \d\d/\d\d/\d\d # \d\d:\d\d:\d\d ## )") + c.logged + "\r\n")))
            << log;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Unhandled Exception!");
    }
}

// The vehicle table is read at start-up; a broken one stops the game with
// the reader's message naming the file.
TEST_F(FatalStartUp, ABrokenVehicleTableStopsTheGame)
{
    getStartupHooks().loadScoresDescription = nullptr;
    writePackage("data0000.bpk", {
        {"locale/settings.txt", "charset ansi\n"},
        {"locale/strings.txt", "AppTitle \"Test Title\"\nloadingText \"Loading...\"\n"},
        {"ui/intro/splash.txt", defaultSplash},
        {"ui/intro/splash_set.txt", "menu { \"back.tga\" }\n"},
        {"scenario/scoresDesc.txt", "missions { }\n"},
        {"Scenario/equipment.txt", ""},
        {"Scenario/aircrafts.txt", ""},
        {"Scenario/vehicles.txt", "train { unit loco { 40 x } }\n"},
        {"scenario/objdesc.txt", "AllSubObjects { }\n"},
        {"scenario/missions/weaponLimits.txt", ""},
    });
    EXPECT_EQ(runProgram(options), 1);
    const std::string log = readFile("Storage/errorlog.txt");
    EXPECT_NE(log.find("vehicles.txt\", line 1, column 25 - Float expected"), std::string::npos) << log;
}

// A node in a cached scene that notes, when it goes, whether the program
// already counts as exiting and whether the file system is still mounted.
struct ExitProbe : Brak::JNode {
    static inline std::vector<std::string> seen;
    ~ExitProbe() override
    {
        seen.push_back(std::string(Brak::programExiting() ? "exiting" : "running") + ", " +
                       (Brak::resourceFileExists("locale/strings.txt", nullptr) ? "mounted" : "unmounted"));
    }
};

TEST_F(ShellTest, ProgramEndEmptiesCachesThenShutsFilesDownThenRaisesTheExitFlag)
{
    const Brak::CRefPtr<Brak::JScene> empty(new Brak::JScene());
    std::ostringstream sceneFile;
    Brak::saveSceneFile(*empty, sceneFile, {});

    enum class End { loop, failedDevice, exception };
    const struct {
        const char* name;
        End end;
        int code;
    } cases[] = {{"the loop ends", End::loop, 0}, {"no device", End::failedDevice, 1}, {"fatal exception", End::exception, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll();
        writeGameFolder();
        writePackage("data0001.bpk", {{"probe.scn", sceneFile.str()}});
        ExitProbe::seen.clear();
        // The probe sits in the scene cache from the first table on.
        getStartupHooks().loadScoresDescription = [](CStructuredDataText&) {
            Brak::loadScene("probe.scn", nullptr)->addChild(new ExitProbe());
        };
        if (c.end == End::loop) {
            getStartupHooks().openStartMenu = [] {
                installShellRoot();
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            };
        } else if (c.end == End::exception) {
            getStartupHooks().openStartMenu = [] { throw std::runtime_error("menu"); };
        } else {
            Brak::d3d9test::setCreateDeviceFails(D3DDEVTYPE_HAL, true);
            Brak::d3d9test::setCreateDeviceFails(D3DDEVTYPE_REF, true);
        }
        CApplicationOptions options;
        options.folder = dir.path().string();
        EXPECT_EQ(runProgram(options), c.code);
        EXPECT_EQ(ExitProbe::seen, std::vector<std::string>{"running, mounted"});
        EXPECT_TRUE(Brak::programExiting());
        EXPECT_FALSE(Brak::resourceFileExists("locale/strings.txt", nullptr));
    }
}

} // namespace
