/*
 * Gives the effects object's methods and its per-frame update empty bodies, while asking for a
 * flash light always throws std::logic_error.
 */
#include "game/objects/effects/GameEffects.h"

#include <stdexcept>

using namespace Brak;

void JGameEffects::attachTo(JNode*) {}
void JGameEffects::detachFrom(JNode*) {}
void JGameEffects::addFlashLight(JPointLight*) {}
void JGameEffects::update() {}
void updateGameEffects() {}
CRefPtr<JPointLight>& makeFlashLight(CRefPtr<JPointLight>&, float)
{
    throw std::logic_error("Flash light requested before the effect preload");
}
