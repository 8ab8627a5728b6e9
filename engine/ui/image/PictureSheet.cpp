/*
 * Places a sheet image in the scene by pairing it with a material for the 2D effect, and exposes
 * the image to scripts. validate registers the sheet with its image, settles the blend mode and
 * fetches the "tex" semantic; render makes sure the sheet is valid, then runs the material's
 * passes and hands that semantic to the image's draw. invalidate undoes the registration.
 */
#include "engine/ui/image/PictureSheet.h"

#include "engine/core/scenefile/Scene.h"

#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/script/DispatchMap.h"
#include "engine/core/script/DispatchRules.h"
#include "engine/core/script/VariantCast.h"
#include "engine/render/core/RenderDevice.h"

namespace Brak {

JPictureSheet::JPictureSheet(JPictureSheetImage* image) : image(image)
{
    CRefPtr<EffectValue> effect = loadShader("ui.fx", "shaders");
    material = new JMaterial2(effect.get());
    // The effect multiplies the sheet by "color": opaque white until a fade
    // or a flash drives it.
    material->setVectorParameter("color", CVector4<float>(1, 1, 1, 1));
}

JPictureSheet::JPictureSheet(const JPictureSheet& source, CloneMap* cloneMap) : JNode(source, cloneMap)
{
    cloneOrShare<JPictureSheetImage>(source.image.get(), image, cloneMap);
    cloneOrShare<JMaterial2>(source.material.get(), material, cloneMap);
}

JPictureSheet::~JPictureSheet() = default;

void JPictureSheet::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JPictureSheet::setInvalid(bool value)
{
    JNode::setInvalid(value);
    if (material)
        material->setInvalid(value);
    if (image)
        image->setInvalid(value);
}

void JPictureSheet::getBoundingBox(CBoundingBox<float>&) {}

void JPictureSheet::getSheetBounds(CBoundingBox<float>& box)
{
    if (!image)
        return;
    box = CBoundingBox<float>({image->rect.left, image->rect.top, 0}, {image->rect.right, image->rect.bottom, 0});
}

void JPictureSheet::setImage(JPictureSheetImage* newImage)
{
    // Must come before the assignment: dependsOn is a raw pointer, and dropping the reference may
    // free the old image while the sheet is still registered with it.
    markChanged();
    image = newImage;
}

void JPictureSheet::validate()
{
    JNode::validate();
    if (image) {
        image->addDependent(this);
        // Remembered apart from image, so that invalidate unregisters from the very object that
        // was registered with.
        dependsOn = image.get();
        const std::uint32_t mode = image->isMultiply() ? BlendMultiply : BlendNormal;
        // A multiply image on a mode 0 material gets a copy with mode 3; the next validation finds
        // 3 and copies nothing. Changing back to a normal image makes another copy.
        if (material && material->getModeWord(JMaterial2::BlendMode) != mode) {
            CRefPtr<JMaterial2> own;
            cloneObject<JMaterial2>(material.get(), own, nullptr);
            own->setModeWord(JMaterial2::BlendMode, mode);
            material = own;
        }
    }
    // Taken last, because the step above may have replaced the material and the semantic must
    // belong to the one that render uses.
    if (material)
        textureBinding = material->getExternalSemantic("tex");
}

void JPictureSheet::invalidate()
{
    JNode::invalidate();
    textureBinding = nullptr;
    if (dependsOn) {
        dependsOn->removeDependent(this);
        dependsOn = nullptr;
    }
}

void JPictureSheet::render(bool, IRenderContext&)
{
    ensureValid();
    if (!image || !material || !getDevice())
        return;
    enableDeviceLights(*this);
    material->beginPasses(this, 0);
    while (material->nextPass())
        image->draw(*material, textureBinding.get());
    material->endPasses();
    disableDeviceLights(*this);
}

namespace {

using namespace dispatch;

HRESULT sheetImage(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    auto* sheet = static_cast<JPictureSheet*>(object);
    return property(
        flags, params, result,
        [&] {
            const CRefPtr<JPictureSheetImage> shown = sheet->getImage();
            // A sheet without an image reads as a null object, not as an empty variant.
            return shown ? toVariant(shown) : _variant_t(static_cast<IDispatch*>(nullptr));
        },
        [&](const VARIANT& v) {
            _variant_t dispatch;
            // A value that cannot become an object returns the conversion error. Null, or an
            // object that is not a picture sheet image, leaves the sheet as it is and still
            // reports success, so a script cannot clear the image by assigning null.
            if (const HRESULT hr = VariantChangeType(&dispatch, &v, 0, VT_DISPATCH); FAILED(hr))
                return hr;
            IDispatch* given = dispatch.pdispVal;
            void* unused = nullptr;
            if (!given || given->QueryInterface(IID_BrakObject, &unused) != S_OK)
                return S_OK;
            JClass* engineObject = static_cast<JDispatchClass*>(given);
            if (auto* newImage = dynamic_cast<JPictureSheetImage*>(engineObject))
                sheet->setImage(newImage);
            return S_OK;
        });
}

const CDispatchMap::CEntry sheetMembers[] = {{-1, u"Image", sheetImage}, {0, nullptr, nullptr}};
const CDispatchMap sheetMap(sheetMembers);

} // namespace

const CDispatchMap* JPictureSheet::getDispatchMap() const { return &sheetMap; }

CRefPtr<JPictureSheet> findPictureSheet(const JScene& scene, const std::string& name)
{
    CRefPtr<JPictureSheet> sheet;
    scene.find<JPictureSheet>(name.c_str(), sheet);
    return sheet;
}

} // namespace Brak
