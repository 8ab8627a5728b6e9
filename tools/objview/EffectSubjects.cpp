#include "tools/objview/EffectSubjects.h"

#include "engine/core/values/Clock.h"
#include "game/objects/effects/Explosions.h"
#include "game/objects/effects/GameEffects.h"

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace objview {

namespace {

using namespace Brak;

// An explosion or flash shows again after this long in a window.
constexpr std::uint32_t kRepeatMs = 3000;
// Moving emitters travel 10 units a second from x = -20 and, in a window,
// come back after 4 s.
constexpr float kSpeed = 10.0f;
constexpr float kStartX = -20.0f;
constexpr std::uint32_t kLapMs = 4000;
// Flat sheets on the water (melt sheets, swirls) sit this far above the
// ground plane, so that the depth test tells them apart.
constexpr float kAboveGround = 0.05f;

// Builds its contents at once and, when repeating, anew every kRepeatMs:
// the old children go, and so do the emitters the build left in world. Its
// frame is at height y.
class CRepeater : public JGroup {
public:
    CRepeater(JGroup& world, bool repeat, float y, std::function<void(JGroup& self)> build)
        : JGroup(CMatrix::createTranslation(CVector3<float>(0, y, 0))), world(&world), repeat(repeat),
          build(std::move(build)), start(getClock().getTime())
    {
        rebuild();
    }
    void update() override
    {
        if (repeat && getClock().getTime() - start >= kRepeatMs) {
            start = getClock().getTime();
            while (getChildCount() > 0)
                removeChildAt(getChildCount() - 1);
            for (const CRefPtr<JNode>& node : worldAdded)
                world->removeChild(node.get());
            worldAdded.clear();
            rebuild();
        }
        JGroup::update();
    }

private:
    void rebuild()
    {
        const std::size_t before = world->getChildCount();
        build(*this);
        for (std::size_t i = before; i < world->getChildCount(); ++i)
            worldAdded.push_back(world->getChild(i));
    }

    JGroup* world;
    bool repeat;
    std::function<void(JGroup&)> build;
    std::uint32_t start;
    // Held, as an emitter done with its particles leaves world by itself.
    std::vector<CRefPtr<JNode>> worldAdded;
};

// A group moving along +x at kSpeed with that velocity.
class CMover : public JGroup {
public:
    CMover(bool repeat, float y) : JGroup(CMatrix::identity()), repeat(repeat), y(y), start(getClock().getTime())
    {
        setVelocity(CVector3<float>(kSpeed, 0, 0));
        place();
    }
    void update() override
    {
        place();
        JGroup::update();
    }

private:
    void place()
    {
        std::uint32_t ms = getClock().getTime() - start;
        if (repeat)
            ms %= kLapMs;
        setTransform(CMatrix::createTranslation(CVector3<float>(kStartX + kSpeed * float(ms) * 0.001f, y, 0)));
    }

    bool repeat;
    float y;
    std::uint32_t start;
};

void append(JGroup& parent, JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

using CExplosionMaker = CRefPtr<JGroup>& (*)(CRefPtr<JGroup>&);

CExplosionMaker explosionMaker(const std::string& kind)
{
    if (kind == "air")
        return &makeAirExplosion;
    if (kind == "flak")
        return &makeFlakExplosion;
    if (kind == "ground")
        return &makeGroundExplosion;
    if (kind == "unit")
        return &makeUnitExplosion;
    if (kind == "water")
        return &makeWaterExplosion;
    throw std::invalid_argument("unknown explosion \"" + kind + "\" (air, flak, ground, unit or water)");
}

} // namespace

bool isEffectSubject(const std::string& subject)
{
    return subject.rfind("explosion:", 0) == 0 || subject == "dust" || subject == "burn" || subject == "wake" ||
           subject == "swirl" || subject == "flash";
}

CRefPtr<JNode> makeEffectSubject(const std::string& subject, JGroup& world, bool repeat)
{
    if (subject.rfind("explosion:", 0) == 0) {
        const CExplosionMaker make = explosionMaker(subject.substr(10));
        return new CRepeater(world, repeat, kAboveGround, [make](JGroup& self) {
            CRefPtr<JGroup> explosion;
            make(explosion);
            append(self, explosion.get());
        });
    }
    if (subject == "flash") {
        return new CRepeater(world, repeat, 0.0f, [](JGroup& self) {
            CRefPtr<JPointLight> light;
            makeFlashLight(light, 50.0f);
            light->setTransform(CMatrix::createTranslation(CVector3<float>(0, 20, 0)));
            append(self, light.get());
        });
    }
    CRefPtr<JGroup> group(new JGroup());
    if (subject == "dust") {
        CRefPtr<JNode> node;
        CRefPtr<JParticleSystem2> dust;
        makeDustSmoke(dust, node);
        append(*group, node.get());
        append(*group, dust.get());
    } else if (subject == "burn") {
        // The burn's frame: a node of its own, as the system holds it.
        CRefPtr<JNode> frame(new JNode());
        CRefPtr<JParticleSystem2> burn;
        makeBuildingBurn(burn, frame.get());
        append(*group, frame.get());
        append(*group, burn.get());
    } else if (subject == "wake") {
        // A torpedo just under the surface; the wake stays where it fell.
        CRefPtr<CMover> torpedo(new CMover(repeat, 0.2f));
        CRefPtr<JParticleSystem> wake;
        makeTorpedoWake(wake, *torpedo);
        append(*group, torpedo.get());
        append(*group, wake.get());
    } else if (subject == "swirl") {
        // A ship's two stern emitters, 3 units apart.
        CRefPtr<CMover> ship(new CMover(repeat, kAboveGround));
        CRefPtr<JNode> a(new JNode(CMatrix::createTranslation(CVector3<float>(-5, 0, -1.5f))));
        CRefPtr<JNode> b(new JNode(CMatrix::createTranslation(CVector3<float>(-5, 0, 1.5f))));
        append(*ship, a.get());
        append(*ship, b.get());
        CRefPtr<JGroup> swirls;
        makeShipSwirls(swirls, a.get(), b.get());
        append(*group, ship.get());
        append(*group, swirls.get());
    }
    return CRefPtr<JNode>(group.get());
}

} // namespace objview
