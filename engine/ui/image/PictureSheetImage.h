// Brak::JPictureSheetImage: the picture a 2D sheet draws, a rectangle of
// pixels in the sheet's pixel space. Subclasses supply the pixels.
#pragma once

#include "engine/core/scene/NodeComponent.h"

#include <cstdint>

namespace Brak {

class JPictureSheetImage : public JNodeComponent {
public:
    // Direct3D format codes of the sheet textures.
    enum : std::int32_t { FormatA8R8G8B8 = 21, FormatX8R8G8B8 = 22 };

    struct CRect {
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
    };

    JPictureSheetImage() = default;
    // Clone-map copy: format, size and rectangle (never device objects).
    JPictureSheetImage(const JPictureSheetImage& source, CloneMap* cloneMap);
    ~JPictureSheetImage() override;

    std::int32_t requestedFormat = FormatX8R8G8B8;
    std::int32_t width = 0;
    std::int32_t height = 0;
    CRect rect;
};

} // namespace Brak
