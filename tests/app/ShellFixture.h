// A game folder in a scratch directory, the shell's globals reset around
// each test, the error stream and the working folder restored afterwards.
#pragma once

#include "app/ApplicationMain.h"
#include "app/ShellRoot.h"
#include "app/StartupHooks.h"
#include "engine/core/files/DiskNames.h"
#include "engine/core/files/PackageBuilder.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Node.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/values/FontCharset.h"
#include "engine/render/framework/DeviceSettings.h"
#include "engine/render/framework/FrameTimer.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/EngineSettings.h"
#include "engine/render/shell/LoadingScreen.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/loading/SplashSets.h"
#include "platform/d3d9/D3D9.h"
#include "platform/win32/System.h"
#include "support/FrameworkBackBuffer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace shelltest {

// An uncompressed 24-bit TGA of one colour (0xRRGGBB).
inline std::string solidTga(int width, int height, std::uint32_t rgb)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 24;
    bytes[17] = 0x20;
    for (int i = 0; i < width * height; ++i) {
        bytes += char(rgb & 0xFF);
        bytes += char((rgb >> 8) & 0xFF);
        bytes += char((rgb >> 16) & 0xFF);
    }
    return bytes;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof(here)), nullptr);
        originalFolder = here;
        savedError = ::dup(2);
        resetAll();
        platform::setMessageBoxHandler([this](const std::string& text, const std::string& caption, UINT type) {
            boxes.push_back({text, caption, type});
            return platform::unattendedAnswer(type);
        });
    }

    void TearDown() override
    {
        resetAll();
        platform::setMessageBoxHandler({});
        std::fflush(stderr);
        ::dup2(savedError, 2);
        ::close(savedError);
        ASSERT_EQ(::chdir(originalFolder.c_str()), 0);
        Brak::diskNames::forget();
    }

    static void resetAll()
    {
        Brak::resetFramework();
        Brak::setSceneRoot(nullptr);
        Brak::resetRenderCore();
        Brak::resetLoadingScreen();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setProgramExiting(false);
        platform::closeErrorLog();
        getLocaleStrings().clear();
        CSplashSets::clear();
        Brak::resetEngineSettings();
        Brak::getDeviceSettings() = Brak::CDeviceSettings();
        Brak::getProgramGlobals() = Brak::CProgramGlobals();
        Brak::setFontCharset(0);
        Brak::setTimeSource({});
        Brak::d3d9test::clearHooks();
        getStartupHooks() = CStartupHooks();
        // These tests run the shell's own root, not the start menu.
        getStartupHooks().openStartMenu = [] {
            CSplashSets::showRandom("menu");
            installShellRoot();
        };
    }

    std::string path(const std::string& relative) const { return (dir.path() / relative).string(); }

    void writePackage(const std::string& name, const std::map<std::string, std::string>& files)
    {
        Brak::CPackageIndex index;
        Brak::beginPackage(index, path(name));
        for (const auto& [entry, data] : files) {
            Brak::startPackageEntry(index, Brak::getPackageEntryId(index, entry));
            index.stream << data;
            Brak::finishPackageEntry(index);
        }
        Brak::endPackage(index);
    }

    // Everything start-up reads: descriptions packed, pictures in "Media".
    void writeGameFolder(const std::string& splash = defaultSplash)
    {
        writePackage("data0000.bpk", {
            {"locale/settings.txt", "charset ansi\n"},
            {"locale/strings.txt", "AppTitle \"Test Title\"\nloadingText \"Loading...\"\n"},
            {"ui/intro/splash.txt", splash},
            {"ui/intro/splash_set.txt", "menu { \"back.tga\" }\n"},
            {"scenario/scoresDesc.txt", "missions { }\n"},
            {"Scenario/equipment.txt", ""},
            {"Scenario/aircrafts.txt", ""},
            {"Scenario/vehicles.txt", ""},
            {"scenario/objdesc.txt", "AllSubObjects { }\n"},
            {"scenario/missions/weaponLimits.txt", ""},
        });
        dir.write("Media/ui/intro/back.tga", solidTga(8, 8, 0x2060A0));
    }

    // The back buffer through a system-memory copy, A8R8G8B8 rows.
    std::vector<std::uint32_t> readBack(UINT& width, UINT& height)
    {
        return testsupport::readFrameworkBackBuffer(width, height);
    }

    std::string readFile(const std::string& relative) const
    {
        std::ifstream in(path(relative), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    struct Box {
        std::string text;
        std::string caption;
        UINT type;
    };

    static inline const std::string defaultSplash =
        "ProgressBar { BaseResolution 400 300 Color 1 0 0 Rect 40 260 360 280 }\n"
        "Text { Font { name \"Arial\" size 24 weight \"bold\" color 0xFFFFFFFF } halign \"center\" pos 200 100 text \"x\" }\n";

    testsupport::TempDir dir;
    std::vector<Box> boxes;
    std::string originalFolder;
    int savedError = -1;
};

} // namespace shelltest
