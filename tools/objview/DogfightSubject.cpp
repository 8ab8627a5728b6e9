#include "tools/objview/MissionPilots.h"
#include "tools/objview/MissionSubjects.h"

namespace objview {

// The two enemies 900 and 1000 north of the player's aircraft, flying south
// at it head-on; the player's flies north.
Brak::CRefPtr<Brak::JNode> makeDogfightSubject(CSubjectView& view)
{
    return makeMissionPilots({{"e1", {-60, 820, 900}, -1.0f}, {"e2", {60, 780, 1000}, -1.0f}, {"user", {0, 800, 0}, 1.0f}},
                             false, view, 150.0f, 40.0f);
}

} // namespace objview
