// The game instance's queue of one-shot sounds: sounds started by mission
// actions and hit handlers that go away once they have played. Each frame
// the sweep detaches the finished ones from their parents; a run repeats
// exactly, since the queue keeps the order of scheduling.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/core/scene/RefPtr.h"

#include <vector>

class COneShotSounds {
public:
    // Whether a queued node still plays.
    using PlayingTest = bool (*)(Brak::JNode& node);
    // A game sound plays while its sound node does; any other node counts
    // as finished.
    static bool isSoundPlaying(Brak::JNode& node);

    explicit COneShotSounds(PlayingTest test = &isSoundPlaying) : playing(test) {}

    // Queues node once (a second call changes nothing); null is ignored.
    void scheduleRemoval(Brak::JNode* node);
    // Detaches every finished node from its parent and drops it from the
    // queue, in queue order; playing ones stay.
    void sweep();
    // Detaches every queued node that has a parent and empties the queue.
    void removeAllSounds();

    const std::vector<Brak::CRefPtr<Brak::JNode>>& getQueue() const { return queue; }

private:
    static void detach(Brak::JNode& node);

    PlayingTest playing;
    std::vector<Brak::CRefPtr<Brak::JNode>> queue;
};
