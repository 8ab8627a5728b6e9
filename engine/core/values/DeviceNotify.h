// Notifications of the Direct3D device and the DirectSound device. Objects
// that hold device objects implement them; the renderer and the sound layer
// call them. The engine core only declares them and the registration hook.
#pragma once

struct IDirect3DDevice9;

namespace Brak {

// Device lifetime events, in this order; every operation is empty by default.
class ID3DDeviceNotify {
public:
    // A device was created: create managed-pool objects.
    virtual void onCreateDevice() {}
    // The device is going away: release them.
    virtual void onDestroyDevice() {}
    // The device was reset: create default-pool objects and device state.
    virtual void onResetDevice() {}
    // The device is lost or about to be reset: release default-pool objects.
    virtual void onLostDevice() {}

protected:
    ~ID3DDeviceNotify() = default;
};

// Sound device events; both empty by default.
class IDirectSoundNotify {
public:
    // The sound device is going away: release the buffers.
    virtual void onReleaseSound() {}
    // A sound device exists again: re-create the buffers.
    virtual void onRestoreSound() {}

protected:
    ~IDirectSoundNotify() = default;
};

// The device-object registries, implemented by the renderer. Registry 1
// holds effects, registry 0 everything else.
class IDeviceNotifyRegistry {
public:
    // Adds the object; the renderer calls onCreateDevice at once when a
    // device exists (and onResetDevice when it is reset).
    virtual void registerDeviceNotify(ID3DDeviceNotify* object, int registry) = 0;
    // Removes the object; the renderer lets it release its device objects.
    virtual void unregisterDeviceNotify(ID3DDeviceNotify* object, int registry) = 0;
    // The current device (not counted), or null.
    virtual IDirect3DDevice9* getDevice() { return nullptr; }

protected:
    ~IDeviceNotifyRegistry() = default;
};

// Installs the registries (null: none, registration is skipped). The
// renderer installs itself at start-up and removes itself at shutdown.
void setDeviceNotifyRegistry(IDeviceNotifyRegistry* registry);
// The installed registries, or null.
IDeviceNotifyRegistry* getDeviceNotifyRegistry();

// Registers object through the installed registries; no-op without them.
void registerDeviceNotify(ID3DDeviceNotify* object, int registry);
// Unregisters object through the installed registries; no-op without them.
void unregisterDeviceNotify(ID3DDeviceNotify* object, int registry);

} // namespace Brak
