/*
 * Escapes stream output through platform::printableLines piece by piece. Each write is appended to
 * held; the part whose escaping is settled goes to the target, and a tail of at most three bytes
 * waits for what follows. The stream guard installs such buffers on construction and, on
 * destruction, writes the waiting tail before each stream gets its own buffer back.
 */
#include "tools/common/PrintableOutput.h"

#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <cstdint>

namespace tool {

namespace {

// The bytes at the end of text whose escaping depends on what comes next:
// a CR (kept before a LF), or a UTF-8 lead byte short of its sequence.
std::size_t undecidedTail(std::string_view text)
{
    if (text.empty())
        return 0;
    if (text.back() == '\r')
        return 1;
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto c = static_cast<std::uint8_t>(text[text.size() - back]);
        if ((c & 0xC0u) == 0x80u)
            continue;
        // After E2 82 the lead byte is found at back 2 with length 3, so both bytes wait; once AC
        // follows, length equals back and nothing waits. Bytes that can not start a sequence give
        // 0.
        const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

bool CPrintableBuffer::pass(std::string_view bytes)
{
    const std::lock_guard<std::mutex> hold(lock);
    held.append(bytes);
    const std::size_t decided = held.size() - undecidedTail(held);
    const std::string text = platform::printableLines(std::string_view(held).substr(0, decided));
    held.erase(0, decided);
    // Text is empty when the whole write has to wait, and that counts as success.
    return text.empty() || target->sputn(text.data(), std::streamsize(text.size())) == std::streamsize(text.size());
}

void CPrintableBuffer::finish()
{
    const std::lock_guard<std::mutex> hold(lock);
    if (!held.empty()) {
        const std::string text = platform::printableLines(held);
        held.clear();
        target->sputn(text.data(), std::streamsize(text.size()));
    }
    target->pubsync();
}

CPrintableBuffer::int_type CPrintableBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return pass(std::string_view(&byte, 1)) ? c : traits_type::eof();
}

std::streamsize CPrintableBuffer::xsputn(const char* s, std::streamsize n)
{
    return n <= 0 || pass(std::string_view(s, std::size_t(n))) ? n : 0;
}

// Flushes the target only: a waiting tail stays in held, as the next write may complete it.
int CPrintableBuffer::sync() { return target->pubsync() == 0 ? 0 : -1; }

CPrintableStreams::CPrintableStreams(const std::vector<std::ostream*>& streams)
{
    for (std::ostream* stream : streams) {
        if (!stream || std::any_of(installed.begin(), installed.end(), [&](const CInstalled& i) { return i.stream == stream; }))
            continue;
        const std::ios::iostate state = stream->rdstate();
        CInstalled entry{stream, stream->rdbuf(), nullptr};
        entry.buffer = new CPrintableBuffer(entry.own);
        stream->rdbuf(entry.buffer);
        // Changing rdbuf clears the stream's error state, so the saved one is put back.
        stream->setstate(state);
        installed.push_back(entry);
    }
}

CPrintableStreams::~CPrintableStreams()
{
    for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
        it->buffer->finish();
        const std::ios::iostate state = it->stream->rdstate();
        it->stream->rdbuf(it->own);
        it->stream->setstate(state);
        delete it->buffer;
    }
}

} // namespace tool
