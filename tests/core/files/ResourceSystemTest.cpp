/*
 * Tests how names are resolved to data through the mounted components: loose folders, packages and
 * single player files. The tests build a small game folder on disk, mount its parts in order of
 * priority, then open names and compare the contents, the shared blocks or the error text. Mounts,
 * the cache of open blocks, the storage folder, the termination request and the record of late
 * opens are shared by the whole process. The fixture therefore shuts the system down before and
 * after each test, and tests that change the storage folder or switch recording on put them back
 * themselves.
 */
#include "PackageBytes.h"

#include "engine/core/files/DiskNames.h"
#include "engine/core/files/Package.h"
#include "engine/core/files/PackageBuilder.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/text/StructuredDataText.h"
#include "support/TempDir.h"

#include "engine/core/files/PlainMappedFile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using Brak::CRefPtr;

namespace {

std::string contents(const CRefPtr<JMappedMemory>& block)
{
    return std::string(reinterpret_cast<const char*>(block->getData()), block->getSize());
}

// A game folder: "Media", "data0001.bpk", "data0000.bpk", "Storage", mounted in that order.
class ResourceSystem : public ::testing::Test {
protected:
    // Also run before the test, in case something outside this fixture left components mounted.
    void SetUp() override { Brak::shutdownResourceSystem(); }
    void TearDown() override { Brak::shutdownResourceSystem(); }

    std::string path(const std::string& relative) const { return (dir.path() / relative).string(); }

    std::string writePackage(const std::string& name, const std::map<std::string, std::string>& files)
    {
        Brak::CPackageIndex index;
        Brak::beginPackage(index, path(name));
        // A map runs in byte order of its keys, so ids are handed out alphabetically and the first
        // name gets id 1. The test of openById relies on this.
        for (const auto& [entry, data] : files) {
            Brak::startPackageEntry(index, Brak::getPackageEntryId(index, entry));
            index.stream << data;
            Brak::finishPackageEntry(index);
        }
        Brak::endPackage(index);
        return path(name);
    }

    // The contents tell which component answered. "both.txt" is in all four, "packages.txt" in the
    // two packages, "low.txt" in data0000 and Storage, "only.txt" in Storage alone. An ASSERT that
    // fails here leaves only this function, not the test that called it.
    void mountGame()
    {
        dir.write("Media/both.txt", "media");
        dir.write("Media/sky/weather.txt", "weather");
        writePackage("data0001.bpk", {{"both.txt", "pkg1"}, {"packages.txt", "pkg1"}, {"ui/Page.txt", "page"}});
        writePackage("data0000.bpk", {{"both.txt", "pkg0"}, {"packages.txt", "pkg0"}, {"low.txt", "pkg0"}});
        dir.write("Storage/both.txt", "storage");
        dir.write("Storage/low.txt", "storage");
        dir.write("Storage/only.txt", "storage");
        dir.write("Storage/scenario/aircrafts.txt", "aircrafts");
        for (const char* component : {"Media", "data0001.bpk", "data0000.bpk", "Storage"})
            ASSERT_TRUE(Brak::mountResourceComponent(path(component).c_str())) << component;
    }

    // Throws when nothing holds the name. The data is copied out, so the result stays valid after
    // the local block is released.
    std::string open(const std::string& name, const char* base = nullptr)
    {
        CRefPtr<JMappedMemory> block;
        Brak::openResourceFile(block, name, base);
        return contents(block);
    }

    testsupport::TempDir dir;
};

TEST_F(ResourceSystem, FirstMountedComponentWins)
{
    mountGame();
    EXPECT_EQ(open("both.txt"), "media");
    EXPECT_EQ(open("packages.txt"), "pkg1");
    EXPECT_EQ(open("low.txt"), "pkg0");
    EXPECT_EQ(open("only.txt"), "storage");
}

TEST_F(ResourceSystem, CaseAndSlashSpellingsShareOneBlock)
{
    mountGame();
    const std::pair<const char*, const char*> spellings[] = {
        {"Scenario\\Aircrafts.TXT", "scenario/aircrafts.txt"}, // loose
        {"UI\\page.TXT", "ui/Page.txt"},                       // packaged
    };
    for (const auto& [first, second] : spellings) {
        // Both references are held at the same time, so equal pointers mean one shared block and
        // not memory that was freed and used again.
        CRefPtr<JMappedMemory> a, b;
        Brak::openResourceFile(a, first, nullptr);
        Brak::openResourceFile(b, second, nullptr);
        EXPECT_EQ(a.get(), b.get()) << first;
    }
    EXPECT_EQ(open("SCENARIO/AIRCRAFTS.TXT"), "aircrafts");
}

TEST_F(ResourceSystem, NamesAreNormalisedWithTheBaseFolder)
{
    // A leading slash of either kind makes the name absolute and drops the base, and an empty name
    // stays empty instead of turning into the folder. The case of the name is kept; only lookups
    // ignore it.
    const struct {
        const char* name;
        const char* base;
        const char* normalised;
    } cases[] = {
        {"a\\B.txt", nullptr, "a/B.txt"},
        {"x.txt", "terra", "terra/x.txt"},
        {"x.txt", "ui\\startmenu", "ui/startmenu/x.txt"},
        {"/sky/weather.txt", "terra", "sky/weather.txt"},
        {"\\sky\\weather.txt", "terra", "sky/weather.txt"},
        {"", "terra", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Brak::normalizeResourceName(c.name, c.base), c.normalised) << c.name;

    mountGame();
    EXPECT_EQ(open("/sky/weather.txt", "terra"), "weather");
    try {
        open("x.txt", "terra");
        FAIL() << "opened a missing name";
    } catch (const std::runtime_error& e) {
        // The message gives the name with its base joined on, which shows where the search took
        // place.
        EXPECT_STREQ(e.what(), "Can not open resource file \"terra/x.txt\"");
    }
    EXPECT_FALSE(Brak::resourceFileExists("x.txt", "terra"));
}

TEST_F(ResourceSystem, ExistenceComesFromTheCacheAndNameTables)
{
    // data0000 lists "ghost.txt" without data; Storage has a copy of "shadow.txt".
    testsupport::RawPackage raw;
    // Both names are listed but neither id has a record, so the package knows them and can not
    // open them.
    raw.entry(0, testsupport::nameTable({{1, "ghost.txt"}, {2, "shadow.txt"}}));
    dir.write("data0000.bpk", raw.bytes());
    dir.write("Storage/shadow.txt", "storage");
    dir.write("Storage/cached.txt", "cached");
    ASSERT_TRUE(Brak::mountResourceComponent(path("data0000.bpk").c_str()));
    ASSERT_TRUE(Brak::mountResourceComponent(path("Storage").c_str()));

    // Being listed is enough to exist, while opening needs data. "shadow.txt" is listed the same
    // way, yet its open goes on to the copy in Storage.
    EXPECT_TRUE(Brak::resourceFileExists("GHOST.TXT", nullptr));
    EXPECT_THROW(open("ghost.txt"), std::runtime_error);
    EXPECT_EQ(open("shadow.txt"), "storage");

    EXPECT_EQ(open("cached.txt"), "cached");
    // With the file gone only the cached block can answer, in any spelling. Once the cache is
    // emptied the disk is asked again and the name is gone.
    std::filesystem::remove(path("Storage/cached.txt"));
    EXPECT_TRUE(Brak::resourceFileExists("Cached.txt", nullptr));
    EXPECT_EQ(open("CACHED.TXT"), "cached");
    Brak::clearOpenResourceFiles();
    EXPECT_FALSE(Brak::resourceFileExists("cached.txt", nullptr));
}

TEST_F(ResourceSystem, AMissingNameNamesThePackagesThatMayHaveHiddenIt)
{
    // data0002 lists "ghost.txt" without data; in data0001 two flipped bits
    // turned "locale/strings.txt" into "locale/strhngs.txt" and the id of
    // "a.txt" into one with no record; data0000 is sound.
    testsupport::RawPackage ghost;
    ghost.entry(0, testsupport::nameTable({{1, "ghost.txt"}}));
    dir.write("data0002.bpk", ghost.bytes());
    testsupport::RawPackage flipped;
    // The letters i (0x69) and h (0x68) differ in the lowest bit, and 2 ^ 0x100 is 258. So "a.txt"
    // is a name without data and record 2 an entry without a name, one of each. The misspelt name
    // still has its record and is not counted.
    flipped.entry(0, testsupport::nameTable({{1, "locale/strhngs.txt"}, {2 ^ 0x100, "a.txt"}}));
    flipped.entry(1, "AppTitle \"Q\"");
    flipped.entry(2, "a");
    dir.write("data0001.bpk", flipped.bytes());
    writePackage("data0000.bpk", {{"b.txt", "b"}});
    for (const char* component : {"data0002.bpk", "data0001.bpk", "data0000.bpk"})
        ASSERT_TRUE(Brak::mountResourceComponent(path(component).c_str())) << component;

    // Returns the error text, or "opened" when the name could be opened after all, so that every
    // outcome can be compared as a string.
    auto error = [&](const std::string& name) {
        try {
            open(name);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("opened");
    };
    const std::string damaged = "the package \"" + path("data0001.bpk") +
                                "\" is damaged: 1 name without data, 1 entry that no name leads to";
    // No package lists this name, so each damaged one is mentioned, in the order of mounting. The
    // sound data0000 is left out.
    EXPECT_EQ(error("locale/strings.txt"), "Can not open resource file \"locale/strings.txt\" (the package \"" +
                                               path("data0002.bpk") + "\" is damaged: 1 name without data; " +
                                               damaged + ")");
    // data0002 lists this very name, so the message says so instead of giving its count of damage;
    // data0001 is described as before.
    EXPECT_EQ(error("ghost.txt"), "Can not open resource file \"ghost.txt\" (the package \"" + path("data0002.bpk") +
                                      "\" lists it without data; " + damaged + ")");
    EXPECT_EQ(open("b.txt"), "b");

    // Sound packages add nothing.
    Brak::shutdownResourceSystem();
    ASSERT_TRUE(Brak::mountResourceComponent(path("data0000.bpk").c_str()));
    EXPECT_EQ(error("locale/strings.txt"), "Can not open resource file \"locale/strings.txt\"");
}

TEST_F(ResourceSystem, ATerminationRequestStopsTheNextOpenOnTheMainThreadOnly)
{
    mountGame();
    // Marks the calling thread as the one that a request stops; opens on other threads go on.
    Brak::setTerminationThread();
    Brak::requestTermination();
    // The request is thrown once. It stays pending afterwards, which is why takeTerminationRequest
    // still returns true further down, but the next open on this thread goes through.
    EXPECT_THROW(open("both.txt"), Brak::CTerminationRequested);
    EXPECT_EQ(open("both.txt"), "media") << "a second throw would cut the clean-up short";
    std::string elsewhere;
    // The join comes before elsewhere is read, so the two threads never use the string at the same
    // time.
    std::thread([&] { elsewhere = open("low.txt"); }).join();
    EXPECT_EQ(elsewhere, "pkg0");
    // Taking the request also clears it: the second call finds none, and opens work as before.
    EXPECT_TRUE(Brak::takeTerminationRequest());
    EXPECT_FALSE(Brak::takeTerminationRequest());
    EXPECT_EQ(open("both.txt"), "media");
}

TEST_F(ResourceSystem, AnErrorsCleanUpOpensFilesAndTheRequestWaits)
{
    // A flight that fails to start releases what it made in a handler, and
    // the release opens files: the error goes on whole, the quit after it.
    mountGame();
    Brak::setTerminationThread();
    Brak::requestTermination();
    try {
        throw std::runtime_error("a broken picture");
    } catch (const std::runtime_error&) {
        // The request is pending, but an exception is being handled here, so the open must succeed
        // and leave the request for later.
        EXPECT_EQ(open("both.txt"), "media");
    }
    // The destructor runs while the exception passes through. Destructors are noexcept by default,
    // so an open that threw in it would end the process through std::terminate.
    struct COpensWhileUnwinding {
        std::function<void()> open;
        ~COpensWhileUnwinding() { open(); }
    };
    std::string unwinding;
    const auto failWithCleanUp = [&] {
        COpensWhileUnwinding guard{[&] { unwinding = open("low.txt"); }};
        throw std::runtime_error("a broken picture");
    };
    EXPECT_THROW(failWithCleanUp(), std::runtime_error);
    EXPECT_EQ(unwinding, "pkg0");
    // No exception is in flight any more, so the request that both clean-ups held back is thrown
    // now.
    EXPECT_THROW(open("both.txt"), Brak::CTerminationRequested);
    EXPECT_TRUE(Brak::takeTerminationRequest());
}

TEST_F(ResourceSystem, OpenByIdReopensTheNameThroughTheFileSystem)
{
    mountGame();
    // The upper-case path has to lead to data0000.bpk, whose names are checked next.
    auto package = Brak::getPackage(path("DATA0000.BPK").c_str());
    const auto names = package->getNames();
    ASSERT_EQ(names.front(), "both.txt");
    CRefPtr<JMappedMemory> winner, own;
    package->openById(winner, 1, false); // "both.txt" is the first name written
    package->openById(own, 1, true);
    // With false the id is turned into its name and opened through all components, where Media
    // comes first; with true the data comes from this package itself.
    EXPECT_EQ(contents(winner), "media");
    EXPECT_EQ(contents(own), "pkg0");
}

TEST_F(ResourceSystem, FailedMountLeavesLookupsAsTheyWere)
{
    // Nine bytes, less than the 32 of a package header.
    dir.write("bad.bpk", "too short");
    dir.write("Storage/name.txt", "storage");
    ASSERT_TRUE(Brak::mountResourceComponent(path("Storage").c_str()));
    try {
        Brak::mountResourceComponent(path("bad.bpk").c_str());
        FAIL() << "mounted a corrupt package";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path("bad.bpk")), std::string::npos) << e.what();
    }
    // The components mounted earlier must still answer after the throw. A path that matches
    // nothing is no error and just returns false.
    EXPECT_EQ(open("name.txt"), "storage");
    EXPECT_TRUE(Brak::resourceFileExists("name.txt", nullptr));
    EXPECT_FALSE(Brak::resourceFileExists("missing.txt", nullptr));
    EXPECT_FALSE(Brak::mountResourceComponent(path("nothing-here").c_str()));
}

TEST_F(ResourceSystem, FoldersAndPatternsMatchWithoutCase)
{
    dir.write("Game/Media/Sub/File.txt", "loose");
    writePackage("Game/Data0000.bpk", {{"a.txt", "0"}});
    writePackage("Game/Data0001.bpk", {{"a.txt", "1"}, {"b.txt", "1"}});
    ASSERT_TRUE(Brak::mountResourceComponent(path("game/media").c_str()));
    // One pattern mounts both packages, Data0000 first, so here the lower number wins "a.txt". In
    // mountGame the order is the other way round because the packages are mounted one by one.
    ASSERT_TRUE(Brak::mountResourceComponent(path("GAME/data*.bpk").c_str()));
    EXPECT_EQ(open("sub/file.TXT"), "loose");
    EXPECT_EQ(open("a.txt"), "0"); // matches mount in case-insensitive order
    EXPECT_EQ(open("b.txt"), "1");
}

TEST_F(ResourceSystem, LooseLookupsStayInsideTheFolderAndSeeNewFiles)
{
    dir.write("secret.txt", "outside");
    dir.write("Storage/Pilots/list.txt", "pilots");
    ASSERT_TRUE(Brak::mountResourceComponent(path("Storage").c_str()));
    // "secret.txt" lies directly above Storage, so simply joining the paths would find it. The
    // second spelling enters a real folder first and then climbs two levels, to the same file.
    EXPECT_FALSE(Brak::resourceFileExists("../secret.txt", nullptr));
    EXPECT_FALSE(Brak::resourceFileExists("pilots/../../secret.txt", nullptr));
    EXPECT_FALSE(Brak::resourceFileExists("pilots", nullptr)); // a folder is no file

    // The failed lookup comes first on purpose: whatever is remembered from it about the folder
    // must not hide the file written afterwards.
    EXPECT_FALSE(Brak::resourceFileExists("PILOTS/new.txt", nullptr));
    dir.write("Storage/Pilots/New.txt", "new");
    EXPECT_EQ(open("pilots/NEW.txt"), "new");
}

TEST_F(ResourceSystem, TextErrorsNameThePackagedEntry)
{
    writePackage("data0000.bpk", {{"ui\\Bad.txt", "count x"}});
    ASSERT_TRUE(Brak::mountResourceComponent(path("data0000.bpk").c_str()));
    CRefPtr<JMappedMemory> block;
    Brak::openResourceFile(block, "UI/bad.txt", nullptr);
    CStructuredDataText text(block.get());
    text.expectKeyword("count");
    try {
        int value;
        text.readInt(value);
        FAIL() << "read an integer";
    } catch (const CStructuredDataText::exception& e) {
        // The name has the entry's own capitals with the slash turned forward, not the spelling
        // used to open it. In "count x" the x is column 7, so column 8 is the place just after the
        // word that was read.
        EXPECT_STREQ(e.what(), "File \"ui/Bad.txt\", line 1, column 8 - Integer expected");
    }
}

// What a text reader finds under "name", or the error that stopped it.
std::string readName(const CRefPtr<JMappedMemory>& block)
{
    try {
        CStructuredDataText text(block.get(), true);
        const std::string value = text.readKeyedString("name");
        // Anything left after the value is returned as well, so stale or foreign bytes behind the
        // text do not pass unnoticed.
        if (!text.getToken().empty())
            return "trailing " + text.getToken();
        return value;
    } catch (const CStructuredDataText::exception& e) {
        return std::string("error: ") + e.what();
    }
}

TEST_F(ResourceSystem, LooseFilesChangedOnDiskAfterOpeningNeverCrashAReader)
{
    // The text sits after padding, so a reader passes every page of the file.
    const auto text = [](std::size_t padding, const char* value) {
        return std::string(padding, ' ') + "name \"" + value + "\"\n";
    };
    // The padding alone is longer than copyLimit, so these files are mapped and not copied.
    const std::size_t large = JPlainMappedFile::copyLimit + 4096;
    enum class Change { truncate, rewrite, remove };
    struct Case {
        const char* what;
        std::size_t padding;
        Change change;
        std::string expected; // the value read, or the start of an error
    };
    const Case cases[] = {
        // Small files were read into memory: the reader keeps what was opened.
        {"small, truncated", 100, Change::truncate, "first"},
        {"small, rewritten", 100, Change::rewrite, "first"},
        {"small, deleted", 100, Change::remove, "first"},
        // Larger ones are mapped: the cache sees the change and opens again.
        {"large, truncated", large, Change::truncate, "error: File \""},
        {"large, rewritten", large, Change::rewrite, "second"},
        {"large, deleted", large, Change::remove, "Can not open resource file \"Scenario/NOTES.txt\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the mount and the cached block of the previous case, since each case uses the same
        // file name.
        Brak::shutdownResourceSystem();
        const std::string file = dir.write("Storage/Scenario/Notes.txt", text(c.padding, "first"));
        ASSERT_TRUE(Brak::mountResourceComponent(path("Storage").c_str()));
        CRefPtr<JMappedMemory> block;
        Brak::openResourceFile(block, "scenario/notes.txt", nullptr);
        ASSERT_EQ(readName(block), "first");
        // Gives up the reader's reference, so what the next open finds comes from the cache or the
        // disk.
        block = nullptr;

        switch (c.change) {
        // The first 8 bytes are all padding, so a reader of the shortened file meets no "name" and
        // reports an error.
        case Change::truncate: std::filesystem::resize_file(file, 8); break;
        // The new file is 11 bytes longer than the old one, 10 of padding and 1 because "second"
        // has one letter more than "first".
        case Change::rewrite: std::ofstream(file, std::ios::trunc) << text(c.padding + 10, "second"); break;
        case Change::remove: std::filesystem::remove(file); break;
        }
        std::string seen;
        try {
            // Another spelling than the first open, so the cached block has to be found, and
            // checked for changes, without regard to case.
            Brak::openResourceFile(block, "Scenario\\NOTES.txt", nullptr);
            seen = readName(block);
        } catch (const std::runtime_error& e) {
            seen = e.what();
        }
        // Only the beginning is compared, which leaves the rest of a parse error open.
        EXPECT_EQ(seen.substr(0, c.expected.size()), c.expected) << seen;
        block = nullptr;
        std::filesystem::remove(file);
    }
}

TEST_F(ResourceSystem, CachedLooseFilesHoldNoDescriptors)
{
    // Far more files than descriptors: small ones read into memory, large
    // ones (sparse) mapped.
    constexpr int smallFiles = 300;
    constexpr int largeFiles = 40;
    for (int i = 0; i < smallFiles; ++i)
        dir.write("Storage/small/" + std::to_string(i) + ".txt", std::to_string(i));
    // Growing an empty file to one byte over the limit makes it just large enough to be mapped
    // without writing its data.
    for (int i = 0; i < largeFiles; ++i)
        std::filesystem::resize_file(dir.write("Storage/large/" + std::to_string(i) + ".bin", ""),
                                     JPlainMappedFile::copyLimit + 1);
    ASSERT_TRUE(Brak::mountResourceComponent(path("Storage").c_str()));

    int open = 0;
    // Each open descriptor is a symbolic link in this folder. The one that the iteration itself
    // uses is counted too, which only adds a little room.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        open += entry.is_symlink() ? 1 : 0;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit goes down, so it can be raised again without privileges. With room for
    // 16 more descriptors, 340 blocks that held one each would soon fail to open.
    lowered.rlim_cur = static_cast<rlim_t>(open + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Restores the limit in its destructor, because a failed ASSERT returns from the test at once.
    struct Restore {
        rlimit limit;
        ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};

    // Keeps every block alive until the end, so that none gives back its resources in between.
    std::vector<CRefPtr<JMappedMemory>> blocks;
    for (int i = 0; i < smallFiles; ++i) {
        CRefPtr<JMappedMemory> block;
        ASSERT_NO_THROW(Brak::openResourceFile(block, "small/" + std::to_string(i) + ".txt", nullptr)) << i;
        ASSERT_EQ(contents(block), std::to_string(i));
        blocks.push_back(block);
    }
    for (int i = 0; i < largeFiles; ++i) {
        CRefPtr<JMappedMemory> block;
        ASSERT_NO_THROW(Brak::openResourceFile(block, "LARGE/" + std::to_string(i) + ".bin", nullptr)) << i;
        ASSERT_EQ(block->getSize(), JPlainMappedFile::copyLimit + 1);
        // The last byte of the file, past what would have been copied; the part that was never
        // written reads as zero.
        EXPECT_EQ(block->getData()[JPlainMappedFile::copyLimit], 0);
        blocks.push_back(block);
    }
    // Cache hits on the mapped ones look at the disk, still without descriptors.
    CRefPtr<JMappedMemory> again;
    // The large blocks follow the 300 small ones, so "large/7.bin" is at index 307.
    EXPECT_EQ(Brak::openResourceFile(again, "large/7.bin", nullptr).get(), blocks[smallFiles + 7].get());
}

} // namespace

namespace {

// One step of a run under the record of late first opens.
struct CLateStep {
    // Only open uses the name. The step end closes the innermost load or reread that is still
    // running.
    enum { open, load, reread, end, clearCache } what;
    const char* name = "";
};

} // namespace

// Only a game file opened for the first time while no load runs is
// recorded: a load may open anything, a reread only what was opened before,
// the player files never count, and a cache emptied between loads does not
// make a name new again.
TEST_F(ResourceSystem, TheRecordKeepsGameFilesFirstOpenedOutsideALoad)
{
    mountGame();
    // Files that are answered from this folder count as player files and stay out of the record.
    Brak::setStorageFolder(path("Storage"));
    using S = CLateStep;
    const struct {
        const char* what;
        std::vector<CLateStep> steps;
        std::vector<std::string> late;
    } cases[] = {
        {"outside any load", {{S::open, "both.txt"}, {S::open, "ui/page.txt"}}, {"both.txt", "ui/page.txt"}},
        {"inside a load", {{S::load}, {S::open, "both.txt"}, {S::end}, {S::open, "both.txt"}}, {}},
        {"packaged and loose, in any spelling", {{S::load}, {S::open, "UI\\Page.txt"}, {S::end}, {S::open, "ui/page.TXT"}},
         {}},
        {"the cache emptied after the load", {{S::load}, {S::open, "both.txt"}, {S::end}, {S::clearCache}, {S::open, "both.txt"}},
         {}},
        {"a reread opens again", {{S::load}, {S::open, "both.txt"}, {S::end}, {S::reread}, {S::clearCache},
                                  {S::open, "both.txt"}, {S::end}},
         {}},
        {"a reread's first open", {{S::reread}, {S::open, "low.txt"}, {S::end}}, {"low.txt"}},
        {"a load inside a reread", {{S::reread}, {S::load}, {S::open, "low.txt"}, {S::end}, {S::end}}, {}},
        {"after nested loads end", {{S::load}, {S::load}, {S::end}, {S::open, "low.txt"}, {S::end}, {S::open, "both.txt"}},
         {"both.txt"}},
        // "low.txt" is in the storage folder too, but a package holds it first.
        {"player files", {{S::open, "only.txt"}, {S::open, "low.txt"}}, {"low.txt"}},
        {"each once, in order", {{S::open, "low.txt"}, {S::open, "both.txt"}, {S::open, "LOW.txt"}},
         {"low.txt", "both.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case compares the whole list and may open names that earlier cases opened, so
        // switching the record on has to forget both the list and the names seen before.
        Brak::recordLateResourceFiles(true);
        Brak::clearOpenResourceFiles();
        // Held on the heap because scopes begin and end as the steps say, not with a C++ block.
        // They work as a stack: with two loads open, the first end leaves the outer one running,
        // so "low.txt" is still opened inside a load.
        std::vector<std::unique_ptr<Brak::CResourceLoadScope>> scopes;
        for (const CLateStep& step : c.steps) {
            switch (step.what) {
            case S::open:
                open(step.name);
                break;
            case S::load:
            case S::reread:
                scopes.push_back(std::make_unique<Brak::CResourceLoadScope>(
                    step.what == S::load ? Brak::CResourceLoadScope::EKind::load
                                         : Brak::CResourceLoadScope::EKind::reread));
                break;
            case S::end:
                scopes.pop_back();
                break;
            case S::clearCache:
                Brak::clearOpenResourceFiles();
                break;
            }
        }
        EXPECT_EQ(Brak::getLateResourceFiles(), c.late);
        // Each case closes as many scopes as it opens, so none may still count as running.
        EXPECT_FALSE(Brak::isInsideResourceLoad());
    }
    // Off, nothing is kept.
    Brak::recordLateResourceFiles(false);
    // None of the cases opens this name, so with the record on it would be listed as new.
    open("packages.txt");
    EXPECT_TRUE(Brak::getLateResourceFiles().empty());
    // The folder is a setting of the whole process and would otherwise point into this test's
    // temporary folder.
    Brak::setStorageFolder("Storage");
}

// A held start's player files, read where they are: the folder answers for
// the names given only (in any case), after the storage folder, and its
// files are player files, never late.
TEST_F(ResourceSystem, PlayerFilesMountedWhereTheyAreAnswerForTheirNamesOnly)
{
    mountGame();
    Brak::setStorageFolder(path("Storage"));
    dir.write("game/pilots.txt", "game pilots");
    dir.write("game/only.txt", "game only");
    dir.write("game/stats1.txt", "game stats");
    // Present in the folder but not among the names given below, so it must stay invisible.
    dir.write("game/global.txt", "game global");
    EXPECT_FALSE(Brak::mountPlayerFiles(path("none"), {"pilots.txt"}));
    ASSERT_TRUE(Brak::mountPlayerFiles(path("game"), {"Pilots.TXT", "only.txt", "stats1.txt"}));
    EXPECT_EQ(open("pilots.txt"), "game pilots");
    // Both folders have this file and the name is on the list, but Storage is asked first.
    EXPECT_EQ(open("only.txt"), "storage");
    EXPECT_FALSE(Brak::resourceFileExists("global.txt", nullptr));
    Brak::recordLateResourceFiles(true);
    // First opened here, with the record on and no load running, which would make a game file
    // late.
    EXPECT_EQ(open("STATS1.txt"), "game stats");
    EXPECT_TRUE(Brak::getLateResourceFiles().empty());
    Brak::recordLateResourceFiles(false);
    Brak::setStorageFolder("Storage");
}

// A listing that can not be read whole is told, never taken for an empty
// folder.
TEST_F(ResourceSystem, AFolderListingThatCanNotBeReadIsTold)
{
    dir.write("folder/a.txt", "a");
    std::vector<std::string> names;
    // Starts at a value other than 0 to show that a successful match sets it.
    int error = -1;
    EXPECT_TRUE(Brak::diskNames::match(path("folder"), "*.txt", names, error));
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(error, 0);
    // A plain file given as the folder. names still holds "a.txt" from the call before, so a
    // failure has to empty it as well as return false.
    EXPECT_FALSE(Brak::diskNames::match(path("folder/a.txt"), "*.txt", names, error));
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(Brak::diskNames::match(path("none"), "*.txt", names, error));
    EXPECT_EQ(error, ENOENT);
}
