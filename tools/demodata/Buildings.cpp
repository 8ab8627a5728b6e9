#include "tools/demodata/Buildings.h"

#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/core/values/TransformControllers.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "tools/demodata/DemoModels.h"

namespace demodata {

namespace {

using namespace Brak;
using V3 = CVector3<float>;

CMatrix at(float x, float y, float z) { return CMatrix::createTranslation(V3(x, y, z)); }

// A scene being built on the default effect: named children, XREF copies.
struct CBuild {
    explicit CBuild(std::vector<CSceneExternal>& externals) : externals(externals)
    {
        CRefPtr<JMemoryStreamBlock> empty(new JMemoryStreamBlock());
        effect = new JMappedShader(empty.get(), "");
        externals.push_back({effect.get(), "/Shaders/default.fx"});
    }

    JNode* add(const CRefPtr<JNode>& node, JGroup* parent = nullptr)
    {
        (parent ? *parent : static_cast<JGroup&>(*scene)).addChild(node.get());
        scene->namedNodes[node->getName()] = node;
        return node.get();
    }
    // Boxes in one colour, named name, placed by m.
    JNode* boxes(const std::string& name, const std::vector<CBox>& list, const V3& colour, const CMatrix& m,
                 JGroup* parent = nullptr)
    {
        CRefPtr<JModelGroup> model(new JModelGroup(boxModel(list, 1, 1.0f).get()));
        model->setName(name);
        model->setTransform(m);
        model->changeMaterials() = {paint(effect.get(), colour.x, colour.y, colour.z)};
        return add(CRefPtr<JNode>(model.get()), parent);
    }
    JNode* box(const std::string& name, const V3& lo, const V3& hi, const V3& colour, const CMatrix& m = at(0, 0, 0))
    {
        return boxes(name, {{lo, hi, 0}}, colour, m);
    }
    // A box that segments hit (it has a collision tree), named name.
    JNode* solidBox(const std::string& name, const V3& lo, const V3& hi, const V3& colour)
    {
        return solidBoxes(name, {{lo, hi, 0}}, colour);
    }
    // Boxes that segments hit as the one box around them, named name.
    JNode* solidBoxes(const std::string& name, const std::vector<CBox>& list, const V3& colour,
                      const CMatrix& m = at(0, 0, 0), JGroup* parent = nullptr)
    {
        CRefPtr<JModelGroup> model(new JModelGroup(modelData(solidBoxesBlock(list)).get()));
        model->setName(name);
        model->setTransform(m);
        model->changeMaterials() = {paint(effect.get(), colour.x, colour.y, colour.z)};
        return add(CRefPtr<JNode>(model.get()), parent);
    }
    JGroup* group(const std::string& name, const CMatrix& m, JGroup* parent = nullptr)
    {
        CRefPtr<JGroup> g(new JGroup(m));
        g->setName(name);
        add(CRefPtr<JNode>(g.get()), parent);
        return g.get();
    }
    JNode* node(const std::string& name, const CMatrix& m)
    {
        CRefPtr<JNode> n(new JNode(m));
        n->setName(name);
        return add(n);
    }
    // A copy of the scene file file, named name, placed by m.
    JNode* xref(const std::string& name, const std::string& file, const CMatrix& m)
    {
        CRefPtr<JScene> copy(new JScene());
        copy->setName(name);
        copy->setTransform(m);
        externals.push_back({copy.get(), file});
        return add(CRefPtr<JNode>(copy.get()));
    }

    std::vector<CSceneExternal>& externals;
    CRefPtr<JMappedShader> effect;
    CRefPtr<JScene> scene{new JScene()};
};

// A transform whose position follows path under alpha.
CRefPtr<JPRSTransform> moving(JAbstractValue<float>* alpha, const std::vector<JPath<V3>::CKey>& keys)
{
    CRefPtr<JPath<V3>> path(new JPath<V3>(keys.data(), keys.size()));
    CRefPtr<JPathInterpolator<V3>> move(new JPathInterpolator<V3>(alpha, path.get()));
    CRefPtr<JPRSTransform> prs(new JPRSTransform());
    prs->connectPosition(move.get());
    return prs;
}

const V3 kWall(0.78f, 0.72f, 0.6f);
const V3 kRoof(0.55f, 0.2f, 0.15f);
const V3 kRubble(0.35f, 0.3f, 0.27f);
const V3 kBurnt(0.18f, 0.16f, 0.15f);
const V3 kSteel(0.45f, 0.48f, 0.5f);
const V3 kConcrete(0.62f, 0.62f, 0.6f);

// A grouped house part of half width w, depth d and wall height h: body
// "!" (walls and a roof), ruins "#1" and "#2", the fire "f" and, with a
// gun, the flak mount "g" on the roof.
CRefPtr<JScene> housePart(std::vector<CSceneExternal>& externals, float w, float d, float h, bool gun)
{
    CBuild b(externals);
    CRefPtr<JGroup> body(new JGroup(CMatrix::identity()));
    body->setName("!");
    b.add(CRefPtr<JNode>(body.get()));
    // Walls solid to rounds and rockets.
    b.solidBoxes("walls", {{{-w, 0, -d}, {w, h, d}, 0}}, kWall, CMatrix::identity(), body.get());
    b.boxes("roof", {{{-w - 0.5f, h, -d - 0.5f}, {w + 0.5f, h + 1.0f, d + 0.5f}, 0},
                     {{-w * 0.6f, h + 1.0f, -d * 0.8f}, {w * 0.6f, h + 2.5f, d * 0.8f}, 0}},
            kRoof, CMatrix::identity(), body.get());
    b.boxes("#1", {{{-w, 0, -d}, {w, h * 0.25f, d}, 0}, {{-w, 0, -d}, {-w + 1.0f, h * 0.6f, d * 0.3f}, 0}}, kRubble,
            CMatrix::identity());
    b.boxes("#2", {{{-w, 0, -d}, {w, h * 0.15f, d}, 0}, {{w - 1.5f, 0, -d}, {w, h * 0.5f, -d + 1.5f}, 0}}, kBurnt,
            CMatrix::identity());
    b.node("f", at(0, h * 0.5f, 0));
    if (gun)
        b.group("g", at(0, h + 2.5f, 0));
    return b.scene;
}

CRefPtr<JScene> buildHouseGun(std::vector<CSceneExternal>& e) { return housePart(e, 6.0f, 5.0f, 8.0f, true); }
CRefPtr<JScene> buildHouseWide(std::vector<CSceneExternal>& e) { return housePart(e, 8.0f, 5.0f, 6.0f, false); }
CRefPtr<JScene> buildShed(std::vector<CSceneExternal>& e) { return housePart(e, 3.0f, 2.5f, 3.0f, false); }

// Two houses (the first with a flak gun on its roof) and a shed.
CRefPtr<JScene> buildHouse(std::vector<CSceneExternal>& externals)
{
    CBuild b(externals);
    b.xref("house01", "Models/Buildings/house_gun.scn", at(-12, 0, 0));
    b.xref("house03", "Models/Buildings/house_wide.scn", at(12, 0, 4));
    b.xref("shed01", "Models/Buildings/shed.scn", at(0, 0, -12));
    return b.scene;
}

// The depot's flak mount at x, y, z: its forward axis, the middle of the
// gun's cone, looks 20 degrees up towards the home field (west-north-west
// of the depot, the way an attack comes).
CMatrix flakMount(float x, float y, float z)
{
    CMatrix up;
    CMatrix round;
    D3DXMatrixRotationX(&up, -0.3490659f);
    D3DXMatrixRotationY(&round, -1.2490458f);
    return up * round * at(x, y, z);
}

// A fuel tank in the flat convention, its two ruins, fire and gun mount.
CRefPtr<JScene> buildDepot(std::vector<CSceneExternal>& externals)
{
    CBuild b(externals);
    b.solidBoxes("tank01", {{{-10, 0, -4}, {10, 8, 4}, 0}, {{-9, 8, -3}, {9, 9, 3}, 0}}, V3(0.35f, 0.42f, 0.3f));
    b.node("collision_tank01", CMatrix::identity());
    b.box("tank1#01", {-10, 0, -4}, {10, 2, 4}, kBurnt);
    b.boxes("tank2#01", {{{-10, 0, -4}, {10, 1.5f, 4}, 0}, {{-10, 0, -4}, {-7, 5, 4}, 0}}, kRubble, CMatrix::identity());
    b.node("fire_tank01", at(0, 4, 0));
    // The flak gun stands on its own sandbagged position off the pad's west
    // end, the side attacks come from, the position's origin at its middle:
    // the guns' sight takes the position, never the tank, and bombs aimed at
    // the middle of what stands on the way in still fall on the tank.
    b.solidBoxes("flakpos01", {{{-2, 0, -2}, {2, 1.2f, 2}, 0}}, kRubble, at(-22, 0, -8));
    b.node("collision_flakpos01", at(-22, 0, -8));
    b.boxes("flakpos1#01", {{{-2, 0, -2}, {2, 0.4f, 2}, 0}}, kBurnt, at(-22, 0, -8));
    b.group("gun_flakpos01", flakMount(-22, 1.5f, -8));
    b.box("pad", {-14, 0, -7}, {14, 0.3f, 7}, kConcrete);
    return b.scene;
}

// The blimp's part: the envelope "!" bobs up and down under the part's own
// animation; its wreck "#".
CRefPtr<JScene> buildBlimpPart(std::vector<CSceneExternal>& externals)
{
    CBuild b(externals);
    CRefPtr<JAlpha> alpha(new JAlpha(0, 4000, 0));
    CRefPtr<JPRSTransform> bob = moving(alpha.get(), {{0.0f, V3(0, 0, 0)}, {0.5f, V3(0, 1.5f, 0)}, {1.0f, V3(0, 0, 0)}});
    CRefPtr<JGroup> body(new JGroup(bob.get()));
    body->setName("!");
    b.add(CRefPtr<JNode>(body.get()));
    const V3 silver(0.75f, 0.75f, 0.72f);
    b.boxes("envelope", {{{-12, -3, -3}, {12, 3, 3}, 0}, {{-14, -2, -2}, {14, 2, 2}, 0}}, silver,
            CMatrix::identity(), body.get());
    b.boxes("fins", {{{-14, -0.2f, -5}, {-10, 0.2f, 5}, 0}, {{-14, -5, -0.2f}, {-10, 5, 0.2f}, 0}}, kRoof,
            CMatrix::identity(), body.get());
    b.boxes("gondola", {{{-3, -4.5f, -1}, {3, -3, 1}, 0}}, kSteel, CMatrix::identity(), body.get());
    b.boxes("#", {{{-12, -1, -3}, {12, 1, 3}, 0}, {{-6, 1, -2}, {2, 3, 2}, 0}}, kBurnt, CMatrix::identity());
    b.scene->alpha = alpha;
    return b.scene;
}

// A blimp moored 40 above its mast.
CRefPtr<JScene> buildBlimp(std::vector<CSceneExternal>& externals)
{
    CBuild b(externals);
    b.xref("blimp01", "Models/Buildings/blimp_part.scn", at(0, 40, 0));
    b.box("mast", {-0.5f, 0, -0.5f}, {0.5f, 36, 0.5f}, kSteel, at(14, 0, 0));
    return b.scene;
}

// A hangar, a gantry crane running along its front, a strip and the
// model's own ground "base".
CRefPtr<JScene> buildAirfieldModel(std::vector<CSceneExternal>& externals)
{
    CBuild b(externals);
    b.box("base", {-60, -0.5f, -40}, {60, 0, 40}, V3(0.4f, 0.5f, 0.3f));
    b.solidBoxes("hangar01", {{{-15, 0, -10}, {15, 10, 10}, 0}, {{-14, 10, -9}, {14, 13, 9}, 0}},
                 V3(0.5f, 0.52f, 0.45f), at(-25, 0, 15));
    b.node("collision_hangar01", at(-25, 0, 15));
    b.box("hangar1#01", {-15, 0, -10}, {15, 3, 10}, kBurnt, at(-25, 0, 15));
    b.node("fire_hangar01", at(-25, 5, 15));
    CRefPtr<JAlpha> alpha(new JAlpha(0, 8000, 0));
    CRefPtr<JPRSTransform> run =
        moving(alpha.get(), {{0.0f, V3(0, 0, 0)}, {0.5f, V3(30, 0, 0)}, {1.0f, V3(0, 0, 0)}});
    JGroup* rail = b.group("rail", at(0, 0, -8));
    CRefPtr<JGroup> crane(new JGroup(run.get()));
    crane->setName("crane01");
    b.add(CRefPtr<JNode>(crane.get()), rail);
    b.boxes("gantry", {{{-0.5f, 0, -3}, {0.5f, 9, -2}, 0}, {{-0.5f, 0, 2}, {0.5f, 9, 3}, 0},
                       {{-0.7f, 9, -3}, {0.7f, 10, 3}, 0}}, V3(0.85f, 0.65f, 0.1f), CMatrix::identity(), crane.get());
    b.node("collision_crane01", at(0, 0, -8));
    b.box("strip01", {-50, 0, -5}, {50, 0.1f, 5}, V3(0.3f, 0.3f, 0.3f), at(0, 0, -25));
    b.scene->alpha = alpha;
    return b.scene;
}

// The landing strip laid over the airfield base's runway plate (600 by
// 200 along x), placed as the base is; solid, so that a landing aircraft's
// vertical probe finds it.
CRefPtr<JScene> buildRunway(std::vector<CSceneExternal>& externals)
{
    CBuild b(externals);
    b.solidBox("strip", {-300, 0, -100}, {300, 0.05f, 100}, kConcrete);
    return b.scene;
}

// A span over two piers, solid to what strikes it; its ruin is the span
// broken in two.
CRefPtr<JScene> buildBridge(std::vector<CSceneExternal>& externals)
{
    CBuild b(externals);
    // Solid: rockets and rounds strike the deck.
    b.solidBoxes("span01",
                 {{{-30, 6, -4}, {30, 7, 4}, 0}, {{-30, 7, -4}, {30, 8, -3.5f}, 0}, {{-30, 7, 3.5f}, {30, 8, 4}, 0}},
                 kConcrete);
    b.node("collision_span01", CMatrix::identity());
    b.boxes("span1#01", {{{-30, 6, -4}, {-8, 7, 4}, 0}, {{8, 6, -4}, {30, 7, 4}, 0}, {{-8, 0, -4}, {8, 1, 4}, 0}},
            kRubble, CMatrix::identity());
    b.node("fire_span01", at(0, 7, 0));
    b.boxes("piers", {{{-22, 0, -3}, {-18, 6, 3}, 0}, {{18, 0, -3}, {22, 6, 3}, 0}}, V3(0.5f, 0.48f, 0.45f),
            CMatrix::identity());
    return b.scene;
}

} // namespace

const std::vector<CBuildingScene>& buildingScenes()
{
    static const std::vector<CBuildingScene> scenes{
        {"Models/Buildings/house_gun.scn", buildHouseGun},
        {"Models/Buildings/house_wide.scn", buildHouseWide},
        {"Models/Buildings/shed.scn", buildShed},
        {"Models/Buildings/blimp_part.scn", buildBlimpPart},
        {"Models/Buildings/house.scn", buildHouse},
        {"Models/Buildings/depot.scn", buildDepot},
        {"Models/Buildings/blimp.scn", buildBlimp},
        {"Models/Buildings/airfield.scn", buildAirfieldModel},
        {"Models/Buildings/bridge.scn", buildBridge},
        {"Models/Buildings/runway.scn", buildRunway},
    };
    return scenes;
}

} // namespace demodata
