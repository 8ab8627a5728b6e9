/*
 * Pins down how a texture map holds its texture and transform, either as values connected from
 * outside or as values of its own, and what stores, copies, stage calls and script access do with
 * them. Most tests work through the C++ methods and read the slots back, while the last one goes
 * through the map's IDispatch and checks member names, variant types and error codes on the same
 * state. Where marking matters, setInvalid(false) comes first, so that a later mark can be put
 * down to the store. The fake textures are stack objects that count references, so one must be
 * declared before whatever still holds it when the test ends.
 */
#include "FakeTexture.h"
#include "core/script/ScriptCall.h"

#include "engine/core/script/VariantCast.h"
#include "engine/render/material/ModelTextureMap.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Brak;
using namespace ScriptTest;
using texturetest::FakeTexture;

namespace {

using Texture = _com_ptr_t<IDirect3DBaseTexture9>;
using TextureValue = JAbstractValue<Texture>;

// The smart pointer built here takes a reference of its own, so each value made this way adds one
// to the texture's count.
CRefPtr<JValue<Texture>> textureValue(IDirect3DBaseTexture9* t) { return new JValue<Texture>(Texture(t)); }

TEST(TextureMap, ConstructedFromATextureValueWithTheDefaults)
{
    FakeTexture texture;
    auto value = textureValue(&texture);
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(value.get()));
    EXPECT_EQ(map->getTextureSlot().get(), value.get());
    EXPECT_TRUE(map->getTextureSlot().isConnected());
    EXPECT_EQ(map->getMagFilter(), 3u);
    EXPECT_EQ(map->getMinFilter(), 3u);
    EXPECT_EQ(map->getMipFilter(), 2u);
    EXPECT_EQ(map->getWrapModeU(), 1u);
    EXPECT_EQ(map->getWrapModeV(), 1u);
    EXPECT_EQ(map->getCoordTransformFlags(), 0u);
    EXPECT_EQ(map->getCoordSource(), 0u);
    EXPECT_FALSE(map->getTransformSlot().isConnected()) << "an own transform";
    EXPECT_EQ(map->getTransform(), CMatrix::identity());
    // Each of the eight stages has an apply and a restore block of its own, and a new map has none
    // of them.
    for (std::uint32_t stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(map->getApplyBlock(stage), nullptr);
        EXPECT_EQ(map->getRestoreBlock(stage), nullptr);
    }
    CRefPtr<JModelTextureMap> empty(new JModelTextureMap());
    EXPECT_TRUE(empty->getTextureSlot().isEmpty());
    EXPECT_EQ(empty->getMagFilter(), 3u);
}

TEST(TextureMap, StoresMarkTheMapChanged)
{
    CRefPtr<JModelTextureMap> map(new JModelTextureMap());
    map->setInvalid(false);
    // The order is mag, min, mip; three different numbers make swapped arguments show up.
    map->setFilters(1, 2, 0);
    EXPECT_TRUE(map->isInvalid());
    EXPECT_EQ(map->getMagFilter(), 1u);
    EXPECT_EQ(map->getMinFilter(), 2u);
    EXPECT_EQ(map->getMipFilter(), 0u);

    CMatrix scale = CMatrix::identity();
    scale._11 = 2;
    map->setInvalid(false);
    // Remembered to tell a write in place from a replacement of the value, which would read back
    // the same matrix.
    JAbstractValue<CMatrix>* own = map->getTransformSlot().get();
    map->setTransform(scale);
    EXPECT_EQ(map->getTransformSlot().get(), own) << "stored into the own value";
    EXPECT_EQ(map->getTransform(), scale);
    CRefPtr<JValue<CMatrix>> outside(new JValue<CMatrix>(CMatrix::identity()));
    map->connectTransform(outside.get());
    EXPECT_TRUE(map->isInvalid());
    EXPECT_TRUE(map->getTransformSlot().isConnected());
}

TEST(TextureMap, SetTextureStoresIntoTheOwnValueOrReplacesAConnectedOne)
{
    FakeTexture first, second;
    auto connected = textureValue(&first);
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(connected.get()));
    map->setInvalid(false);
    // The slot is connected, so the map has to make an own value. That changes what the slot
    // holds, which is why the map is marked.
    map->setTexture(&second);
    EXPECT_TRUE(map->isInvalid());
    EXPECT_FALSE(map->getTextureSlot().isConnected());
    EXPECT_EQ(connected->getValue(), &first) << "the connected value is not written";
    TextureValue* own = map->getTextureSlot().get();
    EXPECT_EQ(own->getValue(), &second);
    EXPECT_TRUE(own->isValid());

    map->setInvalid(false);
    // The slot now holds an own value, so only its content changes, and the map stays unmarked.
    map->setTexture(&first);
    EXPECT_FALSE(map->isInvalid()) << "an own value is written in place";
    EXPECT_EQ(map->getTextureSlot().get(), own);
    EXPECT_EQ(own->getValue(), &first);
    map = nullptr;
    // The own value gave up this texture when it took the other one. The other is still held by
    // the connected value, so only this count is back to 1.
    EXPECT_EQ(second.refs, 1);
}

TEST(TextureMap, CopiesShareConnectedValuesAndCopyOwnOnes)
{
    FakeTexture texture;
    auto connected = textureValue(&texture);
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(connected.get()));
    map->setFilters(1, 1, 1);
    map->setWrapModeU(3);
    map->setCoordSource(0x01000001);
    CRefPtr<JModelTextureMap> copy;
    cloneObject(map.get(), copy, nullptr);
    EXPECT_EQ(copy->getTextureSlot().get(), connected.get());
    // The transform was never connected, so the copy needs a value of its own; sharing it would
    // let a later setTransform on one map change the other.
    EXPECT_NE(copy->getTransformSlot().get(), map->getTransformSlot().get());
    EXPECT_FALSE(copy->getTransformSlot().isConnected());
    EXPECT_EQ(copy->getMagFilter(), 1u);
    EXPECT_EQ(copy->getWrapModeU(), 3u);
    EXPECT_EQ(copy->getCoordSource(), 0x01000001u);

    // An own texture becomes a new own value holding the same texture.
    map->setTexture(&texture);
    // setTexture has replaced the connected value, so this second copy takes the other path: a new
    // value object, but the same texture pointer inside.
    cloneObject(map.get(), copy, nullptr);
    EXPECT_NE(copy->getTextureSlot().get(), map->getTextureSlot().get());
    EXPECT_FALSE(copy->getTextureSlot().isConnected());
    EXPECT_EQ(copy->getTextureSlot().get()->getValue(), &texture);
}

TEST(TextureMap, SetInvalidReachesTheTransformAndTheTexture)
{
    FakeTexture texture;
    auto value = textureValue(&texture);
    CRefPtr<JValue<CMatrix>> transform(new JValue<CMatrix>(CMatrix::identity()));
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(value.get()));
    map->connectTransform(transform.get());
    // Gives a known start with no marks on the two connected values, so the marks below must come
    // from the next call.
    map->setInvalid(false);
    EXPECT_FALSE(value->isInvalid());
    EXPECT_FALSE(transform->isInvalid());
    map->setInvalid(true);
    EXPECT_TRUE(value->isInvalid());
    EXPECT_TRUE(transform->isInvalid());
}

TEST(TextureMap, StagesOutsideZeroToSevenAreRefused)
{
    CRefPtr<JModelTextureMap> map(new JModelTextureMap());
    // 8 is the first stage past the end, and the largest 32-bit number is what -1 turns into when
    // converted to unsigned.
    for (std::uint32_t stage : {8u, 255u, 0xFFFFFFFFu}) {
        EXPECT_THROW(JModelTextureMap::applyStage(map.get(), stage, true), std::out_of_range);
        // The stage is refused even when there is no map, so a null map does not skip the range
        // check.
        EXPECT_THROW(JModelTextureMap::applyStage(nullptr, stage, true), std::out_of_range);
        EXPECT_THROW(JModelTextureMap::applyTransform(map.get(), stage, nullptr), std::out_of_range);
        EXPECT_THROW(JModelTextureMap::restoreStage(map.get(), stage), std::out_of_range);
    }
    try {
        JModelTextureMap::restoreStage(map.get(), 9);
    } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("9"), std::string::npos) << "names the stage";
    }
}

TEST(TextureMap, Members)
{
    FakeTexture own; // outlives the map, which ends holding it
    CRefPtr<JModelTextureMap> map(new JModelTextureMap());
    IDispatch* d = map->getDispatch();
    // Ids are pinned together with the names, because a caller of IDispatch may look an id up once
    // and go on using it.
    EXPECT_EQ(checkTable(map.get(), {{1, u"Texture"}, {2, u"MagFilter"}, {3, u"MinFilter"}, {4, u"MipFilter"},
                                      {5, u"WrapModeU"}, {6, u"WrapModeV"}, {7, u"CoordTransformFlags"},
                                      {8, u"CoordSource"}}),
              "");

    // Numbers: puts convert to VT_UI4 and mark the map changed; gets answer
    // VT_INT with the same bits.
    struct Case {
        const char16_t* name;
        // The C++ getter for the same field, so a put by name is checked without relying on the
        // script get.
        std::uint32_t (JModelTextureMap::*get)() const;
    } numbers[] = {
        {u"MagFilter", &JModelTextureMap::getMagFilter},
        {u"MinFilter", &JModelTextureMap::getMinFilter},
        {u"MipFilter", &JModelTextureMap::getMipFilter},
        {u"WrapModeU", &JModelTextureMap::getWrapModeU},
        {u"WrapModeV", &JModelTextureMap::getWrapModeV},
        {u"CoordTransformFlags", &JModelTextureMap::getCoordTransformFlags},
        {u"CoordSource", &JModelTextureMap::getCoordSource},
    };
    for (const Case& c : numbers) {
        map->setInvalid(false);
        // A float on purpose: it has to be converted, and 4.0 must arrive as 4.
        EXPECT_EQ(put(d, c.name, _variant_t(4.0f)), S_OK);
        EXPECT_TRUE(map->isInvalid());
        EXPECT_EQ(((*map).*c.get)(), 4u);
        const Answer got = get(d, c.name);
        EXPECT_EQ(got.result.vt, VT_INT);
        EXPECT_EQ(got.result.intVal, 4);
        // A property put takes exactly one value, so none and two are both refused.
        EXPECT_EQ(invoke(d, c.name, DISPATCH_PROPERTYPUT, {}, false).hr, DISP_E_BADPARAMCOUNT);
        EXPECT_EQ(invoke(d, c.name, DISPATCH_PROPERTYPUT, {_variant_t(1), _variant_t(2)}, false).hr,
                  DISP_E_BADPARAMCOUNT);
        // These are properties only; calling one like a method does not find a member.
        EXPECT_EQ(call(d, c.name, {_variant_t(1)}).hr, DISP_E_MEMBERNOTFOUND);
    }
    EXPECT_EQ(put(d, u"CoordSource", _variant_t(0x10000002u, VT_UI4)), S_OK);
    EXPECT_EQ(map->getCoordSource(), 0x10000002u);
    EXPECT_EQ(put(d, u"CoordSource", _variant_t(0xF1000000u, VT_UI4)), S_OK);
    // As a signed number these bits are -251658240. The conversion must keep the bits and not fail
    // on a value above the signed maximum.
    EXPECT_EQ(get(d, u"CoordSource").result.intVal, INT(0xF1000000u)) << "the same 32 bits";

    // Texture: a value connects, a texture becomes an own value.
    FakeTexture texture;
    auto value = textureValue(&texture);
    EXPECT_EQ(put(d, u"Texture", toVariant(value)), S_OK);
    EXPECT_EQ(map->getTextureSlot().get(), value.get());
    EXPECT_TRUE(map->getTextureSlot().isConnected());
    Answer got = get(d, u"Texture");
    EXPECT_EQ(got.result.vt, VT_UNKNOWN);
    // The very object that was connected comes back, not a wrapper or the texture inside it.
    EXPECT_EQ(got.result.punkVal, static_cast<IUnknown*>(value->getDispatch()));

    // The same property takes a bare texture too. It cannot be connected, so it is stored in an
    // own value in place of the connected one.
    EXPECT_EQ(put(d, u"Texture", _variant_t(static_cast<IUnknown*>(&own))), S_OK);
    EXPECT_FALSE(map->getTextureSlot().isConnected());
    EXPECT_EQ(map->getTextureSlot().get()->getValue(), &own);

    // A value object of the wrong type must be refused and not connected, as the slot would then
    // read a float as a texture.
    CRefPtr<JValue<float>> wrong(new JValue<float>(1));
    EXPECT_EQ(put(d, u"Texture", toVariant(wrong)), DISP_E_BADVARTYPE);
    EXPECT_EQ(put(d, u"Texture", _variant_t(3.0f)), DISP_E_BADVARTYPE);
    EXPECT_EQ(invoke(d, u"Texture", DISPATCH_PROPERTYGET, {_variant_t(1)}).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(call(d, u"Texture").hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(map->getTextureSlot().get()->getValue(), &own) << "failed calls change nothing";
}

} // namespace
