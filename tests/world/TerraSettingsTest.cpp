/*
 * Feeds short texts through the engine settings reader and checks the resulting terrain settings:
 * defaults, a full section with keys in mixed case, and a section whose keys are out of order.
 */
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/EngineSettings.h"
#include "engine/world/terra/Terra.h"
#include "support/ErrorMessage.h"

#include <gtest/gtest.h>

namespace {

TEST(TerraSettings, TheTerrainReadsItsKeysInOrderThroughTheEngineSettings)
{
    Brak::JTerra::registerSettingReader();
    Brak::JTerra::settings() = {};
    EXPECT_EQ(Brak::JTerra::settings().detailRangeMultiplier, 1.0f);
    EXPECT_TRUE(Brak::JTerra::settings().detailTextures);
    EXPECT_FALSE(Brak::JTerra::settings().debugWireframe);

    auto read = [](const char* text) {
        return testsupport::readError(text, [](CStructuredDataText& reader) { Brak::readEngineSettings(reader); });
    };
    EXPECT_EQ(read("Terra { detailrangemultiplier 2.5 DetailTextures false DEBUG_WIREFRAME true }"), "");
    EXPECT_EQ(Brak::JTerra::settings().detailRangeMultiplier, 2.5f);
    EXPECT_FALSE(Brak::JTerra::settings().detailTextures);
    EXPECT_TRUE(Brak::JTerra::settings().debugWireframe);

    // The column is just past DetailTextures: once Debug_Wireframe has been read, an earlier key
    // is left over.
    EXPECT_EQ(read("Terra { Debug_Wireframe false DetailTextures true }"),
              "File \"\", line 1, column 45 - Attempt to leave section before all data is read");
    // Reader and settings outlive the test, so both are put back.
    Brak::setTerraSettingReader(nullptr);
    Brak::JTerra::settings() = {};
}

} // namespace
