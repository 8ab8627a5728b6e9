// A tool's standard output and error as the terminal should get them:
// everything written passes through platform::printableLines, as the game's
// own terminal writer does, so that a name or a word a tool quotes from a
// file can neither ring the bell nor send escape sequences. The tool's own
// line ends and tabs stay.
#pragma once

#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Writes what it is given, escaped, to target. A CR at the end of a write
// and a UTF-8 sequence cut by it wait for the next write, so that text
// written in pieces comes out as the whole would.
class CPrintableBuffer : public std::streambuf {
public:
    explicit CPrintableBuffer(std::streambuf* target) : target(target) {}
    // Writes what waits (escaped, as nothing completes it) and flushes.
    void finish();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool pass(std::string_view bytes);

    std::streambuf* target;
    // Two threads may write at once, as they could to the stream before.
    std::mutex lock;
    std::string held;
};

// Puts each stream (once, however often it is listed) through a
// CPrintableBuffer for the lifetime of this object; then each gets its own
// buffer back, with its error state kept.
class CPrintableStreams {
public:
    explicit CPrintableStreams(const std::vector<std::ostream*>& streams);
    ~CPrintableStreams();
    CPrintableStreams(const CPrintableStreams&) = delete;
    CPrintableStreams& operator=(const CPrintableStreams&) = delete;

private:
    struct CInstalled {
        std::ostream* stream;
        std::streambuf* own;
        CPrintableBuffer* buffer;
    };
    std::vector<CInstalled> installed;
};

} // namespace tool
