// The fatal report of the layered-image reader and the layer decoder: a
// bad file shows an error box and ends the program with exit code 3.
#pragma once

#include <string>

namespace Brak::UI {

// Receives the formatted message. The default shows a message box (no
// owner, the error icon, "Fatal application error!"). Tests and fuzzing
// install one that throws; a handler that returns still ends the process.
using FatalFileErrorHandler = void (*)(const std::string& text);

// Reports text through the handler, then std::exit(3).
[[noreturn]] void fatalFileError(const std::string& text);

// Installs handler (null: the default) and returns the previous one.
FatalFileErrorHandler setFatalFileErrorHandler(FatalFileErrorHandler handler);

// printf-style formatting of a report.
std::string formatFileError(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Brak::UI
