// The menu widgets' entries in the description loader's widget table.
#pragma once

namespace Brak::UI {

// Fills the widget table: "scrollbar", "prevNextLine", "scrollTable",
// "textScrollBox" and "inputLine". Called at start-up beside the
// layered-image loader's installation.
void registerWidgets();

} // namespace Brak::UI
