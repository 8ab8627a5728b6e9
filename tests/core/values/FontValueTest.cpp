// The font value's device side without a device: notifications without a
// font, the order of invalidation, creation failures and the preload fields.
#include "engine/core/values/Value.h"
#include "platform/com/ComSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using Brak::CRefPtr;
using FontValue = Brak::JValue<_com_ptr_t<ID3DXFont>>;

namespace {

// A registry that calls the notifications the way the render core does,
// with no device, and runs a probe while an object leaves it.
struct Registry : Brak::IDeviceNotifyRegistry {
    bool hasDevice = false;
    bool reset = false;
    std::function<void()> onUnregister;
    int registrations = 0;
    void registerDeviceNotify(Brak::ID3DDeviceNotify* object, int) override
    {
        ++registrations;
        if (hasDevice)
            object->onCreateDevice();
    }
    void unregisterDeviceNotify(Brak::ID3DDeviceNotify* object, int) override
    {
        if (onUnregister)
            onUnregister();
        if (reset)
            object->onLostDevice();
        if (hasDevice)
            object->onDestroyDevice();
    }
};

// Something computed from the font value.
struct Follower : CDependentObject {
    Follower() { setValid(true); }
};

HRESULT errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const _com_error& e) {
        return e.Error();
    }
    return S_OK;
}

class FontValueTest : public ::testing::Test {
protected:
    void SetUp() override { Brak::setDeviceNotifyRegistry(&registry); }
    void TearDown() override { Brak::setDeviceNotifyRegistry(nullptr); }
    Registry registry;
};

TEST_F(FontValueTest, LossOrResetWithoutAFontRaisesEPointer)
{
    CRefPtr<FontValue> font(new FontValue(std::string("Tahoma"), 12, 400, false));
    EXPECT_EQ(errorOf([&] { font->onLostDevice(); }), E_POINTER);
    EXPECT_EQ(errorOf([&] { font->onResetDevice(); }), E_POINTER);
    EXPECT_EQ(errorOf([&] { font->onDestroyDevice(); }), S_OK);
}

TEST_F(FontValueTest, CreationWithoutADeviceRaisesEPointer)
{
    CRefPtr<FontValue> font(new FontValue(std::string("Tahoma"), 12, 400, false));
    EXPECT_EQ(errorOf([&] { font->onCreateDevice(); }), E_POINTER);
    EXPECT_FALSE(font->getValue());
    // Through the registry: validating with a device that cannot make it.
    registry.hasDevice = true;
    EXPECT_EQ(errorOf([&] { font->setInvalid(false); }), E_POINTER);
    // Leaving the registry after that failure is no error.
    registry.reset = true;
    EXPECT_EQ(errorOf([&] { font->setInvalid(true); }), S_OK);
}

TEST_F(FontValueTest, InvalidationUnregistersBeforeDependentsHear)
{
    CRefPtr<FontValue> font(new FontValue(std::string("Tahoma"), 12, 400, false));
    font->setInvalid(false);
    EXPECT_EQ(registry.registrations, 1);
    Follower follower;
    follower.addTo(*font);
    bool followerValidWhenLeaving = false;
    registry.onUnregister = [&] { followerValidWhenLeaving = follower.isValid(); };
    font->setInvalid(true);
    EXPECT_TRUE(followerValidWhenLeaving) << "unregistered first";
    EXPECT_FALSE(follower.isValid()) << "then the dependents are told";
    EXPECT_TRUE(font->isValid()) << "a stored font value stays marked valid";
    registry.onUnregister = nullptr;

    // Validating registers again; getTextMetrics validates first.
    EXPECT_EQ(font->getTextMetrics().tmHeight, 0);
    EXPECT_EQ(registry.registrations, 2);
    follower.removeFrom(*font);
}

TEST_F(FontValueTest, PreloadSettersStoreWithoutAFont)
{
    CRefPtr<FontValue> font(new FontValue(std::string("Tahoma"), 12, 400, false));
    EXPECT_EQ(font->getPreloadCharsFirst(), 0);
    EXPECT_EQ(font->getPreloadCharsLast(), -1);
    font->setPreloadText("abc");
    font->setPreloadGlyphs(5, 2);
    EXPECT_EQ(font->getPreloadText(), "abc");
    EXPECT_EQ(font->getPreloadGlyphsFirst(), 5);
    EXPECT_EQ(font->getPreloadGlyphsLast(), 2);
}

} // namespace
