#include "tools/psdgen/ByteBlock.h"

#include <stdexcept>

namespace psdgen {

JByteBlock::JByteBlock(std::vector<std::uint8_t> data, std::string blockName)
    : bytes(std::make_shared<std::vector<std::uint8_t>>(std::move(data))), name(std::move(blockName))
{
    length = std::uint32_t(bytes->size());
}

JByteBlock::JByteBlock(std::shared_ptr<std::vector<std::uint8_t>> shared, std::uint32_t windowOffset,
                       std::uint32_t windowLength, std::string blockName)
    : bytes(std::move(shared)), offset(windowOffset), length(windowLength), name(std::move(blockName))
{
}

Brak::CRefPtr<JMappedMemory>& JByteBlock::createChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t childOffset,
                                                      std::uint32_t childLength)
{
    if (childOffset > length)
        throw std::runtime_error("JByteBlock: window outside the block");
    if (childLength == toEnd)
        childLength = length - childOffset;
    if (childLength > length - childOffset)
        throw std::runtime_error("JByteBlock: window outside the block");
    out = new JByteBlock(bytes, offset + childOffset, childLength, name);
    return out;
}

const std::uint8_t* JByteBlock::getData()
{
    static const std::uint8_t empty = 0;
    return bytes->empty() ? &empty : bytes->data() + offset;
}

std::uint8_t* JByteBlock::getWritableData() { return bytes->data() + offset; }

} // namespace psdgen
