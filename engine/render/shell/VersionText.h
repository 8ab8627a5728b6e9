// The program's version text ("Version 1.0"), set at start-up and shown by
// the menus.
#pragma once

#include <string>

namespace Brak {

const std::string& getVersionText();
void setVersionText(std::string text);

} // namespace Brak
