// The error log redirected to a scratch file for the life of the object:
// text() is what was written to it so far.
#pragma once

#include "platform/win32/System.h"
#include "support/TempDir.h"

#include <fstream>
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

private:
    TempDir dir_;
    std::string path_;
};

} // namespace testsupport
