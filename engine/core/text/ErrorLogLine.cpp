#include "engine/core/text/ErrorLogLine.h"

#include "engine/core/text/FormatString.h"
#include "platform/win32/PrintableText.h"
#include "platform/win32/System.h"

#include <cxxabi.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>

std::string formatErrorLogLine(const std::string& type, const std::string& message)
{
    // One entry, one line: a line break of the message (a path may hold one)
    // is written escaped.
    return platform::errorLogHeader(type) + platform::escapeLineBreaks(capQuotedRuns(message)) + "\r\n";
}

std::string readableTypeName(const std::type_info& type)
{
    const char* mangled = type.name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    if (status != 0 || !readable)
        return mangled;
    // A class of a file's own, as that file names it.
    std::string name = readable.get();
    constexpr std::string_view anonymous = "(anonymous namespace)::";
    for (std::size_t at = name.find(anonymous); at != std::string::npos; at = name.find(anonymous, at))
        name.erase(at, anonymous.size());
    return name;
}

void writeErrorLogNote(const std::string& type, const std::string& message)
{
    platform::writeErrorLog(formatErrorLogLine(type, message));
}
