// The demo's widget pictures ("ui/test/widgets.psd", drawn from their
// description) and a UI effect in a scratch folder, mounted, with the scene
// types and widgets registered: what a benchmark of one UI page needs.
#pragma once

#include "bench/support/Files.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/widgets/Widgets.h"
#include "support/TempDir.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <string>
#include <string_view>

namespace benchsupport {

// False when the folder cannot be mounted.
inline bool mountWidgetsFolder(testsupport::TempDir& dir)
{
    const std::string source = std::string(BRAK_DEMO_DATA_DIR) + "/ui/test/widgets.psdgen";
    const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(readFile(source), "widgets.psdgen"));
    dir.write("ui/test/widgets.psd", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    dir.write("Shaders/ui.fx", "technique t {}");
    Brak::registerRenderSceneTypes();
    Brak::UI::registerWidgets();
    return Brak::mountResourceComponent(dir.path().string().c_str());
}

} // namespace benchsupport
