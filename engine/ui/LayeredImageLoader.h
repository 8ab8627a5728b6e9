// Hooks the layered-image reader into the scene cache, so that
// Brak::loadScene reads ".psd" files ("8BPS"); one that does not read ends
// in the fatal report. Calling it again is harmless.
#pragma once

namespace Brak::UI {

void installLayeredImageLoader();

} // namespace Brak::UI
