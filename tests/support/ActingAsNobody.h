// A file the system will not open, as root too: while the guard lasts the
// process runs as the user nobody, so a file without read permission stays
// unread. The folder is opened to everyone for the time of the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace testsupport {

class ActingAsNobody {
public:
    explicit ActingAsNobody(const std::filesystem::path& folder)
    {
        if (::geteuid() != 0)
            return;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
        active = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
        EXPECT_TRUE(active) << "acting as nobody";
    }
    ~ActingAsNobody()
    {
        if (active && (::seteuid(0) != 0 || ::setegid(0) != 0))
            ADD_FAILURE() << "back to root";
    }
    ActingAsNobody(const ActingAsNobody&) = delete;
    ActingAsNobody& operator=(const ActingAsNobody&) = delete;

private:
    bool active = false;
};

} // namespace testsupport
