#include "engine/core/values/FontCharset.h"
#include "engine/core/values/Value.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using Brak::CRefPtr;
using Brak::JAbstractValue;
using Brak::JValue;

namespace {

using FontValue = JValue<_com_ptr_t<ID3DXFont>>;
using TextureValue = JValue<_com_ptr_t<IDirect3DBaseTexture9>>;

struct Registry : Brak::IDeviceNotifyRegistry {
    std::vector<std::pair<Brak::ID3DDeviceNotify*, int>> added, removed;
    void registerDeviceNotify(Brak::ID3DDeviceNotify* o, int r) override { added.emplace_back(o, r); }
    void unregisterDeviceNotify(Brak::ID3DDeviceNotify* o, int r) override { removed.emplace_back(o, r); }
};

struct Texture : IDirect3DBaseTexture9 {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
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
    Brak::setDeviceNotifyRegistry(nullptr);
}

TEST(DeviceValue, HeldInterfaceIsReleasedWithTheValueAndSharedByClones)
{
    Texture device;
    {
        CRefPtr<TextureValue> value(new TextureValue(_com_ptr_t<IDirect3DBaseTexture9>(&device)));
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
    Brak::setFontCharset(0);
    EXPECT_EQ(font->getFaceName(), "Arial");
    EXPECT_EQ(font->getHeight(), 24);
    EXPECT_EQ(font->getWeight(), 700);
    EXPECT_TRUE(font->isItalic());
    EXPECT_EQ(font->getCharset(), 222);
    EXPECT_GT(font->getPreloadGlyphsFirst(), font->getPreloadGlyphsLast());
    EXPECT_TRUE(font->getPreloadText().empty());
    EXPECT_FALSE(font->getValue());
    EXPECT_TRUE(font->isValid());

    CRefPtr<Brak::JSceneGraphObject> copy;
    font->clone(copy, nullptr);
    auto* copied = dynamic_cast<FontValue*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getFaceName(), "Arial");
    EXPECT_EQ(copied->getCharset(), 222);
}

} // namespace
