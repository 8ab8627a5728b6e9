// JTerra: the page-in worker. When the window of tiles around the viewer
// changes, a short-lived thread touches every page of the window's tiles so
// that the first frames over them do not stall on page faults.
#include "engine/world/terra/Terra.h"

#include <sys/mman.h>
#include <unistd.h>

#include <system_error>

namespace Brak {

namespace {

constexpr std::size_t elevationTileBytes = 512u * 512u * 2u;
constexpr std::size_t ecoTileBytes = 512u * 512u;

std::size_t pageSize()
{
    static const std::size_t size = [] {
        const long value = sysconf(_SC_PAGESIZE);
        return value > 0 ? std::size_t(value) : std::size_t(4096);
    }();
    return size;
}

} // namespace

JTerra::CPageInHooks& JTerra::pageInHooks()
{
    static CPageInHooks hooks;
    return hooks;
}

int JTerra::pageInThreadProc(CPageInRequest* request)
{
    CPageInHooks& hooks = pageInHooks();
    const std::size_t page = pageSize();
    for (const auto& [data, bytes] : request->ranges) {
        // A tile in a package sits at any offset: widen it to whole pages.
        const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(data) & ~(std::uintptr_t(page) - 1);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + bytes;
        madvise(reinterpret_cast<void*>(first), end - first, MADV_WILLNEED);
        for (std::uintptr_t p = first; p < end; p += page) {
            if (hooks.beforePage)
                hooks.beforePage(request->stop);
            if (request->stop.load(std::memory_order_relaxed))
                goto finished;
            // Inside the range: the first page may start before the tile.
            const std::uintptr_t at = p < reinterpret_cast<std::uintptr_t>(data) ? reinterpret_cast<std::uintptr_t>(data) : p;
            (void)*reinterpret_cast<const volatile std::uint8_t*>(at);
        }
    }
finished:
    ++hooks.stopped;
    request->running.store(false);
    return 0;
}

void JTerra::stopPageIn()
{
    if (pageIn.worker.joinable()) {
        pageIn.stop.store(true);
        pageIn.worker.join();
    }
    pageIn.running.store(false);
    pageIn.stop.store(false);
}

void JTerra::requestPageIn(int column0, int row0, int column1, int row1)
{
    CPageInRequest& r = pageIn;
    if (column0 == r.column0 && row0 == r.row0 && column1 == r.column1 && row1 == r.row1)
        return;
    // A running worker ends within one page; a finished one is joined here.
    stopPageIn();
    r.column0 = column0;
    r.row0 = row0;
    r.column1 = column1;
    r.row1 = row1;
    if (column0 > column1 || row0 > row1)
        return;
    CTerraWorkspace& w = workspace();
    r.elevationTiles = w.elevationTiles.data();
    r.ecoTiles = w.ecoTiles.data();
    r.rowShift = 5;
    r.ranges.clear();
    for (int row = row0; row <= row1; ++row) {
        for (int column = column0; column <= column1; ++column) {
            if (row < 0 || column < 0 || row >= CTerraWorkspace::maxTiles || column >= CTerraWorkspace::maxTiles)
                continue;
            const std::size_t index = (std::size_t(row) << r.rowShift) + std::size_t(column);
            if (const std::uint8_t* tile = r.elevationTiles[index])
                r.ranges.emplace_back(tile, elevationTileBytes);
            if (const std::uint8_t* tile = r.ecoTiles[index])
                r.ranges.emplace_back(tile, ecoTileBytes);
        }
    }
    try {
        if (pageInHooks().failStart)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        r.running.store(true);
        r.worker = std::thread(&JTerra::pageInThreadProc, &r);
        ++pageInHooks().started;
    } catch (const std::system_error&) {
        // Nothing paged in; the next changed window tries again.
        r.running.store(false);
    }
}

} // namespace Brak
