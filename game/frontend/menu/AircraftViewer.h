// StartMenu::J3DViewer: the start menu's 3D preview of an aircraft or a
// gallery object, drawn in the rectangle of a page's "viewport" button.
#pragma once

#include "engine/render/core/Viewport.h"

namespace StartMenu {

class J3DViewer : public Brak::JViewport {};

} // namespace StartMenu
