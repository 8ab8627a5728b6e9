// Brak::JPictureSheet: the scene node that draws a sheet image with the 2D
// user-interface effect, in its own pixel space.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/render/material/Material2.h"
#include "engine/ui/image/PictureSheetImage.h"

namespace Brak {

class JPictureSheet : public JNode {
public:
    // A sheet over image (may be null); its material uses "ui.fx" from
    // "shaders".
    explicit JPictureSheet(JPictureSheetImage* image);
    // Clone-map copy: image and material cloned or shared.
    JPictureSheet(const JPictureSheet& source, CloneMap* cloneMap);
    ~JPictureSheet() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
    // A sheet adds nothing to its group's bounds.
    void getBoundingBox(CBoundingBox<float>& box) override;

    // Invalidates a valid sheet first, then replaces the image.
    void setImage(JPictureSheetImage* newImage);
    CRefPtr<JPictureSheetImage> getImage() const { return image; }
    JMaterial2* getMaterial() const { return material.get(); }

protected:
    CRefPtr<JPictureSheetImage> image;
    CRefPtr<JMaterial2> material;
};

} // namespace Brak
