// A task for tests: reads "<type word> <target name> <value>" from inside a
// "task" section ("destroy" is type 1, any other word 0). Registered as the
// task reader while a FakeTaskReader lives.
#pragma once

#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/UnitTask.h"

#include <string>

namespace gametest {

class FakeTask : public IUnitTask {
public:
    FakeTask(int taskType, std::string target)
    {
        type = taskType;
        targetName = std::move(target);
    }

    static Brak::CRefPtr<IUnitTask> read(CStructuredDataText& reader)
    {
        const std::string word = reader.readString();
        Brak::CRefPtr<FakeTask> task(new FakeTask(word == "destroy" ? IUnitTask::Destroy : 0, reader.readString()));
        reader.readFloat(task->value);
        return Brak::CRefPtr<IUnitTask>(task.get());
    }
};

class FakeTaskReader {
public:
    FakeTaskReader() { setTaskReader(&FakeTask::read); }
    ~FakeTaskReader() { setTaskReader(nullptr); }
    FakeTaskReader(const FakeTaskReader&) = delete;
    FakeTaskReader& operator=(const FakeTaskReader&) = delete;
};

} // namespace gametest
