/*
 * Edits a string value from typed bytes and keeps the "ok" button in step with it. A dependent
 * object attached to the text goes stale when the text changes, and refresh recomputes the button
 * only then. The dependent is attached in validate and detached in invalidate, so update makes the
 * node valid before it handles input.
 */
#include "engine/ui/widgets/InputLine.h"

#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Clock.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIState.h"

namespace Brak::UI {

// The dependent starts valid so that the first validate marks it stale and the next refresh sets
// the button.
JInputLine::JInputLine() : text(new JValue<std::string>(std::string())) { dependent.setValid(true); }

JInputLine::~JInputLine() { dependent.removeFrom(*text); }

void JInputLine::readDescription(JUIObject& owner, CStructuredDataText& reader)
{
    markChanged();
    if (!reader.atSectionEnd() && reader.isToken("cursorBlinkPeriod")) {
        reader.nextToken();
        reader.readInt(cursorBlinkPeriod);
        // The cursor blinks with a modulo by twice the period.
        if (cursorBlinkPeriod <= 0)
            reader.fail("Value of \"cursorBlinkPeriod\" out of range");
    }
    reader.expectKeyword("maxLength");
    reader.readInt(maxLength);
    std::string sheetName = getName();
    reader.readOptionalString("textSheet", sheetName);
    owner.getTextSheet(sheetName.c_str(), textSheet);
    owner.findButton("ok", okButton);
    owner.findButton("cancel", cancelButton);
}

void JInputLine::validate()
{
    JNode::validate();
    dependent.addTo(*text);
    // The text may have changed while the dependent was detached, so the button state is
    // recomputed after attaching.
    if (dependent.isValid())
        dependent.invalidate();
}

void JInputLine::invalidate()
{
    if (!programExiting())
        dependent.removeFrom(*text);
    JNode::invalidate();
}

void JInputLine::refresh()
{
    if (dependent.isValid())
        return;
    if (okButton)
        okButton->setEnabled(text->getValue().find_first_not_of(' ') != std::string::npos);
    dependent.setValid(true);
}

void JInputLine::update()
{
    ensureValid();
    // The record as the frame began: the keys' clicks run handlers.
    const CInputState input = getInputState();
    for (std::size_t i = 0; i < input.typed.size(); ++i) {
        if (!inputCounts(typedSerial(input, i)))
            continue;
        const char typed = input.typed[i];
        // Runs before each accepted byte: when "a" and Enter arrive in one frame, "ok" is already
        // enabled by the time Enter is handled.
        refresh();
        // Bytes from 128 up would be negative in a signed char and fail the test for 32 and above.
        const auto ch = static_cast<unsigned char>(typed);
        const std::string current = text->getValue();
        const std::size_t n = current.size();
        if (ch == 8) {
            if (n > 0)
                text->setValue(current.substr(0, n - 1));
        } else if (ch == 13) {
            if (okButton && okButton->isEnabled())
                okButton->raiseOnClick();
        } else if (ch == 27) {
            if (cancelButton && cancelButton->isEnabled())
                cancelButton->raiseOnClick();
        } else if (std::int64_t(n) < maxLength && ch >= 32 && (n > 0 || ch != ' ')) {
            // The length is tested before appending: with maxLength 3, a text of three bytes takes
            // no more.
            text->setValue(current + char(ch));
        }
    }
    refresh();
    // The cursor blinks.
    requestRedraw();
    const std::uint32_t period = std::uint32_t(cursorBlinkPeriod);
    const std::uint32_t t = getClock().getTime();
    std::string shown = text->getValue();
    // With period 500 the cursor shows while the time modulo 1000 is 501 to 999. Twice the largest
    // positive period still fits in 32 unsigned bits.
    if (t % (2 * period) > period)
        shown += '|';
    setSheetText(textSheet.get(), true, shown);
}

} // namespace Brak::UI
