/*
 * Checks the values that point, spot and directional lights carry: how they are read, connected to
 * outside sources, copied and brought up to date. A light input is either its own value or a
 * connected, reference-counted one, and the tests follow that difference through cloning,
 * invalidation and validation. A recording registry shows when a light signs on and off for device
 * notices. The last tests cover cloning of plain Direct3D records and the cast from a node to a
 * light.
 */
#include "SceneTestNodes.h"

#include "engine/core/scene/Light.h"
#include "engine/core/values/RefCast.h"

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
    // The arguments are ambient, diffuse, specular, position, attenuation, theta, phi and falloff,
    // each with a different value so that a swapped pair would show.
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
    // A value given to the constructor is the light's own and does not count as a connection.
    EXPECT_FALSE(spot->getThetaSlot().isConnected());
    EXPECT_FALSE(spot->hasTransform());

    // A connected input is shared by a copy; own ones are copied.
    CRefPtr<JValue<float>> phi(new JValue<float>(0.9f));
    spot->connectPhi(phi.get());
    // Changed before cloning, so the copy must carry (2, 0, 0) and not the value from
    // construction.
    spot->setAttenuation({2, 0, 0});
    CRefPtr<JSpotLight> copy;
    Brak::cloneObject<JSpotLight>(spot.get(), copy, nullptr);
    // The copy points at the same phi source, while theta, which the light owns, gets a new object
    // with an equal value.
    EXPECT_EQ(copy->getPhiSlot().get(), phi.get());
    EXPECT_NE(copy->getThetaSlot().get(), spot->getThetaSlot().get());
    EXPECT_EQ(*copy->getTheta(), 0.3f);
    EXPECT_EQ(*copy->getAttenuation(), CVector3<float>(2, 0, 0));
    EXPECT_TRUE(copy->getLitNodes().empty());
}

TEST_F(LightTest, CopiesKeepTheFourStoredNumbers)
{
    CRefPtr<Brak::JPointLight> lamp(new Brak::JPointLight({0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}));
    // These are the values a new light starts with. They are replaced by distinct numbers below,
    // so a copy that merely kept the defaults would fail.
    EXPECT_EQ(lamp->getStoredValues(), (std::array<float, 4>{5.0f, 100.0f, 50.0f, 0.1f}));
    lamp->setStoredValues({1, 2, 3, 4});
    CRefPtr<JSpotLight> spot(new JSpotLight({0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0.3f, 0.6f, 2.0f));
    spot->setStoredValues({5, 6, 7, 8});
    CRefPtr<Brak::JPointLight> lampCopy;
    CRefPtr<JSpotLight> spotCopy;
    Brak::cloneObject<Brak::JPointLight>(lamp.get(), lampCopy, nullptr);
    Brak::cloneObject<JSpotLight>(spot.get(), spotCopy, nullptr);
    EXPECT_EQ(lampCopy->getStoredValues(), (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(spotCopy->getStoredValues(), (std::array<float, 4>{5, 6, 7, 8}));
    // Device state is not part of what a copy takes along: it starts switched off with index -1.
    EXPECT_FALSE(lampCopy->isEnabled());
    EXPECT_EQ(lampCopy->getDeviceLightIndex(), -1);
}

// Counts the invalidations it sees.
class JCountingLight : public Brak::JPointLight {
public:
    JCountingLight() : JPointLight({0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}) {}
    void invalidate() override
    {
        // Counts and then forwards, so the light behaves as it would without the counter.
        ++invalidations;
        JPointLight::invalidate();
    }
    int invalidations = 0;
};

TEST_F(LightTest, ConnectDiffuseInvalidatesAValidLightAndSwapsTheCountedSource)
{
    CRefPtr<JCountingLight> light(new JCountingLight());
    // An invalidation is passed on just when a valid light becomes invalid, so the count below
    // needs a valid start.
    light->ensureValid();
    ASSERT_FALSE(light->isInvalid());
    CRefPtr<JValue<CVector3<float>>> first(new JValue<CVector3<float>>(CVector3<float>(8, 6, 2)));
    light->connectDiffuse(first.get());
    EXPECT_TRUE(light->isInvalid());
    EXPECT_EQ(light->invalidations, 1);
    EXPECT_TRUE(light->getDiffuseSlot().isConnected());
    EXPECT_EQ(light->getDiffuseSlot().get(), first.get());
    // One reference is the test's and the other is the light's slot.
    EXPECT_EQ(first->getRefCount(), 2u);
    EXPECT_EQ(*light->getDiffuse(), CVector3<float>(8, 6, 2));

    // Already invalid: no second invalidation; the old source is let go.
    CRefPtr<JValue<CVector3<float>>> second(new JValue<CVector3<float>>(CVector3<float>(16, 12, 4)));
    // The light has not been validated since, so the count stays at 1. The slot's reference moves
    // over: first falls from 2 to 1 and second rises to 2.
    light->connectDiffuse(second.get());
    EXPECT_EQ(light->invalidations, 1);
    EXPECT_EQ(first->getRefCount(), 1u);
    EXPECT_EQ(second->getRefCount(), 2u);
    EXPECT_EQ(*light->getDiffuse(), CVector3<float>(16, 12, 4));
    // The source held already: safe, still one reference.
    light->connectDiffuse(second.get());
    EXPECT_EQ(second->getRefCount(), 2u);
    EXPECT_TRUE(light->getDiffuseSlot().isConnected());
}

// Registers what registers; gives nothing back.
struct CListRegistry : Brak::IDeviceNotifyRegistry {
    void registerDeviceNotify(Brak::ID3DDeviceNotify* object, int registry) override { log.push_back({object, registry}); }
    // Folds both kinds of event into one number: registry 0 is logged as 0 when registering and -1
    // when unregistering, registry 1 as 1 and -2, so the two never overlap.
    void unregisterDeviceNotify(Brak::ID3DDeviceNotify* object, int registry) override { log.push_back({object, -1 - registry}); }
    std::vector<std::pair<Brak::ID3DDeviceNotify*, int>> log;
};

TEST_F(LightTest, ValidationRegistersTheLightAndBringsItsValuesUpToDate)
{
    CListRegistry registry;
    Brak::setDeviceNotifyRegistry(&registry);
    CRefPtr<Brak::JPointLight> lamp(new Brak::JPointLight({0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}));
    CRefPtr<JValue<CVector3<float>>> where(new JValue<CVector3<float>>(CVector3<float>(1, 2, 3)));
    CRefPtr<JValue<CVector3<float>>> fade(new JValue<CVector3<float>>(CVector3<float>(1, 0, 0)));
    lamp->connectPosition(where.get());
    lamp->connectAttenuation(fade.get());
    where->markChanged();
    // Both inputs are out of date now, and validating the light must validate them as well.
    fade->markChanged();
    lamp->ensureValid();
    EXPECT_FALSE(where->isInvalid());
    EXPECT_FALSE(fade->isInvalid());
    // The log holds interface pointers, so the light is converted once here and compared in that
    // type.
    Brak::ID3DDeviceNotify* notify = lamp.get();
    ASSERT_EQ(registry.log.size(), 1u);
    EXPECT_EQ(registry.log[0], std::make_pair(notify, 0));

    // setInvalid is for the flare textures: the light is not marked, nor
    // validated.
    lamp->setInvalid(true);
    EXPECT_FALSE(lamp->isInvalid());
    // Marking a valid light as changed takes it off the registry again, which is logged as -1.
    lamp->markChanged();
    EXPECT_EQ(registry.log.back(), std::make_pair(notify, -1)) << "unregistered from registry 0";
    // The light is invalid at this point and must stay so, since this call does not validate it.
    lamp->setInvalid(false);
    EXPECT_TRUE(lamp->isInvalid());

    // Without a light device a light only flips its own flag.
    lamp->toggleDeviceLight();
    EXPECT_TRUE(lamp->isEnabled());
    lamp->onLostDevice();
    EXPECT_FALSE(lamp->isEnabled()) << "a loss switches it off";
    // The registry is a local, so the global pointer is cleared before it goes away.
    Brak::setDeviceNotifyRegistry(nullptr);
}

TEST_F(LightTest, StoredRecordValuesCloneOncePerMap)
{
    const D3DVERTEXBUFFER_DESC desc{D3DFORMAT(1), D3DRESOURCETYPE(2), 3, D3DPOOL(1), 5, 6};
    CRefPtr<JValue<D3DVERTEXBUFFER_DESC>> value(new JValue<D3DVERTEXBUFFER_DESC>(desc));
    Brak::CloneMap map;
    CRefPtr<Brak::JSceneGraphObject> first;
    CRefPtr<Brak::JSceneGraphObject> second;
    value->clone(first, &map);
    // The second clone with the same map must return the object made by the first, not a new one.
    value->clone(second, &map);
    EXPECT_EQ(first, second);
    auto* copy = dynamic_cast<Brak::JValue_1<D3DVERTEXBUFFER_DESC>*>(first.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isValid());
    // The record has no comparison operator, so its bytes are compared; its six fields are four
    // bytes each, with no padding between them.
    EXPECT_EQ(std::memcmp(&copy->getValue(), &desc, sizeof desc), 0);

    const D3DCOLORVALUE colour{0.1f, 0.2f, 0.3f, 0.4f};
    CRefPtr<JValue<D3DCOLORVALUE>> colourValue(new JValue<D3DCOLORVALUE>(colour));
    // Without a map the clone still works, and it replaces the pointer left in first.
    colourValue->clone(first, nullptr);
    auto* colourCopy = dynamic_cast<Brak::JValue_1<D3DCOLORVALUE>*>(first.get());
    ASSERT_NE(colourCopy, nullptr);
    EXPECT_EQ(std::memcmp(&colourCopy->getValue(), &colour, sizeof colour), 0);
}

} // namespace

namespace {

TEST_F(LightTest, CastNodeToLightTakesOneReferenceOrGivesNull)
{
    CRefPtr<Brak::JNode> light(new Brak::JDirectionalLight({0, 0, 0}, {1, 1, 1}, {0, 0, 0}));
    {
        // The cast shares the light and adds one reference, which the end of this block gives
        // back: 1, then 2, then 1.
        CRefPtr<Brak::JLight> cast = Brak::castNodeToLight(light);
        EXPECT_EQ(cast.get(), light.get());
        EXPECT_EQ(light->getRefCount(), 2u);
    }
    EXPECT_EQ(light->getRefCount(), 1u);

    // A group is a node but not a light, so the cast gives null instead of failing; a null input
    // does the same.
    CRefPtr<Brak::JNode> group(new Brak::JGroup);
    EXPECT_FALSE(Brak::castNodeToLight(group));
    EXPECT_FALSE(Brak::castNodeToLight(nullptr));
}

} // namespace
