#include "engine/ui/image/FatalFileError.h"

#include "platform/win32/PrintableText.h"
#include "platform/win32/System.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace Brak::UI {

namespace {

void showErrorBox(const std::string& text)
{
    MessageBoxA(nullptr, text.c_str(), "Fatal application error!", MB_ICONERROR);
}

FatalFileErrorHandler& currentHandler()
{
    static FatalFileErrorHandler handler = &showErrorBox;
    return handler;
}

} // namespace

void fatalFileError(const std::string& report)
{
    // Layer names and words of the file may stand in the report.
    const std::string text = platform::printableText(report);
    currentHandler()(text);
    // Not exit(): that would run the static destructors under a frame whose
    // objects still live.
    throw CFatalFileError(text);
}

FatalFileErrorHandler setFatalFileErrorHandler(FatalFileErrorHandler handler)
{
    FatalFileErrorHandler previous = currentHandler();
    currentHandler() = handler ? handler : &showErrorBox;
    return previous;
}

std::string formatFileError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

} // namespace Brak::UI
