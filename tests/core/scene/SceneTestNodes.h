// Recording nodes and fakes of the render core for the scene-graph tests.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scene/RenderCore.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace scenetest {

// The static sits in an inline function, so the translation units that include this header share
// one log. Entries are added in call order, so a test can check the order of a traversal by
// comparing strings.
inline std::vector<std::string>& eventLog()
{
    static std::vector<std::string> log;
    return log;
}

// A leaf that logs its update and render, may run an action on update,
// reports a segment hit and answers picks when told to.
class JRecorder : public Brak::JNode {
public:
    explicit JRecorder(std::string label) : tag(std::move(label))
    {
        // pick is private and not virtual. The base class reaches it through this pointer, so each
        // constructor has to set it.
        queryHandler = static_cast<QueryHandler>(&JRecorder::pick);
    }
    JRecorder(std::string label, const Brak::CMatrix& m) : Brak::JNode(m), tag(std::move(label))
    {
        queryHandler = static_cast<QueryHandler>(&JRecorder::pick);
    }
    // A copy takes over the tag alone. onUpdate, inside, segmentHit, picked and bounds start at
    // their defaults, so the clone of a recorder that answers picks answers none itself.
    JRecorder(const JRecorder& source, Brak::CloneMap* map) : Brak::JNode(source, map), tag(source.tag)
    {
        queryHandler = static_cast<QueryHandler>(&JRecorder::pick);
    }
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* map) const override
    {
        cloneAs(*this, out, map);
    }

    void update() override
    {
        // Logged before the action runs, so entries made by onUpdate follow this one.
        eventLog().push_back("update " + tag);
        if (onUpdate)
            onUpdate();
    }
    void render(bool effectPass, Brak::IRenderContext&) override
    {
        eventLog().push_back(std::string(effectPass ? "effect " : "draw ") + tag);
    }
    bool containsPoint(const Brak::CVector3<float>&) override
    {
        eventLog().push_back("contains " + tag);
        return inside;
    }
    void intersectSegment(const Brak::CSegment& segment, bool flag) override
    {
        // The base runs first, so a hit reported below overwrites what it left in the shared
        // query. No distance is compared: the last recorder with segmentHit set wins.
        Brak::JNode::intersectSegment(segment, flag);
        eventLog().push_back("segment " + tag);
        if (segmentHit)
            Brak::getSegmentQuery().hitNode = this;
    }
    bool intersectsQueryVolume(std::uint32_t planeMask) override
    {
        // The mask is logged in decimal, so a mask of 5 on "a" gives "volume a 5". The answer is
        // true whatever the mask, so a recorder does not cull itself.
        eventLog().push_back("volume " + tag + " " + std::to_string(planeMask));
        return true;
    }
    void getBoundingBox(Brak::CBoundingBox<float>& box) override { box.extend(bounds); }

    std::string tag;
    std::function<void()> onUpdate;
    bool inside = false;
    bool segmentHit = false;
    bool picked = false;
    Brak::CBoundingBox<float> bounds;

private:
    Brak::JNode* pick()
    {
        eventLog().push_back("pick " + tag);
        return picked ? this : nullptr;
    }
};

// Records the light scopes a traversal opens and closes.
class CRecordingLightScope : public Brak::ILightScope {
public:
    // The scopes log the node's name, not a recorder's tag, so nodes must be named to be told
    // apart here.
    void pushEffectLights(Brak::JNode& node) override { eventLog().push_back("push " + node.getName()); }
    void popEffectLights(Brak::JNode& node) override { eventLog().push_back("pop " + node.getName()); }
    void enableDeviceLights(Brak::JNode& node) override { eventLog().push_back("enable " + node.getName()); }
    void disableDeviceLights(Brak::JNode& node) override { eventLog().push_back("disable " + node.getName()); }
};

class CNullContext : public Brak::IRenderContext {};

// A context that stands for a sorting renderer.
class CSortingContext : public Brak::IRenderContext {
public:
    bool sorts() const override { return true; }
};

// Resets the program-wide records around each test.
struct SceneFixture : ::testing::Test {
    SceneFixture()
    {
        // Reset before the test as well as after it, since this state and the log outlive a single
        // test.
        Brak::resetRenderCore();
        Brak::resetQueryState();
        eventLog().clear();
    }
    ~SceneFixture() override
    {
        Brak::resetRenderCore();
        Brak::resetQueryState();
        eventLog().clear();
    }
    // Appends child to group and attaches it.
    template <class G, class N>
    static N* add(G& group, N* child)
    {
        group.addChild(child);
        group.attachChild(*child);
        return child;
    }
    static std::vector<std::string> takeLog()
    {
        // The swap leaves the shared log empty, so the next call returns just the events since
        // this one.
        std::vector<std::string> log;
        log.swap(eventLog());
        return log;
    }
};

inline Brak::CMatrix translation(float x, float y, float z)
{
    return Brak::CMatrix::createTranslation(Brak::CVector3<float>(x, y, z));
}

} // namespace scenetest
