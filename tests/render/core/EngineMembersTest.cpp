/*
 * Drives the engine, scene, node, group and camera objects the way a script does, through
 * IDispatch, and compares the answers with the C++ objects behind them. Most objects come from the
 * engine's create functions, are unwrapped from the returned variant and are then inspected
 * directly. Whether the caller asks for a result matters: some members fail or succeed depending
 * on it, so the tests use separate helpers for the two kinds of call. Resource caches and mounted
 * directories are shared state and are reset around each test.
 */
#include "core/script/ScriptCall.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/script/VariantCast.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/render/core/Engine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ScriptTest;
using Brak::CMatrix;
using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;

namespace {

// The typed pointer holds its own reference, so the object outlives the answer it came from.
// Several tests rely on this by passing a temporary answer.
template <class T>
CRefPtr<T> objectOf(const Answer& a)
{
    return Brak::variantCast<T>(a.result);
}

class EngineMembers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cached scenes and mounted directories would otherwise carry over from an earlier test
        // and change what a path resolves to.
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }
    void TearDown() override
    {
        // Fixture members are destroyed only after TearDown, so the engine is released by hand
        // before the caches and the resource system go.
        engine = nullptr;
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }
    IDispatch* gengine() { return engine->getDispatch(); }

    CRefPtr<Brak::JEngine> engine{new Brak::JEngine()};
};

TEST_F(EngineMembers, TableOfEighteenMembers)
{
    // The numbers are the dispatch ids that callers may use directly, as the matrix test does with
    // 17. A matching table gives an empty string.
    EXPECT_EQ(checkTable(engine.get(), {{1, u"addResourceComponent"}, {2, u"openScene"}, {3, u"setRoot"},
                                        {4, u"getRoot"}, {5, u"createMatrixFactory"}, {6, u"createVector3fFactory"},
                                        {7, u"createQuaternionfFactory"}, {8, u"createPointLight"},
                                        {9, u"createSpotLight"}, {10, u"createCamera"}, {11, u"createD3DCOLORVALUE"},
                                        {12, u"createD3DMATERIAL9"}, {13, u"createMaterial"},
                                        {14, u"createD3DVERTEXBUFFER_DESC"}, {15, u"createVector3f"},
                                        {16, u"createQuaternionf"}, {17, u"createMatrix"}, {18, u"createViewMatrix"}}),
              "");
}

TEST_F(EngineMembers, CreationDefaultsAndArgumentCounts)
{
    const Answer point = call(gengine(), u"createPointLight");
    ASSERT_EQ(point.hr, S_OK);
    CRefPtr<Brak::JPointLight> light = objectOf<Brak::JPointLight>(point);
    ASSERT_NE(light, nullptr);
    // The fallback differs from the expected value, so an empty slot would return (9, 9, 9) and
    // fail instead of passing for a default of zero.
    EXPECT_EQ(light->getAmbientSlot().getValueOr(V3(9, 9, 9)), V3(0, 0, 0));
    EXPECT_EQ(light->getDiffuseSlot().getValueOr(V3()), V3(1, 1, 1));
    EXPECT_EQ(*light->getAttenuation(), V3(1, 0, 0));
    EXPECT_EQ(light->getTransformSlot().getValueOr(CMatrix()), CMatrix::identity());

    const Answer spot = call(gengine(), u"createSpotLight");
    CRefPtr<Brak::JSpotLight> spotLight = objectOf<Brak::JSpotLight>(spot);
    ASSERT_NE(spotLight, nullptr);
    EXPECT_FLOAT_EQ(*spotLight->getTheta(), 0.0f);
    EXPECT_FLOAT_EQ(*spotLight->getPhi(), 3.1415927f);
    EXPECT_FLOAT_EQ(*spotLight->getFalloff(), 1.0f);

    CRefPtr<Brak::JCamera> camera = objectOf<Brak::JCamera>(call(gengine(), u"createCamera"));
    ASSERT_NE(camera, nullptr);
    // The default field of view is in radians: 0.5235988 is pi / 6, or 30 degrees.
    EXPECT_FLOAT_EQ(camera->getFOVSlot().getValueOr(0), 0.5235988f);
    EXPECT_FLOAT_EQ(camera->getNearPlaneSlot().getValueOr(0), 0.3f);
    EXPECT_FLOAT_EQ(camera->getFarPlaneSlot().getValueOr(0), 10000.0f);
    EXPECT_EQ(camera->getFOVMode(), 0u);

    // With arguments: their current values, no connection.
    const Answer eye = call(gengine(), u"createVector3f", {1.0f, 2.0f, 3.0f});
    const Answer unit = call(gengine(), u"createVector3f", {1.0f, 1.0f, 1.0f});
    light = objectOf<Brak::JPointLight>(
        call(gengine(), u"createPointLight", {eye.result, unit.result, unit.result, eye.result, unit.result}));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(*light->getPosition(), V3(1, 2, 3));
    // The light takes over the vector's value at the time of the call. Its slot is not tied to the
    // script's vector object.
    EXPECT_FALSE(light->getPositionSlot().isConnected());
    camera = objectOf<Brak::JCamera>(call(gengine(), u"createCamera", {1.0f, 2.0f, 3.0f, _variant_t(1u, VT_UI4)}));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getFOVMode(), 1u);

    struct Case {
        const char16_t* name;
        std::size_t args;
    };
    // Each count is one the function does not take. The light accepts none or five arguments and
    // the camera none or four, so three and one are refused.
    for (const Case& c : {Case{u"createPointLight", 3}, Case{u"createSpotLight", 5}, Case{u"createCamera", 1},
                          Case{u"createMatrix", 15}, Case{u"createVector3f", 2}}) {
        std::vector<_variant_t> args(c.args, _variant_t(1.0f));
        // These are plain bitwise copies for the call. The _variant_t list stays the owner and has
        // to outlive them.
        std::vector<VARIANT> raw(args.begin(), args.end());
        DISPPARAMS params{raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
        _variant_t result;
        // The count is judged before the types: three floats are no vectors either, yet the answer
        // is the parameter count error.
        EXPECT_EQ(gengine()->Invoke(dispidOf(gengine(), c.name), IID_NULL, 0, DISPATCH_METHOD, &params, &result,
                                    nullptr, nullptr),
                  DISP_E_BADPARAMCOUNT);
    }
    // A point light from something that is no vector.
    EXPECT_EQ(call(gengine(), u"createPointLight", {eye.result, unit.result, unit.result, eye.result, point.result}).hr,
              DISP_E_BADVARTYPE);
}

TEST_F(EngineMembers, MatrixWithoutResultAndFactories)
{
    std::vector<_variant_t> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.emplace_back(static_cast<float>(i));
    // IDispatch expects the arguments last to first, so the list is reversed. In forward order _12
    // would receive 14 instead of 1.
    std::vector<VARIANT> raw(sixteen.rbegin(), sixteen.rend());
    DISPPARAMS params{raw.data(), nullptr, 16, 0};
    // A caller that wants no result passes null, and the call must still succeed.
    EXPECT_EQ(gengine()->Invoke(17, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    _variant_t result;
    ASSERT_EQ(gengine()->Invoke(17, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    CRefPtr<Brak::JValue<CMatrix>> m = Brak::variantCast<Brak::JValue<CMatrix>>(result);
    ASSERT_NE(m, nullptr);
    // The arguments fill the matrix row by row, so argument 1 lands in _12 and argument 15 in _44.
    EXPECT_FLOAT_EQ(m->getValue()._12, 1.0f);
    EXPECT_FLOAT_EQ(m->getValue()._44, 15.0f);

    const Answer vectors = call(gengine(), u"createVector3fFactory");
    // The vector is scaled to length 1: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    const Answer unit = call(vectors.result.pdispVal, u"createUnit", {3.0f, 0.0f, 4.0f});
    CRefPtr<Brak::JValue<V3>> v = objectOf<Brak::JValue<V3>>(unit);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->getValue().x, 0.6f);
    EXPECT_FLOAT_EQ(v->getValue().y, 0.0f);
    EXPECT_FLOAT_EQ(v->getValue().z, 0.8f);

    // createInit without a result does the work and answers S_OK.
    const Answer matrices = call(gengine(), u"createMatrixFactory");
    EXPECT_EQ(callNoResult(matrices.result.pdispVal, u"createInit",
                           {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f})
                  .hr,
              S_OK);
    const Answer moved = call(matrices.result.pdispVal, u"createTranslation", {unit.result});
    // Translation sits in the fourth row, so the vector's z of 0.8 is found in _43.
    EXPECT_FLOAT_EQ(objectOf<Brak::JValue<CMatrix>>(moved)->getValue()._43, 0.8f);
}

TEST_F(EngineMembers, MountOpenSceneAndRoot)
{
    testsupport::TempDir dir;
    {
        // The scene is built, saved and released inside this block, so what is opened later has to
        // come from the written file.
        CRefPtr<Brak::JScene> scene(new Brak::JScene());
        CRefPtr<Brak::JNode> gun(new Brak::JNode());
        scene->addChild(gun.get());
        // The name table is filled by hand here, apart from adding the child. It is what the
        // lookup by name reads after loading.
        scene->namedNodes["Gun"] = gun;
        std::ostringstream bytes(std::ios::binary);
        Brak::saveSceneFile(*scene, bytes, {}, "level.scn");
        dir.write("Scenes/level.scn", bytes.str());
    }
    // A pattern that matches nothing is reported as a failure, not accepted as an empty mount.
    EXPECT_EQ(callNoResult(gengine(), u"addResourceComponent", {(dir.path() / "nothing*").string().c_str()}).hr, E_FAIL);
    ASSERT_EQ(callNoResult(gengine(), u"addResourceComponent", {dir.path().string().c_str()}).hr, S_OK);

    // The path differs from the written one in case and slash direction and must still find the
    // file.
    const Answer opened = call(gengine(), u"openScene", {"scenes\\LEVEL.scn"});
    ASSERT_EQ(opened.hr, S_OK);
    CRefPtr<Brak::JScene> scene = objectOf<Brak::JScene>(opened);
    // Loading the same file under its other spelling returns the same object, so the cache key
    // does not depend on case or slash direction.
    EXPECT_EQ(scene, Brak::loadScene("Scenes/level.scn", nullptr));
    EXPECT_EQ(call(gengine(), u"openScene", {"Scenes/missing.scn"}).hr, DISP_E_EXCEPTION);

    // Named nodes: a property get with one argument; absent names give 0.
    IDispatch* s = scene->getDispatch();
    const Answer gun = invoke(s, u"getNamedNode", DISPATCH_PROPERTYGET, {"gun"});
    ASSERT_EQ(gun.hr, S_OK);
    // The lookup also ignores case: the node was stored as Gun. It yields the scene's own child,
    // not a copy.
    EXPECT_EQ(objectOf<Brak::JNode>(gun).get(), scene->getChild(0));
    const Answer absent = invoke(s, u"getNamedNode", DISPATCH_PROPERTYGET, {"nose"});
    EXPECT_EQ(absent.hr, S_OK);
    // An absent name is no error. The result is an integer 0, which a script can test for, and not
    // an empty variant.
    EXPECT_EQ(absent.result.vt, VT_INT);
    EXPECT_EQ(absent.result.intVal, 0);
    // The member is a property get only, so invoking it as a method is refused even with the right
    // argument.
    EXPECT_EQ(call(s, u"getNamedNode", {"gun"}).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(call(s, u"addChild", {gun.result}).hr, DISP_E_UNKNOWNNAME);

    // The root: a scene, then a node that is no scene clears it.
    ASSERT_EQ(callNoResult(gengine(), u"setRoot", {opened.result}).hr, S_OK);
    EXPECT_EQ(objectOf<Brak::JScene>(call(gengine(), u"getRoot")), scene);
    // Setting a node that is no scene succeeds but leaves no root, replacing the scene set just
    // before.
    ASSERT_EQ(callNoResult(gengine(), u"setRoot", {gun.result}).hr, S_OK);
    EXPECT_EQ(Brak::getSceneRoot(), nullptr);
    // With no root set, asking for it fails only when the caller wants the result. The next line
    // makes the same call without one and gets S_OK.
    EXPECT_EQ(call(gengine(), u"getRoot").hr, E_POINTER);
    EXPECT_EQ(callNoResult(gengine(), u"getRoot").hr, S_OK);
}

TEST_F(EngineMembers, NodeTransformAndGroupChildren)
{
    CRefPtr<Brak::JGroup> group(new Brak::JGroup());
    CRefPtr<Brak::JNode> node(new Brak::JNode());
    const Answer m = call(gengine(), u"createMatrix",
                          {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 5.0f, 0.0f, 0.0f, 1.0f});
    IDispatch* n = node->getDispatch();
    ASSERT_EQ(put(n, u"Transform", m.result), S_OK);
    // The script's matrix is changed after the put. The node must keep 5 in _41, which shows that
    // the value was copied and not connected.
    objectOf<Brak::JValue<CMatrix>>(m)->setValue(CMatrix::identity());
    EXPECT_FLOAT_EQ(node->getTransformSlot().getValueOr(CMatrix())._41, 5.0f);
    const Answer first = get(n, u"Transform"), second = get(n, u"Transform");
    // Each get wraps the transform in a new object. Both answers are still held here, so different
    // addresses really mean two objects.
    EXPECT_NE(first.result.pdispVal, second.result.pdispVal);

    CRefPtr<Brak::JPRSTransform> prst(new Brak::JPRSTransform());
    ASSERT_EQ(put(n, u"Transform", _variant_t(prst->getDispatch())), S_OK);
    // Unlike a plain matrix value, a transform controller is connected itself, so the node follows
    // its later changes.
    EXPECT_EQ(node->getTransformSlot().get(), prst.get());
    EXPECT_EQ(put(n, u"Transform", _variant_t(group->getDispatch())), DISP_E_BADVARTYPE);

    // Tables do not chain: a node answers only its own member.
    EXPECT_EQ(put(n, u"Name", "Gun"), DISP_E_UNKNOWNNAME);

    IDispatch* g = group->getDispatch();
    // addChild has nothing to return, so a call that asks for a result is refused before the child
    // is added. The same call without a result works.
    EXPECT_EQ(call(g, u"addChild", {_variant_t(n)}).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(group->getChildCount(), 0u);
    ASSERT_EQ(callNoResult(g, u"addChild", {_variant_t(n)}).hr, S_OK);
    EXPECT_EQ(group->getChild(0), node.get());
    // Adding through the script also sets the child's parent, just as the group's own list is
    // updated.
    EXPECT_EQ(node->getParent(), group.get());
}

TEST_F(EngineMembers, CameraMembers)
{
    CRefPtr<Brak::JCamera> camera = objectOf<Brak::JCamera>(call(gengine(), u"createCamera"));
    IDispatch* c = camera->getDispatch();
    // The mode is put and read back as a signed integer, although createCamera took it as an
    // unsigned one above.
    ASSERT_EQ(put(c, u"FOVMode", _variant_t(1, VT_INT)), S_OK);
    EXPECT_EQ(camera->getFOVMode(), 1u);
    EXPECT_EQ(get(c, u"FOVMode").result.vt, VT_INT);
    // A far plane of 0 is stored as given, with no clamping against the near plane.
    ASSERT_EQ(put(c, u"FarPlane", 0.0f), S_OK);
    EXPECT_FLOAT_EQ(get(c, u"FarPlane").result.fltVal, 0.0f);
    CRefPtr<Brak::JValue<float>> fov(new Brak::JValue<float>(1.25f));
    ASSERT_EQ(put(c, u"FOV", _variant_t(fov->getDispatch())), S_OK);
    // The field of view accepts a value object and connects it, while the far plane above is put
    // and read as a plain number.
    EXPECT_EQ(camera->getFOVSlot().get(), fov.get());
    EXPECT_EQ(call(c, u"isActive").result.boolVal, VARIANT_FALSE);
    ASSERT_EQ(callNoResult(c, u"activate").hr, S_OK);
    EXPECT_EQ(call(c, u"isActive").result.boolVal, VARIANT_TRUE);
    // Asking for the state without taking the answer is allowed, unlike addChild, which refuses a
    // caller that does want one.
    EXPECT_EQ(callNoResult(c, u"isActive").hr, S_OK);
}

} // namespace
