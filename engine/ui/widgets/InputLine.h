// Brak::UI::JInputLine: a one-line text entry. It edits a string value from
// the bytes typed during the frame (backspace removes one, Enter and Escape
// click the owner's "ok" and "cancel" buttons when they are enabled, other
// bytes from 32 up are appended while there is room, a leading blank is
// dropped), shows the text with a blinking "|" in a text layer, and enables
// "ok" only while the text holds something other than blanks. It takes
// every typed byte, visible or not.
//
// Description body:
//   cursorBlinkPeriod <ms>   (default 500; must be above 0)
//   maxLength <n>            (required)
//   textSheet <name>         (default: the line's own name)
#pragma once

#include "engine/core/scene/DependentObject.h"
#include "engine/core/scene/Node.h"
#include "engine/core/values/Value.h"

#include <cstdint>
#include <string>

class CStructuredDataText;

namespace Brak {
class JTextSheet;
}

namespace Brak::UI {

class JButton;
class JUIObject;

class JInputLine : public JNode {
public:
    JInputLine();
    ~JInputLine() override;

    void readDescription(JUIObject& owner, CStructuredDataText& reader);
    void update() override;

    // The edited text; the owner reads it and may store into it.
    JValue<std::string>* getText() const { return text.get(); }

    std::int32_t cursorBlinkPeriod = 500;
    std::int32_t maxLength = 0;
    CRefPtr<JTextSheet> textSheet;
    CRefPtr<JButton> okButton;
    CRefPtr<JButton> cancelButton;

protected:
    // Follows the text value and recomputes the "ok" state at the next
    // refresh.
    void validate() override;
    void invalidate() override;

private:
    void refresh();

    CDependentObject dependent; // stale when the text changed
    CRefPtr<JValue<std::string>> text;
};

} // namespace Brak::UI
