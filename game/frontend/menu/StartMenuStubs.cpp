// Bindings of the pages that have no handlers yet.
#include "game/frontend/menu/StartMenu.h"

namespace StartMenu {

void JStartMenu2::bindCraftPage() {}

void JStartMenu2::loadAvailableCrafts() {}

void JStartMenu2::bindGalleryPage() {}

} // namespace StartMenu
