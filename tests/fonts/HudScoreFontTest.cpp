// The HUD's score text as the game draws it: the demo's panel description
// asks for Impact, which the test fonts send first to a dingbat font.
#include "TestFonts.h"

#include "engine/ui/image/SheetText.h"
#include "tools/psdgen/Description.h"
#include "ui/image/UiFixture.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace {

class HudScoreFont : public uitest::UiTest {
protected:
    void SetUp() override
    {
        fonttest::useTestFonts();
        UiTest::SetUp();
    }
    // Paints into a buffer of the image's size; pixels as 0xAARRGGBB.
    static std::vector<std::uint32_t> painted(Brak::JTextSheetImage& text)
    {
        text.ensureValid();
        std::vector<std::uint32_t> pixels(std::size_t(text.width) * std::size_t(text.height), 0xDEADBEEFu);
        text.paint(reinterpret_cast<std::uint8_t*>(pixels.data()), text.width * 4, text.width, text.height);
        return pixels;
    }
};

TEST_F(HudScoreFont, TheScoreIsDrawnInDigits)
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/ui/game/gameinterface.psdgen", std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream description;
    description << in.rdbuf();
    const Brak::CRefPtr<Brak::JScene> scene = read(psdgen::parseDescription(description.str(), "gameinterface.psdgen"));
    ASSERT_TRUE(scene);
    for (const char* name : {"SCORES_text", "SCORES_text_2"}) {
        SCOPED_TRACE(name);
        auto* sheet = dynamic_cast<Brak::JTextSheet*>(node(*scene, std::string("Layers\\") + name));
        ASSERT_TRUE(sheet);
        Brak::setSheetText(sheet, false, "100");
        Brak::JTextSheetImage* score = sheet->getTextImage();
        ASSERT_TRUE(score);
        ASSERT_EQ(score->faces.size(), 1u);
        EXPECT_EQ(score->faces[0].name, "Impact");
        const std::vector<std::uint32_t> drawn = painted(*score);
        const int width = score->width;
        // The same text in the font that has the digits.
        Brak::CRefPtr<Brak::JTextSheetImage> inDejaVu(new Brak::JTextSheetImage(*score, nullptr));
        inDejaVu->faces[0].name = "DejaVu Sans";
        const std::vector<std::uint32_t> digits = painted(*inDejaVu);
        EXPECT_EQ(inDejaVu->width, width);
        EXPECT_GT(width, 10);
        EXPECT_TRUE(drawn == digits);
    }
}

} // namespace
