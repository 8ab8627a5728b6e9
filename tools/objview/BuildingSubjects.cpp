/*
 * Puts one building on a stage that stands in for a mission, and aims the viewer's camera at it.
 * makeBuildingSubject splits the string into model name and destroy flag; the stage's constructor
 * then loads the tables and brings the building to life, so its bounding box can be read straight
 * afterwards. The stage's update later deals the hits, by the game world's clock. Since the stage
 * fills and clears tables shared by the whole process, two stages must not overlap.
 */
#include "tools/objview/BuildingSubjects.h"

#include "game/objects/base/GameWorld.h"
#include "game/objects/base/HitRecord.h"
#include "game/objects/ground/Building.h"
#include "game/objects/ground/ObjectDescriptions.h"
#include "game/objects/weapons/EquipmentTable.h"

#include <algorithm>
#include <stdexcept>

namespace objview {

namespace {

using namespace Brak;
using V3 = CVector3<float>;

constexpr const char* kPrefix = "building:";
constexpr const char* kDestroy = ":destroy";
constexpr int kHitAtMs = 1000;

bool endsWith(const std::string& s, const std::string& tail)
{
    // The length test comes first because the unsigned subtraction would wrap for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Holds the building as a mission would: level of detail 0 each frame, the
// hits once their time comes. Gives the process-wide tables back when it
// goes.
class CBuildingStage : public JGroup {
public:
    CBuildingStage(const std::string& modelName, bool destroy)
        : JGroup(CMatrix::identity()), destroy(destroy)
    {
        loadObjectDescriptions();
        if (!findSettlementGroup(modelName))
            throw std::invalid_argument("no description group \"" + modelName + "\" in \"scenario/objdesc.txt\"");
        loadEquipment();
        building = new JBuilding("objview");
        building->setCountry("germany");
        building->modelName = modelName;
        addChild(building.get());
        attachChild(*building);
        building->tryBorn();
        building->ensureValid();
        building->setLodLevel(0);
    }
    ~CBuildingStage() override
    {
        // The building is taken out and its reference dropped before the tables it was built from
        // are cleared.
        removeChild(building.get());
        building = nullptr;
        resetBuildingTables();
        clearObjectDescriptions();
        clearEquipmentTable();
    }

    JBuilding& getBuilding() { return *building; }

    void update() override
    {
        building->setLodLevel(0);
        IGameWorld* world = getGameWorld();
        if (destroy && !hit && world && world->gameTimeMs() >= kHitAtMs) {
            // Set before the hits so that they are dealt once only. The loop below runs over a
            // copy of the part list, which stays valid if a hit changes the building's own list.
            hit = true;
            // Every part, with more than its strength.
            for (const CRefPtr<JBuildingInfo>& part : std::vector(building->getParts())) {
                CHitRecord record;
                record.part = part->node;
                // A part of strength 10 takes 21; the added 1 keeps the damage above zero for a
                // part of strength 0.
                record.damage = part->maxStrength * 2.0f + 1.0f;
                building->applyHit(record);
            }
        }
        JGroup::update();
    }

private:
    bool destroy;
    bool hit = false;
    CRefPtr<JBuilding> building;
};

} // namespace

bool isBuildingSubject(const std::string& subject)
{
    // The bare prefix is refused here, but "building::destroy" passes and is caught in
    // makeBuildingSubject, once the suffix is off.
    return subject.rfind(kPrefix, 0) == 0 && subject.size() > std::char_traits<char>::length(kPrefix);
}

CRefPtr<JNode> makeBuildingSubject(const std::string& subject, CSubjectView& view)
{
    std::string modelName = subject.substr(std::char_traits<char>::length(kPrefix));
    const bool destroy = endsWith(modelName, kDestroy);
    if (destroy)
        modelName.resize(modelName.size() - std::char_traits<char>::length(kDestroy));
    if (modelName.empty())
        throw std::invalid_argument("\"" + subject + "\" names no model");
    CRefPtr<CBuildingStage> stage(new CBuildingStage(modelName, destroy));
    // Framed from the front and above, at a distance that grows with the
    // model's size.
    CBoundingBox<float> box;
    stage->getBuilding().getBoundingBox(box);
    // An empty box leaves the caller's camera as it was.
    if (!box.isEmpty()) {
        const V3 centre = (box.min + box.max) * 0.5f;
        const V3 extent = box.max - box.min;
        // The largest side sets the distance, with 10 as the least. A box of 20 x 8 x 12 gives
        // size 20: the camera stands 9 across, 11 up and 22 back from the centre, and the far
        // plane stays at 500 until size passes 50.
        const float size = std::max({extent.x, extent.y, extent.z, 10.0f});
        view.at = centre;
        view.from = centre + V3(size * 0.45f, size * 0.55f, -size * 1.1f);
        view.farPlane = std::max(500.0f, size * 10.0f);
    }
    return stage;
}

} // namespace objview
