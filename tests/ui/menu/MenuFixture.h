// Shared setup of the menu tests: the test menu's folder ("ui/test") with
// its description, its translations and its images written by psdgen from
// the demo descriptions, mounted with the sheets' effect; the scripted
// input; a quit poster that counts; hooks and UI state emptied around each
// test.
#pragma once

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/PSDPath.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/Loader.h"
#include "engine/ui/menu/SubMenu.h"
#include "engine/ui/menu/UIRoot.h"
#include "support/ScriptedInput.h"
#include "support/TempDir.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace menutest {

// Builds the demo menu's folder afresh on disk for each menu test, mounts it, and gives the tests
// short ways to look up objects and drive the pointer. SetUp turns the psdgen descriptions into
// images, adds the text files and only then mounts the folder; a test then calls loadMenu and runs
// frames through the scripted input. The engine's UI, scene and resource state is global, so
// resetAll runs both before and after a test, and the fatal-error and quit handlers are swapped
// for test ones and put back.
inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // An unreadable demo file fails here with its path; its empty text would otherwise go on into
    // the test folder.
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string demoFile(const std::string& name) { return readText(std::string(BRAK_DEMO_DATA_DIR) + "/ui/test/" + name); }

inline std::string testFile(const std::string& name)
{
    return readText(std::string(BRAK_TEST_DATA_DIR) + "/ui/menu/" + name);
}

// Thrown by the handler SetUp installs; errorOf catches it through std::exception and returns its
// text.
class CFatal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The static inside an inline function is one object for the whole program, so the test sources
// that include this header share one counter.
inline int& quitCount()
{
    static int count = 0;
    return count;
}

inline void countQuit(int code)
{
    EXPECT_EQ(code, 0);
    ++quitCount();
}

// Screen pixels of the test menu (320 x 240).
struct CPoint {
    float x;
    float y;
};
constexpr CPoint okPoint{70, 40};
constexpr CPoint cancelPoint{190, 40};
constexpr CPoint nextPoint{70, 100};
constexpr CPoint goPoint{190, 100};
constexpr CPoint yesPoint{160, 180};
constexpr CPoint nowhere{300, 200};

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetAll();
        for (const char* image : {"menu", "p1", "w", "dlg"}) {
            const psdgen::Document document =
                psdgen::parseDescription(demoFile(std::string(image) + ".psdgen"), std::string(image) + ".psdgen");
            const psdgen::Bytes bytes = psdgen::write(document);
            // The size is passed along because image bytes can hold zeros, at which a plain C
            // string would end.
            dir.write(std::string("ui/test/") + image + ".psd",
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        dir.write("ui/test/menu.ui", demoFile("menu.ui"));
        dir.write("ui/test/loc.txt", demoFile("loc.txt"));
        dir.write("Shaders/ui.fx", "technique t {}");
        writeFiles();
        Brak::registerRenderSceneTypes();
        // When the mount fails, SetUp returns here and gtest skips the test body.
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        previousFatal = Brak::UI::setFatalFileErrorHandler([](const std::string& text) { throw CFatal(text); });
        previousQuit = Brak::UI::setQuitPoster(&countQuit);
        quitCount() = 0;
    }
    void TearDown() override
    {
        // The reset comes before the old handlers return, so a quit or file error raised while
        // clearing still meets the test's handlers, and the resource system is shut down before
        // dir is destroyed.
        resetAll();
        Brak::UI::setFatalFileErrorHandler(previousFatal);
        Brak::UI::setQuitPoster(previousQuit);
    }
    // Extra files a test writes before the folder is mounted.
    virtual void writeFiles() {}

    static void resetAll()
    {
        Brak::setSceneRoot(nullptr);
        Brak::UI::reset(true);
        Brak::UI::clearHooks();
        // UI::reset keeps the translations; left in, the words of one test's loc.txt would reach
        // the next.
        Brak::UI::getLocalisation().clear();
        Brak::UI::setHoveredNode(nullptr);
        Brak::UI::setInputEnabled(0);
        Brak::resetFrameState();
        Brak::resetRenderCore();
        Brak::resetQueryState();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
    }

    void loadMenu() { Brak::UI::loadDescription("menu.ui", "ui/test"); }

    static Brak::CRefPtr<Brak::UI::JUIRoot> root()
    {
        Brak::CRefPtr<Brak::UI::JUIRoot> out;
        return Brak::UI::getRoot(out);
    }
    static Brak::CRefPtr<Brak::UI::JUIObject> object(const std::string& name)
    {
        Brak::CRefPtr<Brak::UI::JUIObject> out;
        return Brak::UI::findUIObject(out, name);
    }
    // The root is registered under the empty name, so leaving out the owner asks the root. The
    // owner must exist, as the result of object is used unchecked.
    static Brak::CRefPtr<Brak::UI::JButton> button(const std::string& name, const std::string& owner = "")
    {
        Brak::CRefPtr<Brak::UI::JButton> out;
        return object(owner)->getButton(name.c_str(), out);
    }
    // An empty reference, as a button gives for a layer it lacks, counts as not shown.
    static bool shows(const Brak::CRefPtr<Brak::JNode>& layer) { return layer && layer->isVisible(); }

    // The texts of the message an action throws, or "" when it throws none.
    template <class F>
    static std::string errorOf(F&& action)
    {
        try {
            action();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    void hover(CPoint p) { input.moveToPixel(p.x, p.y); }
    // Press on p and release there, one frame each.
    void click(CPoint p)
    {
        hover(p);
        input.press().frame();
        input.release().frame();
    }

    testsupport::TempDir dir;
    testsupport::ScriptedInput input;
    Brak::UI::FatalFileErrorHandler previousFatal = nullptr;
    Brak::UI::QuitPoster previousQuit = nullptr;
};

} // namespace menutest
