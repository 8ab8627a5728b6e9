// Building set-up on scenes written in code: both naming conventions,
// ruins, flak, dust, lifting, runways, level of detail, the shared tables,
// mission sections and secret bases.
#include "BuildingFixture.h"

#include <cmath>

using namespace Brak;
using namespace buildingtest;

namespace {

// The grouped house part: body "!", ruins "#1" and "#2", "f", the mount "g".
std::string housePart()
{
    // Inside a part file the names carry no number, as the XREF node above them does. One file can
    // therefore serve house01 and house03 without a clash.
    CSceneBuild b;
    b.add(box("!", {-5, 0, -5}, {5, 10, 5}));
    b.add(box("#1", {-5, 0, -5}, {5, 2, 5}));
    b.add(box("#2", {-5, 0, -5}, {5, 3, 5}));
    b.add(plainNode("f"));
    // The mount is a group so that the gun can be hung under it, at the height of the roof.
    b.add(plainGroup("g", at(0, 10, 0)));
    return b.bytes("house_part.scn");
}

// A part with "#" only, and one whose "g" is no group.
std::string simplePart(bool plainMount)
{
    // No "f" here, and "g" only on request and then as a plain node, which cannot carry a gun.
    CSceneBuild b;
    b.add(box("!", {-2, 0, -2}, {2, 4, 2}));
    b.add(box("#", {-2, 0, -2}, {2, 1, 2}));
    if (plainMount)
        b.add(plainNode("g"));
    return b.bytes("simple.scn");
}

class BuildingSetUp : public BuildingFixture {
protected:
    void SetUp() override
    {
        BuildingFixture::SetUp();
        dir.write("T/house_part.scn", housePart());
        dir.write("T/simple.scn", simplePart(false));
        dir.write("T/badg.scn", simplePart(true));
        CSceneBuild town;
        town.xref("house01", "T/house_part.scn", at(0, 0, 0));
        // There is no house02: the search has to go on past a gap in the numbers.
        town.xref("house03", "T/house_part.scn", at(100, 0, 0));
        town.xref("house10", "T/simple.scn", at(200, 0, 0));
        // Three digits are no instance number, so this copy must stay out of the parts although
        // its name begins like the others.
        town.xref("house010", "T/simple.scn", at(300, 0, 0));
        town.xref("shed01", "T/badg.scn", at(400, 0, 0));
        // Set-up removes a node of this name from the model.
        town.add(box("base", {-500, -1, -500}, {500, 0, 500}));
        // Matches no record, so it stays scenery; the level of detail test uses it for the
        // distance of nodes that are no parts.
        town.add(plainNode("lamp", at(50, 0, 50)));
        dir.write("T/town.scn", town.bytes("T/town.scn"));
        // The house has a strength of 20 and a minimum damage of 1. Being a target makes it vital,
        // so the three houses count and the shed does not.
        describe("AllSubObjects { { flakpos 10 1 } }\n"
                 "\"T/town.scn\" { { house 20 1 isTarget true } { shed 5 0 } }\n");
    }
};

TEST_F(BuildingSetUp, GroupedPartsWithGapsRuinsAndFlak)
{
    JBuilding* b = place("T/town.scn");
    ASSERT_EQ(b->getParts().size(), 4u) << "house01, house03, house10, shed01";
    EXPECT_EQ(b->life, 20.0f + 20.0f + 20.0f + 5.0f);
    EXPECT_EQ(b->maxLife, b->life);
    EXPECT_EQ(b->vitalParts, 3);
    EXPECT_EQ(b->kind, ObjectKind::Building);
    JBuildingInfo* house01 = partAt(*b, 0);
    EXPECT_EQ(house01->node->getName(), "house01");
    EXPECT_EQ(partAt(*b, 2)->node->getName(), "house10");
    ASSERT_NE(house01->body, nullptr);
    EXPECT_EQ(house01->body->getName(), "!");
    ASSERT_NE(house01->ruin, nullptr);
    EXPECT_FALSE(house01->ruin->isVisible());
    // Either variant is accepted here; which one is drawn is the subject of the next test.
    EXPECT_EQ(house01->ruin->getName().front(), '#');
    EXPECT_NE(house01->fireNode, nullptr);
    ASSERT_NE(house01->flak, nullptr);
    EXPECT_EQ(house01->flak->getParent()->getName(), "g");
    EXPECT_TRUE(house01->isTargetable());
    EXPECT_EQ(house01->minDamage, 1.0f);
    // The guns of house01 and house03. The file of house10 has no mount, and that of shed01 has
    // one that is no group.
    EXPECT_EQ(b->getFlaks().size(), 2u);
    EXPECT_EQ(partAt(*b, 2)->ruin->getName(), "#") << "'#' alone is the ruin";
    EXPECT_FALSE(partAt(*b, 2)->isTargetable());
    // shed01's "g" is no group: the part stays, without flak.
    EXPECT_EQ(partAt(*b, 3)->flak, nullptr);
    // "base" is gone.
    for (const auto& child : b->model.get() ? static_cast<JGroup*>(b->model.get())->getChildren()
                                            : std::vector<CRefPtr<JNode>>{})
        EXPECT_NE(child->getName(), "base");
}

TEST_F(BuildingSetUp, RuinChoiceFollowsTheGenerator)
{
    // Grouped, two variants: k = round(1 + r (2 - 0.55)); r < 0.3448 gives 1.
    int firsts = 0, seconds = 0;
    for (std::uint32_t i = 1; i <= 20; ++i) {
        // The product wraps around in 32 bits, which is well defined for unsigned numbers, and as
        // the factor is odd the twenty seeds all differ.
        const std::uint32_t seed = i * 2654435761u;
        Brak::srand(seed);
        const float r = float(Brak::rand()) / 32767.0f;
        // Set again so that place() starts from the draw just read; the ruin of house01 must be
        // the first to use the generator.
        Brak::srand(seed);
        JBuilding* b = place("T/town.scn", 0, 0, "seed" + std::to_string(i));
        // For r = 0.3 this is round(1.435), ruin "#1"; for r = 0.4 it is round(1.58), ruin "#2".
        const std::string expected = std::lround(1.0f + r * 1.45f) == 1 ? "#1" : "#2";
        EXPECT_EQ(partAt(*b, 0)->ruin->getName(), expected) << seed;
        (expected == "#1" ? firsts : seconds)++;
    }
    // Both outcomes must have come up, or the loop would have tested just one side of the choice.
    EXPECT_GT(firsts, 0);
    EXPECT_GT(seconds, 0);
}

TEST_F(BuildingSetUp, LevelOfDetailPerPart)
{
    JBuilding* b = place("T/town.scn");
    // Level 3 hides the building as a whole; at the lower levels its nodes are shown or hidden by
    // their own distance.
    b->setLodLevel(3);
    EXPECT_FALSE(b->isVisible());
    camera->setTransform(at(0, 0, 10));
    b->setLodLevel(0);
    EXPECT_TRUE(b->isVisible());
    JBuildingInfo* house01 = partAt(*b, 0);
    // Box diagonal sqrt(10^2 + 10^2 + 10^2) = 17.3: far below 600.
    const float h = std::sqrt(300.0f);
    // 17.3 - 600 squared is about 339500, which makes the distance about 2710.
    EXPECT_FLOAT_EQ(house01->lodDistance, 920000000.0f / ((h - 600.0f) * (h - 600.0f)));
    EXPECT_TRUE(house01->node->isVisible());
    // Replaced by a round number, so that the camera can stand 10 units inside and 10 units
    // outside of it. This works because the distance is not worked out again once it is set.
    house01->lodDistance = 2700.0f;
    camera->setTransform(at(0, 0, 2690));
    b->setLodLevel(1);
    EXPECT_TRUE(house01->node->isVisible());
    camera->setTransform(at(0, 0, 2710));
    // The level is the same as before; the call is repeated because it is what compares the
    // camera's distance with the limit.
    b->setLodLevel(1);
    EXPECT_FALSE(house01->node->isVisible());
    EXPECT_EQ(house01->lodDistance, 2700.0f) << "computed once";
    // The lamp is no part: 3000.
    JNode* lamp = nullptr;
    for (const auto& child : static_cast<JGroup*>(b->model.get())->getChildren())
        if (child->getName() == "lamp")
            lamp = child.get();
    ASSERT_NE(lamp, nullptr);
    // The lamp stands at (50, 0, 50), so the camera is offset by that to be exactly 2990 away, and
    // 3010 the next time.
    camera->setTransform(at(50, 0, 50 + 2990));
    b->setLodLevel(2);
    EXPECT_TRUE(lamp->isVisible());
    camera->setTransform(at(50, 0, 50 + 3010));
    b->setLodLevel(2);
    EXPECT_FALSE(lamp->isVisible());
}

TEST_F(BuildingSetUp, MissionSectionsAndSecretBases)
{
    struct CCase {
        const char* text;
        const char* error;
        float factor;
        bool main;
        std::size_t tasks;
    };
    // The last three columns count for rows without an error. An unknown section is skipped if it
    // is empty, as "other { }" shows, but one with data in it is an error.
    const CCase cases[] = {
        {"", "", 1.0f, false, 0},
        {"strength 2.5 maintarget true visible true task { destroy spitfire 1 } other { } task { detect x 0 }", "",
         2.5f, true, 2},
        {"maintarget true strength 2", "Section is expected", 1.0f, true, 0},
        {"other { data }", "Attempt to leave section before all data is read", 1.0f, false, 0},
        {"task", "Section is expected", 1.0f, false, 0},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        CRefPtr<JBuilding> b(new JBuilding("m"));
        CStructuredDataText reader;
        reader.initFromText(c.text);
        std::string error;
        try {
            b->readMissionSection(reader);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // An empty expected text is found in any message, so this line alone would let an
        // unexpected error pass. The next one closes that gap by asking that both are empty or
        // neither is.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.empty(), std::string(c.error).empty()) << error;
        if (!error.empty())
            continue;
        EXPECT_EQ(b->damageFactor, c.factor);
        EXPECT_EQ(b->maintarget, c.main);
        ASSERT_EQ(b->tasks.size(), c.tasks);
        if (c.tasks) {
            EXPECT_EQ(b->tasks[0]->type, 1);
            EXPECT_EQ(b->tasks[0]->targetName, "spitfire");
            EXPECT_EQ(b->tasks[1]->type, 0);
        }
    }

    CStructuredDataText reader;
    reader.initFromText("{ hq \"depot two\" }");
    // Loaded before the buildings are made, since visibility is already settled when the
    // constructor returns.
    loadSecretBases(reader);
    CRefPtr<JBuilding> hq(new JBuilding("hq"));
    CRefPtr<JBuilding> plain(new JBuilding("plain"));
    EXPECT_TRUE(hq->visible);
    EXPECT_FALSE(plain->visible);
    EXPECT_EQ(getSecretBaseRegistry().count("hq"), 1u);
    // The buildings of the loop above are gone by now, released at the end of their turn, so just
    // these two are counted.
    EXPECT_EQ(getBuildingCount(), 2);
    // The building was never added to the world, so this handle is the last one and the destructor
    // takes the name out of the registry.
    hq = nullptr;
    EXPECT_EQ(getSecretBaseRegistry().count("hq"), 0u);
    plain = nullptr;
    EXPECT_EQ(getBuildingCount(), 0);
    CRefPtr<JBuilding> again(new JBuilding("depot two"));
    EXPECT_FALSE(again->visible) << "the shared tables reset at count 0";

    CStructuredDataText broken;
    // The opening brace is missing.
    broken.initFromText("hq");
    EXPECT_THROW(loadSecretBases(broken), CStructuredDataText::exception);
}

} // namespace
