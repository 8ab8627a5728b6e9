// JGameSound3D: one playable game sound, a group holding a single 3D sound
// node that plays a wave of the sound folder with its table parameters.
// Its volume is level x own volume: the level drops to 0 for every sound
// at once while sounds are off (setAllEnabled), the own volume is the
// owner's. Objects place a copy under their node and show it to play it.
// Every live game sound, table sound or copy, is in one instance set.
//
// Without a sound device a sound with a wave still gets its node and takes
// its rate from the wave's header, so the game runs silent.
#pragma once

#include "engine/core/values/MulValue.h"
#include "engine/core/scene/Group.h"
#include "game/objects/sound/SoundTable.h"
#include "platform/com/Unknown.h"

#include <set>

namespace Brak {
class JSound3D;
} // namespace Brak

class JGameSound3D : public Brak::JGroup {
public:
    using CVolumeProduct = Brak::JMulValue<float, float, float>;

    // Level params.volume (0 while sounds are off), own volume 1; with a
    // wave that exists, a node with the table's min distance, the rate
    // times params.frequency and the given looping flag.
    JGameSound3D(const CSoundParams& params, bool looping);
    // The copy: the node copied as the first child, both volume factors
    // frozen as constants at the source's current values.
    JGameSound3D(const JGameSound3D& source, Brak::CloneMap* cloneMap);
    ~JGameSound3D() override;
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override;

    // Plays file instead: the old node goes first. False, with no node left,
    // when the file does not exist. With a device whose data yields no
    // buffer raises E_POINTER; an unreadable wave raises the reader's error.
    bool attach(const std::string& file);
    // The own volume, as a constant.
    void setVolume(float v);
    // Frequency = rate x params.frequency x factor, nearest Hz (ties to
    // even), kept within the buffers' range.
    void setPitch(float factor);
    // Switches every live game sound on (level = its params.volume) or off
    // (level 0); only a change does anything.
    static void setAllEnabled(bool on);
    void setLooping(bool on);
    bool isPlaying();
    void connectVolumeSource(Brak::JAbstractValue<float>* component);
    // Plays the node from the start.
    void play();

    DWORD getBaseFrequency() const { return baseFrequency; }
    const CSoundParams& getParams() const { return params; }
    Brak::JSound3D* getSoundNode() const { return soundNode; }
    CVolumeProduct* getVolumeProduct() const { return volumeProduct.get(); }

    static const std::set<JGameSound3D*>& getInstances();

private:
    DWORD baseFrequency = 0;
    CSoundParams params;
    Brak::JSound3D* soundNode = nullptr;
    Brak::CRefPtr<CVolumeProduct> volumeProduct;
};
