/*
 * Splits the cost of frames among named passes by cutting each frame into stretches at the pass
 * marks. CPassProfiler keeps a stack of open passes; a mark that opens or closes one calls
 * boundary, which charges the stretch just finished to the pass on top before the stack changes.
 * Odd frames are counted and even ones timed, so result divides the sums by two separate frame
 * counts. The free functions share one profiler through a global: startPassProfile makes it, the
 * marks and passFrameEnded feed it, and stopPassProfile turns it into the figures that
 * printPassProfile lays out.
 */
#include "platform/d3d9/PassProfile.h"

#include "platform/d3d9/DeviceImpl.h"
#include "platform/d3d9/GlApi.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Brak::d3d9 {

namespace detail {
// Owned by the functions below: startPassProfile deletes and replaces it, stopPassProfile clears
// it. Null means profiling is off.
CPassProfiler* activePassProfiler = nullptr;
}

namespace {

constexpr std::uint64_t kByteOnes = 0x0101010101010101u;

// Sets mask[i] to 1 where written[i] is id, eight bytes a step: a
// whole-screen pass at each mark stays cheap in sanitizer builds.
void markWritten(const std::uint8_t* written, std::uint8_t* mask, std::size_t size, std::uint8_t id)
{
    constexpr std::uint64_t low7 = kByteOnes * 0x7F;
    const std::uint64_t pattern = kByteOnes * id;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, written + i, 8);
        // Adding 0x7F to the low seven bits gives at most 0xFE, so nothing carries into the next
        // byte. With id 3, a written byte 3 gives x = 0 and equal = 0x80; a byte 5 gives x = 6, 6
        // + 0x7F = 0x85, and equal = 0.
        const std::uint64_t x = word ^ pattern;
        // The top bit of each byte of x that is zero, and of no other.
        const std::uint64_t equal = ~(((x & low7) + low7) | x | low7);
        if (equal == 0)
            continue;
        std::uint64_t bits = 0;
        std::memcpy(&bits, mask + i, 8);
        // Shifting 0x80 down by seven leaves 1 in each matching byte; or-ing keeps the marks of
        // earlier stretches of the same pass.
        bits |= equal >> 7;
        std::memcpy(mask + i, &bits, 8);
    }
    for (; i < size; ++i)
        mask[i] |= std::uint8_t(written[i] == id);
}

// The number of bytes set in a mask of zeros and ones.
std::size_t countMarked(const std::uint8_t* mask, std::size_t size)
{
    std::size_t n = 0, i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, mask + i, 8);
        n += std::size_t(std::popcount(bits));
    }
    for (; i < size; ++i)
        n += mask[i];
    return n;
}

} // namespace

// Holds a plain reference to the device and takes no count on it, so the device must outlive the
// profiler; result still reads its size.
class CPassProfiler {
public:
    explicit CPassProfiler(Device& device) : device(device)
    {
        // Must be entry 0, the index current returns while the stack is empty.
        passes.push_back(Pass{"unmarked", 0, 0, 0, {}});
        gl::GenQueries(1, &query);
        startFrame();
    }
    ~CPassProfiler()
    {
        if (queryActive)
            gl::EndQuery(GL_SAMPLES_PASSED);
        gl::DeleteQueries(1, &query);
        gl::Disable(GL_STENCIL_TEST);
    }

    void begin(const char* name, bool whole)
    {
        // Inside a whole pass a mark opens nothing.
        if (!stack.empty() && stack.back().whole) {
            // The copy carries the outer pass's index and whole flag, so deeper marks are absorbed
            // too; opened = false lets the matching end pop it without closing a stretch.
            stack.push_back(stack.back());
            stack.back().opened = false;
            return;
        }
        // Runs before the push, so the stretch up to here goes to the enclosing pass.
        boundary();
        stack.push_back(Open{indexOf(name), whole, true});
    }

    void end()
    {
        // A scope opened under an earlier profiler can end under this one, whose stack knows
        // nothing of it.
        if (stack.empty())
            return;
        // Closed before the pop, while current still names this pass.
        if (stack.back().opened)
            boundary();
        stack.pop_back();
    }

    void frameEnded()
    {
        // Comes first because it puts the last stretch's pixels into a mask, and the masks are
        // summed and cleared below.
        boundary();
        const auto now = Clock::now();
        if (counting()) {
            ++counted;
            for (Pass& pass : passes) {
                // A mask has one byte a pixel for the whole frame, so a pixel hit by several
                // stretches of a pass counts once here, while samples counts each hit.
                pass.covered += double(countMarked(pass.mask.data(), pass.mask.size()));
                std::fill(pass.mask.begin(), pass.mask.end(), std::uint8_t(0));
            }
        } else {
            ++timed;
            frameMs += std::chrono::duration<double, std::milli>(now - frameStart).count();
        }
        // This flips what counting returns, so startFrame sets up the other kind of frame.
        ++frame;
        startFrame();
    }

    CPassProfile result() const
    {
        CPassProfile p;
        p.timedFrames = timed;
        p.countedFrames = counted;
        p.frameMs = timed ? frameMs / timed : 0.0;
        p.screenPixels = double(device.backBufferWidth()) * double(device.backBufferHeight());
        p.coverageKnown = device.multiSampleType() == D3DMULTISAMPLE_NONE;
        for (std::size_t i = 1; i <= passes.size(); ++i) {
            // With three passes i runs 1, 2, 3 and picks entries 1, 2, 0.
            const Pass& pass = passes[i % passes.size()]; // "unmarked" last
            CPassFigures f;
            f.name = pass.name;
            f.ms = timed ? pass.ms / timed : 0.0;
            f.coveredPixels = counted ? pass.covered / counted : 0.0;
            f.samples = counted ? pass.samples / counted : 0.0;
            p.passes.push_back(f);
        }
        return p;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Pass {
        std::string name;
        double ms = 0;
        double covered = 0;
        double samples = 0;
        std::vector<std::uint8_t> mask; // pixels written this frame
    };
    struct Open {
        // An index rather than a pointer, since indexOf may grow passes and move its elements.
        std::size_t pass;
        bool whole;
        bool opened;
    };

    // Frame 0 is timed, frame 1 counted, and so on in turn.
    bool counting() const { return frame % 2 == 1; }
    std::size_t current() const { return stack.empty() ? 0 : stack.back().pass; }

    // Compares the text, so marks of the same name anywhere in a frame share one entry. A new name
    // is appended, which fixes its place in the table.
    std::size_t indexOf(const char* name)
    {
        for (std::size_t i = 0; i < passes.size(); ++i)
            if (passes[i].name == name)
                return i;
        passes.push_back(Pass{name, 0, 0, 0, {}});
        return passes.size() - 1;
    }

    std::size_t pixelCount() const { return std::size_t(device.backBufferWidth()) * device.backBufferHeight(); }
    bool stencilReadable() const { return device.multiSampleType() == D3DMULTISAMPLE_NONE && device.hasDepth(); }

    // The stretch since the last mark ends: its time, samples and pixels
    // go to the innermost open pass.
    void boundary()
    {
        if (!counting()) {
            // Waits for the GPU to finish the queued work, so the stretch is charged for its
            // drawing and not just for the calls that submitted it.
            gl::Finish();
            const auto now = Clock::now();
            passes[current()].ms += std::chrono::duration<double, std::milli>(now - last).count();
            last = now;
            return;
        }
        // A stretch whose samples all failed wrote no stencil value: its
        // value stays free for the next.
        GLuint samples = 1;
        if (queryActive) {
            gl::EndQuery(GL_SAMPLES_PASSED);
            queryActive = false;
            gl::GetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
            passes[current()].samples += double(samples);
        }
        if (stencilReadable() && samples > 0) {
            // Read at each boundary, because a later stretch may overwrite the same pixels with
            // its own value.
            readStencil();
            Pass& pass = passes[current()];
            // New bytes start at zero. A pass that never gets here keeps an empty mask and adds 0
            // to its coverage.
            pass.mask.resize(pixelCount());
            markWritten(stencil.data(), pass.mask.data(), std::min(stencil.size(), pass.mask.size()),
                        std::uint8_t(stencilId));
            // A stencil byte of 0 means unwritten, which leaves 1 to 255. After 255 the buffer is
            // cleared and numbering restarts at 1; the masks already hold the earlier stretches.
            if (++stencilId > 255)
                clearStencil();
        }
        armCounting();
    }

    void startFrame()
    {
        stencilId = 1;
        if (counting()) {
            if (stencilReadable())
                clearStencil();
            // llvmpipe hands the first query after a while without one the
            // samples of that while: an empty query takes them.
            gl::BeginQuery(GL_SAMPLES_PASSED, query);
            gl::EndQuery(GL_SAMPLES_PASSED);
            GLuint discarded = 0;
            gl::GetQueryObjectuiv(query, GL_QUERY_RESULT, &discarded);
            armCounting();
        } else {
            gl::Disable(GL_STENCIL_TEST);
        }
        // The clock starts only once the setup above is done on the GPU, so the first stretch is
        // not charged for it.
        gl::Finish();
        last = frameStart = Clock::now();
    }

    // Every fragment that passes writes this stretch's value.
    void armCounting()
    {
        gl::Enable(GL_STENCIL_TEST);
        gl::StencilFunc(GL_ALWAYS, stencilId, 0xFF);
        gl::StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        gl::StencilMask(0xFF);
        gl::BeginQuery(GL_SAMPLES_PASSED, query);
        queryActive = true;
    }

    void readStencil()
    {
        GLint read = 0, alignment = 4;
        gl::GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        gl::GetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        gl::BindFramebuffer(GL_READ_FRAMEBUFFER, device.backBufferFramebuffer());
        // The buffer has exactly one byte a pixel. With an alignment of 4, rows of 1366 pixels
        // would be padded to 1368 bytes and run past its end.
        gl::PixelStorei(GL_PACK_ALIGNMENT, 1);
        stencil.resize(pixelCount());
        gl::ReadPixels(0, 0, GLsizei(device.backBufferWidth()), GLsizei(device.backBufferHeight()), GL_STENCIL_INDEX,
                       GL_UNSIGNED_BYTE, stencil.data());
        gl::PixelStorei(GL_PACK_ALIGNMENT, alignment);
        gl::BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    }

    void clearStencil()
    {
        GLint draw = 0;
        gl::GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        const bool scissor = gl::IsEnabled(GL_SCISSOR_TEST);
        gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, device.backBufferFramebuffer());
        // glClear obeys the scissor rectangle and the stencil mask, so both are opened to reach
        // the whole buffer.
        gl::Disable(GL_SCISSOR_TEST);
        gl::StencilMask(0xFF);
        gl::ClearStencil(0);
        gl::Clear(GL_STENCIL_BUFFER_BIT);
        if (scissor)
            gl::Enable(GL_SCISSOR_TEST);
        gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
        gl::Finish();
        stencilId = 1;
    }

    Device& device;
    int frame = 0;
    std::vector<Pass> passes; // [0] is "unmarked"
    std::vector<Open> stack;
    Clock::time_point last, frameStart;
    GLuint query = 0;
    bool queryActive = false;
    int stencilId = 1;
    std::vector<std::uint8_t> stencil;
    int timed = 0, counted = 0;
    double frameMs = 0;
};

namespace detail {

void beginPassMark(const char* name, bool whole)
{
    if (activePassProfiler)
        activePassProfiler->begin(name, whole);
}

void endPassMark()
{
    // Tested again at the end of a scope, since profiling may have stopped while it was open.
    if (activePassProfiler)
        activePassProfiler->end();
}

} // namespace detail

void passFrameEnded()
{
    if (detail::activePassProfiler)
        detail::activePassProfiler->frameEnded();
}

void startPassProfile(IDirect3DDevice9* device)
{
    // An earlier profiler goes first and its figures are lost; with a null device the call does
    // nothing more.
    delete detail::activePassProfiler;
    detail::activePassProfiler = nullptr;
    if (device)
        detail::activePassProfiler = new CPassProfiler(*static_cast<Device*>(device));
}

CPassProfile stopPassProfile()
{
    // Stays at its defaults, with no passes, when no profiler is running.
    CPassProfile p;
    if (CPassProfiler* profiler = detail::activePassProfiler) {
        detail::activePassProfiler = nullptr;
        p = profiler->result();
        delete profiler;
    }
    return p;
}

void printPassProfile(const CPassProfile& p, std::ostream& out)
{
    char line[256];
    std::snprintf(line, sizeof line, "%-28s %9s %7s %11s %7s %10s %10s\n", "pass", "ms/frame", "share", "px covered",
                  "screen", "samples/", "samples/");
    out << line;
    std::snprintf(line, sizeof line, "%-28s %9s %7s %11s %7s %10s %10s\n", "", "", "", "", "", "screen px",
                  "covered px");
    out << line;
    // Using 1 in place of zero keeps the divisions below defined for an empty profile.
    const double frame = p.frameMs > 0 ? p.frameMs : 1.0;
    const double screen = p.screenPixels > 0 ? p.screenPixels : 1.0;
    for (const CPassFigures& f : p.passes) {
        // The dash remains where coverage is unknown, and for the per-covered figure also where a
        // pass wrote no back-buffer pixel.
        char covered[32] = "-", share[32] = "-", perCovered[32] = "-";
        if (p.coverageKnown) {
            std::snprintf(covered, sizeof covered, "%.0f", f.coveredPixels);
            std::snprintf(share, sizeof share, "%.1f%%", 100.0 * f.coveredPixels / screen);
            if (f.coveredPixels > 0)
                std::snprintf(perCovered, sizeof perCovered, "%.2f", f.samples / f.coveredPixels);
        }
        // A share is relative to the mean timed frame: 4 ms of 16 ms prints as 25.0%.
        std::snprintf(line, sizeof line, "%-28s %9.2f %6.1f%% %11s %7s %10.2f %10s\n", f.name.c_str(), f.ms,
                      100.0 * f.ms / frame, covered, share, f.samples / screen, perCovered);
        out << line;
    }
    std::snprintf(line, sizeof line, "%-28s %9.2f %6.1f%%\n", "frame", p.frameMs, p.frameMs > 0 ? 100.0 : 0.0);
    out << line;
    out << "(" << p.timedFrames << " timed and " << p.countedFrames
        << " counted frames; each mark ends with glFinish, so a frame takes longer than unprofiled;"
           " samples count every target, pixels only the back buffer's)\n";
}

} // namespace Brak::d3d9
