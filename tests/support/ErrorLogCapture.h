// The error log redirected to a scratch file for the life of the object:
// text() is what was written to it so far.
#pragma once

#include "platform/win32/System.h"
#include "support/TempDir.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testsupport {

class ErrorLogCapture {
public:
    ErrorLogCapture() : path_((dir_.path() / "errorlog.txt").string())
    {
        if (!platform::openErrorLog(path_))
            throw std::runtime_error("cannot open " + path_);
    }
    ~ErrorLogCapture() { platform::closeErrorLog(); }
    ErrorLogCapture(const ErrorLogCapture&) = delete;
    ErrorLogCapture& operator=(const ErrorLogCapture&) = delete;

    std::string text() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream read;
        read << in.rdbuf();
        return read.str();
    }

    // The text with the date-and-type header of each line taken off; a line
    // that lacks one is marked "[no header] ".
    std::string messages() const
    {
        static const std::regex header("^## [0-9]{2}/[0-9]{2}/[0-9]{2} # [0-9]{2}:[0-9]{2}:[0-9]{2} ## [^#\r\n]+ # ");
        const std::string all = text();
        std::string out;
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find('\n', at);
            end = end == std::string::npos ? all.size() : end + 1;
            const std::string line = all.substr(at, end - at);
            std::smatch head;
            if (std::regex_search(line, head, header))
                out += line.substr(head.length());
            else
                out += "[no header] " + line;
            at = end;
        }
        return out;
    }

private:
    TempDir dir_;
    std::string path_;
};

} // namespace testsupport
