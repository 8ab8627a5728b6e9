// Brak::JEngine: the engine singleton that scripts know as "gengine". It
// makes a node the scene root; its destructor clears the root.
#pragma once

#include "engine/core/scene/DispatchClass.h"
#include "engine/core/scene/Node.h"

namespace Brak {

class JEngine : public JDispatchClass {
public:
    JEngine() = default;
    ~JEngine() override;

    // The node drawn and updated by the frame (null: none).
    void setRoot(JNode* node);
};

} // namespace Brak
