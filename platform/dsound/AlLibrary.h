// OpenAL, opened by the first DirectSound object (or voice) made. Every
// OpenAL call of the sound layer goes through openAl(); a function table
// exists only when the whole library loaded.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <string>

namespace Brak::dsound {

#define BRAK_OPENAL_FUNCTIONS(X) \
    X(alBufferData) \
    X(alDeleteBuffers) \
    X(alDeleteSources) \
    X(alDistanceModel) \
    X(alGenBuffers) \
    X(alGenSources) \
    X(alGetError) \
    X(alGetListenerf) \
    X(alGetSourcei) \
    X(alListenerf) \
    X(alSource3f) \
    X(alSourcePlay) \
    X(alSourceQueueBuffers) \
    X(alSourceStop) \
    X(alSourceUnqueueBuffers) \
    X(alSourcef) \
    X(alSourcei) \
    X(alcCloseDevice) \
    X(alcCreateContext) \
    X(alcDestroyContext) \
    X(alcGetCurrentContext) \
    X(alcGetProcAddress) \
    X(alcIsExtensionPresent) \
    X(alcMakeContextCurrent) \
    X(alcOpenDevice)

struct AlLibrary {
#define BRAK_DECLARE(name) decltype(&::name) name = nullptr;
    BRAK_OPENAL_FUNCTIONS(BRAK_DECLARE)
#undef BRAK_DECLARE
    // Empty when every function was found; else the reason, naming the library.
    std::string error;
};

// The library, opened on the first call (thread-safe).
const AlLibrary& openAl();

// True when OpenAL is usable; the first failure is reported on standard error.
bool haveOpenAl();

} // namespace Brak::dsound
