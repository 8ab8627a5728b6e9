/*
 * Queues drawing work and plays it back in a better order. COrderSorter draws its batches from the
 * farthest to the nearest. CStateSorter records states and batches as one stream, links the
 * entries by index, and on flush moves batches that share a state behind a single use of it. Both
 * keep plain pointers, so queued objects must live until they are drawn.
 */
#include "engine/render/core/Sorters.h"

#include "engine/render/core/Frame.h"

#include <algorithm>
#include <utility>

namespace Brak {

namespace {

// Shared by every state sorter: one stamp per regrouping pass.
std::uint32_t stampCounter = 0;
// Shared by every state sorter: one serial per stream.
std::uint64_t streamCounter = 0;

CStateSorter* currentStateSorter = nullptr;
JNode* currentViewportNode = nullptr;

} // namespace

void COrderSorter::addBatch(const CVector3<float>& position, COrderedBatch& batch)
{
    // The squared distance from the origin sorts like the distance itself and needs no square
    // root: (3, 0, 4) gives 25.
    batch.sortKey = position.x * position.x + position.y * position.y + position.z * position.z;
    batches.push_back(&batch);
}

void COrderSorter::drawOrderedBatches()
{
    if (batches.empty())
        return;
    std::vector<COrderedBatch*> drawing;
    // The queue is emptied before anything is drawn, so batches added by a draw wait for the next
    // call. A skipped frame drops its batches in the same way.
    drawing.swap(batches);
    if (isDrawingSkipped())
        return;
    // Stable, so batches at equal distance keep the order in which they were added.
    std::stable_sort(drawing.begin(), drawing.end(),
        [](const COrderedBatch* a, const COrderedBatch* b) { return a->sortKey > b->sortKey; });
    for (COrderedBatch* batch : drawing)
        batch->draw();
}

// Entry 0 is the list's head and holds no state or batch, which leaves index 0 free to mean "no
// scope yet" in scopeEntry.
CStateSorter::CStateSorter() : entries(1), stream(++streamCounter) {}

void CStateSorter::addState(CState& state)
{
    CEntry entry;
    entry.kind = KindState;
    entry.state = &state;
    entries.push_back(entry);
}

void CStateSorter::addBatch(IBatch& batch)
{
    CEntry entry;
    entry.kind = KindBatch;
    entry.batch = &batch;
    entries.push_back(entry);
}

void CStateSorter::reset()
{
    entries.resize(1);
    entries[0] = CEntry();
    ++flushCount;
    stream = ++streamCounter;
}

void CStateSorter::flush()
{
    const auto size = std::int32_t(entries.size());
    for (std::int32_t i = 0; i < size; ++i)
        entries[std::size_t(i)].next = i + 1 < size ? i + 1 : -1;
    regroup(0);
    for (std::int32_t e = entries[0].next; e != -1; e = entries[std::size_t(e)].next) {
        const CEntry entry = entries[std::size_t(e)];
        if (entry.kind == KindBatch) {
            entry.batch->draw();
        } else {
            entry.state->apply();
            // Regroups only the part behind this head, up to the next scope. It has to happen
            // before the loop reads the next link, which it may change.
            if (entry.kind == KindScope)
                regroup(e);
        }
    }
    reset();
}

void CStateSorter::regroup(std::int32_t head)
{
    auto at = [this](std::int32_t i) -> CEntry& { return entries[std::size_t(i)]; };
    auto inScope = [&](std::int32_t i) { return i != -1 && at(i).kind != KindScope; };

    // A fresh stamp makes the counters left in the states by earlier passes stale without visiting
    // them.
    const std::uint32_t stamp = ++stampCounter;

    // Occurrences in the scope, minus one.
    for (std::int32_t e = at(head).next; inScope(e); e = at(e).next) {
        if (at(e).kind != KindState)
            continue;
        CState& state = *at(e).state;
        if (state.stamp != stamp) {
            state.stamp = stamp;
            state.count = 0;
            state.score = 0.0f;
            state.scopeEntry = 0;
        } else {
            ++state.count;
        }
    }

    // Each run of states shares a score of 1 among its repeated states.
    for (std::int32_t e = at(head).next; inScope(e);) {
        if (at(e).kind != KindState) {
            e = at(e).next;
            continue;
        }
        std::int32_t total = 0;
        std::int32_t end = e;
        for (; inScope(end) && at(end).kind == KindState; end = at(end).next)
            total += at(end).state->count;
        // In a run whose counts are 2, 1 and 0 the states gain 2/3, 1/3 and 0. Scores add up over
        // all runs of the scope, and a state used only once stays at 0.
        if (total > 0)
            for (std::int32_t r = e; r != end; r = at(r).next)
                at(r).state->score += float(at(r).state->count) / float(total);
        e = end;
    }

    // Promote the best state of each run.
    std::int32_t prev = head;
    for (;;) {
        const std::int32_t first = at(prev).next;
        if (!inScope(first))
            break;
        if (at(first).kind != KindState) {
            prev = first;
            continue;
        }
        std::int32_t best = -1;
        std::int32_t bestPrev = prev;
        float bestScore = 0.0f;
        std::int32_t before = prev;
        std::int32_t r = first;
        for (; inScope(r) && at(r).kind == KindState; before = r, r = at(r).next) {
            // Strictly greater, so the earliest state wins a tie and a score of 0 is never
            // promoted.
            if (at(r).state->score > bestScore) {
                best = r;
                bestPrev = before;
                bestScore = at(r).state->score;
            }
        }
        if (!inScope(r))
            break; // a run without its batch: left as recorded
        const std::int32_t batch = r;
        if (best == -1) {
            prev = batch;
            continue;
        }
        CState& state = *at(best).state;
        // Unlinked first, so that the link after prev starts the rest of the run even when the
        // best state was its first entry.
        at(bestPrev).next = at(best).next;
        if (state.scopeEntry == 0) {
            // The best state heads a new scope, just before the rest of its run.
            at(best).next = at(prev).next;
            at(prev).next = best;
            at(best).kind = KindScope;
            state.scopeEntry = best;
            prev = batch;
        } else {
            // Join the scope opened earlier: the rest of the run and its batch
            // move to just after that head.
            const std::int32_t scope = state.scopeEntry;
            // The state's repeated entry drops out of the list, since the scope head already
            // applies it. For the stream A x A y the result is A y x: A is applied once, and the
            // batch that joined later is drawn first. prev stays where it is, because its next
            // link now leads to the following run.
            const std::int32_t moved = at(prev).next;
            at(prev).next = at(batch).next;
            at(batch).next = at(scope).next;
            at(scope).next = moved;
        }
    }
}

CStateSorter* getCurrentStateSorter() { return currentStateSorter; }
void setCurrentStateSorter(CStateSorter* sorter) { currentStateSorter = sorter; }
JNode* getCurrentViewportNode() { return currentViewportNode; }
void setCurrentViewportNode(JNode* node) { currentViewportNode = node; }

} // namespace Brak
