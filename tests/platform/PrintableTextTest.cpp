// Bytes from a file on their way into a message: controls and bytes that
// are no UTF-8 escaped, everything else as it is.
#include "platform/win32/PrintableText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, ControlsAndBrokenUtf8AreEscapedTheRestStays)
{
    const struct {
        const char* what;
        std::string bytes;
        std::string text;  // printableText
        std::string lines; // printableLines
    } cases[] = {
        {"plain ASCII", "File \"a b\\c\" {}", "File \"a b\\c\" {}", "File \"a b\\c\" {}"},
        {"escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {"NUL, DEL, backspace", std::string("a\0b\x7f\x08", 5), "a\\x00b\\x7F\\x08", "a\\x00b\\x7F\\x08"},
        {"line ends and tab", "a\r\nb\nc\td\re", "a\\x0D\\x0Ab\\x0Ac\\x09d\\x0De", "a\r\nb\nc\td\\x0De"},
        {"UTF-8 kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\xa9", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\xa9",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9b\xa9"},
        {"C1 control in UTF-8 (CSI)", "\xc2\x9b" "31m", "\\xC2\\x9B31m", "\\xC2\\x9B31m"},
        {"no-break space kept", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
        {"Latin-1 byte", "caf\xe9", "caf\\xE9", "caf\\xE9"},
        {"8-bit CSI", "\x9b" "2J", "\\x9B2J", "\\x9B2J"},
        {"overlong slash", "\xc0\xaf", "\\xC0\\xAF", "\\xC0\\xAF"},
        {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
        {"cut sequence at the end", "x\xe2\x82", "x\\xE2\\x82", "x\\xE2\\x82"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::printableText(c.bytes), c.text);
        EXPECT_EQ(platform::printableLines(c.bytes), c.lines);
        // Escaped once is escaped for good: no second pass changes it.
        EXPECT_EQ(platform::printableText(c.text), c.text);
        EXPECT_EQ(platform::printableLines(c.lines), c.lines);
        EXPECT_EQ(platform::printableLines(c.text), c.text);
    }
}

} // namespace
