/*
 * Checks the two draw sorters by logging the order in which states are applied and batches drawn.
 * COrderSorter draws by distance, farthest first, while CStateSorter regroups a recorded stream so
 * that batches sharing states are drawn together. CStream turns a short text into addState and
 * addBatch calls, flushes, and returns the log for comparison. The sorters take states and batches
 * by reference, so the helpers keep them in containers whose elements do not move before the
 * flush. A randomised test checks the ordering rules where no exact order is listed.
 */
#include "engine/render/core/Sorters.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Brak;

namespace {

using Log = std::vector<std::string>;

// Applying only writes the name, so the log shows both how often a state was applied and where it
// falls between the batches.
struct CLoggedState final : CStateSorter::CState {
    CLoggedState(Log& log, std::string name) : log(log), name(std::move(name)) {}
    void apply() override { log.push_back(name); }
    Log& log;
    std::string name;
};

struct CLoggedBatch final : CStateSorter::IBatch {
    CLoggedBatch(Log& log, std::string name) : log(log), name(std::move(name)) {}
    void draw() override { log.push_back(name); }
    Log& log;
    std::string name;
};

// The sort key lives in the base class and is written by the sorter's addBatch, which is why the
// test can read it back from the batch.
struct COrdered : IRenderContext::COrderedBatch {
    COrdered(Log& log, std::string name) : log(log), name(std::move(name)) {}
    void draw() override { log.push_back(name); }
    Log& log;
    std::string name;
};

// Builds a stream from a text such as "A 1 B 2": letters are states,
// digits batches; returns what a flush runs.
class CStream {
public:
    Log run(const std::string& text, CStateSorter& sorter)
    {
        log.clear();
        std::size_t pos = 0;
        while (pos < text.size()) {
            // After the last word find returns npos, and the minimum turns that into the text's
            // length; pos then passes the end and stops the loop.
            const std::size_t end = std::min(text.find(' ', pos), text.size());
            const std::string name = text.substr(pos, end - pos);
            pos = end + 1;
            // The first character decides between batch and state. The cast is needed because
            // isdigit is undefined for negative char values.
            if (std::isdigit(static_cast<unsigned char>(name[0])))
                sorter.addBatch(batch(name));
            else
                sorter.addState(state(name));
        }
        sorter.flush();
        return log;
    }
    Log run(const std::string& text)
    {
        CStateSorter sorter;
        return run(text, sorter);
    }

    // A repeated letter must give the same object, or the sorter would see two unrelated states.
    // Map nodes stay put, so references handed out earlier survive later insertions.
    CLoggedState& state(const std::string& name)
    {
        auto it = states.find(name);
        if (it == states.end())
            it = states.emplace(name, CLoggedState(log, name)).first;
        return it->second;
    }
    // Makes a new batch on each call, even for a digit used before. Growing a deque at its end
    // leaves references to its older elements valid.
    CLoggedBatch& batch(const std::string& name)
    {
        batches.emplace_back(log, name);
        return batches.back();
    }

    // The states and batches refer to this member, so a copied stream would go on writing to the
    // log of the one it was copied from.
    Log log;

private:
    std::map<std::string, CLoggedState> states;
    std::deque<CLoggedBatch> batches;
};

TEST(OrderSorterTest, DrawsFarthestFirstAndEmptiesItself)
{
    Log log;
    COrdered near(log, "near"), far(log, "far"), middle(log, "middle");
    COrderSorter sorter;
    EXPECT_TRUE(sorter.isEmpty());
    // Drawing with nothing queued is allowed and has no effect.
    sorter.drawOrderedBatches();
    EXPECT_TRUE(log.empty());

    // Added out of order on purpose: the keys are 9, 25 and 4 + 9 = 13, so the drawing order 25,
    // 13, 9 differs from the order of the calls.
    sorter.addBatch(CVector3<float>(3, 0, 0), near);
    sorter.addBatch(CVector3<float>(0, -5, 0), far);
    sorter.addBatch(CVector3<float>(0, 2, 3), middle);
    EXPECT_EQ(far.sortKey, 25.0f) << "squared distance";
    EXPECT_EQ(middle.sortKey, 13.0f);
    EXPECT_FALSE(sorter.isEmpty());
    sorter.drawOrderedBatches();
    EXPECT_EQ(log, (Log{"far", "middle", "near"}));
    EXPECT_TRUE(sorter.isEmpty());
    log.clear();
    sorter.drawOrderedBatches();
    EXPECT_TRUE(log.empty());
}

TEST(OrderSorterTest, PlainContextDrawsAtOnce)
{
    Log log;
    COrdered batch(log, "b");
    // The base context keeps no queue: addBatch draws before it returns, and the position plays no
    // part.
    IRenderContext none;
    none.addBatch(CVector3<float>(1, 1, 1), batch);
    EXPECT_EQ(log, (Log{"b"}));
}

TEST(StateSorterTest, RegroupsSharedStates)
{
    // The recorded batch order is not kept. In "A B 1 A C 2" both batches share A, so it is
    // applied once instead of twice, and C with batch 2 comes ahead of B with batch 1. Batches
    // without states keep their order.
    struct {
        const char* stream;
        Log expected;
    } const cases[] = {
        {"A 1 A 2", {"A", "2", "1"}},
        {"A 1 B 2", {"A", "1", "B", "2"}},
        // States are not restored: batch 3 joins A's scope ahead of B.
        {"A 1 B 2 A 3", {"A", "3", "1", "B", "2"}},
        {"A B 1 A C 2", {"A", "C", "2", "B", "1"}},
        // Ties: the first state of the run with the best score.
        {"A B 1 A B 2", {"A", "B", "1", "2"}},
        // A sub-scope is regrouped when the walk reaches it.
        {"A B 1 A C 2 A B 3", {"A", "B", "1", "3", "C", "2"}},
        {"1 2", {"1", "2"}},
    };
    for (const auto& c : cases) {
        CStream stream;
        EXPECT_EQ(stream.run(c.stream), c.expected) << c.stream;
    }
}

TEST(StateSorterTest, FlushCountsResetsAndNoStaleScores)
{
    CStateSorter sorter;
    EXPECT_TRUE(sorter.isEmpty());
    EXPECT_EQ(sorter.getFlushCount(), 0u);
    const std::uint64_t firstStream = sorter.getStream();
    // Even an empty flush counts and starts a new stream.
    sorter.flush();
    EXPECT_EQ(sorter.getFlushCount(), 1u) << "one per flush";
    const std::uint64_t secondStream = sorter.getStream();
    sorter.reset();
    EXPECT_EQ(sorter.getFlushCount(), 2u);
    // Every flush and reset starts a stream no sorter has had.
    EXPECT_NE(firstStream, secondStream);
    EXPECT_NE(secondStream, sorter.getStream());
    EXPECT_NE(firstStream, sorter.getStream());
    {
        // A new sorter must not reuse an identifier, not even the first one of another sorter, so
        // stream numbers are unique across sorters and not counted per object.
        CStateSorter fresh;
        EXPECT_NE(fresh.getStream(), sorter.getStream());
        EXPECT_NE(fresh.getStream(), firstStream);
    }

    // The same states through one sorter twice and through a second one.
    CStream stream;
    // The stream keeps its state objects between runs, so a score left in them by an earlier flush
    // could change the order in the second run or in the other sorter.
    const Log first = stream.run("A B 1 A C 2 B 3", sorter);
    EXPECT_TRUE(sorter.isEmpty());
    EXPECT_EQ(stream.run("A B 1 A C 2 B 3", sorter), first);
    CStateSorter other;
    EXPECT_EQ(stream.run("A B 1 A C 2 B 3", other), first);
}

// Random streams: every batch is drawn exactly once, and every state of the
// run recorded before it has been applied before it is drawn.
TEST(StateSorterTest, RandomStreamsDrawEachBatchOnceAfterItsStates)
{
    // A fixed seed makes a failing round repeatable; the round number is in the messages.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        Log log;
        std::deque<CLoggedState> states;
        for (int s = 0; s < 6; ++s)
            states.emplace_back(log, std::string(1, char('A' + s)));
        std::deque<CLoggedBatch> batches;
        std::map<std::string, std::set<std::string>> needs;
        CStateSorter sorter;
        // From 0 to 11 batches, so empty streams are covered as well.
        const int batchCount = int(random() % 12);
        for (int b = 0; b < batchCount; ++b) {
            const std::string name = std::to_string(b);
            // A run has 0 to 3 states and may name the same one twice; the set of needs folds such
            // repeats into one.
            const int runLength = int(random() % 4);
            for (int i = 0; i < runLength; ++i) {
                CLoggedState& state = states[random() % states.size()];
                sorter.addState(state);
                needs[name].insert(state.name);
            }
            batches.emplace_back(log, name);
            sorter.addBatch(batches.back());
        }
        sorter.flush();

        std::set<std::string> applied;
        std::set<std::string> drawn;
        for (const std::string& entry : log) {
            if (std::isdigit(static_cast<unsigned char>(entry[0]))) {
                // The insertion fails for a name already present, which catches a batch drawn
                // twice. Together with the size check after the loop, none can be missing either.
                EXPECT_TRUE(drawn.insert(entry).second) << "batch " << entry << " drawn twice, round " << round;
                for (const std::string& state : needs[entry])
                    EXPECT_TRUE(applied.count(state)) << "batch " << entry << " before state " << state << ", round " << round;
            } else {
                // Names are never taken out again: a state counts as applied from its first entry
                // on, because the sorter does not restore states.
                applied.insert(entry);
            }
        }
        EXPECT_EQ(int(drawn.size()), batchCount) << "round " << round;
        EXPECT_TRUE(sorter.isEmpty());
    }
}

} // namespace
