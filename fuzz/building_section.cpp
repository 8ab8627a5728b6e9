// A building's mission section and the secret bases over arbitrary text,
// with a stub task reader that reads "{ <type> <target> <value> }". Every
// failure must be the reader's exception.
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/UnitTask.h"
#include "game/objects/ground/Building.h"

#include <cstdint>
#include <string>

namespace {

Brak::CRefPtr<IUnitTask> readStubTask(CStructuredDataText& reader)
{
    Brak::CRefPtr<IUnitTask> task(new IUnitTask());
    task->type = reader.readString() == "destroy" ? IUnitTask::Destroy : 0;
    task->targetName = reader.readString();
    reader.readFloat(task->value);
    return task;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setTaskReader(&readStubTask);
    // The first half is the secret bases, the rest the mission section.
    const std::size_t half = size / 2;
    {
        CStructuredDataText reader;
        try {
            reader.init(reinterpret_cast<const char*>(data), half);
            loadSecretBases(reader);
        } catch (const CStructuredDataText::exception&) {
        }
    }
    {
        Brak::CRefPtr<JBuilding> building(new JBuilding("fuzz"));
        CStructuredDataText reader;
        try {
            reader.init(reinterpret_cast<const char*>(data) + half, size - half);
            building->readMissionSection(reader);
        } catch (const CStructuredDataText::exception&) {
        }
        for (const auto& task : building->tasks)
            if (!task)
                __builtin_trap();
    }
    resetBuildingTables();
    return 0;
}
