#include "engine/render/sound/Sound3D.h"

namespace Brak {

JSound3D::JSound3D(SoundBufferValue* data, bool loop) : soundData(data), looping(loop) {}

JSound3D::JSound3D(const JSound3D& source, CloneMap* cloneMap) : JNode(source, cloneMap), looping(source.looping)
{
    soundData.cloneFrom(source.soundData, cloneMap);
    volume.cloneFrom(source.volume, cloneMap);
    minDistance.cloneFrom(source.minDistance, cloneMap);
    insideConeAngle.cloneFrom(source.insideConeAngle, cloneMap);
    outsideConeAngle.cloneFrom(source.outsideConeAngle, cloneMap);
    outsideConeVolume.cloneFrom(source.outsideConeVolume, cloneMap);
}

JSound3D::~JSound3D() = default;

void JSound3D::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

} // namespace Brak
