/*
 * Looks up the selected pilot and derives the figures the pilot page shows. getPilotRoster hands
 * out one roster, built at the first call and shared by its callers. currentPilot turns the
 * roster's selected index into a pointer into the pilots vector, so adding or removing pilots can
 * leave an older pointer invalid. computePilotStatistics only reads the pilot it is given.
 */
#include "game/frontend/menu/PilotRecords.h"

#include "engine/render/shell/LocaleStrings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

CPilotInfo::CPilotInfo(int number_, std::string name_, int difficulty_)
    : number(number_), name(std::move(name_)), difficulty(difficulty_)
{
    saves.emplace_back(getLocalizedString("defaultCampaign"));
}

const CPilotInfo* CPilotRoster::currentPilot() const
{
    if (selectedPilot < 0 || std::size_t(selectedPilot) >= pilots.size())
        return nullptr;
    return &pilots[std::size_t(selectedPilot)];
}

CPilotInfo* CPilotRoster::currentPilot()
{
    if (selectedPilot < 0 || std::size_t(selectedPilot) >= pilots.size())
        return nullptr;
    return &pilots[std::size_t(selectedPilot)];
}

CPilotRoster& getPilotRoster()
{
    static CPilotRoster roster;
    return roster;
}

CPilotStatistics computePilotStatistics(const CPilotInfo& pilot)
{
    CPilotStatistics best;
    std::set<std::string> flown;
    for (const CPilotSave& save : pilot.saves) {
        CPilotStatistics sums;
        // A flight's scores may pass the int range: summed wide, then cut.
        long long scores = 0;
        for (const Scores::CResultsRecord& record : save.records) {
            scores += Scores::roundToInt(record.scores);
            sums.aircraft += record.getDestroyed(1) + record.getDestroyed(2);
            sums.ships += record.getDestroyed(3) + record.getDestroyed(4);
            sums.objects += record.getDestroyed(5) + record.getDestroyed(6);
        }
        sums.scores = int(std::clamp<long long>(scores, INT_MIN, INT_MAX));
        // Each maximum is taken on its own: saves with 900 points and 2 ships, and 400 points and
        // 5 ships, give 900 and 5. Negative sums show as 0, the starting value.
        best.scores = std::max(best.scores, sums.scores);
        best.aircraft = std::max(best.aircraft, sums.aircraft);
        best.ships = std::max(best.ships, sums.ships);
        best.objects = std::max(best.objects, sums.objects);
        // The set counts a mission once, even when several saves hold it.
        flown.insert(save.missions.begin(), save.missions.end());
    }
    best.missions = int(flown.size());
    return best;
}
