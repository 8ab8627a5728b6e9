/*
 * Builds the record on the first call and hands out that same object afterwards.
 */
#include "game/objects/base/AudioVolumes.h"

CAudioVolumes& getAudioVolumes()
{
    static CAudioVolumes volumes;
    return volumes;
}
