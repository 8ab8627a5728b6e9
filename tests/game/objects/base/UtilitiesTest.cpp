// The small geometry and model-tree helpers the game objects, the player
// control and the HUD share, checked together: one table of named cases.
#include "render/material/FakeTexture.h"
#include "ui/image/UiFixture.h"

#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/ui/image/TextSheet.h"
#include "game/objects/base/Aiming.h"
#include "game/objects/base/BoxDistance.h"
#include "platform/d3dx9/D3DX9Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Brak::CMatrix;
using Brak::CQuaternion;
using Brak::CRefPtr;
using Brak::CVector3;

// Each axis is compared on its own with an absolute tolerance, so the two points may lie up to
// about 1.7 times the tolerance apart and still pass.
void expectNear(const CVector3<float>& v, const CVector3<float>& want, double tolerance)
{
    EXPECT_NEAR(v.x, want.x, tolerance);
    EXPECT_NEAR(v.y, want.y, tolerance);
    EXPECT_NEAR(v.z, want.z, tolerance);
}

// Components are compared with their signs. The quaternions q and -q describe the same rotation,
// but only the one written in the table passes, so these cases also pin down which of the two the
// helper gives.
void expectQuaternion(const CVector3<float>& a, const CVector3<float>& b, const CQuaternion<float>& want)
{
    CQuaternion<float> q;
    quaternionBetweenUnitVectors(q, a, b);
    EXPECT_NEAR(q.x, want.x, 1e-6);
    EXPECT_NEAR(q.y, want.y, 1e-6);
    EXPECT_NEAR(q.z, want.z, 1e-6);
    EXPECT_NEAR(q.w, want.w, 1e-6);
}

// The direction a turned by the rotation between a and b.
CVector3<float> turned(const CVector3<float>& a, const CVector3<float>& b)
{
    CQuaternion<float> q;
    quaternionBetweenUnitVectors(q, a, b);
    const CMatrix m = CMatrix::createRotationQuaternion(q);
    CVector3<float> r;
    // TransformNormal applies only the rotation part of the matrix, which suits a direction. Going
    // through the matrix also checks that the quaternion's sense of rotation agrees with the
    // matrices, which comparing components alone would not show.
    D3DXVec3TransformNormal(&r, &a, &m);
    return r;
}

// Logs its name at each update; an action may run at the first one.
class JLoggingNode : public Brak::JNode {
public:
    // The node keeps only a reference to the log, so the vector has to outlive every node made
    // with it.
    JLoggingNode(std::string name, std::vector<std::string>& log) : log(log) { setName(std::move(name)); }
    void update() override
    {
        log.push_back(getName());
        if (action) {
            // The action is moved out and cleared before it runs, so it happens once even if it
            // leads back into this update. The explicit null is needed because a moved-from
            // std::function is left in an unspecified state.
            auto run = std::move(action);
            action = nullptr;
            run();
        }
    }
    std::vector<std::string>& log;
    std::function<void()> action;
};

// The updates of a walk over children a, b, c where b's update inserts n
// at index.
std::vector<std::string> walkInsertingAt(std::size_t index)
{
    // Declared before the group and the nodes, so it is destroyed after them and their references
    // to it stay valid.
    std::vector<std::string> log;
    CRefPtr<Brak::JGroup> group(new Brak::JGroup);
    std::vector<CRefPtr<JLoggingNode>> nodes;
    for (const char* name : {"a", "b", "c"}) {
        nodes.emplace_back(new JLoggingNode(name, log));
        group->addChild(nodes.back().get());
        group->attachChild(*nodes.back());
    }
    // Captures by reference are enough, because the action runs inside the group's update below,
    // while these locals are alive. While b at index 1 is updating, the walk's cursor stands at 2.
    // Inserting at 1 therefore moves b to 2, and a cursor that was not moved along would visit b a
    // second time. Inserting at 2 puts n between b and c.
    nodes[1]->action = [&] { group->insertChildAt(new JLoggingNode("n", log), index); };
    group->update();
    return log;
}

// Returns the message of the lookup error, or an empty string when the lookup succeeds, so a
// missing error shows up as a text mismatch in the caller. Other exception types pass through.
std::string findError(const Brak::JScene& scene, const char* name)
{
    try {
        Brak::findTextSheet(scene, name);
    } catch (const Brak::JScene::exception& e) {
        return e.what();
    }
    return "";
}

// The fixture mounts the text sheets' effect.
class UtilitiesTest : public uitest::UiTest {};

// The checks are lambdas in a table, run in order within one fixture. They use EXPECT macros, so a
// failed check does not keep the later cases from running.
TEST_F(UtilitiesTest, Cases)
{
    struct CCase {
        const char* what;
        std::function<void()> check;
    };
    // Sine and cosine of 45 degrees: a quarter turn about z has the quaternion (0, 0, sin 45, cos
    // 45), since a quaternion holds half the angle.
    const float h = std::sqrt(0.5f);
    const std::vector<CCase> cases = {
        {"intercept of a head-on target",
         [] {
             CVector3<float> point;
             float t = 0;
             // The target closes at 100 while the shot flies at 400, so they meet after 1000 /
             // (400 + 100) = 2 s, when the target has come from 1000 to 800.
             computeInterceptPoint(point, {0, 0, 0}, {0, 0, 1000}, {0, 0, -100}, 400.0f, &t);
             EXPECT_FLOAT_EQ(t, 2.0f);
             expectNear(point, {0, 0, 800}, 1e-3);
         }},
        {"intercept of a crossing target",
         [] {
             CVector3<float> point;
             float t = 0;
             // The shot has to cover the hypotenuse: (500t)² = (300t)² + 1000², so t² = 1000000 /
             // 160000 and t = 2.5. By then the target has moved 300 * 2.5 = 750 sideways.
             computeInterceptPoint(point, {0, 0, 0}, {0, 0, 1000}, {300, 0, 0}, 500.0f, &t);
             EXPECT_FLOAT_EQ(t, 2.5f);
             expectNear(point, {750, 0, 1000}, 1e-3);
         }},
        {"parallel unit vectors: the identity", [] { expectQuaternion({0, 1, 0}, {0, 1, 0}, {0, 0, 0, 1}); }},
        {"opposite unit vectors: the half turn about y",
         [] { expectQuaternion({1, 0, 0}, {-1, 0, 0}, {0, 1, 0, 0}); }},
        {"a right angle takes the obtuse branch", [&] { expectQuaternion({1, 0, 0}, {0, 1, 0}, {0, 0, h, h}); }},
        {"an obtuse angle turns a onto b",
         [] {
             const CVector3<float> a(1, 0, 0), b(-0.6f, 0.8f, 0);
             // asin gives only the acute angle with sine 0.8, about 53.1 degrees. The angle to b,
             // whose cosine is -0.6, is its supplement, about 126.9 degrees, and the quaternion
             // takes half of that.
             const float half = (float(M_PI) - std::asin(0.8f)) * 0.5f;
             expectQuaternion(a, b, {0, 0, std::sin(half), std::cos(half)});
             expectNear(turned(a, b), b, 1e-6);
         }},
        {"an acute angle turns a onto b", [] { expectNear(turned({0, 0, 1}, {0.6f, 0, 0.8f}), {0.6f, 0, 0.8f}, 1e-6); }},
        {"the rotation about an axis is D3DXMatrixRotationAxis",
         [] {
             // The second and third axes are not of unit length (the second has length 3), so the
             // helper has to normalise as D3DX does. The angles include a negative one and one
             // beyond half a turn.
             for (const auto& [axis, angle] : {std::pair{CVector3<float>(0, 0, 1), 0.7f},
                                               std::pair{CVector3<float>(1, 2, -2), -2.5f},
                                               std::pair{CVector3<float>(0.3f, -0.4f, 0.1f), 4.0f}}) {
                 const CMatrix m = makeRotationAxisMatrix(axis, angle);
                 D3DXMATRIX want;
                 D3DXMatrixRotationAxis(&want, &axis, angle);
                 for (int r = 0; r < 4; ++r)
                     for (int c = 0; c < 4; ++c)
                         EXPECT_NEAR(m.m[r][c], want.m[r][c], 1e-6) << r << c;
             }
         }},
        {"the distance to a placed box: 0 inside, to the tetrahedron's face off its far corner",
         [] {
             const Brak::CBoundingBox<float> box({0, 0, 0}, {2, 2, 2});
             const CMatrix m = CMatrix::createTranslation({10, 0, 0});
             EXPECT_EQ(distanceToTransformedBox({10.2f, 0.2f, 0.2f}, box, m), 0.0f);
             EXPECT_NEAR(distanceToTransformedBox({5, 0, 0}, box, m), 5.0f, 1e-5);
             // In the box's own space the point is (2, 2, 2). The tetrahedron at the box's origin
             // corner ends at the plane x + y + z = 2, so the distance is (6 - 2) / √3, about
             // 2.31, although the point is a corner of the box itself.
             EXPECT_NEAR(distanceToTransformedBox({12, 2, 2}, box, m), 4.0f / std::sqrt(3.0f), 1e-5);
         }},
        {"insertChildAt before the walk's cursor: not visited, nothing repeated",
         [] { EXPECT_EQ(walkInsertingAt(1), (std::vector<std::string>{"a", "b", "c"})); }},
        {"insertChildAt at the cursor: visited next",
         [] { EXPECT_EQ(walkInsertingAt(2), (std::vector<std::string>{"a", "b", "n", "c"})); }},
        {"insertChildAt after the cursor: visited in its place",
         [] { EXPECT_EQ(walkInsertingAt(3), (std::vector<std::string>{"a", "b", "c", "n"})); }},
        {"setTexture on an own value: assigned there, valid",
         [] {
             // The textures are declared before the map, so the map lets go of them before they
             // are destroyed.
             texturetest::FakeTexture first, second;
             CRefPtr<Brak::JModelTextureMap> map(new Brak::JModelTextureMap());
             map->setTexture(&first);
             // Remembered so that the check below can tell assigning into the same value object
             // from swapping in a new one.
             auto* own = map->getTextureSlot().get();
             map->setTexture(&second);
             EXPECT_EQ(map->getTextureSlot().get(), own);
             EXPECT_EQ(own->getValue(), &second);
             EXPECT_TRUE(own->isValid());
         }},
        {"setTexture on a shared link: the link replaced, the shared value unchanged",
         [] {
             texturetest::FakeTexture first, second;
             using Texture = _com_ptr_t<IDirect3DBaseTexture9>;
             CRefPtr<Brak::JValue<Texture>> shared(new Brak::JValue<Texture>(Texture(&first)));
             CRefPtr<Brak::JModelTextureMap> map(new Brak::JModelTextureMap(shared.get()));
             // Clears the mark first, so that the map being invalid afterwards can only come from
             // setTexture.
             map->setInvalid(false);
             map->setTexture(&second);
             EXPECT_TRUE(map->isInvalid());
             EXPECT_FALSE(map->getTextureSlot().isConnected());
             EXPECT_NE(map->getTextureSlot().get(), shared.get());
             EXPECT_EQ(map->getTextureSlot().get()->getValue(), &second);
             EXPECT_EQ(shared->getValue(), &first);
         }},
        {"findTextSheet: a sheet found, and the three errors",
         [] {
             CRefPtr<Brak::JScene> scene(new Brak::JScene);
             CRefPtr<Brak::JTextSheet> sheet(new Brak::JTextSheet(nullptr));
             scene->namedNodes["title"] = sheet.get();
             scene->namedNodes["empty"] = nullptr;
             scene->namedNodes["plain"] = new Brak::JNode;
             // The name is found whatever its case, while the error messages below quote the name
             // as it was asked for.
             EXPECT_EQ(Brak::findTextSheet(*scene, "TITLE").get(), sheet.get());
             EXPECT_EQ(findError(*scene, "nope"), "No such object - \"nope\"");
             EXPECT_EQ(findError(*scene, "empty"), "Object \"empty\" is NULL");
             EXPECT_EQ(findError(*scene, "plain"), "Can't cast object \"plain\" to \"Brak::JTextSheet\"");
         }},
    };
    for (const CCase& c : cases) {
        // Puts the case's name into any failure message, since the lines inside the shared helpers
        // do not tell which case called them.
        SCOPED_TRACE(c.what);
        c.check();
    }
}

} // namespace
