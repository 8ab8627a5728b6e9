#include "game/mission/formula/Formula.h"

#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/formula/MissionState.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/TerrainView.h"
#include "platform/win32/System.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

const std::unordered_map<std::string_view, CFormulaKeyword>& keywordTable()
{
    static const std::unordered_map<std::string_view, CFormulaKeyword> table = {
        {"true", {1, "", ""}},
        {"false", {2, "", ""}},
        {"and", {3, "", "B"}},
        {"or", {4, "", "B"}},
        {"not", {6, "B", ""}},
        {"<", {7, "FF", ""}},
        {">", {8, "FF", ""}},
        {"<=", {9, "FF", ""}},
        {">=", {10, "FF", ""}},
        {"==", {11, "FF", ""}},
        {"!=", {12, "FF", ""}},
        {"abs", {13, "F", ""}},
        {"distance", {14, "SS", ""}},
        {"angle", {15, "SS", ""}},
        {"get-crashing-ac", {16, "", "S"}},
        {"is-landed", {17, "", "S"}},
        {"is-takeoff", {18, "", "S"}},
        {"is-destroyed", {19, "", "S"}},
        {"is-percent-destroyed", {20, "FS", ""}},
        {"is-event-true", {21, "S", ""}},
        {"is-at-enemy-landed", {22, "S", ""}},
        {"num-ac-destr-build", {23, "I", ""}},
        {"is-num-sb-left", {24, "SI", ""}},
        {"group-percent-destroyed", {25, "F", "S"}},
        {"group-num-destroyed", {26, "IF", "S"}},
        {"is-ac-crashing", {27, "", "S"}},
        {"is-active", {28, "", "S"}},
        {"is-gears-off", {29, "", ""}},
        {"is-timer-over", {30, "", ""}},
        {"time-elapsed", {31, "F", ""}},
        {"key-pressed", {32, "S", ""}},
        {"when", {33, "B", "A"}},
        {"send-message", {34, "ISB", ""}},
        {"set-visible", {35, "SB", ""}},
        {"replace-tasks", {36, "S", "SSF"}},
        {"switch-episode", {37, "FFF", ""}},
        {"switch-mission", {38, "S", ""}},
        {"start-timer", {39, "F", ""}},
        {"point-camera", {40, "SIF", ""}},
        {"follow-camera", {41, "SIF", ""}},
        {"disable-go", {42, "S", ""}},
        {"out-of-zone", {43, "S", ""}},
        {"decrease-progress", {44, "F", ""}},
        {"set-maneuver", {45, "S", ""}},
        {"set-wait-maneuver", {46, "F", ""}},
        {"add-bonus", {47, "", ""}},
        {"set-title", {48, "S", ""}},
        {"drop-bomb", {49, "S", ""}},
        {"run-ps", {50, "SS", ""}},
        {"set-autohide-mes", {51, "B", ""}},
        {"set-autopilot", {52, "B", ""}},
        {"set-camera", {53, "I", ""}},
        {"show-bombview", {54, "B", ""}},
        {"set-maneuvering", {55, "SB", ""}},
        {"run-animation", {56, "SFFF", ""}},
        {"hide-subbuilding", {57, "SS", ""}},
        {"set-track-progress-obj", {58, "S", ""}},
        {"show-final-text", {59, "FFFFFF", ""}},
        {"del-sounds", {60, "", ""}},
        {"set-animation", {61, "SSSF", ""}},
        {"run-animation-at", {62, "SSF", ""}},
        {"enable-sound", {63, "BSS", ""}},
        {"repos-plane", {64, "SFFFFFF", ""}},
        {"explode", {65, "S", ""}},
        {"mission-fulfilled", {66, "", ""}},
        {"mission-failed", {67, "", ""}},
        {"is-train-stopping", {68, "S", ""}},
        {"cam-active", {69, "F", ""}},
        {"bview-active", {70, "B", ""}},
        {"console-full", {71, "I", ""}},
        {"sec-weapon", {72, "I", ""}},
        {"no-skip-io", {73, "B", ""}},
    };
    return table;
}

FormulaActionHandler actionHandler = nullptr;
FormulaNameCheck nameCheck = nullptr;

// Keywords whose repeated group must be written at least once: a list of
// names that is empty, or a "when" with nothing to do, is a mistake that
// would otherwise pass unnoticed ("is-destroyed" of no name is true at once).
bool needsOneRepeat(int opcode)
{
    switch (opcode) {
    case 16: case 17: case 18: case 19: case 25: case 26: case 27: case 28: case 33:
        return true;
    default:
        return false;
    }
}

const char* slotName(char kind)
{
    switch (kind) {
    case 'B':
        return "a condition";
    case 'F':
        return "a number";
    case 'I':
        return "an integer";
    case 'S':
        return "a name";
    default:
        return "an action";
    }
}

const char* resultName(char kind)
{
    switch (kind) {
    case 'B':
        return "a condition";
    case 'F':
        return "a number";
    case 'S':
        return "a name";
    default:
        return "no value";
    }
}

// Whether a nested formula with the opcode fits an argument of the kind
// under the parent opcode. Words not in the table fit anywhere.
bool fitsSlot(char slot, int innerOpcode, int parentOpcode)
{
    const char gives = formulaResultKind(innerOpcode);
    if (gives == '?')
        return true;
    switch (slot) {
    case 'B':
        // "and" and "or" may run actions as they go.
        return gives == 'B' || (gives == 'A' && (parentOpcode == 3 || parentOpcode == 4));
    case 'F':
    case 'S':
        return gives == slot;
    case 'A':
        return gives == 'A' || innerOpcode == 3 || innerOpcode == 4 || innerOpcode == 33;
    default:
        return false; // no formula gives an integer
    }
}

// Half to even, NaN as 0, the rest clamped to the int32 range.
std::int32_t roundToInt(float value)
{
    if (std::isnan(value))
        return 0;
    const double rounded = std::nearbyint(double(value));
    if (rounded >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(rounded);
}

JGameObject* findObject(const std::string& name)
{
    IMissionState* mission = getMissionState();
    return mission ? mission->findObject(name) : nullptr;
}

bool isPlayerAircraft(const JGameObject* object)
{
    IMissionState* mission = getMissionState();
    return object && mission && mission->playerAircraft() == object;
}

bool isCrashingAircraft(const JGameObject* object) { return object && object->kind == ObjectKind::Aircraft && object->isCrashing(); }

// life at or below (1 - percent / 100) of maxLife.
bool lostPercent(const JGameObject& object, float percent)
{
    return object.life <= (1.0f - percent * 0.01f) * object.maxLife;
}

// The argument after evaluating it (a literal stays as it is).
JFormula& evaluated(const Brak::CRefPtr<JFormula>& argument)
{
    argument->evaluate();
    return *argument;
}

} // namespace

JFormula::JFormula(CStructuredDataText& reader) : JFormula(reader, 1) {}

JFormula::JFormula(CStructuredDataText& reader, int depth) { parse(reader, depth); }

JFormula::JFormula(bool value) : boolValue(value) {}

JFormula::JFormula(float value) : intValue(roundToInt(value)), floatValue(value) {}

JFormula::JFormula(int value) : intValue(value), floatValue(float(value)) {}

JFormula::JFormula(const std::string& value) : text(value) {}

JFormula::JFormula(const JFormula& source)
    : JCondition(source), keyword(source.keyword), opcode(source.opcode), text(source.text),
      boolValue(source.boolValue), intValue(source.intValue), floatValue(source.floatValue)
{
    arguments.reserve(source.arguments.size());
    for (const auto& argument : source.arguments)
        arguments.emplace_back(new JFormula(*argument));
}

void JFormula::parse(CStructuredDataText& reader, int depth)
{
    // At a section end the reader would hand out the closing brace as a word.
    if (reader.atSectionEnd())
        reader.fail("Formula keyword expected");
    const CFormulaKeyword* found = reader.atDataElement() ? findFormulaKeyword(reader.getToken()) : nullptr;
    if (!found && reader.atDataElement()) {
        OutputDebugStringA(("File \"" + reader.getFileName() + "\", line " + std::to_string(reader.getLine()) +
                            ": Unknown formula keyword \"" + quotedToken(reader.getToken()) + "\"\n")
                               .c_str());
    }
    keyword = reader.readString();
    if (!found)
        return;
    const CFormulaKeyword& entry = *found;
    opcode = entry.opcode;

    // One argument of the kind: a literal, a nested formula, or null at
    // the section end.
    auto readArgument = [&](char kind) -> Brak::CRefPtr<JFormula> {
        const std::string number = std::to_string(arguments.size() + 1);
        switch (reader.getState()) {
        case CStructuredDataText::dataElement:
            switch (kind) {
            case 'A':
                reader.fail("Argument " + number + " of \"" + keyword + "\" wants an action, not \"" +
                            quotedToken(reader.getToken()) + "\"");
            case 'B': {
                bool value = false;
                reader.readBool(value);
                return new JFormula(value);
            }
            case 'F': {
                float value = 0.0f;
                reader.readFloat(value);
                return new JFormula(value);
            }
            case 'I': {
                int value = 0;
                reader.readInt(value);
                return new JFormula(value);
            }
            default: {
                CStructuredDataText nameAt;
                nameAt.initEmptyAt(reader);
                const std::string name = reader.readString();
                if (nameCheck) {
                    try {
                        nameCheck(opcode, arguments.size(), name);
                    } catch (const CStructuredDataText::exception&) {
                        throw;
                    } catch (const std::exception& e) {
                        nameAt.fail(e.what());
                    }
                }
                return new JFormula(name);
            }
            }
        case CStructuredDataText::sectionStart: {
            if (depth >= maxDepth)
                reader.fail("Formula nested too deeply");
            reader.enterSection();
            if (reader.atDataElement()) {
                const CFormulaKeyword* inner = findFormulaKeyword(reader.getToken());
                if (inner && !fitsSlot(kind, inner->opcode, opcode))
                    reader.fail("Argument " + number + " of \"" + keyword + "\" wants " + slotName(kind) + ", \"" +
                                reader.getToken() + "\" gives " + resultName(formulaResultKind(inner->opcode)));
            }
            Brak::CRefPtr<JFormula> nested(new JFormula(reader, depth + 1));
            reader.leaveSection();
            return nested;
        }
        default:
            return nullptr;
        }
    };
    auto readFixed = [&](char kind) {
        Brak::CRefPtr<JFormula> argument = readArgument(kind);
        if (!argument)
            reader.fail("Argument " + std::to_string(arguments.size() + 1) + " of \"" + keyword + "\" expected");
        arguments.push_back(std::move(argument));
    };

    for (const char* kind = entry.fixed; *kind; ++kind)
        readFixed(*kind);
    if (*entry.repeated) {
        if (needsOneRepeat(opcode))
            for (const char* kind = entry.repeated; *kind; ++kind)
                readFixed(*kind);
        while (!reader.atSectionEnd()) {
            for (const char* kind = entry.repeated; *kind; ++kind)
                readFixed(*kind);
        }
    }
}

bool JFormula::evaluateCondition()
{
    evaluate();
    return boolValue;
}

Brak::CRefPtr<JCondition> JFormula::copyCondition() const { return Brak::CRefPtr<JCondition>(new JFormula(*this)); }

bool JFormula::isDestroyedAll()
{
    IMissionState* mission = getMissionState();
    for (const auto& argument : arguments) {
        const std::string& name = evaluated(argument).text;
        const JGameObject* object = findObject(name);
        if (object && !JGameObject::isGone(object->lifeState))
            return false;
        if (!mission || !mission->isRemovedName(name))
            return false;
    }
    return true;
}

void JFormula::evaluate()
{
    switch (opcode) {
    case 0:
    case 5:
    case 25: // group-percent-destroyed: parsed, computes nothing
        return;
    case 1:
        boolValue = true;
        return;
    case 2:
        boolValue = false;
        return;
    case 3:
        boolValue = true;
        for (const auto& argument : arguments) {
            if (!evaluated(argument).boolValue) {
                boolValue = false;
                return;
            }
        }
        return;
    case 4:
        boolValue = false;
        for (const auto& argument : arguments) {
            if (evaluated(argument).boolValue) {
                boolValue = true;
                return;
            }
        }
        return;
    case 6:
        boolValue = !evaluated(arguments[0]).boolValue;
        return;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12: {
        const float a = evaluated(arguments[0]).floatValue;
        const float b = evaluated(arguments[1]).floatValue;
        switch (opcode) {
        case 7:
            boolValue = a < b;
            break;
        case 8:
            boolValue = a > b;
            break;
        case 9:
            boolValue = a <= b;
            break;
        case 10:
            boolValue = a >= b;
            break;
        case 11:
            boolValue = a == b;
            break;
        default:
            boolValue = a != b;
            break;
        }
        return;
    }
    case 13:
        floatValue = std::fabs(evaluated(arguments[0]).floatValue);
        return;
    case 14:
    case 15: {
        const JGameObject* a = findObject(evaluated(arguments[0]).text);
        const JGameObject* b = findObject(evaluated(arguments[1]).text);
        if (opcode == 14) {
            floatValue = a && b ? (a->position - b->position).getLength() : 100000.0f;
        } else {
            floatValue = a && b ? a->direction.x * b->direction.x + a->direction.y * b->direction.y +
                                      a->direction.z * b->direction.z
                                : 0.0f;
        }
        return;
    }
    case 16:
        for (const auto& argument : arguments) {
            const std::string& name = evaluated(argument).text;
            if (isCrashingAircraft(findObject(name))) {
                text = name;
                return;
            }
            text = "none";
        }
        return;
    case 17: {
        boolValue = false;
        if (arguments.empty())
            return;
        const JGameObject* object = findObject(evaluated(arguments[0]).text);
        if (!object)
            return;
        if (isPlayerAircraft(object))
            boolValue = getMissionState()->flag("PlayerLanded") == 1;
        else
            boolValue = object->velocity.getLength() < 1.0f;
        return;
    }
    case 18: {
        boolValue = false;
        if (arguments.empty())
            return;
        const JGameObject* object = findObject(evaluated(arguments[0]).text);
        if (object && object->kind == ObjectKind::Aircraft) {
            const float ground = getTerrainView().getHeight(object->position.x, object->position.z);
            boolValue = object->position.y - ground > 10.0f;
        }
        return;
    }
    case 19:
        boolValue = isDestroyedAll();
        return;
    case 20: {
        const float percent = evaluated(arguments[0]).floatValue;
        const JGameObject* object = findObject(evaluated(arguments[1]).text);
        boolValue = object && object->lifeState != LifeState::Disabled && lostPercent(*object, percent);
        return;
    }
    case 21: {
        IMissionState* mission = getMissionState();
        const std::string& name = evaluated(arguments[0]).text;
        boolValue = mission && mission->eventResult(name);
        return;
    }
    case 22: {
        const JGameObject* object = findObject(evaluated(arguments[0]).text);
        if (isPlayerAircraft(object))
            boolValue = getMissionState()->flag("AtEnemyLanded") == 1;
        return;
    }
    case 23: {
        IMissionState* mission = getMissionState();
        const std::int32_t least = evaluated(arguments[0]).intValue;
        boolValue = (mission ? mission->counter("FallAircrafts") : 0) >= least;
        return;
    }
    case 24: {
        const JGameObject* object = findObject(evaluated(arguments[0]).text);
        const std::int32_t most = evaluated(arguments[1]).intValue;
        boolValue = object && object->vitalParts <= most;
        return;
    }
    case 26: {
        const std::int32_t least = evaluated(arguments[0]).intValue;
        const float percent = evaluated(arguments[1]).floatValue;
        std::int64_t count = 0;
        for (std::size_t i = 2; i < arguments.size(); ++i) {
            const JGameObject* object = findObject(evaluated(arguments[i]).text);
            if (!object || JGameObject::isGone(object->lifeState) || lostPercent(*object, percent))
                ++count;
        }
        boolValue = count >= least;
        return;
    }
    case 27:
        boolValue = false;
        for (const auto& argument : arguments) {
            if (isCrashingAircraft(findObject(evaluated(argument).text))) {
                boolValue = true;
                return;
            }
        }
        return;
    case 28:
        boolValue = false;
        for (const auto& argument : arguments) {
            const JGameObject* object = findObject(evaluated(argument).text);
            if (object && object->lifeState == LifeState::Active) {
                boolValue = true;
                return;
            }
        }
        return;
    case 30: {
        IMissionState* mission = getMissionState();
        boolValue = !(mission && mission->hasMissionTimer());
        return;
    }
    case 31: {
        IMissionState* mission = getMissionState();
        const float seconds = evaluated(arguments[0]).floatValue;
        boolValue = (mission ? mission->gameTime() : 0.0f) >= seconds;
        return;
    }
    case 33:
        boolValue = evaluated(arguments[0]).boolValue;
        if (boolValue) {
            for (std::size_t i = 1; i < arguments.size(); ++i)
                arguments[i]->evaluate();
        }
        return;
    case 43: {
        IMissionState* mission = getMissionState();
        const JGameObject* object = findObject(evaluated(arguments[0]).text);
        boolValue = false;
        if (object && mission) {
            const CMissionCircle circle = mission->missionCircle();
            const float dx = object->position.x - circle.x;
            const float dz = object->position.z - circle.z;
            boolValue = std::sqrt(dx * dx + dz * dz) > circle.radius;
        }
        return;
    }
    case 66:
    case 67: {
        IMissionState* mission = getMissionState();
        boolValue = mission && mission->missionState() == (opcode == 66 ? MissionState::Fulfilled : MissionState::Failed);
        return;
    }
    default:
        if (actionHandler && isFormulaAction(opcode))
            actionHandler(*this);
        return;
    }
}

const CFormulaKeyword* findFormulaKeyword(std::string_view keyword)
{
    const auto& table = keywordTable();
    const auto found = table.find(keyword);
    return found == table.end() ? nullptr : &found->second;
}

char formulaResultKind(int opcode)
{
    if (opcode == 13 || opcode == 14 || opcode == 15)
        return 'F';
    if (opcode == 16)
        return 'S';
    if (opcode == 73 || (opcode >= 34 && opcode <= 42) || (opcode >= 44 && opcode <= 65))
        return 'A';
    if (opcode >= 1 && opcode <= 72)
        return 'B';
    return '?';
}

Brak::CRefPtr<JFormula> readConditionFormula(CStructuredDataText& reader)
{
    if (reader.atDataElement()) {
        const CFormulaKeyword* entry = findFormulaKeyword(reader.getToken());
        if (entry && formulaResultKind(entry->opcode) != 'B')
            reader.fail("A condition expected, \"" + reader.getToken() + "\" gives " +
                        resultName(formulaResultKind(entry->opcode)));
    }
    return Brak::CRefPtr<JFormula>(new JFormula(reader));
}

Brak::CRefPtr<JCondition> readFormulaCondition(CStructuredDataText& reader)
{
    return readConditionFormula(reader);
}

void setFormulaActionHandler(FormulaActionHandler handler) { actionHandler = handler; }

FormulaActionHandler getFormulaActionHandler() { return actionHandler; }

FormulaNameCheck setFormulaNameCheck(FormulaNameCheck check) { return std::exchange(nameCheck, check); }

bool isFormulaAction(int opcode)
{
    return opcode == 29 || opcode == 32 || (opcode >= 34 && opcode <= 42) || (opcode >= 44 && opcode <= 65) ||
           (opcode >= 68 && opcode <= 73);
}
