// Flare elements on lights: copies, validity passed to the textures, and the
// directional light handing itself to the flare queue.
#include "SceneTestNodes.h"

#include "engine/core/scene/Light.h"

#include <gtest/gtest.h>

#include <vector>

using Brak::CloneMap;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JDirectionalLight;
using Brak::JSceneGraphObject;
using Brak::JValue;

namespace {

using TextureValue = Brak::JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;

// A texture value without a device object; copies are made only when it
// asks for duplication.
struct JTestTexture : TextureValue {
    // Has to be spelled out, because declaring the copying constructor below removes the implicit
    // default one.
    JTestTexture() = default;
    JTestTexture(const JTestTexture& source, CloneMap* map) : TextureValue(source, map) {}
    // Passing *this hands cloneAs the concrete type, so the copy is a JTestTexture and not just
    // its base.
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* map) const override { cloneAs(*this, out, map); }
};

// Keeps plain pointers in the order of the calls and takes no references, so the lights must
// outlive the comparison.
struct CRecordingQueue : Brak::ILensFlareQueue {
    void queueFlares(JDirectionalLight& light) override { lights.push_back(&light); }
    std::vector<JDirectionalLight*> lights;
};

struct LightFlareTest : scenetest::SceneFixture {
    void TearDown() override
    {
        // The queue is a local of the test body and is gone by now, so the global pointer to it
        // must not stay set.
        Brak::setLensFlareQueue(nullptr);
        scenetest::SceneFixture::TearDown();
    }
};

TEST_F(LightFlareTest, CopiesKeepTexturesAndSizesButNotColours)
{
    CRefPtr<JTestTexture> shared(new JTestTexture);
    CRefPtr<JTestTexture> duplicated(new JTestTexture);
    // The one difference between the two textures: this one asks to be duplicated, while the other
    // is to be shared by the copy.
    duplicated->setDuplicateOnClone(true);
    CRefPtr<JValue<CVector3<float>>> tint(new JValue<CVector3<float>>(CVector3<float>(1, 0, 0)));
    CRefPtr<JDirectionalLight> light(new JDirectionalLight({0, 0, 0}, {1, 1, 1}, {1, 1, 1}));
    light->addFlare(shared.get(), 0.25f, tint.get());
    // The negative size checks that the sign survives, and leaving out the colour covers an
    // element without a tint.
    light->addFlare(duplicated.get(), -0.5f);

    // Collects each original with its copy, which lets the test find the duplicate made for the
    // second texture.
    CloneMap map;
    CRefPtr<JDirectionalLight> copy;
    Brak::cloneObject<JDirectionalLight>(light.get(), copy, &map);
    // Stops the test before the references below could index past the end.
    ASSERT_EQ(copy->getFlares().size(), 2u);
    const Brak::CFlareElement& first = copy->getFlares()[0];
    const Brak::CFlareElement& second = copy->getFlares()[1];
    EXPECT_EQ(first.texture.get(), shared.get());
    EXPECT_EQ(first.size, 0.25f);
    EXPECT_EQ(first.colour.get(), nullptr) << "a copy's flares are tinted by the specular colour alone";
    // Looked up with find first, because the operator[] used below would itself insert a missing
    // key.
    ASSERT_NE(map.find(duplicated.get()), map.end());
    EXPECT_NE(second.texture.get(), duplicated.get());
    // The copied flare must use the very object recorded in the map, not another duplicate.
    EXPECT_EQ(static_cast<JSceneGraphObject*>(second.texture.get()), map[duplicated.get()].get());
    EXPECT_EQ(second.size, -0.5f);
    EXPECT_EQ(second.colour.get(), nullptr);
    // The source keeps its own.
    EXPECT_EQ(light->getFlares()[0].colour.get(), tint.get());
}

TEST_F(LightFlareTest, SetInvalidReachesEveryFlareTextureAndLeavesTheLight)
{
    CRefPtr<JTestTexture> a(new JTestTexture);
    CRefPtr<JTestTexture> b(new JTestTexture);
    CRefPtr<JDirectionalLight> light(new JDirectionalLight({0, 0, 0}, {1, 1, 1}, {1, 1, 1}));
    light->addFlare(a.get(), 0.1f);
    light->addFlare(b.get(), 0.2f);

    // Invalid light: validating reaches the textures only.
    ASSERT_TRUE(light->isInvalid());
    // Passes validity to both textures while the light stays invalid, so the light's own state is
    // not touched on the way.
    light->setInvalid(false);
    EXPECT_FALSE(a->isInvalid());
    EXPECT_FALSE(b->isInvalid());
    EXPECT_TRUE(light->isInvalid());

    // Valid light: marking reaches the textures only.
    light->ensureValid();
    // The opposite direction, starting from a valid light: the textures become invalid and the
    // light must stay valid.
    light->setInvalid(true);
    EXPECT_TRUE(a->isInvalid());
    EXPECT_TRUE(b->isInvalid());
    EXPECT_FALSE(light->isInvalid());
}

TEST_F(LightFlareTest, DirectionalLightsWithFlaresQueueThemWhileAQueueIsCurrent)
{
    CRefPtr<JTestTexture> texture(new JTestTexture);
    // Three lights separate the conditions: this one is directional without flares, the next is
    // directional with one, and the point light has a flare but is of the wrong kind. Only the
    // second may be queued.
    CRefPtr<JDirectionalLight> plain(new JDirectionalLight({0, 0, 0}, {1, 1, 1}, {1, 1, 1}));
    CRefPtr<JDirectionalLight> flared(new JDirectionalLight({0, 0, 0}, {1, 1, 1}, {1, 1, 1}));
    flared->addFlare(texture.get(), 0.1f);
    CRefPtr<Brak::JPointLight> point(new Brak::JPointLight({0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}));
    point->addFlare(texture.get(), 0.1f);
    CRefPtr<Brak::JGroup> group(new Brak::JGroup);
    group->insertChildAt(plain.get(), 0);
    group->insertChildAt(flared.get(), 1);
    group->insertChildAt(point.get(), 2);

    Brak::IRenderContext context;
    group->render(true, context); // no queue: nothing to hand to
    // Created after the first render, so its list can hold nothing but the two renders below.
    CRecordingQueue queue;
    Brak::setLensFlareQueue(&queue);
    group->render(true, context);
    group->render(false, context);
    // One entry per render, whichever flag is passed: the flared light appears twice and the
    // others not at all.
    EXPECT_EQ(queue.lights, (std::vector<JDirectionalLight*>{flared.get(), flared.get()}));
}

} // namespace
