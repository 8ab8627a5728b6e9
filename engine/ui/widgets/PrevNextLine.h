// Brak::UI::JPrevNextLine: one entry of a list of strings shown in a text
// layer, with optional previous and next buttons ("<name>_prev",
// "<name>_next") that step through the list. The text layer is
// "layers\<name>" (required). The owner fills the entries and sets the
// index; the index is -1 while the list is empty.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/ui/menu/Event.h"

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

class JPrevNextLine : public JNode {
public:
    JPrevNextLine();
    ~JPrevNextLine() override;

    // Reads no key: binds the buttons and the text layer of owner.
    void readDescription(JUIObject& owner, CStructuredDataText& reader);
    void update() override;

    CRefPtr<JTextSheet> textSheet;
    CRefPtr<JButton> previousButton;
    CRefPtr<JButton> nextButton;
    // The update enables each button only while it can move.
    bool manageButtons = true;
    std::int32_t previousIndex = 0;
    // Set when a button moved the index; the owner clears it.
    bool changedByUser = false;
    std::vector<std::string> entries;
    std::int32_t index = 0;

    // Raised once in a frame whose update changed the index.
    CEvent OnChanged;
};

} // namespace Brak::UI
