// The loading-screen description ("ui/intro/splash.txt") and the splash
// sets ("ui/intro/splash_set.txt") read from arbitrary text in a mounted
// scratch folder. Errors are fine; crashes, hangs and leaks are not.
#include "engine/core/files/ResourceSystem.h"
#include "engine/render/shell/LoadingScreen.h"
#include "game/mission/SplashSets.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& folder()
{
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "brak-fuzz-splash-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        std::filesystem::create_directories(std::filesystem::path(pattern) / "ui/intro");
        // A picture the text may name.
        std::ofstream(std::filesystem::path(pattern) / "ui/intro/a.tga", std::ios::binary) << std::string(18, '\0');
        Brak::mountResourceComponent(pattern.c_str());
        return pattern;
    }();
    return path;
}

void write(const std::string& name, const uint8_t* data, size_t size)
{
    std::ofstream out(std::filesystem::path(folder()) / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write("ui/intro/splash.txt", data, size);
    write("ui/intro/splash_set.txt", data, size);
    Brak::clearOpenResourceFiles();
    try {
        Brak::readLoadingScreen("ui/intro", "splash.txt");
    } catch (const std::exception&) {
    }
    try {
        CSplashSets::load();
        CSplashSets::showRandom("menu");
    } catch (const std::exception&) {
    }
    Brak::resetLoadingScreen();
    CSplashSets::clear();
    Brak::clearOpenResourceFiles();
    return 0;
}
