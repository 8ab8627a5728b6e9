/*
 * Turns the frame's mouse state and the modal stack into a choice of visible layers. An update
 * runs in a fixed order: group update and validation, the disabled exit, the release of an earlier
 * press, a new press, the layers, and last the click handlers. A press lives both in the pressed
 * flag and in a modal stack entry, so the two are set and cleared together.
 */
#include "engine/ui/menu/Button.h"

#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIState.h"

namespace Brak::UI {

namespace {

void show(const CRefPtr<JNode>& layer, bool visible)
{
    if (layer)
        layer->setVisible(visible);
}

} // namespace

JButton::JButton() : enabled(new JValue<bool>(true))
{
    setFlagBits(2, 0xFFFFFFFFu, FlagAssign, FlagSelf);
}

JButton::JButton(const JButton& source, CloneMap* cloneMap)
    : JGroup(source, cloneMap),
      overReplacesBase(source.overReplacesBase),
      pressReplacesBase(source.pressReplacesBase),
      disabledReplacesBase(source.disabledReplacesBase)
{
    if (source.enabledShared) {
        cloneOrShare(source.enabled.get(), enabled, cloneMap);
        enabledShared = true;
    } else {
        enabled = new JValue<bool>(source.enabled->getValue());
    }
}

JButton::~JButton()
{
    pressed = false;
    forgetNode(this);
}

void JButton::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JButton::render(bool, IRenderContext&) {}

void JButton::validate()
{
    JGroup::validate();
    cancelPress();
}

bool JButton::cancelPress()
{
    pressed = false;
    return removeModalEntry(this);
}

void JButton::setEnabled(bool value)
{
    if (!enabledShared) {
        // The cast holds because an unshared value is always a JValue<bool> made by this class; a
        // connected one may be another kind.
        static_cast<JValue<bool>*>(enabled.get())->setValue(value);
        return;
    }
    markChanged();
    // A fresh value is made instead of writing to the shared one, so whoever else follows that one
    // sees no change.
    enabled = new JValue<bool>(value);
    enabledShared = false;
}

void JButton::connectEnabled(JAbstractValue<bool>* value)
{
    markChanged();
    enabled = value;
    enabledShared = true;
}

// A null connected value reads as disabled.
bool JButton::isEnabled() { return enabled && enabled->getValue(); }

bool JButton::wasClicked() const { return clickFrame == currentFrame(); }

void JButton::update()
{
    JGroup::update();
    ensureValid();
    shownPressed = false;
    const std::int32_t frame = currentFrame();
    if (!isEnabled()) {
        if (pressed)
            cancelPress();
        takingInput = false;
        showDisabled();
        return;
    }

    const CInputState& input = getInputState();
    hovered = hitNode && hitNode.get() == getHoveredNode();
    const CModalStack& stack = getModalStack();
    // With its own entry on top of the stack the button keeps taking input while the pointer is
    // elsewhere; otherwise it needs both the hover and input still enabled.
    takingInput = (!stack.empty() && stack.back() == this) || (hovered && getInputEnabled() == 1);

    // Pressed in frame 10 and let go in frame 14 while hovered, clickFrame becomes 14 and the
    // handlers run at the end of this same update. Let go elsewhere, the press just ends.
    if (pressed && input.leftWasDown && !input.leftDown) {
        if (hovered)
            clickFrame = frame;
        cancelPress();
    }

    EState state = EState::normal;
    if (takingInput) {
        if (hovered) {
            // A press given before the object showed is no click of it.
            if (input.leftDown && !input.leftWasDown && !pressed && inputCounts(input.leftPressSerial)) {
                getModalStack().push_back(this);
                pressed = true;
            }
            if (pressed) {
                state = EState::pressed;
                shownPressed = true;
            } else {
                state = EState::highlight;
            }
        }
        // Buttons updated later find input no longer at 1, so overlapping ones do not react to the
        // same hover.
        setInputEnabled(0);
        // Only the layers fall back to the highlight; shownPressed stays true.
        if (state == EState::pressed && !pressLayer)
            state = EState::highlight;
    }
    showLayers(state);
    if (clickFrame == frame)
        raiseOnClick();
}

void JButton::showLayers(EState state)
{
    switch (state) {
    case EState::highlight:
        show(baseLayer, !overReplacesBase);
        if (overLayer) {
            // Tested before the layer is shown, so the hook runs when the highlight appears and
            // not in each frame it stays.
            if (Hook hook = getHooks().hover; hook && !overLayer->isVisible())
                hook(this);
            overLayer->setVisible(true);
        }
        show(pressLayer, false);
        break;
    case EState::pressed:
        show(baseLayer, !pressReplacesBase);
        show(overLayer, false);
        show(pressLayer, true);
        break;
    case EState::normal:
        show(baseLayer, true);
        show(overLayer, false);
        show(pressLayer, false);
        break;
    }
    show(disabledLayer, false);
}

void JButton::showDisabled()
{
    show(disabledLayer, true);
    show(baseLayer, !disabledReplacesBase);
    show(overLayer, false);
    show(pressLayer, false);
}

} // namespace Brak::UI
