// What directional lights queue as lens flares, without a device: a 64 x 64
// viewport, a camera moved along x, lights in frames that point them.
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/light/LensFlare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

using namespace Brak;

namespace {

using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;

// Serves as a non-null texture value to attach to a flare; the empty clone is there to make the
// abstract class usable.
struct JTestTexture : TextureValue {
    void clone(CRefPtr<JSceneGraphObject>&, CloneMap*) const override {}
};

// Hides what lies behind its box (world space).
class JOccluder : public JNode {
public:
    explicit JOccluder(const CBoundingBox<float>& box) : box(box) {}
    void intersectSegment(const CSegment& segment, bool flag) override
    {
        JNode::intersectSegment(segment, flag);
        // The box is compared with the segment as it stands, without a transform of this node, so
        // occluders go directly under the root.
        if (box.intersectSegment(segment.start, segment.end))
            getSegmentQuery().hitNode = this;
    }

private:
    CBoundingBox<float> box;
};

// In radians. The viewport is square, so the same angle holds horizontally and vertically.
constexpr float kFov = 1.0f;
constexpr float kOneDegree = 0.0174533f;
const CVector3<float> kCameraPosition(50, 0, 0);

// A frame whose z axis is d (unit), so that a light in it travels along d.
CMatrix frameAlong(const CVector3<float>& d)
{
    CVector3<float> a, b;
    buildPerpendicularAxes(d, a, b);
    // The rows are the three axes and a zero translation. With row vectors the local z axis (0, 0,
    // 1) maps to d.
    return CMatrix(a.x, a.y, a.z, 0, b.x, b.y, b.z, 0, d.x, d.y, d.z, 0, 0, 0, 0, 1);
}

// The direction whose source lies at (x, 0, 30) in camera space.
CVector3<float> towards(float x) { return (-CVector3<float>(x, 0, 30)).getNormalized(); }

// The expected half size at (x, 0, 30): one degree there is the step from
// the angle atan(x / 30) to one degree more.
float halfSizeAt(float x, float size)
{
    // The step for one degree is multiplied by the degrees in a radian, so size counts in radians:
    // at x = 0 a size of 0.1 gives 0.1 * 30 * 0.017455 * 57.296, about 3.0.
    const float theta = std::atan(x / 30.0f);
    return size * 30.0f * (std::tan(theta + kOneDegree) - std::tan(theta)) * 57.29578f;
}

// How far (x, 0, 30) lies inside the right screen edge (horizontal half
// angle kFov / 2 at aspect 1).
float insideRightEdge(float x) { return 30.0f * std::sin(kFov / 2) - x * std::cos(kFov / 2); }

class LensFlareQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetRenderCore();
        setViewportSize(64, 64);
        root = new JGroup;
        root->setFlagBits(2, 1, JNode::FlagAssign, JNode::FlagSelf);
        // The camera stands off the origin so that mixing up world space and camera space shows:
        // centres are expected relative to the camera, occluder boxes in world space.
        CRefPtr<JGroup> cameraFrame(new JGroup(CMatrix::createTranslation(kCameraPosition)));
        camera = new JCamera(kFov, 1.0f, 1000.0f);
        root->insertChildAt(cameraFrame.get(), 0);
        cameraFrame->insertChildAt(camera.get(), 0);
        // The light travels along -z, so its source lies at +z, straight ahead of the camera.
        lightFrame = new JGroup(frameAlong(CVector3<float>(0, 0, -1)));
        root->insertChildAt(lightFrame.get(), 1);
        light = new JDirectionalLight({0, 0, 0}, {1, 1, 1}, {1, 1, 1});
        lightFrame->insertChildAt(light.get(), 0);
        camera->makeCurrent();
    }
    void TearDown() override { resetRenderCore(); }

    void pointLight(const CVector3<float>& d)
    {
        // A test may turn the light several times, and without a new frame it would still be seen
        // in its earlier direction.
        lightFrame->setTransform(frameAlong(d));
        advanceRenderFrame(); // camera-space matrices are kept per frame
    }

    CRefPtr<JGroup> root;
    CRefPtr<JCamera> camera;
    CRefPtr<JGroup> lightFrame;
    CRefPtr<JDirectionalLight> light;
    CRefPtr<JTestTexture> texture{new JTestTexture};
};

TEST_F(LensFlareQueueTest, ALightStraightAheadGivesOneRecordAtTheCentre)
{
    light->addFlare(texture.get(), 0.1f);
    CLensFlareQueue queue(root.get());
    queue.queueFlares(*light);
    ASSERT_EQ(queue.getRecords().size(), 1u);
    const CLensFlareBatch& record = queue.getRecords()[0];
    EXPECT_EQ(record.centre, CVector3<float>(0, 0, 30));
    EXPECT_EQ(record.angle, 0.0f);
    EXPECT_NEAR(record.halfSize, 0.1f * 30.0f * std::tan(kOneDegree) * 57.29578f, 1e-4f);
    // Half of 1 becomes 0.5 * 255 + 0.5 = 128, which is 0x80 in each colour channel; alpha is full
    // because the flare lies well inside the screen.
    EXPECT_EQ(record.colour, 0xFF808080u) << "no element colour: half the specular colour";
}

TEST_F(LensFlareQueueTest, SourcesBehindTheCameraOrHiddenGiveNone)
{
    light->addFlare(texture.get(), 0.1f);
    // A recognisable mask set beforehand, so the check in the loop can tell that the visibility
    // query restores it.
    getSegmentQuery().mask = 0x10;
    struct Case {
        const char* what;
        // The light's direction of travel; the source lies the opposite way, so (0, 0, 1) puts it
        // behind the camera.
        CVector3<float> d;
        std::optional<CBoundingBox<float>> occluder;
        bool queued;
    } const cases[] = {
        {"ahead", {0, 0, -1}, std::nullopt, true},
        {"behind", {0, 0, 1}, std::nullopt, false},
        {"sideways", {1, 0, 0}, std::nullopt, false},
        // The segment runs from the camera at x = 50 to the far plane.
        {"box on the segment", {0, 0, -1}, CBoundingBox<float>({49, -1, 400}, {51, 1, 600}), false},
        {"box beside it", {0, 0, -1}, CBoundingBox<float>({-1, -1, 400}, {1, 1, 600}), true},
        {"box beyond the far plane", {0, 0, -1}, CBoundingBox<float>({49, -1, 1100}, {51, 1, 1200}), true},
    };
    for (const Case& c : cases) {
        pointLight(c.d);
        CRefPtr<JOccluder> occluder;
        if (c.occluder) {
            occluder = new JOccluder(*c.occluder);
            // The queue searches from the root, so the box has to be in the tree before
            // queueFlares runs. The segment goes from (50, 0, 0) to (50, 0, 1000): a box at x 49
            // to 51 and z 400 to 600 is hit, one around x = 0 is not.
            root->insertChildAt(occluder.get(), 0);
        }
        CLensFlareQueue queue(root.get());
        queue.queueFlares(*light);
        EXPECT_EQ(queue.getRecords().size(), c.queued ? 1u : 0u) << c.what;
        EXPECT_EQ(getSegmentQuery().mask, 0x10u) << c.what << ": the query mask is put back";
        // Taken out again, or it would hide the light in the cases that follow.
        if (occluder)
            root->removeChild(occluder.get());
    }
}

TEST_F(LensFlareQueueTest, LargeElementsAreSkipped)
{
    // About 30.0, so dividing by it gives an element whose half size at the centre is the number
    // wanted.
    const float degree = 30.0f * std::tan(kOneDegree) * 57.29578f; // half size per radian at the centre
    light->addFlare(texture.get(), 101.0f / degree);
    light->addFlare(texture.get(), 99.0f / degree);
    light->addFlare(texture.get(), 1000.0f / degree);
    light->addFlare(texture.get(), 50.0f / degree);
    CLensFlareQueue queue(root.get());
    queue.queueFlares(*light);
    // 101 and 1000 are dropped while 99 and 50 stay, so the limit lies between 99 and 101. A
    // skipped element does not stop those after it, and the order of adding is kept.
    ASSERT_EQ(queue.getRecords().size(), 2u);
    EXPECT_NEAR(queue.getRecords()[0].halfSize, 99.0f, 1e-2f);
    EXPECT_NEAR(queue.getRecords()[1].halfSize, 50.0f, 1e-2f);
}

TEST_F(LensFlareQueueTest, ElementsFadeAcrossTheScreenEdge)
{
    const float size = 0.05f;
    light->addFlare(texture.get(), size);
    enum Where { Inside, Straddling, Beyond };
    struct Case {
        float x;
        Where where;
    } const cases[] = {{0, Inside}, {12, Inside}, {15.5f, Straddling}, {17.5f, Straddling}, {20, Beyond}};
    for (const Case& c : cases) {
        const std::string what = "x = " + std::to_string(c.x);
        const float h = halfSizeAt(c.x, size);
        // Signed distance to the edge: at least h means wholly inside, below -h wholly outside. At
        // x = 15.5 it is about 0.78 with h about 1.92, so the element straddles the edge; at x =
        // 20 it is about -3.17 with h about 2.19, so nothing is queued.
        const float m = insideRightEdge(c.x);
        // The cases are where they claim to be.
        ASSERT_EQ(m >= h ? Inside : m > -h ? Straddling : Beyond, c.where) << what;
        pointLight(towards(c.x));
        CLensFlareQueue queue(root.get());
        queue.queueFlares(*light);
        if (c.where == Beyond) {
            EXPECT_TRUE(queue.isEmpty()) << what;
            continue;
        }
        ASSERT_EQ(queue.getRecords().size(), 1u) << what;
        const CLensFlareBatch& record = queue.getRecords()[0];
        EXPECT_NEAR(record.centre.x, c.x, 1e-3f) << what;
        EXPECT_NEAR(record.centre.y, 0.0f, 1e-3f) << what;
        EXPECT_EQ(record.centre.z, 30.0f) << what;
        EXPECT_NEAR(record.halfSize, h, 1e-3f) << what;
        // The angle follows the direction from the screen centre: a quarter turn for a flare to
        // the right, and 0 at the centre, where there is no direction.
        EXPECT_NEAR(record.angle, c.x > 0 ? float(M_PI / 2) : 0.0f, 1e-5f) << what;
        // The share of the element's width still on the screen: at x = 15.5 it is (0.78 + 1.92) /
        // 3.84, about 0.70.
        const float fade = c.where == Inside ? 1.0f : (m + h) / (2 * h);
        // A full fade gives floor(256) = 256 here while the byte holds at most 255, so the
        // tolerance of 1 is needed.
        EXPECT_NEAR(double(record.colour >> 24), std::floor(fade * 255 + 1.0), 1.0) << what << " fade " << fade;
        EXPECT_EQ(record.colour & 0xFFFFFFu, 0x808080u) << what;
    }
}

TEST_F(LensFlareQueueTest, ColoursAreTheElementTintTimesSpecularInBytes)
{
    CRefPtr<JValue<CVector3<float>>> tint(new JValue<CVector3<float>>(CVector3<float>(0.25f, 2, 1)));
    // In the bright row the halved specular is 2, 0.25 and -0.5: clamped and rounded, these give
    // FF, 40 and 00.
    struct Case {
        const char* what;
        CVector3<float> specular;
        bool tinted;
        D3DCOLOR colour;
    } const cases[] = {
        {"no element colour", {1, 1, 1}, false, 0xFF808080u},
        {"no element colour, bright", {4, 0.5f, -1}, false, 0xFFFF4000u},
        // 0.25 x 255 + 0.5 = 64.25; 2 and more are 255; below 0 is 0.
        {"element colour", {1, 1, -1}, true, 0xFF40FF00u},
    };
    for (const Case& c : cases) {
        CRefPtr<JDirectionalLight> lit(new JDirectionalLight({0, 0, 0}, {1, 1, 1}, c.specular));
        lit->addFlare(texture.get(), 0.1f, c.tinted ? tint.get() : nullptr);
        // The light takes its direction from this frame, which still points straight ahead, so
        // position and fade do not affect the colour.
        lightFrame->insertChildAt(lit.get(), 0);
        CLensFlareQueue queue(root.get());
        queue.queueFlares(*lit);
        ASSERT_EQ(queue.getRecords().size(), 1u) << c.what;
        EXPECT_EQ(queue.getRecords()[0].colour, c.colour) << c.what;
        lightFrame->removeChild(lit.get());
    }

    // A copy loses the element colour: half the specular colour again.
    light->addFlare(texture.get(), 0.1f, tint.get());
    CRefPtr<JDirectionalLight> copy;
    cloneObject<JDirectionalLight>(light.get(), copy, nullptr);
    // The copy has to hang in the same frame to be seen ahead like the original.
    lightFrame->insertChildAt(copy.get(), 0);
    CLensFlareQueue queue(root.get());
    // Records are appended in the order of the calls, so index 0 belongs to the original and index
    // 1 to the copy.
    queue.queueFlares(*light);
    queue.queueFlares(*copy);
    ASSERT_EQ(queue.getRecords().size(), 2u);
    EXPECT_EQ(queue.getRecords()[0].colour, 0xFF40FFFFu);
    EXPECT_EQ(queue.getRecords()[1].colour, 0xFF808080u);
}

TEST_F(LensFlareQueueTest, NothingWithoutCameraOrTexture)
{
    light->addFlare(nullptr, 0.1f);
    CLensFlareQueue queue(root.get());
    queue.queueFlares(*light);
    EXPECT_TRUE(queue.isEmpty()) << "an element without texture";
    // Adds an element that would be queued, so the empty result below can only come from the
    // missing camera.
    light->addFlare(texture.get(), 0.1f);
    detail::setCurrentCamera(nullptr, CMatrix::identity());
    queue.queueFlares(*light);
    EXPECT_TRUE(queue.isEmpty()) << "no camera";
}

} // namespace
