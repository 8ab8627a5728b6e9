#include "tools/objview/MissionPilots.h"
#include "tools/objview/MissionSubjects.h"

namespace objview {

bool isMissionSubject(const std::string& subject) { return subject == "bombing" || subject == "dogfight"; }

Brak::CRefPtr<Brak::JNode> makeMissionSubject(const std::string& subject, CSubjectView& view)
{
    return subject == "bombing" ? makeBombingSubject(view) : makeDogfightSubject(view);
}

// The bomber 1380 south of the depot at 600, flying north: over it after
// about half a minute. The escort starts at its formation place. The
// camera looks down on the two from far behind.
Brak::CRefPtr<Brak::JNode> makeBombingSubject(CSubjectView& view)
{
    return makeMissionPilots({{"b1", {20, 600, -1380}, 1.0f}, {"w1", {0, 600, -1400}, 1.0f}}, true, view, 400.0f, 500.0f);
}

} // namespace objview
