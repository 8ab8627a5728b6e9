// JMovingText: a text sheet of a loaded layered image scrolling in a loop.
// The element takes the sheet's place in its parent and holds the sheet as
// its only child; each frame the sheet is moved up from where it was when
// the element was built by speed units per second, and starts again after
// each cycle: the time to cover the extra distance plus the text's height.
// It runs on the engine's frame time, not on the game clock.
#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/core/scene/Group.h"
#include "engine/ui/image/TextSheet.h"

#include <cstdint>
#include <string>

namespace Brak {
class JScene;
} // namespace Brak

class JMovingText : public Brak::JGroup {
public:
    // The sheet named sheetName of scene; speed in units per second. A
    // missing sheet raises the scene lookup's error; a speed of 0, or a
    // cycle shorter than a millisecond (or negative), std::invalid_argument naming the
    // sheet.
    JMovingText(const Brak::JScene& scene, const std::string& sheetName, int extraDistance, int speed);
    ~JMovingText() override;

    // The children's update, then the sheet placed for the time so far;
    // the frame's time counts from the next update on.
    void update() override;
    // Back to the start: no time, no cycles, the sheet where it was built.
    void reset();

    // Whole cycles run so far (as of the last update).
    std::int64_t getCycles() const { return cycles; }
    std::int64_t getCycleTime() const { return cycleTime; }
    std::int64_t getElapsed() const { return elapsed; }
    std::int64_t getTextHeight() const { return textHeight; }
    const Brak::CMatrix& getBaseMatrix() const { return baseMatrix; }
    Brak::JTextSheet* getSheet() const { return sheet.get(); }

private:
    Brak::CMatrix baseMatrix;
    std::int64_t speed = 0;
    std::int64_t cycleTime = 0;
    std::int64_t elapsed = 0;
    Brak::CRefPtr<Brak::JTextSheet> sheet;
    std::int64_t cycles = 0;
    std::int64_t textHeight = 0;
};
