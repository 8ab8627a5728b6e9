// A model group of one solid box whose collision tree is its six face
// planes, outside in front of each: something for shots and blasts to hit.
#pragma once

#include "engine/render/model/ModelGroup.h"
#include "tools/demodata/DemoModels.h"

namespace gametest {

inline Brak::CRefPtr<Brak::JModelGroup> solidBox(const Brak::CVector3<float>& lo, const Brak::CVector3<float>& hi)
{
    const modelbytes::CBlock block = demodata::solidBoxBlock(lo, hi);
    return Brak::CRefPtr<Brak::JModelGroup>(new Brak::JModelGroup(demodata::modelData(block).get()));
}

} // namespace gametest
