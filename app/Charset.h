// The font character sets by their names in "locale/settings.txt".
#pragma once

#include <string>

// The code of name (exact, case-sensitive); false for a name not in the table.
bool lookupCharset(const std::string& name, int& code);
