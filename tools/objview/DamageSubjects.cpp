#include "tools/objview/DamageSubjects.h"

#include "engine/render/material/Material2.h"
#include "engine/render/model/ModelGroup.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/bonus/BonusObject.h"
#include "tools/demodata/DemoModels.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <utility>

namespace objview {

namespace {

using namespace Brak;
using V3 = CVector3<float>;

constexpr int kExplodeAtMs = 500;
constexpr int kWreckLapMs = 6000;

void append(JGroup& parent, JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

IGameWorld& gameWorld()
{
    IGameWorld* world = getGameWorld();
    if (!world)
        throw std::logic_error("no game world for the damage subjects");
    return *world;
}

// Holds one game object as the game instance would: born when made, taken
// out when it finishes. act runs before each update with the object's age
// in game time. With a lap, a new object is made that long after the last;
// without, when the last finishes (if repeating).
class CStage : public JGroup {
public:
    using CMake = std::function<CRefPtr<JGameObject>()>;
    using CAct = std::function<void(JGameObject&, int ageMs)>;

    CStage(bool repeat, int lapMs, CMake make, CAct act)
        : JGroup(CMatrix::identity()), repeat(repeat), lapMs(lapMs), make(std::move(make)), act(std::move(act))
    {
        start();
    }

    void update() override
    {
        const int age = gameWorld().gameTimeMs() - bornMs;
        if (repeat && ((lapMs > 0 && age >= lapMs) || (lapMs == 0 && !object)))
            start();
        if (object && act)
            act(*object, gameWorld().gameTimeMs() - bornMs);
        JGroup::update();
        if (object && object->lifeState == LifeState::Finished) {
            removeChild(object.get());
            object = nullptr;
        }
    }

private:
    void start()
    {
        if (object)
            removeChild(object.get());
        bornMs = gameWorld().gameTimeMs();
        object = make();
        append(*this, object.get());
        object->tryBorn();
    }

    bool repeat;
    int lapMs;
    CMake make;
    CAct act;
    CRefPtr<JGameObject> object;
    int bornMs = 0;
};

BonusKind bonusKind(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long kind = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno == ERANGE || kind < INT_MIN || kind > INT_MAX)
        throw std::invalid_argument("bonus kind \"" + text + "\" is no whole number");
    return bonusKindFrom(int(kind));
}

// A model group of boxes in one colour on the lit default material.
CRefPtr<JModelGroup> boxes(const std::vector<demodata::CBox>& list, std::uint32_t argb)
{
    modelbytes::CBlock block = demodata::boxBlock(list, 1, 1.0f);
    modelbytes::CGeometry& g = block.parts[0];
    for (std::size_t i = 6; i < g.vertices.size(); i += g.floatsPerVertex)
        g.vertices[i] = modelbytes::colour(argb);
    CRefPtr<JModelGroup> group(new JModelGroup(demodata::modelData(block).get()));
    group->changeMaterials() = {CRefPtr<JMaterial2>(new JMaterial2())};
    return group;
}

// The wreck: an olive hull (-2, 0, -3)..(2, 2, 3) with three grey parts
// on top at x = -1, 0 and 1 (the first vital) and two rust-red debris
// boxes at z = 2 and -2; level of detail 0, a ground explosion.
CRefPtr<JGameObject> makeWreck()
{
    CRefPtr<JGameObject> obj(new JGameObject("germany"));
    obj->setTransform(CMatrix::identity());
    obj->lodLevel = 0;
    obj->explosionKind = 1;
    CRefPtr<JGroup> model(new JGroup(CMatrix::identity()));
    append(*model, boxes({{V3(-2, 0, -3), V3(2, 2, 3), 0}}, 0xFF5A6A3Au).get());
    obj->life = obj->maxLife = 0.0f;
    for (int i = 0; i < 3; ++i) {
        CRefPtr<JGroup> node(new JGroup(CMatrix::createTranslation(V3(float(i - 1), 2, 0))));
        append(*node, boxes({{V3(-0.3f, 0, -0.3f), V3(0.3f, 0.6f, 0.3f), 0}}, 0xFF808080u).get());
        append(*model, node.get());
        CRefPtr<JGameObject::JSubObject> part(new JGameObject::JSubObject());
        part->strength = part->maxStrength = 5.0f;
        obj->addSubObject(part.get(), node.get(), i == 0);
    }
    for (const float z : {2.0f, -2.0f}) {
        CRefPtr<JGroup> piece(new JGroup(CMatrix::createTranslation(V3(0, 2, z))));
        append(*piece, boxes({{V3(-0.5f, 0, -0.5f), V3(0.5f, 0.5f, 0.5f), 0}}, 0xFF9A3A20u).get());
        append(*model, piece.get());
        obj->debrisModels.emplace_back(piece.get());
    }
    obj->model = model;
    append(*obj, model.get());
    return obj;
}

} // namespace

bool isDamageSubject(const std::string& subject) { return subject.rfind("bonus:", 0) == 0 || subject == "wreck"; }

CRefPtr<JNode> makeDamageSubject(const std::string& subject, bool repeat)
{
    gameWorld();
    if (subject == "wreck") {
        return new CStage(repeat, kWreckLapMs, &makeWreck, [](JGameObject& obj, int age) {
            if (age >= kExplodeAtMs && obj.lifeState == LifeState::Active)
                obj.explode(true, 0.0f, 1.0f, -1.0f);
        });
    }
    const BonusKind kind = bonusKind(subject.substr(6));
    return new CStage(repeat, 0, [kind] {
        CRefPtr<JBonusObject> bonus(new JBonusObject(false, kind));
        // Resting on the ground at the origin.
        CBoundingBox<float> box;
        bonus->getModelBox(box);
        bonus->placeAt(V3(0, box.isEmpty() ? 0.0f : -box.min.y, 0));
        return CRefPtr<JGameObject>(bonus.get());
    }, nullptr);
}

} // namespace objview
