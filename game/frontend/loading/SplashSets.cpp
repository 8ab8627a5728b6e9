/*
 * Fills one program-wide table of picture names from a text file and draws from it at random for
 * the loading screen. load() has to run first, since the lookups find nothing in an empty table.
 * It test-decodes the pictures, so that showRandom later picks among names that have already
 * decoded once. The table holds names, not images: the chosen file is opened afresh at each
 * showing.
 */
#include "game/frontend/loading/SplashSets.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/text/ErrorLogLine.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LoadingScreen.h"
#include "platform/win32/System.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace {

constexpr const char* kFolder = "ui/intro";

// Whether the picture opens and decodes; one that does not is noted in the
// error log.
bool pictureReads(const std::string& name)
{
    // Both kinds of failure end in this string: the decoder fills it through the pointer, an
    // exception through what().
    std::string error;
    try {
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, name, kFolder);
        Brak::d3dx9::ArgbImage image;
        if (Brak::decodeLoadingPicture(*file, image, &error))
            return true;
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    writeErrorLogNote("loading picture", error + "; the loading screen skips this picture");
    return false;
}

} // namespace

bool CSplashSets::CLess::operator()(const std::string& a, const std::string& b) const
{
    // The unsigned char parameters matter: tolower is undefined for negative values other than
    // EOF, which bytes above 127 become where char is signed.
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
    // Each picture is read once, whichever sets name it.
    std::map<std::string, bool, CLess> reads;
    while (reader.atDataElement()) {
        // The entry is created here, so a set whose pictures are all left out still exists, but
        // empty.
        std::vector<std::string>& pictures = sets()[reader.readString()];
        reader.enterSection();
        while (reader.atDataElement()) {
            // Shown at random later: a picture that is not there is refused
            // here, and one that does not read is left out of its sets.
            if (!Brak::resourceFileExists(reader.getToken(), kFolder))
                reader.fail("Can not open resource file \"" + Brak::normalizeResourceName(reader.getToken(), kFolder) +
                            "\"");
            std::string picture = reader.readString();
            const auto known = reads.find(picture);
            // The map compares without case, so "Sky.dds" and "sky.dds" share one test and at most
            // one log note.
            const bool good = known != reads.end() ? known->second : reads.emplace(picture, pictureReads(picture)).first->second;
            if (good)
                pictures.push_back(std::move(picture));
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
    // The set is not empty here, so the modulo is defined: a random 7 with 3 pictures gives index
    // 1.
    const std::string& picture = pictures[std::size_t(Brak::rand()) % pictures.size()];
    Brak::CRefPtr<JMappedMemory> image;
    Brak::openResourceFile(image, picture, kFolder);
    Brak::setLoadingBackground(image.get());
    return true;
}

void CSplashSets::showRandomOrDefault(const std::string& name)
{
    // When "default" has no pictures either, the background stays cleared.
    if (!showRandom(name))
        showRandom("default");
}

std::vector<std::string> CSplashSets::getSet(const std::string& name)
{
    // Looked up with find, because operator[] would add an empty set for an unknown name.
    const auto found = sets().find(name);
    return found == sets().end() ? std::vector<std::string>() : found->second;
}
