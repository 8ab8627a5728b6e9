// Brak::UI::JScrollBar: a slider made of position buttons. The base button
// of the layered image stands at the base value; validation clones it once
// for every other position, each clone (and a copy of its hit path) shifted
// by the bar step, so every position is its own click area. Pressing a
// position and dragging along the row moves the value; the light follows
// the value.
//
// Description body:
//   barStep <x> <y> | { <x> <y> }   (required)
//   baseButton <name>               (default: the bar's name)
//   baseValue <n>                   (default 0)
//   light <name>                    (default: the bar's name + "_light")
//   valueSize <n>                   (positions; default and minimum 1, at
//                                    most maxPositions)
//
// The clones and their hit-path copies belong to the bar: invalidation
// removes both, the next validation makes them again.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/values/Value.h"
#include "engine/ui/menu/Event.h"

#include <cstdint>
#include <vector>

class CStructuredDataText;

namespace Brak::UI {

class JButton;
class JUIObject;

constexpr std::int32_t maxPositions = 1024;

class JScrollBar : public JGroup {
public:
    JScrollBar();
    ~JScrollBar() override;

    void readDescription(JUIObject& owner, CStructuredDataText& reader);
    void update() override;

    std::int32_t getMaxValue() const { return maxValue; }
    void setMaxValue(std::int32_t value);
    std::int32_t getBaseValue() const { return baseValue; }
    void setBaseValue(std::int32_t value);
    void getBarStep(float out[2]) const
    {
        out[0] = barStep[0];
        out[1] = barStep[1];
    }
    void setBarStep(float x, float y);
    CRefPtr<JButton> getBaseButton() const;
    void setBaseButton(const CRefPtr<JButton>& button);
    CRefPtr<JNode> getLight() const { return light; }
    void setLight(const CRefPtr<JNode>& node);

    // The position; the owner may read and store into it (a stored value
    // moves the light on the next update and raises nothing).
    JValue<std::int32_t>* getValue() const { return value.get(); }
    bool isDragging() const { return dragging; }
    // Index = position; filled by validation.
    const std::vector<CRefPtr<JButton>>& getPositionButtons() const { return positionButtons; }

    // Raised with a value the user chose.
    CEvent OnChanged;

protected:
    void validate() override;
    void invalidate() override;

private:
    std::vector<CRefPtr<JButton>> positionButtons;
    std::vector<CRefPtr<JNode>> hitCopies;
    bool dragging = false;
    std::int32_t maxValue = 0;
    std::int32_t baseValue = 0;
    float barStep[2] = {0, 0};
    CRefPtr<JButton> baseButton;
    CRefPtr<JNode> light;
    CRefPtr<JValue<std::int32_t>> value;
};

} // namespace Brak::UI
