#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/files/PlainMappedFile.h"
#include "platform/win32/FileApi.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

using Brak::CRefPtr;

namespace {

std::uint8_t patternByte(std::size_t i) { return static_cast<std::uint8_t>((i * 7 + i / 251) % 256); }

class MappedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string bytes(3 * 4096 + 123, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(patternByte(i));
        fileName = dir.write("pattern.bin", bytes);
        JPlainMappedFile::open(file, fileName.c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
    }

    testsupport::TempDir dir;
    std::string fileName;
    CRefPtr<JPlainMappedFile> file;
};

TEST_F(MappedFile, WholeFileMapsOnceAndRemaps)
{
    ASSERT_EQ(file->getSize(), 3u * 4096 + 123);
    EXPECT_EQ(file->getName(), fileName);
    const std::uint8_t* data = file->getData();
    EXPECT_EQ(file->getData(), data);
    EXPECT_EQ(data[4097], patternByte(4097));
    file->unmap();
    file->unmap();
    EXPECT_EQ(file->getData()[12410], patternByte(12410));
}

TEST_F(MappedFile, WindowsReadExactBytesAtAnyOffset)
{
    struct Case {
        std::uint32_t offset, length;
    };
    for (Case c : {Case{0, 1}, Case{1, 10}, Case{4095, 2}, Case{4096, 100}, Case{4097, 4096}, Case{12000, 411}}) {
        SCOPED_TRACE(c.offset);
        CRefPtr<JMappedMemory> window;
        file->createChild(window, c.offset, c.length);
        ASSERT_EQ(window->getSize(), c.length);
        const std::uint8_t* data = window->getData();
        EXPECT_EQ(window->getWritableData(), data);
        for (std::uint32_t i = 0; i < c.length; ++i)
            ASSERT_EQ(data[i], patternByte(c.offset + i)) << i;
    }
}

TEST_F(MappedFile, WindowsOfWindowsAddOffsetsAndStayInsideTheirParent)
{
    CRefPtr<JMappedMemory> outer, inner, rest, empty;
    file->createChild(outer, 100, 5000);
    outer->createChild(inner, 8, 16);
    EXPECT_EQ(inner->getData()[0], patternByte(108));
    outer->createChild(rest, 4990, JMappedMemory::toEnd);
    EXPECT_EQ(rest->getSize(), 10u) << "to the end of the parent window, not of the file";
    EXPECT_EQ(rest->getData()[9], patternByte(5099));
    outer->createChild(empty, 5000, 0);
    EXPECT_EQ(empty->getSize(), 0u);
    EXPECT_NE(empty->getData(), nullptr);

    for (auto [offset, length] : {std::pair<std::uint32_t, std::uint32_t>{4990, 11}, {5001, JMappedMemory::toEnd},
                                  {0xFFFFFFF0u, 0x20}, {8, 0xFFFFFFFFu - 1}}) {
        CRefPtr<JMappedMemory> bad;
        try {
            outer->createChild(bad, offset, length);
            ADD_FAILURE() << "window " << offset << "+" << length << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(fileName), std::string::npos) << e.what();
        }
    }
    CRefPtr<JMappedMemory> tooFar;
    EXPECT_THROW(file->createChild(tooFar, 3 * 4096 + 124, 0), std::runtime_error);
}

TEST_F(MappedFile, WindowOutlivesTheFileReferenceAndItsView)
{
    CRefPtr<JMappedMemory> window;
    file->createChild(window, 9000, 20);
    file->getData();
    file->unmap();
    file.reset();
    EXPECT_EQ(window->getData()[3], patternByte(9003));
    window->unmap();
    EXPECT_EQ(window->getData()[19], patternByte(9019));
}

int openDescriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        count += entry.is_symlink() ? 1 : 0;
    return count;
}

TEST_F(MappedFile, NoDescriptorIsHeldAndWindowsMapWithoutOne)
{
    file.reset();
    const int before = openDescriptors();
    JPlainMappedFile::open(file, fileName.c_str(), 0, 0);
    CRefPtr<JMappedMemory> window, inner;
    file->createChild(window, 4000, 200);
    window->createChild(inner, 100, 10);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(window->getData()[5], patternByte(4005));
    EXPECT_EQ(inner->getData()[9], patternByte(4109));
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(MappedFile, AViewReleasedAndMappedAgainMustStillBeTheSameFile)
{
    CRefPtr<JMappedMemory> held, later;
    file->createChild(held, 5000, 10);
    file->createChild(later, 6000, 10);
    EXPECT_EQ(held->getData()[0], patternByte(5000));
    file->unmap();
    // Replaced on disk (a new file renamed over it): a mapped window keeps
    // the old view, and nothing maps the new file in its place.
    std::filesystem::rename(dir.write("pattern.new", "shorter now"), fileName);
    EXPECT_EQ(held->getData()[9], patternByte(5009));
    for (JMappedMemory* block : {static_cast<JMappedMemory*>(file.get()), later.get()}) {
        try {
            block->getData();
            ADD_FAILURE() << "mapped a file that changed on disk";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "JPlainMappedFile: can't map view of file '" + fileName + "' (it changed on disk since it was opened)");
        }
    }
}

TEST(MappedFileLoose, SmallFilesAreReadIntoMemoryLargeOnesMapped)
{
    testsupport::TempDir dir;
    const std::string small = dir.write("small.txt", std::string(JPlainMappedFile::copyLimit, 's'));
    const std::string large = dir.write("large.txt", std::string(JPlainMappedFile::copyLimit + 1, 'l'));
    CRefPtr<JPlainMappedFile> file;
    JPlainMappedFile::openLoose(file, small.c_str());
    EXPECT_TRUE(file->isInMemory());
    std::filesystem::resize_file(small, 0);
    EXPECT_EQ(file->getData()[JPlainMappedFile::copyLimit - 1], 's') << "the copy stays whole";
    file->unmap();
    EXPECT_EQ(file->getData()[0], 's');
    EXPECT_TRUE(file->changedOnDisk());

    JPlainMappedFile::openLoose(file, large.c_str());
    EXPECT_FALSE(file->isInMemory());
    EXPECT_EQ(file->getData()[JPlainMappedFile::copyLimit], 'l');
    EXPECT_FALSE(file->changedOnDisk());
    std::filesystem::remove(large);
    EXPECT_TRUE(file->changedOnDisk());
}

TEST_F(MappedFile, EntryWindowsCarryTheirOwnName)
{
    CRefPtr<JMappedMemory> window, sub;
    file->createChild(window, 0, 10);
    EXPECT_EQ(window->getName(), fileName);
    static_cast<JPlainMappedFile::JChild*>(window.get())->setName("scenario/aircrafts.txt");
    window->createChild(sub, 1, 1);
    EXPECT_EQ(sub->getName(), "scenario/aircrafts.txt");
}

TEST(MappedFileErrors, MissingFileBadAccessAndEmptyFile)
{
    testsupport::TempDir dir;
    const std::string missing = (dir.path() / "missing.txt").string();
    CRefPtr<JPlainMappedFile> file;
    try {
        JPlainMappedFile::open(file, missing.c_str(), 0, FILE_SHARE_READ);
        FAIL() << "missing file opened";
    } catch (const JPlainMappedFile::COpenError& e) {
        EXPECT_EQ(std::string(e.what()), "JPlainMappedFile::JPlainMappedFile: can't open file '" + missing + "' (error 2)");
    }
    try {
        JPlainMappedFile::open(file, dir.path().string().c_str(), 0, FILE_SHARE_READ);
        FAIL() << "a folder opened as a file";
    } catch (const JPlainMappedFile::COpenError& e) {
        EXPECT_NE(std::string(e.what()).find("(error 5)"), std::string::npos) << e.what();
    }
    // A named pipe, where a player might leave one, is refused at once: no
    // open waits for a writer.
    const std::string pipe = (dir.path() / "stats0.txt").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    try {
        JPlainMappedFile::open(file, pipe.c_str(), 0, FILE_SHARE_READ);
        FAIL() << "a pipe opened as a file";
    } catch (const JPlainMappedFile::COpenError& e) {
        EXPECT_NE(std::string(e.what()).find(pipe), std::string::npos) << e.what();
    }

    const std::string empty = dir.write("empty.txt", "");
    for (std::uint32_t access : {0u, 3u, 8u}) {
        try {
            JPlainMappedFile bad(empty.c_str(), access, 0, OPEN_EXISTING, 0, 0);
            FAIL() << "access " << access << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "JPlainMappedFile::JPlainMappedFile: invalid <access>");
        }
    }

    JPlainMappedFile::open(file, empty.c_str(), 0, FILE_SHARE_READ);
    EXPECT_EQ(file->getSize(), 0u);
    const std::uint8_t* data = file->getData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(file->getData(), data);
    file->unmap();
    CRefPtr<JMappedMemory> window;
    file->createChild(window, 0, JMappedMemory::toEnd);
    EXPECT_EQ(window->getSize(), 0u);
    EXPECT_NE(window->getData(), nullptr);
}

TEST(MappedFileAccess, WriteAndCopyAccess)
{
    testsupport::TempDir dir;
    const std::string name = dir.write("data.bin", std::string(10, 'a'));
    {
        CRefPtr<JPlainMappedFile> copy(new JPlainMappedFile(name.c_str(), FILE_MAP_COPY, 0, OPEN_EXISTING, 0, 0));
        copy->getWritableData()[0] = 'x';
        EXPECT_EQ(copy->getData()[0], 'x');
    }
    {
        CRefPtr<JPlainMappedFile> write(new JPlainMappedFile(name.c_str(), FILE_MAP_WRITE, 0, OPEN_EXISTING, 0, 0));
        write->getWritableData()[1] = 'y';
    }
    CRefPtr<JPlainMappedFile> read;
    JPlainMappedFile::open(read, name.c_str(), 0, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->getData()), 10), "ayaaaaaaaa")
        << "a copy-on-write change stays private, a write reaches the file";
}

TEST(MemoryStreamBlock, WrittenBytesBecomeTheBlock)
{
    CRefPtr<JMemoryStreamBlock> block(new JMemoryStreamBlock);
    EXPECT_EQ(block->getSize(), 0u);
    EXPECT_EQ(block->getName(), "");
    *block << "hello " << 42;
    std::string big(10000, 'z');
    block->write(big.data(), static_cast<std::streamsize>(big.size()));
    EXPECT_EQ(block->getSize(), 10008u);
    const std::uint8_t* data = block->getData();
    EXPECT_EQ(std::memcmp(data, "hello 42zz", 10), 0);
    EXPECT_EQ(block->getData(), data);
    CRefPtr<JMappedMemory> child(block.get());
    block->createChild(child, 0, 1);
    EXPECT_FALSE(child);
    IUnknown* unknown = static_cast<IUnknown*>(block.get());
    void* out = nullptr;
    EXPECT_EQ(unknown->QueryInterface(IID_BrakObject, nullptr), S_OK);
    EXPECT_EQ(unknown->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(unknown));
    unknown->Release();
}

} // namespace
