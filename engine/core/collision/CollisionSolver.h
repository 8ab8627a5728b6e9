// Brak::JCollisionSolver: bookkeeping for collision passes over several
// nodes. Participants paired with all others get an encounter each; a pass
// runs every encounter's collide and gathers the contacts, sorted by distance.
#pragma once

#include "engine/core/collision/CollisionTest.h"

#include <list>
#include <vector>

namespace Brak {

class JCollisionSolver : public JClass {
public:
    JCollisionSolver();
    ~JCollisionSolver() override;

    // With pairWithAll, the node gets an encounter with every participant
    // already present; then it joins the participants.
    void addParticipant(JSceneGraphObject* node, bool pairWithAll);
    // Drops the first entry of the node and every encounter it is part of.
    void removeParticipant(JSceneGraphObject* node);
    // The encounter of the pair in either order, created when there is none.
    JCollisionObject::JEncounter* getEncounter(JSceneGraphObject* a, JSceneGraphObject* b);
    // Drops the first encounter of the pair, in either order.
    void removeEncounter(JSceneGraphObject* a, JSceneGraphObject* b);

    // One pass; true when any encounter collided.
    bool solve();

    const std::vector<CRefPtr<JSceneGraphObject>>& getParticipants() const { return participants; }
    const std::list<CRefPtr<JCollisionObject::JEncounter>>& getEncounters() const { return encounters; }
    const std::vector<CContactRecord>& getContacts() const { return contacts; }

    // Solvers alive in the process.
    static std::size_t getSolverCount();

private:
    std::vector<CRefPtr<JSceneGraphObject>> participants;
    std::list<CRefPtr<JCollisionObject::JEncounter>> encounters;
    std::vector<CContactRecord> contacts;
};

} // namespace Brak
