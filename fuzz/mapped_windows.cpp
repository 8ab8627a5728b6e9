// Windows at arbitrary offsets and lengths over an arbitrary file.
// Input: 4 bytes of file length (mod input size), then records of
// (u32 offset, u32 length, u8 depth) applied to the file and its windows.
#include "engine/core/files/PlainMappedFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Reads little-endian and advances the caller's p. At the end of the input the missing high bytes
// stay zero: 34 12 alone gives 0x1234.
std::uint32_t readU32(const std::uint8_t*& p, const std::uint8_t* end)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4 && p < end; ++i)
        v |= std::uint32_t(*p++) << (8 * i);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    // The length falls in 0 to size inclusive: with size 10, a value of 25 gives 25 % 11 = 3.
    const std::uint32_t fileLength = size ? readU32(p, end) % (std::uint32_t(size) + 1) : 0;

    static const int fd = memfd_create("brak-fuzz", 0);
    if (fd < 0)
        return 0;
    // The descriptor is shared by all inputs, so the previous content is dropped first.
    if (ftruncate(fd, 0) != 0)
        return 0;
    std::vector<std::uint8_t> content(fileLength);
    // The pattern repeats only every 256 bytes (7, 38, 69, ...), so a window shifted by less than
    // that shows wrong bytes.
    for (std::uint32_t i = 0; i < fileLength; ++i)
        content[i] = static_cast<std::uint8_t>(i * 31 + 7);
    if (fileLength && pwrite(fd, content.data(), fileLength, 0) != static_cast<ssize_t>(fileLength))
        return 0;
    const std::string name = "/proc/self/fd/" + std::to_string(fd);

    try {
        Brak::CRefPtr<JPlainMappedFile> file;
        JPlainMappedFile::open(file, name.c_str(), 0, 0);
        std::vector<Brak::CRefPtr<JMappedMemory>> windows{file};
        // Runs parallel to windows: each entry is that window's absolute offset in the file, in 64
        // bits so that sums do not wrap.
        std::vector<std::uint64_t> starts{0};
        // A record takes 4 + 4 + 1 bytes; a shorter tail is ignored.
        while (end - p >= 9) {
            const std::uint32_t offset = readU32(p, end);
            const std::uint32_t length = readU32(p, end);
            // The byte picks a kept window as parent, so windows nest: 5 with three kept gives
            // index 2.
            const std::size_t parent = *p++ % windows.size();
            Brak::CRefPtr<JMappedMemory> child;
            try {
                windows[parent]->createChild(child, offset, length);
            } catch (const std::runtime_error&) {
                // A refused window is an accepted outcome.
                continue;
            }
            const std::uint64_t start = starts[parent] + offset;
            const std::uint32_t childSize = child->getSize();
            if (start + childSize > fileLength)
                __builtin_trap();
            const std::uint8_t* bytes = child->getData();
            for (std::uint32_t i = 0; i < childSize; i += 97)
                if (bytes[i] != content[start + i])
                    __builtin_trap();
            // The stride can miss the last byte: size 100 samples 0 and 97, leaving 99.
            if (childSize && bytes[childSize - 1] != content[start + childSize - 1])
                __builtin_trap();
            // At most 16 windows, the file included, are kept as parents; later ones are unmapped
            // at once.
            if (windows.size() < 16) {
                windows.push_back(child);
                starts.push_back(start);
            } else {
                child->unmap();
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
