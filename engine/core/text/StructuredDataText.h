// CStructuredDataText: the pull parser of the engine's description files.
//
// The text is a run of tokens: "{" opens a section, "}" closes it, a quoted
// string ("..." with the escapes \r \n \\ \" \0) or a bare word. Whitespace
// is space, TAB, CR and LF; comments are "//" to the end of the line and
// "/*" to "*/". A bare word ends before whitespace, a brace or a comment; a
// '/' that starts no comment, and a '"' after its first character, belong
// to it. A key and its value are consecutive tokens; a section is a key and
// a braced block.
//
// The reader walks the bytes in place and holds one token; the caller
// decides what each key means. The state is 0 at a section end or the end
// of the text, 1 at a data element, 2 at a section opening; callers ask
// atSectionEnd, atDataElement and atSectionStart. Sections are counted only
// when the caller enters them.
//
// A UTF-8 byte-order mark before the text is skipped; one that starts a
// word later on is refused there. A text in UTF-16 or UTF-32 (by its
// byte-order mark, or by the zero bytes around its first character) is
// refused at its start, naming the encoding. A text larger than
// maxTextSize is refused before it is read, and a long text looks for a
// quit request from outside (checkTermination) every few hundred tokens.
//
// LF, CR LF and CR each end one line. Every error is a
// CStructuredDataText::exception reading
// "File \"<name>\", line <n>, column <n> - <message>", counted from 1 with a
// TAB as one column, at the reader's position when it failed; a quoted
// string, a comment or an entered section that the text leaves open is
// reported where it began. After an error the reader is not used again.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scene/RefPtr.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

struct D3DXVECTOR2;

namespace Brak {
template <class T>
class CVector3;
} // namespace Brak

class CStructuredDataText {
public:
    class exception : public std::exception {
    public:
        exception(const std::string& fileName, std::uint32_t line, std::uint32_t column, const std::string& message);
        const char* what() const noexcept override { return text.c_str(); }

    private:
        std::string text;
    };

    // A reader over a block (null gives an empty text). With unmapOnClose the
    // block is unmapped when the reader goes.
    explicit CStructuredDataText(JMappedMemory* source, bool unmapOnClose = false);
    // The largest text read: far above any real file.
    static constexpr std::size_t maxTextSize = std::size_t(64) << 20;
    // A reader with no text; give it one with initFromText or init.
    CStructuredDataText();
    ~CStructuredDataText();
    CStructuredDataText(const CStructuredDataText&) = delete;
    CStructuredDataText& operator=(const CStructuredDataText&) = delete;

    // Reads a NUL-terminated text held by the caller, with no source block.
    void initFromText(const char* text);
    // Starts over on size bytes held by the caller and reads the first token.
    void init(const char* data, std::size_t size);
    // No text, standing where at stands: its errors name at's file, line
    // and column (a body that the text leaves out).
    void initEmptyAt(const CStructuredDataText& at);

    // The states, as getState gives them.
    static constexpr std::uint32_t sectionEnd = 0;
    static constexpr std::uint32_t dataElement = 1;
    static constexpr std::uint32_t sectionStart = 2;
    std::uint32_t getState() const { return state; }
    // At a "}" or the end of the text (state 0): no more data in this section.
    bool atSectionEnd() const { return state == sectionEnd; }
    // At a word or a quoted string (state 1): a key or a value.
    bool atDataElement() const { return state == dataElement; }
    // At a "{" (state 2): a section the caller may enter.
    bool atSectionStart() const { return state == sectionStart; }
    // The source block's name, as errors carry it ("" for memory).
    std::string getFileName() const { return source ? source->getName() : std::string(); }
    // The line of the reader's position (just past the current token), from 1.
    std::uint32_t getLine() const { return line + 1; }
    // "File "<name>", line <n>" of the reader's position, as errors name it.
    std::string getPlace() const;
    // The current token: "{", "}", the word, the unescaped string, or "" at the end.
    const std::string& getToken() const { return token; }
    // True when the current token equals key, case-insensitively.
    bool isToken(std::string_view key) const;
    // Moves to the next token.
    void nextToken();
    // The current value token read as readInt would, without consuming it;
    // false when it is no integer (or no value).
    bool peekInt(int& out) const;

    // Each read consumes the current token and moves to the next one.
    std::string readString();
    void readStringInto(std::string& out);
    void readBool(bool& out);
    // "%i": decimal, 0x hexadecimal or leading-0 octal with a sign;
    // hexadecimal and octal take any 32-bit pattern, decimal only the signed
    // range ("Integer out of range"). The number is the whole token: one
    // with text after its digits ("3.4e38", "2.0") is refused at the value,
    // not read in part. So for the other integer reads.
    void readInt(int& out);
    // "%lu" with 32 bits: decimal only.
    void readUnsignedLong(std::uint32_t& out);
    // "%li" with 32 bits: decimal, 0x hexadecimal or leading-0 octal, with a
    // sign; a value outside the signed 32-bit range is refused ("Long expected").
    void readLong(std::int32_t& out);
    // "%f"; NaN is "Float expected", an infinite value (or one past the
    // float range) "Float out of range", reported at the value.
    void readFloat(float& out);
    // Three (two) floats, bare or enclosed in their own braces.
    void readVector3(float out[3]);
    void readVector2(float out[2]);
    // Four floats, bare or enclosed in their own braces.
    void readVector4(float out[4]);
    // Sixteen floats (a matrix row by row), bare or enclosed in their own braces.
    void readMatrix(float out[16]);

    void enterSection();
    void leaveSection();
    void expectKeyword(const char* keyword);
    // Enters the section when the token is key; false, consuming nothing, otherwise.
    bool enterSectionIf(const char* key);
    // The key (else the keyword error), then its value.
    std::string readKeyedString(const char* key);
    float readKeyedFloat(const char* key);
    // The key, then its value as readFloatInRange.
    float readKeyedFloatInRange(const char* key, float low, float high);
    int readKeyedInt(const char* key);
    bool readKeyedBool(const char* key);
    // Stops on the "}" that closes the current section, ready for leaveSection.
    void skipToSectionEnd();

    // On a matching key: consumes it, reads the value and returns true.
    // Otherwise, or at a section end, consumes nothing.
    bool readOptionalString(const char* key, std::string& out);
    bool readOptionalBool(const char* key, bool& out);
    bool readOptionalInt(const char* key, int& out);
    bool readOptionalFloat(const char* key, float& out);
    bool readOptionalUnsignedLong(const char* key, std::uint32_t& out);
    // As the plain reads, but a value outside [low, high] (NaN too) is
    // refused: "Value of \"<what or key>\" out of range"; this and a value
    // that does not convert are reported at the value, not after the next
    // token.
    void readIntInRange(const char* what, int low, int high, int& out);
    void readFloatInRange(const char* what, float low, float high, float& out);
    bool readOptionalIntInRange(const char* key, int low, int high, int& out);
    bool readOptionalFloatInRange(const char* key, float low, float high, float& out);
    // count floats, bare or in their own braces as readVector3, each one
    // refused as readFloatInRange refuses it.
    void readFloatsInRange(const char* what, float low, float high, float* out, std::size_t count);
    bool readOptionalFloatsInRange(const char* key, float low, float high, float* out, std::size_t count);
    // Three floats, bare or braced, as readVector3.
    bool readOptionalVector3(const char* key, Brak::CVector3<float>& out);
    // Two floats, bare or braced, as readVector2.
    bool readOptionalVector2(const char* key, D3DXVECTOR2& out);
    // Sixteen floats, as readMatrix.
    bool readOptionalMatrix(const char* key, float out[16]);
    bool readBoolOr(const char* key, bool fallback);
    int readIntOr(const char* key, int fallback);
    float readFloatOr(const char* key, float fallback);
    std::string readStringOr(const char* key, const std::string& fallback);

    // Raises an error at the current position.
    [[noreturn]] void fail(const std::string& message) const;

private:
    // A line and column, from 0.
    struct CPosition {
        std::uint32_t line = 0;
        std::uint32_t column = 0;
    };
    // Raises an error at at.
    [[noreturn]] void failAt(CPosition at, const std::string& message) const;
    // Counts a section entered at the current "{" (and leaves one).
    void openSection();
    void closeSection();
    // "Text of <n> bytes is larger than 64 MB" past maxTextSize.
    void checkSize(std::size_t size) const;
    bool optionalKey(const char* key);
    void readQuoted();
    void skipBlockComment();
    // Passes one character, counting lines and columns.
    void advance();
    // With what, each float as readFloatInRange(what, low, high).
    void readVectorInto(float* out, std::size_t count, const char* what = nullptr, float low = 0.0f,
                        float high = 0.0f);
    // The current token as a value, then the next token is read.
    std::string_view takeValue();

    const char* current = nullptr;
    const char* end = nullptr;
    std::uint32_t tokensToTerminationCheck = 1;
    std::uint32_t column = 0;
    std::uint32_t line = 0;
    std::uint32_t depth = 0;
    CPosition tokenStart;            // where the current token began
    std::vector<CPosition> openings; // the "{" of each entered section
    Brak::CRefPtr<JMappedMemory> source;
    bool unmapOnClose = false;
    bool afterCR = false; // the last line end was a CR, so an LF now ends no line
    std::uint32_t state = 0;
    std::string token;
    std::string value; // the value being converted, kept to spare allocations
};
