// A model group of one solid box whose collision tree is its six face
// planes, outside in front of each: something for shots and blasts to hit.
#pragma once

#include "engine/render/model/ModelGroup.h"
#include "tools/demodata/DemoModels.h"

#include <cstdint>

namespace gametest {

inline Brak::CRefPtr<Brak::JModelGroup> solidBox(const Brak::CVector3<float>& lo, const Brak::CVector3<float>& hi)
{
    modelbytes::CBlock block = demodata::boxBlock({{lo, hi, 0}}, 1, 1.0f);
    const float planes[6][4] = {{1, 0, 0, -hi.x}, {-1, 0, 0, lo.x}, {0, 1, 0, -hi.y},
                                {0, -1, 0, lo.y}, {0, 0, 1, -hi.z}, {0, 0, -1, lo.z}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        modelbytes::CTreeNode n;
        n.a = planes[i][0], n.b = planes[i][1], n.c = planes[i][2], n.d = planes[i][3];
        n.front = 6;
        n.back = i + 1 < 6 ? i + 1 : 7;
        block.tree.push_back(n);
    }
    block.tree.push_back({});             // outside
    block.tree.push_back({.content = 1}); // inside
    return Brak::CRefPtr<Brak::JModelGroup>(new Brak::JModelGroup(demodata::modelData(block).get()));
}

} // namespace gametest
