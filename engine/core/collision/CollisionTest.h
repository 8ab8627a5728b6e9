// The collision test: object A against object B in A's frame. Box trees are
// walked together; overlapping leaf pieces get a separating-direction search
// that resumes from the direction cached for the pair, and a pair that starts
// to touch gets a contact from a distance search over the two point sets.
//
// The test reads process-wide state that a solver pass sets (the current
// encounter with its pair cache, the contact array, the pass counter), so it
// runs inside a pass (CCollisionPass) on the main thread only.
#pragma once

#include "engine/core/collision/CollisionObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Brak {

struct CContactRecord {
    JCollisionObject* objectA = nullptr;
    JCollisionObject* objectB = nullptr;
    const JCollisionObject::CPiece* pieceA = nullptr;
    const JCollisionObject::CPiece* pieceB = nullptr;
    // Length between the contact features; -1 when the pair already touched
    // in this pass or the previous one and no contact was computed.
    float distance = -1;
    // On piece A in A's frame, on piece B in B's frame.
    CVector3<float> point;
    CVector3<float> featurePoint;
    // Unit, world space, from A towards B.
    CVector3<float> normal;
};

// Tests a against b. Yields the OR, over the touching piece pairs, of the AND
// of each pair's masks; 0 when none touches. Each touching pair appends a
// record to the current contact array. Throws std::logic_error outside a
// pass; parse errors of either object's data pass through.
std::uint32_t collideObjects(JCollisionObject& a, JCollisionObject& b);

// The matrix that takes b's owner frame into a's owner frame.
CMatrix getRelativeMatrix(const JCollisionObject& a, const JCollisionObject& b);

// Grows the vertex-pair visit table to at least count entries.
void reserveScratch(std::size_t count);

// Sorts by ascending distance, records with -1 first.
void sortContacts(std::vector<CContactRecord>& contacts);

// One solver pass: adds 1 to the pass counter and makes contacts the current
// contact array until destroyed. Passes do not nest.
class CCollisionPass {
public:
    explicit CCollisionPass(std::vector<CContactRecord>& contacts);
    ~CCollisionPass();
    CCollisionPass(const CCollisionPass&) = delete;
    CCollisionPass& operator=(const CCollisionPass&) = delete;

    // The encounter whose pair cache the following tests use.
    void setEncounter(JCollisionObject::JEncounter* encounter);
};

// The most leaf pairs one pass tests: once a pass has tested this many, its
// further tests stop at their box trees and report what they found so far.
// Data whose pieces alone overlap in more pairs (so that it could not be
// tested against itself in place) is refused when it is parsed.
inline constexpr std::size_t maxLeafPairsPerPass = std::size_t(1) << 16;
// Leaf pairs tested in the current (or last) pass.
std::size_t getLeafPairsTested();

// How the leaf pairs whose boxes overlap are found: by walking both box
// trees together, or by sweep and prune over the leaf boxes (with the same
// box test deciding). Automatic walks the trees.
// The pairs tested are the same either way, up to the order (and so, in a
// pass that reaches the limit, which pairs it reaches).
enum class CBroadPhase { Automatic, Tree, Sweep };
void setBroadPhase(CBroadPhase broadPhase);

std::int32_t getCollisionPassCounter();
// Back to program start: pass counter 0, no pass, scratch dropped, broad
// phase automatic (tests).
void resetCollisionState();

} // namespace Brak
