#include "platform/win32/System.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

int savedStandardError = -1;
platform::MessageBoxHandler messageBoxHandler;

void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

namespace platform {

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

} // namespace platform

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "Error";
    if (messageBoxHandler)
        return messageBoxHandler(body, title, type);

    if (!platform::isHeadless()) {
        struct Button {
            int id;
            const char* label;
        };
        std::vector<Button> buttons;
        switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}; break;
        case MB_ABORTRETRYIGNORE: buttons = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}}; break;
        case MB_YESNOCANCEL: buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}}; break;
        case MB_YESNO: buttons = {{IDYES, "Yes"}, {IDNO, "No"}}; break;
        case MB_RETRYCANCEL: buttons = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}}; break;
        default: buttons = {{IDOK, "OK"}}; break;
        }
        std::vector<SDL_MessageBoxButtonData> data;
        for (const Button& b : buttons)
            data.push_back({0, b.id, b.label});
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        const UINT icon = type & MB_ICONMASK;
        if (icon == MB_ICONERROR)
            flags = SDL_MESSAGEBOX_ERROR;
        else if (icon == MB_ICONWARNING)
            flags = SDL_MESSAGEBOX_WARNING;
        const SDL_MessageBoxData box{flags, nullptr, title.c_str(), body.c_str(), static_cast<int>(data.size()),
                                     data.data(), nullptr};
        int answer = 0;
        if (SDL_ShowMessageBox(&box, &answer) == 0 && answer > 0)
            return answer;
    }
    const int answer = platform::unattendedAnswer(type);
    writeAll(platform::originalStandardError(), title + ": " + body + "\n");
    return answer;
}

void OutputDebugStringA(LPCSTR text)
{
    if (text)
        writeAll(platform::originalStandardError(), text);
}

BOOL IsDebuggerPresent() { return FALSE; }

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
