/*
 * Reads events from structured text and runs a list of them against the mission time. Each pass
 * goes in list order, and a chained event looks at its neighbours' last results, so both the order
 * and lastResult matter.
 */
#include "game/mission/Event.h"

#include "engine/core/text/StructuredDataText.h"

JEvent::JEvent(CStructuredDataText& reader)
{
    reader.readOptionalInt("repeat", repeat);
    reader.readOptionalFloat("chain", chain);
    reader.readOptionalFloat("interval", interval);
    reader.expectKeyword("formula");
    reader.enterSection();
    formula = new JFormula(reader);
    reader.leaveSection();
}

JEvent::JEvent(JFormula* source) : formula(source) {}

void runEvents(const std::vector<Brak::CRefPtr<JEvent>>& events, float missionTime)
{
    const std::size_t count = events.size();
    for (std::size_t i = 0; i < count; ++i) {
        JEvent& event = *events[i];
        if (!event.active)
            continue;
        if (event.chain >= 0.0f) {
            if (i > 0) {
                const JEvent& previous = *events[i - 1];
                // A previous event that last succeeded at 10 with no repeats left has nextTime 10,
                // so chain 5 opens this one at 15. With a repeat left and interval 3, nextTime is
                // 13 and it opens at 18.
                if (!previous.lastResult || !(previous.nextTime + event.chain <= missionTime))
                    continue;
            }
            // Once the chained successor has succeeded, this event is held back for as long as
            // that result stands.
            if (i + 1 < count) {
                const JEvent& next = *events[i + 1];
                if (next.chain >= 0.0f && next.lastResult)
                    continue;
            }
        }
        if (!(event.nextTime <= missionTime))
            continue;
        event.lastResult = false;
        event.formula->evaluate();
        event.lastResult = event.formula->boolValue;
        // A false result changes neither repeat nor nextTime, so the formula is tried again on the
        // next pass. Repeat 3 allows three successes; 1 or less allows one.
        if (event.lastResult) {
            // repeat - 1 still above 0, without stepping below INT_MIN
            if (event.repeat > 1) {
                --event.repeat;
                event.nextTime = missionTime + event.interval;
            } else {
                event.repeat = 0;
                event.nextTime = missionTime;
                event.active = false;
            }
        }
    }
}
