#include "SceneTestNodes.h"

#include "engine/core/scene/Light.h"

#include <gtest/gtest.h>

#include <cstring>

using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JSpotLight;
using Brak::JValue;

namespace {

struct LightTest : scenetest::SceneFixture {};

TEST_F(LightTest, SpotLightReadsBackItsValues)
{
    CRefPtr<JSpotLight> spot(new JSpotLight({0.1f, 0.1f, 0.1f}, {1, 0.5f, 0}, {0, 0, 1}, {5, 6, 7}, {1, 0.01f, 0},
        0.3f, 0.6f, 2.0f));
    EXPECT_EQ(*spot->getAmbient(), CVector3<float>(0.1f, 0.1f, 0.1f));
    EXPECT_EQ(*spot->getDiffuse(), CVector3<float>(1, 0.5f, 0));
    EXPECT_EQ(*spot->getSpecular(), CVector3<float>(0, 0, 1));
    EXPECT_EQ(*spot->getPosition(), CVector3<float>(5, 6, 7));
    EXPECT_EQ(*spot->getAttenuation(), CVector3<float>(1, 0.01f, 0));
    EXPECT_EQ(*spot->getTheta(), 0.3f);
    EXPECT_EQ(*spot->getPhi(), 0.6f);
    EXPECT_EQ(*spot->getFalloff(), 2.0f);
    EXPECT_FALSE(spot->getThetaSlot().isConnected());
    EXPECT_FALSE(spot->hasTransform());

    // A connected input is shared by a copy; own ones are copied.
    CRefPtr<JValue<float>> phi(new JValue<float>(0.9f));
    spot->connectPhi(phi.get());
    spot->setAttenuation({2, 0, 0});
    CRefPtr<JSpotLight> copy;
    Brak::cloneObject<JSpotLight>(spot.get(), copy, nullptr);
    EXPECT_EQ(copy->getPhiSlot().get(), phi.get());
    EXPECT_NE(copy->getThetaSlot().get(), spot->getThetaSlot().get());
    EXPECT_EQ(*copy->getTheta(), 0.3f);
    EXPECT_EQ(*copy->getAttenuation(), CVector3<float>(2, 0, 0));
    EXPECT_TRUE(copy->getLitNodes().empty());
}

TEST_F(LightTest, StoredRecordValuesCloneOncePerMap)
{
    const D3DVERTEXBUFFER_DESC desc{D3DFORMAT(1), D3DRESOURCETYPE(2), 3, D3DPOOL(1), 5, 6};
    CRefPtr<JValue<D3DVERTEXBUFFER_DESC>> value(new JValue<D3DVERTEXBUFFER_DESC>(desc));
    Brak::CloneMap map;
    CRefPtr<Brak::JSceneGraphObject> first;
    CRefPtr<Brak::JSceneGraphObject> second;
    value->clone(first, &map);
    value->clone(second, &map);
    EXPECT_EQ(first, second);
    auto* copy = dynamic_cast<Brak::JValue_1<D3DVERTEXBUFFER_DESC>*>(first.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isValid());
    EXPECT_EQ(std::memcmp(&copy->getValue(), &desc, sizeof desc), 0);

    const D3DCOLORVALUE colour{0.1f, 0.2f, 0.3f, 0.4f};
    CRefPtr<JValue<D3DCOLORVALUE>> colourValue(new JValue<D3DCOLORVALUE>(colour));
    colourValue->clone(first, nullptr);
    auto* colourCopy = dynamic_cast<Brak::JValue_1<D3DCOLORVALUE>*>(first.get());
    ASSERT_NE(colourCopy, nullptr);
    EXPECT_EQ(std::memcmp(&colourCopy->getValue(), &colour, sizeof colour), 0);
}

} // namespace
