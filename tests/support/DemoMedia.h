// The demo terrain and scenes written once into the Media folder of a
// scratch folder, for suites that only read them.
#pragma once

#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "support/TempDir.h"
#include "tools/demodata/DemoScenes.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class DemoMedia {
public:
    // terragen: the terrain program; its output goes to /dev/null.
    explicit DemoMedia(const std::string& terragen) : media_(dir_.path() / "Media")
    {
        const std::string command = "'" + terragen + "' '" + media_.string() + "' > /dev/null";
        if (std::system(command.c_str()) != 0)
            return;
        Brak::registerRenderSceneTypes();
        demodata::writeDemoScenes(media_);
        Brak::setSceneFileTypes(nullptr);
        written_ = true;
    }
    const std::filesystem::path& media() const { return media_; }
    // False when the terrain program failed.
    bool written() const { return written_; }

private:
    TempDir dir_;
    std::filesystem::path media_;
    bool written_ = false;
};

} // namespace testsupport
