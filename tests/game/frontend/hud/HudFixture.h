// A HUD layered image for the front-end tests: the message template texts
// "Qwerty" (Tahoma Bold 20, white, at (100, 50)) and "Qwerty_shadow"
// (black, one pixel lower right), the message area "text_back" (100 wide,
// 40 high), a centred Tahoma 30 text "title", an Impact 15 text "score", a
// Tahoma 16 text "odd" and a pixel layer "box". Text is measured with fixed
// glyphs: "x" is 8 x 12.
#pragma once

#include "engine/core/values/Clock.h"
#include "game/frontend/hud/HudText.h"
#include "platform/gdi/GlyphSource.h"
#include "tools/psdgen/Description.h"
#include "ui/image/UiFixture.h"

namespace hudtest {

inline const char* const kHudImage = R"(image 400 300
path text_back
  closed
  knot 60 40
  knot 160 40
  knot 160 80
  knot 60 80
end
layer box
  rect 10 10 30 50
  fill 255 255 255
end
text Qwerty_shadow
  rect 40 60 70 300
  at 101 51
  face 1 "Tahoma" "Bold"
  style 1 1 20
  line 0 1 "Qwerty"
  colour rgb 0 0 0
end
text Qwerty
  rect 40 60 70 300
  at 100 50
  face 1 "Tahoma" "Bold"
  style 1 1 20
  line 0 1 "Qwerty"
  colour rgb 1 1 1
end
text title
  rect 100 60 140 300
  at 200 120
  face 1 "tahoma" "Bold"
  style 1 1 30
  line 1 1 "Title"
  colour rgb 1 0 0
end
text score
  rect 150 60 170 300
  at 20 160
  face 1 "Impact" "Regular"
  style 1 1 15
  line 65535 1 "000"
  colour rgb 0 1 0
end
text odd
  rect 200 60 220 300
  at 20 210
  face 1 "Tahoma" "Regular"
  style 1 1 16
  line 0 1 "odd"
end
)";

class HudTest : public uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        Brak::gditest::useFixedGlyphs(&glyphs);
        createHudFonts();
    }
    void TearDown() override
    {
        releaseHudFonts();
        Brak::gditest::useFixedGlyphs(nullptr);
        UiTest::TearDown();
    }
    static Brak::CRefPtr<Brak::JScene> hudScene(const std::string& description = kHudImage)
    {
        return read(psdgen::parseDescription(description, "hud.psdgen"));
    }
    // Moves the engine clock (timers read it when evaluated).
    static void advance(std::uint32_t ms) { Brak::advanceClock(ms); }

    Brak::gdi::CFixedGlyphs glyphs;
};

} // namespace hudtest
