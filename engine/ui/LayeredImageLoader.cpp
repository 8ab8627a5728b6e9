#include "engine/ui/LayeredImageLoader.h"

#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/ui/image/LayeredImageReader.h"

namespace Brak::UI {

void installLayeredImageLoader() { setLayeredImageLoader(&loadLayeredImage); }

} // namespace Brak::UI
