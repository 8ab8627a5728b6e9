// The package reader over arbitrary bytes: load, list, open every name and
// id, read every byte of what opens (each block once: many names may lead to
// one large entry).
#include "engine/core/files/Package.h"
#include "engine/core/files/ResourceSystem.h"
#include "platform/win32/System.h"

#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>

// Notes about odd but readable input (a different signature) are not what
// the target looks for: they go nowhere.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::openErrorLog("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const int fd = memfd_create("brak-fuzz-package", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return 0;
    if (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    static const std::string name = "/proc/self/fd/" + std::to_string(fd);

    volatile std::uint8_t sink = 0;
    std::set<std::pair<const std::uint8_t*, std::uint32_t>> read;
    const auto readAll = [&](const Brak::CRefPtr<JMappedMemory>& block) {
        const std::uint8_t* bytes = block->getData();
        if (!read.emplace(bytes, block->getSize()).second)
            return;
        for (std::uint32_t i = 0; i < block->getSize(); ++i)
            sink = sink ^ bytes[i];
    };
    try {
        auto package = Brak::loadPackage(name.c_str());
        for (const auto& entry : package->getNames()) {
            Brak::CRefPtr<JMappedMemory> block;
            package->hasEntry(entry.c_str());
            try {
                if (package->findFile(entry.c_str(), &block))
                    readAll(block);
            } catch (const std::runtime_error&) {
            }
        }
        for (std::uint32_t id = 0; id < 64; ++id) {
            Brak::CRefPtr<JMappedMemory> block;
            try {
                package->openById(block, id, id % 2 == 0);
                readAll(block);
            } catch (const std::runtime_error&) {
            }
        }
    } catch (const std::runtime_error&) {
    }
    Brak::shutdownResourceSystem();
    return 0;
}
