/*
 * Holds the two installed hooks in file-local pointers, which start null and are replaced by each
 * later call of their setter.
 */
#include "engine/core/scenefile/SceneFileTypes.h"

namespace Brak {

namespace {
ISceneFileTypes* installedTypes = nullptr;
LayeredImageLoader installedLoader = nullptr;
} // namespace

void setSceneFileTypes(ISceneFileTypes* types) { installedTypes = types; }
ISceneFileTypes* getSceneFileTypes() { return installedTypes; }
void setLayeredImageLoader(LayeredImageLoader loader) { installedLoader = loader; }
LayeredImageLoader getLayeredImageLoader() { return installedLoader; }

} // namespace Brak
