// Brak::JPictureSheet: the scene node that draws a sheet image with the 2D
// user-interface effect, in its own pixel space.
//
// A valid sheet is a dependent of its image: when the image loses its
// device textures the sheet is marked changed and validates again. The
// material is shared between clones, so validate never changes it: when
// the shown image needs another blend mode than the material's (a multiply
// image needs mode 3, every other image mode 0), the sheet takes a private
// copy of the material with that mode.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/render/material/Material2.h"
#include "engine/ui/image/PictureSheetImage.h"

#include <string>

namespace Brak {

class JPictureSheet : public JNode {
public:
    // Blend mode words of the sheet material.
    enum : std::uint32_t { BlendNormal = 0, BlendMultiply = 3 };

    // A sheet over image (may be null); its material uses "ui.fx" from
    // "shaders".
    explicit JPictureSheet(JPictureSheetImage* image);
    // Clone-map copy: image and material cloned or shared.
    JPictureSheet(const JPictureSheet& source, CloneMap* cloneMap);
    ~JPictureSheet() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
    // Then the material's and the image's setInvalid with the same flag.
    void setInvalid(bool value) override;
    // A sheet adds nothing to its group's bounds.
    void getBoundingBox(CBoundingBox<float>& box) override;
    // The image's rectangle at z = 0, in the sheet's pixel space; box is
    // left as it is when the sheet has no image.
    virtual void getSheetBounds(CBoundingBox<float>& box);

    // Validates when invalid, then draws the image in each pass of the
    // material, with the node's device lights on. Nothing is drawn without
    // an image or a device.
    void render(bool effectPass, IRenderContext& context) override;

    // Invalidates a valid sheet first, then replaces the image.
    void setImage(JPictureSheetImage* newImage);
    CRefPtr<JPictureSheetImage> getImage() const { return image; }
    JMaterial2* getMaterial() const { return material.get(); }
    // The material's "tex" semantic, held while the sheet is valid.
    JMaterial2::JExternalSemantic* getTextureBinding() const { return textureBinding.get(); }

protected:
    // Script member: Image.
    const CDispatchMap* getDispatchMap() const override;
    // Becomes a dependent of the image; fits the material's blend mode to
    // it; takes the material's "tex" semantic.
    void validate() override;
    // Releases the "tex" semantic and the dependency.
    void invalidate() override;

    CRefPtr<JPictureSheetImage> image;
    CRefPtr<JMaterial2> material;
    CRefPtr<JMaterial2::JExternalSemantic> textureBinding;

private:
    // The image this sheet registered with as a dependent.
    JPictureSheetImage* dependsOn = nullptr;
};

class JScene;

// The scene's node registered under name, as a picture sheet. Throws
// JScene::exception: "No such object - "<name>"", "Object "<name>" is
// NULL" or "Can't cast object "<name>" to "Brak::JPictureSheet"".
CRefPtr<JPictureSheet> findPictureSheet(const JScene& scene, const std::string& name);

} // namespace Brak
