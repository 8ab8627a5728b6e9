#include "game/objects/effects/Explosions.h"

#include <stdexcept>

using namespace Brak;

namespace {

[[noreturn]] void notYet() { throw std::logic_error("Explosion builders are not ready"); }

} // namespace

CRefPtr<JGroup>& makeFlakExplosion(CRefPtr<JGroup>&) { notYet(); }
CRefPtr<JGroup>& makeAirExplosion(CRefPtr<JGroup>&) { notYet(); }
CRefPtr<JGroup>& makeGroundExplosion(CRefPtr<JGroup>&) { notYet(); }
CRefPtr<JGroup>& makeUnitExplosion(CRefPtr<JGroup>&) { notYet(); }
CRefPtr<JGroup>& makeWaterExplosion(CRefPtr<JGroup>&) { notYet(); }
CRefPtr<JParticleSystem2>& makeDustSmoke(CRefPtr<JParticleSystem2>&, CRefPtr<JNode>&) { notYet(); }
CRefPtr<JParticleSystem2>& makeBuildingBurn(CRefPtr<JParticleSystem2>&, JNode*) { notYet(); }
CRefPtr<JParticleSystem>& makeTorpedoWake(CRefPtr<JParticleSystem>&, JGroup&) { notYet(); }
CRefPtr<JGroup>& makeShipSwirls(CRefPtr<JGroup>&, JNode*, JNode*) { notYet(); }
