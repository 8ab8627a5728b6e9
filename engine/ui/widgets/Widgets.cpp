/*
 * Links widget keywords of menu descriptions to the classes that implement them, by writing a
 * factory and a reader function into the loader's table.
 */
#include "engine/ui/widgets/Widgets.h"

#include "engine/ui/menu/Loader.h"
#include "engine/ui/widgets/InputLine.h"
#include "engine/ui/widgets/PrevNextLine.h"
#include "engine/ui/widgets/ScrollBar.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/ui/widgets/TextScrollBox.h"

#include <string_view>

namespace Brak::UI {

namespace {

// The reader casts back to T unchecked, so it must be given a widget made by the same entry's
// factory.
template <class T>
CWidgetType entry(const char* keyword)
{
    return {keyword, [] { return static_cast<JNode*>(new T()); },
            [](JNode& widget, JUIObject& owner, CStructuredDataText& reader) {
                static_cast<T&>(widget).readDescription(owner, reader);
            }};
}

} // namespace

void registerWidgets()
{
    const CWidgetType types[] = {
        entry<JScrollBar>("scrollbar"),       entry<JPrevNextLine>("prevNextLine"),
        entry<JScrollTable>("scrollTable"),   entry<JTextScrollBox>("textScrollBox"),
        entry<JInputLine>("inputLine"),
    };
    // Only slots that already carry a matching keyword are replaced; no slot is added.
    for (CWidgetType& slot : getWidgetTypes())
        for (const CWidgetType& type : types)
            if (std::string_view(slot.keyword) == type.keyword)
                slot = type;
}

} // namespace Brak::UI
