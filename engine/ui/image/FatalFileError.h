// The fatal report of the layered-image reader and the layer decoder: a
// bad file shows an error box and ends the program with exit code 3.
#pragma once

#include <string>
#include <utility>

namespace Brak::UI {

// Receives the formatted message. The default shows a message box (no
// owner, the error icon, "Fatal application error!"). Tests and fuzzing
// install one that throws; when the handler returns, fatalFileError throws
// CFatalFileError.
using FatalFileErrorHandler = void (*)(const std::string& text);

// What ends the program once the box has been shown. It unwinds to the
// application main, which logs it, names it on the standard error stream
// and ends with kFatalFileExitCode after the tear-down of a fatal error.
// Not a std::exception: no handler on the way turns it into an error of
// its own, and nobody shows it a second time.
class CFatalFileError {
public:
    explicit CFatalFileError(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept { return message.c_str(); }

private:
    std::string message;
};

inline constexpr int kFatalFileExitCode = 3;

// Reports text through the handler, then throws CFatalFileError(text).
[[noreturn]] void fatalFileError(const std::string& text);

// Installs handler (null: the default) and returns the previous one.
FatalFileErrorHandler setFatalFileErrorHandler(FatalFileErrorHandler handler);

// printf-style formatting of a report.
std::string formatFileError(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Brak::UI
