// The effect material's data side without a device: slot defaults, name
// order, copies and external semantics.
#include "engine/core/values/Value.h"
#include "engine/render/material/Material2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Brak;

namespace {

using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;

// A material without an effect is enough here, since slots, tables and copies work on plain data.
CRefPtr<JMaterial2> bare() { return new JMaterial2(static_cast<JMaterial2::EffectValue*>(nullptr)); }

TEST(Material2, ColourBlockAndLightingFactorStartEmptyAndConnected)
{
    CRefPtr<JMaterial2> m = bare();
    EXPECT_TRUE(m->getGouraudLightingSlot().isEmpty());
    EXPECT_TRUE(m->getGouraudLightingSlot().isConnected());
    EXPECT_TRUE(m->getLightingFactorSlot().isEmpty());
    EXPECT_TRUE(m->getLightingFactorSlot().isConnected());
    // Pins the four starting mode words; copies and later code rely on a material beginning in a
    // known state.
    const std::uint32_t words[] = {0, 3, 3, 0};
    for (std::size_t word = 0; word < 4; ++word)
        EXPECT_EQ(m->getModeWord(word), words[word]);
    EXPECT_EQ(m->getPassIndex(), -3);
    EXPECT_FALSE(m->isBound());

    // Storing a number turns the empty, connected slot into one with an own value. The fallback of
    // -1 below would expose a slot that stayed empty.
    m->setLightingFactor(0.25f);
    EXPECT_FALSE(m->getLightingFactorSlot().isConnected());
    EXPECT_FLOAT_EQ(m->getLightingFactorSlot().getValueOr(-1.0f), 0.25f);
}

TEST(Material2, NamesCompareInAsciiLowerCase)
{
    CRefPtr<JMaterial2> m = bare();
    m->setFloatParameter("Shine", 1.0f);
    // Hits the entry made as "Shine": the value becomes 2, but the key keeps the spelling it was
    // first stored with, as the order check shows.
    m->setFloatParameter("SHINE", 2.0f);
    m->setFloatParameter("alpha", 3.0f);
    m->setFloatParameter("Beta", 4.0f);
    ASSERT_EQ(m->getFloatParameters().size(), 3u);
    EXPECT_FLOAT_EQ(m->getFloatParameters().at("shine").value->getValue(), 2.0f);
    std::vector<std::string> order;
    for (const auto& [name, entry] : m->getFloatParameters())
        order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"alpha", "Beta", "Shine"}));

    // One name lives in one table, whatever its case.
    m->setVectorParameter("ALPHA", CVector4<float>());
    EXPECT_EQ(m->getFloatParameters().count("alpha"), 0u);
    EXPECT_EQ(m->getVectorParameters().count("Alpha"), 1u);

    CRefPtr<JModelTextureMap> map(new JModelTextureMap());
    m->connectParameter("MainMap", map.get());
    EXPECT_EQ(m->getTextureMaps().at("mainmap").get(), map.get());
    // Connecting null removes the entry, again found without regard to case.
    m->connectParameter("MAINMAP", nullptr);
    EXPECT_TRUE(m->getTextureMaps().empty());

    EXPECT_TRUE(CNoCaseLess()("a", "B"));
    EXPECT_FALSE(CNoCaseLess()("b", "A"));
    // Names that differ only in case must compare as not less, or the map would hold both.
    EXPECT_FALSE(CNoCaseLess()("Z", "z"));
    // '_' is 95, between 'A' at 65 and 'a' at 97. Folding to upper case instead would put it after
    // the letters and change the table order.
    EXPECT_TRUE(CNoCaseLess()("_", "a")) << "'_' sorts before the lower-case letters";
}

TEST(Material2, CopiesTakeConnectedEntriesThroughTheCloneMap)
{
    CRefPtr<JMaterial2> m = bare();
    CRefPtr<TextureValue> shared(new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>()));
    CRefPtr<TextureValue> duplicated(new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>()));
    // This flag is the only difference between the two linked textures: the copy shares the one
    // without it and gets a duplicate of the other.
    duplicated->setDuplicateOnClone(true);
    m->setTextureParameter("shared", shared.get());
    m->setTextureParameter("duplicated", duplicated.get());
    // Stores a null texture as an own constant, so the entry exists and is not connected.
    m->setTextureParameterValue("none", nullptr);
    m->setFloatParameter("own", 1.5f);
    m->setLightingFactor(0.5f);

    CloneMap map;
    CRefPtr<JSceneGraphObject> out;
    m->clone(out, &map);
    // clone hands its result out as the base type, so the cast is needed to reach the tables.
    auto* copy = static_cast<JMaterial2*>(out.get());
    EXPECT_EQ(copy->getTextureParameters().at("shared").get(), shared.get());
    TextureValue* copied = copy->getTextureParameters().at("duplicated").get();
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, duplicated.get());
    EXPECT_EQ(map.at(duplicated.get()).get(), copied) << "recorded in the map";
    const auto& none = copy->getTextureParameters().at("none");
    ASSERT_NE(none.get(), nullptr) << "an own constant is copied into a new own value";
    EXPECT_NE(none.get(), m->getTextureParameters().at("none").get());
    EXPECT_FALSE(none.connected);
    EXPECT_TRUE(copy->getTextureParameters().at("shared").connected);
    EXPECT_NE(copy->getFloatParameters().at("own").value.get(), m->getFloatParameters().at("own").value.get());
    EXPECT_FALSE(copy->getLightingFactorSlot().isConnected());
    EXPECT_TRUE(copy->getGouraudLightingSlot().isEmpty());
    // An empty slot stays empty and connected in the copy; it does not turn into an own value.
    EXPECT_TRUE(copy->getGouraudLightingSlot().isConnected());
    EXPECT_FALSE(copy->isBound());
    EXPECT_EQ(copy->getPassIndex(), -3);

    // The same map answers the recorded copy.
    CRefPtr<JSceneGraphObject> again;
    m->clone(again, &map);
    EXPECT_EQ(again.get(), copy);
}

TEST(Material2, AnExternalSemanticLivesInItsMaterialsTableUntilItDies)
{
    CRefPtr<JMaterial2> m = bare();
    // Clears the invalid mark, so that the mark seen after the next call must come from creating
    // the semantic.
    m->ensureValid();
    CRefPtr<JMaterial2::JExternalSemantic> a = m->getExternalSemantic("frameRect");
    EXPECT_TRUE(m->isInvalid()) << "a new semantic marks the material changed";
    EXPECT_EQ(a->getMaterial(), m.get());
    EXPECT_EQ(a->getHandle(), nullptr);
    EXPECT_EQ(a->getName(), "frameRect");
    EXPECT_EQ(m->getExternalSemantic("FRAMERECT").get(), a.get());
    m->ensureValid();
    EXPECT_EQ(m->getExternalSemantic("frameRect").get(), a.get());
    EXPECT_FALSE(m->isInvalid()) << "an existing one changes nothing";

    // The copy is made without a clone map, and the inner block drops the extra base-class
    // reference at its end.
    CRefPtr<JMaterial2> copy;
    {
        CRefPtr<JSceneGraphObject> out;
        m->clone(out, nullptr);
        copy = static_cast<JMaterial2*>(out.get());
    }
    // Semantics belong to the material they were requested from; a copy starts with none.
    EXPECT_TRUE(copy->getExternalSemantics().empty());

    // Read while the semantic is alive, so the count includes the reference it holds on its
    // material.
    const std::uint32_t refs = m->getRefCount();
    // Drops the last reference. The table itself does not keep a semantic alive, so the entry
    // disappears with it and the material is marked changed again.
    a = nullptr;
    EXPECT_TRUE(m->getExternalSemantics().empty());
    EXPECT_TRUE(m->isInvalid());
    EXPECT_EQ(m->getRefCount(), refs - 1) << "the semantic released its material";
}

} // namespace
