// The control lookups of the widget types, over JUIObject::getControl.
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIState.h"
#include "engine/ui/widgets/InputLine.h"
#include "engine/ui/widgets/PrevNextLine.h"
#include "engine/ui/widgets/ScrollBar.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/ui/widgets/TextScrollBox.h"

namespace Brak::UI {

// The template argument picks the widget type; how a name is found and what a miss does is up to
// getControl. The four lookups that follow differ only in that type.
CRefPtr<JScrollTable>& JUIObject::getScrollTable(const char* name, CRefPtr<JScrollTable>& out) const
{
    return getControl<JScrollTable>(name, out);
}

CRefPtr<JInputLine>& JUIObject::getInputLine(const char* name, CRefPtr<JInputLine>& out) const
{
    return getControl<JInputLine>(name, out);
}

CRefPtr<JTextScrollBox>& JUIObject::getTextScrollBox(const char* name, CRefPtr<JTextScrollBox>& out) const
{
    return getControl<JTextScrollBox>(name, out);
}

CRefPtr<JScrollBar>& JUIObject::getScrollBar(const char* name, CRefPtr<JScrollBar>& out) const
{
    return getControl<JScrollBar>(name, out);
}

CRefPtr<JPrevNextLine>& JUIObject::getPrevNextLine(const char* name, CRefPtr<JPrevNextLine>& out) const
{
    return getControl<JPrevNextLine>(name, out);
}

// Looks up in two steps: the UI object in the global registry, where ASCII case does not matter,
// then the control inside it. An unknown or null object, or one of another type, makes
// findUIObject throw, so the second step is not reached.
CRefPtr<JTextSheet>& findTextSheet(const std::string& object, const char* name, CRefPtr<JTextSheet>& out)
{
    CRefPtr<JUIObject> owner;
    return findUIObject(owner, object)->getTextSheet(name, out);
}

CRefPtr<JTextScrollBox>& findTextScrollBox(const std::string& object, const char* name, CRefPtr<JTextScrollBox>& out)
{
    CRefPtr<JUIObject> owner;
    return findUIObject(owner, object)->getTextScrollBox(name, out);
}

// Ends in getButton, while the widgets bind their buttons through findButton and test the result
// for null before use.
CRefPtr<JButton>& findButton(const std::string& object, const char* name, CRefPtr<JButton>& out)
{
    CRefPtr<JUIObject> owner;
    return findUIObject(owner, object)->getButton(name, out);
}

CRefPtr<JScrollTable>& findScrollTable(const std::string& object, const char* name, CRefPtr<JScrollTable>& out)
{
    CRefPtr<JUIObject> owner;
    // The local owner receives the object's reference and holds it while the control is looked up.
    return findUIObject(owner, object)->getScrollTable(name, out);
}

} // namespace Brak::UI
