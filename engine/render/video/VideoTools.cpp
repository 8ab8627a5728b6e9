#include "engine/render/video/VideoTools.h"

namespace Brak {

void JVideoTools::play(const std::string& fileName)
{
    (void)fileName;
}

} // namespace Brak
