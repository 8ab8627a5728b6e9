// The demo mission's pilots in a small game: the demo aircraft table and
// models, a task reader for the mission's words, the "pilot" entries of
// "scenario/missions/demo1.txt" read with JPilot's reader, and a flat
// world with a depot of valued parts at the origin.
#pragma once

#include "../aircraft/AircraftFixture.h"

#include "engine/core/text/StructuredDataText.h"
#include "game/objects/pilots/Pilot.h"
#include "tools/demodata/AircraftModels.h"
#include "tools/objview/CountryPilots.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace scenariotest {

inline std::string demoFile(const std::string& path)
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "<type word> <target> <value>" with the mission's type words.
class CMissionTask : public IUnitTask {
public:
    static Brak::CRefPtr<IUnitTask> read(CStructuredDataText& reader)
    {
        Brak::CRefPtr<CMissionTask> task(new CMissionTask());
        const std::string word = reader.readString();
        const char* words[] = {"detect", "destroy", "achieve", "land", "takeoff", "patrol", "guard", "fly_straight"};
        for (int i = 0; i < 8; ++i)
            if (word == words[i])
                task->type = i;
        task->targetName = reader.readString();
        reader.readFloat(task->value);
        return Brak::CRefPtr<IUnitTask>(task.get());
    }
};

// A condition that reads nothing and holds.
class CAlwaysCondition : public JCondition {
public:
    bool evaluateCondition() override { return true; }
    Brak::CRefPtr<JCondition> copyCondition() const override { return Brak::CRefPtr<JCondition>(new CAlwaysCondition()); }
    static Brak::CRefPtr<JCondition> read(CStructuredDataText& reader)
    {
        reader.skipToSectionEnd();
        return Brak::CRefPtr<JCondition>(new CAlwaysCondition());
    }
};

struct CDemoPilot {
    std::string country;
    Brak::CRefPtr<JPilot> pilot;
};

class ScenarioFixture : public aircrafttest::AircraftFixture {
protected:
    void SetUp() override
    {
        AircraftFixture::SetUp();
        setTaskReader(&CMissionTask::read);
        setConditionReader(&CAlwaysCondition::read);
        clearAircraftParameters();
        ASSERT_EQ(aircrafttest::loadText(demoFile("scenario/aircrafts.txt")), "");
        setAircraftSceneLoader(&flash);
    }
    void TearDown() override
    {
        world.list.clear();
        world.named.clear();
        pilots.clear();
        setTaskReader(nullptr);
        setConditionReader(nullptr);
        AircraftFixture::TearDown();
    }

    static Brak::CRefPtr<Brak::JScene> flash(const std::string&)
    {
        std::vector<Brak::CSceneExternal> externals;
        return demodata::buildBulletFlash(externals);
    }

    // The "pilot" entries of the "country" blocks of the demo mission,
    // between its header and its "objectives".
    void readDemoPilots()
    {
        missionText = demoFile("scenario/missions/demo1.txt");
        CStructuredDataText reader;
        reader.initFromText(missionText.c_str());
        objview::readCountryPilots(reader, list,
                                   [this](const std::string& country, const Brak::CRefPtr<JPilot>& pilot) {
                                       pilots.push_back({country, pilot});
                                   });
    }

    // The pilot's aircraft of the demo model, named as the pilot, in the
    // world's list; computer-flown.
    JAircraft& aircraftOf(JPilot& pilot, const std::string& country)
    {
        std::vector<Brak::CSceneExternal> externals;
        Brak::CRefPtr<Brak::JScene> scene = demodata::buildAircraftModel(pilot.getAircraftName(), externals);
        JAircraft& a = *build(pilot.getAircraftName(), false, scene);
        a.setCountry(country);
        a.missionPilot = &pilot;
        pilot.aircraft = &a;
        world.add(pilot.name, &a);
        return a;
    }

    std::string missionText;
    CPilotList list;
    std::vector<CDemoPilot> pilots;
};

} // namespace scenariotest
