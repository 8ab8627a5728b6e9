// The atomic writer of player files: an interrupted or failed write keeps
// the old file whole, a replaced file keeps its spelling on disk, and the
// next open reads the new bytes.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that can not be opened gives an empty string, not an error, so a comparison with the
// expected text fails instead of throwing.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The directory iterator gives no fixed order, so the names are sorted by byte value, capitals
// before small letters. Folders and leftover temporary files are listed too, which lets one
// comparison prove that a write left nothing behind.
std::vector<std::string> listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The storage folder, reporter, failpoint and resource system are process-wide, so SetUp points
// them at a fresh folder holding just pilot.txt, and TearDown puts them back for the next test.
class StorageFiles : public testing::Test {
protected:
    void SetUp() override
    {
        Brak::shutdownResourceSystem();
        Brak::setStorageFolder(dir.path().string());
        std::ofstream(dir.path() / "pilot.txt", std::ios::binary) << "old bytes";
        Brak::setStorageReporter([this](const std::string& message) { reports.push_back(message); });
    }
    void TearDown() override
    {
        // The reporter holds a pointer to this fixture, so it has to go before the fixture is
        // destroyed. A failpoint left in place would fail the writes of later tests.
        Brak::setStorageReporter(nullptr);
        Brak::setStorageWriteFailpoint(nullptr);
        Brak::setStorageFolder("Storage");
        Brak::shutdownResourceSystem();
        ::unsetenv("BRAK_DEBUG_OUTPUT");
    }

    // Runs the write with the debug output captured; its lines.
    bool writeCapturing(const std::string& name, const std::string& bytes, std::string& log)
    {
        ::setenv("BRAK_DEBUG_OUTPUT", "1", 1);
        // Only one capture of stderr can be open at a time, so it is closed right after the write,
        // before the result is returned.
        testing::internal::CaptureStderr();
        const bool written = Brak::writeStorageFile(name, bytes);
        log = testing::internal::GetCapturedStderr();
        ::unsetenv("BRAK_DEBUG_OUTPUT");
        return written;
    }

    testsupport::TempDir dir;
    std::vector<std::string> reports;
};

TEST_F(StorageFiles, AProcessEndingBeforeTheRenameLeavesTheOldFile)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ending inside the failpoint stands for a crash in the middle of a write. _exit runs no
        // destructors or exit handlers, so the child does not tear down the fixture it shares with
        // the parent. Status 0 means the failpoint was reached, 3 that the write returned without
        // it.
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
    // The first round fails through the failpoint, the second because the temporary file can not
    // be created. Both must leave the folder as it was, since the second round starts from the
    // first one's result.
    for (const bool blockTemporary : {false, true}) {
        SCOPED_TRACE(blockTemporary ? "no temporary file can be made" : "failpoint");
        // This must match the name the writer builds from the file name and process id. A
        // directory of that name can be neither opened for writing nor unlinked like a file.
        const std::string temporary = "pilot.txt." + std::to_string(::getpid()) + ".tmp";
        if (blockTemporary)
            std::filesystem::create_directory(dir.path() / temporary);
        else
            Brak::setStorageWriteFailpoint([](const std::string&) { return false; });
        std::string log;
        EXPECT_FALSE(writeCapturing("pilot.txt", "new bytes", log));
        Brak::setStorageWriteFailpoint(nullptr);
        EXPECT_EQ(readAll(dir.path() / "pilot.txt"), "old bytes");
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("pilot.txt"), std::string::npos) << log;
        if (blockTemporary) {
            // The writer may clean up only what it made itself, so the blocking directory must
            // still be there. Removing it then works only if it is empty.
            EXPECT_TRUE(std::filesystem::is_directory(dir.path() / temporary));
            std::filesystem::remove(dir.path() / temporary);
        }
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"pilot.txt"});
    }
}

TEST_F(StorageFiles, TheFileKeepsItsSpellingAndTheCacheLetsItGo)
{
    std::filesystem::rename(dir.path() / "pilot.txt", dir.path() / "Control0.TXT");
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    // This reference stays alive across the write below. The later open must still give the new
    // bytes, not the mapping of the nine old ones.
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
    // Removing a file that does not exist counts as success: the wanted state is already reached.
    EXPECT_TRUE(Brak::removeStorageFile("missing.txt"));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"Fresh.txt"});
    EXPECT_FALSE(Brak::resourceFileExists("control0.txt", nullptr));
}

// A full disk: the player hears once per file, and again only after a
// write of that file went through in between.
TEST_F(StorageFiles, FailedSavesAreReportedOncePerFile)
{
    Brak::setStorageWriteFailpoint([](const std::string&) { return false; });
    EXPECT_FALSE(Brak::writeStorageFile("pilot.txt", "a"));
    // The spelling differs but the file is the same, so this second failure adds no report.
    EXPECT_FALSE(Brak::writeStorageFile("PILOT.txt", "b"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Can not save \"" + (dir.path() / "pilot.txt").string() + "\""), std::string::npos)
        << reports[0];
    EXPECT_FALSE(Brak::writeStorageFile("stats0.txt", "c"));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[1].find("stats0.txt"), std::string::npos) << reports[1];
    Brak::setStorageWriteFailpoint(nullptr);
    // The successful write ends the silence for this file, so the next failure is the third
    // report: pilot.txt, stats0.txt, pilot.txt again.
    ASSERT_TRUE(Brak::writeStorageFile("pilot.txt", "d"));
    Brak::setStorageWriteFailpoint([](const std::string&) { return false; });
    EXPECT_FALSE(Brak::writeStorageFile("pilot.txt", "e"));
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(readAll(dir.path() / "pilot.txt"), "d");
}

TEST_F(StorageFiles, StaleTemporariesOfTextFilesAreRemoved)
{
    // The first three names end in .txt.tmp, or .txt, a number and .tmp, in any case, and go.
    // keep.tmp has no .txt before the ending and notes.txt is no temporary file, so both stay, as
    // does the directory made below.
    for (const char* name : {"pilots.txt.tmp", "Stats0.TXT.TMP", "pilot.txt.4242.tmp", "keep.tmp", "notes.txt"})
        std::ofstream(dir.path() / name, std::ios::binary) << "x";
    std::filesystem::create_directory(dir.path() / "folder.txt.tmp");
    std::vector<std::string> removed = Brak::removeStaleStorageTemporaries();
    std::sort(removed.begin(), removed.end());
    // Sorted by byte value, the capital S comes first, and "pilot." precedes "pilots" because the
    // dot is lower than the s.
    EXPECT_EQ(removed, (std::vector<std::string>{"Stats0.TXT.TMP", "pilot.txt.4242.tmp", "pilots.txt.tmp"}));
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"folder.txt.tmp", "keep.tmp", "notes.txt", "pilot.txt"}));
    EXPECT_TRUE(Brak::removeStaleStorageTemporaries().empty());
}

// Each process writes through a temporary file of its own, made afresh:
// another instance's temporary file, or a link planted at this one's
// name, is never written through.
TEST_F(StorageFiles, TheTemporaryFileIsThisProcesssOwnAndNew)
{
    testsupport::TempDir outside;
    std::ofstream(outside.path() / "victim.txt", std::ios::binary) << "outside";
    std::ofstream(dir.path() / "pilot.txt.tmp", std::ios::binary) << "another instance's bytes";
    std::ofstream(dir.path() / "pilot.txt.1.tmp", std::ios::binary) << "another instance's bytes";
    const std::string own = "pilot.txt." + std::to_string(::getpid()) + ".tmp";
    // If the writer opened this existing name, its bytes would go through the link into
    // victim.txt. Renaming the link into place would leave pilot.txt a link, which is checked as
    // well.
    std::filesystem::create_symlink(outside.path() / "victim.txt", dir.path() / own);
    ASSERT_TRUE(Brak::writeStorageFile("pilot.txt", "new bytes"));
    EXPECT_EQ(readAll(dir.path() / "pilot.txt"), "new bytes");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "pilot.txt"));
    EXPECT_EQ(readAll(outside.path() / "victim.txt"), "outside");
    EXPECT_EQ(readAll(dir.path() / "pilot.txt.tmp"), "another instance's bytes");
    EXPECT_EQ(readAll(dir.path() / "pilot.txt.1.tmp"), "another instance's bytes");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"pilot.txt", "pilot.txt.1.tmp", "pilot.txt.tmp"}));
}

// Two instances on one folder: the first takes it; the second (a child
// process here) finds it taken and saves, removes and sets aside nothing,
// until the first lets go.
TEST_F(StorageFiles, ASecondInstanceOnTheFolderIsReadOnly)
{
    std::ofstream(dir.path() / "stats0.txt.tmp", std::ios::binary) << "being written";
    ASSERT_TRUE(Brak::lockStorageFolder());
    EXPECT_FALSE(Brak::isStorageReadOnly());
    // The child inherits a copy of the parent's storage state, so it sets the folder again to drop
    // that copy before it tries the lock as a new instance.
    const auto second = [&](bool expectTaken) {
        const pid_t child = ::fork();
        if (child == 0) {
            Brak::setStorageFolder(dir.path().string());
            // A failed expectation in the child would not reach the parent's test result, so each
            // failed check sets a bit in the exit status: 5, for example, means the lock check and
            // the refused changes both went wrong.
            int failures = 0;
            if (Brak::lockStorageFolder() != !expectTaken)
                failures |= 1;
            if (Brak::isStorageReadOnly() != expectTaken)
                failures |= 2;
            if (expectTaken) {
                if (Brak::writeStorageFile("pilot.txt", "second") || Brak::removeStorageFile("pilot.txt") ||
                    !Brak::setStorageFileAside("pilot.txt").empty() || !Brak::removeStaleStorageTemporaries().empty())
                    failures |= 4;
            } else if (!Brak::writeStorageFile("pilot.txt", "second")) {
                failures |= 8;
            }
            ::_exit(failures);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    };
    second(true);
    EXPECT_EQ(readAll(dir.path() / "pilot.txt"), "old bytes");
    EXPECT_EQ(readAll(dir.path() / "stats0.txt.tmp"), "being written");
    // Taking the lock again while this process holds it succeeds; only another process is refused.
    EXPECT_TRUE(Brak::lockStorageFolder()) << "held";
    ASSERT_TRUE(Brak::writeStorageFile("pilot.txt", "first"));
    // The first lets go: the next instance takes the folder.
    Brak::setStorageFolder(dir.path().string());
    second(false);
    EXPECT_EQ(readAll(dir.path() / "pilot.txt"), "second");
}

TEST_F(StorageFiles, ASetAsideFileNeverReplacesAnother)
{
    std::ofstream(dir.path() / "pilot.txt.bad", std::ios::binary) << "set aside before";
    ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    Brak::CRefPtr<JMappedMemory> open;
    Brak::openResourceFile(open, "pilot.txt", nullptr);
    open = nullptr;
    // The name .bad is taken, so the next free one is .bad2. The result uses the spelling on disk,
    // not the one asked for.
    EXPECT_EQ(Brak::setStorageFileAside("PILOT.txt"), "pilot.txt.bad2");
    EXPECT_EQ(readAll(dir.path() / "pilot.txt.bad"), "set aside before");
    EXPECT_EQ(readAll(dir.path() / "pilot.txt.bad2"), "old bytes");
    EXPECT_FALSE(Brak::resourceFileExists("pilot.txt", nullptr));
    // With no file left to set aside the result is an empty name, and the listing below shows that
    // no further file is made.
    EXPECT_EQ(Brak::setStorageFileAside("pilot.txt"), "");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"pilot.txt.bad", "pilot.txt.bad2"}));
}

} // namespace
