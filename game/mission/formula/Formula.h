// JFormula: one node of a mission formula, the language in which mission
// files state their conditions ("born", "objectives", "failure") and their
// scripted actions (the "formula" of each mission event).
//
// A formula is a braced section: its first token is the keyword, the tokens
// after it its arguments, each a single token (a literal) or a nested
// braced formula. The keyword table gives each keyword its opcode and the
// kinds of its arguments (B boolean, F float, I integer, S string); a
// nested formula may stand for any kind, and the evaluator reads the field
// of that kind from it. Literals are nodes with opcode Literal and no
// arguments.
//
// Parsing refuses, with the reader's error naming file, line and column: a
// wrong literal, a section where the keyword belongs, an empty section, a
// fixed argument missing at the section end ("Argument <n> of "<keyword>"
// expected"), a list of names or a "when" with none, a nested formula whose
// result does not fit its argument (a condition where a name belongs, an
// action where a number belongs), a literal where "when" wants an action,
// and nesting deeper than 256 formulas. A word not in the table is a node
// with opcode Literal and writes one debug line; the caller finds any data
// after it unread.
//
// Evaluation writes each node's result into its own value fields; an opcode
// that writes nothing keeps the node's last result. It reads the running
// mission through getMissionState(); without one, conditions see no object
// and read 0 or false. The action opcodes go to the handler that the
// actions register; without one they change nothing.
#pragma once

#include "engine/core/scene/RefPtr.h"
#include "game/objects/base/Condition.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CStructuredDataText;

// The opcodes of the keyword table, one per keyword; Literal for a literal
// and for a word not in the table.
enum class FormulaOp : std::int32_t {
    Literal = 0,
    True = 1,
    False = 2,
    And = 3,
    Or = 4,
    Not = 6,
    Less = 7,
    Greater = 8,
    LessOrEqual = 9,
    GreaterOrEqual = 10,
    Equal = 11,
    NotEqual = 12,
    Abs = 13,
    Distance = 14,
    Angle = 15,
    GetCrashingAc = 16,
    IsLanded = 17,
    IsTakeoff = 18,
    IsDestroyed = 19,
    IsPercentDestroyed = 20,
    IsEventTrue = 21,
    IsAtEnemyLanded = 22,
    NumAcDestrBuild = 23,
    IsNumSbLeft = 24,
    GroupPercentDestroyed = 25,
    GroupNumDestroyed = 26,
    IsAcCrashing = 27,
    IsActive = 28,
    IsGearsOff = 29,
    IsTimerOver = 30,
    TimeElapsed = 31,
    KeyPressed = 32,
    When = 33,
    SendMessage = 34,
    SetVisible = 35,
    ReplaceTasks = 36,
    SwitchEpisode = 37,
    SwitchMission = 38,
    StartTimer = 39,
    PointCamera = 40,
    FollowCamera = 41,
    DisableGo = 42,
    OutOfZone = 43,
    DecreaseProgress = 44,
    SetManeuver = 45,
    SetWaitManeuver = 46,
    AddBonus = 47,
    SetTitle = 48,
    DropBomb = 49,
    RunPs = 50,
    SetAutohideMes = 51,
    SetAutopilot = 52,
    SetCamera = 53,
    ShowBombview = 54,
    SetManeuvering = 55,
    RunAnimation = 56,
    HideSubbuilding = 57,
    SetTrackProgressObj = 58,
    ShowFinalText = 59,
    DelSounds = 60,
    SetAnimation = 61,
    RunAnimationAt = 62,
    EnableSound = 63,
    ReposPlane = 64,
    Explode = 65,
    MissionFulfilled = 66,
    MissionFailed = 67,
    IsTrainStopping = 68,
    CamActive = 69,
    BviewActive = 70,
    ConsoleFull = 71,
    SecWeapon = 72,
    NoSkipIo = 73,
};

class JFormula : public JCondition {
public:
    // The deepest nesting of formulas the parser accepts.
    static constexpr int maxDepth = 256;

    // Parses one formula from a reader standing at its first token inside
    // the formula's section; the caller enters and leaves the section.
    explicit JFormula(CStructuredDataText& reader);
    // Literals.
    explicit JFormula(bool value);
    // intValue is the value rounded half to even, clamped to the int32
    // range (0 for NaN).
    explicit JFormula(float value);
    explicit JFormula(int value);
    explicit JFormula(const std::string& value);
    JFormula(const char*) = delete;
    JFormula(double) = delete;
    // A deep copy: every argument is copied too.
    JFormula(const JFormula& source);
    JFormula& operator=(const JFormula&) = delete;

    // Computes this node (and the arguments it uses) against the running
    // mission; the result is left in the value fields.
    void evaluate();

    bool evaluateCondition() override;
    Brak::CRefPtr<JCondition> copyCondition() const override;

    std::string keyword;
    FormulaOp opcode = FormulaOp::Literal;
    std::string text;
    bool boolValue = false;
    std::int32_t intValue = 0;
    float floatValue = 0.0f;
    std::vector<Brak::CRefPtr<JFormula>> arguments;

private:
    JFormula(CStructuredDataText& reader, int depth);
    void parse(CStructuredDataText& reader, int depth);
    bool isDestroyedAll();
};

// A keyword of the table: its opcode and argument kinds ('B', 'F', 'I',
// 'S'; 'A' an action, or a formula holding actions: "when", "and", "or"),
// the fixed ones and then the group repeated to the section end.
struct CFormulaKeyword {
    FormulaOp opcode;
    const char* fixed;
    const char* repeated;
};
// The keyword's entry (exact, with case), or null when it is not in the table.
const CFormulaKeyword* findFormulaKeyword(std::string_view keyword);

// Every keyword of the table, in no set order.
std::vector<std::string_view> formulaKeywords();

// What a name argument of a keyword names: None for an argument that is no
// name (a number, a condition) or a name nobody has classed yet.
enum class FormulaName {
    None,
    Text,          // a message or title: a key of the mission strings or the text itself
    Object,        // an object or pilot of the mission or its region
    Event,         // an event of the mission
    Mission,       // a mission file
    Maneuver,      // a maneuver of the maneuver table
    Sound,         // a sound of the sound table
    Particles,     // a particle description file
    Animation,     // a cut-scene of the cut-scene table
    Part,          // a part of a building's or a vehicle's model
    TaskType,      // a task keyword
    TaskTarget,    // a task's target: an object for "destroy" and "guard"
    ControlAction, // a control action's name
};
// The kind of name argument (from 0) of the opcode gives.
FormulaName formulaArgumentName(FormulaOp opcode, std::size_t argument);

// What a formula with the opcode gives: 'B' a condition (boolValue), 'F' a
// number (floatValue), 'S' a name (text), 'A' nothing (an action); '?' for
// a word not in the table.
char formulaResultKind(FormulaOp opcode);

// Reads a formula that must be a condition ("born", "objectives",
// "failure"), the reader inside its section: an action or a value in its
// place is the reader's error.
Brak::CRefPtr<JFormula> readConditionFormula(CStructuredDataText& reader);
// The same as a JCondition; the application registers it with
// setConditionReader.
Brak::CRefPtr<JCondition> readFormulaCondition(CStructuredDataText& reader);

// The handler of the action opcodes: it gets the node and evaluates the
// arguments it uses. Null (the default) leaves actions doing nothing.
using FormulaActionHandler = void (*)(JFormula& node);
void setFormulaActionHandler(FormulaActionHandler handler);
FormulaActionHandler getFormulaActionHandler();
// Whether the opcode is an action or player-control query, which the
// handler carries out.
bool isFormulaAction(FormulaOp opcode);

// A check of the names that formulas give as literals, run as they are
// parsed: the keyword's opcode, the argument's index (from 0), the name
// and a reader standing at it (for a check made later, once the names it
// needs are known). It throws to refuse the name; the parser reports the
// refusal at the name, except a reader's error of another file, which
// passes as it is. Null (the default): no check. Returns the check it
// replaces.
using FormulaNameCheck = void (*)(FormulaOp opcode, std::size_t argument, const std::string& name,
                                  const CStructuredDataText& at);
FormulaNameCheck setFormulaNameCheck(FormulaNameCheck check);
