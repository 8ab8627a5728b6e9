#include "game/frontend/loading/SplashSets.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LoadingScreen.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kFolder = "ui/intro";

} // namespace

bool CSplashSets::CLess::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

std::map<std::string, std::vector<std::string>, CSplashSets::CLess>& CSplashSets::sets()
{
    static std::map<std::string, std::vector<std::string>, CLess> table;
    return table;
}

void CSplashSets::clear() { sets().clear(); }

void CSplashSets::load()
{
    clear();
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "ui/intro/splash_set.txt", nullptr);
    CStructuredDataText reader(file.get());
    while (reader.atDataElement()) {
        std::vector<std::string>& pictures = sets()[reader.readString()];
        reader.enterSection();
        while (reader.atDataElement()) {
            // Shown at random later: a picture that is not there is refused here.
            if (!Brak::resourceFileExists(reader.getToken(), kFolder))
                reader.fail("Can not open resource file \"" + Brak::normalizeResourceName(reader.getToken(), kFolder) +
                            "\"");
            pictures.push_back(reader.readString());
        }
        reader.leaveSection();
    }
    if (!reader.atSectionEnd())
        reader.fail("Unexpected section");
}

bool CSplashSets::showRandom(const std::string& name)
{
    Brak::setLoadingBackground(nullptr);
    const auto found = sets().find(name);
    if (found == sets().end() || found->second.empty())
        return false;
    const std::vector<std::string>& pictures = found->second;
    const std::string& picture = pictures[std::size_t(Brak::rand()) % pictures.size()];
    Brak::CRefPtr<JMappedMemory> image;
    Brak::openResourceFile(image, picture, kFolder);
    Brak::setLoadingBackground(image.get());
    return true;
}

void CSplashSets::showRandomOrDefault(const std::string& name)
{
    if (!showRandom(name))
        showRandom("default");
}

std::vector<std::string> CSplashSets::getSet(const std::string& name)
{
    const auto found = sets().find(name);
    return found == sets().end() ? std::vector<std::string>() : found->second;
}
