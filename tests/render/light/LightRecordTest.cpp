#include "LightFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/render/core/RenderDevice.h"

#include <cmath>

using namespace Brak;
using namespace lighttest;

namespace {

constexpr float kPi = 3.14159265f;

// A camera five units back, and three frames for the lights: the camera's
// own, one scaled by 2 (ten units ahead), one turned a quarter about y.
class LightRecordTest : public LightFixture {
protected:
    LightRecordTest()
    {
        world->insertChildAt(cameraHolder.get(), 0);
        cameraHolder->insertChildAt(camera.get(), 0);
        world->insertChildAt(scaled.get(), 1);
        world->insertChildAt(rotated.get(), 2);
        camera->makeCurrent();
    }

    template <class T>
    T* place(JGroup& frame, T* light)
    {
        frame.insertChildAt(light, int(frame.getChildCount()));
        return light;
    }

    CRefPtr<JGroup> world{new JGroup};
    CRefPtr<JGroup> cameraHolder{new JGroup(CMatrix::createTranslation(CVector3<float>(0, 0, -5)))};
    CRefPtr<JCamera> camera{new JCamera(1.0f, 1.0f, 100.0f)};
    CRefPtr<JGroup> scaled{new JGroup(CMatrix::createScaling(CVector3<float>(2, 2, 2)) *
        CMatrix::createTranslation(CVector3<float>(0, 0, 10)))};
    CRefPtr<JGroup> rotated{new JGroup(CMatrix::createRotationY(kPi / 2))};
};

void expectNear(const D3DVECTOR& v, const CVector3<float>& expected, const char* what)
{
    EXPECT_NEAR(v.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(v.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(v.z, expected.z, 1e-5f) << what;
}

void expectNear(const D3DXVECTOR4& v, const CVector3<float>& expected, const char* what)
{
    expectNear(D3DVECTOR{v.x, v.y, v.z}, expected, what);
    EXPECT_EQ(v.w, 7.0f) << what << ": w is left alone";
}

TEST_F(LightRecordTest, DeviceRecordsInCameraSpace)
{
    const CVector3<float> ambient(0.7f, 0.8f, 0.9f), diffuse(0.1f, 0.2f, 0.3f), specular(0.4f, 0.5f, 0.6f);
    const CVector3<float> position(1, 2, 3), attenuation(1, 0.5f, 0.25f);
    struct Case {
        const char* what;
        JGroup* frame;
        CVector3<float> zAxis;    // unnormalised
        CVector3<float> position; // of (1, 2, 3)
        float s;                  // uniform scale
    };
    const Case frames[] = {
        {"the camera's own frame", cameraHolder.get(), {0, 0, 1}, {1, 2, 3}, 1},
        {"a frame scaled by 2", scaled.get(), {0, 0, 2}, {2, 4, 21}, 2},
        {"a rotated frame", rotated.get(), {1, 0, 0}, {3, 2, 4}, 1},
    };
    for (const Case& c : frames) {
        SCOPED_TRACE(c.what);
        JLight* sun = place(*c.frame, new JDirectionalLight(ambient, diffuse, specular));
        JLight* lamp = place(*c.frame, new JPointLight(ambient, diffuse, specular, position, attenuation));
        JLight* spot = place(*c.frame, new JSpotLight(ambient, diffuse, specular, position, attenuation, 0.5f, 1.0f, 2.0f));
        for (JLight* light : {sun, lamp, spot}) {
            light->toggleDeviceLight();
            ASSERT_EQ(lights.records.count(light->getDeviceLightIndex()), 1u);
            const D3DLIGHT9& r = lights.records[light->getDeviceLightIndex()];
            EXPECT_EQ(r.Diffuse.r, 0.1f);
            EXPECT_EQ(r.Diffuse.b, 0.3f);
            EXPECT_EQ(r.Specular.g, 0.5f);
            EXPECT_EQ(r.Ambient.r, 0.7f);
            EXPECT_EQ(r.Diffuse.a + r.Specular.a + r.Ambient.a, 0.0f) << "colours have alpha 0";
            light->toggleDeviceLight();
        }
        const D3DLIGHT9& d = lights.records[sun->getDeviceLightIndex()];
        EXPECT_EQ(d.Type, D3DLIGHT_DIRECTIONAL);
        expectNear(d.Position, {0, 0, 0}, "directional position");
        expectNear(d.Direction, c.zAxis, "directional direction");
        EXPECT_EQ(d.Range, 0.0f);
        EXPECT_EQ(d.Attenuation0 + d.Attenuation1 + d.Attenuation2 + d.Theta + d.Phi + d.Falloff, 0.0f);

        const D3DLIGHT9& p = lights.records[lamp->getDeviceLightIndex()];
        EXPECT_EQ(p.Type, D3DLIGHT_POINT);
        expectNear(p.Position, c.position, "point position");
        expectNear(p.Direction, {0, 0, 0}, "point direction");
        EXPECT_EQ(p.Range, 1.8446743e19f);
        EXPECT_EQ(p.Attenuation0, 1.0f);
        EXPECT_NEAR(p.Attenuation1, 0.5f / c.s, 1e-6f);
        EXPECT_NEAR(p.Attenuation2, 0.25f / (c.s * c.s), 1e-6f);
        EXPECT_EQ(p.Theta + p.Phi + p.Falloff, 0.0f);

        const D3DLIGHT9& s = lights.records[spot->getDeviceLightIndex()];
        EXPECT_EQ(s.Type, D3DLIGHT_SPOT);
        expectNear(s.Position, c.position, "spot position");
        expectNear(s.Direction, c.zAxis, "spot direction");
        EXPECT_EQ(s.Range, 1.8446743e19f);
        EXPECT_EQ(s.Attenuation1, 0.5f) << "spot attenuation is not scaled";
        EXPECT_EQ(s.Attenuation2, 0.25f);
        EXPECT_EQ(s.Theta, 0.5f);
        EXPECT_EQ(s.Phi, 1.0f);
        EXPECT_EQ(s.Falloff, 2.0f);
    }
}

TEST_F(LightRecordTest, RecordsAreBuiltOncePerCameraAndFrame)
{
    getRenderStats() = CRenderStats();
    CRefPtr<JGroup> lit(new JGroup);
    JLight* sun = place(*scaled, directional("sun").get());
    sun->addLitNode(*lit);
    lights.enableDeviceLights(*lit);
    EXPECT_EQ(lights.recordsSet, 1) << "built when switched on";
    lights.activateLightSet(*lit);
    lights.activateLightSet(*lit);
    sun->toggleDeviceLight();
    sun->toggleDeviceLight();
    EXPECT_EQ(lights.recordsSet, 1);
    EXPECT_EQ(getRenderStats().d3dLights, 1) << "the largest active count";

    advanceRenderFrame();
    lights.activateLightSet(*lit);
    EXPECT_EQ(lights.recordsSet, 2) << "a new frame";
    CRefPtr<JCamera> other(new JCamera(1.0f, 1.0f, 100.0f));
    world->insertChildAt(other.get(), 3);
    other->makeCurrent();
    lights.activateLightSet(*lit);
    lights.activateLightSet(*lit);
    EXPECT_EQ(lights.recordsSet, 3) << "another camera";
    expectNear(lights.records[sun->getDeviceLightIndex()].Direction, {0, 0, 2}, "seen from the other camera");
    lights.disableDeviceLights(*lit);
    getRenderStats() = CRenderStats();
}

TEST_F(LightRecordTest, EffectArraysCountThenFill)
{
    CRefPtr<JGroup> lit(new JGroup);
    auto attach = [&](JGroup& frame, JLight* light) {
        place(frame, light);
        light->addLitNode(*lit);
    };
    attach(*cameraHolder, directional("ahead", {1, 0, 0}).get());
    attach(*rotated, directional("turned", {0, 1, 0}).get());
    attach(*scaled, point("lamp", {1, 2, 3}, {1, 0.5f, 0.25f}, {0, 0, 1}).get());
    attach(*rotated, new JSpotLight({0, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 2, 3}, {1, 0.5f, 0.25f}, 0.5f, 1.0f, 2.0f));

    lights.pushEffectLights(*lit);
    JNode* cache = getStaleLightScope();
    EffectLightArrays counting;
    ASSERT_TRUE(lights.collectEffectLights(*lit, cache, counting));
    EXPECT_EQ(counting.nextDirectional, 2);
    EXPECT_EQ(counting.nextPoint, 2) << "spot lights count as point lights";
    EXPECT_EQ(counting.total, 4);
    EffectLightArrays again;
    EXPECT_FALSE(lights.collectEffectLights(*lit, cache, again)) << "nothing changed since the last fill";
    EXPECT_EQ(cache, lit.get());

    const D3DXVECTOR4 unset(99, 99, 99, 7);
    std::vector<D3DXVECTOR4> diffuse(4, unset), ambient(4, unset), direction(4, unset), position(4, unset), attenuation(4, unset);
    EffectLightArrays filling;
    filling.diffuse = diffuse.data();
    filling.ambient = ambient.data();
    filling.direction = direction.data();
    filling.position = position.data();
    filling.attenuation = attenuation.data();
    filling.nextPoint = counting.nextDirectional;
    filling.total = counting.total;
    ASSERT_TRUE(lights.collectEffectLights(*lit, cache, filling)) << "a filling pass always fills";
    EXPECT_EQ(filling.nextDirectional, 2);
    EXPECT_EQ(filling.nextPoint, 4);
    EXPECT_EQ(filling.total, 4);

    // Directional lights first; within one kind any order. Found by colour.
    auto entry = [&](float r, float g, float b, int first, int last) {
        for (int i = first; i < last; ++i)
            if (diffuse[i].x == r && diffuse[i].y == g && diffuse[i].z == b)
                return i;
        ADD_FAILURE() << "no entry for colour " << r << ", " << g << ", " << b;
        return first;
    };
    const int ahead = entry(1, 0, 0, 0, 2), turned = entry(0, 1, 0, 0, 2), lamp = entry(0, 0, 1, 2, 4), spot = entry(1, 1, 0, 2, 4);
    expectNear(direction[ahead], {0, 0, 1}, "camera-frame direction");
    expectNear(position[ahead], {0, 0, -1e19f}, "far against the direction");
    expectNear(attenuation[ahead], {1, 0, 0}, "directional attenuation");
    expectNear(direction[turned], {1, 0, 0}, "turned direction");
    EXPECT_NEAR(position[turned].x, -1e19f, 1e13f);
    expectNear(position[lamp], {2, 4, 21}, "point position");
    expectNear(attenuation[lamp], {1, 0.25f, 0.0625f}, "attenuation scaled by 1/2 and 1/4");
    EXPECT_EQ(direction[lamp].x, 99.0f) << "a point light writes no direction";
    expectNear(position[spot], {3, 2, 4}, "spot position");
    expectNear(attenuation[spot], {1, 0.5f, 0.25f}, "unscaled frame");
    EXPECT_EQ(direction[spot].x, 99.0f) << "spot lights enter as point lights";
    expectNear(ambient[lamp], {0, 0, 0}, "ambient");

    // A full record writes nothing past its total.
    EffectLightArrays full = filling;
    full.nextDirectional = 0;
    full.nextPoint = 4;
    cache = getStaleLightScope();
    lights.collectEffectLights(*lit, cache, full);
    EXPECT_EQ(full.nextPoint, 4);
    lights.popEffectLights(*lit);
}

TEST_F(LightRecordTest, TotalsOfTheActiveLights)
{
    CRefPtr<JGroup> lit(new JGroup);
    const auto attach = [&](JLight* light) {
        place(*scaled, light);
        light->addLitNode(*lit);
    };
    attach(directional("sun", {0.5f, 0, 0}, {0.1f, 0, 0}).get());
    attach(point("constant", {}, {2, 0, 0}, {0, 1, 0}, {0, 0.1f, 0}).get());
    attach(point("fading", {}, {1, 0.5f, 0}, {0, 0, 1}, {0, 0, 0.1f}).get());
    attach(point("unattenuated", {}, {0, 0, 0}, {0, 0, 0.25f}).get());
    attach(new JSpotLight({0.1f, 0.1f, 0.1f}, {1, 1, 1}, {0, 0, 0}, {}, {1, 0, 0.5f}, 0.5f, 1.0f, 1.0f));

    CRefPtr<JGroup> dark(new JGroup);
    lights.pushEffectLights(*dark);
    EXPECT_EQ(getTotalLightDiffuse(*dark), CVector3<float>()) << "none active";
    EXPECT_EQ(getTotalLightAmbient(*dark), CVector3<float>());
    lights.popEffectLights(*dark);

    lights.pushEffectLights(*lit);
    // The unattenuated light counts as a constant factor of 1, not a division by 0.
    EXPECT_EQ(getTotalLightDiffuse(*lit), CVector3<float>(0.5f, 0.5f, 0.25f));
    const CVector3<float> ambient = getTotalLightAmbient(*lit);
    EXPECT_NEAR(ambient.x, 0.2f, 1e-6f);
    EXPECT_NEAR(ambient.y, 0.2f, 1e-6f);
    EXPECT_NEAR(ambient.z, 0.2f, 1e-6f);
    lights.popEffectLights(*lit);
    lights.pushEffectLights(*dark);
    EXPECT_EQ(getTotalLightDiffuse(*dark), CVector3<float>()) << "switched off again";
    lights.popEffectLights(*dark);
}

TEST_F(LightRecordTest, CameraSpaceScale)
{
    EXPECT_EQ(getCameraSpaceScale(cameraHolder.get()), 1.0f);
    EXPECT_NEAR(getCameraSpaceScale(scaled.get()), 8.0f, 1e-4f);
    EXPECT_NEAR(getCameraSpaceScale(rotated.get()), 1.0f, 1e-5f);
    EXPECT_EQ(getCameraSpaceScale(nullptr), 1.0f) << "the view's determinant";
}

} // namespace
