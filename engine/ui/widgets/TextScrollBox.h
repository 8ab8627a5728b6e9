// Brak::UI::JTextScrollBox: a long text word-wrapped into a fixed area, a
// fixed number of lines at a time. The text layer named like the box is
// the template (hidden): each visible line is a copy of it in the lines
// group, one line height below the one before, so a text of any length
// holds no more sheets than the window shows; scrolling gives those sheets
// the texts of the lines now in the window (a sheet whose line text is
// unchanged keeps its image). Wrapping gives way to a quit from outside
// (checkTermination). It scrolls with "<name>_up" and
// "<name>_down" (a step at once, then one every 300 ms while held), the
// wheel over "<name>_area" and the thumb "<name>_scroll" on
// "<name>_scroll_line"; all optional.
//
// Description body:
//   [size <unused> <visible lines>]
// Without "size" the area button's box gives the width and, divided by the
// line height, the visible lines. With it the width comes from the area
// button when there is one, else from the template's text measured in its
// font. The line height is the leading of the template's first style, or
// for automatic leading (0) the font's own line spacing.
#pragma once

#include "engine/core/scene/Group.h"

#include <cstdint>
#include <string>
#include <vector>

class CStructuredDataText;

namespace Brak {
class JTextSheet;
}

namespace Brak::UI {

class JButton;
class JUIObject;
class JVScroller;

class JTextScrollBox : public JGroup {
public:
    JTextScrollBox();
    ~JTextScrollBox() override;

    void readDescription(JUIObject& owner, CStructuredDataText& reader);
    void update() override;

    // Replaces the text ("\r\n" separates lines), wraps it and shows it
    // from the top.
    void setText(const std::string& text);

    // The wrapped lines, and the sheets of the window: sheet i shows line
    // getFirstLine() + i.
    const std::vector<std::string>& getLines() const { return lines; }
    const std::vector<CRefPtr<JTextSheet>>& getLineSheets() const { return lineSheets; }
    std::int32_t getFirstLine() const { return firstLine; }
    std::int32_t getVisibleLines() const { return visibleLines; }
    std::int32_t getWidth() const { return width; }
    float getLineHeight() const { return lineHeight; }
    JGroup* getLinesGroup() const { return linesGroup.get(); }
    JTextSheet* getTemplate() const { return templateSheet.get(); }
    JVScroller* getScroller() const { return scroller.get(); }

private:
    // Gives each sheet its line of the window.
    void showLines();

    CRefPtr<JButton> upButton;
    CRefPtr<JButton> downButton;
    CRefPtr<JButton> areaButton;
    std::int32_t sizeValue = 0;
    std::int32_t visibleLines = 1;
    std::int32_t firstLine = 0;
    std::int32_t width = 1;
    float lineHeight = 1;
    std::vector<std::string> lines;
    bool repeating = false;
    std::uint32_t repeatTime = 0;
    bool needsLayout = false;
    CRefPtr<JGroup> linesGroup;
    CRefPtr<JTextSheet> templateSheet;
    std::vector<CRefPtr<JTextSheet>> lineSheets;
    CRefPtr<JVScroller> scroller;
};

} // namespace Brak::UI
