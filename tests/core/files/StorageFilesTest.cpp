// The atomic writer of player files: an interrupted or failed write keeps
// the old file whole, a replaced file keeps its spelling on disk, and the
// next open reads the new bytes.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class StorageFiles : public testing::Test {
protected:
    void SetUp() override
    {
        Brak::shutdownResourceSystem();
        Brak::setStorageFolder(dir.path().string());
        std::ofstream(dir.path() / "pilot.txt", std::ios::binary) << "old bytes";
    }
    void TearDown() override
    {
        Brak::setStorageWriteFailpoint(nullptr);
        Brak::setStorageFolder("Storage");
        Brak::shutdownResourceSystem();
        ::unsetenv("BRAK_DEBUG_OUTPUT");
    }

    // Runs the write with the debug output captured; its lines.
    bool writeCapturing(const std::string& name, const std::string& bytes, std::string& log)
    {
        ::setenv("BRAK_DEBUG_OUTPUT", "1", 1);
        testing::internal::CaptureStderr();
        const bool written = Brak::writeStorageFile(name, bytes);
        log = testing::internal::GetCapturedStderr();
        ::unsetenv("BRAK_DEBUG_OUTPUT");
        return written;
    }

    testsupport::TempDir dir;
};

TEST_F(StorageFiles, AProcessEndingBeforeTheRenameLeavesTheOldFile)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Brak::setStorageWriteFailpoint([](const std::string&) -> bool { ::_exit(0); });
        Brak::writeStorageFile("pilot.txt", std::string(100000, 'n'));
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child reached the failpoint";
    EXPECT_EQ(readAll(dir.path() / "pilot.txt"), "old bytes");
}

TEST_F(StorageFiles, AFailedWriteKeepsTheOldFileAndLogsOneLine)
{
    for (const bool blockTemporary : {false, true}) {
        SCOPED_TRACE(blockTemporary ? "no temporary file can be made" : "failpoint");
        if (blockTemporary)
            std::filesystem::create_directory(dir.path() / "pilot.txt.tmp");
        else
            Brak::setStorageWriteFailpoint([](const std::string&) { return false; });
        std::string log;
        EXPECT_FALSE(writeCapturing("pilot.txt", "new bytes", log));
        Brak::setStorageWriteFailpoint(nullptr);
        EXPECT_EQ(readAll(dir.path() / "pilot.txt"), "old bytes");
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("pilot.txt"), std::string::npos) << log;
        if (blockTemporary) {
            EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "pilot.txt.tmp"));
            std::filesystem::remove(dir.path() / "pilot.txt.tmp");
        }
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"pilot.txt"});
    }
}

TEST_F(StorageFiles, TheFileKeepsItsSpellingAndTheCacheLetsItGo)
{
    std::filesystem::rename(dir.path() / "pilot.txt", dir.path() / "Control0.TXT");
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    Brak::CRefPtr<JMappedMemory> before;
    Brak::openResourceFile(before, "control0.txt", nullptr);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(before->getData()), before->getSize()), "old bytes");

    ASSERT_TRUE(Brak::writeStorageFile("control0.txt", "new"));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"Control0.TXT"});
    EXPECT_EQ(readAll(dir.path() / "Control0.TXT"), "new");
    Brak::CRefPtr<JMappedMemory> after;
    Brak::openResourceFile(after, "CONTROL0.txt", nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after->getData()), after->getSize()), "new");

    // A new file takes the name as given; removing finds any spelling.
    ASSERT_TRUE(Brak::writeStorageFile("Fresh.txt", std::string(3 << 20, 'x')));
    EXPECT_EQ(readAll(dir.path() / "Fresh.txt").size(), std::size_t(3 << 20));
    EXPECT_TRUE(Brak::removeStorageFile("control0.TXT"));
    EXPECT_TRUE(Brak::removeStorageFile("missing.txt"));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"Fresh.txt"});
    EXPECT_FALSE(Brak::resourceFileExists("control0.txt", nullptr));
}

} // namespace
