// The two chance-driven steps of guns and flak, replaceable so that tests
// script them: the tracer hit query and the roll of computer-side hits.
// Both go through the program's one random generator by default.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/Group.h"
#include "engine/render/particles/GeometryParticleSystem.h"

#include <cstdint>
#include <functional>

class JGameObject;

// How many nodes under root (selected by mask) the tracers of trails hit
// in their last frame step; 0 for none. The default is the engine's
// queryTrailHits, which fills the global segment query with the node and
// point hit.
using TrailHitQuery = std::function<std::uint32_t(Brak::JParticleSystem& trails, Brak::JNode* root, std::uint32_t mask)>;
void setTrailHitQuery(TrailHitQuery query); // empty: the default
std::uint32_t queryTracerHits(Brak::JParticleSystem& trails, Brak::JNode* root, std::uint32_t mask);

// A roll in [0, 1] for a computer-side hit; the default is
// Brak::rand() / 32767.
using HitRoll = std::function<float()>;
void setHitRoll(HitRoll roll); // empty: the default
float drawHitRoll();

// Feedback of a bullet hit on the user's aircraft: the point of the last
// segment query, taken into the aircraft's frame, moves its bullet-hit
// sound there and plays it, jolts the force feedback by (x, z) and goes to
// its hit reaction.
void userHitFeedback(JGameObject& aircraft);

// Appends child to parent and attaches it.
inline void appendChild(Brak::JGroup& parent, Brak::JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}
