// Brak::UI::JUIRoot: the top of a loaded description. Each update it reads
// the frame's input, lets go of held buttons that can no longer update,
// sets the input-enabled flag (1 only while no modal is open) and picks the
// node under the mouse before the UI object update.
#pragma once

#include "engine/ui/menu/UIObject.h"

namespace Brak::UI {

class JUIRoot : public JUIObject {
public:
    JUIRoot();
    ~JUIRoot() override;

    void update() override;
};

} // namespace Brak::UI
