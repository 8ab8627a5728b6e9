// Bindings of the pages that have no handlers yet.
#include "game/frontend/menu/StartMenu.h"

// Leaves the pilot's record untouched.
void updateOpenMissions(CPilotInfo&) {}

namespace StartMenu {

// Looks up no control, so this step cannot raise the toolkit's lookup errors.
void JStartMenu2::bindOptions() {}

void JStartMenu2::bindOptionsGamePage() {}

void JStartMenu2::bindOptionsVideoPage() {}

void JStartMenu2::bindOptionsAudioPage() {}

void JStartMenu2::bindOptionsControlsPage() {}

void JStartMenu2::bindCampaignPage() {}

void JStartMenu2::bindCampaignDeletePopup() {}

void JStartMenu2::bindCampaignEditPopup() {}

void JStartMenu2::bindMissionsPage() {}

void JStartMenu2::bindBriefPage() {}

// Adds nothing to campaignPictures, missionsPictures or briefMaps, which stay empty unless other
// code fills them.
void JStartMenu2::loadMissionPictures() {}

void JStartMenu2::bindDebriefPage() {}

} // namespace StartMenu
