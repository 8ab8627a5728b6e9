// A mission pilot read from arbitrary text standing inside its section,
// with stub task and condition readers; earlier pilots named "a" and "b"
// serve "clone". Every failure must be the reader's exception or "No name
// specified!".
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/Condition.h"
#include "game/objects/base/UnitTask.h"
#include "game/objects/pilots/Pilot.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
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

class StubCondition : public JCondition {
public:
    bool evaluateCondition() override { return true; }
    Brak::CRefPtr<JCondition> copyCondition() const override { return Brak::CRefPtr<JCondition>(new StubCondition()); }
};

Brak::CRefPtr<JCondition> readStubCondition(CStructuredDataText& reader)
{
    reader.skipToSectionEnd();
    return Brak::CRefPtr<JCondition>(new StubCondition());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setTaskReader(&readStubTask);
    setConditionReader(&readStubCondition);
    CPilotList earlier;
    for (const char* name : {"a", "b"}) {
        CStructuredDataText seed;
        seed.initFromText("fighter 0 0 0 0 0 0 0 0");
        Brak::CRefPtr<JPilot> pilot(new JPilot(seed, earlier));
        pilot->name = name;
        earlier.add(pilot.get());
    }
    CStructuredDataText reader;
    try {
        reader.init(reinterpret_cast<const char*>(data), size);
        Brak::CRefPtr<JPilot> pilot(new JPilot(reader, earlier));
        if (pilot->aircraftType.empty())
            __builtin_trap();
        for (const auto& task : pilot->tasks)
            if (!task)
                __builtin_trap();
    } catch (const CStructuredDataText::exception&) {
    } catch (const std::runtime_error& e) {
        // A pilot without a type, refused at its place.
        if (!std::strstr(e.what(), " - No name specified!"))
            throw;
    }
    setTaskReader(nullptr);
    setConditionReader(nullptr);
    return 0;
}
