// Brak::JTextSheet: a picture sheet that also keeps its own text image, the
// template its shown image is made from when the text changes.
#pragma once

#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/TextSheetImage.h"

#include <string>

namespace Brak {

class JTextSheet : public JPictureSheet {
public:
    // A sheet without image that holds textImage as its own text image.
    explicit JTextSheet(JTextSheetImage* textImage);
    JTextSheet(const JTextSheet& source, CloneMap* cloneMap);
    ~JTextSheet() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    JTextSheetImage* getTextImage() const { return textImage.get(); }
    void setTextImage(JTextSheetImage* image) { textImage = image; }

    // Set to 223 at construction and copied; nothing reads it.
    std::uint32_t reservedValue = 223;

protected:
    // A sheet without an image shows its own text image.
    void validate() override;
    // Drops the own text image from the image slot when it is the one shown
    // (validate takes it again).
    void invalidate() override;

private:
    CRefPtr<JTextSheetImage> textImage;
};

class JScene;

// The scene's node registered under name, as a text sheet. Throws
// JScene::exception: "No such object - "<name>"", "Object "<name>" is
// NULL" or "Can't cast object "<name>" to "Brak::JTextSheet"".
CRefPtr<JTextSheet> findTextSheet(const JScene& scene, const std::string& name);

} // namespace Brak
