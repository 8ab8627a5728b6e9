// The OpenAL device and context behind one DirectSound object, shared by the
// object, its buffers and the music manager on it. Inside the sound layer
// only.
#pragma once

#include "platform/dsound/DSoundInterfaces.h"

#include "platform/dsound/AlLibrary.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <memory>
#include <set>

namespace Brak::dsound {

// A buffer with 3D settings waiting for the listener's commit.
class DeferredSettings {
public:
    virtual void commit() = 0;

protected:
    ~DeferredSettings() = default;
};

struct Context {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr; // loopback devices only
    DSCAPS caps{};
    // Buffers with 3D settings waiting for CommitDeferredSettings.
    std::set<DeferredSettings*> deferred;

    // Every call makes its context current first: a test may hold two
    // devices at once.
    void makeCurrent() const
    {
        if (openAl().alcGetCurrentContext() != context)
            openAl().alcMakeContextCurrent(context);
    }
    ~Context()
    {
        if (openAl().alcGetCurrentContext() == context)
            openAl().alcMakeContextCurrent(nullptr);
        if (context)
            openAl().alcDestroyContext(context);
        if (device)
            openAl().alcCloseDevice(device);
    }
};

// The context of a device made by DirectSoundCreate8 (null for any other).
std::shared_ptr<Context> contextOf(IDirectSound8* device);

float gainOf(LONG millibels);

} // namespace Brak::dsound
