// A stream of 16-bit samples played on a DirectSound device's OpenAL
// context, centred and at full volume: the sound track of a video. It is
// fed from any thread, as the samples are decoded.
#pragma once

#include "platform/dsound/DSoundInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Brak::dsound {

struct Context;

class StreamVoice {
public:
    // Plays on device, which must come from DirectSoundCreate8; with any
    // other device (or none) everything fed is dropped.
    explicit StreamVoice(IDirectSound8* device);
    ~StreamVoice();
    StreamVoice(const StreamVoice&) = delete;
    StreamVoice& operator=(const StreamVoice&) = delete;

    // Queues frames (interleaved, 1 or 2 channels) behind what is queued and
    // starts playing when the voice is idle. Other channel counts, rates
    // outside 1..192000 Hz, and samples beyond the queue limit are dropped.
    void feed(const std::int16_t* samples, std::size_t frames, int rate, int channels);
    // Stops and drops everything queued.
    void stop();
    // Blocks queued and not yet played.
    int queued();

    // The most blocks queued at once.
    static constexpr int kQueueLimit = 64;

private:
    // Makes the context current on the calling thread; false without one.
    bool enter();
    void leave();
    void reclaim();

    std::shared_ptr<Context> context;
    std::mutex mutex;
    unsigned source = 0;
};

} // namespace Brak::dsound
