// The sound layer: the DirectSound device of the window with its primary
// buffer, listener and music manager, the objects registered for device
// changes and the sounds playing. Sounds are placed in camera space and
// played head-relative, so the listener never moves. Main thread only.
#pragma once

#include "engine/core/values/DeviceNotify.h"
#include "platform/com/ComPtr.h"
#include "platform/dsound/DSoundInterfaces.h"
#include "platform/dsound/MusicManager.h"

namespace Brak {

class JSound3D;

// Sets or drops the device (null). The same device again (by COM
// identity), or none twice, does nothing. Dropping releases every
// registered object's sound objects, puts back the primary volume and drops
// the listener, primary buffer and music manager; setting creates them and
// restores every registered object. The clip sound of videos plays on the
// device while it is set. Failures creating the primary buffer raise the
// COM error.
void setSoundDevice(IDirectSound8* device, HWND window, bool hwAccel, DWORD channels, DWORD samplesPerSec,
                    DWORD bitsPerSample);

_com_ptr_t<IDirectSound8> getDirectSound();
_com_ptr_t<IDirectSoundBuffer> getPrimaryBuffer();
// Null when there is no device or the music manager failed to initialise.
CMusicManager* getMusicManager();
// Makes getMusicManager answer manager (not owned) whatever the device
// (tests; null: the device's own). Returns the previous override.
CMusicManager* setMusicManagerOverride(CMusicManager* manager);
bool getHWAccel();
// The device's caps, read when it was set.
const DSCAPS& getSoundCaps();
// The voice limit setting; stored only.
int getMaxVoices();
void setMaxVoices(int voices);

// Objects holding sound objects: restored when a device is set, released
// before it goes. Registering twice keeps one entry.
void registerSoundNotify(IDirectSoundNotify* object);
void unregisterSoundNotify(IDirectSoundNotify* object);

// The sounds started and not yet stopped. Insert answers false when the
// sound was there already.
bool insertPlayingSound(JSound3D* sound);
void removePlayingSound(JSound3D* sound);
bool isPlayingSound(const JSound3D* sound);
std::size_t playingSoundCount();

// Start of a frame: velocities become relative to the current camera.
void prepareSoundListener();
// End of a frame (with a device): stops every playing sound not rendered in
// it, updates the others' playing values and counts the audible ones, then
// commits the deferred 3D settings.
void endSoundFrame();

// The framework's hook: without a window no device; with one a new
// DirectSound device for it with the audio format, or none (silent) when
// none can be made.
void initSoundLayer(HWND window, bool hwAccel, DWORD channels, DWORD samplesPerSec, DWORD bitsPerSample);
// Installs the framework and render-core hooks. Safe to call more than once.
void installSoundLayer();

} // namespace Brak
