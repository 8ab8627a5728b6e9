// JIngameUI::JProgressBar: a bar of segment layers shown from the first
// one up to a fraction, with its frames and decorations always shown.
#pragma once

#include "game/frontend/hud/IngameUI.h"

#include "engine/core/scenefile/Scene.h"

#include <vector>

class CStructuredDataText;

class JIngameUI::JProgressBar : public Brak::JGroup {
public:
    // Most segments a description may ask for.
    static constexpr int kMaxSegments = 1000;

    // The reader gives the segment-name pattern (formatted with 1..count),
    // the count, then names of layers that stay shown, to the end of its
    // section. Each layer is moved from the scene into the bar; the
    // segments start hidden. Scene lookups throw JScene::exception.
    JProgressBar(Brak::JScene& scene, CStructuredDataText& reader);
    ~JProgressBar() override;

    // Shows the first round(count x f) segments (0..count; NaN gives 0).
    void setFraction(float f);

    const std::vector<Brak::CRefPtr<Brak::JNode>>& getSegments() const { return segments; }
    int getShownCount() const { return shownCount; }

private:
    std::vector<Brak::CRefPtr<Brak::JNode>> segments;
    int shownCount = 0;
};
