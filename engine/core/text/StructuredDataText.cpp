/*
 * Splits 8-bit text into words, quoted strings and braces, and hands them out as typed values. The
 * reader stays one token ahead: init loads the first token, the read methods examine it, and
 * takeValue passes it on while nextToken loads the following one. The state tells a value, an
 * opening brace and an end apart, while depth and openings follow the open sections, so sections
 * must be entered and left in step with the braces. Errors are thrown as exceptions that carry the
 * file name, line and column.
 */
#include "engine/core/text/StructuredDataText.h"

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/text/FormatString.h"
#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

// Tokens read between two looks at a quit request from outside: a caller
// that does much with each still gives way promptly.
constexpr std::uint32_t terminationCheckTokens = 256;

// Character classes of the tokenizer.
enum : std::uint8_t { plain = 0, space = 1, lineEnd = 2, brace = 3, slash = 4, quote = 5, backslash = 6 };

// Bytes not set here stay 0, which is plain, so letters, digits and bytes from 0x80 up belong to
// words.
constexpr std::array<std::uint8_t, 256> makeClasses()
{
    std::array<std::uint8_t, 256> t{};
    t[' '] = space;
    t['\t'] = space;
    t['\r'] = lineEnd;
    t['\n'] = lineEnd;
    t['{'] = brace;
    t['}'] = brace;
    t['/'] = slash;
    t['"'] = quote;
    t['\\'] = backslash;
    return t;
}
constexpr std::array<std::uint8_t, 256> classes = makeClasses();

// char may be signed, so without the cast a byte such as 0xE9 would index before the table.
std::uint8_t classOf(char c) { return classes[static_cast<unsigned char>(c)]; }

// Escape letter -> character; -1 where the letter is no escape.
constexpr std::array<int, 256> makeEscapes()
{
    std::array<int, 256> t{};
    // Zero can't mark a missing escape, because \0 really translates to the zero character.
    for (auto& v : t)
        v = -1;
    t['r'] = '\r';
    t['n'] = '\n';
    t['\\'] = '\\';
    t['"'] = '"';
    t['0'] = '\0';
    return t;
}
constexpr std::array<int, 256> escapes = makeEscapes();

// Folds ASCII letters only, so keyword matching does not depend on the C locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Vertical tab and form feed count as blanks here, though the tokenizer treats them as plain
// characters. Together with quoted strings this means a number token can hold blanks around its
// digits, as in " 12 ".
bool isScanSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Leading blanks and a sign, as the C conversions take them.
const char* skipBlanksAndSign(const char* p, const char* e, bool& negative)
{
    while (p < e && isScanSpace(*p))
        ++p;
    negative = false;
    if (p < e && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    return p;
}

enum class IntParse { ok, noInteger, outOfRange, notWhole };

// Whether only blanks follow p: a number must be the whole token.
bool onlyBlanksFrom(const char* p, const char* e)
{
    while (p < e && isScanSpace(*p))
        ++p;
    return p == e;
}

// The sign and magnitude of a "%i" number: decimal, 0x hexadecimal or
// leading-0 octal; noInteger when no digits convert, outOfRange when the
// magnitude passes 64 bits, notWhole when other text follows the digits
// ("3.4e38", "2.0", "08"). base tells which form it was.
IntParse parseSignedMagnitude(std::string_view text, bool& negative, std::uint64_t& magnitude, int& base)
{
    const char* e = text.data() + text.size();
    const char* p = skipBlanksAndSign(text.data(), e, negative);
    base = 10;
    if (p < e && *p == '0') {
        base = 8;
        // The prefix counts only with a hex digit after it. "0x1F" goes on from "1F" in base 16
        // and gives 31; a bare "0x" stays octal, reads as 0 and stops at the x, so it is notWhole.
        if (e - p > 2 && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
            base = 16;
            p += 2;
        }
    }
    magnitude = 0;
    // from_chars takes no sign for an unsigned type, so a second sign, as in "--5", converts
    // nothing.
    const auto result = std::from_chars(p, e, magnitude, base);
    if (result.ptr == p)
        return IntParse::noInteger;
    // Tested before overflow, since from_chars passes over the whole run of digits even when they
    // overflow: a 30-digit number followed by ".5" is notWhole, not outOfRange.
    if (!onlyBlanksFrom(result.ptr, e))
        return IntParse::notWhole;
    return result.ec == std::errc() ? IntParse::ok : IntParse::outOfRange;
}

bool parseSignedMagnitude(std::string_view text, bool& negative, std::uint64_t& magnitude)
{
    int base = 10;
    return parseSignedMagnitude(text, negative, magnitude, base) == IntParse::ok;
}

// "%i": a hexadecimal or octal value that fits in 32 bits is taken as its
// bit pattern ("0xFFFFFFFF" is -1); a decimal one must fit the signed
// range. Anything larger is out of range rather than wrapped.
IntParse parseIntChecked(std::string_view text, int& out)
{
    bool negative;
    std::uint64_t magnitude;
    int base = 10;
    if (const IntParse parsed = parseSignedMagnitude(text, negative, magnitude, base); parsed != IntParse::ok)
        return parsed;
    // The limit depends on the form: "4294967295" is out of range, "0xFFFFFFFF" passes and becomes
    // -1, and a negative number in any base may reach 0x80000000, the magnitude of the smallest
    // int.
    const std::uint64_t limit = negative ? 0x80000000ull : base == 10 ? 0x7FFFFFFFull : 0xFFFFFFFFull;
    if (magnitude > limit)
        return IntParse::outOfRange;
    const auto bits = static_cast<std::uint32_t>(magnitude);
    // Negating as unsigned avoids overflow: for "-2147483648", 0 - 0x80000000 wraps to 0x80000000,
    // the bits of the smallest int.
    out = static_cast<int>(negative ? 0u - bits : bits);
    return IntParse::ok;
}

bool parseInt(std::string_view text, int& out) { return parseIntChecked(text, out) == IntParse::ok; }

// "%li" with a 32-bit long: the same forms, within the signed range.
bool parseLong(std::string_view text, std::int32_t& out)
{
    bool negative;
    std::uint64_t magnitude;
    if (!parseSignedMagnitude(text, negative, magnitude))
        return false;
    // No bit patterns here, unlike parseIntChecked: "0xFFFFFFFF" is refused.
    if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return false;
    const auto value = static_cast<std::int64_t>(magnitude);
    out = static_cast<std::int32_t>(negative ? -value : value);
    return true;
}

// "%lu" with 32 bits: decimal only. A leading minus negates the value in
// 32 bits, as the C conversion does ("-1" is 0xFFFFFFFF); a magnitude past
// 32 bits, or text after the digits, is refused.
bool parseUnsigned(std::string_view text, std::uint32_t& out)
{
    const char* e = text.data() + text.size();
    bool negative;
    const char* p = skipBlanksAndSign(text.data(), e, negative);
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(p, e, magnitude, 10);
    // Hexadecimal is refused here: "0x10" converts its 0 and leaves "x10" behind.
    if (result.ptr == p || result.ec != std::errc() || magnitude > 0xFFFFFFFFull || !onlyBlanksFrom(result.ptr, e))
        return false;
    const auto bits = static_cast<std::uint32_t>(magnitude);
    out = negative ? 0u - bits : bits;
    return true;
}

// Whether text starts with the digits of an integer but does not end with
// them ("3.4e38", "-1e30", "2.0"): such a number is refused where it stands,
// not taken in part. decimalOnly for the unsigned form.
bool isPartNumber(std::string_view text, bool decimalOnly)
{
    bool negative;
    if (decimalOnly) {
        const char* e = text.data() + text.size();
        const char* p = skipBlanksAndSign(text.data(), e, negative);
        std::uint64_t magnitude = 0;
        const auto result = std::from_chars(p, e, magnitude, 10);
        return result.ptr != p && !onlyBlanksFrom(result.ptr, e);
    }
    std::uint64_t magnitude;
    int base = 10;
    return parseSignedMagnitude(text, negative, magnitude, base) == IntParse::notWhole;
}

// "%f": trailing text ignored. value must hold text with its terminator.
bool parseFloat(const std::string& value, float& out)
{
    const char* e = value.data() + value.size();
    const char* p = value.data();
    while (p < e && isScanSpace(*p))
        ++p;
    const char* start = p;
    // from_chars refuses a plus sign, so it is skipped by hand; the next test keeps "+-1" from
    // passing as -1.
    if (p < e && *p == '+')
        ++p;
    if (p < e && *p == '-' && p != start)
        return false;
    const char* digits = p < e && *p == '-' ? p + 1 : p;
    // from_chars in general format would read "0x10" as 0 and stop at the x, so hexadecimal goes
    // to strtof.
    const bool hex = e - digits > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (!hex) {
        const auto result = std::from_chars(p, e, out, std::chars_format::general);
        if (result.ec == std::errc())
            return true;
        // Out of range goes on to strtof, which turns "1e99" into infinity, refused later by
        // readFloat, and a tiny number into zero or a value near it.
        if (result.ec != std::errc::result_out_of_range)
            return false;
    }
    // Hexadecimal and out-of-range numbers: rare, so the C library does it.
    char* stop = nullptr;
    const float v = std::strtof(start, &stop);
    if (stop == start)
        return false;
    out = v;
    return true;
}

// The wide encoding a text starts in, by its byte-order mark or, without
// one, by the zero bytes around its first character; null for 8-bit text.
const char* wideEncodingOf(const char* data, std::size_t size)
{
    const auto at = [data](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    // The 32-bit marks are tested first: the little-endian one, FF FE 00 00, begins with the
    // 16-bit mark FF FE.
    if (size >= 4 && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0)
        return "UTF-32, little-endian";
    if (size >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF)
        return "UTF-32, big-endian";
    if (size >= 2 && at(0) == 0xFF && at(1) == 0xFE)
        return "UTF-16, little-endian";
    if (size >= 2 && at(0) == 0xFE && at(1) == 0xFF)
        return "UTF-16, big-endian";
    // Without a mark it takes four bytes to judge: 41 00 00 00 is one 32-bit character, 41 00 42
    // 00 two 16-bit ones.
    if (size < 4)
        return nullptr;
    if (at(0) != 0 && at(1) == 0 && at(2) == 0 && at(3) == 0)
        return "UTF-32, little-endian";
    if (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) != 0)
        return "UTF-32, big-endian";
    if (at(0) != 0 && at(1) == 0 && at(2) != 0 && at(3) == 0)
        return "UTF-16, little-endian";
    if (at(0) == 0 && at(1) != 0 && at(2) == 0 && at(3) != 0)
        return "UTF-16, big-endian";
    return nullptr;
}

bool isUtf8Mark(const char* p, const char* end)
{
    return end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0;
}

} // namespace

// Quoted runs are cut before control bytes are escaped, so the limit counts bytes of the text and
// no \xNN is cut in half.
CStructuredDataText::exception::exception(const std::string& fileName, std::uint32_t line, std::uint32_t column,
                                          const std::string& message)
    : text(formatString("File \"%s\", line %u, column %u - %s", platform::printableText(fileName).c_str(), line,
                        column, platform::printableText(capQuotedRuns(message)).c_str()))
{
}

CStructuredDataText::CStructuredDataText() = default;

// The text is read in place, so the block must stay mapped while tokens are read. A null block
// gives an empty text rather than an error.
CStructuredDataText::CStructuredDataText(JMappedMemory* block, bool unmap) : source(block), unmapOnClose(unmap)
{
    if (source) {
        // Refused before its pages are touched.
        checkSize(source->getSize());
        init(reinterpret_cast<const char*>(source->getData()), source->getSize());
    } else {
        init(nullptr, 0);
    }
}

CStructuredDataText::~CStructuredDataText()
{
    if (source && unmapOnClose) {
        // An exception leaving a destructor would end the program, so a failed unmap is dropped.
        try {
            source->unmap();
        } catch (const std::exception&) {
        }
    }
}

// The text is not copied and must outlive the reading. With no source, errors carry an empty file
// name; a null text reads as empty.
void CStructuredDataText::initFromText(const char* text)
{
    source = nullptr;
    unmapOnClose = false;
    init(text, text ? std::strlen(text) : 0);
}

void CStructuredDataText::checkSize(std::size_t size) const
{
    if (size > maxTextSize)
        fail(formatString("Text of %zu bytes is larger than %zu MB", size, maxTextSize >> 20));
}

// Starts over on new text, keeping nothing of the old position. Null data leaves current equal to
// end, so the reader stands at the end at once and reading a value fails.
void CStructuredDataText::init(const char* data, std::size_t size)
{
    current = data;
    end = data ? data + size : data;
    column = line = depth = 0;
    tokenStart = {};
    openings.clear();
    afterCR = false;
    token.clear();
    checkSize(data ? size : 0);
    // A UTF-8 byte-order mark before the text is no part of it; a text in
    // a wide encoding is refused before its bytes pass for words.
    if (current && isUtf8Mark(current, end))
        current += 3;
    if (const char* wide = current ? wideEncodingOf(current, std::size_t(end - current)) : nullptr)
        fail(formatString("Text is %s: only 8-bit text is read", wide));
    tokensToTerminationCheck = terminationCheckTokens;
    if (current == end) {
        state = sectionEnd;
        return;
    }
    // nextToken refuses to go on from sectionEnd, so a state left by an earlier text is replaced
    // first.
    state = dataElement;
    nextToken();
}

// Gives an empty reader that reports errors at the place where another one stands. unmapOnClose
// stays off, so closing this reader leaves the shared block mapped.
void CStructuredDataText::initEmptyAt(const CStructuredDataText& at)
{
    source = at.source;
    unmapOnClose = false;
    init(nullptr, 0);
    // Set after init, which zeroes both.
    line = at.line;
    column = at.column;
}

void CStructuredDataText::fail(const std::string& message) const { failAt({line, column}, message); }

void CStructuredDataText::failAt(CPosition at, const std::string& message) const
{
    // Positions count from zero inside and from one in messages.
    throw exception(source ? source->getName() : std::string(), at.line + 1, at.column + 1, message);
}

// Must run while the "{" is still the current token, since its tokenStart is remembered for the
// "Unmatched {" error.
void CStructuredDataText::openSection()
{
    ++depth;
    openings.push_back(tokenStart);
}

void CStructuredDataText::closeSection()
{
    --depth;
    if (!openings.empty())
        openings.pop_back();
}

// Takes one character and keeps the position. "\r\n" counts as one line: "\r" moves to the next
// line and sets afterCR, so the "\n" after it adds none. A lone "\r" or "\n" counts one.
void CStructuredDataText::advance()
{
    if (current >= end)
        fail("Attempt to read character past the end of text");
    const char c = *current++;
    if (c == '\r') {
        ++line;
        column = 0;
        afterCR = true;
    } else if (c == '\n') {
        if (!afterCR) {
            ++line;
            column = 0;
        }
        afterCR = false;
    } else {
        ++column;
        afterCR = false;
    }
}

bool CStructuredDataText::isToken(std::string_view key) const { return equalNoCase(token, key); }

void CStructuredDataText::skipBlockComment()
{
    const CPosition start{line, column};
    advance(); // '/'
    advance(); // '*'
    // The '*' of the opening cannot close the comment.
    while (current < end) {
        if (*current == '*' && end - current >= 2 && current[1] == '/') {
            advance();
            advance();
            return;
        }
        advance();
    }
    failAt(start, "File unexpectedly ended while parsing comment");
}

// Loads the next token into token, state and tokenStart. It refuses to go past a section end, so
// leaveSection and the other methods that close a section set state to dataElement before calling
// it.
void CStructuredDataText::nextToken()
{
    token.clear();
    if (atSectionEnd())
        fail("Attempt to read element past the end of text");
    if (--tokensToTerminationCheck == 0) {
        // A long text gives way to a quit from outside.
        tokensToTerminationCheck = terminationCheckTokens;
        // While an exception is unwinding the look is skipped, since a second one leaving a
        // destructor would end the program.
        if (std::uncaught_exceptions() == 0)
            Brak::checkTermination();
    }

    // Blanks and comments may alternate, so the loop runs until neither is next.
    for (;;) {
        while (current < end) {
            const std::uint8_t kind = classOf(*current);
            if (kind == space) {
                ++current;
                ++column;
                afterCR = false;
            } else if (kind == lineEnd) {
                advance();
            } else {
                break;
            }
        }
        if (current < end && *current == '/' && end - current >= 2) {
            if (current[1] == '/') {
                // To the line end, which the whitespace loop then counts.
                const char* p = current + 2;
                while (p < end && classOf(*p) != lineEnd)
                    ++p;
                column += static_cast<std::uint32_t>(p - current);
                afterCR = false;
                current = p;
                continue;
            }
            if (current[1] == '*') {
                skipBlockComment();
                continue;
            }
        }
        break;
    }

    tokenStart = {line, column};
    if (current == end) {
        // Reported at the "{" of the innermost section left open.
        if (depth != 0)
            failAt(openings.empty() ? tokenStart : openings.back(), "Unmatched {");
        // With depth 0, sectionEnd means the end of the text; a "}" gives the same state, but at a
        // depth of 1 or more.
        state = sectionEnd;
        return;
    }

    const char first = *current;
    if (first == '"') {
        readQuoted();
        // A quoted string is data whatever it holds, so "{" in quotes does not open a section, and
        // "12" in quotes can be read as a number.
        state = dataElement;
        return;
    }
    // A byte-order mark belongs before the text, not between its words.
    if (isUtf8Mark(current, end))
        fail("Byte-order mark where the text does not start");
    advance();
    if (first == '}') {
        token.assign(1, '}');
        if (depth == 0)
            fail("Unmatched }");
        state = sectionEnd;
        return;
    }
    if (first == '{') {
        token.assign(1, '{');
        state = sectionStart;
        return;
    }
    // A bare word: up to whitespace, a brace or the start of a comment.
    const char* p = current;
    while (p < end) {
        const std::uint8_t kind = classOf(*p);
        if (kind == space || kind == lineEnd || kind == brace)
            break;
        // A slash ends the word only before another slash or a star: "a/b" is one word, while
        // "a//b" is "a" and a comment. A quote inside a word does not end it.
        if (kind == slash && end - p >= 2 && (p[1] == '/' || p[1] == '*'))
            break;
        ++p;
    }
    token.assign(current - 1, p);
    column += static_cast<std::uint32_t>(p - current);
    current = p;
    state = dataElement;
}

// Leaves the text between the quotes in token, with escapes translated. Line breaks are kept as
// they stand, and advance counts them.
void CStructuredDataText::readQuoted()
{
    const CPosition start{line, column};
    advance(); // the opening quote
    if (current == end)
        fail("Opening quote at the end of text");
    if (*current == '"') {
        advance();
        return;
    }
    for (;;) {
        // A run of plain characters on one line goes in at once.
        const char* p = current;
        while (p < end) {
            const std::uint8_t kind = classOf(*p);
            if (kind == quote || kind == backslash || kind == lineEnd)
                break;
            ++p;
        }
        if (p != current) {
            token.append(current, p);
            column += static_cast<std::uint32_t>(p - current);
            afterCR = false;
            current = p;
        }
        if (current == end)
            failAt(start, "File terminated unexpectedly while parsing a quoted string");
        const char c = *current;
        if (c == '"') {
            advance();
            return;
        }
        if (c == '\\') {
            advance();
            if (current == end)
                failAt(start, "File terminated unexpectedly while parsing a quoted string");
            const char letter = *current;
            advance();
            const int translated = escapes[static_cast<unsigned char>(letter)];
            if (translated < 0)
                fail(formatString("Invalid metacharacter \"\\%c\"", letter));
            token.push_back(static_cast<char>(translated));
        } else {
            token.push_back(c);
            advance();
        }
    }
}

// Hands over the current token and loads the next, so an error in the following token is thrown
// here. The view points into value and holds until the next takeValue.
std::string_view CStructuredDataText::takeValue()
{
    if (atSectionStart())
        fail("Opening section while data is expected");
    value.swap(token);
    nextToken();
    return value;
}

std::string CStructuredDataText::readString() { return std::string(takeValue()); }

void CStructuredDataText::readStringInto(std::string& out) { out = takeValue(); }

void CStructuredDataText::readBool(bool& out)
{
    const std::string_view text = takeValue();
    if (equalNoCase(text, "true"))
        out = true;
    else if (equalNoCase(text, "false"))
        out = false;
    else
        fail("Boolean expected");
}

void CStructuredDataText::readInt(int& out)
{
    // After takeValue the position is past the following token, so this check comes first to
    // report the error at the number.
    if (atDataElement() && isPartNumber(token, false))
        fail("Integer expected"); // at the value
    switch (parseIntChecked(takeValue(), out)) {
    case IntParse::ok: return;
    // fail throws, so this case does not run on into the next.
    case IntParse::outOfRange: fail("Integer out of range");
    case IntParse::noInteger:
    case IntParse::notWhole: break;
    }
    fail("Integer expected");
}

// Looks without consuming, and out changes only when the whole token is an integer in range.
bool CStructuredDataText::peekInt(int& out) const { return atDataElement() && parseInt(token, out); }

void CStructuredDataText::readUnsignedLong(std::uint32_t& out)
{
    if (atDataElement() && isPartNumber(token, true))
        fail("Unsigned long expected"); // at the value
    if (!parseUnsigned(takeValue(), out))
        fail("Unsigned long expected");
}

void CStructuredDataText::readLong(std::int32_t& out)
{
    if (atDataElement() && isPartNumber(token, false))
        fail("Long expected"); // at the value
    if (!parseLong(takeValue(), out))
        fail("Long expected");
}

// The token is parsed twice: here to check it while the position is still at it, then by readInt,
// which consumes it or reports a brace or an end. out is set only once both succeed.
void CStructuredDataText::readIntInRange(const char* what, int low, int high, int& out)
{
    int value = 0;
    if (atDataElement()) {
        // Refused at the value itself.
        const IntParse parsed = parseIntChecked(token, value);
        if (parsed == IntParse::noInteger || parsed == IntParse::notWhole)
            fail("Integer expected");
        if (parsed == IntParse::outOfRange || value < low || value > high)
            fail(formatString("Value of \"%s\" out of range", what));
    }
    readInt(value);
    out = value;
}

void CStructuredDataText::readFloatInRange(const char* what, float low, float high, float& out)
{
    float value = 0.0f;
    if (atDataElement()) {
        // Refused at the value itself.
        if (!parseFloat(token, value))
            fail("Float expected");
        // Written as a negated test so that NaN, which fails both comparisons, is refused too.
        if (!(value >= low && value <= high))
            fail(formatString("Value of \"%s\" out of range", what));
    }
    readFloat(value);
    out = value;
}

bool CStructuredDataText::readOptionalIntInRange(const char* key, int low, int high, int& out)
{
    if (!optionalKey(key))
        return false;
    readIntInRange(key, low, high, out);
    return true;
}

bool CStructuredDataText::readOptionalFloatInRange(const char* key, float low, float high, float& out)
{
    if (!optionalKey(key))
        return false;
    readFloatInRange(key, low, high, out);
    return true;
}

void CStructuredDataText::readFloat(float& out)
{
    if (atSectionStart())
        fail("Opening section while data is expected");
    float read = 0.0f;
    const bool parsed = parseFloat(token, read);
    if (parsed && !std::isfinite(read))
        fail(std::isnan(read) ? "Float expected" : "Float out of range"); // at the value
    // Moves on before failing on a bad word: at a section end this call throws first, so the error
    // speaks of reading past the end, not of a missing float.
    takeValue();
    if (!parsed)
        fail("Float expected");
    out = read;
}

std::string CStructuredDataText::getPlace() const
{
    return formatString("File \"%s\", line %u", getFileName().c_str(), getLine());
}

// Takes count numbers bare or in braces: for three, "1 2 3" and "{ 1 2 3 }" read alike. Inside
// braces a fourth number is an error; without them it is left for the next read. With what null,
// no range applies. A failure may leave the earlier elements of out already written.
void CStructuredDataText::readVectorInto(float* out, std::size_t count, const char* what, float low, float high)
{
    const bool braced = atSectionStart();
    if (braced) {
        openSection();
        nextToken();
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (what)
            readFloatInRange(what, low, high, out[i]);
        else
            readFloat(out[i]);
    }
    if (braced) {
        if (!atSectionEnd())
            fail("Attempt to leave section before all data is read");
        closeSection();
        state = dataElement;
        nextToken();
    }
}

void CStructuredDataText::readVector3(float out[3]) { readVectorInto(out, 3); }

void CStructuredDataText::readVector2(float out[2]) { readVectorInto(out, 2); }

void CStructuredDataText::readVector4(float out[4]) { readVectorInto(out, 4); }

void CStructuredDataText::readMatrix(float out[16]) { readVectorInto(out, 16); }

void CStructuredDataText::readFloatsInRange(const char* what, float low, float high, float* out, std::size_t count)
{
    readVectorInto(out, count, what, low, high);
}

void CStructuredDataText::enterSection()
{
    if (!atSectionStart())
        fail("Section is expected");
    // Counted before the next token is read: in "{}" that token is "}", which nextToken would call
    // unmatched at depth 0.
    openSection();
    nextToken();
}

void CStructuredDataText::leaveSection()
{
    if (!atSectionEnd())
        fail("Attempt to leave section before all data is read");
    if (depth == 0) // at the end of the text, not at a "}"
        fail("Attempt to read element past the end of text");
    // Counted before reading on: if the text ends here, nextToken would otherwise still find depth
    // above 0 and report an unmatched "{".
    closeSection();
    // Without this, nextToken would refuse to leave the section end.
    state = dataElement;
    nextToken();
}

void CStructuredDataText::expectKeyword(const char* keyword)
{
    if (!isToken(keyword))
        fail(formatString("Expected \"%s\", got \"%s\"", keyword, token.c_str()));
    nextToken();
}

// Returns false with nothing consumed if the key is not next. Once it matches, a "{" must follow,
// or enterSection fails.
bool CStructuredDataText::enterSectionIf(const char* key)
{
    if (atSectionEnd() || !isToken(key))
        return false;
    nextToken();
    enterSection();
    return true;
}

std::string CStructuredDataText::readKeyedString(const char* key)
{
    expectKeyword(key);
    return readString();
}

float CStructuredDataText::readKeyedFloat(const char* key)
{
    expectKeyword(key);
    float value = 0.0f;
    readFloat(value);
    return value;
}

float CStructuredDataText::readKeyedFloatInRange(const char* key, float low, float high)
{
    expectKeyword(key);
    float value = 0.0f;
    readFloatInRange(key, low, high, value);
    return value;
}

int CStructuredDataText::readKeyedInt(const char* key)
{
    expectKeyword(key);
    int value = 0;
    readInt(value);
    return value;
}

bool CStructuredDataText::readKeyedBool(const char* key)
{
    expectKeyword(key);
    bool value = false;
    readBool(value);
    return value;
}

// Skips what is left of the current section, nested ones included, and stops on its "}" without
// consuming it, so leaveSection can follow. Entered at depth 1, "a { b } c }" goes to depth 2 at
// "{", back to 1 at the inner "}", and stops at the last one.
void CStructuredDataText::skipToSectionEnd()
{
    const std::uint32_t start = depth;
    while (!atSectionEnd() || depth > start) {
        if (atSectionStart()) {
            openSection();
        } else if (atSectionEnd()) {
            closeSection();
            state = dataElement;
        }
        nextToken();
    }
}

// Looks at the current token only, so optional keys must be asked for in the order the text has
// them, or in a loop. A mismatch consumes nothing.
bool CStructuredDataText::optionalKey(const char* key)
{
    if (atSectionEnd() || !isToken(key))
        return false;
    nextToken();
    return true;
}

// out is left as it was when the key is absent, which readStringOr relies on to return its
// fallback.
bool CStructuredDataText::readOptionalString(const char* key, std::string& out)
{
    if (!optionalKey(key))
        return false;
    readStringInto(out);
    return true;
}

bool CStructuredDataText::readOptionalBool(const char* key, bool& out)
{
    if (!optionalKey(key))
        return false;
    readBool(out);
    return true;
}

bool CStructuredDataText::readOptionalInt(const char* key, int& out)
{
    if (!optionalKey(key))
        return false;
    readInt(out);
    return true;
}

bool CStructuredDataText::readOptionalFloat(const char* key, float& out)
{
    if (!optionalKey(key))
        return false;
    readFloat(out);
    return true;
}

bool CStructuredDataText::readOptionalUnsignedLong(const char* key, std::uint32_t& out)
{
    if (!optionalKey(key))
        return false;
    readUnsignedLong(out);
    return true;
}

bool CStructuredDataText::readOptionalVector3(const char* key, Brak::CVector3<float>& out)
{
    if (!optionalKey(key))
        return false;
    // Read into a local first, so out keeps its old value if a number fails.
    float v[3];
    readVector3(v);
    out = Brak::CVector3<float>(v[0], v[1], v[2]);
    return true;
}

bool CStructuredDataText::readOptionalVector2(const char* key, D3DXVECTOR2& out)
{
    if (!optionalKey(key))
        return false;
    float v[2];
    readVector2(v);
    out = D3DXVECTOR2(v[0], v[1]);
    return true;
}

bool CStructuredDataText::readOptionalMatrix(const char* key, float out[16])
{
    if (!optionalKey(key))
        return false;
    // Reads straight into out: if a later number fails, the earlier ones have been replaced.
    readMatrix(out);
    return true;
}

bool CStructuredDataText::readOptionalFloatsInRange(const char* key, float low, float high, float* out,
                                                    std::size_t count)
{
    if (!optionalKey(key))
        return false;
    readFloatsInRange(key, low, high, out, count);
    return true;
}

bool CStructuredDataText::readBoolOr(const char* key, bool fallback)
{
    // fallback is the target as well: an absent key leaves it alone, a present one overwrites it.
    // A present key with a bad value still throws.
    readOptionalBool(key, fallback);
    return fallback;
}

int CStructuredDataText::readIntOr(const char* key, int fallback)
{
    readOptionalInt(key, fallback);
    return fallback;
}

float CStructuredDataText::readFloatOr(const char* key, float fallback)
{
    readOptionalFloat(key, fallback);
    return fallback;
}

std::string CStructuredDataText::readStringOr(const char* key, const std::string& fallback)
{
    std::string out = fallback;
    readOptionalString(key, out);
    return out;
}
