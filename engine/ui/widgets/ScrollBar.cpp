/*
 * Reads a slider's description, builds a button for each position during validation and turns a
 * press over those buttons into a value. readDescription and the setters store settings; validate
 * works from them to fill positionButtons, whose index is the position, and invalidate takes out
 * what validate added. update calls ensureValid before it walks positionButtons, then stores the
 * chosen position, reports it and moves the light. Clones, hit copies and light share one offset
 * rule: (position - baseValue) * barStep.
 */
#include "engine/ui/widgets/ScrollBar.h"

#include "engine/core/math/Matrix.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIState.h"

#include <algorithm>

namespace Brak::UI {

namespace {

CMatrix translation(float x, float y) { return CMatrix::createTranslation({x, y, 0.0f}); }

bool atKey(const CStructuredDataText& reader, const char* key) { return !reader.atSectionEnd() && reader.isToken(key); }

} // namespace

JScrollBar::JScrollBar() : value(new JValue<std::int32_t>(0)) {}

JScrollBar::~JScrollBar() { OnChanged.clear(); }

// The keys are tested in one fixed order. Names are only collected while reading and are looked up
// through owner at the end, once all keys have been read.
void JScrollBar::readDescription(JUIObject& owner, CStructuredDataText& reader)
{
    markChanged();
    reader.expectKeyword("barStep");
    reader.readVector2(barStep);
    std::string baseName = getName();
    reader.readOptionalString("baseButton", baseName);
    if (atKey(reader, "baseValue")) {
        reader.nextToken();
        reader.readInt(baseValue);
    }
    std::string lightName = getName() + "_light";
    reader.readOptionalString("light", lightName);
    if (atKey(reader, "valueSize")) {
        reader.nextToken();
        int size = 1;
        reader.readInt(size);
        if (size > maxPositions)
            reader.fail("Value of \"valueSize\" out of range");
        // valueSize counts positions, while maxValue is the last index: a size of 5 gives 4, and a
        // size of 0 or less gives 0, a single position.
        maxValue = std::max(size, 1) - 1;
    }
    CRefPtr<JButton> button;
    owner.getButton(baseName.c_str(), button);
    setBaseButton(button);
    CRefPtr<JNode> node;
    owner.getControl<JNode>(lightName.c_str(), node);
    setLight(node);
}

void JScrollBar::setMaxValue(std::int32_t newValue)
{
    markChanged();
    // newValue is a last index, not a count, so the upper limit is 1023, the same bar that a
    // valueSize of 1024 describes.
    maxValue = std::clamp(newValue, 0, maxPositions - 1);
}

void JScrollBar::setBaseValue(std::int32_t newValue)
{
    markChanged();
    baseValue = newValue;
}

void JScrollBar::setBarStep(float x, float y)
{
    markChanged();
    barStep[0] = x;
    barStep[1] = y;
}

CRefPtr<JButton> JScrollBar::getBaseButton() const { return baseButton; }

void JScrollBar::setBaseButton(const CRefPtr<JButton>& button)
{
    markChanged();
    baseButton = button;
}

void JScrollBar::setLight(const CRefPtr<JNode>& node)
{
    markChanged();
    light = node;
}

void JScrollBar::validate()
{
    JGroup::validate();
    // Sized before the early return, so a bar without a base button still has an entry for each
    // position, all null, which update skips.
    positionButtons.assign(std::size_t(maxValue) + 1, nullptr);
    if (!baseButton)
        return;
    CRefPtr<JNode> baseHit;
    baseButton->getLayerNode(baseHit);
    JGroup* hitParent = baseHit ? baseHit->getParent() : nullptr;
    // Clones copy the first clone: the base button holds the hit copies
    // made so far, the first clone does not.
    CRefPtr<JButton> pristine;
    for (std::int32_t i = 0; i <= maxValue; ++i) {
        if (i == baseValue) {
            positionButtons[std::size_t(i)] = baseButton;
            continue;
        }
        // With baseValue 2 and barStep (12, 0), position 0 is shifted by (-24, 0) and position 4
        // by (24, 0).
        const CMatrix shift = translation(float(i - baseValue) * barStep[0], float(i - baseValue) * barStep[1]);
        CRefPtr<JButton> clone;
        cloneObject(pristine ? pristine.get() : baseButton.get(), clone, nullptr);
        if (!pristine)
            pristine = clone;
        if (hitParent) {
            CRefPtr<JNode> hit;
            cloneObject(baseHit.get(), hit, nullptr);
            hitParent->addChild(hit.get());
            hitParent->attachChild(*hit);
            hit->setTransform(shift);
            clone->setLayerNode(hit.get());
            hitCopies.push_back(hit);
        }
        clone->setTransform(shift);
        attachChild(*clone);
        positionButtons[std::size_t(i)] = clone;
    }
}

void JScrollBar::invalidate()
{
    // The base button is left alone because validate did not create it. The parent test passes
    // over clones that no longer hang under the bar.
    for (const CRefPtr<JButton>& button : positionButtons)
        if (button && button != baseButton && button->getParent() == this)
            detachChild(*button);
    positionButtons.clear();
    for (const CRefPtr<JNode>& hit : hitCopies)
        if (JGroup* parent = hit->getParent())
            parent->removeChild(hit.get());
    hitCopies.clear();
    JGroup::invalidate();
}

void JScrollBar::update()
{
    JGroup::update();
    ensureValid();
    const std::int32_t current = value->getValue();
    std::int32_t candidate = current;
    dragging = false;
    for (std::size_t i = 0; i < positionButtons.size(); ++i) {
        JButton* button = positionButtons[i].get();
        if (!button)
            continue;
        if (button->getParent() == this)
            button->update();
        if (button->isPressed())
            dragging = true;
        // The last hovered position wins. With none hovered, candidate stays at the current value,
        // so a press held off the row changes nothing.
        if (button->isHovered())
            candidate = std::int32_t(i);
    }
    std::int32_t position = current;
    if (dragging && candidate != current) {
        position = std::clamp(candidate, 0, maxValue);
        // Stored before the hook and the event, so that both can read the new position through
        // getValue().
        value->setValue(position);
        if (Hook hook = getHooks().scrollBar)
            hook(this);
        OnChanged.raise();
    }
    if (light)
        light->setTransform(translation(float(position - baseValue) * barStep[0], float(position - baseValue) * barStep[1]));
}

} // namespace Brak::UI
