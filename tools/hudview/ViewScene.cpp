#include "tools/hudview/ViewScene.h"

#include "engine/render/core/Frame.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/widgets/NodesAdditor.h"
#include "game/mission/settings/GameSettings.h"
#include "game/objects/ground/Building.h"

#include <cmath>
#include <numbers>

using Brak::CMatrix;
using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;

namespace hudview {

namespace {

// The player flies for Germany; the enemy has no country (Britain is never
// shown on the radar).
constexpr Country kOurs = Country::Germany;
constexpr Country kEnemy = Country::None;
// The main image's plate under both panels' bottom row.
constexpr const char* kConsole = "console";

V3 offset(const V3& p, const V3& forward, const V3& right, float ahead, float aside)
{
    return {p.x + forward.x * ahead + right.x * aside, p.y, p.z + forward.z * ahead + right.z * aside};
}

} // namespace

CViewAircraft::CViewAircraft(Country side, const V3& at, bool main) : JGameObject(std::string())
{
    kind = ObjectKind::Aircraft;
    country = side;
    position = at;
    lifeState = LifeState::Active;
    visible = true;
    maintarget = main;
    life = 0.6f;
    maxLife = 1.0f;
}

CViewScene::CViewScene(const COptions& options, Brak::JScene& image)
{
    const float heading = options.heading * std::numbers::pi_v<float> / 180.0f;
    const V3 forward(std::sin(heading), 0.0f, std::cos(heading));
    const V3 right(std::cos(heading), 0.0f, -std::sin(heading));
    const V3 p(0.0f, options.altitude * 0.5f, 0.0f);

    player = new CViewAircraft(kOurs, p, false);
    player->speedKmh = options.speed;
    player->nose = forward;
    world.list.emplace_back(player.get());

    // The camera sits at the player's eyes, looking along the nose.
    cameraFrame = new Brak::JGroup(CMatrix{right.x, right.y, right.z, 0, 0, 1, 0, 0, forward.x, forward.y, forward.z,
                                           0, p.x, p.y, p.z, 1});
    world.viewCamera = new Brak::JCamera(0.9f, 1.0f, 100000.0f);
    cameraFrame->addChild(world.viewCamera.get());
    cameraFrame->attachChild(*world.viewCamera);
    setGameWorld(&world);

    hud = new JIngameUI();
    hud->aircraftInfo = player.get();
    hudServices.hud.hud = hud.get();
    hudScope.emplace(hudServices);
    hud->panel = new JIngameUI::JSwitchableDevices(image);
    image.addChild(hud->panel.get());
    image.attachChild(*hud->panel);
    hud->radar = new JIngameUI::JRadar(image);
    image.addChild(hud->radar.get());
    image.attachChild(*hud->radar);
    // The image's other layers belong to the rest of the HUD: hidden, but
    // for the console plate under the panels' labels.
    for (const CRefPtr<Brak::JNode>& child : image.getChildren())
        if (child.get() != hud->panel.get() && child.get() != hud->radar.get() &&
            child.get() != static_cast<Brak::JNode*>(hud->radar->markers.get()) && child->getName() != kConsole)
            child->setVisible(false);
    hud->panel->setLightPanel(options.light);
    // The life flashes show when the player is hit; none is here.
    hud->panel->lifeFlash->setVisible(false);
    hud->panel->lightLifeFlash->setVisible(false);
    hud->setActiveSight(OrdnanceKind::Bomb);
    // Each bonus counter, so that every kind's icon shows.
    hud->panel->setCounter(BonusKind::Maneuver, 2);
    hud->panel->setCounter(BonusKind::SgMissile, 1);
    hud->panel->setCounter(BonusKind::PowerWeapon, 3);
    hud->panel->setCounter(BonusKind::PowerGun, 4);
    hud->panel->scores.setValue(1250);
    hud->panel->lightScores.setValue(1250);

    const float r = JIngameUI::JRadar::range();
    // Enemies at 0.5 R (within the gun's reach: a target marker), 1.5 R
    // and 3 R; a friend beside the player.
    world.list.emplace_back(new CViewAircraft(kEnemy, offset(p, forward, right, 0.48f * r, 0.14f * r), false));
    world.list.emplace_back(new CViewAircraft(kEnemy, offset(p, forward, right, 1.0f * r, -1.118f * r), false));
    world.list.emplace_back(new CViewAircraft(kEnemy, offset(p, forward, right, -1.5f * r, 2.598f * r), false));
    world.list.emplace_back(new CViewAircraft(kOurs, offset(p, forward, right, -0.3f * r, -0.4f * r), false));

    // A main-target building with one part ahead and to the right.
    CRefPtr<JBuilding> depot(new JBuilding("hudview_depot"));
    depot->position = offset(p, forward, right, 1.1f * r, 0.2f * r);
    depot->position.y = 0.0f;
    depot->country = kEnemy;
    depot->maintarget = true;
    depot->lifeState = LifeState::Active;
    partHolder = new Brak::JGroup();
    CRefPtr<Brak::JNode> part(new Brak::JNode(CMatrix::createTranslation(depot->position)));
    partHolder->addChild(part.get());
    partHolder->attachChild(*part);
    depot->addCodePart(part.get(), 10.0f);
    world.list.emplace_back(depot.get());

    // An enemy that has just left the game behind the player.
    CRefPtr<CViewAircraft> gone(new CViewAircraft(kEnemy, offset(p, forward, right, -0.6f * r, -0.6f * r), false));
    hud->radar->onGODisabled(gone.get());

    readings.weaponCount = player->weaponCount;
    readings.lifePercent = player->lifePercent;
    readings.throttle = player->throttle;
    readings.speedKmh = options.speed;
    readings.altitude = options.altitude;
    readings.progress = options.progress;
}

CViewScene::~CViewScene()
{
    hudScope.reset();
    hudServices.hud = CFlightHud();
    if (getGameWorld() == &world)
        setGameWorld(nullptr);
    world.list.clear();
}

void CViewScene::step(int ms)
{
    world.timeMs += ms;
    hud->gameTimeStep = ms;
    hud->panel->update(readings);
    // The frame move runs the radar's update with the image's children.
    Brak::frameMove(std::uint32_t(ms));
}

} // namespace hudview
