#include "game/mission/scores/WeaponLimits.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"

#include <map>

namespace Scores {

namespace {

std::map<std::string, CWeaponLimits>& limitsTable()
{
    static std::map<std::string, CWeaponLimits> table;
    return table;
}

} // namespace

void loadWeaponLimits(CStructuredDataText& reader)
{
    auto& table = limitsTable();
    table.clear();
    std::string name;
    while (reader.getState() != 0) {
        reader.readStringInto(name);
        reader.enterSection();
        CWeaponLimits limits{-1, -1, -1, -1};
        reader.readOptionalInt("bombs", limits[1]);
        reader.readOptionalInt("rockets", limits[2]);
        reader.readOptionalInt("torpedoes", limits[3]);
        reader.leaveSection();
        table.insert_or_assign(name, limits);
    }
}

void loadWeaponLimits(const std::string& fileName)
{
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, fileName, nullptr);
    CStructuredDataText reader(file.get());
    loadWeaponLimits(reader);
}

std::optional<CWeaponLimits> findWeaponLimits(const std::string& missionName)
{
    const auto& table = limitsTable();
    const auto it = table.find(missionName);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::size_t weaponLimitsCount() { return limitsTable().size(); }

void clearWeaponLimits() { limitsTable().clear(); }

} // namespace Scores
