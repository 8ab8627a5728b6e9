// The debug viewer: a free camera the HUD makes when the global settings'
// "Viewer" "Enable" is on. The player control moves it instead of the
// flight cameras. Null (the default) means no viewer.
#pragma once

#include "engine/core/values/Value.h"

namespace Brak {
class JCamera;
class JNavController;
} // namespace Brak

struct CViewerRecord {
    Brak::JCamera* camera = nullptr;
    // The camera's transform, which the viewer keys move.
    Brak::JValue<Brak::CMatrix>* matrix = nullptr;
    Brak::JNavController* navigation = nullptr;
};

CViewerRecord* getViewer();
// The HUD sets its record (null: none).
void setViewer(CViewerRecord* viewer);
