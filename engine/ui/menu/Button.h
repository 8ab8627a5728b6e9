// Brak::UI::JButton: the clickable area of a menu screen. It draws nothing
// itself: it holds copies of up to four layers (base, highlight, pressed,
// disabled) and of its hit path, and each frame shows the layers of its
// state.
//
// States: disabled (the enabled value is false), normal, highlight (hovered
// while taking input), pressed (held while hovered, when a pressed layer
// exists; without one the highlight shows). A press needs the left button
// down now and up in the previous frame while hovered; from then on the
// button holds an entry on the modal stack (the mouse capture) until it
// lets go: on the release (a click when still hovered), when disabled, when
// re-validated or when it goes. OnClick runs in the release frame, after the
// layers were set.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/values/Value.h"
#include "engine/ui/menu/Event.h"

#include <cstdint>

namespace Brak::UI {

class JButton : public JGroup {
public:
    // Enabled (an own value holding true), no layers, pickable.
    JButton();
    // Clone-map copy: children copied, the replaces-base flags, the enabled
    // value shared when it is shared, else an own copy of its value; no hit
    // node, layers or handlers.
    JButton(const JButton& source, CloneMap* cloneMap);
    // Lets go of its capture.
    ~JButton() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
    void update() override;
    // Draws nothing: its layer copies are drawn by their owner groups.
    void render(bool effectPass, IRenderContext& context) override;

    // Stores the flag in the own value; a shared one is replaced by an own
    // value holding it.
    void setEnabled(bool value);
    // Follows value (counted) from now on.
    void connectEnabled(JAbstractValue<bool>* value);
    bool isEnabled();
    bool isEnabledShared() const { return enabledShared; }

    // True in the frame of a click.
    bool wasClicked() const;
    void raiseOnClick() { OnClick.raise(); }
    // Clears the press without a click and removes the button's topmost
    // stack entry; true when there was one.
    bool cancelPress();

    bool isPressed() const { return pressed; }
    bool isHovered() const { return hovered; }
    bool isShownPressed() const { return shownPressed; }
    bool takesInput() const { return takingInput; }

    CRefPtr<JNode>& getLayerNode(CRefPtr<JNode>& out) const { return out = hitNode; }
    CRefPtr<JNode>& getBaseLayer(CRefPtr<JNode>& out) const { return out = baseLayer; }
    CRefPtr<JNode>& getOverLayer(CRefPtr<JNode>& out) const { return out = overLayer; }
    CRefPtr<JNode>& getPressLayer(CRefPtr<JNode>& out) const { return out = pressLayer; }
    CRefPtr<JNode>& getDisabledLayer(CRefPtr<JNode>& out) const { return out = disabledLayer; }
    void setLayerNode(JNode* node) { replace(hitNode, node); }
    void setBaseLayer(JNode* node) { replace(baseLayer, node); }
    void setOverLayer(JNode* node) { replace(overLayer, node); }
    void setPressLayer(JNode* node) { replace(pressLayer, node); }
    void setDisabledLayer(JNode* node) { replace(disabledLayer, node); }
    bool getOverReplacesBase() const { return overReplacesBase; }
    void setOverReplacesBase(bool value) { replaceFlag(overReplacesBase, value); }
    bool getPressReplacesBase() const { return pressReplacesBase; }
    void setPressReplacesBase(bool value) { replaceFlag(pressReplacesBase, value); }
    bool getDisabledReplacesBase() const { return disabledReplacesBase; }
    void setDisabledReplacesBase(bool value) { replaceFlag(disabledReplacesBase, value); }

    CEvent OnClick;

protected:
    // The group validation, then the press is let go.
    void validate() override;

private:
    enum class EState { normal, highlight, pressed };

    void replace(CRefPtr<JNode>& slot, JNode* node)
    {
        markChanged();
        slot = node;
    }
    void replaceFlag(bool& slot, bool value)
    {
        markChanged();
        slot = value;
    }
    void showLayers(EState state);
    void showDisabled();

    std::int32_t clickFrame = -2;
    CRefPtr<JNode> hitNode;
    CRefPtr<JNode> baseLayer;
    CRefPtr<JNode> overLayer;
    CRefPtr<JNode> pressLayer;
    CRefPtr<JNode> disabledLayer;
    CRefPtr<JAbstractValue<bool>> enabled;
    bool overReplacesBase = false;
    bool pressReplacesBase = false;
    bool disabledReplacesBase = false;
    bool enabledShared = false;
    bool pressed = false;
    bool shownPressed = false;
    bool takingInput = false;
    bool hovered = false;
};

} // namespace Brak::UI
