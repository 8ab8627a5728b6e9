// missioncheck against the game's start on the same game folders: each
// mistake an author may make in the files the start reads, put in a copy
// of the demo game, stops both the start (gamerun up to the start menu's
// main page) and missioncheck with the same message, naming the same file
// and line, or neither of them; a file both only note, both go on.
#include "support/TempDir.h"
#include "tools/gamerun/GameFolder.h"
#include "tools/menugen/MenuGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using gameruntest::readFile;

std::string demoFile(const std::string& relative) { return readFile(fs::path(BRAK_DEMO_DATA_DIR) / relative); }

// A picture of the demo menu as menugen makes it, its document changed first.
std::string menuPicture(const std::string& file, const std::function<void(psdgen::Document&)>& change)
{
    const fs::path layout = fs::path(BRAK_SOURCE_DIR) / "tools/menugen/startmenu.layout";
    for (menugen::Page& page : menugen::parseLayout(readFile(layout), layout.string())) {
        if (page.file != file)
            continue;
        change(page.document);
        const psdgen::Bytes bytes = psdgen::write(page.document);
        return std::string(bytes.begin(), bytes.end());
    }
    ADD_FAILURE() << file;
    return "";
}

// text with the first from replaced by to; from must be there.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The line (from 1) on which needle starts in text.
unsigned lineOf(const std::string& text, const std::string& needle)
{
    const auto at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    if (at == std::string::npos)
        return 0;
    return unsigned(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n') + 1);
}

// A file below the copy's "Media": its text, or none to leave it out.
struct CFile {
    std::string path;
    std::optional<std::string> text;
};

struct CMistake {
    const char* what;
    std::vector<CFile> files;
    // The end of the name of the file the error names ("" when both pass)
    // and the line it names there (0: none).
    std::string file;
    unsigned line = 0;
    // The start with its intro on (the copy's is off).
    bool intro = false;
    // The name the first package is given instead of "data0000.bpk".
    const char* firstPackage = nullptr;
    // With no file: a note both say and go on (gamerun, which fails a run
    // that adds a line to the error log, ends with 1).
    const char* note = nullptr;
};

// Whether message names file (the end of its name) at line: "<file>", line
// <line>, or an effect's "<file>" (<line>,<column>).
bool namesFileAndLine(const std::string& message, const std::string& file, unsigned line)
{
    if (line == 0)
        return message.find(file) != std::string::npos;
    if (message.find(file + "\" (" + std::to_string(line) + ",") != std::string::npos)
        return true;
    const std::string at = file + "\", line " + std::to_string(line);
    for (auto found = message.find(at); found != std::string::npos; found = message.find(at, found + 1)) {
        const std::size_t next = found + at.size();
        if (next == message.size() || !std::isdigit(static_cast<unsigned char>(message[next])))
            return true;
    }
    return false;
}

// The error of a missioncheck run: its last line without the tool's name.
std::string missioncheckError(const std::string& err)
{
    std::string last = err;
    while (!last.empty() && last.back() == '\n')
        last.pop_back();
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    const std::string prefix = "missioncheck: ";
    return last.rfind(prefix, 0) == 0 ? last.substr(prefix.size()) : last;
}

// The table in parts, each a CTest entry of its own: every row starts the
// game.
class MissionCheck : public testing::TestWithParam<const char*> {};

TEST_P(MissionCheck, RefusesWhatTheStartRefusesNamingTheSameFileAndLine)
{
    const std::string tree = "demo1 { 0 demo1 }\n";
    const std::string lists = "demo1\n{\n    availableCrafts { demo_fighter demo_jet }\n}\n";
    const std::string texts = demoFile("locale/Missions2.txt");
    const std::string names = demoFile("locale/Assets.txt");
    const std::string scores = demoFile("scenario/scoresDesc.txt");
    const std::string splash = "menu\n{\n    \"menu_dawn.tga\"\n}\ndefault\n{\n    \"menu_dawn.tga\"\n}\n";
    const std::string jet = readFile(fs::path(BRAK_GAME_DIR) / "Media/Models/Aircrafts/demo_jet.scn");
    ASSERT_GT(jet.size(), 200u);
    const std::string map = readFile(fs::path(BRAK_GAME_DIR) / "Media/ui/startmenu/maps/demo1.psd");
    ASSERT_GT(map.size(), 100u);
    const std::string aircraft = demoFile("scenario/aircrafts.txt");
    const std::string enemy = aircraft.substr(aircraft.find("demo_enemy\n"),
                                              aircraft.find("\n}\n", aircraft.find("demo_enemy\n")) + 3 -
                                                  aircraft.find("demo_enemy\n"));
    const std::string ghosts = aircraft + replaced(enemy, "demo_enemy", "demo_ghost");
    const std::string gallery = demoFile("scenario/gallery_objs.txt");
    const std::string descriptions = demoFile("locale/Gallery.txt");
    const std::string controls = demoFile("locale/Controls.txt");
    const std::string strings = demoFile("locale/strings.txt");
    const std::string loading = demoFile("ui/intro/splash.txt");
    const std::string treeFile = "scenario/missions/missionTree.txt";
    const std::string textsFile = "Locale/Missions2.txt";
    const std::string listsFile = "scenario/campaign.txt";
    const std::string layoutFile = "ui/startmenu/startmenu.ui";
    const std::string layout = demoFile(layoutFile);
    const std::string background = readFile(fs::path(BRAK_GAME_DIR) / "Media/ui/startmenu/background.psd");
    ASSERT_GT(background.size(), 1000u);
    // The demo's background with its first layer in a compression no texture takes.
    const std::string badLayer = menuPicture("background.psd", [](psdgen::Document& d) {
        ASSERT_FALSE(d.layers.empty());
        ASSERT_FALSE(d.layers[0].text);
        d.layers[0].channels.at(0).compression = 2;
    });
    const std::string localized = "loadLocalize \"texts.txt\"\n" + layout;
    const std::map<std::string, std::vector<CMistake>> parts = {
      // Read by the program's start before the menu.
      {"program",
       {
        {"none", {}, ""},
        {"the locale's settings with a section for the character set",
         {{"locale/settings.txt", "charset { ansi }\n"}}, "locale/settings.txt", 1},
        {"the program's texts without the window's title",
         {{"locale/strings.txt", replaced(strings, "AppTitle ", "AppTitel ")}}, "locale/strings.txt"},
        {"the program's texts with a stray brace", {{"locale/strings.txt", "}\n" + strings}}, "locale/strings.txt", 1},
        // The game mounts its packages up to the first number missing.
        {"the first package numbered one", {}, "locale/settings.txt", 0, false, "data0001.bpk"},
        {"the loading screen naming a bar picture the folder lacks",
         {{"ui/intro/splash.txt", replaced(loading, "\"progress.tga\"", "\"no_such.tga\"")}}, "ui/intro/splash.txt",
         lineOf(loading, "progress.tga")},
       }},
      // The loading pictures' sets, the tables, the intro's name.
      {"tables",
       {
        {"a mission's loading pictures naming one the folder lacks",
         {{"ui/intro/splash_set.txt", splash + "demo1\n{\n    \"no_such.tga\"\n}\n"}}, "ui/intro/splash_set.txt", 11},
        {"a mission's scoring that is no number",
         {{"scenario/scoresDesc.txt", replaced(scores, "initialScores 100", "initialScores lots")}},
         "scenario/scoresDesc.txt", lineOf(scores, "demo1 = _default")},
        {"the scoring rules without a type an aircraft of the tables scores as",
         {{"scenario/scoresDesc.txt", replaced(scores, "bomber = fighter", "bomb = fighter")}},
         "scenario/aircrafts.txt", 33},
        {"the intro's name in a section", {{"Locale/video.txt", "filename { \"video/intro.wmv\" }\n"}},
         "Locale/video.txt", 1, true},
        {"a mission's ordnance cap that is no number",
         {{"scenario/missions/weaponLimits.txt", "demo1 { bombs many }\n"}}, "scenario/missions/weaponLimits.txt", 1},
       }},
      // The menu's set-up: the tree and the missions' texts.
      {"missions",
       {
        {"a second mission without pictures of its own",
         {{treeFile, "demo1 { 0 demo2 }\ndemo2 { 0 demo1 }\n"},
          {textsFile, texts + "demo2 { ShortTitle \"a\" Title \"b\" Weather \"c\" Objective \"d\" Briefing \"e\" "
                              "Diary \"f\" }\n"},
          {listsFile, lists + "demo2 { availableCrafts { demo_fighter } }\n"}},
         ""},
        {"a tree cut inside a group", {{treeFile, "demo1 { 0 de"}}, treeFile, 1},
        {"a tree without a mission", {{treeFile, "// none\n"}}, treeFile, 2},
        {"aircraft names with a stray brace", {{"Locale/Assets.txt", "}\n" + names}}, "Locale/Assets.txt", 1},
        {"a mission's texts without the weather",
         {{textsFile, replaced(texts, "    Weather \"Clear", "    Wether \"Clear")}}, textsFile,
         lineOf(texts, "\ndemo1\n") + 1},
        {"a mission of the tree without texts", {{treeFile, "demo1 { 0 demo2 }\n"}}, treeFile, 1},
        {"no diary before the first mission",
         {{textsFile, replaced(texts, "    Diary \"The squadron has just", "    Dairy \"The squadron has just")}},
         textsFile, lineOf(texts, "\nmission0\n") + 1},
       }},
      // The aircraft lists.
      {"aircraft_lists",
       {
        {"a mission of the tree without its aircraft list",
         {{listsFile, "demo2 { availableCrafts { demo_fighter } }\n"}}, treeFile, 1},
        {"the tree's mission's list in other letters", {{listsFile, replaced(lists, "demo1", "DEMO1")}}, listsFile, 1},
        {"an aircraft with no model after the tree's list",
         {{listsFile, lists + "extra\n{\n    availableCrafts { no_such_plane }\n}\n"}}, listsFile, 7},
        {"a list after the tree's left open", {{listsFile, lists + "extra\n{\n    availableCrafts { demo_fighter }\n"}},
         listsFile, 6},
        {"an aircraft without its name", {{listsFile, replaced(lists, "demo_jet", "demo_jEt")}}, listsFile, 3},
        {"an aircraft whose model does not read",
         {{listsFile, lists + "extra { availableCrafts { broken } }\n"},
          {"Locale/Assets.txt", names + "\"models/aircrafts/broken.scn\" \"Broken\"\n"},
          {"Models/Aircrafts/broken.scn", jet.substr(0, 200)}},
         "models/aircrafts/broken.scn"},
       }},
      // The gallery: its texts, the difficulty names, the models and their names.
      {"gallery",
       {
        {"gallery texts with a stray brace", {{"Locale/Gallery.txt", descriptions + "}\n"}}, "Locale/Gallery.txt",
         lineOf(descriptions + "}\n", "\n}\n") + 1},
        {"gallery texts with an open quote", {{"Locale/Gallery.txt", descriptions + "\"models/x.scn\" \"open\n"}},
         "Locale/Gallery.txt", lineOf(descriptions + "\"models/x.scn", "\"models/x.scn")},
        {"no difficulty name \"Normal\" in the program's texts",
         {{"locale/strings.txt", replaced(strings, "\nNormal ", "\nNormaal ")}}, "locale/strings.txt"},
        {"an aircraft of the table in no list and without a model", {{"scenario/aircrafts.txt", ghosts}},
         "scenario/aircrafts.txt", lineOf(ghosts, "demo_ghost")},
        {"an aircraft of the table in no list whose model does not read",
         {{"scenario/aircrafts.txt", ghosts},
          {"Locale/Assets.txt", names + "\"models/aircrafts/demo_ghost.scn\" \"Ghost\"\n"},
          {"Models/Aircrafts/demo_ghost.scn", jet.substr(0, 200)}},
         "models/aircrafts/demo_ghost.scn"},
        {"an aircraft in no list without its name",
         {{"Locale/Assets.txt", replaced(names, "\"models/aircrafts/demo_enemy.scn\" \"Enemy fighter\"\n", "")}},
         "scenario/aircrafts.txt", lineOf(aircraft, "demo_enemy")},
        {"a gallery object without its name",
         {{"Locale/Assets.txt", replaced(names, "\"models/ships/gunboat.scn\" \"Gunboat\"\n", "")}},
         "scenario/gallery_objs.txt", lineOf(gallery, "gunboat")},
       }},
      // Names that a quote runs on, the gallery's objects, the control names.
      {"names_and_controls",
       {
        {"aircraft names with an open quote on the last line",
         {{"Locale/Assets.txt", replaced(names, "\"Transport ship\"", "\"Transport ship")}}, "Locale/Assets.txt",
         lineOf(names, "\"Transport ship")},
        // The name runs on to the next quote: the next object has none.
        {"aircraft names with an open quote before the last line",
         {{"Locale/Assets.txt", replaced(names, "\"Gunboat\"", "\"Gunboat")}}, "scenario/gallery_objs.txt",
         lineOf(gallery, "transport")},
        {"the gallery's objects left open", {{"scenario/gallery_objs.txt", gallery + "{\n"}},
         "scenario/gallery_objs.txt", lineOf(gallery + "{", "{")},
        {"the gallery's objects with an open quote",
         {{"scenario/gallery_objs.txt", replaced(gallery, "transport.scn\"", "transport.scn")}},
         "scenario/gallery_objs.txt", lineOf(gallery, "transport")},
        {"a section in the control names", {{"Locale/Controls.txt", replaced(controls, "up \"Nose down\"", "up { \"Nose down\" }")}},
         "Locale/Controls.txt", lineOf(controls, "up \"Nose down\"")},
        {"a control action without its name", {{"Locale/Controls.txt", controls + "spare\n"}}, "Locale/Controls.txt",
         lineOf(controls + "spare\n.", "\n.") + 1},
       }},
      // The pictures of the tree's groups.
      {"pictures",
       {
        {"the first mission's map cut short", {{"ui/startmenu/maps/demo1.psd", map.substr(0, 100)}},
         "ui/startmenu/maps/demo1.psd"},
        {"the first mission without its campaign picture", {{"ui/startmenu/s_shots/demo1.psd", std::nullopt}},
         treeFile, 1},
        {"the first mission's map with a layer no texture takes", {{"ui/startmenu/maps/demo1.psd", badLayer}},
         "ui/startmenu/maps/demo1.psd"},
       }},
      // The menu's layout: each statement of the loader, then the pages and
      // controls the menu binds.
      {"layout",
       {
        {"the layout with a stray brace", {{layoutFile, "}\n" + layout}}, layoutFile, 1},
        {"a page's picture the folder lacks",
         {{layoutFile, replaced(layout, "psd \"page_craft.psd\"", "psd \"page_kraft.psd\"")}}, layoutFile,
         lineOf(layout, "psd \"page_craft.psd\"")},
        {"a click on a button the picture lacks",
         {{layoutFile, replaced(layout, "onClick pilot goMenu", "onClick pilott goMenu")}}, layoutFile,
         lineOf(layout, "onClick pilot goMenu")},
        {"an action naming no page",
         {{layoutFile, replaced(layout, "goMenu credits", "goMenu kredits")}}, layoutFile,
         lineOf(layout, "goMenu credits")},
        {"a page under a misspelt word",
         {{layoutFile, replaced(layout, "uiobject page_gallery", "uiobjekt page_gallery")}}, layoutFile,
         lineOf(layout, "uiobject page_gallery")},
        {"a misspelt word without a block",
         {{layoutFile, replaced(layout, "    hidden\n    psd \"popup_quit.psd\"", "    hiden\n    psd \"popup_quit.psd\"")}},
         layoutFile, lineOf(layout, "    hidden\n    psd \"popup_quit.psd\"")},
        {"a widget's setting that is no number",
         {{layoutFile, replaced(layout, "scrollTable pilots { columns 1", "scrollTable pilots { columns one")}},
         layoutFile, lineOf(layout, "scrollTable pilots { columns 1")},
        {"the debriefing page under another name",
         {{layoutFile, replaced(layout, "uiobject page_debrief", "uiobject page_debrif")}}, layoutFile},
        // The page is named where it is described.
        {"a control the menu binds left out",
         {{layoutFile, replaced(layout, "        scrollTable hiscore { columns 2 rowOffset 28 visibleRows 8 }\n", "")}},
         layoutFile, lineOf(layout, "uiobject page_pilot")},
       }},
      // What the layout binds: its pictures, their effect, its translations;
      // the menu's sounds.
      {"layout_files",
       {
        {"the background cut to half",
         {{"ui/startmenu/background.psd", background.substr(0, background.size() / 2)}},
         "ui/startmenu/background.psd"},
        {"the main page's picture empty", {{"ui/startmenu/page_main.psd", ""}}, "ui/startmenu/page_main.psd"},
        {"the background with a layer no texture takes", {{"ui/startmenu/background.psd", badLayer}},
         "ui/startmenu/background.psd"},
        {"the credits' picture without its scrolling text",
         {{"ui/startmenu/credits.psd", menuPicture("credits.psd", [](psdgen::Document& d) {
               std::erase_if(d.layers, [](const psdgen::Layer& layer) { return layer.name == "text1"; });
           })}},
         layoutFile, lineOf(layout, "uiobject credits")},
        {"the pictures' effect with a mistake", {{"Shaders/ui.fx", "technique t {}\nnonsense\n"}}, "Shaders/ui.fx", 2},
        {"translations with a stray brace", {{layoutFile, localized}, {"ui/startmenu/texts.txt", "\n}\n"}},
         "ui/startmenu/texts.txt", 2},
        {"translations the folder lacks", {{layoutFile, localized}}, ""},
        {"a menu sound that does not read", {{"Sounds/menu/click.wav", std::string("RIFF\4\0\0\0WAVE", 12)}}, "", 0,
         false, nullptr, "click.wav': no format chunk; the menu plays no sound in its place"},
       }},
    };
    const auto part = parts.find(GetParam());
    ASSERT_NE(part, parts.end());
    for (const CMistake& m : part->second) {
        SCOPED_TRACE(m.what);
        testsupport::TempDir dir;
        const fs::path game = dir.path() / "game";
        gameruntest::makeGame(game);
        for (const CFile& file : m.files) {
            const fs::path path = gameruntest::ownMediaFile(game, file.path);
            if (file.text)
                std::ofstream(path, std::ios::binary) << *file.text;
        }
        if (m.firstPackage)
            fs::rename(game / "data0000.bpk", game / m.firstPackage);
        if (m.intro)
            std::ofstream(game / "Storage/global.txt") << "Program { ShowIntro true }\n";
        std::ofstream(dir.path() / "script.txt") << "waitfor page_main\n";
        const gameruntest::CRun start = gameruntest::runGamerun(
            {game.string(), "--script", (dir.path() / "script.txt").string(), "--out-dir", dir.path().string()},
            dir.path());
        const gameruntest::CRun check =
            gameruntest::runProgram(BRAK_MISSIONCHECK, {game.string(), "scenario/missions/demo1.txt"}, dir.path());
        const int status = m.file.empty() ? 0 : 1;
        EXPECT_EQ(start.status, m.note ? 1 : status) << start.err;
        EXPECT_EQ(check.status, status) << check.err;
        if (m.note) {
            EXPECT_NE(start.err.find(m.note), std::string::npos) << start.err;
            EXPECT_NE(check.err.find(m.note), std::string::npos) << check.err;
        }
        if (m.file.empty())
            continue;
        const std::string error = missioncheckError(check.err);
        EXPECT_TRUE(namesFileAndLine(error, m.file, m.line)) << error;
        // The start's report holds the same message.
        EXPECT_NE(start.err.find(error), std::string::npos) << error << "\n" << start.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, MissionCheck, testing::Values("program", "tables", "missions", "aircraft_lists", "gallery",
                                                                 "names_and_controls", "pictures", "layout",
                                                                 "layout_files"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
