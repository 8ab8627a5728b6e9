// psdview and uiview run headless on a game folder made of the demo's test
// menu: the PNG they write, and the errors of wrong command lines and
// missing or bad files.
#include "platform/d3d9/D3D9.h"
#include "support/TempDir.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"
#include "tools/psdview/PsdView.h"
#include "tools/uiview/UiView.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// What one run of a tool leaves behind. The two streams stay apart so that a test can demand that
// an error puts nothing on the normal output.
struct CResult {
    int code;
    std::string out;
    std::string err;
};

// Calls the tool's entry function within the test process, with string streams in place of the
// console. Being a template, it takes the run function of either tool.
template <class Run>
CResult runTool(Run run, const char* name, std::initializer_list<std::string> args)
{
    // The vector owns the texts and argv only points into them, so it must be complete before the
    // first c_str(): growing it later would move the strings and leave the pointers dangling.
    std::vector<std::string> words{name};
    words.insert(words.end(), args);
    std::vector<const char*> argv;
    for (const auto& w : words)
        argv.push_back(w.c_str());
    std::ostringstream out, err;
    // argv has no null pointer after its last word, unlike the argv of main, so the tool has to go
    // by the count.
    const int code = run(int(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

// Throws when the file cannot be opened, which gtest reports as a failure of the running test.
// Binary mode keeps the bytes of a PNG as they are on Windows too.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A PNG's size and pixels (0xRRGGBB), read with libpng.
struct CShot {
    // Pixels lie row by row from the top: at(5, 1) in a shot 320 wide is element 325. at() checks
    // no bounds, so a test asserts the size before it asks for a pixel.
    UINT width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(UINT x, UINT y) const { return pixels[std::size_t(y) * width + x] & 0xFFFFFF; }
};

// On data that is no PNG this records a failure and returns a shot of 0 x 0, so a size assertion
// in the caller stops the test before any pixel is read.
CShot readShot(const std::string& path)
{
    CShot shot;
    const std::string png = readFile(path);
    png_image image{};
    // libpng wants the structure zeroed and its version set before the first call, or it refuses
    // to read.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        ADD_FAILURE() << path << " is no PNG";
        return shot;
    }
    // Bytes in the order B, G, R, A make a little-endian word 0xAARRGGBB, which is why at() needs
    // only a mask to give 0xRRGGBB. The format must be set between the begin and the finish call.
    image.format = PNG_FORMAT_BGRA;
    shot.width = image.width;
    shot.height = image.height;
    shot.pixels.resize(std::size_t(image.width) * image.height);
    // A row stride of 0 means rows packed without gaps, which the index in at() relies on. The
    // finish call also releases what the begin call allocated.
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, shot.pixels.data(), 0, nullptr));
    return shot;
}

// gtest makes a new object and runs SetUp for each test, so a file that one test adds, such as
// scroll.psd or big.psd, is not to be counted on in another.
class UiViewers : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string demo = std::string(BRAK_DEMO_DATA_DIR);
        for (const char* image : {"menu", "p1", "w", "dlg", "widgets"}) {
            const std::string name = std::string(image) + ".psdgen";
            const psdgen::Bytes bytes =
                psdgen::write(psdgen::parseDescription(readFile(demo + "/ui/test/" + name), name));
            // The view is given its length because a PSD holds zero bytes: built from the pointer
            // alone it would end at the first of them.
            game.write(std::string("Media/ui/test/") + image + ".psd",
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        for (const char* file : {"menu.ui", "loc.txt", "widgets.ui"})
            game.write(std::string("Media/ui/test/") + file, readFile(demo + "/ui/test/" + file));
        game.write("Media/Shaders/ui.fx", readFile(demo + "/Shaders/ui.fx"));
        // The right signature, but 21 bytes in all, where a PSD header alone takes 26.
        game.write("Media/ui/test/bad.psd", "8BPS but nothing more");
        // On the third line "nobody" comes after 11 characters (two spaces, "shortcut", a space),
        // which is the column the error test below expects.
        game.write("Media/ui/test/bad.ui", "uiobject {\n  psd \"menu.psd\"\n  shortcut nobody char \"x\"\n}\n");
    }
    std::string shotPath(const char* name) const { return (game.path() / name).string(); }

    testsupport::TempDir game;
};

TEST_F(UiViewers, PsdviewDrawsAnImageIntoAPng)
{
    const std::string path = shotPath("menu.png");
    // The path is spelled "UI/Test" while SetUp wrote "ui/test": the lookup has to ignore case.
    const CResult r = runTool(&psdview::run, "psdview", {game.path().string(), "UI/Test/menu.psd", "--shot", path});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const CShot shot = readShot(path);
    ASSERT_EQ(shot.width, 320u);
    ASSERT_EQ(shot.height, 240u);
    // The backdrop from row 1 (sheets show one row down), "ok" in its base
    // colour, the hidden highlight not drawn.
    EXPECT_EQ(shot.at(5, 0), 0x000000u);
    EXPECT_EQ(shot.at(5, 1), 0x101030u);
    EXPECT_EQ(shot.at(319, 239), 0x101030u);
    // This point and (119, 60) lie at opposite ends of a block of 100 x 40 pixels. With the shift
    // of one row, that is rows 20 to 59 of the image itself.
    EXPECT_EQ(shot.at(20, 21), 0x0000A0u);
    EXPECT_EQ(shot.at(70, 40), 0x0000A0u);
    EXPECT_EQ(shot.at(119, 60), 0x0000A0u);
    // Just above the block. Without the shift of one row this pixel would already have the base
    // colour.
    EXPECT_EQ(shot.at(70, 20), 0x101030u);
}

TEST_F(UiViewers, PsdviewScrollsATextSheetBeforeTheShot)
{
    // A rect is top, left, bottom, right: the label takes rows 80 to 119, which leaves 80 rows
    // above it to scroll into. White on black lets the search below look at one channel only.
    const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(R"(image 200 160
layer back
  rect 0 0 160 200
  fill 0 0 0
end
text label
  rect 80 20 120 180
  at 100 100
  face 1 "DejaVu Sans" "Bold"
  style 1 1 24
  line 1 1 "Scroll"
  colour rgb 1 1 1
end
)",
                                                                       "scroll.psdgen"));
    game.write("Media/ui/test/scroll.psd", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The first and last rows with text in them.
    auto rows = [&](const std::string& time) {
        // The time is part of the file's name, so the second run cannot pass on the picture of the
        // first.
        const std::string path = shotPath(("scroll" + time + ".png").c_str());
        const CResult r = runTool(&psdview::run, "psdview",
                                  {game.path().string(), "ui/test/scroll.psd", "--scroll", "label", "--time", time, "--shot", path});
        // ASSERT_EQ would return without a value, which this lambda cannot do. After a failed run
        // an unreadable shot has no rows and the result stays at -1, -1.
        EXPECT_EQ(r.code, 0) << r.err;
        const CShot shot = readShot(path);
        std::pair<int, int> found{-1, -1};
        for (UINT y = 0; y < shot.height; ++y)
            for (UINT x = 0; x < shot.width; ++x)
                if ((shot.at(x, y) & 0xFF) > 0x80) {
                    // Rows are visited from the top, so the first hit fixes the upper end, while
                    // the lower end is overwritten until the last hit.
                    if (found.first < 0)
                        found.first = int(y);
                    found.second = int(y);
                }
        return found;
    };
    // The still picture is taken with --scroll as well, at time 0, so the two runs differ in
    // nothing but the time.
    const auto still = rows("0");
    const auto moved = rows("500");
    ASSERT_GT(still.first, 0);
    // 40 units a second: 20 pixels up after half a second.
    EXPECT_EQ(moved.first, still.first - 20);
    // The lower end has to move by the same 20 rows: text that was cut off or stretched would pass
    // the check of the upper end alone.
    EXPECT_EQ(moved.second, still.second - 20);

    const std::string folder = game.path().string();
    // A well-formed command line that names an object the image lacks gives code 1, not the 2 of a
    // usage error.
    const CResult unknown = runTool(&psdview::run, "psdview", {folder, "ui/test/scroll.psd", "--scroll", "nope", "--shot", shotPath("n.png")});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err, "psdview: \"ui/test/scroll.psd\": No such object - \"nope\"\n");
    // In turn: --time without --scroll, a negative time, a time with letters after it, and
    // --scroll without a name. The first list spells out its type because the loop's element type
    // is deduced from it.
    for (const std::initializer_list<std::string> args :
         {std::initializer_list<std::string>{folder, "ui/test/scroll.psd", "--time", "5"},
          {folder, "ui/test/scroll.psd", "--scroll", "label", "--time", "-1"},
          {folder, "ui/test/scroll.psd", "--scroll", "label", "--time", "5ms"},
          {folder, "ui/test/scroll.psd", "--scroll"}}) {
        const CResult r = runTool(&psdview::run, "psdview", args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.substr(0, 14), "usage: psdview");
    }
}

TEST_F(UiViewers, UiviewRunsADescriptionIntoAPng)
{
    const std::string path = shotPath("ui.png");
    const CResult r = runTool(&uiview::run, "uiview", {game.path().string(), "ui/test", "menu.ui", "--frames", "3", "--shot", path});
    ASSERT_EQ(r.code, 0) << r.err;
    const CShot shot = readShot(path);
    ASSERT_EQ(shot.width, 320u);
    ASSERT_EQ(shot.height, 240u);
    // This pixel and the next have the colours that the psdview test finds at the same places.
    EXPECT_EQ(shot.at(5, 1), 0x101030u);
    EXPECT_EQ(shot.at(70, 40), 0x0000A0u);
    EXPECT_EQ(shot.at(70, 100), 0x006060u);
    // The panel's "backdrop" fills the bottom right corner and leaves the
    // "Q" of "Quovan two" (from x 20 on the line at y 210) to be read.
    EXPECT_EQ(shot.at(300, 230), 0xFFFFFFu);
    EXPECT_EQ(shot.at(319, 238), 0xFFFFFFu);
    EXPECT_EQ(shot.at(2, 238), 0x101030u);
    EXPECT_EQ(shot.at(39, 238), 0x101030u);
    // The window is 16 x 20, or 320 pixels. A panel drawn over the letter would leave no backdrop
    // in it, and text not drawn would leave nothing bright, so both counts are needed. Lower
    // bounds instead of exact pixels leave room for differences in how a font is drawn.
    int glyph = 0, backdrop = 0;
    for (UINT y = 194; y < 214; ++y)
        for (UINT x = 18; x < 34; ++x) {
            // The mask keeps the top two bits of each channel, so a pixel counts when all three
            // are at least 0xC0: 0xC5D0FF does, 0xFFFFBF does not.
            glyph += (shot.at(x, y) & 0xC0C0C0u) == 0xC0C0C0u ? 1 : 0;
            backdrop += shot.at(x, y) == 0x101030u ? 1 : 0;
        }
    EXPECT_GT(glyph, 20);
    EXPECT_GT(backdrop, 100);
}

// The widgets page as loaded, before a front end fills its tables and
// boxes: the page's panels, labels, title and buttons, against the
// reference beside this file. The test writes the reference when
// BRAK_WRITE_REFERENCE is set (then check it by eye):
//   BRAK_WRITE_REFERENCE=1 ctest --test-dir build-test -R UiViewers
TEST_F(UiViewers, WidgetsPageMatchesItsReference)
{
    const std::string path = shotPath("widgets.png");
    const CResult r =
        runTool(&uiview::run, "uiview", {game.path().string(), "ui/test", "widgets.ui", "--frames", "3", "--shot", path});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string reference = std::string(BRAK_TEST_SOURCE_DIR) + "/tools/ui/widgets_page.png";
    // Only the presence of the variable matters, not its value. The comparison below then reads
    // the copy just made and finds no difference, but the checks of size and backdrop still apply.
    if (std::getenv("BRAK_WRITE_REFERENCE"))
        std::filesystem::copy_file(path, reference, std::filesystem::copy_options::overwrite_existing);
    const CShot shot = readShot(path), want = readShot(reference);
    ASSERT_EQ(shot.width, 640u);
    ASSERT_EQ(shot.height, 480u);
    // The reference's size is asserted too, because the comparison at the end indexes both
    // pictures by the shot's count of pixels.
    ASSERT_EQ(want.width, 640u);
    ASSERT_EQ(want.height, 480u);

    // Not a blank page: a fifth of it is more than the backdrop.
    int drawn = 0;
    for (UINT y = 0; y < 480; ++y)
        for (UINT x = 0; x < 640; ++x)
            drawn += shot.at(x, y) != 0x181828u ? 1 : 0;
    EXPECT_GT(drawn, 640 * 480 / 5);
    // The backdrop's corners; the test layer "Broken" (test data only) is
    // gone from the empty strip at y 360-380 right of the title.
    for (const auto& [x, y] : {std::pair{2u, 2u}, std::pair{637u, 2u}, std::pair{2u, 477u}, std::pair{637u, 477u}})
        EXPECT_EQ(shot.at(x, y), 0x181828u) << x << ", " << y;
    // An assertion rather than an expectation: it stops at the first wrong pixel instead of
    // reporting up to 22 x 104 of them.
    for (UINT y = 360; y < 382; ++y)
        for (UINT x = 296; x < 400; ++x)
            ASSERT_EQ(shot.at(x, y), 0x181828u) << x << ", " << y;

    int off = 0;
    // Channels are made signed before subtracting, since an unsigned difference would wrap.
    // Against 0x181828, 0x18182B is within the tolerance, while 0x18182C differs by 4 in blue and
    // adds one. Alpha is left out.
    for (std::size_t i = 0; i < shot.pixels.size(); ++i)
        for (int shift : {0, 8, 16})
            off += std::abs(int((shot.pixels[i] >> shift) & 0xFF) - int((want.pixels[i] >> shift) & 0xFF)) > 3 ? 1 : 0;
    EXPECT_EQ(off, 0) << "channels more than 3 off the reference";
}

TEST_F(UiViewers, WrongCommandLinesAndBadFilesAreReported)
{
    // The layer is far larger than its 100 x 100 image: 144 million pixels. One flat colour under
    // rle keeps the file itself small.
    const psdgen::Bytes big = psdgen::write(psdgen::parseDescription(
        "image 100 100\nlayer big\n  rect 0 0 12000 12000\n  fill 10 20 30\n  compression rle\nend\n", "big.psdgen"));
    game.write("Media/ui/test/big.psd", std::string_view(reinterpret_cast<const char*>(big.data()), big.size()));
    const std::string folder = game.path().string();
    const std::string png = shotPath("x.png");
    EXPECT_EQ(runTool(&psdview::run, "psdview", {"--help"}).code, 0);
    EXPECT_EQ(runTool(&uiview::run, "uiview", {"--help"}).code, 0);
    // Only the start of the error is compared, so a message may stop before the part a test should
    // not pin, as the one for bad.psd does after its colon.
    struct Case {
        bool ui;
        std::vector<std::string> args;
        int code;
        std::string message; // the start of the error output
    };
    // Code 2 stands for a command line that cannot be used, including a folder without Media; code
    // 1 for a file that was not found or could not be read.
    const Case cases[] = {
        {false, {}, 2, "usage: psdview"},
        {false, {folder, "ui/test/menu.psd", "--shot"}, 2, "usage: psdview"},
        {false, {folder + "/none", "ui/test/menu.psd", "--shot", png}, 2, "psdview: \"" + folder + "/none\" has no Media"},
        {false, {folder, "ui/test/none.psd", "--shot", png}, 1, "psdview: File ui/test/none.psd not found"},
        {false, {folder, "ui/test/bad.psd", "--shot", png}, 1, "psdview: File ui/test/bad.psd: "},
        {true, {folder, "ui/test"}, 2, "usage: uiview"},
        {true, {folder, "ui/test", "menu.ui", "--frames", "0", "--shot", png}, 2, "uiview: --frames needs a count"},
        {true, {folder, "ui/test", "none.ui", "--shot", png}, 1, "uiview: File ui/test/none.ui not found"},
        {true, {folder, "ui/test", "bad.ui", "--shot", png}, 1, "uiview: File \"" + folder + "/Media/ui/test/bad.ui\", line 3, column 11 - No such control - \"nobody\""},
        // Text the reader takes whole but that shows nothing.
        {true, {folder, "ui/test", "loc.txt", "--shot", png}, 1, "uiview: File ui/test/loc.txt: not a UI description"},
        // A layer whose whole picture passes what one surface may hold.
        {false, {folder, "ui/test/big.psd", "--shot", png}, 1,
            "psdview: File " + folder + "/Media/ui/test/big.psd: layer of 12000x12000 pixels is too large"},
    };
    for (const Case& c : cases) {
        // The arguments are a vector here and runTool takes an initializer list, so the argument
        // array is built again, under the same rule: all words first, then the pointers.
        std::vector<std::string> words{c.ui ? "uiview" : "psdview"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<const char*> argv;
        for (const auto& w : words)
            argv.push_back(w.c_str());
        std::ostringstream out, err;
        const int code = c.ui ? uiview::run(int(argv.size()), argv.data(), out, err)
                              : psdview::run(int(argv.size()), argv.data(), out, err);
        EXPECT_EQ(code, c.code) << words.back() << ": " << err.str();
        EXPECT_EQ(err.str().substr(0, c.message.size()), c.message) << err.str();
        EXPECT_EQ(out.str(), "");
    }
    // The failing cases that name a picture all name this one, so a single check after the loop
    // shows that none of them left a file behind.
    EXPECT_FALSE(std::filesystem::exists(png));
}

} // namespace
