// The demo start menu in a scratch game folder: the layered images menugen
// makes from the demo layout, the demo's "startmenu.ui", locale tables and
// mission tree, a "Storage" in the same folder; the real JStartMenu2 as the
// scene root, driven frame by frame by the scripted input and clicked by
// control name. A recording music manager stands in for the sound device
// and a fake flight start records the pilot number.
#pragma once

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIRoot.h"
#include "engine/ui/widgets/InputLine.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/ui/widgets/Widgets.h"
#include "game/frontend/menu/MenuSounds.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PilotSettings.h"
#include "game/frontend/menu/StartMenu.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/settings/GameSettings.h"
#include "game/support/RecordingMusicManager.h"
#include "support/ScriptedInput.h"
#include "support/TempDir.h"
#include "tools/gamerun/Script.h"
#include "tools/menugen/MenuGen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace menutest {

inline std::string readSource(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string demoFile(const std::string& name) { return readSource(std::string(BRAK_DEMO_DATA_DIR) + "/" + name); }

// The demo menu's images, made once per run.
inline const std::map<std::string, std::string>& menuImages()
{
    static const std::map<std::string, std::string> images = [] {
        const std::string layout = std::string(BRAK_DEMO_DATA_DIR) + "/../../tools/menugen/startmenu.layout";
        std::map<std::string, std::string> out;
        for (const menugen::Page& page : menugen::parseLayout(readSource(layout), layout)) {
            const psdgen::Bytes bytes = psdgen::write(page.document);
            out[page.file].assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        return out;
    }();
    return images;
}

class CFatal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline std::vector<int>& startedFlights()
{
    static std::vector<int> flights;
    return flights;
}

inline void recordFlight(int pilotNumber) { startedFlights().push_back(pilotNumber); }

class StartMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAll();
        for (const auto& [file, bytes] : menuImages())
            dir.write("ui/startmenu/" + file, bytes);
        dir.write("ui/startmenu/startmenu.ui", demoFile("ui/startmenu/startmenu.ui"));
        for (const char* name : {"Assets.txt", "Missions2.txt", "Gallery.txt", "Controls.txt"})
            dir.write(std::string("Locale/") + name, demoFile(std::string("locale/") + name));
        dir.write("scenario/missions/missionTree.txt", demoFile("scenario/missions/missionTree.txt"));
        dir.write("Shaders/ui.fx", "technique t {}");
        writeFiles();
        Brak::registerRenderSceneTypes();
        Brak::UI::installLayeredImageLoader();
        Brak::UI::registerWidgets();
        // The built demo game's models, for the aircraft pages' viewers.
        const std::filesystem::path game(BRAK_GAME_DIR);
        ASSERT_TRUE(std::filesystem::is_directory(game / "Media" / "Models")) << "the demo game folder is not built";
        if (!std::filesystem::exists(dir.path() / "Models"))
            std::filesystem::create_directory_symlink(game / "Media" / "Models", dir.path() / "Models");
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        // Behind the scratch folder, the demo game's package: the aircraft
        // and gallery tables.
        ASSERT_TRUE(Brak::mountResourceComponent((game / "data*.bpk").string().c_str()));
        Brak::setStorageFolder(dir.path().string());
        CStructuredDataText strings;
        const std::string text = demoFile("locale/strings.txt");
        strings.init(text.data(), text.size());
        getLocaleStrings().load(strings);
        previousFatal = Brak::UI::setFatalFileErrorHandler([](const std::string& t) { throw CFatal(t); });
        startedFlights().clear();
        previousStarter = StartMenu::setFlightStarter(&recordFlight);
        music = std::make_unique<testsupport::RecordingMusicManager>();
        Brak::srand(1);
    }
    void TearDown() override
    {
        resetAll();
        music.reset();
        StartMenu::setFlightStarter(previousStarter);
        Brak::UI::setFatalFileErrorHandler(previousFatal);
        Brak::setStorageFolder("Storage");
    }
    // Files a test adds before the folder is mounted.
    virtual void writeFiles() {}

    void resetAll()
    {
        Brak::setSceneRoot(nullptr);
        menu = nullptr;
        releaseMenuSounds();
        StartMenu::menuTrack().menuMusicFile = nullptr;
        Brak::UI::reset(true);
        Brak::UI::clearHooks();
        Brak::UI::getLocalisation().clear();
        Brak::UI::setHoveredNode(nullptr);
        Brak::UI::setInputEnabled(0);
        Brak::resetFrameState();
        Brak::resetRenderCore();
        Brak::resetQueryState();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        Brak::resetFramework();
        getLocaleStrings().clear();
        roster = {};
        tree = {};
        getMenuSoundHooks() = defaultMenuSoundHooks();
        getMenuSoundHooks().resetSoundDevice = nullptr;
        getGameSettings() = {};
        Scores::getMissionResults().setState(Scores::ResultsState::Running);
    }

    // A fresh menu as the scene root, set up by its first frame.
    void openMenu()
    {
        StartMenu::openStartMenu();
        menu = dynamic_cast<StartMenu::JStartMenu2*>(Brak::getSceneRoot().get());
        ASSERT_NE(menu, nullptr);
        frame();
    }
    void frame() { input.frame(); }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }

    static Brak::CRefPtr<Brak::UI::JUIObject> object(const std::string& name)
    {
        Brak::CRefPtr<Brak::UI::JUIObject> out;
        return Brak::UI::findUIObject(out, name);
    }
    template <class T>
    static Brak::CRefPtr<T> control(const std::string& page, const char* name)
    {
        Brak::CRefPtr<T> out;
        return object(page)->getControl<T>(name, out);
    }
    static std::string sheetText(const std::string& page, const char* name)
    {
        const auto sheet = control<Brak::JTextSheet>(page, name);
        return sheet->getTextImage() ? sheet->getTextImage()->text : std::string();
    }
    // Drawn in the last frame.
    static bool shown(const std::string& name) { return object(name)->getLastRenderFrame() == Brak::UI::currentFrame(); }

    // A press and a release on the control's hit path, over two frames.
    void click(const std::string& page, const std::string& name)
    {
        int x = 0, y = 0;
        gamerun::controlPixel(page, name, 1024, 768, x, y);
        clickAt(x, y);
    }
    // A click on a visible row of a table.
    void select(const std::string& page, const std::string& table, int row)
    {
        int x = 0, y = 0;
        gamerun::tableRowPixel(page, table, row, 1024, 768, x, y);
        clickAt(x, y);
    }
    void clickAt(int x, int y)
    {
        input.moveToPixel(float(x) + 0.5f, float(y) + 0.5f, 1024, 768).press();
        frame();
        input.release();
        frame();
        // Pages switch in the frame after a goMenu.
        frame();
    }

    std::string stored(const std::string& name) const { return readSource((dir.path() / name).string()); }
    bool storedExists(const std::string& name) const { return std::filesystem::exists(dir.path() / name); }
    void store(const std::string& name, const std::string& bytes) const { dir.write(name, bytes); }

    testsupport::TempDir dir;
    testsupport::ScriptedInput input{testsupport::ScriptedInput::keepSceneRoot};
    std::unique_ptr<testsupport::RecordingMusicManager> music;
    StartMenu::JStartMenu2* menu = nullptr;
    // The program's pilots and mission tree, which outlive each menu.
    CPilotRoster& roster = getPilotRoster();
    CMissionTree& tree = getMissionTree();

private:
    Brak::UI::FatalFileErrorHandler previousFatal = nullptr;
    StartMenu::FlightStarter previousStarter = nullptr;
};

} // namespace menutest
