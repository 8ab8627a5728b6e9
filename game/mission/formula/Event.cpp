/*
 * Builds scheduled events from mission text and runs them in list order. The pass updates events
 * as it goes, so a result from an earlier event already counts in the chain tests of the later
 * ones.
 */
#include "game/mission/formula/Event.h"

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

namespace {

// Rules 2 and 3 of a chained event i: whether it may be considered now.
bool chainAllows(const std::vector<Brak::CRefPtr<JEvent>>& events, std::size_t i, float missionTime)
{
    const JEvent& event = *events[i];
    if (i > 0) {
        // The first event has no predecessor, so its chain value sets no delay.
        const JEvent& previous = *events[i - 1];
        if (!previous.lastResult || !(previous.nextTime + event.chain <= missionTime))
            return false;
    }
    if (i + 1 < events.size()) {
        const JEvent& next = *events[i + 1];
        if (next.chain >= 0.0f && next.lastResult)
            return false;
    }
    return true;
}

} // namespace

void runEvents(const std::vector<Brak::CRefPtr<JEvent>>& events, float missionTime)
{
    const std::size_t count = events.size();
    for (std::size_t i = 0; i < count; ++i) {
        JEvent& event = *events[i];
        // The negated comparison also skips an event whose time is NaN.
        if (!event.active || (event.chain >= 0.0f && !chainAllows(events, i, missionTime)) ||
            !(event.nextTime <= missionTime))
            continue;
        JFormula& formula = *event.formula;
        event.lastResult = false;
        formula.evaluate();
        const bool result = formula.boolValue;
        event.lastResult = result;
        if (!result)
            continue;
        // repeat - 1 still above 0, without stepping below INT_MIN
        if (event.repeat > 1) {
            --event.repeat;
            // With repeat 3 and interval 5, a true result at 12 leaves repeat 2 and the next try
            // at 17.
            event.nextTime = missionTime + event.interval;
        } else {
            event.repeat = 0;
            // Still set for a finished event, because its chained follower counts its delay from
            // here.
            event.nextTime = missionTime;
            event.active = false;
        }
    }
}
