// JEvent: one entry of a mission's "events" section, a formula evaluated
// on a schedule:
//
//   { repeat 3  chain 2.0  interval 5.0  formula { ... } }
//
// The keys are optional and read only in that order; "formula" and its
// block are required. runEvents drives the whole list once per frame.
#pragma once

#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"
#include "game/mission/formula/Formula.h"

#include <vector>

class CStructuredDataText;

class JEvent : public JClass {
public:
    // Reads the event's block from inside it; the reader's errors pass
    // through, and the reader stops on the block's closing brace.
    explicit JEvent(CStructuredDataText& reader);
    // An event over a formula built elsewhere, with the defaults.
    explicit JEvent(JFormula* formula);

    Brak::CRefPtr<JFormula> formula;
    // Times the formula may still come true.
    int repeat = 1;
    bool active = true;
    bool lastResult = false;
    // Seconds after the previous event's next time; negative: not chained.
    float chain = -1.0f;
    float interval = 1.0f;
    // Mission time (seconds) from which the formula is evaluated.
    float nextTime = 0.0f;
};

// One frame of the schedule at missionTime (seconds), in list order:
// inactive events are skipped; a chained event waits for the event before
// it (its last result true and its next time + chain reached) unless it is
// the first, and stands aside while the event after it is chained and last
// came true; an event whose time has come is evaluated, and a true result
// uses up a repeat: with repeats left it comes again interval seconds on,
// otherwise it becomes inactive.
void runEvents(const std::vector<Brak::CRefPtr<JEvent>>& events, float missionTime);
