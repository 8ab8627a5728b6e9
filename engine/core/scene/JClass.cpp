/*
 * Ends an object at its last release, setting releasing first so that nested releases return
 * early.
 */
#include "engine/core/scene/JClass.h"

void JClass::destroy()
{
    releasing = true;
    finalRelease();
    delete this;
}
