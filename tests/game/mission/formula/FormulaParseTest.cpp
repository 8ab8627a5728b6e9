/*
 * Checks how formula text turns into a tree of JFormula nodes, how bad text is refused, and how
 * the tree is copied and used as a condition. Text tables go through parse, parseError or
 * parseSectionError, which drive a reader over one braced section, and the resulting nodes or the
 * error message are compared with the expected values. The last two tests drive the reader by hand
 * to reach the condition readers. The debug variable in the environment and the installed
 * condition reader outlive a single call, so the code that changes them also puts them back.
 */
#include "game/mission/formula/Formula.h"
#include "game/mission/formula/FormulaText.h"

#include "support/StandardErrorCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

using formulatest::parse;
using formulatest::parseError;
using formulatest::parseSectionError;

namespace {

// Builds the exact text of a reader error, so the tables only give position and message. The path
// is written out here and must stay equal to formulatest::fileName, or each comparison that uses
// it fails. Lines and columns count from 1, and a newline in the text starts the columns again.
std::string at(int line, int column, const std::string& message)
{
    return "File \"missions/test.txt\", line " + std::to_string(line) + ", column " + std::to_string(column) + " - " +
           message;
}

// Debug output switched on and the original standard error pointed at a
// file while the object lives.
class CapturedDebugOutput {
public:
    CapturedDebugOutput()
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the environment changes.
        const char* old = std::getenv("BRAK_DEBUG_OUTPUT");
        hadValue = old != nullptr;
        if (old)
            oldValue = old;
        ::setenv("BRAK_DEBUG_OUTPUT", "1", 1);
    }
    ~CapturedDebugOutput()
    {
        // An unset variable and one set to an empty string are different states, so the flag
        // decides between restoring and removing, not the content of oldValue.
        if (hadValue)
            ::setenv("BRAK_DEBUG_OUTPUT", oldValue.c_str(), 1);
        else
            ::unsetenv("BRAK_DEBUG_OUTPUT");
    }
    // Has to be called while the object lives; a test that wants the text afterwards copies it out
    // first.
    std::string text() const { return capture.text(); }

private:
    // Members are built in declaration order before the constructor body and destroyed after the
    // destructor body, so the variable is set and restored while this capture exists.
    testsupport::StandardErrorCapture capture{"brak-formula-debug"};
    bool hadValue = false;
    std::string oldValue;
};

} // namespace

TEST(FormulaParse, EveryKeywordGivesItsOpcodeAndArgumentCount)
{
    const struct {
        const char* text;
        int opcode;
        // Counts only the direct arguments of the outer formula. A nested section counts as one,
        // so "and true { or } false" gives 3.
        std::size_t arguments;
    } cases[] = {
        {"true", 1, 0},
        {"false", 2, 0},
        {"and", 3, 0},
        {"or", 4, 0},
        {"not true", 6, 1},
        {"< 1 2", 7, 2},
        {"> 1 2", 8, 2},
        {"<= 1 2", 9, 2},
        {">= 1 2", 10, 2},
        {"== 1 2", 11, 2},
        {"!= 1 2", 12, 2},
        {"abs -1", 13, 1},
        {"distance a b", 14, 2},
        {"angle a b", 15, 2},
        {"get-crashing-ac a", 16, 1},
        {"is-landed a", 17, 1},
        {"is-takeoff a", 18, 1},
        {"is-destroyed a", 19, 1},
        {"is-percent-destroyed 50 a", 20, 2},
        {"is-event-true e", 21, 1},
        {"is-at-enemy-landed a", 22, 1},
        {"num-ac-destr-build 3", 23, 1},
        {"is-num-sb-left a 2", 24, 2},
        {"group-percent-destroyed 50 a", 25, 2},
        {"group-num-destroyed 1 50 a", 26, 3},
        {"is-ac-crashing a", 27, 1},
        {"is-active a", 28, 1},
        {"is-gears-off", 29, 0},
        {"is-timer-over", 30, 0},
        {"time-elapsed 5", 31, 1},
        {"key-pressed fire", 32, 1},
        {"when true { add-bonus }", 33, 2},
        {"send-message 0 m true", 34, 3},
        {"set-visible a false", 35, 2},
        {"replace-tasks a", 36, 1},
        {"switch-episode 1 2 3", 37, 3},
        {"switch-mission m2", 38, 1},
        {"start-timer 60", 39, 1},
        {"point-camera a 1 2", 40, 3},
        {"follow-camera a 1 2", 41, 3},
        {"disable-go a", 42, 1},
        {"out-of-zone a", 43, 1},
        {"decrease-progress 1", 44, 1},
        {"set-maneuver a", 45, 1},
        {"set-wait-maneuver 1", 46, 1},
        {"add-bonus", 47, 0},
        {"set-title t", 48, 1},
        {"drop-bomb a", 49, 1},
        {"run-ps a b", 50, 2},
        {"set-autohide-mes true", 51, 1},
        {"set-autopilot false", 52, 1},
        {"set-camera 2", 53, 1},
        {"show-bombview true", 54, 1},
        {"set-maneuvering a true", 55, 2},
        {"run-animation a 1 2 3", 56, 4},
        {"hide-subbuilding a b", 57, 2},
        {"set-track-progress-obj a", 58, 1},
        {"show-final-text 1 2 3 4 5 6", 59, 6},
        {"del-sounds", 60, 0},
        {"set-animation a b c 1", 61, 4},
        {"run-animation-at a b 1", 62, 3},
        {"enable-sound true a b", 63, 3},
        {"repos-plane a 1 2 3 4 5 6", 64, 7},
        {"explode a", 65, 1},
        {"mission-fulfilled", 66, 0},
        {"mission-failed", 67, 0},
        {"is-train-stopping a", 68, 1},
        {"cam-active 1", 69, 1},
        {"bview-active true", 70, 1},
        {"console-full 1", 71, 1},
        {"sec-weapon 1", 72, 1},
        {"no-skip-io true", 73, 1},
        // Repeated groups take what the section holds.
        {"and true { or } false", 3, 3},
        {"replace-tasks a destroy b 1 land c 2.5", 36, 7},
        {"group-num-destroyed 1 50 a b c", 26, 5},
        {"when { true } { send-message 0 x true } { add-bonus }", 33, 3},
        // Keywords compare with case; an unknown word alone is opcode 0.
        {"True", 0, 0},
        {"AND", 0, 0},
        {"noSuchKeyword", 0, 0},
    };
    // The single rows carry opcodes 1 to 4 and 6 to 73, with no row for 5, which makes 72. The 7
    // others are four repeated groups and three unknown words. A new keyword needs both a row and
    // a higher count here.
    EXPECT_EQ(std::size(cases), 72u + 7u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto formula = parse(c.text);
        EXPECT_EQ(int(formula->opcode), c.opcode);
        EXPECT_EQ(formula->arguments.size(), c.arguments);
        const std::string text = c.text;
        // With no space in the text, find returns npos and substr yields the whole word, so
        // keywords without arguments and unknown words are compared in full.
        EXPECT_EQ(formula->keyword, text.substr(0, text.find(' ')));
        for (const auto& argument : formula->arguments)
            EXPECT_TRUE(argument);
    }
}

TEST(FormulaParse, LiteralsTakeTheFieldsOfTheirKind)
{
    // Each literal read as the argument of a keyword of the kind.
    const struct {
        const char* text;
        // A row lists all four value fields, because a literal fills those of its kind and leaves
        // the others at false, 0 or empty. A number sets both intValue and floatValue: 0x10 gives
        // 16 and 16.0, and 010 is read as octal 8.
        bool boolValue;
        // For a float literal this is the value rounded to the nearest integer, with halves going
        // to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. Values beyond the int
        // range stop at its ends, so 1e20 gives 2147483647.
        int intValue;
        float floatValue;
        // The keyword decides the kind, not the look of the token: 12 after is-event-true is kept
        // as the text "12", and its numeric fields stay 0.
        const char* stringValue;
    } cases[] = {
        {"not TRUE", true, 0, 0.0f, ""},
        {"not fAlSe", false, 0, 0.0f, ""},
        {"num-ac-destr-build 0x10", false, 16, 16.0f, ""},
        {"num-ac-destr-build 010", false, 8, 8.0f, ""},
        {"num-ac-destr-build -7", false, -7, -7.0f, ""},
        {"abs 2.5", false, 2, 2.5f, ""},
        {"abs 3.5", false, 4, 3.5f, ""},
        {"abs -2.5", false, -2, -2.5f, ""},
        {"abs 2.6", false, 3, 2.6f, ""},
        {"abs 1e20", false, 2147483647, 1e20f, ""},
        {"abs -1e20", false, -2147483647 - 1, -1e20f, ""},
        {"is-event-true \"two words\"", false, 0, 0.0f, "two words"},
        {"is-event-true 12", false, 0, 0.0f, "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto formula = parse(c.text);
        // Stops the test before arguments[0] is read from an empty list.
        ASSERT_EQ(formula->arguments.size(), 1u);
        const JFormula& literal = *formula->arguments[0];
        EXPECT_EQ(literal.opcode, FormulaOp::Literal);
        EXPECT_EQ(literal.keyword, "");
        EXPECT_TRUE(literal.arguments.empty());
        EXPECT_EQ(literal.boolValue, c.boolValue);
        EXPECT_EQ(literal.intValue, c.intValue);
        EXPECT_EQ(literal.floatValue, c.floatValue);
        EXPECT_EQ(literal.text, c.stringValue);
    }
    // A literal is a finite float.
    EXPECT_EQ(parseError("abs inf"), at(1, 10, "Float out of range"));
    // The column counts the "{ " that parseError puts in front: "nan" fills columns 7 to 9, so the
    // reader stands at 10. Infinity is refused as out of range, but nan as not being a float at
    // all.
    EXPECT_EQ(parseError("abs nan"), at(1, 10, "Float expected"));
    EXPECT_EQ(parseError("abs 1e39"), at(1, 11, "Float out of range"));
}

TEST(FormulaParse, LiteralConstructorsSetOnlyTheirFields)
{
    // The string is spelled out as std::string because a bare literal is a pointer, which the
    // language converts to bool in preference to a class type.
    const JFormula b(true), f(-3.5f), i(7), s(std::string("depot"));
    EXPECT_TRUE(b.boolValue);
    EXPECT_EQ(b.intValue, 0);
    EXPECT_EQ(b.floatValue, 0.0f);
    // The float constructor rounds like the parser does: -3.5 lies between -3 and -4 and goes to
    // the even -4, where plain truncation would give -3.
    EXPECT_EQ(f.intValue, -4);
    EXPECT_FALSE(f.boolValue);
    EXPECT_EQ(i.floatValue, 7.0f);
    EXPECT_FALSE(i.boolValue);
    EXPECT_EQ(s.text, "depot");
    EXPECT_EQ(s.intValue, 0);
    EXPECT_FALSE(s.boolValue);
    for (const JFormula* literal : {&b, &f, &i, &s}) {
        EXPECT_EQ(literal->opcode, FormulaOp::Literal);
        EXPECT_TRUE(literal->keyword.empty());
    }
}

TEST(FormulaParse, NestedFormulasStandForArgumentsOfTheKindTheyGive)
{
    // One text covers several kinds of nesting: a number inside a comparison, a condition inside
    // "not", and a name and a condition among the arguments of an action.
    const auto formula =
        parse("when { not { < { abs -3 } 2 } } { send-message 1 { get-crashing-ac a } { is-event-true x } }");
    ASSERT_EQ(formula->arguments.size(), 2u);
    const JFormula& condition = *formula->arguments[0];
    EXPECT_EQ(condition.opcode, FormulaOp::Not);
    ASSERT_EQ(condition.arguments.size(), 1u);
    EXPECT_EQ(condition.arguments[0]->opcode, FormulaOp::Less);
    EXPECT_EQ(condition.arguments[0]->arguments[0]->opcode, FormulaOp::Abs);
    EXPECT_EQ(condition.arguments[0]->arguments[0]->arguments[0]->floatValue, -3.0f);
    const JFormula& action = *formula->arguments[1];
    EXPECT_EQ(action.opcode, FormulaOp::SendMessage);
    ASSERT_EQ(action.arguments.size(), 3u);
    EXPECT_EQ(action.arguments[0]->intValue, 1);
    EXPECT_EQ(action.arguments[1]->opcode, FormulaOp::GetCrashingAc);
    EXPECT_EQ(action.arguments[2]->opcode, FormulaOp::IsEventTrue);
    // "and" and "or" may hold actions, "when" runs formulas that hold them,
    // and a word not in the table fits anywhere.
    for (const char* text : {"and { is-active a } { set-camera 2 }", "or { explode a } { del-sounds }",
                             "when true { and true { add-bonus } } { when false { del-sounds } } { or }",
                             "is-destroyed { Unknown }", "time-elapsed { Unknown }"}) {
        SCOPED_TRACE(text);
        // Mostly a check that parsing does not throw, since an escaping exception fails the test.
        // The opcode then shows that the outer word was recognised, even where the nested one is
        // unknown.
        EXPECT_NE(parse(text)->opcode, FormulaOp::Literal);
    }
}

TEST(FormulaParse, ReaderErrorsNameFileLineAndColumn)
{
    const struct {
        // Holds the braces too, unlike the text given to parse, so that empty sections and line
        // breaks next to a brace can be written.
        const char* section;
        // Owns its text, because at() returns a temporary string that a plain pointer would
        // outlive.
        std::string error;
    } cases[] = {
        {"{ not maybe }", at(1, 14, "Boolean expected")},
        {"{ num-ac-destr-build\n  many }", at(2, 9, "Integer expected")},
        {"{ time-elapsed soon }", at(1, 22, "Float expected")},
        {"{ { true } }", at(1, 4, "Opening section while data is expected")},
        // A nested formula with a token too many, and an unknown word with
        // arguments: the data left is found when the section is left.
        {"{ not { true false } }", at(1, 19, "Attempt to leave section before all data is read")},
        {"{ True 1 }", at(1, 9, "Attempt to leave section before all data is read")},
        {"{ is-destroyed a { } }", at(1, 21, "Formula keyword expected")},
        // The decisions: fixed arguments must be there, a repeated group is
        // read whole, and a formula section is never empty.
        {"{ not }", at(1, 8, "Argument 1 of \"not\" expected")},
        {"{ < 1 }", at(1, 8, "Argument 2 of \"<\" expected")},
        {"{ repos-plane a 1 2\n 3 4 5 }", at(2, 9, "Argument 7 of \"repos-plane\" expected")},
        {"{ replace-tasks a destroy b 1 land c }", at(1, 39, "Argument 7 of \"replace-tasks\" expected")},
        {"{ group-num-destroyed 1 }", at(1, 26, "Argument 2 of \"group-num-destroyed\" expected")},
        {"{ }", at(1, 4, "Formula keyword expected")},
        {"{\n}", at(2, 2, "Formula keyword expected")},
        // A list of names, and a "when", want one at least.
        {"{ is-destroyed }", at(1, 17, "Argument 1 of \"is-destroyed\" expected")},
        {"{ group-num-destroyed 1 50 }", at(1, 29, "Argument 3 of \"group-num-destroyed\" expected")},
        {"{ when\n { time-elapsed 3 } }", at(2, 22, "Argument 2 of \"when\" expected")},
        // A nested formula must give what its argument wants: the error
        // stands at its keyword.
        {"{ disable-go\n  { is-active a } }", at(2, 14, "Argument 1 of \"disable-go\" wants a name, \"is-active\" gives a condition")},
        {"{ not { abs 1 } }", at(1, 12, "Argument 1 of \"not\" wants a condition, \"abs\" gives a number")},
        {"{ when { set-camera 2 } { del-sounds } }", at(1, 20, "Argument 1 of \"when\" wants a condition, \"set-camera\" gives no value")},
        {"{ < 1 { is-active a } }", at(1, 18, "Argument 2 of \"<\" wants a number, \"is-active\" gives a condition")},
        {"{ set-camera { abs 2 } }", at(1, 19, "Argument 1 of \"set-camera\" wants an integer, \"abs\" gives a number")},
        {"{ send-message 0 { distance a b } true }", at(1, 28, "Argument 2 of \"send-message\" wants a name, \"distance\" gives a number")},
        {"{ not { set-camera 2 } }", at(1, 19, "Argument 1 of \"not\" wants a condition, \"set-camera\" gives no value")},
        // "when" runs actions: a literal or a plain condition there does nothing.
        {"{ when true hello }", at(1, 18, "Argument 2 of \"when\" wants an action, not \"hello\"")},
        {"{ when true { is-active a } }", at(1, 24, "Argument 2 of \"when\" wants an action, \"is-active\" gives a condition")},
    };
    // The reader stands just past the token it failed on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        // A section that is accepted yields an empty string, which differs from each expected
        // message, so wrongly accepted text fails here as well.
        EXPECT_EQ(parseSectionError(c.section), c.error);
    }
}

TEST(FormulaParse, NestingStopsAt256Formulas)
{
    // Depth counts formulas, not braces: nest(1) is "true" and nest(3) is "not { not { true } }".
    auto nest = [](int depth) {
        std::string text;
        for (int i = 1; i < depth; ++i)
            text += "not { ";
        text += "true";
        for (int i = 1; i < depth; ++i)
            text += " }";
        return text;
    };
    const auto deepest = parse(nest(256));
    // A plain pointer into the tree; deepest keeps the nodes alive during the walk down the first
    // arguments.
    const JFormula* node = deepest.get();
    int depth = 1;
    while (!node->arguments.empty()) {
        node = node->arguments[0].get();
        ++depth;
    }
    EXPECT_EQ(depth, 256);
    EXPECT_EQ(node->opcode, FormulaOp::True);
    // After the leading "{ " come 255 whole "not { " groups of 6 characters, then 5 more up to the
    // brace that opens formula 257. That brace is in column 2 + 1530 + 5 = 1537, and the reader
    // stands just past it at 1538, before the keyword.
    EXPECT_EQ(parseError(nest(257)), at(1, 6 + 6 * 255 + 2, "Formula nested too deeply"));
}

TEST(FormulaParse, UnknownWordWritesOneDebugLine)
{
    std::string debug;
    {
        CapturedDebugOutput captured;
        const auto formula = parse("and\n { True }\n { is-destroyed x }");
        EXPECT_EQ(formula->arguments[0]->opcode, FormulaOp::Literal);
        EXPECT_EQ(formula->arguments[0]->keyword, "True");
        EXPECT_FALSE(formula->arguments[0]->boolValue);
        // Copied out before the block ends, because the capture is destroyed there.
        debug = captured.text();
    }
    // Comparing the whole output also proves that the known words wrote nothing and that the
    // unknown one was reported once. This message carries a line but no column, so at() does not
    // fit.
    EXPECT_EQ(debug, "File \"missions/test.txt\", line 2: Unknown formula keyword \"True\"\n");
}

TEST(FormulaParse, CopyIsDeep)
{
    const auto source = parse("and { < { abs -3 } 2 } { is-destroyed depot bridge } { True }");
    const Brak::CRefPtr<JCondition> condition = source->copyCondition();
    // Borrowed from condition, which must stay in scope as long as copy is used.
    auto* copy = dynamic_cast<JFormula*>(condition.get());
    ASSERT_TRUE(copy);
    ASSERT_NE(copy, source.get());
    // Same shape and values.
    std::function<void(const JFormula&, const JFormula&)> same = [&](const JFormula& a, const JFormula& b) {
        EXPECT_EQ(a.keyword, b.keyword);
        EXPECT_EQ(a.opcode, b.opcode);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.boolValue, b.boolValue);
        EXPECT_EQ(a.intValue, b.intValue);
        EXPECT_EQ(a.floatValue, b.floatValue);
        // Leaves only the current call of same when the counts differ, which keeps the loop below
        // from indexing past the shorter list.
        ASSERT_EQ(a.arguments.size(), b.arguments.size());
        for (std::size_t i = 0; i < a.arguments.size(); ++i) {
            // Equal values are not enough: a copy that shared its child nodes would pass the other
            // checks, so the addresses must differ at each level.
            EXPECT_NE(a.arguments[i].get(), b.arguments[i].get());
            same(*a.arguments[i], *b.arguments[i]);
        }
    };
    same(*source, *copy);
    // Changing the copy's literals leaves the source as it was.
    copy->arguments[0]->arguments[0]->arguments[0]->floatValue = 9.0f;
    copy->arguments[1]->arguments[1]->text = "tower";
    copy->arguments[0]->arguments[1]->intValue = 5;
    EXPECT_EQ(source->arguments[0]->arguments[0]->arguments[0]->floatValue, -3.0f);
    EXPECT_EQ(source->arguments[1]->arguments[1]->text, "bridge");
    EXPECT_EQ(source->arguments[0]->arguments[1]->intValue, 2);
    // So does evaluating it.
    copy->arguments[0]->arguments[0]->evaluate();
    // Evaluating stores the result in the node itself: the copy's "abs" now holds 9, taken from
    // its changed literal, while the source's "abs" was not evaluated and still holds 0.
    EXPECT_EQ(copy->arguments[0]->arguments[0]->floatValue, 9.0f);
    EXPECT_EQ(source->arguments[0]->arguments[0]->floatValue, 0.0f);
}

TEST(FormulaParse, ConditionsRefuseActionsAndValuesAtTheTop)
{
    const struct {
        const char* text;
        std::string error;
    } cases[] = {
        {"objectives { set-camera 2 }", at(1, 24, "A condition expected, \"set-camera\" gives no value")},
        {"objectives {\n  distance a b }", at(2, 11, "A condition expected, \"distance\" gives a number")},
        {"objectives { is-destroyed }", at(1, 28, "Argument 1 of \"is-destroyed\" expected")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CStructuredDataText reader(new formulatest::JNamedText(c.text, formulatest::fileName));
        reader.expectKeyword("objectives");
        reader.enterSection();
        try {
            // Adds a check on the kind of the outermost formula, which parse does not make; a bare
            // "set-camera 2" is fine there but refused here. The column is just past the keyword:
            // "set-camera" ends in column 23, so the error stands at 24.
            readConditionFormula(reader);
            // Without this, a formula that is wrongly accepted would leave the try block
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const CStructuredDataText::exception& e) {
            EXPECT_EQ(e.what(), c.error);
        }
    }
    CStructuredDataText reader(new formulatest::JNamedText("objectives { Unknown }", formulatest::fileName));
    reader.expectKeyword("objectives");
    reader.enterSection();
    // An unknown word passes even at the top, as a literal node.
    EXPECT_EQ(readConditionFormula(reader)->opcode, FormulaOp::Literal);
}

TEST(FormulaParse, ConditionReaderReadsFormulas)
{
    // Installs the function that readCondition hands the section to. The setting is global, so it
    // is cleared again below before the assertions, where a failing ASSERT would return early and
    // leave it in place for later tests.
    setConditionReader(readFormulaCondition);
    CStructuredDataText reader(new formulatest::JNamedText("born { not { false } }", formulatest::fileName));
    reader.expectKeyword("born");
    reader.enterSection();
    const Brak::CRefPtr<JCondition> condition = readCondition(reader);
    reader.leaveSection();
    setConditionReader(nullptr);
    ASSERT_TRUE(condition);
    // "not { false }" is used because its result is true, which a node left at its default false
    // could not give.
    EXPECT_TRUE(condition->evaluateCondition());
    EXPECT_EQ(dynamic_cast<JFormula&>(*condition).opcode, FormulaOp::Not);
}
