// Brak::JSound3D: the positional sound node. Its sound buffer, volume,
// minimum distance, cone angles and cone outside volume are value slots that
// the sound layer reads when it updates the buffer's 3D parameters; it also
// has a looping flag. Here it holds the data.
#pragma once

#include "engine/core/scene/Node.h"

namespace Brak {

class JSound3D : public JNode {
public:
    using SoundBufferValue = JAbstractValue<_com_ptr_t<IDirectSoundBuffer8>>;

    // Connected to soundData (null: none); not playing; no volume value;
    // minimum distance 1; inside and outside cone angles 2 pi; cone outside
    // volume 1.
    JSound3D(SoundBufferValue* soundData, bool looping);
    JSound3D(const JSound3D& source, CloneMap* cloneMap);
    ~JSound3D() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    void connectSoundData(SoundBufferValue* v) { soundData.connect(*this, v); }
    void setLooping(bool on) { looping = on; }
    bool isLooping() const { return looping; }
    bool isPlaying() const { return playing; }

    void setVolume(float v) { volume.set(*this, v); }
    void connectVolume(JAbstractValue<float>* v) { volume.connect(*this, v); }
    void setMinDistance(float v) { minDistance.set(*this, v); }
    void connectMinDistance(JAbstractValue<float>* v) { minDistance.connect(*this, v); }
    void setInsideConeAngle(float v) { insideConeAngle.set(*this, v); }
    void connectInsideConeAngle(JAbstractValue<float>* v) { insideConeAngle.connect(*this, v); }
    void setOutsideConeAngle(float v) { outsideConeAngle.set(*this, v); }
    void connectOutsideConeAngle(JAbstractValue<float>* v) { outsideConeAngle.connect(*this, v); }
    void setOutsideConeVolume(float v) { outsideConeVolume.set(*this, v); }
    void connectOutsideConeVolume(JAbstractValue<float>* v) { outsideConeVolume.connect(*this, v); }

    const CValueSlot<_com_ptr_t<IDirectSoundBuffer8>>& getSoundDataSlot() const { return soundData; }
    const CValueSlot<float>& getVolumeSlot() const { return volume; }
    const CValueSlot<float>& getMinDistanceSlot() const { return minDistance; }
    const CValueSlot<float>& getInsideConeAngleSlot() const { return insideConeAngle; }
    const CValueSlot<float>& getOutsideConeAngleSlot() const { return outsideConeAngle; }
    const CValueSlot<float>& getOutsideConeVolumeSlot() const { return outsideConeVolume; }
    // The evaluated volume; null when there is no volume value.
    const float* getVolume() const { return volume.getValuePtr(); }

private:
    CValueSlot<_com_ptr_t<IDirectSoundBuffer8>> soundData;
    CValueSlot<float> volume;
    CValueSlot<float> minDistance{1.0f};
    CValueSlot<float> insideConeAngle{6.2831855f};
    CValueSlot<float> outsideConeAngle{6.2831855f};
    CValueSlot<float> outsideConeVolume{1.0f};
    bool looping;
    bool playing = false;
};

} // namespace Brak
