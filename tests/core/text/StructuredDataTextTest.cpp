/*
 * Drives a structured text reader from single tokens up to typed, keyed and ranged reads, and pins
 * the wording and position of its errors. A reader stands on the first token as soon as it has a
 * text; section calls and reads then move it on, and its state number tells which kind of move
 * fits. Tables of cases run through shared helpers: one flattens a text into tokens, one returns
 * the message an operation raises, one builds the expected message for a text without a name.
 * Tests that read from a file spell out the name themselves. The quit request is shared with code
 * outside the reader, so the test that raises it also takes it back.
 */
#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/files/PlainMappedFile.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "platform/win32/FileApi.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

using Reader = CStructuredDataText;

// One stop of the reader: the state number along with the token's text. Both are needed, since a
// quoted empty string and the end of the text have the same empty text and differ only in state, 1
// against 0.
struct Token {
    std::uint32_t state;
    std::string text;
    bool operator==(const Token&) const = default;
};

// Lets GoogleTest print a failed comparison as 1:"a" instead of raw bytes. It has to stand in the
// namespace of Token to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Token& t) { return out << t.state << ":\"" << t.text << "\""; }

// Every token of a text, entering each section as it opens.
std::vector<Token> tokens(std::string_view text)
{
    // Passing the length keeps zero bytes and texts without a terminator intact. After this call
    // the reader is already on the first token, so the loop looks before it moves.
    Reader reader;
    reader.init(text.data(), text.size());
    std::vector<Token> out;
    // A closing brace and the end of the text share the section-end state. Only the end has an
    // empty token, so both conditions are needed to stop there and not at the first "}".
    while (!(reader.atSectionEnd() && reader.getToken().empty())) {
        // Recorded before the move, so braces are listed too: "a{b}" gives a, {, b and } with the
        // states 1, 2, 1 and 0.
        out.push_back({reader.getState(), reader.getToken()});
        if (reader.atSectionStart())
            reader.enterSection();
        else if (reader.atSectionEnd())
            reader.leaveSection();
        else
            reader.nextToken();
    }
    return out;
}

// The error message that running op over text raises ("" when none).
std::string errorOf(std::string_view text, const std::function<void(Reader&)>& op = {})
{
    // The reader is set up inside the try because reading the first token can already fail: a lone
    // "}" raises its error before any operation runs. Exceptions of other types pass through and
    // fail the test.
    try {
        Reader reader;
        reader.init(text.data(), text.size());
        // Calling an empty std::function would throw std::bad_function_call, so cases that expect
        // the error from setup alone leave the operation out.
        if (op)
            op(reader);
    } catch (const Reader::exception& e) {
        return e.what();
    }
    return "";
}

// Builds the full message expected for a text given as plain memory, which has no source name and
// so shows an empty pair of quotes. Lines and columns count from 1.
std::string at(int line, int column, const std::string& message)
{
    return formatString("File \"\", line %d, column %d - %s", line, column, message.c_str());
}

TEST(StructuredDataText, Tokens)
{
    const struct {
        std::string_view text;
        std::vector<Token> expected;
    } cases[] = {
        {"a{b}", {{1, "a"}, {2, "{"}, {1, "b"}, {0, "}"}}},
        {"  ui/game  x", {{1, "ui/game"}, {1, "x"}}},
        {"a//b\nc", {{1, "a"}, {1, "c"}}},
        {"a/*b*/c", {{1, "a"}, {1, "c"}}},
        {"/*/ still comment */ y", {{1, "y"}}},
        {"ab\"c d", {{1, "ab\"c"}, {1, "d"}}},
        {"x /", {{1, "x"}, {1, "/"}}},
        {"\"\" \"q r\"", {{1, ""}, {1, "q r"}}},
        {"\"\\0\"", {{1, std::string(1, '\0')}}},
        {"\"a\\r\\n\\\\\\\"b\"", {{1, "a\r\n\\\"b"}}},
        {"\"two\nlines\"", {{1, "two\nlines"}}},
        {"a // LF ends me\nb", {{1, "a"}, {1, "b"}}},
        {"a // CR LF ends me\r\nb", {{1, "a"}, {1, "b"}}},
        {"a // CR ends me\rb", {{1, "a"}, {1, "b"}}},
        {"k { } \t// tail", {{1, "k"}, {2, "{"}, {0, "}"}}},
        {" \r\n // only a comment", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

TEST(StructuredDataText, StateQueries)
{
    // Each position answers exactly the query that its state number names.
    const struct {
        std::uint32_t state;
        // Exactly one of the three is true in each row, which shows that the queries never
        // overlap.
        bool end, data, start;
    } expected[] = {
        {Reader::dataElement, false, true, false},  // k
        {Reader::sectionStart, false, false, true}, // {
        {Reader::dataElement, false, true, false},  // "v"
        {Reader::sectionEnd, true, false, false},   // }
        {Reader::dataElement, false, true, false},  // w
        {Reader::sectionEnd, true, false, false},   // the end of the text
    };
    const std::string_view text = "k {\"v\"} w";
    Reader reader;
    reader.init(text.data(), text.size());
    // The loop index doubles as the position in the text, so the moves below must match the table:
    // step 1 is the opening brace, step 3 the closing one.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(reader.getState(), e.state) << "step " << i;
        EXPECT_EQ(reader.atSectionEnd(), e.end) << "step " << i;
        EXPECT_EQ(reader.atDataElement(), e.data) << "step " << i;
        EXPECT_EQ(reader.atSectionStart(), e.start) << "step " << i;
        // Braces are passed with the section calls and data with nextToken. The last row is the
        // end of the text, so no move follows it.
        if (i == 1)
            reader.enterSection();
        else if (i == 3)
            reader.leaveSection();
        else if (i + 1 < std::size(expected))
            reader.nextToken();
    }
    // Other tests compare states with bare 0, 1 and 2, so these values are pinned here;
    // renumbering the states would make those tests misleading.
    EXPECT_EQ(Reader::sectionEnd, 0u);
    EXPECT_EQ(Reader::dataElement, 1u);
    EXPECT_EQ(Reader::sectionStart, 2u);
}

TEST(StructuredDataText, TextErrors)
{
    // Steps on until the reader meets the broken part. The exception ends the loop, so the count
    // only has to be large enough.
    const auto next = [](Reader& r) {
        for (int i = 0; i < 4; ++i)
            r.nextToken();
    };
    // Goes from the word before the section to its brace, inside, and then past the last word,
    // where the missing closing brace is noticed.
    const auto enter = [](Reader& r) {
        r.nextToken();
        r.enterSection();
        r.nextToken();
    };
    // Positions follow two rules. An error about the token the reader stands on is placed just
    // after that token: in "{ 1 2 3 4 }" the unwanted 4 is in column 9, so column 10 is named.
    // Something left open is placed at its own first character, as the quote in column 3 of the
    // unfinished string. A quote that is the very last character has its own message and the
    // column after it.
    const struct {
        std::string_view text;
        std::function<void(Reader&)> op;
        std::string expected;
    } cases[] = {
        {"", [](Reader& r) { r.readString(); }, at(1, 1, "Attempt to read element past the end of text")},
        {"}", {}, at(1, 2, "Unmatched }")},
        {"a {\n b", enter, at(1, 3, "Unmatched {")},
        {"x \"abc", next, at(1, 3, "File terminated unexpectedly while parsing a quoted string")},
        {"x \"a\\", next, at(1, 3, "File terminated unexpectedly while parsing a quoted string")},
        {"x \"", next, at(1, 4, "Opening quote at the end of text")},
        {"\"a\\q\"", {}, at(1, 5, "Invalid metacharacter \"\\q\"")},
        {"a /* never\nclosed", next, at(1, 3, "File unexpectedly ended while parsing comment")},
        {"a", [](Reader& r) { r.enterSection(); }, at(1, 2, "Section is expected")},
        {"{ a }", [](Reader& r) { r.readString(); }, at(1, 2, "Opening section while data is expected")},
        {"a b", [](Reader& r) { r.leaveSection(); }, at(1, 2, "Attempt to leave section before all data is read")},
        {"{ 1 2 3 4 }", [](Reader& r) { float v[3]; r.readVector3(v); },
         at(1, 10, "Attempt to leave section before all data is read")},
        {"other", [](Reader& r) { r.expectKeyword("key"); }, at(1, 6, "Expected \"key\", got \"other\"")},
        {"yes", [](Reader& r) { bool b; r.readBool(b); }, at(1, 4, "Boolean expected")},
        {"1", [](Reader& r) { bool b; r.readBool(b); }, at(1, 2, "Boolean expected")},
        {"abc", [](Reader& r) { int i; r.readInt(i); }, at(1, 4, "Integer expected")},
        {"x", [](Reader& r) { std::uint32_t u; r.readUnsignedLong(u); }, at(1, 2, "Unsigned long expected")},
        {"x", [](Reader& r) { float f; r.readFloat(f); }, at(1, 2, "Float expected")},
        // The position of a failed conversion lies after the token that follows.
        {"abc def", [](Reader& r) { int i; r.readInt(i); }, at(1, 8, "Integer expected")},
        {"k 1", [](Reader& r) { r.readString(); r.readString(); r.readString(); },
         at(1, 4, "Attempt to read element past the end of text")},
    };
    // The whole message is compared, so a change of wording, line or column in the reader shows up
    // here.
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.text, c.op), c.expected) << c.text;
}

// A string, a comment or a section the text leaves open is reported where
// it began, not at the end of the text: the innermost section still open,
// however it was entered.
TEST(StructuredDataText, WhatTheTextLeavesOpenIsReportedWhereItBegan)
{
    // Walks the text to its end, entering each section, and drops the tokens. The end-of-text test
    // needs the empty token for the same reason as in tokens().
    const auto all = [](Reader& r) {
        while (!(r.atSectionEnd() && r.getToken().empty())) {
            if (r.atSectionStart())
                r.enterSection();
            else if (r.atSectionEnd())
                r.leaveSection();
            else
                r.nextToken();
        }
    };
    // Enters the outer section by hand and leaves the inner ones to skipToSectionEnd, so the
    // position of a brace must also be remembered when the skip itself goes through it.
    const auto skip = [](Reader& r) {
        r.nextToken();
        r.enterSection();
        r.skipToSectionEnd();
    };
    // Here the brace is opened by the vector read and not by a section call.
    const auto vector = [](Reader& r) {
        float v[3];
        r.readVector3(v);
    };
    const struct {
        std::string_view text;
        std::function<void(Reader&)> op;
        std::string expected;
    } cases[] = {
        {"a 1\nb \"two\nlines\n\nc 3\n", all,
         at(2, 3, "File terminated unexpectedly while parsing a quoted string")},
        {"a\r\n  \"x\\\"y\r\n", all, at(2, 3, "File terminated unexpectedly while parsing a quoted string")},
        {"a\n/* one\n two\n", all, at(2, 1, "File unexpectedly ended while parsing comment")},
        {"outer {\n  inner { a 1 }\n  b 2\n\n", all, at(1, 7, "Unmatched {")},
        {"outer {\n  inner { a 1 }\n  open {\n    b 2\n", all, at(3, 8, "Unmatched {")},
        {"outer {\n\tinner {\n a { b }\n", skip, at(2, 8, "Unmatched {")},
        {"\n  { 1 2\n 3\n", vector, at(2, 3, "Unmatched {")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.text, c.op), c.expected) << c.text;
}

TEST(StructuredDataText, LinesEndAtLfCrLfAndCr)
{
    // The bad keyword sits on line 3 after a TAB; the reader stands after it.
    for (const char* end : {"\n", "\r\n", "\r"}) {
        const std::string text = std::string("one // note") + end + "two" + end + "\tbad tail";
        const std::string error = errorOf(text, [](Reader& r) {
            r.expectKeyword("one");
            r.expectKeyword("two");
            r.expectKeyword("good");
        });
        // The tab is column 1 and "bad" takes columns 2 to 4, so the reader stands at column 5.
        EXPECT_EQ(error, at(3, 5, "Expected \"good\", got \"bad\"")) << "line end " << int(end[0]);
    }
}

TEST(StructuredDataText, Numbers)
{
    // Turns an error of any kind into an empty optional, so one table can hold both values and
    // refusals. The start value 12345 is in none of the rows, so a read that returns without
    // storing anything would be noticed.
    const auto readInt = [](const char* text) -> std::optional<int> {
        Reader r;
        r.initFromText(text);
        int v = 12345;
        try {
            r.readInt(v);
        } catch (const Reader::exception&) {
            return std::nullopt;
        }
        return v;
    };
    // A leading 0x means hexadecimal and a leading 0 octal, so "010" is 8 and "08" is refused
    // because 8 is no octal digit. These two forms may fill all 32 bits and are taken as a bit
    // pattern: 0xFFFFFFFF becomes -1. The same value in decimal, 4294967295, is refused. Spaces
    // around the digits are accepted, but only quotes can bring them into a token.
    const std::pair<const char*, std::optional<int>> ints[] = {
        {"0x10", 16}, {"010", 8}, {"+5", 5}, {"-0x10", -16}, {"\" 7\"", 7}, {"\"7 \"", 7},
        // The whole token or nothing: no number read in part.
        {"12abc", std::nullopt}, {"08", std::nullopt}, {"3.4e38", std::nullopt}, {"-1e30", std::nullopt},
        {"2.0", std::nullopt}, {"2e0", std::nullopt}, {"1.5", std::nullopt}, {"0x1p4", std::nullopt},
        {"0xFFFFFFFF", -1}, {"037777777777", -1}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        // A decimal past the signed range is refused, not wrapped.
        {"4294967295", std::nullopt}, {"2147483648", std::nullopt},
        {"4294967296", std::nullopt}, {"-2147483649", std::nullopt}, {"99999999999999999999999", std::nullopt},
        {"\"\"", std::nullopt}, {"-", std::nullopt}, {"x1", std::nullopt},
    };
    for (const auto& [text, expected] : ints)
        EXPECT_EQ(readInt(text), expected) << text;
    {
        Reader r;
        // The number ends at column 12 and "y" is column 14. The error names column 15, since a
        // value out of range is reported after the reader has gone on to the following token.
        r.initFromText("x 2147483648 y");
        r.nextToken();
        int v = 0;
        try {
            r.readInt(v);
            ADD_FAILURE() << "no error";
        } catch (const Reader::exception& e) {
            EXPECT_NE(std::string(e.what()).find("line 1, column 15 - Integer out of range"), std::string::npos)
                << e.what();
        }
    }

    // The same wrapper for unsigned reads; only whether the read fails is kept, not the message.
    const auto readUnsigned = [](const char* text) -> std::optional<std::uint32_t> {
        Reader r;
        r.initFromText(text);
        std::uint32_t v = 0;
        try {
            r.readUnsignedLong(v);
        } catch (const Reader::exception&) {
            return std::nullopt;
        }
        return v;
    };
    // Only decimal digits are taken, so "0x10" fails here although the signed read accepts it. A
    // minus sign negates modulo 2 to the power of 32: -1 becomes 4294967295 and -4294967295
    // becomes 1. The magnitude itself must fit in 32 bits, which is why -4294967296 is refused.
    const std::pair<const char*, std::optional<std::uint32_t>> unsigneds[] = {
        {"0x10", std::nullopt}, {"4294967295", 0xFFFFFFFFu}, {"-1", 0xFFFFFFFFu}, {"-0", 0u}, {"-4294967295", 1u},
        {"-4294967296", std::nullopt}, {"12abc", std::nullopt}, {"3.4e38", std::nullopt}, {"2.0", std::nullopt},
        {"4294967296", std::nullopt}, {"\"\"", std::nullopt}, {"-", std::nullopt},
    };
    for (const auto& [text, expected] : unsigneds)
        EXPECT_EQ(readUnsigned(text), expected) << text;

    // "%li" with a 32-bit long: the forms of "%i", only within the signed range.
    const auto readLong = [](const char* text) -> std::optional<std::int32_t> {
        Reader r;
        r.initFromText(text);
        std::int32_t v = 0;
        try {
            r.readLong(v);
        } catch (const Reader::exception& e) {
            // A value out of range gets this same message, unlike readInt, which has a separate
            // one for it.
            EXPECT_NE(std::string(e.what()).find("Long expected"), std::string::npos) << e.what();
            return std::nullopt;
        }
        return v;
    };
    // 0xFFFFFFFF marks the difference from readInt: it is above 2147483647, so it is refused here
    // and not turned into -1.
    const std::pair<const char*, std::optional<std::int32_t>> longs[] = {
        {"0x10", 16}, {"010", 8}, {"-7", -7}, {"12abc", std::nullopt}, {"-1e30", std::nullopt},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"2147483648", std::nullopt}, {"0xFFFFFFFF", std::nullopt}, {"-2147483649", std::nullopt},
        {"x", std::nullopt}, {"\"\"", std::nullopt},
    };
    for (const auto& [text, expected] : longs)
        EXPECT_EQ(readLong(text), expected) << text;

    // The same wrapper for floats.
    const auto readFloat = [](const char* text) -> std::optional<float> {
        Reader r;
        r.initFromText(text);
        float v = 0;
        try {
            r.readFloat(v);
        } catch (const Reader::exception&) {
            return std::nullopt;
        }
        return v;
    };
    // Unlike integers, a float may be followed by other text in its token: "1.5abc" reads as 1.5.
    // Hexadecimal floats work as well, 0x1p4 being 1 times 2 to the power of 4, or 16. Two signs
    // in a row are no number.
    const std::pair<const char*, std::optional<float>> floats[] = {
        {"1.5", 1.5f}, {"+2", 2.0f}, {"-3e2", -300.0f}, {"1.5abc", 1.5f}, {"\" 4\"", 4.0f}, {".5", 0.5f},
        {"7", 7.0f}, {"0x1p4", 16.0f}, {"abc", std::nullopt}, {"\"\"", std::nullopt}, {"+-1", std::nullopt},
    };
    for (const auto& [text, expected] : floats)
        EXPECT_EQ(readFloat(text), expected) << text;
    // Too small a value is rounded to zero and accepted, while too large a value is an error.
    EXPECT_EQ(readFloat("1e-50"), 0.0f) << "an underflow is finite";

    {
        Reader r;
        // The bare and the braced form follow each other directly, so the second read succeeds
        // only if the first stops right after 4, and the third only starts at its brace if the
        // second took the closing one.
        r.initFromText("1 2 3 4 { 5 6 7 8 } { 1 2 3 }");
        float bare[4], braced[4];
        r.readVector4(bare);
        r.readVector4(braced);
        EXPECT_EQ(std::vector<float>(bare, bare + 4), (std::vector<float>{1, 2, 3, 4}));
        EXPECT_EQ(std::vector<float>(braced, braced + 4), (std::vector<float>{5, 6, 7, 8}));
        float shortOne[4];
        EXPECT_THROW(r.readVector4(shortOne), Reader::exception) << "three floats in braces";
    }

    Reader r;
    r.initFromText("TRUE False");
    // Each variable starts with the opposite of the value in the text, so a read that stores
    // nothing fails the checks.
    bool a = false, b = true;
    r.readBool(a);
    r.readBool(b);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    EXPECT_EQ(r.getState(), 0u);
}

// An integer with text after its digits is refused where it stands, by
// every read that takes an integer, rather than read in part ("3.4e38" as 3);
// a whole integer still reads.
TEST(StructuredDataText, EveryIntegerReadTakesTheWholeToken)
{
    // Each row wraps one read in the same shape so that all of them can share the checks below.
    // Reads without a key argument step over "k" first; keyed ones take it themselves. The result
    // type is 64 bits wide, so signed and unsigned values both fit.
    const struct {
        const char* what;
        const char* message;
        std::function<std::int64_t(Reader&)> read; // the reader stands at "k"
    } reads[] = {
        {"readInt", "Integer expected", [](Reader& r) { r.nextToken(); int v = 0; r.readInt(v); return v; }},
        {"readOptionalInt", "Integer expected", [](Reader& r) { int v = 0; r.readOptionalInt("k", v); return v; }},
        {"readIntOr", "Integer expected", [](Reader& r) { return r.readIntOr("k", 0); }},
        {"readKeyedInt", "Integer expected", [](Reader& r) { return r.readKeyedInt("k"); }},
        {"readOptionalIntInRange", "Integer expected",
         [](Reader& r) { int v = 0; r.readOptionalIntInRange("k", -1000, 1000, v); return v; }},
        {"readLong", "Long expected", [](Reader& r) { r.nextToken(); std::int32_t v = 0; r.readLong(v); return v; }},
        {"readUnsignedLong", "Unsigned long expected",
         [](Reader& r) { std::uint32_t v = 0; r.readOptionalUnsignedLong("k", v); return v; }},
    };
    for (const auto& read : reads) {
        for (const std::string value : {"3.4e38", "-1e30", "1e3", "2e0", "2.0", "1.5", "7x"}) {
            SCOPED_TRACE(std::string(read.what) + " " + value);
            // At the value's line and column, not after the next token.
            const std::string text = "k " + value + "\nnext";
            EXPECT_EQ(errorOf(text, [&](Reader& r) { read.read(r); }),
                      at(1, int(value.size()) + 3, read.message));
            Reader r;
            r.initFromText(value.c_str());
            // Peeking follows the same whole-token rule, but answers false where a read would
            // raise an error.
            int peeked = 0;
            EXPECT_FALSE(r.peekInt(peeked));
        }
        // A fresh reader is needed, as the one above stands on a bad value. The check on "next"
        // proves that key and value were both taken, and nothing more.
        Reader r;
        r.initFromText("k 2 next");
        EXPECT_EQ(read.read(r), 2) << read.what;
        EXPECT_EQ(r.getToken(), "next") << read.what;
    }
}

TEST(StructuredDataText, EveryFloatReadIsFinite)
{
    // Refused at the value, through every read that takes a float.
    const auto readOne = [](Reader& r) {
        r.nextToken();
        float f;
        r.readFloat(f);
    };
    const auto optional = [](Reader& r) {
        r.nextToken();
        float f;
        r.readOptionalFloat("k", f);
    };
    const auto keyed = [](Reader& r) {
        r.nextToken();
        r.readKeyedFloat("k");
    };
    const auto vector = [](Reader& r) {
        r.nextToken();
        float v[3];
        r.readVector3(v);
    };
    // Not-a-number counts as no float at all, while infinity and values too large for a float are
    // out of range. 1e39 would fit a double, but the largest float is about 3.4e38. In a vector
    // the error points to the bad component: "nan" in "x { 1 nan 3 }" ends at column 9, so column
    // 10 is named.
    const struct {
        std::string_view text;
        std::function<void(Reader&)> op;
        std::string expected;
    } cases[] = {
        {"x nan y", readOne, at(1, 6, "Float expected")},
        {"x -NaN y", readOne, at(1, 7, "Float expected")},
        {"x inf y", readOne, at(1, 6, "Float out of range")},
        {"x -infinity y", readOne, at(1, 12, "Float out of range")},
        {"x 1e39 y", readOne, at(1, 7, "Float out of range")},
        {"x -3.5e38 y", readOne, at(1, 10, "Float out of range")},
        {"x 0x1p200 y", readOne, at(1, 10, "Float out of range")},
        {"x k nan", optional, at(1, 8, "Float expected")},
        {"x k inf", keyed, at(1, 8, "Float out of range")},
        {"x { 1 nan 3 }", vector, at(1, 10, "Float expected")},
        {"x 1 2\n1e39", vector, at(2, 5, "Float out of range")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.text, c.op), c.expected) << c.text;

    // The largest finite floats still read; a range read names its key.
    Reader r;
    r.initFromText("3.4e38 -3.4e38 k 1e39");
    float big = 0, small = 0, ranged = 0;
    r.readFloat(big);
    r.readFloat(small);
    EXPECT_EQ(big, 3.4e38f);
    EXPECT_EQ(small, -3.4e38f);
    // Even a range that reaches up to the largest float does not let 1e39 in.
    EXPECT_THROW(r.readOptionalFloatInRange("k", 0.0f, std::numeric_limits<float>::max(), ranged), Reader::exception);
    // With a range given, infinity is reported as outside that range under its key, and not with
    // the general message of a plain float read.
    EXPECT_EQ(errorOf("k inf", [](Reader& x) { x.readKeyedFloatInRange("k", 0.0f, 1.0f); }),
              at(1, 6, "Value of \"k\" out of range"));
    EXPECT_EQ(errorOf("k -1", [](Reader& x) { x.readKeyedFloatInRange("k", 0.0f, 1.0f); }),
              at(1, 5, "Value of \"k\" out of range"));
}

// A run of ranged floats, bare or braced: each one within the range reads,
// the first outside it is refused at itself, naming the key.
TEST(StructuredDataText, RangedFloatRunsRefuseEachValueAtItself)
{
    // The limits are the same for all cases, so only the text decides which value is the first bad
    // one.
    const auto three = [](Reader& r) {
        float v[3];
        r.readOptionalFloatsInRange("k", -10.0f, 10.0f, v, 3);
    };
    // The position shows which value stopped the run: in "k 1 2 11" the 11 fills columns 7 and 8,
    // so column 9 is named. Not-a-number fails the range check here, although a plain read calls
    // it no float. A word such as "x" is still reported as no float, and a fourth value in braces
    // is reported as unread data.
    const struct {
        std::string_view text;
        std::string expected;
    } cases[] = {
        {"k 1 2 11", at(1, 9, "Value of \"k\" out of range")},
        {"k { -11 2 3 }", at(1, 8, "Value of \"k\" out of range")},
        {"k 1\n10.001 3", at(2, 7, "Value of \"k\" out of range")},
        {"k 1 nan 3", at(1, 8, "Value of \"k\" out of range")},
        {"k 1 x 3", at(1, 6, "Float expected")},
        {"k { 1 2 3 4 }", at(1, 12, "Attempt to leave section before all data is read")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.text, three), c.expected) << c.text;

    Reader r;
    // The outer values equal the limits, which proves that both limits belong to the range.
    r.initFromText("k { -10 0 10 } other 1 2");
    float v[3] = {};
    EXPECT_TRUE(r.readOptionalFloatsInRange("k", -10.0f, 10.0f, v, 3));
    EXPECT_EQ(v[0], -10.0f);
    EXPECT_EQ(v[2], 10.0f);
    // Asks for two values after a run of three: the count is given by the caller, not by the text.
    EXPECT_FALSE(r.readOptionalFloatsInRange("k", -10.0f, 10.0f, v, 2)) << "another key";
    EXPECT_EQ(r.getToken(), "other");
    r.nextToken();
    // "pair" is not in the text. This read matches no key and starts at the current token, so the
    // reader has to be moved past "other" first.
    r.readFloatsInRange("pair", 1.0f, 2.0f, v, 2);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_TRUE(r.atSectionEnd());
}

TEST(StructuredDataText, ALeadingByteOrderMarkIsSkipped)
{
    // The three bytes that encode the mark in UTF-8.
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(tokens(bom + "weather { a 1 }"),
              (std::vector<Token>{{1, "weather"}, {2, "{"}, {1, "a"}, {1, "1"}, {0, "}"}}));
    // A text with nothing but the mark is the same as an empty one.
    EXPECT_EQ(tokens(bom), std::vector<Token>{});
    EXPECT_EQ(tokens(bom + "\r\n// note"), std::vector<Token>{});
    // Columns count from after the mark. A mark that starts a later word is
    // refused where it stands; inside a quoted text, or cut short, it is text.
    EXPECT_EQ(errorOf(bom + "Program", [](Reader& r) { r.expectKeyword("weather"); }),
              at(1, 8, "Expected \"weather\", got \"Program\""));
    const auto next = [](Reader& r) { r.nextToken(); };
    // The mark is in column 3 and that column itself is named, not the one after it.
    EXPECT_EQ(errorOf("a " + bom, next), at(1, 3, "Byte-order mark where the text does not start"));
    EXPECT_EQ(errorOf("a\r\n" + bom + "weather", next), at(2, 1, "Byte-order mark where the text does not start"));
    // Only one mark is skipped. The second is then at column 1, because the first takes up no
    // column, and it fails during setup.
    EXPECT_EQ(errorOf(bom + bom + "a"), at(1, 1, "Byte-order mark where the text does not start"));
    EXPECT_EQ(tokens("\"" + bom + "a\""), (std::vector<Token>{{1, bom + "a"}}));
    EXPECT_EQ(tokens("\xEF\xBB"), (std::vector<Token>{{1, "\xEF\xBB"}}));

    // Through a file too.
    testsupport::TempDir dir;
    // A mapped file reaches the reader by another constructor, so the mark has to be skipped on
    // that path as well.
    const std::string path = dir.write("weather.txt", bom + "weather clear");
    Brak::CRefPtr<JPlainMappedFile> file;
    JPlainMappedFile::open(file, path.c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
    Reader reader(file.get());
    EXPECT_EQ(reader.readKeyedString("weather"), "clear");
}

TEST(StructuredDataText, AWideTextIsRefusedNamingItsEncoding)
{
    using namespace std::string_literals;
    // The texts need the s suffix, since a plain literal turned into a string would stop at its
    // first zero byte. The UTF-32 little-endian mark starts with the two bytes of the UTF-16 one,
    // so the longer mark has to be recognised first. Without a mark, four bytes are needed: "w\0"
    // alone is read as ordinary text.
    const struct {
        std::string text;
        const char* encoding; // null: read as 8-bit text
    } cases[] = {
        // By the byte-order mark.
        {"\xFF\xFEw\0e\0"s, "UTF-16, little-endian"},
        {"\xFE\xFF\0w\0e"s, "UTF-16, big-endian"},
        {"\xFF\xFE\0\0w\0\0\0"s, "UTF-32, little-endian"},
        {"\0\0\xFE\xFF\0\0\0w"s, "UTF-32, big-endian"},
        {"\xFF\xFE"s, "UTF-16, little-endian"},
        // Without one, by the zero bytes around the first character.
        {"w\0e\0"s, "UTF-16, little-endian"},
        {"\0w\0e"s, "UTF-16, big-endian"},
        {"w\0\0\0"s, "UTF-32, little-endian"},
        {"\0\0\0w"s, "UTF-32, big-endian"},
        // After a UTF-8 mark, the text that follows it counts.
        {"\xEF\xBB\xBFw\0e\0"s, "UTF-16, little-endian"},
        // 8-bit texts: too short to tell, or a zero byte later on.
        {"w\0"s, nullptr},
        {"we\0\0"s, nullptr},
        {"\xFF\xFDx"s, nullptr},
    };
    for (const auto& c : cases) {
        // PrintToString shows the zero bytes as escapes, so a failing case can be told from the
        // others.
        SCOPED_TRACE(testing::PrintToString(c.text));
        // No operation is passed: the encoding is checked when the reader gets its text, before
        // any token is asked for.
        EXPECT_EQ(errorOf(c.text),
                  c.encoding ? at(1, 1, formatString("Text is %s: only 8-bit text is read", c.encoding)) : "");
    }

    // Through a file, the error names it.
    testsupport::TempDir dir;
    const std::string path = dir.write("wide.txt", "\xFF\xFEw\0e\0a\0"s);
    Brak::CRefPtr<JPlainMappedFile> file;
    JPlainMappedFile::open(file, path.c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
    try {
        Reader reader(file.get());
        ADD_FAILURE() << "no error";
    } catch (const Reader::exception& e) {
        EXPECT_EQ(std::string(e.what()), formatString("File \"%s\", line 1, column 1 - Text is UTF-16, little-endian: "
                                                      "only 8-bit text is read",
                                                      file->getName().c_str()));
    }
}

TEST(StructuredDataText, ATextPastTheSizeLimitIsRefusedWithItsName)
{
    // Locals are destroyed in reverse order, so the mapped files below are released before this
    // directory object.
    testsupport::TempDir dir;
    // Sparse files: their pages are never read.
    const auto sized = [&](const char* name, std::size_t size) {
        const std::string path = dir.write(name, "a ");
        // Growing the file fills it with zero bytes after "a ", so only the first token is
        // meaningful.
        std::filesystem::resize_file(path, size);
        Brak::CRefPtr<JPlainMappedFile> file;
        JPlainMappedFile::open(file, path.c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
        return file;
    };
    const auto limit = Reader::maxTextSize;
    // One byte past the limit is the smallest size that must fail.
    const auto over = sized("big.txt", limit + 1);
    try {
        Reader reader(over.get());
        ADD_FAILURE() << "no error";
    } catch (const Reader::exception& e) {
        // Put together by hand because at() writes an empty file name. The size in the message is
        // the real one in bytes.
        EXPECT_EQ(std::string(e.what()), "File \"" + over->getName() + "\", line 1, column 1 - Text of " +
                                             std::to_string(limit + 1) + " bytes is larger than 64 MB");
    }
    // The limit itself is allowed. This variable hides the at() helper for the rest of the test.
    const auto at = sized("limit.txt", limit);
    Reader reader(at.get());
    // Only the first token is checked; stepping further would lead into the zero bytes.
    EXPECT_EQ(reader.getState(), 1u);
    EXPECT_EQ(reader.getToken(), "a");
}

TEST(StructuredDataText, ALongTextGivesWayToAQuitRequest)
{
    // Makes about 1.5 MB of text with 300000 tokens, two per round, long enough for a pending
    // request to be noticed during the read.
    std::string text;
    for (int i = 0; i < 150000; ++i)
        text += "key 12345 ";
    const auto readAll = [&] {
        Reader r;
        r.init(text.data(), text.size());
        std::size_t count = 0;
        // The text has no braces, so the first section end is the end of the text.
        while (!r.atSectionEnd()) {
            r.nextToken();
            ++count;
        }
        return count;
    };
    EXPECT_EQ(readAll(), 300000u);
    // Must run on the thread that will read: a request interrupts reads on this thread only, as
    // the last part of the test shows.
    Brak::setTerminationThread();
    Brak::requestTermination();
    EXPECT_THROW(readAll(), Brak::CTerminationRequested);
    EXPECT_EQ(readAll(), 300000u) << "once per request";
    // The request was not used up by the exception; it is still there to be taken after a second,
    // complete read.
    EXPECT_TRUE(Brak::takeTerminationRequest());
    // Other threads read on.
    Brak::requestTermination();
    std::size_t elsewhere = 0;
    // The join comes before the count is looked at, so the two threads never use it at the same
    // time. An exception leaving the thread would end the whole test program.
    std::thread([&] { elsewhere = readAll(); }).join();
    EXPECT_EQ(elsewhere, 300000u);
    // Reading on the other thread did not take the request away either.
    EXPECT_TRUE(Brak::takeTerminationRequest());
}

TEST(StructuredDataText, SectionsAndOptionalReads)
{
    Reader r;
    r.initFromText("Header { A 1 f 2.5 name \"x y\" } // comment\n"
                   "skip { deep { more { } } tail 3 } v1 1 2 3 v2 { 4 5 } v3 { 6 7 8 } last yes");
    // A failed match must leave the reader on "Header", or the next call could not enter it. That
    // one ignores case and takes both the word and its brace.
    EXPECT_FALSE(r.enterSectionIf("other"));
    EXPECT_TRUE(r.enterSectionIf("header"));
    EXPECT_EQ(r.readIntOr("a", 9), 1);
    EXPECT_EQ(r.readIntOr("a", 9), 9); // "f" is not "a": nothing consumed
    float f = 0;
    EXPECT_TRUE(r.readOptionalFloat("F", f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(r.readStringOr("name", "none"), "x y");
    // At the section end every optional read leaves the reader on "}".
    EXPECT_EQ(r.readStringOr("name", "none"), "none");
    // A brace is never compared as a key, even when the caller asks for exactly that character.
    EXPECT_FALSE(r.readBoolOr("}", false));
    EXPECT_FALSE(r.enterSectionIf("}"));
    EXPECT_EQ(r.getToken(), "}");
    r.leaveSection();

    r.expectKeyword("skip");
    r.enterSection();
    // Passes over nested sections of any depth here and stops on the closing brace of the current
    // one. It does not step over that brace, so leaveSection is still needed.
    r.skipToSectionEnd();
    EXPECT_EQ(r.getState(), 0u);
    EXPECT_EQ(r.getToken(), "}");
    r.leaveSection();

    // One array serves all three reads, so each check looks only at the components its own read
    // has written.
    float v[3] = {};
    r.expectKeyword("v1");
    r.readVector3(v);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{1, 2, 3}));
    r.expectKeyword("v2");
    // Reads the braced pair and takes its closing brace, or "v3" would not be the next word.
    r.readVector2(v);
    EXPECT_EQ(std::vector<float>(v, v + 2), (std::vector<float>{4, 5}));
    r.expectKeyword("v3");
    r.readVector3(v);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{6, 7, 8}));
    EXPECT_EQ(r.readKeyedString("LAST"), "yes");
    EXPECT_EQ(r.getState(), 0u);
    // At the end of the text the fallback comes back, and its 0 counts as false here.
    EXPECT_FALSE(r.readIntOr("x", 0));
    EXPECT_FALSE(r.enterSectionIf("x"));
}

TEST(StructuredDataText, ErrorsNameTheSourceBlock)
{
    testsupport::TempDir dir;
    const std::string path = dir.write("settings.txt", "key");
    Brak::CRefPtr<JPlainMappedFile> file;
    JPlainMappedFile::open(file, path.c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
    {
        Reader reader(file.get(), true);
        try {
            // "key" is the last word, so the column named is the one after the end of the text.
            reader.expectKeyword("other");
        } catch (const Reader::exception& e) {
            EXPECT_EQ(std::string(e.what()), "File \"" + path + "\", line 1, column 4 - Expected \"other\", got \"key\"");
        }
    }
    // A block in memory is another source the reader accepts, with no file behind it.
    Brak::CRefPtr<JMemoryStreamBlock> memory = new JMemoryStreamBlock;
    *memory << "a b";
    Reader fromMemory(memory.get());
    EXPECT_EQ(fromMemory.readString(), "a");
    // A null block counts as an empty text: the reader stands at the end at once and raises
    // nothing.
    Reader empty(nullptr);
    EXPECT_EQ(empty.getState(), 0u);
}

TEST(StructuredDataText, QuotedTextInErrorsIsCutToTwoHundredCharacters)
{
    // A text of exactly the limit must come back whole; only a longer one is cut.
    const std::string limit(quotedTextLimit, 'y');
    const std::string huge(2 * 1024 * 1024, 'x');
    // The three dots are added after the full number of characters, so a cut text is slightly
    // longer than the limit.
    const std::string cut = std::string(quotedTextLimit, 'x') + "...";
    EXPECT_EQ(quotedToken(limit), limit);
    EXPECT_EQ(quotedToken(huge), cut);
    // Each quoted run on its own; text outside quotes stays whole.
    EXPECT_EQ(capQuotedRuns("a \"" + huge + "\" b \"" + limit + "\" c " + huge),
              "a \"" + cut + "\" b \"" + limit + "\" c " + huge);
    // A run whose closing quote is missing is cut as well, and no quote is added at its end.
    EXPECT_EQ(capQuotedRuns("open \"" + huge), "open \"" + cut);
    EXPECT_EQ(capQuotedRuns("\"\""), "\"\"");
    // The reader's own message quoting a 2 MB token.
    const std::string error = errorOf("{ " + huge + " }", [](Reader& r) { r.enterSection(); r.expectKeyword("key"); });
    // The column still counts every character of the token: two for the brace and space, then its
    // whole length, then one to stand after it. Only the quoted copy in the message is shortened.
    EXPECT_EQ(error, at(1, 2 + huge.size() + 1, "Expected \"key\", got \"" + cut + "\""));
}

TEST(StructuredDataText, FormatStringHasNoLengthLimit)
{
    // Long enough to overrun a fixed buffer of a few thousand characters, with a number after it
    // to prove that the tail survives.
    const std::string big(5000, 'x');
    EXPECT_EQ(formatString("%s-%d", big.c_str(), 42), big + "-42");
    EXPECT_EQ(formatString("%s", ""), "");
}

} // namespace
