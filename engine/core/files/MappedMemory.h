// JMappedMemory: the counted block of bytes through which every file is
// read: a mapped file, a window of one (a package entry), or bytes written
// into memory. Readers work on the block's pages directly; nothing is copied.
#pragma once

#include "engine/core/scene/ComClass.h"
#include "engine/core/scene/RefPtr.h"

#include <cstdint>
#include <string>

class JMappedMemory : public JComClass {
public:
    // A window length that reaches to the end of the parent block.
    static constexpr std::uint32_t toEnd = 0xFFFFFFFFu;

    // The block's size in bytes.
    virtual std::uint32_t getSize() = 0;
    // A window of this block: offset and length relative to it. A length of
    // 0 gives an empty window; toEnd the rest of the block. Windows that
    // would reach past the block are refused with std::runtime_error.
    virtual Brak::CRefPtr<JMappedMemory>& createChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                                      std::uint32_t length) = 0;
    virtual Brak::CRefPtr<JMappedMemory>& openChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                                    std::uint32_t length) = 0;
    // The name of the file the block stands for ("" for memory).
    virtual std::string getName() = 0;
    // The first byte, read-only. Maps on first use; later calls give the
    // same pointer until unmap. Never null, even for an empty block.
    virtual const std::uint8_t* getData() = 0;
    // The first byte with the access the file was opened with.
    virtual std::uint8_t* getWritableData() = 0;
    // Releases the view; a later getData maps again.
    virtual void unmap() {}
    // Maps the whole block when unmapped; the address is only a hint.
    virtual void mapAt(void* address) { (void)address; }
};
