// JAircraftSight: what an aircraft needs of the weapon sight on one of its
// hardpoints. The sights (bombsight, rocket sight, torpedo sight) derive
// from it and register a factory; the aircraft builds one per loaded
// hardpoint of the selected kind, in release order.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scene/RefPtr.h"

class JAircraft;
class JGameObject;
class JWeapon2Item;

class JAircraftSight : public Brak::JGroup {
public:
    // Set by the aircraft to release; the sight launches on its next
    // update and clears it.
    bool launchRequest = false;

    // The ordnance model hanging under the hardpoint, or null.
    virtual Brak::JNode* getOrdnanceModel() { return nullptr; }
    // The ordnance this sight released that still flies, or null.
    virtual JGameObject* getTrackedOrdnance() { return nullptr; }
    // Bombs dropped per release (bombsights).
    virtual void setSalvoCount(int) {}
};

// A new sight of kind (1 bomb, 2 rocket, 3 torpedo) for aircraft and its
// own item copy; null when the kind has no sight.
using AircraftSightFactory = Brak::CRefPtr<JAircraftSight> (*)(int kind, JAircraft& aircraft, JWeapon2Item& item);
// Registers the factory (null: no sights are built).
void setAircraftSightFactory(AircraftSightFactory factory);
AircraftSightFactory getAircraftSightFactory();
