#include "platform/win32/System.h"

#include "platform/win32/PrintableText.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

int savedStandardError = -1;
platform::MessageBoxHandler messageBoxHandler;
std::FILE* errorLogFile = nullptr;
std::string errorLogPath;
std::atomic<int> unloggedErrors{0};
// Where the texts the log takes are copied too (see copyErrorLogWrites).
std::mutex errorLogCopyLock;
std::string* errorLogCopy = nullptr;

// Writes a text for the terminal whole, its control characters escaped
// (see printableLines).
void writeAll(int fd, std::string_view original)
{
    const std::string escaped = platform::printableLines(original);
    std::string_view text = escaped;
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// SDL draws a box in a process it forks and waits for it, retrying the
// wait when a signal interrupts it: a terminate signal would only set a
// flag while the box stays up, and the process drawing it would keep the
// program's handler too. The fork handlers below learn that process and
// give it handlers of its own.

// Set by closeMessageBoxes: no box waits any more.
std::atomic<bool> boxesClosed{false};
// The screen a box's text is wrapped to while the video, which knows the
// screen, has not started: the narrowest the game's menu shows on.
constexpr int kSmallestScreenWidth = 1024;
// The process drawing the box that is up: a pidfd, which never names
// another process once SDL has reaped it, or its id where the kernel gives
// no pidfd.
std::atomic<int> boxProcessFd{-1};
std::atomic<pid_t> boxProcessId{0};
// The fork expected from SDL: the showing thread's, while it shows a box.
std::atomic<bool> boxForkExpected{false};
pthread_t boxThread;
pid_t boxParent = 0;
// The new process writes its id here.
int boxPipe[2] = {-1, -1};
// True in the process drawing a box.
bool inBoxProcess = false;

bool isBoxFork() { return boxForkExpected && pthread_equal(pthread_self(), boxThread); }

void killBoxProcess()
{
    const int fd = boxProcessFd.load();
    if (fd >= 0)
        ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    else if (const pid_t pid = boxProcessId.load(); pid > 0)
        ::kill(pid, SIGKILL);
}

// A terminate signal to the process drawing the box is the program's.
extern "C" void handTerminateSignalOn(int sig)
{
    ::kill(boxParent, sig);
    ::_exit(1);
}

void beforeBoxFork()
{
    if (isBoxFork())
        boxParent = ::getpid();
}

void inBoxProcessAfterFork()
{
    if (!isBoxFork())
        return;
    boxForkExpected = false;
    inBoxProcess = true;
    if (boxesClosed.load())
        ::_exit(1);
    for (int sig : platform::kTerminateSignals) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = &handTerminateSignalOn;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
    // The box goes with the program, however the program ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != boxParent)
        ::_exit(1);
    const pid_t self = ::getpid();
    [[maybe_unused]] const ssize_t written = ::write(boxPipe[1], &self, sizeof self);
    ::close(boxPipe[0]);
    ::close(boxPipe[1]);
}

void inProgramAfterBoxFork()
{
    if (!isBoxFork())
        return;
    const int error = errno;
    boxForkExpected = false;
    ::close(boxPipe[1]);
    // The new process writes its id first thing; a failed fork, or a
    // process gone before, leaves the pipe empty.
    pid_t child = 0;
    while (::read(boxPipe[0], &child, sizeof child) < 0 && errno == EINTR) {
    }
    ::close(boxPipe[0]);
    boxPipe[0] = boxPipe[1] = -1;
    if (child > 0) {
        boxProcessFd = int(::syscall(SYS_pidfd_open, child, 0));
        boxProcessId = child;
        // A terminate signal on another thread since the fork found no
        // process to end.
        if (boxesClosed.load())
            killBoxProcess();
    }
    errno = error;
}

// SDL's box, ended by closeMessageBoxes. False when it could not be shown.
bool showSdlMessageBox(const SDL_MessageBoxData& box, int& answer)
{
    static const bool forkHandlers =
        ::pthread_atfork(&beforeBoxFork, &inProgramAfterBoxFork, &inBoxProcessAfterFork) == 0;
    if (forkHandlers && ::pipe2(boxPipe, O_CLOEXEC) == 0) {
        boxThread = pthread_self();
        boxForkExpected = true;
    }
    const bool shown = SDL_ShowMessageBox(&box, &answer) == 0;
    // SDL has reaped the process: its id may name another one now.
    boxForkExpected = false;
    boxProcessId = 0;
    if (const int fd = boxProcessFd.exchange(-1); fd >= 0)
        ::close(fd);
    if (boxPipe[0] >= 0) {
        // No fork: SDL drew the box here.
        ::close(boxPipe[0]);
        ::close(boxPipe[1]);
        boxPipe[0] = boxPipe[1] = -1;
    }
    return shown;
}

// The lost display and the display's errors. Xlib is SDL's, loaded at run
// time: its functions are looked up there.
platform::DisplayLostReport displayLostReport = nullptr;
platform::DisplayErrorReport displayErrorReport = nullptr;
using DisplayString = const char* (*)(void* display);
DisplayString displayString = nullptr;
using GetErrorText = int (*)(Display*, int code, char* text, int size);
GetErrorText getErrorText = nullptr;
using GetErrorDatabaseText = int (*)(Display*, const char* name, const char* message, const char* fallback,
                                     char* text, int size);
GetErrorDatabaseText getErrorDatabaseText = nullptr;

// Xlib's fatal I/O error: it ends the program when this returns, and the
// connection can not be used again. Its default calls exit(), whose static
// destructors would free what the frame under way still uses.
extern "C" int onLostDisplay(void* display)
{
    // The process drawing a box ends quietly: the program finds out itself.
    // A report that meets the broken connection again ends here at once.
    static bool reported = false;
    if (!inBoxProcess && displayLostReport && !reported) {
        reported = true;
        const char* name = displayString && display ? displayString(display) : nullptr;
        displayLostReport(name ? name : "");
    }
    ::_exit(platform::kDisplayLostExitCode);
}

// "BadWindow (invalid Window parameter), request X_GetGeometry", as Xlib
// names them; an extension's request by its numbers ("extension request
// 131.55"): its name would take a request to the display.
std::string describeDisplayError(Display* display, const XErrorEvent& event)
{
    char text[256] = "";
    if (getErrorText)
        getErrorText(display, event.error_code, text, sizeof text);
    std::string description = text[0] ? text : "error " + std::to_string(int(event.error_code));
    char request[256] = "";
    if (getErrorDatabaseText && event.request_code < 128)
        getErrorDatabaseText(display, "XRequest", std::to_string(int(event.request_code)).c_str(), "", request,
                             sizeof request);
    if (request[0])
        return description + ", request " + request;
    return description + ", extension request " + std::to_string(int(event.request_code)) + "." +
           std::to_string(int(event.minor_code));
}

// Xlib's error handler. Its default prints the error and calls exit(),
// whose static destructors would free what the frame under way still uses;
// and carrying on would draw into a window that is gone. The first error is
// reported and ends the program; the ones the report meets are ignored.
extern "C" int onDisplayError(Display* display, XErrorEvent* event)
{
    // The process drawing a box ends quietly: the box is not shown.
    if (inBoxProcess)
        ::_exit(1);
    static bool reported = false;
    if (reported)
        return 0;
    reported = true;
    if (displayErrorReport && event) {
        const char* name = displayString && display ? displayString(display) : nullptr;
        displayErrorReport(name ? name : "", describeDisplayError(display, *event).c_str());
    }
    ::_exit(platform::kDisplayLostExitCode);
}

} // namespace

namespace platform {

void closeMessageBoxes()
{
    boxesClosed = true;
    killBoxProcess();
}

void endProgramOnLostDisplay(DisplayLostReport report)
{
    displayLostReport = report;
    startDisplayWatch();
}

void endProgramOnDisplayError(DisplayErrorReport report)
{
    displayErrorReport = report;
    startDisplayWatch();
}

bool startDisplayWatch()
{
    if (!displayLostReport && !displayErrorReport)
        return false;
    // Xlib as SDL loaded it; never loaded here. The handle stays open, so
    // the handlers stay where Xlib finds them.
    void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib)
        return false;
    using IOErrorHandler = int (*)(void*);
    using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
    using ErrorHandler = int (*)(Display*, XErrorEvent*);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
    const auto setIOHandler = reinterpret_cast<SetIOErrorHandler>(::dlsym(xlib, "XSetIOErrorHandler"));
    const auto setHandler = reinterpret_cast<SetErrorHandler>(::dlsym(xlib, "XSetErrorHandler"));
    if (!setIOHandler || !setHandler)
        return false;
    displayString = reinterpret_cast<DisplayString>(::dlsym(xlib, "XDisplayString"));
    getErrorText = reinterpret_cast<GetErrorText>(::dlsym(xlib, "XGetErrorText"));
    getErrorDatabaseText = reinterpret_cast<GetErrorDatabaseText>(::dlsym(xlib, "XGetErrorDatabaseText"));
    if (displayLostReport)
        setIOHandler(&onLostDisplay);
    if (displayErrorReport)
        setHandler(&onDisplayError);
    return true;
}

void checkWindowOnDisplay(SDL_Window* window)
{
    if (!displayErrorReport || !window)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    using GetWindowAttributes = int (*)(Display*, Window, XWindowAttributes*);
    const auto get = xlib ? reinterpret_cast<GetWindowAttributes>(::dlsym(xlib, "XGetWindowAttributes")) : nullptr;
    XWindowAttributes attributes{};
    if (get)
        get(info.info.x11.display, info.info.x11.window, &attributes);
    if (xlib)
        ::dlclose(xlib);
}

void saveOriginalStandardError()
{
    if (savedStandardError < 0)
        savedStandardError = ::dup(STDERR_FILENO);
}

int originalStandardError() { return savedStandardError >= 0 ? savedStandardError : STDERR_FILENO; }

std::string programFolder()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string full(path, static_cast<std::size_t>(length));
    const auto slash = full.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : full.substr(0, slash));
}

bool isHeadless()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (!display || !*display) && (!wayland || !*wayland);
}

bool canShowMessageBox() { return messageBoxHandler || !isHeadless(); }

void writeOriginalStandardError(std::string_view text) { writeAll(originalStandardError(), text); }

void setMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler = std::move(handler); }

int unattendedAnswer(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
    }
}

int messageBoxColumns(int width)
{
    // The box's font draws a character in about seven pixels; eight leave
    // room for the wider ones, and the box a margin on each side.
    constexpr int kCharacterPixels = 8;
    constexpr int kMarginPixels = 64;
    return std::clamp((width - 2 * kMarginPixels) / kCharacterPixels, 40, 120);
}

std::string wrapMessageBoxText(std::string_view text, int columns)
{
    // The lines, each a run of characters (a UTF-8 sequence one).
    const auto characters = [](std::string_view line) {
        std::vector<std::string_view> out;
        for (std::size_t i = 0; i < line.size();) {
            std::size_t n = 1;
            while (i + n < line.size() && (static_cast<unsigned char>(line[i + n]) & 0xC0) == 0x80)
                ++n;
            out.push_back(line.substr(i, n));
            i += n;
        }
        return out;
    };
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        std::vector<std::string_view> line = characters(text.substr(start, end - start));
        const std::size_t width = std::size_t(columns);
        while (line.size() > width) {
            // At the last space that fits (the space goes), unless the word
            // after it is longer than a line: that word breaks after its
            // last path separator that fits, else at the width.
            std::size_t space = 0;
            for (std::size_t i = width; i > 0 && !space; --i)
                if (line[i] == " ")
                    space = i;
            std::size_t wordEnd = space + 1;
            while (wordEnd < line.size() && line[wordEnd] != " ")
                ++wordEnd;
            std::size_t cut = 0;
            std::size_t next = 0;
            if (space && wordEnd - space - 1 <= width) {
                cut = space;
                next = space + 1;
            }
            for (std::size_t i = width; i > space + 1 && !cut; --i)
                if (line[i - 1] == "/" || line[i - 1] == "\\")
                    cut = next = i;
            if (!cut)
                cut = next = width;
            for (std::size_t i = 0; i < cut; ++i)
                out += line[i];
            out += '\n';
            line.erase(line.begin(), line.begin() + std::ptrdiff_t(next));
        }
        for (const std::string_view c : line)
            out += c;
        if (end == text.size())
            return out;
        out += '\n';
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}

std::vector<MessageBoxButton> messageBoxButtons(UINT type)
{
    struct Choice {
        int id;
        const char* label;
    };
    std::vector<Choice> choices;
    int escape = IDCANCEL;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: choices = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
    case MB_ABORTRETRYIGNORE:
        choices = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
        escape = IDABORT;
        break;
    case MB_YESNOCANCEL: choices = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}}; break;
    case MB_YESNO:
        choices = {{IDYES, "Yes"}, {IDNO, "No"}};
        escape = IDNO;
        break;
    case MB_RETRYCANCEL: choices = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}}; break;
    default:
        choices = {{IDOK, "OK"}};
        escape = IDOK;
        break;
    }
    std::size_t initial = (type & MB_DEFMASK) >> 8;
    if (initial >= choices.size())
        initial = 0;
    std::vector<MessageBoxButton> buttons;
    for (std::size_t i = 0; i < choices.size(); ++i)
        buttons.push_back({choices[i].id, choices[i].label, i == initial, choices[i].id == escape});
    return buttons;
}

long tracerPid(std::string_view statusText)
{
    constexpr std::string_view key = "TracerPid:";
    std::size_t at = 0;
    while (at < statusText.size()) {
        const std::size_t lineEnd = std::min(statusText.find('\n', at), statusText.size());
        const std::string_view line = statusText.substr(at, lineEnd - at);
        at = lineEnd + 1;
        if (line.substr(0, key.size()) != key)
            continue;
        std::size_t i = key.size();
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        long pid = 0;
        const std::size_t first = i;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && pid < 100000000; ++i)
            pid = pid * 10 + (line[i] - '0');
        return i > first && i == line.size() ? pid : 0;
    }
    return 0;
}

bool openErrorLog(const std::string& path)
{
    closeErrorLog();
    errorLogFile = std::fopen(path.c_str(), "a");
    errorLogPath = errorLogFile ? path : std::string();
    return errorLogFile != nullptr;
}

bool openErrorLog(int descriptor, const std::string& path)
{
    closeErrorLog();
    errorLogFile = descriptor >= 0 ? ::fdopen(descriptor, "a") : nullptr;
    if (!errorLogFile && descriptor >= 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    errorLogPath = errorLogFile ? path : std::string();
    return errorLogFile != nullptr;
}

void closeErrorLog()
{
    if (errorLogFile)
        std::fclose(errorLogFile);
    errorLogFile = nullptr;
}

void writeErrorLog(std::string_view text, bool fault)
{
    std::FILE* out = errorLogFile ? errorLogFile : stderr;
    errno = 0;
    const std::string escaped = printableLines(text);
    const bool written = std::fwrite(escaped.data(), 1, escaped.size(), out) == escaped.size();
    if (out != errorLogFile && fault)
        ++unloggedErrors;
    if (std::fflush(out) == 0 && written) {
        if (out == errorLogFile) {
            const std::lock_guard<std::mutex> hold(errorLogCopyLock);
            if (errorLogCopy)
                *errorLogCopy += escaped;
        }
        return;
    }
    if (out == errorLogFile) {
        if (fault)
            ++unloggedErrors;
        // A full disk must not swallow the error: say it where a person sees it.
        const std::string reason = errno ? std::strerror(errno) : "write error";
        std::clearerr(out);
        writeAll(originalStandardError(),
                 "Can not write the error log \"" + errorLogPath + "\": " + reason + "\n" + std::string(text));
    }
}

int unloggedErrorCount() { return unloggedErrors.load(); }

void copyErrorLogWrites(std::string* copy)
{
    const std::lock_guard<std::mutex> hold(errorLogCopyLock);
    errorLogCopy = copy;
}

std::string errorLogHeader(std::string_view type)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char head[64];
    std::snprintf(head, sizeof head, "## %02d/%02d/%02d # %02d:%02d:%02d ## ", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
    return head + std::string(type) + " # ";
}

void writeErrorLogAndTerminal(std::string_view type, std::string_view line)
{
    if (errorLogFile)
        writeErrorLog(errorLogHeader(type) + escapeLineBreaks(line) + "\r\n");
    writeOriginalStandardError(std::string(line) + "\n");
}

} // namespace platform

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "Error";
    if (messageBoxHandler)
        return messageBoxHandler(body, title, type);

    if (!platform::isHeadless()) {
        std::vector<SDL_MessageBoxButtonData> data;
        for (const platform::MessageBoxButton& b : platform::messageBoxButtons(type)) {
            Uint32 keys = 0;
            if (b.returnKey)
                keys |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            if (b.escapeKey)
                keys |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            data.push_back({keys, b.id, b.label});
        }
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        const UINT icon = type & MB_ICONMASK;
        if (icon == MB_ICONERROR)
            flags = SDL_MESSAGEBOX_ERROR;
        else if (icon == MB_ICONWARNING)
            flags = SDL_MESSAGEBOX_WARNING;
        // Wrapped to the screen: SDL breaks a box's lines only at line ends.
        SDL_Rect area{0, 0, kSmallestScreenWidth, 0};
        if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0)
            area.w = kSmallestScreenWidth;
        const std::string shown = platform::wrapMessageBoxText(body, platform::messageBoxColumns(area.w));
        const SDL_MessageBoxData box{flags, nullptr, title.c_str(), shown.c_str(), static_cast<int>(data.size()),
                                     data.data(), nullptr};
        int answer = 0;
        if (!boxesClosed.load()) {
            const bool shown = showSdlMessageBox(box, answer);
            // Taken down by a terminate signal: it has been seen.
            if (boxesClosed.load())
                return platform::unattendedAnswer(type);
            if (shown && answer > 0)
                return answer;
        }
    }
    const int answer = platform::unattendedAnswer(type);
    writeAll(platform::originalStandardError(), title + ": " + body + "\n");
    return answer;
}

namespace {

// Whether a debugger traces the process, read again at most every quarter
// second: the check reads /proc, far too slow for code that writes a line
// for every item it builds.
bool debuggerListens()
{
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> due{0};
    static std::atomic<bool> present{false};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (now >= due.load(std::memory_order_relaxed)) {
        present.store(IsDebuggerPresent() != FALSE, std::memory_order_relaxed);
        due.store(now + std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(250)).count(),
                  std::memory_order_relaxed);
    }
    return present.load(std::memory_order_relaxed);
}

} // namespace

void OutputDebugStringA(LPCSTR text)
{
    // Silent unless someone listens: a debugger, or BRAK_DEBUG_OUTPUT=1.
    if (!text)
        return;
    const char* wanted = std::getenv("BRAK_DEBUG_OUTPUT");
    if ((wanted && std::string_view(wanted) == "1") || debuggerListens())
        writeAll(platform::originalStandardError(), text);
}

BOOL IsDebuggerPresent()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    std::string text;
    char buffer[4096];
    for (ssize_t n; text.size() < 65536 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return platform::tracerPid(text) != 0 ? TRUE : FALSE;
}

HMODULE GetModuleHandleA(LPCSTR name)
{
    // Any unique address will do: nothing reads through the handle.
    static char programModule;
    return name ? nullptr : reinterpret_cast<HMODULE>(&programModule);
}

DWORD GetModuleFileNameA(HMODULE, LPSTR fileName, DWORD size)
{
    if (!fileName || size == 0)
        return 0;
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0)
        return 0;
    const std::size_t copied = std::min<std::size_t>(static_cast<std::size_t>(length), size - 1);
    std::memcpy(fileName, path, copied);
    fileName[copied] = '\0';
    return static_cast<DWORD>(copied);
}
