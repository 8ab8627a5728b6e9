#include "tools/objview/WeaponSubjects.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/Flak.h"
#include "game/objects/weapons/Gun.h"
#include "game/objects/weapons/Tower.h"
#include "game/objects/weapons/WeaponQueries.h"
#include "tools/demodata/DemoModels.h"

#include <cmath>

namespace objview {

namespace {

using namespace Brak;
using V3 = CVector3<float>;

// A box hit flashes this long.
constexpr std::uint32_t kFlashMs = 80;
// The flak's target: 800 ahead, 400 up, crossing along +x.
constexpr float kCrossingSpeed = 150.0f;
constexpr float kCrossingHalf = 900.0f;
// The flak's opening shell leaves at this time after the start, its burst
// in sight at 4.5 to 5 s; later shells follow the flak's own reload.
constexpr std::uint32_t kOpeningShellMs = 1600;
// The turret's sweep rates, radians per second.
constexpr float kYawSweep = 1.0f;
constexpr float kPitchSweep = 0.5f;

// A solid box in one lit colour on the game folder's default effect.
CRefPtr<JModelGroup> box(const V3& lo, const V3& hi, float r, float g, float b)
{
    CRefPtr<JModelGroup> model(new JModelGroup(demodata::boxModel({{lo, hi, 0}}, 1, 1.0f).get()));
    CRefPtr<JMaterial2> material(new JMaterial2());
    D3DMATERIAL9 lighting{};
    lighting.Diffuse = {r, g, b, 1};
    lighting.Ambient = {r, g, b, 1};
    lighting.Specular = {0.2f, 0.2f, 0.2f, 1};
    lighting.Power = 20;
    material->setGouraudLighting(lighting);
    model->changeMaterials() = {material};
    return model;
}

// An active object placed at position; hits reach onHit unchanged.
class CObject : public JGameObject {
public:
    CObject(const char* country, const V3& at) : JGameObject(country)
    {
        place(at);
        lifeState = LifeState::Active;
        life = -1.0f;
    }
    void place(const V3& at)
    {
        position = at;
        setTransform(CMatrix::createTranslation(at));
    }
};

// The gun's target: a grey box that flashes yellow while hit.
class CBoxTarget : public CObject {
public:
    CBoxTarget(const V3& at, float half) : CObject("germany", at)
    {
        const V3 h(half, half, half);
        appendChild(*this, box(-h, h, 0.5f, 0.5f, 0.55f).get());
        const V3 f = h * 1.01f;
        flash = box(-f, f, 1.0f, 0.9f, 0.3f);
        flash->setVisible(false);
        appendChild(*this, flash.get());
        // As objects do at birth: the model takes part in scene queries.
        setFlagBits(2, ~0u, FlagAssign, FlagSelf | FlagChildren);
    }
    void onHit(CHitRecord&) override
    {
        flash->setVisible(true);
        flashUntil = getClock().getTime() + kFlashMs;
    }
    void update() override
    {
        if (flash->isVisible() && getClock().getTime() >= flashUntil)
            flash->setVisible(false);
        CObject::update();
    }

private:
    CRefPtr<JModelGroup> flash;
    std::uint32_t flashUntil = 0;
};

// The flak's target: an aircraft-sized cross crossing 800 ahead and 400 up
// at kCrossingSpeed, coming round again when repeating.
class CCrossingTarget : public CObject {
public:
    CCrossingTarget(float startX, bool repeat)
        : CObject("britain", V3(startX, 400, 800)), startX(startX), repeat(repeat), start(getClock().getTime())
    {
        kind = ObjectKind::Aircraft;
        velocity = V3(kCrossingSpeed, 0, 0);
        setVelocity(velocity);
        // Fuselage along x, wings along z.
        appendChild(*this, box(V3(-5, -0.7f, -0.7f), V3(5, 0.7f, 0.7f), 0.3f, 0.35f, 0.3f).get());
        appendChild(*this, box(V3(-1, -0.15f, -7), V3(1, 0.15f, 7), 0.3f, 0.35f, 0.3f).get());
    }
    void update() override
    {
        float x = startX + kCrossingSpeed * float(getClock().getTime() - start) * 0.001f;
        if (repeat && x > kCrossingHalf)
            x = -kCrossingHalf + std::fmod(x - kCrossingHalf, 2.0f * kCrossingHalf);
        place(V3(x, position.y, position.z));
        CObject::update();
    }

private:
    float startX;
    bool repeat;
    std::uint32_t start;
};

// Holds the flak scene and fires the opening shell.
class CFlakScene : public JGroup {
public:
    explicit CFlakScene(JFlak& flak) : flak(&flak), start(getClock().getTime()) {}
    void update() override
    {
        if (!opened && getClock().getTime() - start >= kOpeningShellMs && flak->getTarget()) {
            opened = true;
            CRefPtr<JFlakProjectile> shell(new JFlakProjectile(*flak));
            shell->launch();
        }
        JGroup::update();
    }

private:
    CRefPtr<JFlak> flak;
    std::uint32_t start;
    bool opened = false;
};

// A turret that sweeps its yaw and pitch limits back and forth.
class CSweepingTower : public JTower {
public:
    using JTower::JTower;
    void update() override
    {
        if (yaw >= yawMax)
            yawRate = -kYawSweep;
        else if (yaw <= yawMin || yawRate == 0.0f)
            yawRate = kYawSweep;
        if (pitch >= pitchMax)
            pitchRate = -kPitchSweep;
        else if (pitch <= pitchMin || pitchRate == 0.0f)
            pitchRate = kPitchSweep;
        JTower::update();
    }
};

CRefPtr<JNode> gunSubject(JGroup& world, CSubjectView& view)
{
    // An "M4" on a 2-unit post, the player's, firing at a box 300 ahead.
    CRefPtr<CObject> post(new CObject("britain", V3(0, 0, 0)));
    post->isPlayer = true;
    appendChild(*post, box(V3(-0.2f, 0, -0.2f), V3(0.2f, 2, 0.2f), 0.35f, 0.3f, 0.25f).get());
    CRefPtr<JGroup> mount(new JGroup(CMatrix::createTranslation(V3(0, 2, 0))));
    appendChild(*post, mount.get());
    CRefPtr<JGun> gun(new JGun(post.get(), &requireEquipmentItem<JGunItem>("M4")));
    appendChild(*mount, gun.get());

    CRefPtr<CBoxTarget> target(new CBoxTarget(V3(0, 8, 300), 8.0f));
    appendChild(world, target.get());
    gun->setUp();
    gun->setTarget(target.get());
    gun->trigger = true;
    view.from = V3(6, 3.5f, -8);
    view.at = V3(0, 3, 20);
    view.farPlane = 1000.0f;
    return CRefPtr<JNode>(post.get());
}

CRefPtr<JNode> flakSubject(JGroup& world, bool repeat, CSubjectView& view)
{
    // A gun pit with a "flak1" on it, in shell mode.
    CRefPtr<CObject> pit(new CObject("germany", V3(0, 0, 0)));
    appendChild(*pit, box(V3(-1.5f, 0, -1.5f), V3(1.5f, 1, 1.5f), 0.3f, 0.3f, 0.25f).get());
    CRefPtr<JFlak> flak(new JFlak(pit.get()));
    flak->setTransform(CMatrix::createTranslation(V3(0, 1.2f, 0)));
    appendChild(*pit, flak.get());
    flak->setUp();
    flak->shellMode = true;
    flak->trigger = true;

    // Placed so that the opening shell bursts ahead of the flak.
    CRefPtr<CCrossingTarget> target(new CCrossingTarget(-690.0f, repeat));
    appendChild(world, target.get());
    flak->setTarget(target.get());

    CRefPtr<CFlakScene> scene(new CFlakScene(*flak));
    appendChild(*scene, pit.get());
    // Near the opening shell's burst, 800 ahead and 400 up.
    view.from = V3(-60, 370, 700);
    view.at = V3(0, 400, 800);
    view.farPlane = 3000.0f;
    return CRefPtr<JNode>(scene.get());
}

CRefPtr<JNode> towerSubject(CSubjectView& view)
{
    // A turret on a small hull: yaw -120..120 degrees, pitch -5..60.
    CRefPtr<CObject> hull(new CObject("britain", V3(0, 0, 0)));
    hull->isPlayer = true;
    appendChild(*hull, box(V3(-1, 0, -2), V3(1, 1.5f, 2), 0.35f, 0.4f, 0.3f).get());
    const float degree = 0.017453292f;
    CRefPtr<CSweepingTower> tower(
        new CSweepingTower(hull.get(), CTurretLimits{-120 * degree, 120 * degree, -5 * degree, 60 * degree}));
    tower->setTransform(CMatrix::createTranslation(V3(0, 1.5f, 0)));
    appendChild(*hull, tower.get());
    appendChild(*tower->getPivot(), box(V3(-0.3f, -0.2f, -0.3f), V3(0.3f, 0.2f, 0.3f), 0.25f, 0.25f, 0.25f).get());
    appendChild(*tower->getPivot(), box(V3(-0.05f, -0.05f, 0), V3(0.05f, 0.05f, 1.2f), 0.15f, 0.15f, 0.15f).get());
    tower->setUpGun();
    tower->setTrigger(true);
    view.from = V3(7, 6, -12);
    view.at = V3(0, 2, 2);
    view.farPlane = 1000.0f;
    return CRefPtr<JNode>(hull.get());
}

} // namespace

bool isWeaponSubject(const std::string& subject) { return subject == "gun" || subject == "flak" || subject == "tower"; }

CRefPtr<JNode> makeWeaponSubject(const std::string& subject, JGroup& world, bool repeat, CSubjectView& view)
{
    loadEquipment();
    if (subject == "gun")
        return gunSubject(world, view);
    if (subject == "flak")
        return flakSubject(world, repeat, view);
    return towerSubject(view);
}

} // namespace objview
