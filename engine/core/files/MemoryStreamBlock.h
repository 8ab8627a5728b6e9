// JMemoryStreamBlock: a block whose bytes are written into memory through
// the stream operations, then handed on as a JMappedMemory. The first
// getData freezes the buffer: later writes that would move it fail.
#pragma once

#include "engine/core/files/MappedMemory.h"

#include <ostream>
#include <streambuf>
#include <vector>

class JMemoryStreamBlock : public JMappedMemory, public std::ostream {
public:
    JMemoryStreamBlock();
    ~JMemoryStreamBlock() override;

    // Bytes written so far.
    std::uint32_t getSize() override;
    // A memory block has no windows: out becomes null.
    Brak::CRefPtr<JMappedMemory>& createChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                              std::uint32_t length) override;
    Brak::CRefPtr<JMappedMemory>& openChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                            std::uint32_t length) override
    {
        return createChild(out, offset, length);
    }
    std::string getName() override { return {}; }
    const std::uint8_t* getData() override;
    std::uint8_t* getWritableData() override;

private:
    class Buffer : public std::streambuf {
    public:
        std::uint8_t* bytes();
        std::uint32_t written() const;
        bool frozen = false;

    protected:
        int_type overflow(int_type ch) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

    private:
        bool grow(std::size_t extra);
        void advance(std::size_t count);
        std::vector<char> storage;
    };
    Buffer buffer;
};
