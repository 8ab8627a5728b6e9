// Brak::JSector: a group that is the context of its own subtree; its
// children (and theirs) receive it through setContext when attached.
#pragma once

#include "engine/core/scene/Group.h"

namespace Brak {

class JSector : public JGroup {
public:
    explicit JSector(JAbstractValue<CMatrix>* transform = nullptr);
    explicit JSector(const CMatrix& m);
    // The group copy, then the copy becomes its own subtree's context.
    JSector(const JSector& source, CloneMap* cloneMap);

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
};

} // namespace Brak
