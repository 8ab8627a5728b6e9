// Unit tasks: reading, the target lookup, copies, building parts and the
// release when a target leaves.
#include "game/mission/tasks/Task.h"
#include "game/objects/ground/Building.h"
#include "game/support/FakeGameWorld.h"
#include "game/mission/formula/BlockText.h"

#include <gtest/gtest.h>

using blocktest::readBlock;
using blocktest::readError;

namespace {

// Counts the lookups by name.
class CountingWorld : public gametest::FakeGameWorld {
public:
    // A failed search counts as well, so the tests can tell a task that searched in vain from one
    // that did not search.
    JGameObject* findObject(const std::string& name) override
    {
        ++lookups;
        return FakeGameWorld::findObject(name);
    }
    int lookups = 0;
};

// An error raised while the JTask constructor reads passes out of this helper, which lets the
// tests wrap it in readError.
Brak::CRefPtr<JTask> readTask(const std::string& inside)
{
    Brak::CRefPtr<JTask> task;
    readBlock(inside, [&](CStructuredDataText& reader) { task = new JTask(reader); });
    return task;
}

// A building with two parts in its part map.
struct CBuildingWithParts {
    // Each part is paired with a node of its own when it is entered in the building. Parts reached
    // through this map are the ones a task can mark as targeted.
    CBuildingWithParts()
    {
        building = new JBuilding("depot");
        for (Brak::CRefPtr<JBuildingInfo>& part : parts) {
            part = new JBuildingInfo();
            Brak::CRefPtr<Brak::JNode> node(new Brak::JGroup());
            nodes.push_back(node);
            building->addSubObject(part.get(), node.get(), false);
        }
    }
    Brak::CRefPtr<JBuilding> building;
    Brak::CRefPtr<JBuildingInfo> parts[2];
    // Holds a reference to each node for as long as this object lives, independent of what the
    // building itself keeps.
    std::vector<Brak::CRefPtr<Brak::JNode>> nodes;
};

} // namespace

TEST(TaskTest, ReadsKeywordTargetAndParameter)
{
    // The type is the keyword's place in the list, 0 for detect up to 7 for fly_straight; a word
    // that matches none gives 8. achieve and fly_straight read nothing more, so their target is
    // empty and their value 1.
    struct Case {
        const char* text;
        int type;
        const char* target;
        float value;
    };
    const Case cases[] = {
        {"detect bf109 0.25", 0, "bf109", 0.25f},  {"destroy depot 0.7", 1, "depot", 0.7f},
        {"achieve", 2, "", 1.0f},                   {"land field 2", 3, "field", 2.0f},
        {"takeoff field 0", 4, "field", 0.0f},      {"patrol area 3", 5, "area", 3.0f},
        {"guard user 1.5", 6, "user", 1.5f},        {"fly_straight", 7, "", 1.0f},
        // Whole words, letter case counting; others still read a name and a float.
        {"Destroy depot 0.3", 8, "depot", 0.3f},    {"destroyer depot 0.4", 8, "depot", 0.4f},
        {"FLY_STRAIGHT way 0.1", 8, "way", 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Brak::CRefPtr<JTask> task = readTask(c.text);
        EXPECT_EQ(task->type, c.type);
        EXPECT_EQ(task->targetName, c.target);
        EXPECT_FLOAT_EQ(task->value, c.value);
        // Reading stores the number twice: value may change later, while initialValue keeps what
        // was read.
        EXPECT_FLOAT_EQ(task->initialValue, c.value);
        EXPECT_TRUE(task->active);
        EXPECT_FALSE(task->served);
        EXPECT_EQ(task->level, 3);
    }
    // A keyword that takes a target also requires the number; there is no default for it.
    // fly_straight takes neither, so "way 1" is left over and the section cannot be closed.
    EXPECT_NE(readError([] { readTask("destroy depot"); }).find("Float expected"), std::string::npos);
    EXPECT_NE(readError([] { readTask("fly_straight way 1"); }).find("Attempt to leave section"), std::string::npos);
}

TEST(TaskTest, StartsWithTheDefaults)
{
    JTask task;
    EXPECT_EQ(task.level, 3);
    EXPECT_EQ(task.type, JTask::None);
    // A task built without a reader has 0.5 here, not the 1 that a parameterless keyword gives
    // when read.
    EXPECT_FLOAT_EQ(task.value, 0.5f);
    EXPECT_FLOAT_EQ(task.initialValue, 0.5f);
    EXPECT_TRUE(task.active);
    EXPECT_FALSE(task.served);
    EXPECT_TRUE(task.targetName.empty());
    EXPECT_EQ(task.getTargetPart(), nullptr);
    for (float f : task.extra)
        EXPECT_EQ(f, 0.0f);
    task.setType("guard");
    EXPECT_EQ(task.type, JTask::Guard);
    // The trailing space shows that the whole string must match. An unknown word resets the type
    // to None and does not leave the earlier Guard in place.
    task.setType("guard ");
    EXPECT_EQ(task.type, JTask::None);
}

TEST(TaskTest, RegistersReaderAndFactory)
{
    // Installs both the reader behind readUnitTask and the factory behind makeUnitTask; the calls
    // below go through these two.
    JTask::registerSeams();
    Brak::CRefPtr<IUnitTask> read;
    readBlock("land field 0.25", [&](CStructuredDataText& reader) { read = readUnitTask(reader); });
    ASSERT_NE(dynamic_cast<JTask*>(read.get()), nullptr);
    EXPECT_EQ(read->type, JTask::Land);

    // "replace-tasks" sets only the type, the name and the parameter.
    Brak::CRefPtr<IUnitTask> made = makeUnitTask("destroy", "depot", 0.7f);
    auto* task = dynamic_cast<JTask*>(made.get());
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->type, JTask::Destroy);
    EXPECT_EQ(task->targetName, "depot");
    EXPECT_FLOAT_EQ(task->value, 0.7f);
    // The factory writes 0.7 to value alone, so initialValue still holds the default 0.5. A task
    // read from text would have 0.7 in both.
    EXPECT_FLOAT_EQ(task->initialValue, 0.5f);
    EXPECT_EQ(task->level, 3);
    // The reader and factory are shared by the whole program, so they are removed again. Without a
    // factory, makeUnitTask throws and does not return null.
    setTaskReader(nullptr);
    setTaskFactory(nullptr);
    EXPECT_THROW(makeUnitTask("destroy", "depot", 0.7f), std::logic_error);
}

TEST(TaskTest, LooksTheTargetUpUntilFoundThenKeepsIt)
{
    CountingWorld world;
    Brak::CRefPtr<JTask> task = readTask("destroy depot 0.7");
    EXPECT_EQ(task->getTarget(), nullptr);
    EXPECT_EQ(task->getTarget(), nullptr);
    // A miss is not remembered: two calls make two lookups, so an object that appears later can
    // still be found.
    EXPECT_EQ(world.lookups, 2);

    JGameObject* depot = world.add("depot", new JGameObject("germany"));
    EXPECT_EQ(task->getTarget(), depot);
    EXPECT_EQ(task->getTarget(), depot);
    // Only the first call after the object was added searched, raising the count from 2 to 3; the
    // second returned the pointer the task had kept.
    EXPECT_EQ(world.lookups, 3);

    // A copy keeps the resolved target and every field.
    task->level = 2;
    task->extra[1] = 4.0f;
    task->served = true;
    // Moves value away from the 0.7 that was read, so the copy shows that value and initialValue
    // are carried over separately: 0.1 and 0.7.
    task->value = 0.1f;
    JTask copy(*task);
    EXPECT_EQ(copy.getTarget(), depot);
    EXPECT_EQ(world.lookups, 3);
    EXPECT_EQ(copy.level, 2);
    EXPECT_EQ(copy.extra[1], 4.0f);
    EXPECT_TRUE(copy.served);
    EXPECT_FLOAT_EQ(copy.value, 0.1f);
    EXPECT_FLOAT_EQ(copy.initialValue, 0.7f);
    EXPECT_EQ(copy.type, JTask::Destroy);
    EXPECT_EQ(copy.targetName, "depot");
}

TEST(TaskTest, GivesNoTargetWithoutLookingWhenDisabledOrUnnamed)
{
    CountingWorld world;
    // The object exists under the right name, so a null target below comes from the task's own
    // state and not from a failed search.
    world.add("depot", new JGameObject("germany"));
    Brak::CRefPtr<JTask> disabled = readTask("destroy depot 1");
    disabled->active = false;
    Brak::CRefPtr<JTask> achieve = readTask("achieve");
    JTask blank;
    EXPECT_EQ(disabled->getTarget(), nullptr);
    EXPECT_EQ(achieve->getTarget(), nullptr);
    EXPECT_EQ(blank.getTarget(), nullptr);
    EXPECT_EQ(world.lookups, 0);

    // A null target empties the name: nothing is looked up any more.
    Brak::CRefPtr<JTask> task = readTask("destroy depot 1");
    // This also has to stop later searches: with the name left in place, the next getTarget would
    // find the depot again.
    task->setTarget(nullptr);
    EXPECT_TRUE(task->targetName.empty());
    EXPECT_EQ(task->getTarget(), nullptr);
    EXPECT_EQ(world.lookups, 0);
}

TEST(TaskTest, MarksAndUnmarksTheTargetedPartOfABuilding)
{
    CountingWorld world;
    CBuildingWithParts depot;
    world.add("depot", depot.building.get());
    Brak::CRefPtr<JTask> task = readTask("destroy depot 1");
    ASSERT_EQ(task->getTarget(), depot.building.get());

    task->setTargetPart(depot.parts[1].get());
    EXPECT_EQ(task->getTargetPart(), depot.parts[1].get());
    EXPECT_FALSE(depot.parts[0]->targeted);
    EXPECT_TRUE(depot.parts[1]->targeted);
    // Clearing the part must also take the mark off the building's part, or it would stay shown as
    // targeted with no task behind it.
    task->setTargetPart(nullptr);
    EXPECT_EQ(task->getTargetPart(), nullptr);
    EXPECT_FALSE(depot.parts[1]->targeted);

    // The objects' pilots choose parts through the task seam.
    IUnitTask& seen = *task;
    seen.setTargetPart(depot.parts[0].get());
    EXPECT_TRUE(depot.parts[0]->targeted);
    EXPECT_EQ(seen.getTargetPart(), depot.parts[0].get());
    seen.setTargetPart(nullptr);
    EXPECT_FALSE(depot.parts[0]->targeted);

    // A part outside the map is stored but marks nothing.
    Brak::CRefPtr<JBuildingInfo> stray(new JBuildingInfo());
    task->setTargetPart(stray.get());
    EXPECT_EQ(task->getTargetPart(), stray.get());
    EXPECT_FALSE(stray->targeted);

    // A target that is no building takes no part.
    world.add("truck", new JGameObject("germany"));
    Brak::CRefPtr<JTask> other = readTask("destroy truck 1");
    other->setTargetPart(depot.parts[0].get());
    EXPECT_EQ(other->getTargetPart(), nullptr);
    // The part belongs to the depot while this task aims at the truck, so refusing it must leave
    // the depot's part unmarked too.
    EXPECT_FALSE(depot.parts[0]->targeted);
}

TEST(TaskTest, ReleasingClearsTheOwnerDisablesAndForgetsTheName)
{
    CountingWorld world;
    CBuildingWithParts depot;
    world.add("depot", depot.building.get());
    Brak::CRefPtr<JGameObject> owner(new JGameObject("britain"));
    Brak::CRefPtr<JTask> task = readTask("destroy depot 1");
    owner->setTarget(task->getTarget());
    task->setTargetPart(depot.parts[0].get());
    // Taken after the target was resolved, so the last check counts just the searches made after
    // the release.
    const int lookups = world.lookups;

    task->releaseTarget(owner.get());
    EXPECT_EQ(owner->getTarget(), nullptr);
    EXPECT_FALSE(task->active);
    EXPECT_TRUE(task->targetName.empty());
    EXPECT_FALSE(depot.parts[0]->targeted);
    EXPECT_EQ(task->getTargetPart(), nullptr);
    // Switched back on by hand, so that the disabled state cannot be the reason for the null
    // target. The release must have dropped both the kept pointer and the name, or the depot would
    // come back.
    task->active = true;
    EXPECT_EQ(task->getTarget(), nullptr);
    EXPECT_EQ(world.lookups, lookups);
}
