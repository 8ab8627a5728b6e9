#include "platform/dsound/StreamVoice.h"

#include "platform/dsound/AlContext.h"

#include <vector>

namespace Brak::dsound {

namespace {

using SetThreadContext = ALCboolean(ALC_APIENTRY*)(ALCcontext*);

// alcSetThreadContext, when the library has it: a worker thread then uses
// the voice's context without touching the one current for the process.
SetThreadContext threadContextCall()
{
    static const SetThreadContext call = [] {
        if (!openAl().alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context"))
            return SetThreadContext(nullptr);
        return reinterpret_cast<SetThreadContext>(openAl().alcGetProcAddress(nullptr, "alcSetThreadContext"));
    }();
    return call;
}

} // namespace

StreamVoice::StreamVoice(IDirectSound8* device) : context(contextOf(device)) {}

StreamVoice::~StreamVoice()
{
    std::lock_guard lock(mutex);
    if (!source || !enter())
        return;
    openAl().alSourceStop(source);
    reclaim();
    openAl().alDeleteSources(1, &source);
    source = 0;
    leave();
}

bool StreamVoice::enter()
{
    if (!context)
        return false;
    if (SetThreadContext call = threadContextCall())
        call(context->context);
    else
        context->makeCurrent();
    return true;
}

void StreamVoice::leave()
{
    if (SetThreadContext call = threadContextCall())
        call(nullptr);
}

// Deletes the blocks already played (all of them once stopped).
void StreamVoice::reclaim()
{
    ALint done = 0;
    openAl().alGetSourcei(source, AL_BUFFERS_PROCESSED, &done);
    if (done <= 0)
        return;
    std::vector<ALuint> buffers(std::size_t(done), 0);
    openAl().alSourceUnqueueBuffers(source, done, buffers.data());
    openAl().alDeleteBuffers(done, buffers.data());
}

void StreamVoice::feed(const std::int16_t* samples, std::size_t frames, int rate, int channels)
{
    if (!samples || frames == 0 || (channels != 1 && channels != 2) || rate < 1 || rate > 192000 ||
        frames > std::size_t(rate) * 10)
        return;
    std::lock_guard lock(mutex);
    if (!enter())
        return;
    openAl().alGetError();
    if (!source) {
        openAl().alGenSources(1, &source);
        if (openAl().alGetError() != AL_NO_ERROR) {
            source = 0; // no voice free: the clip stays silent
            leave();
            return;
        }
        openAl().alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        openAl().alSource3f(source, AL_POSITION, 0, 0, 0);
        openAl().alSourcef(source, AL_ROLLOFF_FACTOR, 0);
    }
    reclaim();
    ALint waiting = 0;
    openAl().alGetSourcei(source, AL_BUFFERS_QUEUED, &waiting);
    if (waiting < kQueueLimit) {
        ALuint buffer = 0;
        openAl().alGenBuffers(1, &buffer);
        if (openAl().alGetError() == AL_NO_ERROR) {
            openAl().alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples,
                         ALsizei(frames * std::size_t(channels) * sizeof(std::int16_t)), rate);
            openAl().alSourceQueueBuffers(source, 1, &buffer);
            if (openAl().alGetError() != AL_NO_ERROR)
                openAl().alDeleteBuffers(1, &buffer);
        }
        ALint state = 0;
        openAl().alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
            openAl().alSourcePlay(source);
    }
    leave();
}

void StreamVoice::stop()
{
    std::lock_guard lock(mutex);
    if (!source || !enter())
        return;
    openAl().alSourceStop(source); // every queued block counts as played now
    reclaim();
    leave();
}

int StreamVoice::queued()
{
    std::lock_guard lock(mutex);
    if (!source || !enter())
        return 0;
    ALint waiting = 0, done = 0;
    openAl().alGetSourcei(source, AL_BUFFERS_QUEUED, &waiting);
    openAl().alGetSourcei(source, AL_BUFFERS_PROCESSED, &done);
    leave();
    return int(waiting - done);
}

} // namespace Brak::dsound
