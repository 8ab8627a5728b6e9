// Services of the operating system the shell uses: message boxes, debugger
// output, the error log and the program's own file.
#pragma once

#include "platform/win32/WinTypes.h"

#include <array>
#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a message box and returns the button pressed. With no display, or
// when running headless, it shows nothing and answers at once: IDOK for OK
// boxes, IDNO for Yes/No boxes, the cancelling button otherwise; its text
// goes to the original standard error. It answers so after
// platform::closeMessageBoxes too; a box that call takes down answers so
// without writing its text.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Writes text to the original standard error (never to a reopened stream).
void OutputDebugStringA(LPCSTR text);

// True while a debugger traces the process ("TracerPid" in /proc/self/status).
BOOL IsDebuggerPresent();

// The full path of the program file (module null), truncated to size - 1
// characters and NUL-terminated. Returns the characters written, 0 on failure.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// The program's own module for a null name (one fixed non-null handle, the
// same in every call); null for any other name.
HMODULE GetModuleHandleA(LPCSTR name);

namespace platform {

// Saves a duplicate of the standard error stream before start-up reopens it
// onto the error log; message boxes and debugger output go there.
void saveOriginalStandardError();
// The saved stream's descriptor (2 until saved).
int originalStandardError();

// The folder of the program file, without a trailing slash.
std::string programFolder();

// True when message boxes must not wait for anyone.
bool isHeadless();

// True when a message box can be shown to someone: a display exists and the
// program does not run headless, or a replacement box is set.
bool canShowMessageBox();

// Writes text to the original standard error, where a person at the
// terminal reads it. Here, in the error log and wherever the platform
// writes to the terminal, control characters other than line ends and tabs
// are written escaped (platform::printableLines).
void writeOriginalStandardError(std::string_view text);

// Takes down the message box that is up (SDL draws it in a process of its
// own, forked from this one: that process is killed) and lets no later box
// wait: each answers at once as one nobody can see, without writing its
// text. For the terminate signals: async-signal-safe. A terminate signal
// sent to the process that draws a box is handed on to this one.
void closeMessageBoxes();

// The signals that end the program as a quit: Ctrl+C (SIGINT), SIGTERM, and
// SIGHUP when its terminal closes.
inline constexpr std::array<int, 3> kTerminateSignals = {SIGINT, SIGTERM, SIGHUP};

// The exit code of a program that its display ended: the display went
// away, or it refused one of the program's requests.
constexpr int kDisplayLostExitCode = 4;
// Called with the display's name when the connection to it breaks.
using DisplayLostReport = void (*)(const char* display);
// From now on a broken connection to the X display (its server ended, the
// session closed, a forwarded display dropped) calls report and ends the
// program at once with kDisplayLostExitCode, tearing nothing down: a frame
// may be under way, its objects still in use. A report that breaks on the
// connection again ends the program there. The watch starts where Xlib
// is loaded: at once, or when the video starts on X11.
void endProgramOnLostDisplay(DisplayLostReport report);
// Called with the display's name and a description of the error ("BadWindow
// (invalid Window parameter), request X_GetGeometry") when the X display
// refuses a request: another program destroyed the window, say. From now on
// the first such error calls report and ends the program at once with
// kDisplayLostExitCode, as a lost display does: the drawing under way would
// meet the missing window again (the software rasteriser's threads crash on
// it), and Xlib's own handler would call exit(). Errors that report meets
// are ignored. Where Xlib is loaded, as for endProgramOnLostDisplay.
using DisplayErrorReport = void (*)(const char* display, const char* error);
void endProgramOnDisplayError(DisplayErrorReport report);
// Starts the watch asked for by endProgramOnLostDisplay and
// endProgramOnDisplayError when Xlib is loaded now; the video calls it once
// it has started. False when nothing is watched.
bool startDisplayWatch();
// While the display's errors are watched, asks the X display about the
// window (a round trip): a window another program destroyed meets the
// watch then, as a frame's drawing would. For the spells in which nothing
// is drawn (the window hidden or minimised).
void checkWindowOnDisplay(SDL_Window* window);

// Replaces the message box (tests); an empty function restores it.
using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, UINT type)>;
void setMessageBoxHandler(MessageBoxHandler handler);

// The answer of a box that nobody can see.
int unattendedAnswer(UINT type);

// The characters a line of a box's text may hold on a screen width pixels
// wide: what the box's font fits with a margin, 40 to 120.
int messageBoxColumns(int width);
// A box's text wrapped to columns characters a line (a UTF-8 sequence is
// one): a line breaks at its last space that fits; a word longer than a
// line fills the line and breaks after its last path separator that fits,
// else at the width. CR LF and a lone CR end a line as LF does.
std::string wrapMessageBoxText(std::string_view text, int columns);

// The buttons of a box of type, in order. Return answers the default button
// (the first unless MB_DEFBUTTON2/3 names another); Escape answers Cancel
// where the box has one, No in a Yes/No box, OK in an OK box and Abort in
// an Abort/Retry/Ignore box.
struct MessageBoxButton {
    int id;
    const char* label;
    bool returnKey;
    bool escapeKey;
};
std::vector<MessageBoxButton> messageBoxButtons(UINT type);

// The tracer's process id in the text of /proc/<pid>/status; 0 when none
// or when the line is missing or malformed.
long tracerPid(std::string_view statusText);

// The error log: the game's own errors only. Library messages stay on the
// standard error stream. Opened in append mode; false when it cannot be
// opened (the previous log, if any, is closed either way).
bool openErrorLog(const std::string& path);
// The same over a descriptor opened for appending, which the log then owns
// (closed when it cannot be used); path names it in messages.
bool openErrorLog(int descriptor, const std::string& path);
void closeErrorLog();
// Appends text and flushes; to the standard error stream while no log is open.
// When the log cannot take it (a full disk), the text goes to the original
// standard error after a line naming the log and the reason. A note that
// is no fault (fault false) is not counted below.
void writeErrorLog(std::string_view text, bool fault = true);
// How many faults writeErrorLog has written elsewhere than to an open log,
// because none was open or the log could not take them.
int unloggedErrorCount();
// From now on every text that an open log takes whole is appended to *copy
// as well (as written: escaped); null ends that. For a tool that judges only
// what its own process wrote to a log other processes may share.
void copyErrorLogWrites(std::string* copy);
// The head of every error log line: "## MM/DD/YY # HH:MM:SS ## <type> # " at
// the local time now.
std::string errorLogHeader(std::string_view type);
// One line (no line end) to the error log, after the header of the type, and
// to the terminal (the original standard error); once while no log is open.
// In the log its line breaks are escaped (see escapeLineBreaks).
void writeErrorLogAndTerminal(std::string_view type, std::string_view line);

} // namespace platform
