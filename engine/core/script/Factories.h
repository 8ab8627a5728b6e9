// The three factory objects that scripts get from the engine: each of
// their members makes a new stored matrix, vector or quaternion.
#pragma once

#include "engine/core/scene/DispatchClass.h"

namespace Brak {

class JMatrixFactory : public JDispatchClass {
protected:
    const CDispatchMap* getDispatchMap() const override;
};

class JVector3fFactory : public JDispatchClass {
protected:
    const CDispatchMap* getDispatchMap() const override;
};

class JQuaternionfFactory : public JDispatchClass {
protected:
    const CDispatchMap* getDispatchMap() const override;
};

} // namespace Brak
