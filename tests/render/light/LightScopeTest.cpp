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
