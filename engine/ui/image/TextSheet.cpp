/*
 * Keeps a sheet's image slot and its own text image in step: validate fills an empty slot from the
 * template, and invalidate empties it again.
 */
#include "engine/ui/image/TextSheet.h"

#include "engine/core/scenefile/Scene.h"

namespace Brak {

JTextSheet::JTextSheet(JTextSheetImage* textImage) : JPictureSheet(nullptr), textImage(textImage) {}

// The template is shared with the source, not cloned.
JTextSheet::JTextSheet(const JTextSheet& source, CloneMap* cloneMap)
    : JPictureSheet(source, cloneMap), reservedValue(source.reservedValue), textImage(source.textImage)
{
}

JTextSheet::~JTextSheet() = default;

void JTextSheet::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JTextSheet::validate()
{
    // Adopted without setImage: the sheet is already valid here.
    if (!image)
        image = textImage.get();
    JPictureSheet::validate();
}

void JTextSheet::invalidate()
{
    JPictureSheet::invalidate();
    // Emptying the slot lets the next validate pick up a template set meanwhile; any other image
    // stays.
    if (image && image.get() == textImage.get())
        image = nullptr;
}

CRefPtr<JTextSheet> findTextSheet(const JScene& scene, const std::string& name)
{
    CRefPtr<JTextSheet> sheet;
    scene.find<JTextSheet>(name.c_str(), sheet);
    return sheet;
}

} // namespace Brak
