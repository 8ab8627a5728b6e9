#include "engine/core/text/ErrorLogLine.h"

#include "engine/core/text/FormatString.h"

#include <cxxabi.h>

#include <cstdlib>
#include <ctime>
#include <memory>

std::string formatErrorLogLine(const std::string& type, const std::string& message)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string date = formatString("%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
    const std::string time = formatString("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return formatString("## %s # %s ## %s # %s\r\n", date.c_str(), time.c_str(), type.c_str(),
                        capQuotedRuns(message).c_str());
}

std::string readableTypeName(const std::type_info& type)
{
    const char* mangled = type.name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? readable.get() : mangled;
}
