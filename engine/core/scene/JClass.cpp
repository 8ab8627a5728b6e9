#include "engine/core/scene/JClass.h"

std::uint32_t JClass::release()
{
    const std::uint32_t count = --refCount;
    if (count != 0 || releasing)
        return count;
    releasing = true;
    finalRelease();
    delete this;
    return 0;
}
