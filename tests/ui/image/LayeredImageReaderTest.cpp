/*
 * Reads generated layered images into scenes and checks the nodes that come out: paths, picture
 * layers, groups of layers with the same name, and text. Most tests share the fixture's scene,
 * read anew from the standard document before each of them, and look nodes up by key, either the
 * plain name or the name behind "Layers\\" or "Pathes\\". Pixel checks run a layer's data check
 * and then its decoder. Other tests build their own document, some from a textual description, and
 * two tables cover the colour conversions without a scene.
 */
#include "UiFixture.h"

#include "engine/core/values/FontCharset.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/ui/image/PSDPath.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/Fixtures.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

using Brak::CRefPtr;
using Brak::JPictureSheetImage;

namespace {

// gtest creates a new fixture object per test, so a test may replace scene without disturbing the
// others.
class LayeredImageReader : public uitest::UiTest {
protected:
    void SetUp() override
    {
        // The base class is set up before anything is read. If the assertion below fails, gtest
        // skips the test body.
        UiTest::SetUp();
        scene = read(psdgen::standardDocument());
        ASSERT_TRUE(scene);
    }
    // The pixel (x, y) of the named layer, decoded, as B, G, R, A.
    std::vector<std::uint8_t> pixels(const std::string& name)
    {
        Brak::JPSDLayerImage* image = layerImage(*scene, name);
        EXPECT_TRUE(image) << name;
        // EXPECT_TRUE does not leave the function, and ASSERT cannot be used where a value is
        // returned, hence the explicit return of an empty vector.
        if (!image)
            return {};
        // The result is the whole layer with rows packed closely: pixel (x, y) starts at (y x
        // width + x) x 4. The 0xAB fill shows up wherever the decoder writes nothing.
        std::vector<std::uint8_t> bits(std::size_t(image->width) * std::size_t(image->height) * 4, 0xAB);
        image->checkData();
        image->decode(bits.data(), image->width * 4);
        return bits;
    }

    // Holds a reference to the scene while the tests work with raw node pointers taken from it.
    CRefPtr<Brak::JScene> scene;
};

TEST_F(LayeredImageReader, RootMapsPixelsToClipSpaceAndAnswersQueries)
{
    // For the 320 x 240 image, x becomes x / 160 - 1 and y becomes 1 - y / 120, so the vertical
    // axis is flipped. The inner point (160, 60) gives (0, 0.5).
    const Brak::CMatrix& m = scene->getWorldMatrix();
    const auto origin = Brak::CVector3<float>(0, 0, 0).transformCoord(m);
    const auto corner = Brak::CVector3<float>(320, 240, 0).transformCoord(m);
    const auto inner = Brak::CVector3<float>(160, 60, 0).transformCoord(m);
    EXPECT_FLOAT_EQ(origin.x, -1);
    EXPECT_FLOAT_EQ(origin.y, 1);
    EXPECT_FLOAT_EQ(corner.x, 1);
    EXPECT_FLOAT_EQ(corner.y, -1);
    // Uses an absolute tolerance because EXPECT_FLOAT_EQ allows almost no deviation when the
    // expected value is 0.
    EXPECT_NEAR(inner.x, 0, 1e-6);
    EXPECT_FLOAT_EQ(inner.y, 0.5f);
    EXPECT_EQ(scene->getFlagValue(2), 1u);
}

TEST_F(LayeredImageReader, PathResourcesByIdNameAndShape)
{
    struct Case {
        const char* key;
        const char* name;
        std::uint32_t mask;
        std::size_t subpaths;
        std::size_t points;
        bool open;
    };
    // Paths are registered under the plain name and under "Pathes\\". The mask is 1 by default; a
    // leading "_" makes it 0 and is dropped from the name.
    const Case cases[] = {
        {"Pathes\\ok", "ok", 1, 1, 4, false},     // id 2000, closed
        {"hit", "hit", 0, 1, 4, false},           // id 2999, "_" keeps the mask 0
        {"Pathes\\hit", "hit", 0, 1, 4, false},
        {"line", "line", 0, 1, 3, true},          // open
        {"two", "two", 1, 1, 1, false},           // 52 bytes: two records
        {"none", "none", 0, 0, 0, false},         // 0 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto* path = dynamic_cast<Brak::JPSDPath*>(node(*scene, c.key));
        ASSERT_TRUE(path);
        EXPECT_EQ(path->getName(), c.name);
        EXPECT_EQ(path->getFlagValue(2), c.mask);
        EXPECT_FALSE(path->isVisible());
        ASSERT_EQ(path->getSubpaths().size(), c.subpaths);
        // The path "none" has no subpath, so element 0 must not be touched for it.
        if (c.subpaths) {
            EXPECT_EQ(path->getSubpaths()[0].points.size(), c.points);
            EXPECT_EQ(path->getSubpaths()[0].open, c.open ? 1 : 0);
        }
    }
    EXPECT_FALSE(node(*scene, "_hit"));
    // Ids 1999 and 3000 lie just outside the accepted range; 2000 and 2999 in the table above are
    // its ends.
    EXPECT_FALSE(node(*scene, "p1999"));
    EXPECT_FALSE(node(*scene, "p3000"));

    // Knots in image pixels; bounds around them, the unit box without subpaths.
    auto* ok = dynamic_cast<Brak::JPSDPath*>(node(*scene, "Pathes\\ok"));
    const auto& points = ok->getSubpaths()[0].points;
    const float expected[4][2] = {{10, 10}, {60, 10}, {60, 40}, {10, 40}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(points[i].x, expected[i][0], 1e-3);
        EXPECT_NEAR(points[i].y, expected[i][1], 1e-3);
    }
    EXPECT_NEAR(ok->getBounds().min.x, 10, 1e-3);
    EXPECT_NEAR(ok->getBounds().max.y, 40, 1e-3);
    EXPECT_EQ(ok->getBounds().min.z, 0);
    // Without points there is nothing to enclose, so the bounds fall back to -1..1 on the three
    // axes.
    auto* none = dynamic_cast<Brak::JPSDPath*>(node(*scene, "none"));
    EXPECT_EQ(none->getBounds(), Brak::CBoundingBox<float>(Brak::CVector3<float>(-1, -1, -1),
                                                          Brak::CVector3<float>(1, 1, 1)));
}

TEST_F(LayeredImageReader, NameRulesAndBlendKeysSetNameAndFormat)
{
    struct Case {
        const char* name;
        std::int32_t format;
        bool multiply;
    };
    // By default a layer with a transparency channel gets format 21 and one without gets 22. A
    // closing "." forces 21 and a closing "*" forces 22, whatever the channels are; the mark is
    // then dropped from the name.
    const Case cases[] = {
        {"ok", 22, false},      {"ok_over", 21, false}, // transparency channel
        {"glow", 21, false},    // "." : 21 without transparency
        {"back", 22, false},    // "*" : 22 with transparency
        {"title", 21, false},   // "$" : unchanged
        {"panel", 22, false},   {"panel2", 22, false},
        {"x.", 22, false},      // "$" first, so the point stays
        {"shade", 22, true},    {"screen", 22, false},  // "scrn" passes on an opaque layer
        {"half", 21, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Brak::JPSDLayerImage* image = layerImage(*scene, c.name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->requestedFormat, c.format);
        EXPECT_EQ(image->multiply, c.multiply);
        // The plain key and the "Layers\\" key lead to the same node, not to two copies.
        EXPECT_EQ(node(*scene, c.name), node(*scene, std::string("Layers\\") + c.name));
        EXPECT_EQ(node(*scene, c.name)->getName(), c.name);
    }
    // The names as written in the file must not serve as keys. "Layers\\x" is here because "x.$"
    // loses just the "$": a second pass would strip the point too and change the format to 21.
    for (const char* raw : {"glow.", "back*", "title$", "#panel", ".panel2", "x.$", "Layers\\x"})
        EXPECT_FALSE(node(*scene, raw)) << raw;
}

TEST_F(LayeredImageReader, VisibilityQueryMaskAndRectangle)
{
    EXPECT_FALSE(node(*scene, "hidden")->isVisible());
    EXPECT_TRUE(node(*scene, "ok")->isVisible());
    // Layers answer 0 to the query that ordinary paths answer with 1.
    EXPECT_EQ(node(*scene, "ok")->getFlagValue(2), 0u);
    Brak::JPSDLayerImage* ok = layerImage(*scene, "ok");
    // The size follows from the rectangle: 60 - 10 = 50 wide and 40 - 10 = 30 high.
    EXPECT_EQ(ok->width, 50);
    EXPECT_EQ(ok->height, 30);
    EXPECT_EQ(ok->rect.left, 10);
    EXPECT_EQ(ok->rect.top, 10);
    EXPECT_EQ(ok->rect.right, 60);
    EXPECT_EQ(ok->rect.bottom, 40);
    EXPECT_EQ(ok->opacity, 255);
    // The opacity is kept as read and the transparency bytes are scaled later, during decoding.
    EXPECT_EQ(layerImage(*scene, "half")->opacity, 128);
    // The layer is far wider than the 320-pixel image, so layers are not clipped to the image when
    // read.
    EXPECT_EQ(layerImage(*scene, "wide")->width, 3000);
}

TEST_F(LayeredImageReader, SameNameLayersShareOneGroupAtTheSecondOnesPlace)
{
    auto* group = dynamic_cast<Brak::JGroup*>(node(*scene, "Layers\\button"));
    ASSERT_TRUE(group);
    EXPECT_EQ(node(*scene, "button"), group);
    EXPECT_EQ(group->getName(), "button");
    // One group takes all three layers; the third joins it and does not open another.
    ASSERT_EQ(group->getChildCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        auto* sheet = dynamic_cast<Brak::JPictureSheet*>(group->getChild(i));
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->getParent(), group);
        // The children keep their order, with left edges at 10, 70 and 130.
        EXPECT_EQ(sheet->getImage()->rect.left, 10.0f + 60.0f * float(i));
    }
    // Root order: ... glow, the group (made at the second button), back ...
    const auto& children = scene->getChildren();
    // Gives the index among the root's children, or the number of children when the node is not
    // one of them.
    auto at = [&](Brak::JNode* n) { return std::find(children.begin(), children.end(), n) - children.begin(); };
    EXPECT_EQ(at(group), at(node(*scene, "glow")) + 1);
    EXPECT_EQ(at(node(*scene, "back")), at(group) + 1);
    // Index equal to the size means not found: the first button has moved from the root into the
    // group.
    EXPECT_EQ(at(group->getChild(0)), std::ptrdiff_t(children.size()));
}

TEST_F(LayeredImageReader, ZeroWidthLayerHasNoNodeButKeepsItsDataPlace)
{
    // A layer without area gets no node, yet its channel bytes still occupy space in the file. If
    // they were not stepped over, a layer stored after it would decode from the wrong bytes.
    EXPECT_FALSE(node(*scene, "empty"));
    const std::vector<std::uint8_t> left = pixels("left");
    const std::vector<std::uint8_t> right = pixels("right");
    ASSERT_EQ(left.size(), 2u * 2 * 4);
    ASSERT_EQ(right.size(), 3u * 2 * 4);
    // The last pixel is checked as well as the first one below, since a shift in the data could
    // leave one end looking right.
    EXPECT_EQ((std::vector<std::uint8_t>(left.end() - 4, left.end())), (std::vector<std::uint8_t>{13, 12, 11, 255}));
    EXPECT_EQ((std::vector<std::uint8_t>(right.begin(), right.begin() + 4)),
              (std::vector<std::uint8_t>{23, 22, 21, 255}));
    EXPECT_EQ((std::vector<std::uint8_t>(right.end() - 4, right.end())), (std::vector<std::uint8_t>{23, 22, 21, 255}));
}

TEST_F(LayeredImageReader, LayerViewsCoverTheirChannelsAndOutliveTheSource)
{
    const psdgen::Bytes bytes = psdgen::write(psdgen::standardDocument());
    CRefPtr<psdgen::JByteBlock> file = block(bytes);
    CRefPtr<Brak::JScene> own;
    // The block stays referenced by file, so its unmap counter can be read after loading.
    Brak::loadLayeredImage(own, CRefPtr<JMappedMemory>(file.get()));
    EXPECT_GE(file->unmaps, 1);
    for (const char* name : {"ok", "back", "wide", "half"}) {
        Brak::JPSDLayerImage* image = layerImage(*own, name);
        std::uint32_t sum = 0;
        for (int i = 0; i < image->channelCount; ++i)
            sum += image->channels[std::size_t(i)].length;
        // The view is exactly as long as the layer's channels together, so it takes in no bytes of
        // its neighbours.
        EXPECT_EQ(image->data->getSize(), sum) << name;
    }
    // The test gives up its reference to the source before decoding, so the pixels below must come
    // from what the layers themselves keep.
    file = nullptr;
    // pixels() looks layers up in the fixture's scene, so the new one takes its place.
    scene = own;
    const std::vector<std::uint8_t> half = pixels("half");
    // Raw channels; opacity 128 scales the transparency 200 to 100.
    EXPECT_EQ((std::vector<std::uint8_t>(half.begin(), half.begin() + 4)), (std::vector<std::uint8_t>{30, 20, 10, 100}));
    EXPECT_EQ((std::vector<std::uint8_t>(half.end() - 4, half.end())), (std::vector<std::uint8_t>{30, 20, 10, 100}));
    const std::vector<std::uint8_t> runs = pixels("runs");
    ASSERT_EQ(runs.size(), 4u * 2 * 4);
    // Two run-length rows of four pixels: 7, 8, 9, 9 and then 4 four times. Red is byte 2 of each
    // pixel.
    const std::uint8_t red[8] = {7, 8, 9, 9, 4, 4, 4, 4};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(runs[std::size_t(i) * 4 + 2], red[i]) << i;
}

TEST_F(LayeredImageReader, TextLayerFieldsAndStyleSwitches)
{
    auto* sheet = dynamic_cast<Brak::JTextSheet*>(node(*scene, "Layers\\caption"));
    ASSERT_TRUE(sheet);
    // A text sheet answers getImage with null and offers its content through getTextImage.
    EXPECT_FALSE(sheet->getImage());
    Brak::JTextSheetImage* text = sheet->getTextImage();
    ASSERT_TRUE(text);
    // Byte 0x0E switches style and the byte after it is the style index plus 1: 3 selects
    // styles[2], 1 selects styles[0]. Text starting in style 0 needs no switch. The literal is
    // split after the escapes because C and d are hex digits and would be read as part of them.
    EXPECT_EQ(text->text, std::string("Ab\x0e\x03" "C\x0e\x01" "d\r\nOK"));
    // One entry per line of text, so two for the two lines.
    EXPECT_EQ(text->alignments, (std::vector<int>{0, 2}));
    EXPECT_EQ(text->colour, 0xFFFF8000u);
    EXPECT_FALSE(text->multiply);

    // Faux table: bold adds 200, italic sets italic, flags 0 adds no face.
    ASSERT_EQ(text->faces.size(), 4u);
    // Faces 2 and 3 were added by the faux table. Face 2 is the 400 face plus 200; face 3 equals
    // face 1 in weight and slant but still has an entry of its own.
    const std::pair<int, bool> faces[] = {{400, false}, {700, true}, {600, false}, {700, true}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(text->faces[i].name, "DejaVu Sans");
        EXPECT_EQ(text->faces[i].weight, faces[i].first) << i;
        EXPECT_EQ(text->faces[i].italic, faces[i].second) << i;
    }
    ASSERT_EQ(text->styles.size(), 3u);
    // Styles 0 and 1 point to the added faces, while style 2, whose faux flags are 0, keeps face
    // 0.
    EXPECT_EQ(text->styles[0].face, 2);
    EXPECT_EQ(text->styles[1].face, 3);
    EXPECT_EQ(text->styles[2].face, 0);
    // Scaling 2 multiplies every size-like field.
    EXPECT_FLOAT_EQ(text->styles[0].size, 24);
    // Stored as 14 in the file and doubled; the size of 24 was likewise 12.
    EXPECT_FLOAT_EQ(text->styles[0].leading, 28);
    EXPECT_FLOAT_EQ(text->styles[1].leading, 0);
    EXPECT_FLOAT_EQ(text->styles[1].tracking, 2);
    EXPECT_FLOAT_EQ(text->styles[2].kerning, 1);
    EXPECT_FLOAT_EQ(text->styles[2].baseShift, 4);
    // Switches such as rotate and autoKern are not lengths and stay unscaled.
    EXPECT_EQ(text->styles[2].rotate, 1);
    EXPECT_EQ(text->styles[0].autoKern, 1);

    // tx 10.4 and ty 20.6 round to whole pixels.
    const Brak::CMatrix& m = sheet->getTransformSlot().get()->getValue();
    EXPECT_EQ(m._41, 10);
    EXPECT_EQ(m._42, 21);
    // The scaling of 2 has gone into the style fields, so the matrix keeps a scale of 1; having it
    // in both places would enlarge the text twice.
    EXPECT_EQ(m._11, 1);
    EXPECT_EQ(m._22, 1);

    // The text layer's image still took its channel data.
    EXPECT_TRUE(layerImage(*scene, "wide")->data);
}

TEST_F(LayeredImageReader, TextColourSpacesAndFaceStyles)
{
    auto textOf = [&](const char* name) {
        return dynamic_cast<Brak::JTextSheet*>(node(*scene, name))->getTextImage();
    };
    EXPECT_EQ(textOf("note")->colour, 0xFF800000u);  // HSB
    EXPECT_EQ(textOf("ink")->colour, 0xFF7F007Fu);   // CMYK
    // Without a faux table the list holds just the face from the file, with its weight of 700.
    ASSERT_EQ(textOf("note")->faces.size(), 1u);     // no faux table
    EXPECT_EQ(textOf("note")->faces[0].weight, 700);
    EXPECT_FALSE(textOf("note")->faces[0].italic);
    EXPECT_FLOAT_EQ(textOf("note")->styles[0].size, 8);
}

TEST_F(LayeredImageReader, TextImageTakesTheCharacterSetAtConstruction)
{
    // Set before reading and reset before the check, so the 161 found below must have been stored
    // in the text image while the scene was built.
    Brak::setFontCharset(161);
    CRefPtr<Brak::JScene> greek = read(psdgen::smallDocument());
    Brak::setFontCharset(0);
    auto* sheet = dynamic_cast<Brak::JTextSheet*>(node(*greek, "label"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->getTextImage()->charset, 161);
}

TEST(ColourConversions, HsbToColor)
{
    struct Case {
        double h, s, v;
        std::uint32_t colour;
    };
    // The fourth argument goes unchanged into the top byte. For the last row, 0.9 x 6 = 5.4 is
    // sector 5 with fraction 0.4: v = 0.8 gives 204, p = 0.8 x 0.5 = 0.4 gives 102, and q = 0.8 x
    // (1 - 0.5 x 0.4) = 0.64 gives 163.
    const Case cases[] = {
        {0.7, 0, 0.5, 0x80808080u},   // grey: 127.5 rounds to even
        {0, 1, 1, 0x80FF0000u},       // sector 0
        {1, 1, 1, 0x80FF0000u},       // whole turns drop
        {0.25, 1, 1, 0x8080FF00u},    // sector 1: q = 0.5
        {0.5, 1, 1, 0x8000FFFFu},     // sector 3
        {0.9, 0.5, 0.8, 0x80CC66A3u}, // sector 5: (v, p, q)
    };
    for (const Case& c : cases)
        EXPECT_EQ(Brak::hsbToColor(c.h, c.s, c.v, 0x80), c.colour) << c.h << " " << c.s << " " << c.v;
}

TEST(ColourConversions, CmykToColor)
{
    struct Case {
        double c, m, y, k;
        std::uint32_t colour;
    };
    // Each ink is combined with black as ink x (1 - k) + k, scaled to 255, rounded and then
    // subtracted from 255. The order matters: 0.5 rounds to 128 and leaves 127 (0x7F), while
    // rounding after the subtraction would give 128. In the last row, red is 255 - 153 = 102
    // (0x66).
    const Case cases[] = {
        {0, 0, 0, 0, 0xFFFFFFFFu},
        {1, 0, 0, 0, 0xFF00FFFFu},
        {0, 0, 0, 1, 0xFF000000u},
        {0.5, 0, 0, 0, 0xFF7FFFFFu},    // 127.5 rounds to 128
        {0.2, 0, 1, 0.5, 0xFF667F00u},  // (0.1 + 0.5) x 255 = 153
    };
    for (const Case& c : cases)
        EXPECT_EQ(Brak::cmykToColor(c.c, c.m, c.y, c.k, 0xFF), c.colour) << c.c << " " << c.m << " " << c.y;
}

TEST_F(LayeredImageReader, LoadSceneReadsLayeredImagesOnceTheLoaderIsInstalled)
{
    const psdgen::Bytes bytes = psdgen::write(psdgen::smallDocument());
    dir.write("ui/menu.psd", std::string(bytes.begin(), bytes.end()));
    // Called twice because a second installation must do no harm.
    Brak::UI::installLayeredImageLoader();
    Brak::UI::installLayeredImageLoader();
    CRefPtr<Brak::JScene> first = Brak::loadScene("ui/menu.psd", nullptr);
    ASSERT_TRUE(first);
    EXPECT_TRUE(dynamic_cast<Brak::JPictureSheet*>(node(*first, "Layers\\base")));
    EXPECT_TRUE(dynamic_cast<Brak::JPSDPath*>(node(*first, "Pathes\\base")));
    // Compares pointers: a path that differs only in case returns the scene already loaded, not a
    // second reading.
    EXPECT_EQ(Brak::loadScene("UI/Menu.psd", nullptr), first);
}

TEST_F(LayeredImageReader, ReadsBackADescription)
{
    // Rectangles list top, left, bottom, right, while knots and the text position give x before y.
    // Layer start, with "10 10 30 90", is therefore 80 wide and 20 high.
    const char* description = R"(# a small menu
image 200 100
path start id 2005
  closed
  knot 10 10
  knot 90 10
  knot 90 30
  knot 10 30
end
layer back*
  rect 0 0 100 200
  fill 10 20 30 255
  compression raw
end
layer start
  rect 10 10 30 90
  fill 200 100 50
  opacity 128
  blend "mul "
  flags 2
end
text title
  rect 40 10 60 150
  at 12.5 40.4
  face 7 "DejaVu Sans" "Bold Italic"
  style 9 7 14 leading 18
  style 10 7 10
  line 1 9 "Quo" 10 "van"
  colour rgb 0 0 1
  faux 10 1
end
)";
    CRefPtr<Brak::JScene> menu = read(psdgen::parseDescription(description, "menu.txt"));
    auto* path = dynamic_cast<Brak::JPSDPath*>(node(*menu, "Pathes\\start"));
    ASSERT_TRUE(path);
    ASSERT_EQ(path->getSubpaths().size(), 1u);
    // The third knot, 90 30, comes back in image pixels; the tolerance covers the rounding of
    // stored coordinates.
    EXPECT_NEAR(path->getSubpaths()[0].points[2].x, 90, 1e-3);
    EXPECT_NEAR(path->getSubpaths()[0].points[2].y, 30, 1e-3);
    EXPECT_EQ(path->getFlagValue(2), 1u);

    Brak::JPSDLayerImage* back = layerImage(*menu, "back");
    ASSERT_TRUE(back);
    // The fourth fill value gives this layer a transparency channel, hence four channels, but the
    // "*" in its name still forces format 22.
    EXPECT_EQ(back->requestedFormat, 22);
    EXPECT_EQ(back->channelCount, 4);
    Brak::JPSDLayerImage* start = layerImage(*menu, "start");
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->multiply);
    EXPECT_EQ(start->opacity, 128);
    // The line "flags 2" in the description is what hides this layer.
    EXPECT_FALSE(node(*menu, "start")->isVisible());
    EXPECT_EQ(start->width, 80);

    auto* title = dynamic_cast<Brak::JTextSheet*>(node(*menu, "title"));
    ASSERT_TRUE(title);
    Brak::JTextSheetImage* text = title->getTextImage();
    // The first style of the line is styles[0] and needs no switch; style 10 is styles[1], written
    // as 2. No split of the literal is needed here, since v is not a hex digit.
    EXPECT_EQ(text->text, std::string("Quo\x0e\x02van"));
    EXPECT_EQ(text->alignments, std::vector<int>{1});
    EXPECT_EQ(text->colour, 0xFF0000FFu);
    ASSERT_EQ(text->faces.size(), 2u);
    // The entry "faux 10 1" makes style 10 bold on top of a bold face: 700 + 200 = 900. The italic
    // of the original face is kept.
    EXPECT_EQ(text->faces[1].weight, 900);
    EXPECT_TRUE(text->faces[1].italic);
    EXPECT_FLOAT_EQ(text->styles[0].leading, 18);
    EXPECT_EQ(title->getTransformSlot().get()->getValue()._41, 12);  // 12.5 to even
    EXPECT_EQ(title->getTransformSlot().get()->getValue()._42, 40);
}

} // namespace

namespace {

TEST_F(LayeredImageReader, DemoStartMenuDescriptionReads)
{
    // Reads the menu description from the demo data directory, so an edit to that file that
    // renames or drops one of the names below fails here.
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/ui/start_menu.psdgen");
    ASSERT_TRUE(in);
    std::ostringstream text;
    text << in.rdbuf();
    CRefPtr<Brak::JScene> menu = read(psdgen::parseDescription(text.str(), "start_menu.psdgen"));
    for (const char* name : {"Layers\\backdrop", "Layers\\panel", "Layers\\start", "Layers\\start_over",
                             "Layers\\quit_over", "Layers\\title", "Layers\\quit_label"})
        EXPECT_TRUE(dynamic_cast<Brak::JPictureSheet*>(node(*menu, name))) << name;
    // The highlighted variant of the start button must begin hidden.
    EXPECT_FALSE(node(*menu, "Layers\\start_over")->isVisible());
    for (const char* name : {"Pathes\\start", "Pathes\\quit"}) {
        auto* path = dynamic_cast<Brak::JPSDPath*>(node(*menu, name));
        ASSERT_TRUE(path) << name;
        // The paths carry the default mask of 1, so their names in the description must not begin
        // with "_".
        EXPECT_EQ(path->getFlagValue(2), 1u);
    }
    EXPECT_EQ(layerImage(*menu, "panel")->requestedFormat, 21);
    EXPECT_EQ(layerImage(*menu, "backdrop")->requestedFormat, 22);
}

} // namespace
