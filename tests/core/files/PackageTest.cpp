/*
 * Checks the package reader and writer against real files in a temporary folder. Packages come
 * either from the writer or from bytes laid out by hand, are loaded, and each name is compared
 * with the data it opens. The writer's output is also read back as raw bytes to pin down its
 * layout. The fixture owns the folder and shuts the resource system down after each test, because
 * mounted components are state of the whole process.
 */
#include "PackageBytes.h"

#include "engine/core/files/Package.h"
#include "engine/core/files/PackageBuilder.h"
#include "engine/core/files/ResourceSystem.h"
#include "platform/win32/System.h"
#include "support/ErrorLogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using Brak::CRefPtr;
using testsupport::nameTable;
using testsupport::RawPackage;

namespace {

std::string contents(const CRefPtr<JMappedMemory>& block)
{
    // The size is passed along, so NUL bytes inside the data survive.
    return std::string(reinterpret_cast<const char*>(block->getData()), block->getSize());
}

std::string readFile(const std::string& path)
{
    // A file that can not be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Points the debug output at a file while it lives.
class CapturedDebugOutput {
public:
    CapturedDebugOutput()
    {
        ::setenv("BRAK_DEBUG_OUTPUT", "1", 1);
        // The old target must be duplicated before dup2 replaces it; the destructor puts this copy
        // back and closes it.
        saved = ::dup(platform::originalStandardError());
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, platform::originalStandardError());
        ::close(fd);
    }
    ~CapturedDebugOutput()
    {
        ::dup2(saved, platform::originalStandardError());
        ::close(saved);
        ::unsetenv("BRAK_DEBUG_OUTPUT");
    }
    // Reads the file afresh, so a test can take one text while output is still captured and
    // compare a later one with it.
    std::string text() const { return readFile(file.string()); }

private:
    // Must stay above file, whose initialiser calls dir.path(): members are initialised in the
    // order of declaration.
    testsupport::TempDir dir;
    std::filesystem::path file = dir.path() / "debug.txt";
    int saved;
};

// Little-endian, the reverse of putU32: the bytes 05 01 00 00 give 0x105, or 261. The cast to
// unsigned char matters because a negative char such as 0x80 would widen to 0xFFFFFF80 and set all
// the higher bytes. The caller must leave four bytes after at.
std::uint32_t u32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

class Package : public ::testing::Test {
protected:
    void TearDown() override { Brak::shutdownResourceSystem(); }

    std::string write(const std::string& name, const std::string& bytes) { return dir.write(name, bytes); }

    // Each call writes the same test.bpk, so a second call in one test overwrites the file behind
    // the first package.
    CRefPtr<Brak::JPackage> load(const std::string& bytes)
    {
        return Brak::loadPackage(write("test.bpk", bytes).c_str());
    }

    std::string open(Brak::JPackage& package, const char* name)
    {
        CRefPtr<JMappedMemory> block;
        EXPECT_TRUE(package.findFile(name, &block)) << name;
        return block ? contents(block) : std::string("<none>");
    }

    testsupport::TempDir dir;
};

TEST_F(Package, WriterOutputReadsBackWithEmptyEntriesAliasesAndNames)
{
    const std::string path = (dir.path() / "out.bpk").string();
    {
        // The scope destroys the index before the file is read back.
        Brak::CPackageIndex index;
        Brak::beginPackage(index, path);
        const std::pair<const char*, std::string> files[] = {
            {"Scenario/Aircrafts.txt", "aircraft table"}, {"empty.txt", ""}, {"ui\\game\\x.bin", std::string("\0\1\2", 3)}};
        for (const auto& [name, data] : files) {
            Brak::startPackageEntry(index, Brak::getPackageEntryId(index, name));
            index.stream.write(data.data(), static_cast<std::streamsize>(data.size()));
            Brak::finishPackageEntry(index);
        }
        // The target is spelled with another case and slash than the entry, so the alias works
        // only if both spellings get the same id.
        Brak::setPackageAlias(index, Brak::getPackageEntryId(index, "alias.txt"),
                              Brak::getPackageEntryId(index, "scenario\\aircrafts.txt"));
        // Asking for an id without writing an entry must leave neither a record nor a listed name
        // behind.
        Brak::getPackageEntryId(index, "never/written.txt");
        Brak::endPackage(index);
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.substr(8, 24), "Brakmoral 2.1 Package   ");
    // Entries, name table and directory all start at multiples of 4.
    EXPECT_EQ(u32At(bytes, 4) % 4, 0u);
    EXPECT_EQ(u32At(bytes, 0), 5u); // table, three files, alias; not the unwritten name
    // The directory comes last, with 20 bytes for each record: five records make 100 bytes from
    // the offset stored at byte 4.
    EXPECT_EQ(bytes.size(), u32At(bytes, 4) + 5 * 20);

    auto package = Brak::loadPackage(path.c_str());
    EXPECT_EQ(open(*package, "scenario\\AIRCRAFTS.TXT"), "aircraft table");
    EXPECT_EQ(open(*package, "alias.txt"), "aircraft table");
    EXPECT_EQ(open(*package, "UI/Game/X.bin"), std::string("\0\1\2", 3));
    CRefPtr<JMappedMemory> empty;
    ASSERT_TRUE(package->findFile("empty.txt", &empty));
    EXPECT_EQ(empty->getSize(), 0u);
    EXPECT_FALSE(package->findFile("never/written.txt", nullptr));
    // The names go out sorted; an entry carries its own name.
    EXPECT_EQ(package->getNames(),
              (std::vector<std::string>{"alias.txt", "empty.txt", "Scenario\\Aircrafts.txt", "ui\\game\\x.bin"}));
    // The order above ignores case; by byte value the capital S would come first. The listing has
    // backslashes, while the name of a block has forward slashes.
    CRefPtr<JMappedMemory> entry;
    package->findFile("ui/game/x.bin", &entry);
    EXPECT_EQ(entry->getName(), "ui/game/x.bin");
}

TEST_F(Package, NameTableIsPaddedFromItsStart)
{
    // "abc" fills 4 bytes with its NUL, "abcd" takes 8.
    const std::string table = nameTable({{1, "abc"}, {2, "abcd"}, {3, "x"}});
    // In pairs of id and name: 4 + 4 for "abc", 4 + 8 for "abcd", 4 + 4 for "x", then 4 for the
    // closing zero id, 32 in all.
    EXPECT_EQ(table.size(), 4 + 4 + 4 + 8 + 4 + 4 + 4u);
    RawPackage raw;
    raw.entry(1, "one");
    raw.entry(2, "two");
    raw.entry(3, "three");
    // The table is added last and so lies behind the data: the reader has to find it by its id 0,
    // not by its position.
    raw.entry(0, table);
    auto package = load(raw.bytes());
    EXPECT_EQ(open(*package, "abc"), "one");
    EXPECT_EQ(open(*package, "ABCD"), "two");
    EXPECT_EQ(open(*package, "x"), "three");

    // The writer pads the same way.
    const std::string path = (dir.path() / "w.bpk").string();
    Brak::CPackageIndex index;
    Brak::beginPackage(index, path);
    for (const char* name : {"abc", "abcd"}) {
        Brak::startPackageEntry(index, Brak::getPackageEntryId(index, name));
        Brak::finishPackageEntry(index);
    }
    Brak::endPackage(index);
    const std::string bytes = readFile(path);
    // Searching the whole file keeps the test free of where the writer puts the table. The match
    // also needs ids handed out from 1 in the order they were asked for.
    EXPECT_NE(bytes.find(nameTable({{1, "abc"}, {2, "abcd"}})), std::string::npos);
}

TEST_F(Package, AnyOrderLaterRecordsAndNamesWinAndSlashesMatch)
{
    RawPackage raw;
    // Id 9 has no record, and "dup.txt" stands for both 6 and 7, where the later listing has to
    // win.
    raw.entry(0, nameTable({{5, "dir/File.txt"}, {6, "dup.txt"}, {7, "dup.txt"}, {9, "listed-only.txt"}}));
    raw.entry(5, "old");
    raw.entry(5, "new"); // a later record for the same id replaces the earlier
    raw.entry(6, "six");
    raw.entry(7, "seven");
    auto package = load(raw.bytes(-1, "something else entirely"));
    EXPECT_EQ(open(*package, "DIR\\file.TXT"), "new");
    EXPECT_EQ(open(*package, "dup.txt"), "seven");
    // Listed without a record: known, not openable.
    CRefPtr<JMappedMemory> block;
    EXPECT_TRUE(package->findFile("listed-only.txt", nullptr));
    EXPECT_FALSE(package->findFile("listed-only.txt", &block));
    EXPECT_FALSE(package->hasEntry("listed-only.txt"));
    EXPECT_TRUE(package->hasEntry("dup.txt"));
}

TEST_F(Package, ADifferentSignatureIsOneLineNamingTheFileAndThePackageStillReads)
{
    RawPackage raw;
    raw.entry(0, nameTable({{1, "a.txt"}}));
    raw.entry(1, "data");
    const struct {
        std::string signature;
        const char* shown; // "" when nothing is said
    } cases[] = {
        {"Brakmoral 2.1 Package   ", ""},
        {"Brakmoral 2.2 Package   ", "Brakmoral 2.2 Package   "},
        {"brakmoral 2.1 package   ", "brakmoral 2.1 package   "},
        {"Brakmoral 2.1 Prebuild  ", "Brakmoral 2.1 Prebuild  "},
        {std::string("Brak\0\x01\"\\moral 2.1 Package", 24), "Brak\\x00\\x01\\x22\\x5Cmoral 2.1 Packag"},
    };
    // The last signature is cut to 24 bytes: "Brak", four special bytes and 16 of the 17
    // characters of "moral 2.1 Package", which loses the final e. The NUL, the control byte, the
    // quote and the backslash are each shown as \x and two hex digits, so the quoted text stays
    // unambiguous.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string path = write("signed.bpk", raw.bytes(-1, c.signature));
        testsupport::ErrorLogCapture log;
        CRefPtr<Brak::JPackage> package = Brak::loadPackage(path.c_str());
        EXPECT_EQ(open(*package, "a.txt"), "data");
        // The whole log is compared, so a second message would fail the test as well.
        EXPECT_EQ(log.messages(), *c.shown ? "Package \"" + path + "\" has the signature \"" + c.shown +
                                             "\" instead of \"Brakmoral 2.1 Package   \"; it is read as a package all "
                                             "the same\r\n"
                                       : "");
    }
}

TEST_F(Package, AliasChainsAreFollowedAndCyclesActLikeDanglingAliases)
{
    RawPackage raw;
    raw.entry(0, nameTable({{1, "data"}, {2, "a"}, {3, "b"}, {4, "loop1"}, {5, "loop2"}, {6, "dangling"},
                            {7, "intoLoop"}, {8, "self"}}));
    raw.entry(1, "payload");
    raw.alias(2, 1);
    raw.alias(3, 2);
    raw.alias(4, 5);
    raw.alias(5, 4);
    raw.alias(6, 77);
    raw.alias(7, 4);
    raw.alias(8, 8);
    const std::string path = write("alias.bpk", raw.bytes());
    // Has to be in place before the load, which is when the report is written.
    CapturedDebugOutput debug;
    auto package = Brak::loadPackage(path.c_str());
    const std::string report = debug.text();
    CRefPtr<JMappedMemory> block;
    ASSERT_TRUE(package->findFile("b", &block));
    EXPECT_EQ(contents(block), "payload");
    // The block goes by the name it was asked for, not by that of the alias's target.
    EXPECT_EQ(block->getName(), "b");
    for (const char* name : {"dangling", "loop1", "loop2", "intoLoop", "self"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(package->findFile(name, nullptr)) << "listed";
        EXPECT_FALSE(package->findFile(name, &block)) << "but without data";
        EXPECT_FALSE(package->hasEntry(name));
    }
    // Reported once, at load, naming the file: lookups stay quiet.
    EXPECT_NE(report.find(path), std::string::npos) << report;
    // The two cycles are 4 with 5, and 8 with itself. Id 7 only leads into the first one and id 6
    // points at a missing record, so neither adds to the count.
    EXPECT_NE(report.find("2 alias cycles"), std::string::npos) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_EQ(debug.text(), report);
}

TEST_F(Package, ACyclicAliasLetsLaterComponentsAnswer)
{
    RawPackage raw;
    raw.entry(0, nameTable({{1, "Scenario/Loop.txt"}, {2, "Scenario/Dangling.txt"}}));
    raw.alias(1, 1);
    raw.alias(2, 9);
    write("data0000.bpk", raw.bytes());
    std::filesystem::create_directories(dir.path() / "Storage" / "Scenario");
    write("Storage/Scenario/Loop.txt", "loose loop");
    write("Storage/Scenario/Dangling.txt", "loose dangling");
    CapturedDebugOutput debug;
    // The package is mounted first and so is asked first; its aliases without data must not end
    // the search before "Storage" is reached.
    ASSERT_TRUE(Brak::mountResourceComponent((dir.path() / "data????.bpk").string().c_str()));
    ASSERT_TRUE(Brak::mountResourceComponent((dir.path() / "Storage").string().c_str()));
    CRefPtr<JMappedMemory> block;
    EXPECT_EQ(contents(Brak::openResourceFile(block, "scenario\\loop.txt", nullptr)), "loose loop");
    EXPECT_EQ(contents(Brak::openResourceFile(block, "Scenario/Dangling.txt", nullptr)), "loose dangling");
    // The space after "cycle" rules out the plural, and the count of 1 shows that the dangling
    // alias is not taken for a cycle.
    EXPECT_NE(debug.text().find("1 alias cycle "), std::string::npos) << debug.text();
}

TEST_F(Package, EveryNameOfALongAliasChainOpens)
{
    // Each alias names the next: listing them all walks the chain once.
    constexpr std::uint32_t count = 50000;
    // Following every name to the end on its own would take 50000 * 50001 / 2 steps, about 1.25
    // billion, and one recursive call per link would go 50000 deep.
    std::vector<std::pair<std::uint32_t, std::string>> names;
    RawPackage raw;
    for (std::uint32_t id = 1; id <= count; ++id) {
        names.emplace_back(id, std::string("n").append(std::to_string(id)));
        raw.alias(id, id + 1);
    }
    // This id gets no name, so the listing holds count names and not one more.
    raw.entry(count + 1, "end");
    raw.entry(0, nameTable(names));
    auto package = load(raw.bytes());
    const auto listed = package->getNames();
    ASSERT_EQ(listed.size(), count);
    std::size_t opened = 0;
    for (const auto& name : listed) {
        CRefPtr<JMappedMemory> block;
        // 3 is the length of "end". Successes are added up so that a broken chain gives one
        // failure instead of 50000.
        opened += package->findFile(name.c_str(), &block) && block->getSize() == 3;
    }
    EXPECT_EQ(opened, count);
    EXPECT_EQ(open(*package, "N50000"), "end");
}

TEST_F(Package, BadPackagesFailWithAnErrorNamingTheFile)
{
    RawPackage good;
    good.entry(0, nameTable({{1, "a"}}));
    good.entry(1, "data");
    // 88 bytes: a 32-byte header, 12 for the table, 4 for "data" and two records of 20. The cases
    // below cut it inside the header and one byte before its end.
    const std::string valid = good.bytes();

    RawPackage outside = good;
    // Record 1 is the entry for "data"; 1000 bytes from its offset run far past the end of the
    // file.
    outside.records[1].length = 1000;
    RawPackage noEnd;
    noEnd.entry(0, std::string("\1\0\0\0abc\0", 8)); // no terminating id
    RawPackage nameRuns;
    nameRuns.entry(0, std::string("\1\0\0\0abc", 7)); // no NUL
    RawPackage noTable;
    noTable.entry(1, "data");

    // bytes() takes a 64-bit count, so 0x80000000 is not negative there and is written as given;
    // read as a signed 32-bit number it is negative. With 0x7FFFFFFF records the directory would
    // need about 43 billion bytes, a size that does not fit in 32 bits.
    const std::pair<const char*, std::string> cases[] = {
        {"short header", valid.substr(0, 20)},
        {"truncated directory", valid.substr(0, valid.size() - 1)},
        {"entry outside the file", outside.bytes()},
        {"name table without end", noEnd.bytes()},
        {"name running past the table", nameRuns.bytes()},
        {"no entry 0", noTable.bytes()},
        {"entry count 0", good.bytes(0)},
        {"negative count", good.bytes(0x80000000)},
        {"huge count", good.bytes(0x7FFFFFFF)},
    };
    for (const auto& [what, bytes] : cases) {
        const std::string path = write("bad.bpk", bytes);
        try {
            Brak::loadPackage(path.c_str());
            ADD_FAILURE() << what << ": loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << what << ": " << e.what();
        }
    }
    // The undamaged package must load, or the failures above would prove nothing about the damage.
    EXPECT_NO_THROW(load(valid));
}

TEST_F(Package, OutputNameCountsUpFromTheGreatestMatch)
{
    const std::string pattern = (dir.path() / "data????.bpk").string();
    const auto name = [&](const char* file) { return (dir.path() / file).string(); };
    EXPECT_EQ(Brak::choosePackageFileName(pattern), name("data0000.bpk"));
    write("data0000.bpk", "");
    write("DATA0003.BPK", "");
    // The greatest match counts whatever its case: 3 + 1 gives 0004, and the gap at 0001 and 0002
    // is not filled. The result keeps the pattern's spelling.
    EXPECT_EQ(Brak::choosePackageFileName(pattern), name("data0004.bpk"));
    // "data000a" sorts last and reads as 0; 0001 is taken, so 0002.
    testsupport::TempDir other;
    other.write("data000a.bpk", "");
    other.write("data0001.bpk", "");
    EXPECT_EQ(Brak::choosePackageFileName((other.path() / "data????.bpk").string()),
              (other.path() / "data0002.bpk").string());
    // Without wildcards there is nothing to count, and the name comes back unchanged.
    EXPECT_EQ(Brak::choosePackageFileName(name("fixed.bpk")), name("fixed.bpk"));
}

TEST_F(Package, EntryTimesMatchWithinFiveSeconds)
{
    Brak::CPackageIndex index;
    Brak::beginPackage(index, (dir.path() / "t.bpk").string());
    const std::uint32_t id = Brak::getPackageEntryId(index, "x");
    const std::uint64_t t = 0x01D0000012345678ull;
    Brak::setPackageEntryTime(index, id, t);
    // The limit itself is excluded: a difference of 49999999 in either direction still matches,
    // 50000000 does not.
    EXPECT_TRUE(Brak::isPackageEntryTimeEqual(index, id, t + 49999999));
    EXPECT_TRUE(Brak::isPackageEntryTimeEqual(index, id, t - 49999999));
    EXPECT_FALSE(Brak::isPackageEntryTimeEqual(index, id, t + 50000000));
    EXPECT_GT(Brak::getFileCreationTime(write("f.txt", "x")), 116444736000000000ull);
}

TEST_F(Package, UnfinishedPackageLeavesTheOldFileWhole)
{
    const std::string path = write("keep.bpk", "old package");
    {
        // The index goes out of scope with an entry still open and endPackage never called. Its
        // destruction has to drop the partial output, and the file at path must not have been
        // touched until then.
        Brak::CPackageIndex index;
        Brak::beginPackage(index, path);
        Brak::startPackageEntry(index, Brak::getPackageEntryId(index, "x"));
        index.stream << "half written";
    }
    EXPECT_EQ(readFile(path), "old package");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

} // namespace
