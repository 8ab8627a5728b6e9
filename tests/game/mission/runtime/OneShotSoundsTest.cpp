// The one-shot sound queue: the sweep of finished sounds, removing them
// all, and the order of both.
#include "game/mission/runtime/OneShotSounds.h"

#include "engine/core/scene/Group.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A sound whose playing flag the test sets.
class FakeSound : public Brak::JGroup {
public:
    // Starts true, so a sound leaves the queue in a sweep only after a test clears this.
    bool playing = true;
};

// Stands in as the queue's playing test, given to its constructor. A node that is no FakeSound
// fails the cast and counts as finished.
bool fakePlaying(Brak::JNode& node)
{
    auto* sound = dynamic_cast<FakeSound*>(&node);
    return sound && sound->playing;
}

// A parent that notes the children it lets go, in order.
class NotingGroup : public Brak::JGroup {
public:
    void detachChild(Brak::JNode& child) override
    {
        // Noted before the base class lets the child go. The list holds plain pointers that keep
        // nothing alive, so the tests compare them only while their own references hold the
        // sounds.
        detached.push_back(&child);
        JGroup::detachChild(child);
    }
    std::vector<Brak::JNode*> detached;
};

// Three playing sounds under one parent. The members are initialized before the constructor body
// runs, so the parent is there to take the sounds.
struct CSounds {
    CSounds()
    {
        for (Brak::CRefPtr<FakeSound>& s : sounds) {
            s = new FakeSound();
            parent->addChild(s.get());
            parent->attachChild(*s);
        }
    }
    Brak::CRefPtr<NotingGroup> parent{new NotingGroup()};
    Brak::CRefPtr<FakeSound> sounds[3];
    COneShotSounds queue{&fakePlaying};
};

} // namespace

TEST(OneShotSoundsTest, TheSweepDetachesFinishedSoundsInQueueOrder)
{
    CSounds s;
    // Queued 2, 0, 1; 0 twice.
    s.queue.scheduleRemoval(s.sounds[2].get());
    s.queue.scheduleRemoval(s.sounds[0].get());
    // The second scheduling of the same sound adds no entry, and neither does the null below: five
    // calls leave three entries.
    s.queue.scheduleRemoval(s.sounds[0].get());
    s.queue.scheduleRemoval(s.sounds[1].get());
    s.queue.scheduleRemoval(nullptr);
    ASSERT_EQ(s.queue.getQueue().size(), 3u);

    // Everything still plays, so this sweep must change nothing.
    s.queue.sweep();
    EXPECT_EQ(s.queue.getQueue().size(), 3u);
    EXPECT_TRUE(s.parent->detached.empty());

    s.sounds[0]->playing = false;
    s.sounds[1]->playing = false;
    s.queue.sweep();
    // The queue held 2, 0, 1. Taking out 0 and 1 keeps their order in the queue, and 2 stays
    // queued and attached.
    EXPECT_EQ(s.parent->detached, (std::vector<Brak::JNode*>{s.sounds[0].get(), s.sounds[1].get()}));
    EXPECT_EQ(s.sounds[0]->getParent(), nullptr);
    EXPECT_EQ(s.parent->getChildCount(), 1u);
    ASSERT_EQ(s.queue.getQueue().size(), 1u);
    EXPECT_EQ(s.queue.getQueue()[0].get(), s.sounds[2].get());
    EXPECT_EQ(s.sounds[2]->getParent(), s.parent.get());

    // Reversed scheduling, reversed detaching.
    CSounds t;
    for (int i = 2; i >= 0; --i) {
        t.sounds[i]->playing = false;
        t.queue.scheduleRemoval(t.sounds[i].get());
    }
    t.queue.sweep();
    EXPECT_EQ(t.parent->detached,
              (std::vector<Brak::JNode*>{t.sounds[2].get(), t.sounds[1].get(), t.sounds[0].get()}));
    EXPECT_TRUE(t.queue.getQueue().empty());
}

TEST(OneShotSoundsTest, RemoveAllDetachesEverySoundWithAParent)
{
    CSounds s;
    Brak::CRefPtr<FakeSound> loose(new FakeSound());
    s.queue.scheduleRemoval(s.sounds[1].get());
    s.queue.scheduleRemoval(loose.get());
    s.queue.scheduleRemoval(s.sounds[0].get());
    // All three still play, which must not hold them back. The loose sound has no parent to detach
    // from and just leaves the queue.
    s.queue.removeAllSounds();
    EXPECT_EQ(s.parent->detached, (std::vector<Brak::JNode*>{s.sounds[1].get(), s.sounds[0].get()}));
    // The child left is sounds[2], which was never queued.
    EXPECT_EQ(s.parent->getChildCount(), 1u);
    EXPECT_TRUE(s.queue.getQueue().empty());
    // Queued sounds are held: the loose one lives on only by the test's
    // reference now.
    EXPECT_EQ(loose->getRefCount(), 1u);
}

TEST(OneShotSoundsTest, ANodeThatIsNoGameSoundCountsAsFinished)
{
    Brak::CRefPtr<FakeSound> node(new FakeSound());
    // The queue's own playing test doesn't know FakeSound, so the answer is false although the
    // playing flag is true.
    EXPECT_FALSE(COneShotSounds::isSoundPlaying(*node));
}
