// Brak::UI::JVScroller: the vertical scroll thumb of lists and text boxes.
// Once per frame, update turns the mouse into a new first row: dragging the
// thumb along its track, or a click on the track (first pressed frame only)
// that pages up or down. The thumb is enabled only while there is more to
// show than fits.
//
// The pointer is converted to pixels with the back buffer's size while the
// track box is in the layered image's pixels: menus with scrolling widgets
// run at their images' size.
#pragma once

#include "engine/core/math/BoundingBox.h"
#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"

#include <cstdint>
#include <string>

namespace Brak::UI {

class JButton;
class JUIObject;

class JVScroller : public JClass {
public:
    JVScroller();
    ~JVScroller() override;

    // position is the first visible row, 0..total - visible; true when the
    // update moved it.
    bool update(std::int32_t& position, std::int32_t visible, std::int32_t total);

    // Binds "<name>_scroll" (the thumb) on "<name>_scroll_line" (the track)
    // of owner; false, leaving scroller as it was, when either is missing.
    // The track box is the thumb's box reaching down to the track's bottom.
    static bool bind(const JUIObject& owner, JVScroller& scroller, const std::string& name);

    bool dragging = false;
    CBoundingBox<float> trackBox;
    std::int32_t pressFrames = 0;
    float trackLength = 0;
    float grabOffset = 0;
    CRefPtr<JButton> thumb;
};

} // namespace Brak::UI
