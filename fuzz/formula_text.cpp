// Mission formulas over arbitrary text: the input is the inside of a
// formula section, parsed, copied and evaluated (the copy too) against an
// empty mission state, with the actions registered.
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/formula/Formula.h"
#include "engine/core/scene/Group.h"
#include "game/mission/formula/EmptyMission.h"
#include "game/mission/runtime/FormulaActions.h"
#include "game/mission/formula/MissionState.h"
#include "game/objects/base/GameObject.h"

#include <cstdint>
#include <string>


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CEmptyMission mission(10.0f);
    setMissionState(&mission);
    registerFormulaActions();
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
    // What the actions attached to the game instance goes with the input.
    Brak::JGroup* group = mission.group();
    while (group->getChildCount() > 0)
        group->removeChildAt(group->getChildCount() - 1);
    setFormulaActionHandler(nullptr);
    setMissionState(nullptr);
    return 0;
}
