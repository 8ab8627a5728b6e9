/*
 * Converts between a first visible row and the place of a scroll thumb. bind comes first, as it
 * sets the thumb and the track's measures; without a thumb, update returns false and leaves the
 * position alone. A call to update starts or follows a drag, or pages on a click, and then moves
 * the thumb to match. The drag and press fields carry the state of the mouse from one call to the
 * next.
 */
#include "engine/ui/widgets/VScroller.h"

#include "engine/core/math/Matrix.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIState.h"

#include <algorithm>
#include <cmath>

namespace Brak::UI {

JVScroller::JVScroller() = default;

JVScroller::~JVScroller() = default;

bool JVScroller::update(std::int32_t& position, std::int32_t visible, std::int32_t total)
{
    if (!thumb)
        return false;
    thumb->setEnabled(total > visible);
    const CInputState& input = getInputState();
    // Maps -1..1 to pixels with y turned downwards: on an 800 by 600 buffer, (0, 1) becomes (400,
    // 0).
    const float px = (input.mouseX + 1.0f) * float(input.backBufferWidth) * 0.5f;
    const float py = (1.0f - input.mouseY) * float(input.backBufferHeight) * 0.5f;
    if (total <= visible) {
        thumb->setTransform(CMatrix::identity());
        return false;
    }

    // At least 1 after the return above, so the divisions are sound. For 30 rows with 10 visible
    // and trackLength 180, range is 20 and step 9, which puts row 5 at offset 45.
    const std::int32_t range = total - visible;
    const float step = trackLength / float(range);
    const float top = trackBox.min.y;
    float offset = float(position) * step;
    bool changed = false;
    const bool pressed = thumb->isPressed();
    if (!dragging && pressed) {
        dragging = true;
        // Remembers where the thumb was grabbed, so that it doesn't jump to the pointer.
        grabOffset = py - (offset + top);
    } else if (dragging && pressed) {
        // A thumb as tall as its track has no step: dragging moves nothing.
        if (step > 0) {
            double raw = std::round(double(py - top) / double(step));
            // The negated test also catches NaN, which would otherwise reach the integer
            // conversion.
            if (!(raw >= 0.0))
                raw = 0.0;
            const std::int32_t next = std::int32_t(std::clamp(raw, 0.0, double(range)));
            if (next != position) {
                position = next;
                changed = true;
            }
        }
        offset = py - top - grabOffset;
        const float end = float(range) * step;
        offset = offset > 0 ? std::min(offset, end) : 0.0f; // negative or NaN: the top
    } else {
        if (!input.leftDown) {
            pressFrames = 0;
        } else if (++pressFrames == 1 && trackBox.min.x <= px && px < trackBox.max.x && trackBox.min.y <= py &&
                   py < trackBox.max.y) {
            // Below the thumb's top pages down, above it up. With 30 rows and 10 visible, row 5
            // goes to 15, and row 12 stops at 20, the last start.
            if (offset + top <= py)
                position = position < total - 2 * visible ? position + visible : range;
            else
                position = position >= visible ? position - visible : 0;
            changed = true;
            offset = float(position) * trackLength / float(range);
        }
    }
    thumb->setTransform(CMatrix::createTranslation({0.0f, offset, 0.0f}));
    dragging = dragging && thumb->isPressed();
    return changed;
}

bool JVScroller::bind(const JUIObject& owner, JVScroller& scroller, const std::string& name)
{
    CRefPtr<JButton> thumb;
    CRefPtr<JButton> track;
    if (!owner.findButton((name + "_scroll").c_str(), thumb) || !owner.findButton((name + "_scroll_line").c_str(), track))
        return false;
    CBoundingBox<float> thumbBox;
    thumb->getBoundingBox(thumbBox);
    CBoundingBox<float> trackBox;
    track->getBoundingBox(trackBox);
    scroller.thumb = thumb;
    // The thumb gets its own transform now: making one later would mark it
    // changed, and its validation would drop a press in progress.
    thumb->setTransform(CMatrix::identity());
    scroller.trackBox = thumbBox;
    scroller.trackBox.max.y = trackBox.max.y;
    const float thumbHeight = thumbBox.max.y - thumbBox.min.y;
    const float trackHeight = trackBox.max.y - trackBox.min.y;
    // A thumb 20 high on a track 200 high can travel 180.
    if (thumbHeight < trackHeight)
        scroller.trackLength = trackHeight - thumbHeight;
    return true;
}

} // namespace Brak::UI
