/*
 * Sends damaged and unusual layered image files through reading, checking and decoding, and
 * compares the error texts. loadAndDecode reduces a whole run to one string, empty on success, and
 * relies on fatal errors being thrown as uitest::CFatal. The generator's two file sets supply the
 * bytes, and maps from file name to message hold the expected results. The last test looks at the
 * default report instead: it swaps the error and message box handlers, reads a bad file and puts
 * the handlers back before it asserts anything.
 */
#include "UiFixture.h"

#include "engine/ui/image/FatalFileError.h"
#include "platform/win32/System.h"
#include "tools/psdgen/Fixtures.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using LayeredImageErrors = uitest::UiTest;

// Reads the file, then checks and decodes every layer as the device would.
std::string loadAndDecode(const psdgen::Bytes& bytes, std::string& decodedLayers)
{
    try {
        Brak::CRefPtr<Brak::JScene> scene;
        Brak::loadLayeredImage(scene, Brak::CRefPtr<JMappedMemory>(new psdgen::JByteBlock(bytes, uitest::fileName)));
        for (const auto& [key, node] : scene->namedNodes) {
            auto* sheet = dynamic_cast<Brak::JPictureSheet*>(node.get());
            auto* image = sheet ? dynamic_cast<Brak::JPSDLayerImage*>(sheet->getImage().get()) : nullptr;
            // A layer can be found under its short name as well as under the "Layers\\" key, so
            // the prefix keeps it from being decoded twice. Nodes without a JPSDLayerImage are
            // passed over.
            if (!image || key.rfind("Layers\\", 0) != 0)
                continue;
            // Runs before decode, so a layer whose data is rejected does not reach the decoder and
            // is not added to decodedLayers.
            image->checkData();
            // Guard bytes around a destination with a wider pitch.
            const std::size_t pitch = std::size_t(image->width) * 4 + 8;
            // A 32 x 16 layer gets a pitch of 136 and 18 rows; the first and last rows are guards.
            std::vector<std::uint8_t> bits(pitch * std::size_t(image->height + 2), 0xCD);
            image->decode(bits.data() + pitch, std::ptrdiff_t(pitch));
            for (std::size_t y = 0; y < std::size_t(image->height + 2); ++y) {
                for (std::size_t x = 0; x < pitch; ++x) {
                    const bool inside = y >= 1 && y <= std::size_t(image->height) && x < std::size_t(image->width) * 4;
                    // This text matches none of the expected messages, so the calling test fails
                    // and shows the layer's key.
                    if (!inside && bits[y * pitch + x] != 0xCD)
                        return "decoder wrote outside its destination in " + key;
                }
            }
            decodedLayers += key + ";";
        }
    } catch (const uitest::CFatal& e) {
        // Layers finished before the throw remain listed in decodedLayers.
        return e.what();
    }
    return "";
}

TEST_F(LayeredImageErrors, EveryMessageByteForByte)
{
    // Bytes that cannot be printed appear as a backslash, x and two hex digits, four visible
    // characters for one byte. The doubled backslashes in these literals stand for single ones in
    // the message.
    const std::map<std::string, std::string> expected = {
        {"bad_signature.psd", "File ui/menu.psd: invalid PSD signature 8BPX (not 8BPS)"},
        {"zero_byte_signature.psd", "File ui/menu.psd: invalid PSD signature 8BP\\x00 (not 8BPS)"},
        {"bad_version.psd", "File ui/menu.psd: invalid PSD version 2 (not 1)"},
        {"bad_depth.psd", "File ui/menu.psd: invalid PSD depth 16 (not 8-bit)"},
        {"bad_mode.psd", "File ui/menu.psd: invalid PSD mode 4 (not RGB)"},
        {"bad_resource_signature.psd", "File ui/menu.psd: invalid OSType signature MeSa (not 8BIM)"},
        {"five_channels.psd", "File ui/menu.psd: don't supports more then 4 layer channels"},
        {"bad_blend_signature.psd", "File ui/menu.psd: invalid BlendMode signature 8BIX (not 8BIM)"},
        {"layer_mask.psd", "File ui/menu.psd: don't supports layer masks"},
        {"bad_blend_key.psd", "File ui/menu.psd, layer top: invalid BlendMode key scrn"},
        {"bad_tag_signature.psd", "File ui/menu.psd: invalid additional data tag signature 8BIX (not 8BIM)"},
        {"face_mark.psd", "File ui/menu.psd, layer label: face mark binding error"},
        {"line_alignment.psd", "File ui/menu.psd, layer label: unknown line alignment 3"},
        {"style_mark.psd", "File ui/menu.psd, layer label: style mark binding error"},
        {"color_space.psd", "File ui/menu.psd, layer label: invalid color space 5 (neither 0-RGB, nor 1,2-HSB)"},
        {"faux_style_mark.psd", "File ui/menu.psd, layer label: style mark binding error (faux table)"},
        {"compression.psd", "File ui/menu.psd: invalid layer compression 2 (not 0/1)"},
        {"escape_signature.psd", "File ui/menu.psd: invalid PSD signature \\x1B[2J (not 8BPS)"},
        {"escape_layer_name.psd", "File ui/menu.psd, layer \\x1B]0;x\\x07: invalid BlendMode key \\x1B[0m"},
    };
    const auto files = psdgen::messageFiles();
    // Together with the name lookup in the loop, this catches a generated file that has no
    // expected message.
    ASSERT_EQ(files.size(), expected.size());
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        std::string decoded;
        // Stops before at() would throw for an unknown name; the trace above tells which file it
        // was.
        ASSERT_TRUE(expected.count(name));
        EXPECT_EQ(loadAndDecode(bytes, decoded), expected.at(name));
    }
}

TEST_F(LayeredImageErrors, RobustnessFilesStopCleanlyOrLoad)
{
    // The offset comes last in the message, so comparing just this prefix leaves the offset open.
    const std::string end = "File ui/menu.psd: unexpected end of data at offset ";
    // Exact messages; the other truncations end in the end-of-data message.
    const std::map<std::string, std::string> expected = {
        {"truncated_3.psd", end + "0"},
        {"truncated_20.psd", end + "18"},
        {"path_27_bytes.psd", ""},
        {"no_lyid.psd", ""},
        {"rle_overrun.psd", ""},
        {"short_channel.psd", "File ui/menu.psd: layer data too short for 32x16"},
        {"too_wide.psd", "File ui/menu.psd, layer top: layer too large (30001x8)"},
        // The fourth promised record starts in the channel data: its four
        // bytes show escaped.
        {"many_layers_promised.psd", "File ui/menu.psd: invalid BlendMode signature \\x00\\x02\\x00\\x02 (not 8BIM)"},
    };
    for (const auto& [name, bytes] : psdgen::robustnessFiles()) {
        SCOPED_TRACE(name);
        std::string decoded;
        const std::string error = loadAndDecode(bytes, decoded);
        // Files listed in the map are compared in full. The others must fail with the end-of-data
        // message: an empty error would not match the prefix.
        if (const auto it = expected.find(name); it != expected.end())
            EXPECT_EQ(error, it->second);
        else
            EXPECT_EQ(error.substr(0, end.size()), end);
        // These three files must load without an error and also have both layers pass the check
        // and the decoder.
        if (name == "no_lyid.psd" || name == "rle_overrun.psd" || name == "path_27_bytes.psd") {
            EXPECT_EQ(decoded, "Layers\\base;Layers\\top;");
        }
    }
}

TEST_F(LayeredImageErrors, TwentySevenBytePathKeepsItsRecordAndTheResourcesAfterIt)
{
    for (const auto& [name, bytes] : psdgen::robustnessFiles()) {
        if (name != "path_27_bytes.psd")
            continue;
        Brak::CRefPtr<Brak::JScene> scene = read(bytes);
        auto* path = dynamic_cast<Brak::JPSDPath*>(node(*scene, "Pathes\\odd"));
        ASSERT_TRUE(path);
        // A path record takes 26 bytes, so 27 bytes hold one whole record and one byte over. The
        // extra byte must neither add a subpath nor cost the first one.
        EXPECT_EQ(path->getSubpaths().size(), 1u);
        // Found only if the reader continues at the right place after the resource of odd length.
        EXPECT_TRUE(node(*scene, "Pathes\\base"));
    }
}

// The default report shows its box, then unwinds with the report, for the
// application main to log it and end the program in order with code 3:
// nothing exits from under the frame that read the file.
TEST_F(LayeredImageErrors, DefaultReportShowsTheBoxThenThrowsTheReport)
{
    psdgen::Document d = psdgen::smallDocument();
    d.depth = 16;
    const psdgen::Bytes bytes = psdgen::write(d);
    std::vector<std::pair<std::string, std::string>> boxes;
    // The lambda holds a reference to boxes, so it must be removed before that vector goes out of
    // scope. Returning IDOK answers the box without a user.
    platform::setMessageBoxHandler([&boxes](const std::string& text, const std::string& caption, UINT) {
        boxes.emplace_back(caption, text);
        return IDOK;
    });
    // A null handler selects the default report, which throws CFatalFileError and not the
    // fixture's CFatal.
    Brak::UI::setFatalFileErrorHandler(nullptr);
    std::string thrown;
    try {
        read(bytes);
    } catch (const Brak::UI::CFatalFileError& e) {
        thrown = e.what();
    }
    // Both handlers go back before the assertions, because a failing ASSERT leaves the test at
    // once and would carry the changed handlers into later tests.
    Brak::UI::setFatalFileErrorHandler(&uitest::throwFatal);
    platform::setMessageBoxHandler({});
    const std::string message = "File ui/menu.psd: invalid PSD depth 16 (not 8-bit)";
    EXPECT_EQ(thrown, message);
    ASSERT_EQ(boxes.size(), 1u);
    // The pairs hold caption, then text, the reverse of the handler's argument order.
    EXPECT_EQ(boxes[0].first, "Fatal application error!");
    EXPECT_EQ(boxes[0].second, message);
}

} // namespace
