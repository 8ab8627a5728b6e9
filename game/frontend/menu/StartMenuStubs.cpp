// Bindings of the pages that have no handlers yet.
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/StartMenu.h"

// Until the pilot handlers land.
std::string CPilotSave::getNextMission() const { return missions.empty() ? firstMissionGroup : std::string(); }

namespace StartMenu {

void JStartMenu2::bindCraftPage() {}

void JStartMenu2::loadAvailableCrafts() {}

void JStartMenu2::bindGalleryPage() {}

} // namespace StartMenu
