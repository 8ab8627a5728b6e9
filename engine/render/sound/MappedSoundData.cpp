#include "engine/render/sound/MappedSoundData.h"

namespace Brak {

JMappedSoundData::JMappedSoundData(JMappedMemory* source) : file(source) {}

JMappedSoundData::JMappedSoundData(const JMappedSoundData& source, CloneMap* cloneMap)
    : JAbstractValue(source, cloneMap), file(source.file)
{
}

JMappedSoundData::~JMappedSoundData() = default;

void JMappedSoundData::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

} // namespace Brak
