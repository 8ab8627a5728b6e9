// What every tool's main shares: --help and wrong command lines, one line
// for any exception that ends a tool (naming the file it concerns), and
// SIGINT/SIGTERM as a request to stop that the tool polls.
//
// Exit statuses: 0 done (or --help), 1 the work failed or was interrupted,
// 2 a wrong command line (the usage on standard error).
#pragma once

#include <exception>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool {

// A wrong command line: its text (may be empty) and then the usage go to
// standard error, status 2.
class CUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The tool stopped on SIGINT or SIGTERM: status 1.
class CInterrupted : public std::runtime_error {
public:
    CInterrupted() : std::runtime_error("interrupted") {}
};

// The text of any exception: what() of a std::exception (a file system
// error names its paths), a COM error's description or the name of its
// HRESULT, "unknown exception" otherwise.
std::string describe(std::exception_ptr error);
// The same, prefixed with "\"file\": " when the text does not name the file.
std::string describe(std::exception_ptr error, const std::string& file);

// True when args is exactly "--help" or "-h".
bool isHelp(const std::vector<std::string>& args);

// Runs a tool: out, err and the standard streams are escaped for the run
// (CPrintableStreams). Args (without the program name) of "--help"/"-h"
// print the usage on out, status 0, and nothing else runs. Otherwise body runs with
// SIGINT and SIGTERM watched; CUsageError prints "<name>: <text>" and the
// usage on err (2); CInterrupted prints "<name>: interrupted" (1); any other
// exception "<name>: <description>" (1), with the file named when file is
// set (see concerning()). A body that returns 0 after a stop request ends
// as interrupted; one that returns another status has said why itself.
int runMain(const char* name, int argc, const char* const* argv, const std::function<void(std::ostream&)>& usage,
    const std::function<int(const std::vector<std::string>& args)>& body, std::ostream& out, std::ostream& err);

// Says the line that ends a tool on err (adding the line break), flushed:
// runMain's reports and a tool's own go through here. A stop requested by
// then counts as said, so the one-second limit adds no second
// "interrupted"; the limit waits a second more while the line is written.
void sayError(std::ostream& err, const std::string& line);

// The file the tool works on for runMain's last-resort report ("" none).
void concerning(const std::string& file);

// SIGINT and SIGTERM (and SIGHUP) raise the stop request from now on, and
// give the tool one second to end: then the output file being written is
// removed and the process ends with status 1. Signals the caller left
// ignored stay ignored. SDL, started later, keeps these handlers.
void watchSignals();
// Also calls handler from the signal handler on each stop request, so that
// a loop with a flag of its own hears it at once (null: none). handler
// must be async-signal-safe. While held() answers true the one-second limit
// waits, up to heldLimitSeconds from the request, and once it answers false
// again the tool has one second more (the game holds a stop from a flight's
// end until its menu is up); held must be async-signal-safe too. A stop
// still held at that bound ends the tool, saying "stopped after N seconds:
// it did not end in time".
void forwardStopRequests(void (*handler)(), bool (*held)() = nullptr, int heldLimitSeconds = 0);
// Whether a stop was requested.
bool interrupted();
// Throws CInterrupted when a stop was requested.
void throwIfInterrupted();
// Forgets a stop request and the one-second limit (for tests).
void clearInterrupt();

// An output file being written: removed when the process is ended by the
// one-second limit, and by the destructor unless keep() was called.
class COutputFile {
public:
    explicit COutputFile(std::string path);
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;
    void keep();
    const std::string& path() const { return file; }

private:
    std::string file;
    bool kept = false;
};

// Creates the folder that will hold the output file path (its parent);
// throws naming the folder and the reason.
void makeParentFolder(const std::string& path);

} // namespace tool
