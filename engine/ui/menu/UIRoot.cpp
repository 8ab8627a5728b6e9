#include "engine/ui/menu/UIRoot.h"

#include "engine/ui/menu/Button.h"

#include <limits>

namespace Brak::UI {

namespace {

// A button updates while every node from it up to the root is active. A
// frame in which an owner skips its children's update does not count.
bool canUpdate(const JNode& button, const JNode& root)
{
    for (const JNode* node = &button; node; node = node->getParent()) {
        if (!node->isActive())
            return false;
        if (node == &root)
            return true;
    }
    return false;
}

} // namespace

JUIRoot::JUIRoot() = default;

JUIRoot::~JUIRoot() = default;

void JUIRoot::update()
{
    sampleInput();
    // Captures of buttons that can no longer update are let go.
    CModalStack& stack = getModalStack();
    for (std::size_t i = stack.size(); i-- > 0;) {
        if (i >= stack.size())
            continue;
        auto* button = dynamic_cast<JButton*>(stack[i]);
        if (button && !canUpdate(*button, *this)) {
            if (!button->cancelPress())
                stack.erase(stack.begin() + std::ptrdiff_t(i));
        }
    }
    setInputEnabled(stack.empty() ? 1 : 0);

    const CInputState& input = getInputState();
    CQueryState& query = getQueryState();
    const CQueryState saved = query;
    constexpr float far = std::numeric_limits<float>::max();
    query.queryMask = 1;
    query.pickStart = CVector3<float>(input.mouseX, input.mouseY, -far);
    query.pickEnd = CVector3<float>(input.mouseX, input.mouseY, far);
    JNode* hit = querySegment();
    query = saved;
    setHoveredNode(hit);

    JUIObject::update();
}

} // namespace Brak::UI
