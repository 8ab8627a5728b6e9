#include "engine/render/shell/VersionText.h"

#include <utility>

namespace Brak {

namespace {

std::string& versionText()
{
    static std::string text;
    return text;
}

} // namespace

const std::string& getVersionText() { return versionText(); }

void setVersionText(std::string text) { versionText() = std::move(text); }

} // namespace Brak
