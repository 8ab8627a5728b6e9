// The demo's buildings as the game sets them up: the models demodata
// writes, read with the demo's object descriptions.
#include "BuildingFixture.h"

#include "tools/demodata/Buildings.h"

#include <fstream>
#include <iterator>
#include <map>

using namespace Brak;
using namespace buildingtest;

namespace {

class DemoBuildings : public BuildingFixture {
protected:
    void SetUp() override
    {
        BuildingFixture::SetUp();
        registerRenderSceneWriter();
        for (const demodata::CBuildingScene& model : demodata::buildingScenes()) {
            std::vector<CSceneExternal> externals;
            CRefPtr<JScene> scene = model.build(externals);
            std::ostringstream bytes(std::ios::binary);
            saveSceneFile(*scene, bytes, externals, model.name);
            dir.write(model.name, bytes.str());
        }
        std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/scenario/objdesc.txt", std::ios::binary);
        ASSERT_TRUE(in);
        describe(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // The record a part was made from: its node's name without the
    // instance number.
    static std::string recordOf(const JBuildingInfo& part)
    {
        const std::string& name = part.node->getName();
        return name.substr(0, name.find_last_not_of("0123456789") + 1);
    }
};

// Each record of the descriptions finds a part in the model of its group
// (a flat part needs its "collision_" node); a record every building may
// have, in one model at least.
TEST_F(DemoBuildings, EveryRecordFindsAPartInItsModel)
{
    std::map<std::string, int> shared;
    for (const CRefPtr<JSettlement>& record : findSettlementGroup("AllSubObjects")->records)
        shared[record->name] = 0;
    std::size_t groups = 1;
    float x = 0.0f;
    for (const demodata::CBuildingScene& model : demodata::buildingScenes()) {
        const JNamedSettlementGroup* group = findSettlementGroup(model.name);
        if (!group)
            continue;
        SCOPED_TRACE(model.name);
        ++groups;
        std::map<std::string, int> found;
        JBuilding* b = place(model.name, x += 1000.0f);
        for (const CRefPtr<JBuildingInfo>& part : b->getParts())
            ++found[recordOf(*part)];
        for (const CRefPtr<JSettlement>& record : group->records)
            EXPECT_GT(found[record->name], 0) << record->name;
        for (auto& [name, count] : shared)
            count += found[name];
    }
    EXPECT_EQ(groups, settlementGroupCount()) << "a group names no demo model";
    for (const auto& [name, count] : shared)
        EXPECT_GT(count, 0) << name;
}

// The guns' sight takes a part at its node's origin: every part's origin
// stands over its own body, and the depot's flak position carries its gun.
TEST_F(DemoBuildings, EveryPartsOriginStandsOverItsBody)
{
    float x = 0.0f;
    int flaks = 0;
    for (const demodata::CBuildingScene& model : demodata::buildingScenes()) {
        if (!findSettlementGroup(model.name))
            continue;
        JBuilding* b = place(model.name, x += 1000.0f);
        for (const CRefPtr<JBuildingInfo>& part : b->getParts()) {
            SCOPED_TRACE(model.name + " " + part->node->getName());
            ASSERT_NE(part->body, nullptr);
            CBoundingBox<float> local;
            part->body->getBoundingBox(local);
            ASSERT_FALSE(local.isEmpty());
            CBoundingBox<float> world;
            world.extend(local, part->body->getWorldMatrix());
            const CMatrix& origin = part->node->getWorldMatrix();
            EXPECT_TRUE(origin._41 >= world.min.x && origin._41 <= world.max.x && origin._43 >= world.min.z &&
                        origin._43 <= world.max.z)
                << "origin " << origin._41 << ", " << origin._43 << "; body " << world.min.x << ".." << world.max.x
                << ", " << world.min.z << ".." << world.max.z;
            if (recordOf(*part) == "flakpos") {
                ++flaks;
                EXPECT_NE(part->flak, nullptr);
                EXPECT_TRUE(part->isTargetable());
            }
        }
    }
    EXPECT_EQ(flaks, 1) << "the depot's flak position";
}

} // namespace
