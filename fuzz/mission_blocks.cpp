// Mission blocks over arbitrary text: the input is read as the inside of a
// task block, as the inside of an event block (whose schedule then runs a
// few frames), and as a road description file (whose roads then take a
// mark), with a terrain on the demo map's bounds and one settlement group.
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/formula/EmptyMission.h"
#include "game/mission/formula/Event.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/tasks/Task.h"
#include "game/mission/world/Road.h"
#include "game/objects/base/GameObject.h"
#include "tests/game/support/FakeRoadTerrain.h"

#include <cstdint>
#include <string>

namespace {

// Reads "{ <text> }" with read standing inside, then leaves the block.
template <class Read>
void readBlock(const std::string& inside, Read&& read)
{
    const std::string text = "{ " + inside + "\n}";
    CStructuredDataText reader;
    try {
        reader.init(text.data(), text.size());
        reader.enterSection();
        read(reader);
        reader.leaveSection();
    } catch (const CStructuredDataText::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CEmptyMission mission(10.0f);
    static gametest::FakeRoadTerrain terrain;
    setMissionState(&mission);
    const std::string text(reinterpret_cast<const char*>(data), size);

    readBlock(text, [](CStructuredDataText& reader) {
        Brak::CRefPtr<JTask> task(new JTask(reader));
        JTask copy(*task);
        copy.getTarget();
    });

    readBlock(text, [](CStructuredDataText& reader) {
        std::vector<Brak::CRefPtr<JEvent>> events{Brak::CRefPtr<JEvent>(new JEvent(reader))};
        for (int frame = 0; frame < 4; ++frame)
            runEvents(events, 0.5f * float(frame));
    });

    CSettlementGroups groups;
    groups["bridge"]["span01"] = {-3072.0f, 12.0f, 1024.0f};
    groups["depot"]["tank01"] = {3072.0f, 6.0f, -1024.0f};
    CRoadMap roads;
    try {
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        loadRoads(reader, roads, groups, terrain);
        roads.blockRoadsAround({0.0f, 0.0f, 2560.0f}, 100.0f);
    } catch (const CStructuredDataText::exception&) {
    }
    setMissionState(nullptr);
    return 0;
}
