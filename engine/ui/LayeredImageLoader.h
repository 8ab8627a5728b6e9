// Hooks the layered-image reader into the scene cache, so that
// Brak::loadScene reads ".psd" files ("8BPS"). Calling it again is harmless.
#pragma once

namespace Brak::UI {

void installLayeredImageLoader();

} // namespace Brak::UI
