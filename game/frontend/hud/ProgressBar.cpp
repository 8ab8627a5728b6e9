/*
 * Takes a bar's layers out of a scene by a text description and shows as many segments as a
 * fraction asks for. The constructor hides the segments, which matches the initial shown count of
 * 0, and setFraction relies on that count to touch only what changes.
 */
#include "game/frontend/hud/ProgressBar.h"

#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/frontend/hud/HudColour.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

JIngameUI::JProgressBar::JProgressBar(Brak::JScene& scene, CStructuredDataText& reader)
{
    const std::string pattern = reader.readString();
    int count = 0;
    reader.readInt(count);
    // Checked before a layer is moved, so a bad count leaves the scene as it was.
    if (count < 0 || count > kMaxSegments)
        throw std::invalid_argument("bar of " + std::to_string(count) + " segments");
    for (int i = 1; i <= count; ++i) {
        Brak::CRefPtr<Brak::JNode> node;
        scene.findNode(formatString(pattern.c_str(), i).c_str(), node);
        reparentNode(*node, *this, true);
        node->setVisible(false);
        segments.push_back(node);
    }
    while (reader.atDataElement()) {
        Brak::CRefPtr<Brak::JNode> node;
        scene.findNode(reader.readString().c_str(), node);
        reparentNode(*node, *this, true);
    }
}

JIngameUI::JProgressBar::~JProgressBar() = default;

void JIngameUI::JProgressBar::setFraction(float f)
{
    const int count = int(segments.size());
    int n = 0;
    // Halves round up: of 10 segments, 0.25 shows 3 and 0.24 shows 2.
    if (!std::isnan(f))
        n = int(std::clamp(std::floor(float(count) * f + 0.5f), 0.0f, float(count)));
    for (int i = shownCount; i < n; ++i)
        segments[std::size_t(i)]->setVisible(true);
    for (int i = n; i < shownCount; ++i)
        segments[std::size_t(i)]->setVisible(false);
    shownCount = n;
}
