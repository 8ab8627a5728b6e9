#include "engine/core/files/MemoryStreamBlock.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
alignas(16) std::uint8_t emptyStream[16] = {};
}

JMemoryStreamBlock::JMemoryStreamBlock() : std::ostream(nullptr) { rdbuf(&buffer); }

JMemoryStreamBlock::~JMemoryStreamBlock() = default;

std::uint32_t JMemoryStreamBlock::getSize() { return buffer.written(); }

Brak::CRefPtr<JMappedMemory>& JMemoryStreamBlock::createChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t,
                                                              std::uint32_t)
{
    out = nullptr;
    return out;
}

const std::uint8_t* JMemoryStreamBlock::getData() { return getWritableData(); }

std::uint8_t* JMemoryStreamBlock::getWritableData()
{
    buffer.frozen = true;
    return buffer.bytes();
}

std::uint8_t* JMemoryStreamBlock::Buffer::bytes()
{
    return storage.empty() ? emptyStream : reinterpret_cast<std::uint8_t*>(storage.data());
}

std::uint32_t JMemoryStreamBlock::Buffer::written() const
{
    return static_cast<std::uint32_t>(pptr() - pbase());
}

void JMemoryStreamBlock::Buffer::advance(std::size_t count)
{
    // pbump takes an int; large counts advance in steps.
    while (count > 0) {
        const int step = static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max()));
        pbump(step);
        count -= static_cast<std::size_t>(step);
    }
}

bool JMemoryStreamBlock::Buffer::grow(std::size_t extra)
{
    if (frozen)
        return false;
    const std::size_t used = static_cast<std::size_t>(pptr() - pbase());
    if (used + extra > std::numeric_limits<std::uint32_t>::max())
        return false;
    const std::size_t capacity = std::max<std::size_t>({64, storage.size() * 2, used + extra});
    storage.resize(capacity);
    setp(storage.data(), storage.data() + storage.size());
    advance(used);
    return true;
}

JMemoryStreamBlock::Buffer::int_type JMemoryStreamBlock::Buffer::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    if (pptr() == epptr() && !grow(1))
        return traits_type::eof();
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize JMemoryStreamBlock::Buffer::xsputn(const char* s, std::streamsize n)
{
    if (n <= 0)
        return 0;
    const auto count = static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(epptr() - pptr()) < count && !grow(count))
        return 0;
    std::memcpy(pptr(), s, count);
    advance(count);
    return n;
}
