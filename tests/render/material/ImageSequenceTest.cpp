/*
 * Checks a texture value that picks one of several frame textures by an alpha between 0 and 1.
 * Frames supplies four fake textures wrapped in stored values, and its indexOf turns the texture a
 * sequence returns back into a frame number. The tests change alpha or a frame, look at the
 * validity marks, and then read the value, which brings the sequence up to date. Cloning, script
 * access and a clock-driven alpha are covered the same way.
 */
#include "FakeTexture.h"
#include "core/script/ScriptCall.h"

#include "engine/core/script/VariantCast.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Clock.h"
#include "engine/render/material/ImageSequence.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace Brak;
using namespace ScriptTest;
using texturetest::FakeTexture;

namespace {

using Texture = _com_ptr_t<IDirect3DBaseTexture9>;
using TextureValue = JAbstractValue<Texture>;

// Four frames, each a stored value holding its own fake texture.
struct Frames {
    // The stored value keeps a counted pointer to its texture, which raises that fake's count from
    // 1 to 2. The raw array adds no references; it exists because the sequence constructor takes a
    // plain array of pointers.
    Frames()
    {
        for (std::size_t i = 0; i < textures.size(); ++i)
            values[i] = new JValue<Texture>(Texture(&textures[i]));
        for (std::size_t i = 0; i < textures.size(); ++i)
            raw[i] = values[i].get();
    }
    // Compares addresses, so a null pointer or a texture from elsewhere gives -1.
    int indexOf(IDirect3DBaseTexture9* texture) const
    {
        for (std::size_t i = 0; i < textures.size(); ++i)
            if (texture == &textures[i])
                return int(i);
        return -1;
    }
    // Must stay declared before the values: members are destroyed in reverse order, so the values
    // release their textures while the fakes still exist.
    std::array<FakeTexture, 4> textures;
    std::array<CRefPtr<JValue<Texture>>, 4> values;
    std::array<TextureValue*, 4> raw{};
};

TEST(ImageSequence, FrameIndexTable)
{
    const float belowQuarter = std::nextafter(0.25f, 0.0f);
    const float belowOne = std::nextafter(1.0f, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The index is alpha times count rounded down, with a tiny tolerance: 4 * 0.2499 = 0.9996
    // stays on frame 0, while the float just below 0.25 already gives 1. Alphas of one and above
    // end on the last frame; negative ones and NaN give frame 0.
    struct Case {
        std::uint32_t count;
        float alpha;
        std::uint32_t frame;
    } cases[] = {
        {4, 0.0f, 0},
        {4, 0.2499f, 0},
        {4, 0.25f, 1},
        {4, belowQuarter, 1}, // the tolerance moves the edge just below 0.25
        {4, 0.5f, 2},
        {4, 0.7499f, 2},
        {4, 0.75f, 3}, // 2.5000001: a float difference would round to the tie 2.5
        {4, belowOne, 3}, // 3.4999999: the last frame
        {4, 1.0f, 3},
        {4, 7.0f, 3},
        {4, -0.25f, 0},
        {4, -1e30f, 0},
        {4, nan, 0},
        {1, 0.9f, 0},
        {3, 1.0f / 3.0f, 1},
        {10, 0.1f, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JImageSequence::frameIndex(c.count, c.alpha), c.frame) << c.count << " frames, alpha " << c.alpha;
}

TEST(ImageSequence, ShowsTheSelectedFrameAndFollowsAlphaAndFrames)
{
    FakeTexture replacement; // outlives the frames, which end holding it
    Frames frames;
    // 0.3 * 4 = 1.2, so frame 1 is shown first.
    CRefPtr<JValue<float>> alpha(new JValue<float>(0.3f));
    CRefPtr<JImageSequence> sequence(new JImageSequence(alpha.get(), 4, frames.raw.data()));
    EXPECT_TRUE(sequence->getAlphaSlot().isConnected());
    ASSERT_EQ(sequence->getFrames().size(), 4u);
    EXPECT_EQ(frames.textures[0].refs, 2) << "frames hold the texture, the sequence holds the frames";
    EXPECT_EQ(frames.indexOf(sequence->getValue()), 1);

    alpha->setValue(0.8f);
    // Validity has to be checked before getValue, because reading the value makes the sequence
    // valid again.
    EXPECT_FALSE(sequence->isValid()) << "a dependant of alpha";
    EXPECT_EQ(frames.indexOf(sequence->getValue()), 3);

    // Frame 3 is the one on show, so the new texture must come through without any change of
    // alpha.
    frames.values[3]->setValue(Texture(&replacement));
    EXPECT_FALSE(sequence->isValid()) << "a dependant of every frame";
    EXPECT_EQ(sequence->getValue(), &replacement);

    // Only the first frameCount entries are taken.
    CRefPtr<JImageSequence> two(new JImageSequence(alpha.get(), 2, frames.raw.data()));
    // Alpha is still 0.8, and 0.8 * 2 = 1.6 selects frame 1 of two.
    EXPECT_EQ(frames.indexOf(two->getValue()), 1);
    // No frames: null, no exception.
    CRefPtr<JImageSequence> none(new JImageSequence(alpha.get(), 0, nullptr));
    EXPECT_EQ(none->getValue(), nullptr);
}

TEST(ImageSequence, SetAlphaReplacesALinkedAlphaAndStoresIntoAnOwnOne)
{
    Frames frames;
    CRefPtr<JValue<float>> linked(new JValue<float>(0.0f));
    CRefPtr<JImageSequence> sequence(new JImageSequence(linked.get(), 4, frames.raw.data()));
    // This read also clears the invalid mark, which gives the check after setAlpha a known
    // starting point.
    EXPECT_EQ(frames.indexOf(sequence->getValue()), 0);
    EXPECT_FALSE(sequence->isInvalid());

    sequence->setAlpha(0.5f);
    EXPECT_TRUE(sequence->isInvalid()) << "marked changed before the swap";
    EXPECT_FALSE(sequence->getAlphaSlot().isConnected());
    EXPECT_EQ(linked->getValue(), 0.0f) << "the linked value is not written";
    EXPECT_EQ(frames.indexOf(sequence->getValue()), 2);

    // The address is kept to show that a second setAlpha writes into the same own value instead of
    // making another.
    JAbstractValue<float>* own = sequence->getAlphaSlot().get();
    sequence->setAlpha(0.75f);
    EXPECT_EQ(sequence->getAlphaSlot().get(), own) << "stored in place";
    EXPECT_EQ(frames.indexOf(sequence->getValue()), 3);

    // Linking again drops the own 0.75 and follows the linked value, which is still 0.
    sequence->setAlphaValue(linked.get());
    EXPECT_TRUE(sequence->getAlphaSlot().isConnected());
    EXPECT_EQ(frames.indexOf(sequence->getValue()), 0);
    linked->setValue(0.26f);
    EXPECT_EQ(frames.indexOf(sequence->getValue()), 1);
}

TEST(ImageSequence, CopiesCloneTheLinkedAlphaAndTheFramesAndCopyAnOwnAlpha)
{
    Frames frames;
    CRefPtr<JValue<float>> linked(new JValue<float>(0.5f));
    CRefPtr<JImageSequence> sequence(new JImageSequence(linked.get(), 4, frames.raw.data()));
    CloneMap map;
    CRefPtr<JImageSequence> copy;
    // The map records each original with its copy, so the copied alpha and frames can be looked up
    // by the originals' addresses.
    cloneObject(sequence.get(), copy, &map);
    EXPECT_TRUE(copy->getAlphaSlot().isConnected());
    EXPECT_NE(copy->getAlphaSlot().get(), linked.get());
    EXPECT_EQ(map.at(linked.get()).get(), copy->getAlphaSlot().get()) << "through the clone map";
    ASSERT_EQ(copy->getFrames().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NE(copy->getFrames()[i].get(), frames.values[i].get());
        EXPECT_EQ(map.at(frames.values[i].get()).get(), copy->getFrames()[i].get());
    }
    // The frame values were copied but still point at the same fake textures, so indexOf can
    // identify them: 0.5 * 4 = 2.
    EXPECT_EQ(frames.indexOf(copy->getValue()), 2);

    sequence->setAlpha(0.8f);
    CRefPtr<JImageSequence> ownCopy;
    cloneObject(sequence.get(), ownCopy, nullptr);
    EXPECT_FALSE(ownCopy->getAlphaSlot().isConnected());
    EXPECT_NE(ownCopy->getAlphaSlot().get(), sequence->getAlphaSlot().get());
    // The fallback of 0 differs from 0.8, so an empty slot could not pass.
    EXPECT_EQ(ownCopy->getAlphaSlot().getValueOr(0), 0.8f);
}

TEST(ImageSequence, SetInvalidIsForwardedToEveryFrame)
{
    Frames frames;
    CRefPtr<JImageSequence> sequence(new JImageSequence(nullptr, 4, frames.raw.data()));
    // Clears the marks first; otherwise frames that start out invalid would pass the second half
    // without any forwarding.
    sequence->setInvalid(false);
    for (auto& frame : frames.values)
        EXPECT_FALSE(frame->isInvalid());
    sequence->setInvalid(true);
    for (auto& frame : frames.values)
        EXPECT_TRUE(frame->isInvalid());
}

TEST(ImageSequence, AlphaMember)
{
    Frames frames;
    CRefPtr<JImageSequence> sequence(new JImageSequence(nullptr, 4, frames.raw.data()));
    IDispatch* d = sequence->getDispatch();
    EXPECT_EQ(checkTable(sequence.get(), {{1, u"Alpha"}}), "");

    // A plain number goes into an own value, as with setAlpha, and reads back as a 32-bit float.
    EXPECT_EQ(put(d, u"Alpha", _variant_t(0.5f)), S_OK);
    EXPECT_FALSE(sequence->getAlphaSlot().isConnected());
    Answer got = get(d, u"Alpha");
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.result.vt, VT_R4);
    EXPECT_EQ(got.result.fltVal, 0.5f);
    EXPECT_EQ(frames.indexOf(sequence->getValue()), 2);

    // A float value links.
    CRefPtr<JValue<float>> driver(new JValue<float>(0.9f));
    // A value object is linked itself rather than read once, hence the pointer comparison; 0.9 * 4
    // = 3.6 shows frame 3.
    EXPECT_EQ(put(d, u"Alpha", toVariant(driver)), S_OK);
    EXPECT_EQ(sequence->getAlphaSlot().get(), driver.get());
    EXPECT_EQ(frames.indexOf(sequence->getValue()), 3);

    // Anything else, wrong counts and other calls.
    CRefPtr<JValue<bool>> wrong(new JValue<bool>(true));
    EXPECT_EQ(put(d, u"Alpha", toVariant(wrong)), DISP_E_BADVARTYPE);
    EXPECT_EQ(invoke(d, u"Alpha", DISPATCH_PROPERTYPUT, {_variant_t(0.1f), _variant_t(0.2f)}, false).hr,
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(invoke(d, u"Alpha", DISPATCH_PROPERTYGET, {_variant_t(0.1f)}).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(call(d, u"Alpha").hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(sequence->getAlphaSlot().get(), driver.get()) << "failed calls change nothing";
}

TEST(ImageSequence, ALinkedAlphaFlipsTheFramesWithTheClock)
{
    Frames frames;
    // 0 -> 1 over 400 ms, endless.
    CRefPtr<JAlpha> alpha(new JAlpha(-1, 400, 0));
    CRefPtr<JImageSequence> sequence(new JImageSequence(alpha.get(), 4, frames.raw.data()));
    std::vector<int> shown;
    // The frame is read before the clock moves, so the samples fall at 0, 100, 200, 300, 400 and
    // 500 ms. Alpha is then 0, 0.25, 0.5, 0.75, and at 400 ms the cycle starts over with 0 and
    // 0.25.
    for (int step = 0; step < 6; ++step) {
        shown.push_back(frames.indexOf(sequence->getValue()));
        advanceClock(100);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 0, 1}));
}

} // namespace
