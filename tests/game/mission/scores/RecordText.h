// Every field of a results record as text, floats exact, for comparisons
// that show which field differs.
#pragma once

#include "game/mission/scores/ResultsRecord.h"

#include <cstdio>
#include <string>

namespace scorestest {

inline std::string fields(const Scores::CResultsRecord& r)
{
    std::string s;
    auto add = [&s](const char* name, double v) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s=%.9g ", name, v);
        s += buffer;
    };
    add("initial", r.initialScores);
    add("scores", r.scores);
    for (int v : r.bonus)
        add("bonus", v);
    for (int v : r.destroyed)
        add("destroyed", v);
    for (int v : r.total)
        add("total", v);
    add("bulletsFired", r.bulletsFired);
    add("bulletsHit", r.bulletsHit);
    add("rocketsFired", r.rocketsFired);
    add("rocketsHit", r.rocketsHit);
    add("bombsFired", r.bombsFired);
    add("bombsHit", r.bombsHit);
    add("torpedoesFired", r.torpedoesFired);
    add("torpedoesHit", r.torpedoesHit);
    return s;
}

} // namespace scorestest
