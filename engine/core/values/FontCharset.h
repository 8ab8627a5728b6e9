// The character set for fonts: chosen once at start-up from the language
// setting ("locale/settings.txt" key "charset") and copied by every font
// value when it is constructed.
#pragma once

namespace Brak {

// The current character set number (0, the ANSI set, until the
// application chooses one).
int getFontCharset();
// Sets the character set that later font values copy.
void setFontCharset(int charset);

} // namespace Brak
