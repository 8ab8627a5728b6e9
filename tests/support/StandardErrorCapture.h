// The saved original standard error pointed at a scratch file (named after
// name and the process) for the life of the object: text() is what was
// written to it so far.
#pragma once

#include "platform/win32/System.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const std::string& name)
    {
        path_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        platform::saveOriginalStandardError();
        saved_ = ::dup(platform::originalStandardError());
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, platform::originalStandardError());
        ::close(fd);
    }
    ~StandardErrorCapture()
    {
        ::dup2(saved_, platform::originalStandardError());
        ::close(saved_);
        std::filesystem::remove(path_);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    std::string text() const
    {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path path_;
    int saved_ = -1;
};

} // namespace testsupport
