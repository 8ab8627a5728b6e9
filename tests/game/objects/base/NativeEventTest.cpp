/*
 * Checks an event that calls its handlers newest first, each living as long as the token returned
 * by hook(). Tokens can be moved, dropped or replaced, even while the event is being raised. A
 * token may also outlive its event.
 */
#include "game/objects/base/NativeEvent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(NativeEvent, HandlersRunNewestFirstUntilTheirTokenGoes)
{
    CNativeEvent<int> event;
    std::string calls;
    CHookToken first = event.hook([&](int v) { calls += "a" + std::to_string(v); });
    {
        CHookToken second = event.hook([&](int v) { calls += "b" + std::to_string(v); });
        event.raise(1);
        EXPECT_EQ(calls, "b1a1");
    }
    calls.clear();
    event.raise(2);
    EXPECT_EQ(calls, "a2");
    EXPECT_EQ(event.handlerCount(), 1u);

    // A moved token keeps the handler; the moved-from one unhooks nothing.
    CHookToken moved = std::move(first);
    first.unhook();
    calls.clear();
    event.raise(3);
    EXPECT_EQ(calls, "a3");
    moved.unhook();
    calls.clear();
    event.raise(4);
    EXPECT_EQ(calls, "");
}

TEST(NativeEvent, ChangesDuringARaiseTakeEffectAsTheyShould)
{
    CNativeEvent<> event;
    std::vector<char> calls;
    std::optional<CHookToken> older;
    std::optional<CHookToken> late;
    older.emplace(event.hook([&] { calls.push_back('o'); }));
    // Runs first: unhooks the older handler and hooks a new one.
    CHookToken newest = event.hook([&] {
        calls.push_back('n');
        // The older handler is dropped before its turn, so it is not called in this raise. The
        // late one is hooked too late to join it, but as the newest it comes first in the next.
        older.reset();
        if (!late)
            late.emplace(event.hook([&] { calls.push_back('l'); }));
    });
    event.raise();
    EXPECT_EQ(calls, (std::vector<char>{'n'}));
    calls.clear();
    event.raise();
    EXPECT_EQ(calls, (std::vector<char>{'l', 'n'}));
}

TEST(NativeEvent, RemoveAllHandlersAndATokenOutlivingItsEvent)
{
    int calls = 0;
    CHookToken outliving;
    {
        CNativeEvent<int, int> event;
        CHookToken a = event.hook([&](int, int) { ++calls; });
        outliving = event.hook([&](int, int) { ++calls; });
        event.removeAllHandlers();
        event.raise(1, 2);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(event.handlerCount(), 0u);
        // Assigning drops the token's former hook, which removeAllHandlers has already taken out.
        // The new handler is still hooked when the event is destroyed.
        outliving = event.hook([&](int, int) { ++calls; });
    }
    // The event is gone: unhooking is a no-op.
    outliving.unhook();
    EXPECT_EQ(calls, 0);
}

} // namespace
