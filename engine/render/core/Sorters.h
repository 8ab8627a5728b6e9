// The render sorters.
//
// COrderSorter collects transparent work (ordered batches) keyed by the
// squared camera distance and draws it farthest first.
//
// CStateSorter collects a stream of states and batches. Each batch needs the
// run of states recorded just before it. A flush regroups each scope so that
// a state shared by several batches becomes a scope head, applied once and
// followed by the batches that need it (with their remaining states); every
// batch is drawn exactly once, after each state of its run. States stay in
// force until changed: A,1,B,2,A,3 runs as A,3,1,B,2.
//
// Both live on a renderer's stack for one drawing pass. Main thread only.
#pragma once

#include "engine/core/scene/RenderCore.h"

#include <cstdint>
#include <vector>

namespace Brak {

class COrderSorter : public IRenderContext {
public:
    // Key = squared length of position; the batch is appended.
    void addBatch(const CVector3<float>& position, COrderedBatch& batch) override;
    bool sorts() const override { return true; }
    bool isEmpty() const { return batches.empty(); }
    // Draws the batches, largest key first, then frees the vector.
    void drawOrderedBatches();

private:
    std::vector<COrderedBatch*> batches;
};

class CStateSorter {
public:
    using IBatch = IDrawBatch;

    // A render state that batches need (declared with the scene graph, so
    // that values can carry states).
    using CState = CSorterState;

    CStateSorter();

    void addState(CState& state);
    void addBatch(IBatch& batch);
    // Back to the single root entry; the flush counter rises.
    void reset();
    bool isEmpty() const { return entries.size() == 1; }
    // Regroups and runs the stream, then resets.
    void flush();

    std::uint32_t getFlushCount() const { return flushCount; }
    // Names the stream being collected: a process-wide serial taken at
    // construction and at every reset, so no two flushes share one (not
    // even two sorters made at one address). Batches that join a stream
    // are drawn by its flush only.
    std::uint64_t getStream() const { return stream; }

private:
    enum : std::int32_t { KindState = 0, KindScope = 2, KindBatch = 3 };

    struct CEntry {
        std::int32_t kind = KindScope;
        std::int32_t next = -1;
        CState* state = nullptr;
        IBatch* batch = nullptr;
    };

    void regroup(std::int32_t head);

    std::vector<CEntry> entries;
    std::uint32_t flushCount = 0;
    std::uint64_t stream = 0;
};

// The state sorter that opaque work goes to (null: draw at once), and the
// viewport node that owns it; set while a viewport renders.
CStateSorter* getCurrentStateSorter();
void setCurrentStateSorter(CStateSorter* sorter);
JNode* getCurrentViewportNode();
void setCurrentViewportNode(JNode* node);

} // namespace Brak
