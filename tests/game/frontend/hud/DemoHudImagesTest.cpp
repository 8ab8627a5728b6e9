// The demo game's HUD images, written from their descriptions as the build
// writes them and read through the scene cache: every layer the HUD looks
// up is there with its kind, live texts take a HUD font, and the message
// lines build over the main image; the dial's scales and the bonus icons as
// drawn, and the light panel's life line over the demo's text.
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/LayeredImageLoader.h"
#include "game/frontend/hud/HudFixture.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/frontend/hud/SwitchableDevices.h"
#include "game/support/FakeHudImages.h"
#include "tools/psdgen/Description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace {

using Brak::CRefPtr;

enum class Kind { Picture, Text, Path, Sheet };

struct Layer {
    std::string name;
    Kind kind;
};

std::string demoFile(const std::string& name)
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void add(std::vector<Layer>& layers, std::initializer_list<const char*> names, Kind kind)
{
    for (const char* name : names)
        layers.push_back({name, kind});
}

std::vector<Layer> gameInterfaceLayers()
{
    std::vector<Layer> layers;
    add(layers, {"text_back"}, Kind::Path);
    add(layers, {"Qwerty", "Qwerty_shadow", "main_message", "main_message_shadow"}, Kind::Text);
    add(layers, {"bombview", "bombview_aim", "bombview_frame", "big_aim"}, Kind::Picture);
    add(layers, {"compass", "zero", "our", "our_main", "our_object", "home_target", "enemy", "enemy_main",
                 "our_vanish", "enemy_vanish"},
        Kind::Picture);
    // The panel's labels may be drawn or typed.
    add(layers, {"ALT", "KM/H"}, Kind::Sheet);
    add(layers, {"digits", "speed_alt", "arrow2", "bigarrow4", "arrow4", "disk", "throttle_frame", "life_frame",
                 "life_flash", "ammo", "gears_frame", "SCORES", "mission_frame", "mission_line"},
        Kind::Picture);
    for (int level = 10; level <= 100; level += 10) {
        layers.push_back({"throttle_level_" + std::to_string(level), Kind::Picture});
        layers.push_back({"life_level_" + std::to_string(level), Kind::Picture});
    }
    add(layers, {"AB-123", "000", "SCORES_text", "timer1"}, Kind::Text);
    add(layers, {"status", "life_flash_2", "scores_frame_2", "SCORES_2", "mission_frame_2", "mission_line_2"},
        Kind::Picture);
    add(layers, {"status_text", "life_text", "SCORES_text_2", "timer2"}, Kind::Text);
    for (const std::string suffix : {"", "_2"})
        for (const std::string kind : {"maneuver", "supergun", "superarm", "self-guided"}) {
            layers.push_back({kind + "_frame" + suffix, Kind::Picture});
            layers.push_back({kind + "_ico" + suffix, Kind::Picture});
            layers.push_back({kind + "_text" + suffix, Kind::Text});
        }
    return layers;
}

struct Image {
    const char* file;
    std::vector<Layer> layers;
};

std::vector<Image> demoImages()
{
    const Kind P = Kind::Picture, T = Kind::Text;
    return {
        {"gameinterface", gameInterfaceLayers()},
        {"widescreen", {{"top_black", P}, {"bot_black", P}, {"subtitle", T}, {"finalText", T}, {"RAF", P},
                        {"rays1", P}, {"rays2", P}}},
        {"black", {{"black", P}}},
        {"cur_target", {{"frame", P}}},
        {"gunaim", {{"big target", P}, {"small target", P}}},
        {"planes", {{"frame", P}, {"demo_fighter", P}, {"demo_enemy", P}, {"demo_jet", P}, {"demo_bomber", P},
                    {"demo_bomber_tow_p1", P}, {"demo_bomber_tow_p2", P}}},
        {"target", {{"target_main", P}, {"target", P}, {"grnd", P}, {"grnd_our", P}, {"life", P}, {"cross", P}}},
        {"recovering", {{"frame", P}, {"progress", P}, {"text", T}}},
    };
}

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Picture:
        return "picture";
    case Kind::Text:
        return "text";
    case Kind::Path:
        return "path";
    case Kind::Sheet:
        return "sheet";
    }
    return "?";
}

bool hasKind(Brak::JNode* node, Kind kind)
{
    const bool text = dynamic_cast<Brak::JTextSheet*>(node) != nullptr;
    const bool sheet = dynamic_cast<Brak::JPictureSheet*>(node) != nullptr;
    switch (kind) {
    case Kind::Picture:
        return sheet && !text;
    case Kind::Text:
        return text;
    case Kind::Path:
        return dynamic_cast<Brak::JPSDPath*>(node) != nullptr;
    case Kind::Sheet:
        return sheet;
    }
    return false;
}

class DemoHudImages : public hudtest::HudTest {
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        for (const Image& image : demoImages()) {
            const std::string name = std::string(image.file) + ".psdgen";
            const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(demoFile("ui/game/" + name), name));
            dir.write(std::string("ui/game/") + image.file + ".psd", std::string(bytes.begin(), bytes.end()));
        }
        Brak::UI::installLayeredImageLoader();
        JMessageManager::dropSharedFadePath();
    }
    void TearDown() override
    {
        JMessageManager::dropSharedFadePath();
        HudTest::TearDown();
    }
    static CRefPtr<Brak::JScene> load(const std::string& file)
    {
        return Brak::loadScene("ui/game/" + file + ".psd", nullptr);
    }
};

TEST_F(DemoHudImages, EveryImageHasItsLayersOfTheirKinds)
{
    for (const Image& image : demoImages()) {
        CRefPtr<Brak::JScene> scene = load(image.file);
        ASSERT_TRUE(scene) << image.file;
        for (const Layer& layer : image.layers) {
            Brak::JNode* found = node(*scene, layer.name);
            ASSERT_TRUE(found) << image.file << ": " << layer.name << " is missing";
            EXPECT_TRUE(hasKind(found, layer.kind)) << image.file << ": " << layer.name << " is no "
                                                    << kindName(layer.kind);
            if (layer.kind == Kind::Picture) {
                EXPECT_EQ(node(*scene, "Layers\\" + layer.name), found) << image.file << ": " << layer.name;
            }
            if (layer.kind == Kind::Path) {
                EXPECT_EQ(node(*scene, "Pathes\\" + layer.name), found) << image.file << ": " << layer.name;
            }
        }
    }
}

TEST_F(DemoHudImages, TextsTakeTableFontsAndMessagesKeepTheirColours)
{
    for (const Image& image : demoImages()) {
        CRefPtr<Brak::JScene> scene = load(image.file);
        for (const Layer& layer : image.layers) {
            if (layer.kind != Kind::Text)
                continue;
            auto* sheet = dynamic_cast<Brak::JTextSheet*>(node(*scene, layer.name));
            ASSERT_TRUE(sheet && sheet->getTextImage()) << layer.name;
            EXPECT_NO_THROW(getHudFont(*sheet->getTextImage())) << image.file << ": " << layer.name;
        }
    }
    CRefPtr<Brak::JScene> hud = load("gameinterface");
    struct Case {
        const char* name;
        std::uint32_t colour;
        int alignment;
    };
    for (const Case& c : {Case{"Qwerty", 0xFFFFFFFFu, 0}, Case{"Qwerty_shadow", 0xFF000000u, 0},
                          Case{"main_message", 0xFFFFFFFFu, 1}, Case{"main_message_shadow", 0xFF000000u, 1}}) {
        auto* sheet = dynamic_cast<Brak::JTextSheet*>(node(*hud, c.name));
        ASSERT_TRUE(sheet) << c.name;
        const Brak::JTextSheetImage& text = *sheet->getTextImage();
        EXPECT_EQ(text.colour, c.colour) << c.name;
        ASSERT_FALSE(text.alignments.empty()) << c.name;
        EXPECT_EQ(text.alignments.front(), c.alignment) << c.name;
        ASSERT_FALSE(text.styles.empty());
        EXPECT_EQ(text.styles.front().size, c.alignment ? 30.0f : 20.0f) << c.name;
    }
}

TEST_F(DemoHudImages, MessageLinesBuildOverTheMainImage)
{
    CRefPtr<Brak::JScene> hud = load("gameinterface");
    CRefPtr<JMessageManager> manager(new JMessageManager(*hud));
    EXPECT_FLOAT_EQ(manager->getAreaWidth(), 400.0f);
    EXPECT_FLOAT_EQ(manager->getAreaHeight(), 100.0f);
    manager->showMessage("Bridge ahead", 0xFFFFFF00u);
    EXPECT_EQ(manager->getLine(1).text->getText(), "Bridge ahead") << "the first message takes slot 1";
}

} // namespace

namespace {

// The main image's layers as psdgen writes them.
const psdgen::Layer& describedLayer(const psdgen::Document& d, const std::string& name)
{
    for (const psdgen::Layer& layer : d.layers)
        if (layer.name == name)
            return layer;
    throw std::runtime_error("no layer " + name);
}

// Channel value of a layer at image pixel (x, y); 255 for a missing
// transparency channel.
int channelAt(const psdgen::Layer& layer, int channel, int x, int y)
{
    for (const psdgen::Channel& c : layer.channels)
        if (c.id == channel)
            return c.plane.at(std::size_t((y - layer.top) * layer.width() + (x - layer.left)));
    return channel == -1 ? 255 : -1;
}

} // namespace

// The dial reads: "speed_alt" carries a tick at each of the eleven scale
// steps (0 to 1000 km/h, 10 to 0 km), "ALT" the dark face drawn first,
// "digits" the light numerals over it.
TEST(DemoHudScales, TheDialHasItsScaleAndNumerals)
{
    const psdgen::Document d =
        psdgen::parseDescription(gametest::hudImageDescription("gameinterface"), "gameinterface.psdgen");
    const psdgen::Layer& dial = describedLayer(d, "speed_alt");
    // The needles turn about the layer's centre.
    const double cx = dial.left + dial.width() / 2.0, cy = dial.top + dial.height() / 2.0;
    for (int k = 0; k <= 10; ++k) {
        const double a = (k / 10.0 - 0.5) * 150.0 * 3.14159265358979 / 180.0;
        const int x = int(std::floor(cx + 60.0 * std::sin(a))), y = int(std::floor(cy - 60.0 * std::cos(a)));
        EXPECT_EQ(channelAt(dial, -1, x, y), 255) << "tick " << k;
        EXPECT_GE(channelAt(dial, 0, x, y), 200) << "tick " << k;
    }
    EXPECT_EQ(channelAt(dial, -1, int(cx), int(cy) + 30), 0) << "the lower half is the face below";

    const auto count = [](const psdgen::Layer& layer, int& light, int& dark) {
        for (int y = layer.top; y < layer.bottom; ++y)
            for (int x = layer.left; x < layer.right; ++x) {
                if (channelAt(layer, -1, x, y) < 200)
                    continue;
                const int r = channelAt(layer, 0, x, y), g = channelAt(layer, 1, x, y);
                light += r >= 200 && g >= 150 ? 1 : 0;
                dark += r <= 40 ? 1 : 0;
            }
    };
    int light = 0, dark = 0, faceLight = 0, face = 0;
    count(describedLayer(d, "digits"), light, dark);
    count(describedLayer(d, "ALT"), faceLight, face);
    EXPECT_GT(light, 200) << "numerals";
    EXPECT_GT(face, 8000) << "the face";
}

// The characters of a type layer, its lines joined by "|".
std::string layerText(const psdgen::Layer& layer)
{
    std::string text;
    for (const psdgen::Line& line : layer.text->lines) {
        if (!text.empty())
            text += "|";
        for (const psdgen::Character& c : line.characters)
            text += char(c.code);
    }
    return text;
}

// The numerals stay clear of every needle at every angle: no needle pixel
// lies within the ring of radii the numerals take. Before, the wide height
// needle reached across both rings of numerals.
TEST(DemoHudScales, TheNeedlesLeaveTheNumeralsReadable)
{
    const psdgen::Document d =
        psdgen::parseDescription(gametest::hudImageDescription("gameinterface"), "gameinterface.psdgen");
    const psdgen::Layer& dial = describedLayer(d, "speed_alt");
    const double cx = dial.left + dial.width() / 2.0, cy = dial.top + dial.height() / 2.0;
    const auto radius = [&](int x, int y) { return std::hypot(x + 0.5 - cx, y + 0.5 - cy); };
    const psdgen::Layer& digits = describedLayer(d, "digits");
    double inner = 1e9, outer = 0;
    for (int y = digits.top; y < digits.bottom; ++y)
        for (int x = digits.left; x < digits.right; ++x)
            if (channelAt(digits, -1, x, y) >= 200 && channelAt(digits, 0, x, y) >= 200 &&
                channelAt(digits, 1, x, y) >= 150) {
                inner = std::min(inner, radius(x, y));
                outer = std::max(outer, radius(x, y));
            }
    ASSERT_LT(inner, outer);
    for (const char* name : {"arrow2", "arrow4", "bigarrow4"}) {
        const psdgen::Layer& needle = describedLayer(d, name);
        int pixels = 0;
        for (int y = needle.top; y < needle.bottom; ++y)
            for (int x = needle.left; x < needle.right; ++x) {
                if (channelAt(needle, -1, x, y) == 0)
                    continue;
                ++pixels;
                const double r = radius(x, y);
                EXPECT_TRUE(r < inner - 1.0 || r > outer + 1.0) << name << " at " << x << ", " << y << ": radius " << r
                                                               << " within the numerals' " << inner << " to " << outer;
            }
        EXPECT_GT(pixels, 20) << name;
    }
}

// Each scale names what it measures and its unit on the dial's face under
// the needles' hub (no label beside an empty field): the speed scale in
// "KM/H", the height scale's legend drawn on the face in "ALT".
TEST(DemoHudScales, TheScalesNameTheirUnitsOnTheDial)
{
    const std::string description = gametest::hudImageDescription("gameinterface");
    const psdgen::Document d = psdgen::parseDescription(description, "gameinterface.psdgen");
    const psdgen::Layer& dial = describedLayer(d, "speed_alt");
    const double cx = dial.left + dial.width() / 2.0, cy = dial.top + dial.height() / 2.0;
    const auto onFace = [&](int x, int y) { return std::hypot(x - cx, y - cy) < 66.0 && y > cy + 6; };

    const psdgen::Layer& speed = describedLayer(d, "KM/H");
    ASSERT_TRUE(speed.text);
    EXPECT_EQ(layerText(speed), "KM/H x100");
    for (const auto& [x, y] : {std::pair{speed.left, speed.top}, std::pair{speed.right, speed.top},
                               std::pair{speed.left, speed.bottom}, std::pair{speed.right, speed.bottom}})
        EXPECT_TRUE(onFace(x, y)) << "KM/H corner " << x << ", " << y;

    // The legend's words, as the description draws them on the face.
    const std::size_t from = description.find("layer ALT\n");
    ASSERT_NE(from, std::string::npos);
    const std::string block = description.substr(from, description.find("\nend", from) - from);
    for (const char* words : {"\"ALT x100 m\"", "\"x1000 m\""})
        EXPECT_NE(block.find(words), std::string::npos) << words;
    // Its yellow pixels all lie on the face below the hub.
    const psdgen::Layer& legend = describedLayer(d, "ALT");
    int yellow = 0;
    for (int y = legend.top; y < legend.bottom; ++y)
        for (int x = legend.left; x < legend.right; ++x)
            if (channelAt(legend, -1, x, y) >= 200 && channelAt(legend, 0, x, y) >= 200 &&
                channelAt(legend, 1, x, y) >= 150) {
                ++yellow;
                EXPECT_TRUE(onFace(x, y)) << "legend at " << x << ", " << y;
            }
    EXPECT_GT(yellow, 150);
}

// Every label the panels show over the 3D view, and the first of the
// message lines, sits on a dark plate drawn before it, so that it reads
// over a white runway as over the sky.
TEST(DemoHudScales, LabelsSitOnDarkPlates)
{
    const psdgen::Document d =
        psdgen::parseDescription(gametest::hudImageDescription("gameinterface"), "gameinterface.psdgen");
    const std::pair<const char*, const char*> labels[] = {
        {"KM/H", "ALT"}, {"AB-123", "ammo"}, {"000", "ammo"},
        {"SCORES_text", "SCORES"}, {"timer1", "SCORES"}, {"status_text", "status"}, {"life_text", "status"},
        {"timer2", "status"}, {"SCORES_text_2", "scores_frame_2"},
        {"maneuver_text", "maneuver_frame"}, {"supergun_text", "supergun_frame"},
        {"superarm_text", "superarm_frame"}, {"self-guided_text", "self-guided_frame"},
        {"maneuver_text_2", "maneuver_frame_2"}, {"supergun_text_2", "supergun_frame_2"},
        {"superarm_text_2", "superarm_frame_2"}, {"self-guided_text_2", "self-guided_frame_2"},
        {"Qwerty", "message_plate"},
    };
    for (const auto& [label, plateName] : labels) {
        SCOPED_TRACE(label);
        const psdgen::Layer& text = describedLayer(d, label);
        const psdgen::Layer& plate = describedLayer(d, plateName);
        ASSERT_TRUE(text.text);
        // The text's anchor and the middle of its box lie on the plate.
        const int ax = int(text.text->tx), ay = int(text.text->ty) - 5;
        const int mx = (text.left + text.right) / 2, my = (text.top + text.bottom) / 2;
        for (const auto& [x, y] : {std::pair{ax, ay}, std::pair{mx, my}}) {
            ASSERT_TRUE(x >= plate.left && x < plate.right && y >= plate.top && y < plate.bottom)
                << x << ", " << y << " off " << plateName;
            EXPECT_GE(channelAt(plate, -1, x, y), 150) << plateName;
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(channelAt(plate, c, x, y), 60) << plateName;
        }
    }
}

namespace {

// Each bonus kind's icon on both panels is a shape of its own over the
// frame, not a box: part of its rectangle stays clear, and no two kinds of
// a panel cover the same pixels.
TEST(DemoHudScales, EachBonusKindHasAnIconOfItsOwn)
{
    const psdgen::Document d =
        psdgen::parseDescription(gametest::hudImageDescription("gameinterface"), "gameinterface.psdgen");
    for (const std::string suffix : {"", "_2"}) {
        std::vector<std::pair<std::string, std::vector<bool>>> masks;
        for (const std::string kind : {"maneuver", "supergun", "superarm", "self-guided"}) {
            const std::string name = kind + "_ico" + suffix;
            SCOPED_TRACE(name);
            const psdgen::Layer& icon = describedLayer(d, name);
            std::vector<bool> mask;
            int covered = 0;
            for (int y = icon.top; y < icon.bottom; ++y)
                for (int x = icon.left; x < icon.right; ++x) {
                    mask.push_back(channelAt(icon, -1, x, y) >= 128);
                    covered += mask.back() ? 1 : 0;
                }
            const int all = int(mask.size());
            EXPECT_GT(covered, all / 10) << "the icon shows";
            EXPECT_LT(covered, all * 3 / 4) << "a shape, not a box";
            for (const auto& [other, otherMask] : masks) {
                EXPECT_EQ(otherMask.size(), mask.size()) << other;
                EXPECT_NE(otherMask, mask) << "the same icon as " << other;
            }
            masks.emplace_back(name, std::move(mask));
        }
    }
}

// The light panel's life line over the demo's own text: the fighter's
// full life (4.0 in the demo mission) shows as the HUD counts it,
// round(life x 100), and 400 is no percentage.
TEST(DemoHudTexts, TheLifeLineShowsTheDemoFightersLifeAsItIs)
{
    CLocaleStrings texts;
    const std::string file = demoFile("locale/gameui.txt");
    CStructuredDataText reader;
    reader.init(file.data(), file.size());
    texts.load(reader);
    const std::string mission = demoFile("scenario/missions/demo1.txt");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(mission, match, std::regex("pilot user \\{ demo_fighter life ([0-9.]+)")));
    const int shown = int(std::lrintf(std::stof(match[1].str()) * 100.0f));
    ASSERT_EQ(shown, 400);
    const std::string line = formatLifeText(texts.get("life"), shown);
    EXPECT_NE(line.find("400"), std::string::npos) << line;
    EXPECT_EQ(line.find('%'), std::string::npos) << line;
}

} // namespace
