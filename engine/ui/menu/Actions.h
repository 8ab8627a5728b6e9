// The menu actions a description attaches to "onClick" and "onShow":
// goMenu, showModal and switchModal name a UI object (looked up when they
// run), modalReturn names nothing.
#pragma once

#include "engine/ui/menu/UIObject.h"

#include <string>

namespace Brak::UI {

class JUIObjectAction : public JUIObject::JAction {
public:
    // Takes the current token as the target name and advances; on "{"
    // throws the reader's "Opening section while data is expected".
    explicit JUIObjectAction(CStructuredDataText& reader);
    ~JUIObjectAction() override;

    const std::string& getTarget() const { return target; }

    void goMenu();
    void showModal();
    // modalReturn, then showModal of the target.
    void switchModal();

private:
    std::string target;
};

class JSimpleAction : public JUIObject::JAction {
public:
    JSimpleAction();
    ~JSimpleAction() override;

    void modalReturn();
};

} // namespace Brak::UI
