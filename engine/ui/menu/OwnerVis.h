// Brak::UI::JOwnerVis: keeps a button's layer copy in its place in the
// image's draw order. It draws its children only while its owner is
// visible; they belong (are attached) to the button, so its update and the
// pick never reach them.
#pragma once

#include "engine/core/scene/Group.h"

namespace Brak::UI {

class JOwnerVis : public JGroup {
public:
    explicit JOwnerVis(JNode* owner = nullptr);
    ~JOwnerVis() override;

    void render(bool effectPass, IRenderContext& context) override;

    JNode* getOwner() const { return owner.get(); }
    void setOwner(JNode* node) { owner = node; }

private:
    CRefPtr<JNode> owner;
};

} // namespace Brak::UI
