/*
 * Parses mission formulas into trees of JFormula nodes and evaluates them against the current
 * mission. A static table gives the argument kinds of a keyword; parse checks nested formulas
 * against them and stores the arguments in written order, so evaluate can pick them by index. A
 * parent evaluates a child and then reads the result from the child's boolValue, floatValue,
 * intValue or text. The mission is looked up again at evaluation and may be null. Two file-wide
 * hooks extend this: a name check used while parsing and a handler that carries out actions, so
 * both must be set before the work that needs them.
 */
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
        {"true", {FormulaOp::True, "", ""}},
        {"false", {FormulaOp::False, "", ""}},
        {"and", {FormulaOp::And, "", "B"}},
        {"or", {FormulaOp::Or, "", "B"}},
        {"not", {FormulaOp::Not, "B", ""}},
        {"<", {FormulaOp::Less, "FF", ""}},
        {">", {FormulaOp::Greater, "FF", ""}},
        {"<=", {FormulaOp::LessOrEqual, "FF", ""}},
        {">=", {FormulaOp::GreaterOrEqual, "FF", ""}},
        {"==", {FormulaOp::Equal, "FF", ""}},
        {"!=", {FormulaOp::NotEqual, "FF", ""}},
        {"abs", {FormulaOp::Abs, "F", ""}},
        {"distance", {FormulaOp::Distance, "SS", ""}},
        {"angle", {FormulaOp::Angle, "SS", ""}},
        {"get-crashing-ac", {FormulaOp::GetCrashingAc, "", "S"}},
        {"is-landed", {FormulaOp::IsLanded, "", "S"}},
        {"is-takeoff", {FormulaOp::IsTakeoff, "", "S"}},
        {"is-destroyed", {FormulaOp::IsDestroyed, "", "S"}},
        {"is-percent-destroyed", {FormulaOp::IsPercentDestroyed, "FS", ""}},
        {"is-event-true", {FormulaOp::IsEventTrue, "S", ""}},
        {"is-at-enemy-landed", {FormulaOp::IsAtEnemyLanded, "S", ""}},
        {"num-ac-destr-build", {FormulaOp::NumAcDestrBuild, "I", ""}},
        {"is-num-sb-left", {FormulaOp::IsNumSbLeft, "SI", ""}},
        {"group-percent-destroyed", {FormulaOp::GroupPercentDestroyed, "F", "S"}},
        {"group-num-destroyed", {FormulaOp::GroupNumDestroyed, "IF", "S"}},
        {"is-ac-crashing", {FormulaOp::IsAcCrashing, "", "S"}},
        {"is-active", {FormulaOp::IsActive, "", "S"}},
        {"is-gears-off", {FormulaOp::IsGearsOff, "", ""}},
        {"is-timer-over", {FormulaOp::IsTimerOver, "", ""}},
        {"time-elapsed", {FormulaOp::TimeElapsed, "F", ""}},
        {"key-pressed", {FormulaOp::KeyPressed, "S", ""}},
        {"when", {FormulaOp::When, "B", "A"}},
        {"send-message", {FormulaOp::SendMessage, "ISB", ""}},
        {"set-visible", {FormulaOp::SetVisible, "SB", ""}},
        {"replace-tasks", {FormulaOp::ReplaceTasks, "S", "SSF"}},
        {"switch-episode", {FormulaOp::SwitchEpisode, "FFF", ""}},
        {"switch-mission", {FormulaOp::SwitchMission, "S", ""}},
        {"start-timer", {FormulaOp::StartTimer, "F", ""}},
        {"point-camera", {FormulaOp::PointCamera, "SIF", ""}},
        {"follow-camera", {FormulaOp::FollowCamera, "SIF", ""}},
        {"disable-go", {FormulaOp::DisableGo, "S", ""}},
        {"out-of-zone", {FormulaOp::OutOfZone, "S", ""}},
        {"decrease-progress", {FormulaOp::DecreaseProgress, "F", ""}},
        {"set-maneuver", {FormulaOp::SetManeuver, "S", ""}},
        {"set-wait-maneuver", {FormulaOp::SetWaitManeuver, "F", ""}},
        {"add-bonus", {FormulaOp::AddBonus, "", ""}},
        {"set-title", {FormulaOp::SetTitle, "S", ""}},
        {"drop-bomb", {FormulaOp::DropBomb, "S", ""}},
        {"run-ps", {FormulaOp::RunPs, "SS", ""}},
        {"set-autohide-mes", {FormulaOp::SetAutohideMes, "B", ""}},
        {"set-autopilot", {FormulaOp::SetAutopilot, "B", ""}},
        {"set-camera", {FormulaOp::SetCamera, "I", ""}},
        {"show-bombview", {FormulaOp::ShowBombview, "B", ""}},
        {"set-maneuvering", {FormulaOp::SetManeuvering, "SB", ""}},
        {"run-animation", {FormulaOp::RunAnimation, "SFFF", ""}},
        {"hide-subbuilding", {FormulaOp::HideSubbuilding, "SS", ""}},
        {"set-track-progress-obj", {FormulaOp::SetTrackProgressObj, "S", ""}},
        {"show-final-text", {FormulaOp::ShowFinalText, "FFFFFF", ""}},
        {"del-sounds", {FormulaOp::DelSounds, "", ""}},
        {"set-animation", {FormulaOp::SetAnimation, "SSSF", ""}},
        {"run-animation-at", {FormulaOp::RunAnimationAt, "SSF", ""}},
        {"enable-sound", {FormulaOp::EnableSound, "BSS", ""}},
        {"repos-plane", {FormulaOp::ReposPlane, "SFFFFFF", ""}},
        {"explode", {FormulaOp::Explode, "S", ""}},
        {"mission-fulfilled", {FormulaOp::MissionFulfilled, "", ""}},
        {"mission-failed", {FormulaOp::MissionFailed, "", ""}},
        {"is-train-stopping", {FormulaOp::IsTrainStopping, "S", ""}},
        {"cam-active", {FormulaOp::CamActive, "F", ""}},
        {"bview-active", {FormulaOp::BviewActive, "B", ""}},
        {"console-full", {FormulaOp::ConsoleFull, "I", ""}},
        {"sec-weapon", {FormulaOp::SecWeapon, "I", ""}},
        {"no-skip-io", {FormulaOp::NoSkipIo, "B", ""}},
    };
    return table;
}

// While this is null, evaluating an action does nothing and leaves the node's values as they were.
FormulaActionHandler actionHandler = nullptr;
// While this is null, names are accepted as written.
FormulaNameCheck nameCheck = nullptr;

// Keywords whose repeated group must be written at least once: a list of
// names that is empty, or a "when" with nothing to do, is a mistake that
// would otherwise pass unnoticed ("is-destroyed" of no name is true at once).
bool needsOneRepeat(FormulaOp opcode)
{
    switch (opcode) {
    case FormulaOp::GetCrashingAc:
    case FormulaOp::IsLanded:
    case FormulaOp::IsTakeoff:
    case FormulaOp::IsDestroyed:
    case FormulaOp::GroupPercentDestroyed:
    case FormulaOp::GroupNumDestroyed:
    case FormulaOp::IsAcCrashing:
    case FormulaOp::IsActive:
    case FormulaOp::When:
        return true;
    // Of the words with a repeated group, this leaves "and", "or" and "replace-tasks", which may
    // be written without one. An empty "and" evaluates to true, an empty "or" to false.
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
    // Actions end up here, so an error message can say that a word gives no value.
    default:
        return "no value";
    }
}

// Whether a nested formula with the opcode fits an argument of the kind
// under the parent opcode. Words not in the table fit anywhere.
bool fitsSlot(char slot, FormulaOp innerOpcode, FormulaOp parentOpcode)
{
    const char gives = formulaResultKind(innerOpcode);
    if (gives == '?')
        return true;
    switch (slot) {
    case 'B':
        // "and" and "or" may run actions as they go.
        return gives == 'B' || (gives == 'A' && (parentOpcode == FormulaOp::And || parentOpcode == FormulaOp::Or));
    case 'F':
    case 'S':
        return gives == slot;
    // "and", "or" and "when" count as conditions but can carry actions inside them, so they are
    // also let in here. This is what allows a "when" in the body of another "when".
    case 'A':
        return gives == 'A' || innerOpcode == FormulaOp::And || innerOpcode == FormulaOp::Or || innerOpcode == FormulaOp::When;
    default:
        return false; // no formula gives an integer
    }
}

// Half to even, NaN as 0, the rest clamped to the int32 range.
std::int32_t roundToInt(float value)
{
    // NaN would fail both range tests below and reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4. The work is done in double
    // because it holds both int32 limits exactly, while a float would turn 2147483647 into
    // 2147483648.
    const double rounded = std::nearbyint(double(value));
    // The two clamps also catch the infinities and keep the final cast within its defined range.
    if (rounded >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(rounded);
}

JGameObject* findObject(const std::string& name)
{
    IMissionState* mission = getMissionState();
    // Without a mission the answer is null, so callers cover a missing mission and an object not
    // found with a single test.
    return mission ? mission->findObject(name) : nullptr;
}

bool isPlayerAircraft(const JGameObject* object)
{
    IMissionState* mission = getMissionState();
    // True implies that a mission is set, which is why callers then use getMissionState() without
    // testing it again.
    return object && mission && mission->playerAircraft() == object;
}

bool isCrashingAircraft(const JGameObject* object) { return object && object->kind == ObjectKind::Aircraft && object->isCrashing(); }

// life at or below (1 - percent / 100) of maxLife.
bool lostPercent(const JGameObject& object, float percent)
{
    // With percent 25 and maxLife 200 the limit is 150: life 150 counts, 151 does not. At percent
    // 0 an undamaged object already counts.
    return object.life <= (1.0f - percent * 0.01f) * object.maxLife;
}

// The argument after evaluating it (a literal stays as it is).
JFormula& evaluated(const Brak::CRefPtr<JFormula>& argument)
{
    argument->evaluate();
    // The reference is to the child node itself, so its text can be held by reference while the
    // arguments live, but the child's next evaluation may change it.
    return *argument;
}

} // namespace

// The outermost formula is at depth 1; parse adds one for each nested section and compares the
// result with maxDepth.
JFormula::JFormula(CStructuredDataText& reader) : JFormula(reader, 1) {}

JFormula::JFormula(CStructuredDataText& reader, int depth) { parse(reader, depth); }

JFormula::JFormula(bool value) : boolValue(value) {}

// Both number fields are filled, so the literal can be read through either: 3.7 gives intValue 4
// and floatValue 3.7.
JFormula::JFormula(float value) : intValue(roundToInt(value)), floatValue(value) {}

JFormula::JFormula(int value) : intValue(value), floatValue(float(value)) {}

JFormula::JFormula(const std::string& value) : text(value) {}

JFormula::JFormula(const JFormula& source)
    : JCondition(source), keyword(source.keyword), opcode(source.opcode), text(source.text),
      boolValue(source.boolValue), intValue(source.intValue), floatValue(source.floatValue)
{
    // The arguments are cloned rather than shared. Evaluation writes results into the nodes, so a
    // shared child would let the copy and its source overwrite each other's values.
    arguments.reserve(source.arguments.size());
    for (const auto& argument : source.arguments)
        arguments.emplace_back(new JFormula(*argument));
}

// Expects the reader inside the formula's section, on its keyword. Words left over after the fixed
// arguments of a keyword without a repeated group are not read here.
void JFormula::parse(CStructuredDataText& reader, int depth)
{
    // At a section end the reader would hand out the closing brace as a word.
    if (reader.atSectionEnd())
        reader.fail("Formula keyword expected");
    // The lookup and the message below need the keyword while it is still the reader's current
    // token, so both come before readString moves past it.
    const CFormulaKeyword* found = reader.atDataElement() ? findFormulaKeyword(reader.getToken()) : nullptr;
    if (!found && reader.atDataElement()) {
        OutputDebugStringA(("File \"" + reader.getFileName() + "\", line " + std::to_string(reader.getLine()) +
                            ": Unknown formula keyword \"" + quotedToken(reader.getToken()) + "\"\n")
                               .c_str());
    }
    keyword = reader.readString();
    // An unknown word is not an error: the node keeps the word, its opcode stays at its initial
    // value and its arguments are not read.
    if (!found)
        return;
    const CFormulaKeyword& entry = *found;
    opcode = entry.opcode;

    // One argument of the kind: a literal, a nested formula, or null at
    // the section end.
    auto readArgument = [&](char kind) -> Brak::CRefPtr<JFormula> {
        // The argument joins the list only after it has been read, so size() + 1 is the position,
        // counted from 1, of the one being read now.
        const std::string number = std::to_string(arguments.size() + 1);
        switch (reader.getState()) {
        case CStructuredDataText::dataElement:
            switch (kind) {
            case 'A':
                // A plain word cannot be an action. The case relies on fail throwing, since
                // control would otherwise run on into the condition case below.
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
                // Set up before readString moves on, so that an error raised through it is placed
                // at the name and not at the word after it.
                CStructuredDataText nameAt;
                nameAt.initEmptyAt(reader);
                const std::string name = reader.readString();
                if (nameCheck) {
                    try {
                        // The index passed here counts from 0, as in formulaArgumentName, unlike
                        // the number shown in the messages.
                        nameCheck(opcode, arguments.size(), name, nameAt);
                    } catch (const CStructuredDataText::exception&) {
                        // The reader's own errors go on unchanged; other standard exceptions are
                        // turned into a reader error at the name's position.
                        throw;
                    } catch (const std::exception& e) {
                        nameAt.fail(e.what());
                    }
                }
                return new JFormula(name);
            }
            }
        case CStructuredDataText::sectionStart: {
            // Bounds the recursion of parse and, with it, that of evaluate and the copy
            // constructor, which walk the same tree. A formula at depth maxDepth is accepted, but
            // it may not contain another section.
            if (depth >= maxDepth)
                reader.fail("Formula nested too deeply");
            reader.enterSection();
            if (reader.atDataElement()) {
                // The nested keyword is checked against the slot before its formula is read, so a
                // mismatch is reported at that keyword and not after its arguments. An unknown
                // word passes.
                const CFormulaKeyword* inner = findFormulaKeyword(reader.getToken());
                if (inner && !fitsSlot(kind, inner->opcode, opcode))
                    reader.fail("Argument " + number + " of \"" + keyword + "\" wants " + slotName(kind) + ", \"" +
                                reader.getToken() + "\" gives " + resultName(formulaResultKind(inner->opcode)));
            }
            // The reference is taken before leaveSection, so the node is released if that call
            // throws.
            Brak::CRefPtr<JFormula> nested(new JFormula(reader, depth + 1));
            reader.leaveSection();
            return nested;
        }
        default:
            // Null means that no argument was found here; readFixed turns it into an error that
            // names the missing position.
            return nullptr;
        }
    };
    auto readFixed = [&](char kind) {
        Brak::CRefPtr<JFormula> argument = readArgument(kind);
        if (!argument)
            reader.fail("Argument " + std::to_string(arguments.size() + 1) + " of \"" + keyword + "\" expected");
        arguments.push_back(std::move(argument));
    };

    // Fixed arguments come first, so evaluate can rely on their indices whatever the length of the
    // repeated part.
    for (const char* kind = entry.fixed; *kind; ++kind)
        readFixed(*kind);
    if (*entry.repeated) {
        // For these words the first group is read without looking for the section end, so an empty
        // list fails in readFixed with the position of the missing argument.
        if (needsOneRepeat(opcode))
            for (const char* kind = entry.repeated; *kind; ++kind)
                readFixed(*kind);
        // A group has to be complete once begun. "replace-tasks" with an object, one full group
        // and a lone fourth name after it has five arguments and fails on argument 6.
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
        // A name that finds no object counts only when the mission reports it as removed, so
        // absence alone does not make the result true. Without a mission a listed name gives
        // false.
        if (!mission || !mission->isRemovedName(name))
            return false;
    }
    return true;
}

// Results stay in the node until the next evaluation. A case sets the field that belongs to its
// kind of result and leaves the others alone.
void JFormula::evaluate()
{
    switch (opcode) {
    case FormulaOp::Literal:
    case FormulaOp::GroupPercentDestroyed: // parsed, computes nothing
        return;
    case FormulaOp::True:
        boolValue = true;
        return;
    case FormulaOp::False:
        boolValue = false;
        return;
    case FormulaOp::And:
        boolValue = true;
        for (const auto& argument : arguments) {
            // Evaluation stops at the first false argument, so actions written after it do not run
            // in this pass. An action's own boolValue decides here just as a condition's does.
            if (!evaluated(argument).boolValue) {
                boolValue = false;
                return;
            }
        }
        return;
    case FormulaOp::Or:
        boolValue = false;
        for (const auto& argument : arguments) {
            // Stops at the first true argument; whatever follows it is not evaluated, actions
            // included.
            if (evaluated(argument).boolValue) {
                boolValue = true;
                return;
            }
        }
        return;
    case FormulaOp::Not:
        boolValue = !evaluated(arguments[0]).boolValue;
        return;
    case FormulaOp::Less:
    case FormulaOp::Greater:
    case FormulaOp::LessOrEqual:
    case FormulaOp::GreaterOrEqual:
    case FormulaOp::Equal:
    case FormulaOp::NotEqual: {
        // Both sides are evaluated before the comparison, which is exact, with no tolerance. If
        // either side is NaN, "!=" is true and the other five are false.
        const float a = evaluated(arguments[0]).floatValue;
        const float b = evaluated(arguments[1]).floatValue;
        switch (opcode) {
        case FormulaOp::Less:
            boolValue = a < b;
            break;
        case FormulaOp::Greater:
            boolValue = a > b;
            break;
        case FormulaOp::LessOrEqual:
            boolValue = a <= b;
            break;
        case FormulaOp::GreaterOrEqual:
            boolValue = a >= b;
            break;
        case FormulaOp::Equal:
            boolValue = a == b;
            break;
        default:
            boolValue = a != b;
            break;
        }
        return;
    }
    case FormulaOp::Abs:
        floatValue = std::fabs(evaluated(arguments[0]).floatValue);
        return;
    case FormulaOp::Distance:
    case FormulaOp::Angle: {
        const JGameObject* a = findObject(evaluated(arguments[0]).text);
        const JGameObject* b = findObject(evaluated(arguments[1]).text);
        if (opcode == FormulaOp::Distance) {
            // A missing object counts as 100000 units away, so a test for being nearer than some
            // ordinary distance stays false.
            floatValue = a && b ? (a->position - b->position).getLength() : 100000.0f;
        } else {
            // This is the dot product of the two directions, not an angle in degrees. For unit
            // vectors it is 1 when they point the same way, 0 at a right angle and -1 when
            // opposed. A missing object also gives 0.
            floatValue = a && b ? a->direction.x * b->direction.x + a->direction.y * b->direction.y +
                                      a->direction.z * b->direction.z
                                : 0.0f;
        }
        return;
    }
    case FormulaOp::GetCrashingAc:
        for (const auto& argument : arguments) {
            const std::string& name = evaluated(argument).text;
            // The first match in list order wins, and the search ends there. If no name matches,
            // the text ends up as "none".
            if (isCrashingAircraft(findObject(name))) {
                text = name;
                return;
            }
            text = "none";
        }
        return;
    case FormulaOp::IsLanded: {
        boolValue = false;
        if (arguments.empty())
            return;
        const JGameObject* object = findObject(evaluated(arguments[0]).text);
        if (!object)
            return;
        // The player's aircraft goes by the mission's flag. Other objects go by speed alone: below
        // 1 unit in any direction counts as landed, and height is not looked at.
        if (isPlayerAircraft(object))
            boolValue = getMissionState()->flag("PlayerLanded") == 1;
        else
            boolValue = object->velocity.getLength() < 1.0f;
        return;
    }
    case FormulaOp::IsTakeoff: {
        boolValue = false;
        if (arguments.empty())
            return;
        const JGameObject* object = findObject(evaluated(arguments[0]).text);
        if (object && object->kind == ObjectKind::Aircraft) {
            const float ground = getTerrainView().getHeight(object->position.x, object->position.z);
            // Height is measured from the terrain under the object. Over ground at 120, a height
            // of 130 is not yet a takeoff, while 131 is.
            boolValue = object->position.y - ground > 10.0f;
        }
        return;
    }
    case FormulaOp::IsDestroyed:
        boolValue = isDestroyedAll();
        return;
    case FormulaOp::IsPercentDestroyed: {
        const float percent = evaluated(arguments[0]).floatValue;
        const JGameObject* object = findObject(evaluated(arguments[1]).text);
        // A missing or disabled object gives false here, whereas "group-num-destroyed" counts a
        // missing object as destroyed.
        boolValue = object && object->lifeState != LifeState::Disabled && lostPercent(*object, percent);
        return;
    }
    case FormulaOp::IsEventTrue: {
        IMissionState* mission = getMissionState();
        const std::string& name = evaluated(arguments[0]).text;
        boolValue = mission && mission->eventResult(name);
        return;
    }
    case FormulaOp::IsAtEnemyLanded: {
        const JGameObject* object = findObject(evaluated(arguments[0]).text);
        if (isPlayerAircraft(object))
            boolValue = getMissionState()->flag("AtEnemyLanded") == 1;
        return;
    }
    case FormulaOp::NumAcDestrBuild: {
        IMissionState* mission = getMissionState();
        const std::int32_t least = evaluated(arguments[0]).intValue;
        // Without a mission the counter reads as 0, so the result is then true only for a
        // threshold of 0 or less.
        boolValue = (mission ? mission->counter("FallAircrafts") : 0) >= least;
        return;
    }
    case FormulaOp::IsNumSbLeft: {
        const JGameObject* object = findObject(evaluated(arguments[0]).text);
        const std::int32_t most = evaluated(arguments[1]).intValue;
        boolValue = object && object->vitalParts <= most;
        return;
    }
    case FormulaOp::GroupNumDestroyed: {
        const std::int32_t least = evaluated(arguments[0]).intValue;
        const float percent = evaluated(arguments[1]).floatValue;
        std::int64_t count = 0;
        // The first two arguments are the count and the percentage; the names start at index 2.
        // With 2 and 50, a missing object, one with life 40 of 100 and one with 80 of 100 give a
        // count of 2, so the result is true.
        for (std::size_t i = 2; i < arguments.size(); ++i) {
            const JGameObject* object = findObject(evaluated(arguments[i]).text);
            if (!object || JGameObject::isGone(object->lifeState) || lostPercent(*object, percent))
                ++count;
        }
        boolValue = count >= least;
        return;
    }
    case FormulaOp::IsAcCrashing:
        boolValue = false;
        for (const auto& argument : arguments) {
            if (isCrashingAircraft(findObject(evaluated(argument).text))) {
                boolValue = true;
                return;
            }
        }
        return;
    case FormulaOp::IsActive:
        boolValue = false;
        for (const auto& argument : arguments) {
            const JGameObject* object = findObject(evaluated(argument).text);
            // One active object is enough, in contrast to "is-destroyed", where a single failing
            // name makes the result false.
            if (object && object->lifeState == LifeState::Active) {
                boolValue = true;
                return;
            }
        }
        return;
    case FormulaOp::IsTimerOver: {
        IMissionState* mission = getMissionState();
        // True whenever there is no mission timer, and so also when there is no mission.
        boolValue = !(mission && mission->hasMissionTimer());
        return;
    }
    case FormulaOp::TimeElapsed: {
        IMissionState* mission = getMissionState();
        const float seconds = evaluated(arguments[0]).floatValue;
        // Without a mission the time reads as 0.
        boolValue = (mission ? mission->gameTime() : 0.0f) >= seconds;
        return;
    }
    case FormulaOp::When:
        // The result is fixed before the actions run, so they cannot change it. In an event, a
        // condition that holds therefore uses up a repeat whatever its actions did.
        boolValue = evaluated(arguments[0]).boolValue;
        if (boolValue) {
            for (std::size_t i = 1; i < arguments.size(); ++i)
                arguments[i]->evaluate();
        }
        return;
    case FormulaOp::OutOfZone: {
        IMissionState* mission = getMissionState();
        const JGameObject* object = findObject(evaluated(arguments[0]).text);
        boolValue = false;
        if (object && mission) {
            const CMissionCircle circle = mission->missionCircle();
            const float dx = object->position.x - circle.x;
            const float dz = object->position.z - circle.z;
            // Distance is taken in the x and z plane, so height plays no part. With the centre at
            // 0, 0 and radius 500, an object at 300, 400 is exactly on the edge and still inside.
            boolValue = std::sqrt(dx * dx + dz * dz) > circle.radius;
        }
        return;
    }
    case FormulaOp::MissionFulfilled:
    case FormulaOp::MissionFailed: {
        IMissionState* mission = getMissionState();
        const MissionState wanted = opcode == FormulaOp::MissionFulfilled ? MissionState::Fulfilled : MissionState::Failed;
        boolValue = mission && mission->missionState() == wanted;
        return;
    }
    default:
        // The handler receives the whole node with its arguments not yet evaluated, so evaluating
        // them is left to it. Known words that are neither handled above nor actions do nothing.
        if (actionHandler && isFormulaAction(opcode))
            actionHandler(*this);
        return;
    }
}

const CFormulaKeyword* findFormulaKeyword(std::string_view keyword)
{
    const auto& table = keywordTable();
    const auto found = table.find(keyword);
    // The pointer leads into the static table, which does not change after it is built, so callers
    // may keep it.
    return found == table.end() ? nullptr : &found->second;
}

std::vector<std::string_view> formulaKeywords()
{
    // The order is that of the hash table and therefore unspecified; a caller that needs a stable
    // list has to sort it.
    std::vector<std::string_view> keywords;
    for (const auto& entry : keywordTable())
        keywords.push_back(entry.first);
    return keywords;
}

// Tells the name check what a name refers to, by opcode and by argument index counted from 0. None
// covers arguments that are not names as well as positions past those listed. The indices must
// agree with the kinds in the keyword table.
FormulaName formulaArgumentName(FormulaOp opcode, std::size_t argument)
{
    switch (opcode) {
    case FormulaOp::Distance:
    case FormulaOp::Angle:
        return argument < 2 ? FormulaName::Object : FormulaName::None;
    case FormulaOp::GetCrashingAc:
    case FormulaOp::IsLanded:
    case FormulaOp::IsTakeoff:
    case FormulaOp::IsDestroyed:
    case FormulaOp::IsAcCrashing:
    case FormulaOp::IsActive:
        return FormulaName::Object;
    case FormulaOp::IsPercentDestroyed:
    case FormulaOp::GroupPercentDestroyed:
        // Argument 0 is the percentage; the names follow it.
        return argument >= 1 ? FormulaName::Object : FormulaName::None;
    case FormulaOp::GroupNumDestroyed:
        return argument >= 2 ? FormulaName::Object : FormulaName::None;
    case FormulaOp::IsAtEnemyLanded:
    case FormulaOp::IsNumSbLeft:
    case FormulaOp::SetVisible:
    case FormulaOp::PointCamera:
    case FormulaOp::FollowCamera:
    case FormulaOp::DisableGo:
    case FormulaOp::OutOfZone:
    case FormulaOp::DropBomb:
    case FormulaOp::SetManeuvering:
    case FormulaOp::SetTrackProgressObj:
    case FormulaOp::ReposPlane:
    case FormulaOp::Explode:
    case FormulaOp::IsTrainStopping:
        return argument == 0 ? FormulaName::Object : FormulaName::None;
    case FormulaOp::IsEventTrue:
        return argument == 0 ? FormulaName::Event : FormulaName::None;
    case FormulaOp::KeyPressed:
        return argument == 0 ? FormulaName::ControlAction : FormulaName::None;
    case FormulaOp::SendMessage:
        return argument == 1 ? FormulaName::Text : FormulaName::None;
    case FormulaOp::SetTitle:
        return argument == 0 ? FormulaName::Text : FormulaName::None;
    case FormulaOp::ReplaceTasks:
        // The object, then (type, target, value) groups.
        if (argument == 0)
            return FormulaName::Object;
        // For argument 4, (4 - 1) % 3 is 0, the type of the second group; argument 5 gives 1, its
        // target, and argument 6 gives 2, its value, which is not a name.
        return (argument - 1) % 3 == 0   ? FormulaName::TaskType
               : (argument - 1) % 3 == 1 ? FormulaName::TaskTarget
                                         : FormulaName::None;
    case FormulaOp::SwitchMission:
        return argument == 0 ? FormulaName::Mission : FormulaName::None;
    case FormulaOp::SetManeuver:
        return argument == 0 ? FormulaName::Maneuver : FormulaName::None;
    case FormulaOp::RunPs:
        return argument == 0 ? FormulaName::Particles : argument == 1 ? FormulaName::Object : FormulaName::None;
    case FormulaOp::RunAnimation:
        return argument == 0 ? FormulaName::Animation : FormulaName::None;
    case FormulaOp::HideSubbuilding:
        return argument == 0 ? FormulaName::Object : argument == 1 ? FormulaName::Part : FormulaName::None;
    case FormulaOp::SetAnimation:
        return argument == 0   ? FormulaName::Object
               : argument == 1 ? FormulaName::Part
               : argument == 2 ? FormulaName::Animation
                               : FormulaName::None;
    case FormulaOp::RunAnimationAt:
        return argument == 0 ? FormulaName::Object : argument == 1 ? FormulaName::Animation : FormulaName::None;
    case FormulaOp::EnableSound:
        return argument == 1 ? FormulaName::Sound : argument == 2 ? FormulaName::Object : FormulaName::None;
    default:
        return FormulaName::None;
    }
}

// The letters match the slot kinds in the keyword table, so fitsSlot can compare the two directly.
// The ranges depend on the order of the FormulaOp enumerators: an opcode inserted inside a range
// takes on its result kind.
char formulaResultKind(FormulaOp opcode)
{
    if (opcode == FormulaOp::Abs || opcode == FormulaOp::Distance || opcode == FormulaOp::Angle)
        return 'F';
    if (opcode == FormulaOp::GetCrashingAc)
        return 'S';
    if (opcode == FormulaOp::NoSkipIo || (opcode >= FormulaOp::SendMessage && opcode <= FormulaOp::DisableGo) ||
        (opcode >= FormulaOp::DecreaseProgress && opcode <= FormulaOp::Explode))
        return 'A';
    // This wide range comes last, so it answers only for opcodes that the narrower tests above
    // have not claimed.
    if (opcode >= FormulaOp::True && opcode <= FormulaOp::SecWeapon)
        return 'B';
    // Marks an opcode outside the ranges, as an unknown word has; fitsSlot accepts it in any slot.
    return '?';
}

Brak::CRefPtr<JFormula> readConditionFormula(CStructuredDataText& reader)
{
    if (reader.atDataElement()) {
        const CFormulaKeyword* entry = findFormulaKeyword(reader.getToken());
        // An outermost formula has no parent slot to check it, so the test is made here. It is
        // stricter than a nested condition slot, which lets actions into "and" and "or". JEvent
        // builds its formula without this test.
        if (entry && formulaResultKind(entry->opcode) != 'B')
            reader.fail("A condition expected, \"" + reader.getToken() + "\" gives " +
                        resultName(formulaResultKind(entry->opcode)));
    }
    return Brak::CRefPtr<JFormula>(new JFormula(reader));
}

Brak::CRefPtr<JCondition> readFormulaCondition(CStructuredDataText& reader)
{
    // The same reading and the same errors, for callers that work with the JCondition interface.
    return readConditionFormula(reader);
}

// Replaces the handler for all formulas, including those already parsed, since evaluate reads it
// at the time of the call.
void setFormulaActionHandler(FormulaActionHandler handler) { actionHandler = handler; }

FormulaActionHandler getFormulaActionHandler() { return actionHandler; }

// Returns the check that was set before, so a caller can install its own for one parse and then
// put the old one back.
FormulaNameCheck setFormulaNameCheck(FormulaNameCheck check) { return std::exchange(nameCheck, check); }

bool isFormulaAction(FormulaOp opcode)
{
    // Not the same set as the opcodes with result kind 'A': "is-gears-off", "key-pressed" and
    // words such as "cam-active" give conditions, yet they are answered by the handler. These
    // ranges also depend on the enumerator order, so a new opcode must be placed with both
    // functions in mind.
    return opcode == FormulaOp::IsGearsOff || opcode == FormulaOp::KeyPressed ||
           (opcode >= FormulaOp::SendMessage && opcode <= FormulaOp::DisableGo) ||
           (opcode >= FormulaOp::DecreaseProgress && opcode <= FormulaOp::Explode) ||
           (opcode >= FormulaOp::IsTrainStopping && opcode <= FormulaOp::NoSkipIo);
}
