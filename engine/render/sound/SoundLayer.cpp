/*
 * Keeps the process's one sound device and everything that depends on it in a single static state.
 * Setting a device builds the primary buffer, music manager and listener, then has the registered
 * objects make their buffers; dropping it runs the other way, objects first. Per frame, the
 * camera's velocity is set as the base before sounds are rendered, and afterwards the playing list
 * is swept and deferred 3D settings are committed. The framework and render core reach all this
 * through the hooks installed at the bottom.
 */
#include "engine/render/sound/SoundLayer.h"

#include "engine/core/scene/Camera.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/sound/Sound3D.h"
#include "platform/com/ComSupport.h"
#include "platform/dshow/DShow.h"
#include "platform/dsound/StreamVoice.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Brak {

namespace {

struct CSoundLayer {
    _com_ptr_t<IDirectSound8> device;
    bool hwAccel = true;
    DSCAPS caps{};
    _com_ptr_t<IDirectSoundBuffer> primaryBuffer;
    LONG savedPrimaryVolume = 0;
    _com_ptr_t<IDirectSound3DListener> listener;
    std::unique_ptr<CMusicManager> musicManager;
    // Not owned; while set it takes precedence over the device's own manager.
    CMusicManager* musicManagerOverride = nullptr;
    // This list and the next hold plain pointers without ownership, so an object has to take
    // itself out before it is destroyed.
    std::vector<IDirectSoundNotify*> notifyList;
    std::vector<JSound3D*> playingSounds;
    int maxVoices = 64;
};

CSoundLayer& layer()
{
    // Built on first use, so objects may register before any explicit set-up of the layer.
    static CSoundLayer s;
    return s;
}

// The object's IUnknown identity (null for null).
_com_ptr_t<IUnknown> identity(IUnknown* object)
{
    // COM guarantees that one object always answers the same IUnknown pointer, so two different
    // interface pointers can be compared for being the same object.
    _com_ptr_t<IUnknown> out;
    void* p = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IUnknown, &p)))
        out.Attach(static_cast<IUnknown*>(p));
    return out;
}

bool isRegistered(IDirectSoundNotify* object)
{
    const auto& list = layer().notifyList;
    return std::find(list.begin(), list.end(), object) != list.end();
}

// Walks a snapshot: a notification may register or remove others.
template <class Call>
void notifyAll(Call call)
{
    const std::vector<IDirectSoundNotify*> snapshot = layer().notifyList;
    for (IDirectSoundNotify* object : snapshot)
        if (isRegistered(object))
            call(*object);
}

// The clip sound of videos goes to the device's stream voice.
void routeVideoSound(IDirectSound8* device)
{
    if (!device) {
        platform::dshow::setAudioOutput(nullptr);
        return;
    }
    // The callback shares ownership of the voice, which lives as long as a copy of the callback
    // does. Null samples are the signal to stop.
    auto voice = std::make_shared<dsound::StreamVoice>(device);
    platform::dshow::setAudioOutput([voice](const std::int16_t* samples, std::size_t frames, int rate, int channels) {
        if (samples)
            voice->feed(samples, frames, rate, channels);
        else
            voice->stop();
    });
}

void dropDevice()
{
    CSoundLayer& s = layer();
    // Objects let go of their buffers while the device is still set; setSoundDevice replaces it
    // only after this returns.
    notifyAll([](IDirectSoundNotify& object) { object.onReleaseSound(); });
    // Has to happen before the primary buffer is released below, since the volume is put back
    // through it.
    if (s.primaryBuffer)
        s.primaryBuffer->SetVolume(s.savedPrimaryVolume);
    s.listener = nullptr;
    s.primaryBuffer = nullptr;
    s.musicManager.reset();
    routeVideoSound(nullptr);
}

} // namespace

void setSoundDevice(IDirectSound8* device, HWND window, bool hwAccel, DWORD channels, DWORD samplesPerSec,
                    DWORD bitsPerSample)
{
    CSoundLayer& s = layer();
    // The plain comparison also covers null twice; the identity test catches the same device
    // passed through another interface pointer.
    if (device == s.device.GetInterfacePtr() || (device && s.device && identity(device) == identity(s.device)))
        return;
    if (s.device)
        dropDevice();
    s.device = device;
    if (!device)
        return;

    // Acceleration and caps are stored before the notification at the end, because data buffers
    // choose their flags from them.
    s.hwAccel = hwAccel;
    s.caps = DSCAPS{};
    s.caps.dwSize = sizeof(DSCAPS);
    device->GetCaps(&s.caps);

    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE;
    // The listener can only be queried from a primary buffer with 3D control, and saving and
    // restoring its volume needs volume control.
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | (hwAccel ? 0 : DSBCAPS_LOCSOFTWARE);
    IDirectSoundBuffer* raw = nullptr;
    const HRESULT created = device->CreateSoundBuffer(&desc, &raw, nullptr);
    if (FAILED(created))
        _com_issue_error(created);
    _com_ptr_t<IDirectSoundBuffer> primary;
    primary.Attach(raw);
    if (!primary)
        _com_issue_error(E_POINTER);

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(channels);
    format.nSamplesPerSec = samplesPerSec;
    format.wBitsPerSample = WORD(bitsPerSample);
    // 16 bits and 2 channels give 4 bytes a frame; at 44100 frames a second that makes 176400
    // bytes a second.
    format.nBlockAlign = WORD(bitsPerSample / 8 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * samplesPerSec;
    primary->SetFormat(&format);
    primary->GetVolume(&s.savedPrimaryVolume);

    auto music = std::make_unique<CMusicManager>();
    // Music is optional: a manager that fails to initialise is destroyed at the end of this
    // function and getMusicManager answers null.
    if (SUCCEEDED(music->Initialize(window, 128, DMUS_APATH_DYNAMIC_STEREO, device)))
        s.musicManager = std::move(music);

    s.primaryBuffer = primary;
    void* p = nullptr;
    const HRESULT queried = primary->QueryInterface(IID_IDirectSound3DListener, &p);
    if (SUCCEEDED(queried))
        s.listener.Attach(static_cast<IDirectSound3DListener*>(p));
    else if (queried != E_NOINTERFACE)
        _com_issue_error(queried);

    routeVideoSound(device);
    // Comes last, so that objects restoring themselves find the device, caps and primary buffer in
    // place.
    notifyAll([](IDirectSoundNotify& object) { object.onRestoreSound(); });
}

_com_ptr_t<IDirectSound8> getDirectSound() { return layer().device; }
_com_ptr_t<IDirectSoundBuffer> getPrimaryBuffer() { return layer().primaryBuffer; }
CMusicManager* getMusicManager()
{
    return layer().musicManagerOverride ? layer().musicManagerOverride : layer().musicManager.get();
}

CMusicManager* setMusicManagerOverride(CMusicManager* manager)
{
    // The caller gets the previous override back and can reinstate it later.
    return std::exchange(layer().musicManagerOverride, manager);
}
bool getHWAccel() { return layer().hwAccel; }
const DSCAPS& getSoundCaps() { return layer().caps; }
int getMaxVoices() { return layer().maxVoices; }
void setMaxVoices(int voices) { layer().maxVoices = voices; }

void registerSoundNotify(IDirectSoundNotify* object)
{
    // A second entry would have the object notified twice for each device change.
    if (object && !isRegistered(object))
        layer().notifyList.push_back(object);
}

void unregisterSoundNotify(IDirectSoundNotify* object) { std::erase(layer().notifyList, object); }

bool insertPlayingSound(JSound3D* sound)
{
    // The false answer tells JSound3D::render that the sound has been started already, so it does
    // not call Play again.
    if (isPlayingSound(sound))
        return false;
    layer().playingSounds.push_back(sound);
    return true;
}

void removePlayingSound(JSound3D* sound) { std::erase(layer().playingSounds, sound); }

bool isPlayingSound(const JSound3D* sound)
{
    const auto& list = layer().playingSounds;
    return std::find(list.begin(), list.end(), sound) != list.end();
}

std::size_t playingSoundCount() { return layer().playingSounds.size(); }

void prepareSoundListener()
{
    // The camera's own velocity, found without stamping its chain: stamped
    // values of its ancestors would hold this zero base all frame.
    JCamera* camera = getCurrentCamera();
    // Negated to make velocities relative to the camera: a camera moving at (0, 0, 5) gives the
    // base (0, 0, -5). Without a camera the base is zero.
    JNode::setCameraVelocityBase(camera ? -camera->computeVelocity() : CVector3<float>());
}

void endSoundFrame()
{
    CSoundLayer& s = layer();
    if (!s.device)
        return;
    // endFrame removes stopped sounds from the list, so the loop runs over a copy and checks that
    // each sound is still listed before touching it.
    const std::vector<JSound3D*> playing = s.playingSounds;
    for (JSound3D* sound : playing)
        if (isPlayingSound(sound))
            sound->endFrame();
    if (s.listener)
        s.listener->CommitDeferredSettings();
}

void initSoundLayer(HWND window, bool hwAccel, DWORD channels, DWORD samplesPerSec, DWORD bitsPerSample)
{
    // Without a window the current device, if there is one, is dropped.
    if (!window) {
        setSoundDevice(nullptr, window, hwAccel, channels, samplesPerSec, bitsPerSample);
        return;
    }
    IDirectSound8* raw = nullptr;
    if (FAILED(DirectSoundCreate8(nullptr, &raw, nullptr)) || !raw) {
        // No audio device: the game runs silent, and says so once.
        static std::once_flag said;
        std::call_once(said, [] { std::fputs("No sound device: the game runs without sound\n", stderr); });
        return;
    }
    _com_ptr_t<IDirectSound8> device;
    // Takes over the reference from DirectSoundCreate8; the layer adds its own when the device is
    // set.
    device.Attach(raw);
    // DirectSound requires the priority level before the primary buffer's format may be set, which
    // setSoundDevice does.
    device->SetCooperativeLevel(window, DSSCL_PRIORITY);
    try {
        setSoundDevice(device, window, hwAccel, channels, samplesPerSec, bitsPerSample);
    } catch (const _com_error&) {
        // The exception can come after the layer has stored the device. Setting null releases
        // whatever was built and leaves the game silent.
        setSoundDevice(nullptr, window, hwAccel, channels, samplesPerSec, bitsPerSample);
    }
}

void installSoundLayer()
{
    getFrameworkHooks().initSoundLayer = &initSoundLayer;
    CRenderCoreHooks& hooks = getRenderCoreHooks();
    hooks.prepareSoundListener = &prepareSoundListener;
    // The sweep runs from the render core's updateSounds hook; it must follow the frame's
    // rendering, or sounds would look unrendered and be stopped.
    hooks.updateSounds = &endSoundFrame;
}

} // namespace Brak
