#include "engine/core/collision/CollisionSolver.h"

#include "engine/core/scene/ProgramExit.h"

#include <unordered_set>

namespace Brak {

namespace {

std::unordered_set<JCollisionSolver*>& solvers()
{
    static std::unordered_set<JCollisionSolver*> set;
    return set;
}

} // namespace

JCollisionSolver::JCollisionSolver() { solvers().insert(this); }

JCollisionSolver::~JCollisionSolver()
{
    if (!programExiting())
        solvers().erase(this);
}

std::size_t JCollisionSolver::getSolverCount() { return solvers().size(); }

void JCollisionSolver::addParticipant(JSceneGraphObject* node, bool pairWithAll)
{
    if (pairWithAll) {
        for (const auto& other : participants)
            encounters.push_back(new JCollisionObject::JEncounter(node, other.get()));
    }
    participants.push_back(node);
}

void JCollisionSolver::removeParticipant(JSceneGraphObject* node)
{
    for (auto it = participants.begin(); it != participants.end(); ++it) {
        if (it->get() == node) {
            participants.erase(it);
            break;
        }
    }
    encounters.remove_if([&](const CRefPtr<JCollisionObject::JEncounter>& encounter) {
        return encounter->getLower() == node || encounter->getHigher() == node;
    });
}

JCollisionObject::JEncounter* JCollisionSolver::getEncounter(JSceneGraphObject* a, JSceneGraphObject* b)
{
    for (const auto& encounter : encounters) {
        if (encounter->isPair(a, b))
            return encounter.get();
    }
    encounters.push_back(new JCollisionObject::JEncounter(a, b));
    return encounters.back().get();
}

void JCollisionSolver::removeEncounter(JSceneGraphObject* a, JSceneGraphObject* b)
{
    for (auto it = encounters.begin(); it != encounters.end(); ++it) {
        if ((*it)->isPair(a, b)) {
            encounters.erase(it);
            return;
        }
    }
}

bool JCollisionSolver::solve()
{
    contacts.clear();
    bool result = false;
    {
        CCollisionPass pass(contacts);
        CCollisionNodeLink& link = getCollisionNodeLink();
        for (const auto& encounter : encounters) {
            encounter->ensureValid();
            pass.setEncounter(encounter.get());
            result |= link.collide(encounter->getLower(), encounter->getHigher());
            encounter->refreshWorlds();
        }
    }
    if (contacts.size() > 1)
        sortContacts(contacts);
    return result;
}

} // namespace Brak
