// Bytes of a file quoted in an error message (a signature, a word, a name)
// reach it escaped: a garbled or crafted file sends no control character to
// the terminal or the error log. Every reader has a fuzz target; the table
// below gives each the error path its message takes, and each path is run
// with a file that carries control sequences where the message quotes it.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "game/objects/pilots/Maneuvers.h"
#include "platform/com/ComSupport.h"
#include "platform/d3dx9/DdsReader.h"
#include "platform/d3dx9/EffectParser.h"
#include "platform/d3dx9/EffectPreprocessor.h"
#include "platform/dsound/WaveReader.h"
#include "platform/win32/PrintableText.h"
#include "tools/psdgen/ByteBlock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What a crafted file carries: a terminal title, a clear screen, a bell.
const std::string hostile = "\x1b]0;owned\x07\x1b[2J";

// The fuzz targets, named after their readers.
std::set<std::string> fuzzTargets()
{
    const fs::path folder = fs::path(BRAK_DEMO_DATA_DIR).parent_path().parent_path() / "fuzz";
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".cpp")
            names.insert(entry.path().stem().string());
    return names;
}

// The error path each reader's messages take, by its fuzz target. "text":
// the structured text reader's errors, which every description reader
// raises through; "file name only": the reader quotes no byte of its file,
// only the name it was given.
const std::map<std::string, std::string> readerPaths = {
    {"aircraft_table", "text"}, {"building_section", "text"}, {"campaign_files", "text"},
    {"collision_data", "file name only"}, {"control_file", "text"}, {"craft_lists", "text"},
    {"dds", "dds name"}, {"dxfile", "file name only"}, {"effect_text", "effect"},
    {"equipment_table", "text"}, {"flight_files", "text"}, {"formula_text", "text"},
    {"hud_formats", "file name only"}, {"hud_strings", "text"}, {"images", "file name only"},
    {"layered_image", "layered image"}, {"loading_screen", "text"}, {"locale_strings", "text"},
    {"maneuvers", "maneuvers"}, {"mapped_windows", "file name only"}, {"material2_description", "text"},
    {"material_description", "text"}, {"menu_texts", "text"}, {"mission_blocks", "text"},
    {"mission_file", "text"}, {"model_group_block", "file name only"}, {"object_descriptions", "text"},
    // The signature of a package is escaped by the package's own rule
    // (quotes and backslashes too), checked byte for byte in its tests.
    {"package_reader", "file name only"}, {"particle_description", "text"}, {"pilot_section", "text"},
    {"player_files", "text"}, {"preanimated_table", "text"}, {"scene_reader", "resource name"},
    {"scores_description", "text"}, {"skin_block", "file name only"}, {"sound_table", "text"},
    {"star_catalogue", "file name only"}, {"start_menu", "text"}, {"structured_text", "text"},
    {"terrain_maps", "file name only"}, {"terrain_roads", "text"}, {"terrain_surfaces", "text"},
    {"terrain_water", "text"}, {"ui_description", "text"}, {"vehicle_section", "text"},
    {"vehicle_table", "text"}, {"vessel_section", "text"}, {"wave_reader", "wave name"}, {"weather", "text"},
};

std::string messageOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    } catch (const Brak::UI::CFatalFileError& e) {
        return e.what();
    } catch (const _com_error& e) {
        return e.Description();
    }
    return "(no error)";
}

void throwFatal(const std::string& text) { throw Brak::UI::CFatalFileError(text); }

// Each path run with a hostile file: the message it gives.
const std::map<std::string, std::function<std::string(const fs::path& folder)>> paths = {
    {"text",
     [](const fs::path&) {
         // A word where a key stands, in a file whose name is hostile too.
         const std::string text = hostile + " 5\n";
         return messageOf([&] {
             CStructuredDataText reader(
                 new psdgen::JByteBlock(std::vector<std::uint8_t>(text.begin(), text.end()), "ui/" + hostile + ".txt"));
             reader.expectKeyword("count");
         });
     }},
    {"maneuvers",
     [](const fs::path& folder) {
         fs::create_directories(folder / "Scenario");
         std::ofstream(folder / "Scenario/maneuvers.txt") << "maneuver weave\n{\n    ud&" << hostile << "\n}\n";
         Brak::mountResourceComponent(folder.string().c_str());
         return messageOf([] { loadManeuvers(); });
     }},
    {"layered image",
     [](const fs::path&) {
         std::vector<std::uint8_t> bytes(hostile.begin(), hostile.end());
         bytes.resize(64);
         const auto previous = Brak::UI::setFatalFileErrorHandler(&throwFatal);
         const std::string message = messageOf([&] {
             Brak::CRefPtr<Brak::JScene> scene;
             Brak::loadLayeredImage(scene, Brak::CRefPtr<JMappedMemory>(new psdgen::JByteBlock(bytes, "ui/menu.psd")));
         });
         Brak::UI::setFatalFileErrorHandler(previous);
         return message;
     }},
    {"effect",
     [](const fs::path&) {
         // A file name the preprocessor quotes, a string the parser quotes.
         std::string errors;
         for (const std::string& text : {"#include \"" + hostile + "\"\n",
                  "technique t { pass p { \"" + hostile + "\" } }\n"}) {
             Brak::d3dx9::fx::Preprocessed pre;
             Brak::d3dx9::fx::Effect effect;
             if (Brak::d3dx9::fx::preprocess(text, nullptr, nullptr, pre, errors))
                 Brak::d3dx9::fx::parseEffect(pre, effect, errors);
         }
         return errors;
     }},
    {"resource name",
     [](const fs::path&) {
         return messageOf([] {
             Brak::CRefPtr<JMappedMemory> file;
             Brak::openResourceFile(file, "Models/" + hostile + ".scn", nullptr);
         });
     }},
    {"wave name",
     [](const fs::path&) {
         const std::string bytes = "RIFX";
         return messageOf([&] { Brak::dsound::readWave(bytes.data(), bytes.size(), hostile + ".wav"); });
     }},
    {"dds name",
     [](const fs::path&) {
         std::string error;
         Brak::d3dx9::DdsImage image;
         const std::string bytes = "DDS ";
         Brak::d3dx9::readDds(bytes.data(), bytes.size(), hostile + ".dds", image, &error);
         return error;
     }},
};

TEST(FileBytesInMessages, EveryReaderHasItsErrorPathInTheTable)
{
    const std::set<std::string> targets = fuzzTargets();
    ASSERT_FALSE(targets.empty());
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const auto it = readerPaths.find(target);
        ASSERT_NE(it, readerPaths.end()) << "a reader without a row: which of its messages quote its file?";
        EXPECT_TRUE(it->second == "file name only" || paths.count(it->second)) << it->second;
    }
    for (const auto& [target, path] : readerPaths)
        EXPECT_TRUE(targets.count(target)) << target << ": no such fuzz target";
}

TEST(FileBytesInMessages, NoControlByteOfAFileReachesItsMessage)
{
    const fs::path folder = fs::temp_directory_path() / ("brak-file-bytes-" + std::to_string(::getpid()));
    for (const auto& [name, run] : paths) {
        SCOPED_TRACE(name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string message = run(folder);
        // Quoted, escaped: the bytes show (a signature its first four), none
        // acts.
        EXPECT_NE(message.find("\\x1B]0;"), std::string::npos) << message;
        std::string controls;
        for (const char c : message)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F)
                controls += platform::printableText(std::string(1, c));
        EXPECT_EQ(controls, "") << message;
        EXPECT_EQ(platform::printableLines(message), message);
        unloadManeuvers();
        Brak::shutdownResourceSystem();
    }
    fs::remove_all(folder);
}

} // namespace
