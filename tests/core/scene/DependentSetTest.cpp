#include "engine/core/scene/DependentObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace {

// Mismatches between the set and the parts that should be in it.
std::size_t wrongMembers(const CDependentObject& source, const std::vector<CDependentObject>& parts,
                         const std::vector<bool>& in)
{
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (source.getDependents().count(&parts[i]) != (in[i] ? 1u : 0u))
            ++wrong;
    const std::set<const CDependentObject*> seen(source.getDependents().begin(), source.getDependents().end());
    const auto members = static_cast<std::size_t>(std::count(in.begin(), in.end(), true));
    if (seen.size() != members || source.getDependents().size() != members)
        ++wrong;
    return wrong;
}

// Sizes that end in place, in the small array, and in the table (with and
// without growing it).
TEST(DependentSet, MembershipWalkAndRemovalHoldInEveryLayout)
{
    for (std::size_t n : {1u, 2u, 3u, 8u, 9u, 17u, 1000u}) {
        SCOPED_TRACE(n);
        CDependentObject source;
        std::vector<CDependentObject> parts(n);
        std::vector<bool> in(n, true);
        for (auto& part : parts) {
            part.addTo(source);
            part.addTo(source); // a second registration changes nothing
        }
        EXPECT_EQ(wrongMembers(source, parts, in), 0u);

        // Leave in a scrambled order, checking everything after each step
        // while few are left and now and then before.
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < n / 2; ++k) {
            parts[order[k]].removeFrom(source);
            parts[order[k]].removeFrom(source); // leaving twice is harmless
            in[order[k]] = false;
            if (n - k < 40 || k % 50 == 0)
                wrong += wrongMembers(source, parts, in);
        }
        EXPECT_EQ(wrong, 0u);

        // A walk reaches the members and nothing else.
        for (auto& part : parts)
            part.setValid(true);
        source.setValid(true);
        source.invalidate();
        std::size_t reached = 0, strays = 0;
        for (std::size_t i = 0; i < n; ++i) {
            reached += in[i] && !parts[i].isValid();
            strays += !in[i] && !parts[i].isValid();
        }
        EXPECT_EQ(reached, n - n / 2);
        EXPECT_EQ(strays, 0u);

        // Emptied, then used again.
        for (auto& part : parts)
            part.removeFrom(source);
        EXPECT_TRUE(source.getDependents().empty());
        parts[0].addTo(source);
        EXPECT_EQ(source.getDependents().size(), 1u);
        parts[0].removeFrom(source);
    }
}

TEST(DependentSet, ValidMarkIsIndependentOfTheMembers)
{
    CDependentObject source;
    std::vector<CDependentObject> parts(20);
    source.setValid(true);
    for (auto& part : parts)
        part.addTo(source); // through every change of layout
    EXPECT_TRUE(source.isValid());
    for (auto& part : parts)
        part.removeFrom(source);
    EXPECT_TRUE(source.isValid());
    source.setValid(false);
    parts[3].addTo(source);
    EXPECT_FALSE(source.isValid());
    parts[3].removeFrom(source);
}

} // namespace
