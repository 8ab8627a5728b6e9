/*
 * Measures the text and fixes the cycle length once, in the constructor, then derives the sheet's
 * position from the accumulated milliseconds at each update. Every placement starts from the saved
 * base matrix, so rounding never builds up, and reset only has to zero the time and restore that
 * matrix.
 */
#include "game/frontend/widgets/MovingText.h"

#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/text/FormatString.h"
#include "engine/render/core/Frame.h"
#include "engine/ui/text/TextMeasurer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

JMovingText::JMovingText(const Brak::JScene& scene, const std::string& sheetName, int extraDistance, int unitsPerSecond)
    : speed(unitsPerSecond), sheet(Brak::findTextSheet(scene, sheetName))
{
    // Height: one line height per line.
    const Brak::JTextSheetImage* image = sheet->getTextImage();
    const std::string text = image ? image->text : std::string();
    const float lineHeight = image ? Brak::UI::getLineHeight(*image) : 0.0f;
    // The clamp and the finite check come first because llround has no defined result for a value
    // outside its range.
    const std::int64_t h = std::isfinite(lineHeight) ? std::llround(std::clamp(lineHeight, -1e6f, 1e6f)) : 0;
    textHeight = h + h * std::count(text.begin(), text.end(), '\n');
    if (speed == 0)
        throw std::invalid_argument(formatString("Scrolling text \"%s\": the speed is 0", sheetName.c_str()));
    // In milliseconds: extra distance 200 plus height 100 at speed 50 gives 6000. Both checks
    // throw before the scene is changed.
    cycleTime = (extraDistance + textHeight) * 1000 / speed;
    if (cycleTime <= 0)
        throw std::invalid_argument(formatString("Scrolling text \"%s\": a cycle of %lld ms", sheetName.c_str(),
                                                 static_cast<long long>(cycleTime)));

    // Into the sheet's place.
    if (Brak::JGroup* parent = sheet->getParent()) {
        // The index is taken before the insertion shifts the sheet, so the element lands exactly
        // where the sheet stood among its siblings.
        const auto& siblings = parent->getChildren();
        const auto at = std::find_if(siblings.begin(), siblings.end(),
                                     [&](const Brak::CRefPtr<Brak::JNode>& child) { return child.get() == sheet.get(); });
        parent->insertChildAt(this, std::size_t(at - siblings.begin()));
        parent->removeChild(sheet.get());
    }
    addChild(sheet.get());
    attachChild(*sheet);
    baseMatrix = sheet->getTransformSlot().getValueOr(Brak::CMatrix::identity());
}

JMovingText::~JMovingText() = default;

void JMovingText::update()
{
    JGroup::update();
    Brak::requestRedraw();
    cycles = elapsed / cycleTime;
    // In thousandths of a unit: at 7500 ms of a 6000 ms cycle and speed 50, 1500 * 50 = 75000, a
    // shift of 75 units.
    const std::int64_t offset = speed * (elapsed % cycleTime);
    Brak::CMatrix placed = baseMatrix;
    placed._42 -= float(double(offset) * 0.001);
    sheet->setTransform(placed);
    // Added after placing, so the first update shows the sheet at its base; a negative frame time
    // counts as 0.
    elapsed += std::max(Brak::getFrameElapsed(), 0);
}

void JMovingText::reset()
{
    elapsed = 0;
    cycles = 0;
    sheet->setTransform(baseMatrix);
}
