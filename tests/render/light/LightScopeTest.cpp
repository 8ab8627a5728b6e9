#include "LightFixture.h"

#include "engine/core/scene/Camera.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/Sorters.h"

#include <functional>

using namespace Brak;
using namespace lighttest;

namespace {

using Names = std::vector<std::string>;

Names sortedNames(const std::vector<JLight*>& lights)
{
    Names names;
    for (const JLight* light : lights)
        names.push_back(light->getName());
    std::sort(names.begin(), names.end());
    return names;
}

std::string join(const Names& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ",") + name;
    return text;
}

// A leaf that notes the lights switched on when it is drawn, as "name:L1,L2".
// Drawn into a sorting renderer it opens its own effect scope and collects
// the effect lights, as effect renderers do; into the plain context it
// applies the device lights, as fixed-function drawers do.
class CProbe : public JNode {
public:
    CProbe(std::string name, Names& seen, CRecordingLights& lights) : seen(seen), lights(lights) { setName(std::move(name)); }
    void render(bool, IRenderContext& context) override
    {
        if (context.sorts()) {
            pushEffectLights(*this);
            JNode* cache = getStaleLightScope();
            EffectLightArrays counting;
            EXPECT_TRUE(collectEffectLights(*this, cache, counting));
            EXPECT_EQ(std::size_t(counting.total), lights.getActiveLights().size());
            popEffectLights(*this);
        } else {
            activateLightSet(*this);
        }
        seen.push_back(getName() + ":" + join(sortedNames(lights.getActiveLights())));
        enables.push_back(join(lights.take()));
    }
    Names& seen;
    CRecordingLights& lights;
    Names enables;
};

// A group that opens its own scope around its group drawing, so the group's
// entry is nested.
class CScopedGroup : public JGroup {
public:
    void render(bool ownPath, IRenderContext& context) override
    {
        const bool effect = context.sorts();
        if (effect)
            pushEffectLights(*this);
        else
            enableDeviceLights(*this);
        JGroup::render(ownPath, context);
        if (effect)
            popEffectLights(*this);
        else
            disableDeviceLights(*this);
    }
};

class LightScopeTest : public LightFixture {
protected:
    CRefPtr<JGroup> group(std::initializer_list<JLight*> attached, std::initializer_list<JNode*> children, JGroup* made = nullptr)
    {
        CRefPtr<JGroup> g(made ? made : new JGroup);
        for (JLight* light : attached)
            light->addLitNode(*g);
        int index = 0;
        for (JNode* child : children)
            g->insertChildAt(child, index++);
        return g;
    }
    JNode* probe(const std::string& name)
    {
        probes.emplace_back(new CProbe(name, seen, lights));
        return probes.back().get();
    }

    Names seen;
    std::vector<CRefPtr<CProbe>> probes;
    CRefPtr<JDirectionalLight> l1 = directional("L1");
    CRefPtr<JDirectionalLight> l2 = directional("L2");
    CRefPtr<JDirectionalLight> l3 = directional("L3");
};

TEST_F(LightScopeTest, ScopesAreSymmetricDifferencesOnBothPaths)
{
    struct Case {
        const char* what;
        std::function<CRefPtr<JGroup>()> tree;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"a light shines on its group's subtree only",
            [&] { return group({}, {group({l1.get()}, {probe("in")}).get(), probe("out")}); }, {"in:L1", "out:"}},
        {"attached again inside its own scope: off there, on elsewhere in the parent",
            [&] {
                return group({l1.get()}, {probe("before"), group({l1.get()}, {probe("inner")}).get(), probe("after")});
            },
            {"before:L1", "inner:", "after:L1"}},
        {"inner lights add to the outer ones, shared ones drop out",
            [&] {
                return group({l1.get(), l2.get()}, {group({l2.get(), l3.get()}, {probe("inner")}).get(), probe("outer")});
            },
            {"inner:L1,L3", "outer:L1,L2"}},
        {"a group without lights inherits",
            [&] { return group({l1.get()}, {group({}, {group({}, {probe("deep")}).get()}).get()}); }, {"deep:L1"}},
        {"nested entries into one node change nothing",
            [&] { return group({l1.get()}, {probe("nested")}, new CScopedGroup); }, {"nested:L1"}},
    };
    for (const bool sorting : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (sorting ? ", effect path" : ", fixed-function path"));
            CRefPtr<JGroup> root = c.tree();
            seen.clear();
            COrderSorter sorter;
            IRenderContext plain;
            root->render(true, sorting ? static_cast<IRenderContext&>(sorter) : plain);
            EXPECT_EQ(seen, c.expected);
            // Leave no scope applied for the next case.
            JNode::enableDeviceLights(*root);
            JNode::disableDeviceLights(*root);
            EXPECT_TRUE(lights.getActiveLights().empty());
            EXPECT_EQ(lights.getCurrentScope(), nullptr);
            lights.take();
            probes.clear();
        }
    }
}

TEST_F(LightScopeTest, NestedEntriesSwitchNothingTwice)
{
    CRefPtr<JGroup> root = group({l1.get()}, {probe("p")}, new CScopedGroup);
    IRenderContext plain;
    lights.take();
    root->render(true, plain);
    EXPECT_EQ(probes[0]->enables, Names{"+L1"}) << "switched on once, by the outer entry";
    EXPECT_EQ(lights.take(), Names{"-L1"}) << "and off once, by the outer exit";
}

TEST_F(LightScopeTest, AScopeChangeSwitchesOnlyTheLightsThatDiffer)
{
    CRefPtr<JGroup> root = group({}, {group({l1.get(), l2.get()}, {probe("first")}).get(),
                                         group({l2.get(), l3.get()}, {probe("second")}).get(), probe("none")});
    COrderSorter sorter;
    root->render(true, sorter);
    EXPECT_EQ(probes[0]->enables, std::vector<std::string>{"+L1,+L2"});
    EXPECT_EQ(probes[1]->enables, std::vector<std::string>{"+L3,-L1"}) << "L2 stays on";
    EXPECT_EQ(probes[2]->enables, std::vector<std::string>{"-L2,-L3"});
    EXPECT_EQ(seen, (Names{"first:L1,L2", "second:L2,L3", "none:"}));
}

TEST_F(LightScopeTest, AFixedFunctionScopeHoldsAnEffectPathChild)
{
    // The frame root is drawn into the plain context and switches its light
    // on; a child that draws through effects opens its own scope.
    struct CEffectChild : JNode {
        void render(bool, IRenderContext&) override
        {
            pushEffectLights(*this);
            JNode* cache = getStaleLightScope();
            EffectLightArrays arrays;
            counted = collectEffectLights(*this, cache, arrays) ? arrays.total : -1;
            std::vector<D3DXVECTOR4> diffuse(std::size_t(std::max(counted, 0)));
            arrays = EffectLightArrays{};
            arrays.diffuse = diffuse.data();
            arrays.total = counted;
            cache = getStaleLightScope();
            collectEffectLights(*this, cache, arrays);
            if (!diffuse.empty())
                filled = CVector3<float>(diffuse[0].x, diffuse[0].y, diffuse[0].z);
            total = getTotalLightDiffuse(*this);
            ambient = getTotalLightAmbient(*this);
            popEffectLights(*this);
        }
        int counted = 0;
        CVector3<float> filled, total, ambient;
    };
    CRefPtr<JDirectionalLight> sun = directional("sun", {0.5f, 0.25f, 1}, {0.1f, 0.2f, 0.3f});
    CRefPtr<CEffectChild> child(new CEffectChild);
    CRefPtr<JGroup> root = group({sun.get()}, {child.get()});
    setSceneRoot(CRefPtr<JNode>(root.get()));
    renderFrame();
    EXPECT_EQ(child->counted, 1);
    EXPECT_EQ(child->filled, CVector3<float>(0.5f, 0.25f, 1));
    EXPECT_EQ(child->total, CVector3<float>(0.5f, 0.25f, 1));
    EXPECT_EQ(child->ambient, CVector3<float>(0.1f, 0.2f, 0.3f));
    EXPECT_FALSE(sun->isEnabled()) << "off again after the frame";
    setSceneRoot(nullptr);
}

TEST_F(LightScopeTest, LostSlotsAreReusedFirstFreeFirst)
{
    CRefPtr<JPointLight> a = point("a", {}, {1, 0, 0}), b = point("b", {}, {1, 0, 0}), c = point("c", {}, {1, 0, 0});
    for (JPointLight* light : {a.get(), b.get(), c.get()})
        light->ensureValid();
    EXPECT_EQ(registry.registries, (std::vector<int>{0, 0, 0})) << "lights register in registry 0";
    EXPECT_EQ(a->getDeviceLightIndex(), 0);
    EXPECT_EQ(c->getDeviceLightIndex(), 2);
    b->markChanged();
    a->markChanged();
    EXPECT_EQ(b->getDeviceLightIndex(), -1) << "an invalidated light leaves the device";
    EXPECT_EQ(lights.getDeviceLightTable(), (std::vector<JLight*>{nullptr, nullptr, c.get()}));
    CRefPtr<JPointLight> d = point("d", {}, {1, 0, 0});
    d->ensureValid();
    EXPECT_EQ(d->getDeviceLightIndex(), 0);
    b->ensureValid();
    EXPECT_EQ(b->getDeviceLightIndex(), 1);
    a->ensureValid();
    EXPECT_EQ(a->getDeviceLightIndex(), 3) << "appended once the table is full";

    // Without a slot a light switches its sets but makes no device call.
    registry.lose();
    EXPECT_EQ(lights.getDeviceLightTable(), (std::vector<JLight*>(4, nullptr)));
    lights.take();
    a->toggleDeviceLight();
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(lights.getActiveLights(), std::vector<JLight*>{a.get()});
    EXPECT_TRUE(lights.take().empty());
    a->toggleDeviceLight();
}

TEST_F(LightScopeTest, LightsThatWereOnComeBackAfterALossAndAReset)
{
    CRefPtr<JDirectionalLight> spare = directional("spare");
    CRefPtr<JGroup> root = group({l1.get(), l2.get()}, {probe("p")});
    setSceneRoot(CRefPtr<JNode>(root.get()));
    renderFrame();
    EXPECT_EQ(seen, Names{"p:L1,L2"});
    EXPECT_EQ(probes[0]->enables, Names{"+L1,+L2"});
    const int before = l1->getDeviceLightIndex();

    // Between two frames: the slots go; L1 leaves the registry meanwhile
    // and comes back after the others, so it gets another slot.
    registry.lose();
    EXPECT_EQ(l1->getDeviceLightIndex(), -1);
    spare->ensureValid();
    l1->markChanged();
    registry.restore();
    EXPECT_EQ(spare->getDeviceLightIndex(), 1);
    EXPECT_EQ(lights.take(), (Names{"-L1", "-L2"})) << "switched off at the end of the first frame";
    lights.records.clear();
    probes[0]->enables.clear();
    renderFrame();
    EXPECT_EQ(seen, (Names{"p:L1,L2", "p:L1,L2"}));
    EXPECT_EQ(probes[0]->enables, Names{"+L1,+L2"});
    EXPECT_EQ(l1->getDeviceLightIndex(), 2);
    EXPECT_NE(l1->getDeviceLightIndex(), before);
    EXPECT_EQ(lights.records.count(2), 1u) << "the record is set at the new slot";
    EXPECT_EQ(lights.getDeviceLightTable().at(std::size_t(l2->getDeviceLightIndex())), l2.get());
    setSceneRoot(nullptr);
}

TEST_F(LightScopeTest, ALossInsideAScopeSwitchesTheLightOnWhereItBelongs)
{
    // Effect scopes: first {L1}, lost and reset, then {L1, L2}.
    CRefPtr<JGroup> first = group({l1.get()}, {});
    CRefPtr<JGroup> second = group({l1.get(), l2.get()}, {});
    JNode::pushEffectLights(*first);
    activateLightSet(*first);
    EXPECT_TRUE(l1->isEnabled());
    registry.lose();
    EXPECT_FALSE(l1->isEnabled());
    EXPECT_TRUE(first->getEffectiveLights().empty()) << "the applied set now differs in L1";
    registry.restore();
    lights.take();
    JNode::popEffectLights(*first);
    JNode::pushEffectLights(*second);
    activateLightSet(*second);
    EXPECT_EQ(lights.take(), (Names{"+L1", "+L2"}));
    JNode::popEffectLights(*second);
}

} // namespace

namespace {

TEST_F(LightScopeTest, DestroyedScopesAndLightsLeaveNothingBehind)
{
    // A scope applied to the device is changed, then goes away: its lights
    // are switched off once.
    CRefPtr<JGroup> scope = group({l1.get(), l2.get()}, {});
    JNode::pushEffectLights(*scope);
    activateLightSet(*scope);
    JNode::popEffectLights(*scope);
    EXPECT_EQ(lights.getAppliedScope(), scope.get());
    lights.take();
    scope->markChanged();
    EXPECT_EQ(lights.getAppliedScope(), nullptr);
    EXPECT_EQ(lights.take(), (Names{"-L1", "-L2"}));
    JNode::pushEffectLights(*scope);
    activateLightSet(*scope);
    JNode::popEffectLights(*scope);
    lights.take();
    scope = nullptr;
    EXPECT_EQ(lights.getAppliedScope(), nullptr);
    EXPECT_EQ(lights.take(), (Names{"-L1", "-L2"}));
    EXPECT_TRUE(lights.getActiveLights().empty());

    // A light destroyed while on leaves the active set and its slot.
    CRefPtr<JDirectionalLight> gone = directional("gone");
    gone->toggleDeviceLight();
    const int slot = gone->getDeviceLightIndex();
    ASSERT_GE(slot, 0);
    gone = nullptr;
    EXPECT_TRUE(lights.getActiveLights().empty());
    EXPECT_EQ(lights.getDeviceLightTable().at(std::size_t(slot)), nullptr);
}

} // namespace

namespace {

// What an effect holds after a draw: the lights' entries as last uploaded.
struct CUploaded {
    int total = 0;
    std::vector<D3DXVECTOR4> diffuse, position, direction;
};

// Counts against cache and, when that says the lights changed, fills
// what the effect is given (as the effect upload does); nothing otherwise.
bool upload(JNode& node, CEffectLightCache& cache, CUploaded& out)
{
    EffectLightArrays counting;
    if (!collectEffectLights(node, cache, counting))
        return false;
    out.total = counting.total;
    const auto n = std::size_t(counting.total);
    out.diffuse.assign(n, D3DXVECTOR4{});
    out.position.assign(n, D3DXVECTOR4{});
    out.direction.assign(n, D3DXVECTOR4{});
    if (n == 0)
        return true;
    EffectLightArrays filling;
    filling.diffuse = out.diffuse.data();
    filling.position = out.position.data();
    filling.direction = out.direction.data();
    filling.nextPoint = counting.nextDirectional;
    filling.total = counting.total;
    collectEffectLights(node, cache, filling);
    return true;
}

bool sameEntries(const std::vector<D3DXVECTOR4>& a, const std::vector<D3DXVECTOR4>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z)
            return false;
    return true;
}

// A leaf drawn through the one effect of the tree: it uploads only when
// the collection says something changed, then checks what the effect holds
// against a collection that trusts no cache. Notes "name:L1,L2", and
// "name:stale" when the effect holds other entries than it should.
class CUploadProbe : public JNode {
public:
    CUploadProbe(std::string name, Names& seen, CRecordingLights& lights, CEffectLightCache& cache, CUploaded& uploaded)
        : seen(seen), lights(lights), cache(cache), uploaded(uploaded)
    {
        setName(std::move(name));
    }
    void render(bool, IRenderContext&) override
    {
        pushEffectLights(*this);
        upload(*this, cache, uploaded);
        CEffectLightCache none;
        CUploaded truth;
        upload(*this, none, truth);
        const bool fresh = truth.total == uploaded.total && sameEntries(truth.diffuse, uploaded.diffuse) &&
            sameEntries(truth.position, uploaded.position) && sameEntries(truth.direction, uploaded.direction);
        seen.push_back(getName() + ":" + (fresh ? join(sortedNames(lights.getActiveLights())) : "stale"));
        popEffectLights(*this);
    }
    Names& seen;
    CRecordingLights& lights;
    CEffectLightCache& cache;
    CUploaded& uploaded;
};

TEST_F(LightScopeTest, KeptSetsAndUploadsFollowEveryChangeBetweenDraws)
{
    // root (L1) -> a (L2) -> p1 (L3), p2, p3 (L1: off inside), p4
    //           -> b      -> p5 (P), p6
    // Two walks, with a change between them; the second walk's sets and
    // uploads must be what computing everything afresh gives.
    struct CTree {
        CRefPtr<JGroup> world{new JGroup};
        CRefPtr<JGroup> lightFrame{new JGroup(CMatrix::createTranslation(CVector3<float>(1, 2, 3)))};
        CRefPtr<JCamera> camera{new JCamera(1.0f, 1.0f, 1000.0f)};
        CRefPtr<JCamera> other{new JCamera(1.0f, 1.0f, 1000.0f)};
        CRefPtr<JGroup> root{new JGroup}, a{new JGroup}, b{new JGroup};
        std::vector<CRefPtr<CUploadProbe>> probes;
        CEffectLightCache cache;
        CUploaded uploaded;
        JNode* secondWalk = world.get();
    };
    struct Case {
        const char* what;
        // The change, made after the first walk; true: the second walk runs
        // in the same frame.
        std::function<bool(CTree&)> change;
        Names second;
    };
    const Names unchanged = {"p1:L1,L2,L3", "p2:L1,L2", "p3:L2", "p4:L1,L2", "p5:L1,P", "p6:L1"};
    CRefPtr<JPointLight> p = point("P", {0, 0, 5}, {1, 0.1f, 0});
    const std::vector<Case> cases = {
        {"nothing", [](CTree&) { return true; }, unchanged},
        {"the next frame", [](CTree&) { return false; }, unchanged},
        {"another camera in the same frame",
            [](CTree& t) {
                t.other->makeCurrent();
                return true;
            },
            unchanged},
        {"a light moved between frames",
            [](CTree& t) {
                t.lightFrame->setTransform(CMatrix::createRotationY(1.0f) * CMatrix::createTranslation(CVector3<float>(4, 0, 0)));
                return false;
            },
            unchanged},
        {"a light attached to a leaf",
            [&](CTree& t) {
                l2->addLitNode(*t.probes[4]);
                return true;
            },
            {"p1:L1,L2,L3", "p2:L1,L2", "p3:L2", "p4:L1,L2", "p5:L1,L2,P", "p6:L1"}},
        {"a leaf's light removed",
            [&](CTree& t) {
                l3->removeLitNode(*t.probes[0]);
                return true;
            },
            {"p1:L1,L2", "p2:L1,L2", "p3:L2", "p4:L1,L2", "p5:L1,P", "p6:L1"}},
        {"a light attached to the outer group",
            [&](CTree& t) {
                l3->addLitNode(*t.a);
                return true;
            },
            {"p1:L1,L2", "p2:L1,L2,L3", "p3:L2,L3", "p4:L1,L2,L3", "p5:L1,P", "p6:L1"}},
        {"the root's light removed",
            [&](CTree& t) {
                l1->removeLitNode(*t.root);
                return true;
            },
            {"p1:L2,L3", "p2:L2", "p3:L1,L2", "p4:L2", "p5:P", "p6:"}},
        {"the outer group moved out of the root's scope",
            [](CTree& t) {
                t.root->removeChild(t.a.get());
                t.world->insertChildAt(t.a.get(), t.world->getChildCount());
                return true;
            },
            {"p5:L1,P", "p6:L1", "p1:L2,L3", "p2:L2", "p3:L1,L2", "p4:L2"}},
        {"the outer group drawn on its own, outside the root's scope",
            [](CTree& t) {
                t.secondWalk = t.a.get();
                return true;
            },
            {"p1:L2,L3", "p2:L2", "p3:L1,L2", "p4:L2"}},
        {"a scope node invalidated",
            [](CTree& t) {
                t.a->markChanged();
                return true;
            },
            unchanged},
        {"the device lost and reset between frames",
            [&](CTree& t) {
                // After the frame root's exit, as every frame ends.
                JNode::enableDeviceLights(*t.world);
                JNode::disableDeviceLights(*t.world);
                registry.lose();
                registry.restore();
                return false;
            },
            unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTree t;
        for (JLight* light : std::initializer_list<JLight*>{l1.get(), l2.get(), l3.get(), p.get()})
            t.lightFrame->insertChildAt(light, int(t.lightFrame->getChildCount()));
        t.world->insertChildAt(t.lightFrame.get(), 0);
        t.world->insertChildAt(t.camera.get(), 1);
        t.other->setTransform(CMatrix::createTranslation(CVector3<float>(0, 0, -7)));
        t.world->insertChildAt(t.other.get(), 2);
        t.world->insertChildAt(t.root.get(), 3);
        for (int i = 0; i < 6; ++i)
            t.probes.emplace_back(new CUploadProbe("p" + std::to_string(i + 1), seen, lights, t.cache, t.uploaded));
        l1->addLitNode(*t.root);
        l2->addLitNode(*t.a);
        l3->addLitNode(*t.probes[0]);
        l1->addLitNode(*t.probes[2]);
        p->addLitNode(*t.probes[4]);
        for (int i = 0; i < 4; ++i)
            t.a->insertChildAt(t.probes[std::size_t(i)].get(), i);
        t.b->insertChildAt(t.probes[4].get(), 0);
        t.b->insertChildAt(t.probes[5].get(), 1);
        t.root->insertChildAt(t.a.get(), 0);
        t.root->insertChildAt(t.b.get(), 1);

        COrderSorter sorter;
        t.camera->makeCurrent();
        seen.clear();
        t.world->render(true, sorter);
        EXPECT_EQ(seen, unchanged) << "first walk";
        if (!c.change(t))
            advanceRenderFrame();
        if (getCurrentCamera() == t.camera.get())
            t.camera->makeCurrent();
        seen.clear();
        t.secondWalk->render(true, sorter);
        EXPECT_EQ(seen, c.second) << "second walk";

        // Nothing applied or lit for the next case.
        JNode::enableDeviceLights(*t.world);
        JNode::disableDeviceLights(*t.world);
        EXPECT_TRUE(lights.getActiveLights().empty());
        for (JLight* light : std::initializer_list<JLight*>{l1.get(), l2.get(), l3.get(), p.get()}) {
            for (JNode* node : std::vector<JNode*>(light->getLitNodes().begin(), light->getLitNodes().end()))
                light->removeLitNode(*node);
            t.lightFrame->removeChild(light);
        }
        lights.take();
    }
}

} // namespace

namespace {

TEST_F(LightScopeTest, ASetChangedAfterTheScopesInsideItIsAppliedAsItStands)
{
    // a (L1, L2) -> p (L3, L1): p's set {L2, L3}. Between p's computation
    // and an application, a's set changes without either being entered
    // again; applying in or out follows the sets as they are.
    struct Case {
        const char* what;
        // Makes the first scope applied, changes a's set, applies the second.
        bool into;
        Names active;
    };
    const std::vector<Case> cases = {
        {"into p after a lost device took a's lights", true, {"L2", "L3"}},
        {"out of p after a was invalidated", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRefPtr<JNode> p(new JNode);
        CRefPtr<JGroup> a = group({l1.get(), l2.get()}, {p.get()});
        l3->addLitNode(*p);
        l1->addLitNode(*p);
        JNode::pushEffectLights(*a);
        JNode::pushEffectLights(*p);
        JNode::popEffectLights(*p);
        JNode::popEffectLights(*a);
        if (c.into) {
            activateLightSet(*a);
            registry.lose();
            registry.restore();
            activateLightSet(*p);
        } else {
            activateLightSet(*p);
            a->markChanged();
            activateLightSet(*a);
        }
        EXPECT_EQ(sortedNames(lights.getActiveLights()), c.active);
        JNode::enableDeviceLights(*a);
        JNode::disableDeviceLights(*a);
        EXPECT_TRUE(lights.getActiveLights().empty());
        for (JLight* light : std::initializer_list<JLight*>{l1.get(), l2.get(), l3.get()}) {
            light->removeLitNode(*a);
            light->removeLitNode(*p);
        }
    }
}

} // namespace
