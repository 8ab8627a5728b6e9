/*
 * Builds the run's record on first use; callers share it by reference.
 */
#include "game/objects/base/RunMemory.h"

CRunMemory& runMemory()
{
    static CRunMemory memory;
    return memory;
}
