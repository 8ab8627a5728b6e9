#include "tools/common/ToolMain.h"

#include "platform/com/ComSupport.h"
#include "platform/d3d9/DxErr.h"
#include "platform/win32/PrintableText.h"
#include "platform/win32/System.h"
#include "tools/common/PrintableOutput.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace tool {

namespace {

volatile sig_atomic_t stopRequested = 0;
// Set once a closing line has been said after a stop request, so that the
// forced stop does not say "interrupted" a second time.
volatile sig_atomic_t interruptReported = 0;
// Set while a closing line is being written: the forced stop gives it one
// more second rather than cut it off.
volatile sig_atomic_t sayingLine = 0;
volatile sig_atomic_t lineWaited = 0;
void (*volatile forwardedStop)() = nullptr;
bool (*volatile stopHeld)() = nullptr;
// Set while the limit waits for a held stop.
volatile sig_atomic_t limitWaited = 0;
// The seconds the limit has run since the stop request, and how many of
// them a held stop may take; the line that says a held stop was cut.
volatile sig_atomic_t limitSeconds = 0;
volatile sig_atomic_t heldSeconds = 0;
char heldCutText[96] = "";

// The output files being written, for the handler of the one-second limit:
// fixed buffers, as a signal handler may not allocate.
constexpr int kArmedFiles = 4;
char armedPath[kArmedFiles][4096];
volatile sig_atomic_t armed[kArmedFiles] = {};

std::string& concernedFile()
{
    static std::string file;
    return file;
}

extern "C" void requestStop(int)
{
    if (void (*forward)() = forwardedStop)
        forward();
    if (!stopRequested) {
        stopRequested = 1;
        ::alarm(1);
    }
}

extern "C" void stopNow(int)
{
    limitSeconds = limitSeconds + 1;
    // The program holds the stop: a second more, up to the hold's bound
    // from the request, and one once it lets go. Held past its bound, the
    // program hangs.
    bool heldCut = false;
    if (bool (*held)() = stopHeld; held && held()) {
        if (limitSeconds < heldSeconds) {
            limitWaited = 1;
            ::alarm(1);
            return;
        }
        heldCut = true;
    } else if (limitWaited) {
        limitWaited = 0;
        ::alarm(1);
        return;
    }
    if (sayingLine && !lineWaited) {
        lineWaited = 1;
        ::alarm(1);
        return;
    }
    for (int i = 0; i < kArmedFiles; ++i)
        if (armed[i])
            ::unlink(armedPath[i]);
    static const char text[] = "interrupted: stopped after one second\n";
    const char* const line = heldCut ? heldCutText : text;
    const std::size_t skip = interruptReported ? sizeof "interrupted: " - 1 : 0;
    [[maybe_unused]] const ssize_t ignored = ::write(2, line + skip, std::strlen(line) - skip);
    ::_exit(1);
}

void install(int signalNumber, void (*handler)(int), bool keepIgnored)
{
    struct sigaction old {};
    sigaction(signalNumber, nullptr, &old);
    if (keepIgnored && old.sa_handler == SIG_IGN)
        return;
    struct sigaction action {};
    action.sa_handler = handler;
    // A signal does not cut a write to the terminal short.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

} // namespace

std::string describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const _com_error& e) {
        if (std::string text = e.Description(); !text.empty())
            return text;
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(e.Error()));
        const char* name = DXGetErrorString9(e.Error());
        return std::string("error ") + (name && *name ? std::string(name) + " (" + code + ")" : code);
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        return text ? text : "unknown exception";
    } catch (...) {
        return "unknown exception";
    }
}

std::string describe(std::exception_ptr error, const std::string& file)
{
    const std::string text = describe(error);
    bool stopped = false;
    try {
        std::rethrow_exception(error);
    } catch (const CInterrupted&) {
        stopped = true;
    } catch (...) {
    }
    if (stopped || file.empty() || text.find(file) != std::string::npos)
        return text;
    return "\"" + file + "\": " + text;
}

bool isHelp(const std::vector<std::string>& args)
{
    return args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
}

void concerning(const std::string& file) { concernedFile() = file; }

int runMain(const char* name, int argc, const char* const* argv, const std::function<void(std::ostream&)>& usage,
    const std::function<int(const std::vector<std::string>& args)>& body, std::ostream& out, std::ostream& err)
{
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    // Whatever the tool prints, from here or from deep inside, reaches the
    // terminal escaped.
    const CPrintableStreams printable({&out, &err, &std::cout, &std::cerr, &std::clog});
    if (isHelp(args)) {
        usage(out);
        out.flush();
        return out ? 0 : 1;
    }
    watchSignals();
    try {
        const int code = body(args);
        // A stop that came after the last poll still ends with status 1; a
        // body that failed has already reported why, "interrupted" or not.
        if (code == 0)
            throwIfInterrupted();
        return code;
    } catch (const CUsageError& e) {
        if (*e.what())
            sayError(err, std::string(name) + ": " + platform::printableText(e.what()));
        usage(err);
        return 2;
    } catch (...) {
        sayError(err, std::string(name) + ": " + platform::printableText(describe(std::current_exception(), concernedFile())));
        return 1;
    }
}

void sayError(std::ostream& err, const std::string& line)
{
    sayingLine = 1;
    err << line;
    if (line.empty() || line.back() != '\n')
        err << '\n';
    err.flush();
    // A stop that came before the line, whether the line says "interrupted"
    // or an error overtook it, is said.
    if (stopRequested)
        interruptReported = 1;
    sayingLine = 0;
}

void watchSignals()
{
    for (int signalNumber : platform::kTerminateSignals)
        install(signalNumber, &requestStop, true);
    install(SIGALRM, &stopNow, false);
}

void forwardStopRequests(void (*handler)(), bool (*held)(), int heldLimitSeconds)
{
    std::snprintf(heldCutText, sizeof heldCutText, "interrupted: stopped after %d seconds: it did not end in time\n",
                  heldLimitSeconds);
    heldSeconds = heldLimitSeconds;
    forwardedStop = handler;
    stopHeld = held;
}

bool interrupted() { return stopRequested != 0; }

void throwIfInterrupted()
{
    if (interrupted())
        throw CInterrupted();
}

void clearInterrupt()
{
    ::alarm(0);
    stopRequested = 0;
    limitWaited = 0;
    limitSeconds = 0;
    interruptReported = 0;
    lineWaited = 0;
}

COutputFile::COutputFile(std::string path) : file(std::move(path))
{
    if (file.size() >= sizeof armedPath[0])
        throw std::runtime_error("\"" + file + "\": name too long");
    for (int i = 0; i < kArmedFiles; ++i) {
        if (!armed[i]) {
            std::memcpy(armedPath[i], file.c_str(), file.size() + 1);
            armed[i] = 1;
            break;
        }
    }
}

COutputFile::~COutputFile()
{
    for (int i = 0; i < kArmedFiles; ++i)
        if (armed[i] && file == armedPath[i]) {
            armed[i] = 0;
            break;
        }
    if (!kept) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

void COutputFile::keep() { kept = true; }

void makeParentFolder(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error("can not create the folder \"" + folder.string() + "\": " + error.message());
}

} // namespace tool
