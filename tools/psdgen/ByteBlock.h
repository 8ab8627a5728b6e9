// A named block of bytes in memory that also gives windows of itself, the
// way a mapped file does: layered images read from memory in tests and
// fuzzing.
#pragma once

#include "engine/core/files/MappedMemory.h"

#include <memory>
#include <vector>

namespace psdgen {

class JByteBlock : public JMappedMemory {
public:
    JByteBlock(std::vector<std::uint8_t> bytes, std::string name);

    std::uint32_t getSize() override { return length; }
    Brak::CRefPtr<JMappedMemory>& createChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                              std::uint32_t length) override;
    Brak::CRefPtr<JMappedMemory>& openChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                            std::uint32_t length) override
    {
        return createChild(out, offset, length);
    }
    std::string getName() override { return name; }
    const std::uint8_t* getData() override;
    std::uint8_t* getWritableData() override;
    void unmap() override { ++unmaps; }

    // How often unmap ran (tests).
    int unmaps = 0;

private:
    JByteBlock(std::shared_ptr<std::vector<std::uint8_t>> bytes, std::uint32_t offset, std::uint32_t length,
               std::string name);

    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::string name;
};

} // namespace psdgen
