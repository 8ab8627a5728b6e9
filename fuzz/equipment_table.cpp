// The equipment table over arbitrary text: every entry read into the
// table, ordnance models served by a stub. Every failure must be the
// reader's exception (an unknown type word too); the records read are then
// looked at and the ordnance cloned.
#include "engine/core/scene/Group.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/weapons/EquipmentTable.h"

#include <cstdint>
#include <string>

namespace {

Brak::CRefPtr<Brak::JNode> stubModel(const std::string&)
{
    return Brak::CRefPtr<Brak::JNode>(new Brak::JGroup(Brak::CMatrix::identity()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setEquipmentModelLoader(&stubModel);
    CStructuredDataText reader;
    try {
        reader.init(reinterpret_cast<const char*>(data), size);
        loadEquipmentFrom(reader);
    } catch (const CStructuredDataText::exception&) {
    }
    for (const char* name : {"M4", "flak1", "bomb_1m", "rocket", "torpedo", "tank1"}) {
        if (auto* ordnance = findEquipmentItemAs<JWeapon2Item>(name)) {
            Brak::CRefPtr<JWeapon2Item> copy = ordnance->clone();
            if (!copy->model || !(copy->ordnanceKind == OrdnanceKind::None || isStockedOrdnance(copy->ordnanceKind)))
                __builtin_trap();
        }
    }
    clearEquipmentTable();
    return 0;
}
