/*
 * Checks values that hold Direct3D objects: how they count references, register for device
 * notifications, follow the loss and return of the device, and bind textures to stages. No real
 * device is used; Texture stands in for the interface and counts its references, while Registry
 * and recordBinding note the calls they receive. Registry and binder are installed through global
 * setters, and the tests set them back to null at their end.
 */
#include "engine/core/values/FontCharset.h"
#include "engine/core/values/Value.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

using Brak::CRefPtr;
using Brak::JAbstractValue;
using Brak::JValue;

namespace {

using FontValue = JValue<_com_ptr_t<ID3DXFont>>;
using TextureValue = JValue<_com_ptr_t<IDirect3DBaseTexture9>>;

// The int passed along tells the kinds of object apart: the tests expect 0 for a texture and 1 for
// an effect.
struct Registry : Brak::IDeviceNotifyRegistry {
    std::vector<std::pair<Brak::ID3DDeviceNotify*, int>> added, removed;
    void registerDeviceNotify(Brak::ID3DDeviceNotify* o, int r) override { added.emplace_back(o, r); }
    void unregisterDeviceNotify(Brak::ID3DDeviceNotify* o, int r) override { removed.emplace_back(o, r); }
};

// The count starts at 1 for the test's own hold, so n further holders read as n + 1. Release does
// not delete, because the objects live on the stack.
struct Texture : IDirect3DBaseTexture9 {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return 1; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return S_OK; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_NONE; }
    void GenerateMipSubLevels() override {}
};

TEST(DeviceValue, ValidationRegistersAndInvalidationUnregisters)
{
    Registry registry;
    Brak::setDeviceNotifyRegistry(&registry);
    CRefPtr<TextureValue> texture(new TextureValue(_com_ptr_t<IDirect3DBaseTexture9>()));
    CRefPtr<JValue<_com_ptr_t<ID3DXEffect>>> effect(new JValue<_com_ptr_t<ID3DXEffect>>(nullptr));
    texture->setInvalid(false);
    effect->setInvalid(false);
    ASSERT_EQ(registry.added.size(), 2u);
    // The cast picks the notify base inside the value, which is the address the registry is given
    // and may differ from that of the value itself.
    EXPECT_EQ(registry.added[0].first, static_cast<Brak::ID3DDeviceNotify*>(texture.get()));
    EXPECT_EQ(registry.added[0].second, 0);
    EXPECT_EQ(registry.added[1].second, 1) << "effects go to the effect registry";
    EXPECT_TRUE(texture->isValid());

    texture->setInvalid(true);
    ASSERT_EQ(registry.removed.size(), 1u);
    EXPECT_EQ(registry.removed[0].first, static_cast<Brak::ID3DDeviceNotify*>(texture.get()));
    EXPECT_TRUE(texture->isValid()) << "a stored value stays current";
    effect = nullptr; // the last release unregisters too
    EXPECT_EQ(registry.removed.size(), 2u);
    // The registry is a local, so the global pointer to it has to be cleared before it goes out of
    // scope.
    Brak::setDeviceNotifyRegistry(nullptr);
}

TEST(DeviceValue, HeldInterfaceIsReleasedWithTheValueAndSharedByClones)
{
    Texture device;
    {
        CRefPtr<TextureValue> value(new TextureValue(_com_ptr_t<IDirect3DBaseTexture9>(&device)));
        // One reference is the test's, one the value's; the temporary smart pointer has already
        // returned its own. The clone adds a third, and the end of the block releases both
        // holders.
        EXPECT_EQ(device.refs, 2);
        CRefPtr<Brak::JSceneGraphObject> copy;
        value->clone(copy, nullptr);
        EXPECT_EQ(device.refs, 3);
    }
    EXPECT_EQ(device.refs, 1);
}

TEST(DeviceValue, FontKeepsItsParametersAndCopiesTheCharset)
{
    Brak::setFontCharset(222);
    CRefPtr<FontValue> font(new FontValue(std::string("Arial"), 24, 700, true));
    // Setting the charset back before the checks shows that the font took 222 when it was built
    // and does not look it up later.
    Brak::setFontCharset(0);
    EXPECT_EQ(font->getFaceName(), "Arial");
    EXPECT_EQ(font->getHeight(), 24);
    EXPECT_EQ(font->getWeight(), 700);
    EXPECT_TRUE(font->isItalic());
    EXPECT_EQ(font->getCharset(), 222);
    // A first glyph above the last is an empty range, so nothing is preloaded by default.
    EXPECT_GT(font->getPreloadGlyphsFirst(), font->getPreloadGlyphsLast());
    EXPECT_TRUE(font->getPreloadText().empty());
    EXPECT_FALSE(font->getValue());
    EXPECT_TRUE(font->isValid());

    // The copy is the abstract form with every parameter and no font.
    font->setPreloadText("abc");
    font->setPreloadGlyphs(3, 9);
    CRefPtr<Brak::JSceneGraphObject> copy;
    font->clone(copy, nullptr);
    auto* copied = dynamic_cast<JAbstractValue<_com_ptr_t<ID3DXFont>>*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(dynamic_cast<FontValue*>(copy.get()), nullptr);
    EXPECT_EQ(copied->getFaceName(), "Arial");
    EXPECT_EQ(copied->getCharset(), 222);
    EXPECT_EQ(copied->getHeight(), 24);
    EXPECT_EQ(copied->getWeight(), 700);
    EXPECT_TRUE(copied->isItalic());
    EXPECT_EQ(copied->getPreloadText(), "abc");
    EXPECT_EQ(copied->getPreloadGlyphsFirst(), 3);
    EXPECT_EQ(copied->getPreloadGlyphsLast(), 9);
    EXPECT_FALSE(copied->isValid()) << "no font until it is validated";
}

// A texture value whose texture is "created" by the device notifications.
struct CreatedTexture : JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>> {
    explicit CreatedTexture(IDirect3DBaseTexture9* made) : made(made) {}
    void clone(CRefPtr<Brak::JSceneGraphObject>&, Brak::CloneMap*) const override {}
    void onCreateDevice() override { setComValue(_com_ptr_t<IDirect3DBaseTexture9>(made)); }
    void evaluate() override
    {
        ++evaluations;
        JAbstractValue::evaluate();
    }
    IDirect3DBaseTexture9* made;
    int evaluations = 0;
};

// A value computed from another: tells whether it was told of a change.
struct Follower : CDependentObject {
    Follower() { setValid(true); }
};

TEST(DeviceValue, SetComValueStoresCountedTellsDependentsAndLeavesTheValueCurrent)
{
    Texture first, second;
    CRefPtr<CreatedTexture> value(new CreatedTexture(&first));
    Follower follower;
    follower.addTo(*value);
    // Out of date before: the dependents still hear of the new object.
    ASSERT_FALSE(value->isValid());
    value->setComValue(_com_ptr_t<IDirect3DBaseTexture9>(&first));
    EXPECT_TRUE(value->isValid());
    EXPECT_FALSE(follower.isValid());
    EXPECT_EQ(first.refs, 2);

    follower.setValid(true);
    value->setComValue(_com_ptr_t<IDirect3DBaseTexture9>(&second));
    EXPECT_FALSE(follower.isValid());
    EXPECT_EQ(first.refs, 1) << "the old object is released";
    EXPECT_EQ(second.refs, 2);
    // Null is a value like any other here: it releases second and leaves the value current, not
    // waiting for an evaluation.
    value->setComValue(nullptr);
    EXPECT_EQ(second.refs, 1);
    EXPECT_TRUE(value->isValid());
    follower.removeFrom(*value);
}

TEST(DeviceValue, TextureGoesWithTheDeviceAndValidationClearsPendingReset)
{
    Texture made;
    CRefPtr<CreatedTexture> value(new CreatedTexture(&made));
    value->setPendingReset(true);
    value->setInvalid(false);
    EXPECT_FALSE(value->isPendingReset());

    value->onCreateDevice();
    EXPECT_EQ(value->getValue(), &made);
    value->onLostDevice();
    value->onResetDevice();
    EXPECT_EQ(value->getValue(), &made) << "managed textures survive a reset";
    // Destruction, unlike loss and reset, drops the texture, and the count falls back to the
    // test's own reference.
    value->onDestroyDevice();
    EXPECT_EQ(value->getValue(), nullptr);
    EXPECT_EQ(made.refs, 1);
}

// Records what the stage states bind.
std::vector<std::pair<std::uint32_t, IDirect3DBaseTexture9*>> bound;
void recordBinding(std::uint32_t stage, IDirect3DBaseTexture9* texture) { bound.emplace_back(stage, texture); }

// Has no base class, so addTextureState accepts a type by its addState alone. It keeps addresses,
// so the states stay the value's property and the value has to outlive the sorter's use of them.
struct Sorter {
    std::vector<Brak::CSorterState*> states;
    void addState(Brak::CSorterState& state) { states.push_back(&state); }
};

TEST(DeviceValue, StageStatesEvaluateWhenOutOfDateAndBindOnTheirStage)
{
    Texture made;
    bound.clear();
    Brak::setTextureBinder(&recordBinding);
    CRefPtr<CreatedTexture> value(new CreatedTexture(&made));
    value->onCreateDevice();
    // Marks the value stale while it still holds the texture, which leaves an evaluation for the
    // first apply to do.
    value->setValid(false);

    Sorter sorter;
    value->addTextureState(sorter, 0);
    value->addTextureState(sorter, 7);
    // Stages run from 0 to 7; the refused 8 adds nothing to the sorter, as the size below
    // confirms.
    EXPECT_THROW(value->addTextureState(sorter, 8), std::out_of_range);
    ASSERT_EQ(sorter.states.size(), 2u);
    EXPECT_EQ(&value->getStageState(7), sorter.states[1]);
    EXPECT_EQ(value->getStageState(7).getStage(), 7u);

    // Applied in the reverse of the order in which they were added, so the recorded bindings have
    // to follow the calls to apply. The first one evaluates the value, the second finds it
    // current.
    sorter.states[1]->apply();
    sorter.states[0]->apply();
    EXPECT_EQ(value->evaluations, 1) << "evaluated once, while out of date";
    using Binding = std::pair<std::uint32_t, IDirect3DBaseTexture9*>;
    EXPECT_EQ(bound, (std::vector<Binding>{{7, &made}, {0, &made}}));

    // A copy binds itself, not its source.
    CRefPtr<TextureValue> stored(new TextureValue(_com_ptr_t<IDirect3DBaseTexture9>(&made)));
    EXPECT_TRUE(stored->isValid()) << "a stored texture is current from birth";
    CRefPtr<Brak::JSceneGraphObject> copy;
    stored->clone(copy, nullptr);
    auto* copied = dynamic_cast<TextureValue*>(copy.get());
    ASSERT_NE(copied, nullptr);
    bound.clear();
    copied->getStageState(3).apply();
    EXPECT_EQ(bound, (std::vector<Binding>{{3, &made}}));
    Brak::setTextureBinder(nullptr);
}

} // namespace
