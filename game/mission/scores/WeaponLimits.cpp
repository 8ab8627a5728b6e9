/*
 * Keeps the ordnance caps in one function-local map that the loaders, the lookup, the count and
 * the clearing share. The file overload opens the resource and passes a reader over it to the
 * reader overload, which fills the map block by block. Lookups return copies, so a result outlives
 * a later load.
 */
#include "game/mission/scores/WeaponLimits.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace Scores {

namespace {

// Mission names compare without regard to case, as the file system's do.
struct NoCaseLess {
    // Names differing only in case are one key; where one name begins the other, the shorter sorts
    // first. The casts are needed because tolower is undefined for negative char values.
    bool operator()(const std::string& a, const std::string& b) const
    {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const int ca = std::tolower(static_cast<unsigned char>(a[i]));
            const int cb = std::tolower(static_cast<unsigned char>(b[i]));
            if (ca != cb)
                return ca < cb;
        }
        return a.size() < b.size();
    }
};

std::map<std::string, CWeaponLimits, NoCaseLess>& limitsTable()
{
    static std::map<std::string, CWeaponLimits, NoCaseLess> table;
    return table;
}

} // namespace

void loadWeaponLimits(CStructuredDataText& reader)
{
    auto& table = limitsTable();
    table.clear();
    std::string name;
    while (!reader.atSectionEnd()) {
        reader.readStringInto(name);
        reader.enterSection();
        CWeaponLimits limits{-1, -1, -1, -1};
        reader.readOptionalInt("bombs", limits[1]);
        reader.readOptionalInt("rockets", limits[2]);
        reader.readOptionalInt("torpedoes", limits[3]);
        reader.leaveSection();
        // emplace would keep an existing entry, so the earlier block is removed first. A block
        // that fails to read throws before this point and leaves the table as it was.
        table.erase(name);
        table.emplace(name, limits);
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
