// Brak::JSound3D: the positional sound node. It plays its own duplicate of
// its sound data's buffer while it is rendered: the first frame it is
// rendered starts it, the first frame it is not stops it. Its volume,
// frequency, minimum distance, cone angles and cone outside volume are
// value slots pushed to the buffer in every rendered frame; a mono buffer
// is placed at the node's frame in camera space, head-relative, and moves
// with the node's accumulated camera-space velocity.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/core/values/Value.h"

namespace Brak {

class JSound3D : public JNode, public IDirectSoundNotify {
public:
    using SoundBufferValue = JAbstractValue<_com_ptr_t<IDirectSoundBuffer8>>;

    // Connected to soundData (null: none); not playing; no volume or
    // frequency value; minimum distance 1; inside and outside cone angles
    // 2 pi; cone outside volume 1; priority 0.
    JSound3D(SoundBufferValue* soundData, bool looping);
    JSound3D(const JSound3D& source, CloneMap* cloneMap);
    ~JSound3D() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // With ownPath only: pushes the parameters and starts the buffer the
    // first frame it is rendered. Nothing without a device or a buffer, and
    // nothing in a second pass of the same frame: the frame's first view
    // (the main one, the one heard) places the sound.
    void render(bool ownPath, IRenderContext& context) override;
    // Reads the status, then sets volume, frequency and (mono buffers) the
    // 3D parameters. Needs the buffer.
    virtual void updateSoundParameters();
    // Rewinds the buffer; a sound that is not playing any more starts again
    // the next frame it is rendered.
    void play();

    // The sound-notify part: make or drop this node's buffers (and its
    // data's).
    void onRestoreSound() override;
    void onReleaseSound() override;

    // The end-of-frame sweep for this playing sound.
    void endFrame();

    void connectSoundData(SoundBufferValue* v) { soundData.connect(*this, v); }
    void setLooping(bool on) { looping = on; }
    bool isLooping() const { return looping; }
    bool isPlaying() const { return playing->getValue(); }
    // The playing state as a value scripts and game code can read.
    JValue<bool>* getPlayingValue() const { return playing.get(); }

    void setVolume(float v) { volume.set(*this, v); }
    void connectVolume(JAbstractValue<float>* v) { volume.connect(*this, v); }
    void setFrequency(DWORD hz) { frequency.set(*this, hz); }
    void connectFrequency(JAbstractValue<DWORD>* v) { frequency.connect(*this, v); }
    void setMinDistance(float v) { minDistance.set(*this, v); }
    void connectMinDistance(JAbstractValue<float>* v) { minDistance.connect(*this, v); }
    void setInsideConeAngle(float v) { insideConeAngle.set(*this, v); }
    void connectInsideConeAngle(JAbstractValue<float>* v) { insideConeAngle.connect(*this, v); }
    void setOutsideConeAngle(float v) { outsideConeAngle.set(*this, v); }
    void connectOutsideConeAngle(JAbstractValue<float>* v) { outsideConeAngle.connect(*this, v); }
    void setOutsideConeVolume(float v) { outsideConeVolume.set(*this, v); }
    void connectOutsideConeVolume(JAbstractValue<float>* v) { outsideConeVolume.connect(*this, v); }
    void setPriority(int p) { priority = p; }
    int getPriority() const { return priority; }

    const CValueSlot<_com_ptr_t<IDirectSoundBuffer8>>& getSoundDataSlot() const { return soundData; }
    const CValueSlot<float>& getVolumeSlot() const { return volume; }
    const CValueSlot<DWORD>& getFrequencySlot() const { return frequency; }
    const CValueSlot<float>& getMinDistanceSlot() const { return minDistance; }
    const CValueSlot<float>& getInsideConeAngleSlot() const { return insideConeAngle; }
    const CValueSlot<float>& getOutsideConeAngleSlot() const { return outsideConeAngle; }
    const CValueSlot<float>& getOutsideConeVolumeSlot() const { return outsideConeVolume; }
    // The evaluated volume; null when there is no volume value.
    const float* getVolume() const { return volume.getValuePtr(); }

    IDirectSoundBuffer8* getBuffer() const { return buffer; }
    IDirectSound3DBuffer* getBuffer3D() const { return buffer3D; }
    // The DSBSTATUS bits last read (or set by a successful start).
    DWORD getStatus() const { return status; }
    bool isRenderedThisFrame() const { return renderedThisFrame; }

protected:
    // Node validation, then (with a device) the buffers; registers for
    // device changes.
    void validate() override;
    // Unregisters and (with a device) drops the buffers; then the node part.
    void invalidate() override;

private:
    // True when the data's buffer was made with DSBCAPS_LOCDEFER.
    bool isDeferred() const;
    void setPlaying(bool on);

    bool renderedThisFrame = false;
    // The render frame in which renderedThisFrame was set.
    std::uint32_t renderedFrame = 0;
    _com_ptr_t<IDirectSoundBuffer8> buffer;
    _com_ptr_t<IDirectSound3DBuffer> buffer3D;
    CRefPtr<JValue<bool>> playing;
    DWORD status = 0;
    CValueSlot<_com_ptr_t<IDirectSoundBuffer8>> soundData;
    bool looping;
    CValueSlot<float> volume;
    CValueSlot<DWORD> frequency;
    int priority = 0;
    CValueSlot<float> minDistance{1.0f};
    CValueSlot<float> insideConeAngle{6.2831855f};
    CValueSlot<float> outsideConeAngle{6.2831855f};
    CValueSlot<float> outsideConeVolume{1.0f};
};

// A cone angle in whole degrees (radians x 57.295776, rounded), at most 360.
DWORD coneAngleDegrees(float radians);

} // namespace Brak
