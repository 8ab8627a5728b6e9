// Bytes from a file on their way into a message: what a terminal or a log
// could take as a command (control characters, bytes that are no UTF-8) is
// written as \xNN, so that a garbled or crafted file can neither ring the
// bell nor send escape sequences. Valid UTF-8 stays as it is, and so does
// every printable ASCII character, the backslash too: the result passes
// through either function unchanged, so text escaped once is never escaped
// twice.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Control characters (C0, DEL, and C1 written in UTF-8) and every byte that
// is not part of a valid UTF-8 sequence as \xNN (two upper-case hex digits,
// as \x1B).
std::string printableText(std::string_view bytes);

// The same for a whole text on its way to the terminal or the log: tabs,
// line feeds and the CR of a CR LF stay; every other control is escaped.
std::string printableLines(std::string_view text);

// A text that must stay one line (an entry of the error log): each CR and
// LF as \x0D and \x0A, as printableText writes them; the rest as it is.
std::string escapeLineBreaks(std::string_view text);

} // namespace platform
