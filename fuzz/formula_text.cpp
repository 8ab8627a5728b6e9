// Mission formulas over arbitrary text: the input is the inside of a
// formula section, parsed, copied and evaluated (the copy too) against an
// empty mission state.
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/formula/Formula.h"
#include "game/mission/formula/EmptyMission.h"
#include "game/mission/formula/MissionState.h"
#include "game/objects/base/GameObject.h"

#include <cstdint>
#include <string>


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CEmptyMission mission(10.0f);
    setMissionState(&mission);
    const std::string text = "{ " + std::string(reinterpret_cast<const char*>(data), size) + "\n}";
    CStructuredDataText reader;
    try {
        reader.init(text.data(), text.size());
        reader.enterSection();
        Brak::CRefPtr<JFormula> formula(new JFormula(reader));
        reader.leaveSection();
        formula->evaluate();
        Brak::CRefPtr<JCondition> copy = formula->copyCondition();
        copy->evaluateCondition();
    } catch (const CStructuredDataText::exception&) {
    }
    setMissionState(nullptr);
    return 0;
}
