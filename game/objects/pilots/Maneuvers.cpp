/*
 * Reads the maneuver file into one table of bit-coded elements, which the pilots' queues are
 * filled from. Each maneuver is a list of items; an item is either keywords joined by "&" or the
 * name of a maneuver read before, stored as a reference to its index. The reader tracks how long
 * every maneuver becomes once its references are expanded, and refuses those over the limit.
 * Loading builds a separate table and moves it into place at the end.
 */
#include "game/objects/pilots/Maneuvers.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <string_view>

using namespace maneuver;

namespace {

const char* const kManeuverFile = "Scenario/maneuvers.txt";

CManeuverTable& table()
{
    static CManeuverTable instance;
    return instance;
}

// The mask names the kind of keyword. Words with different masks combine into one element, as in
// "ud&rroll&t_max"; two with the same mask are an error.
struct CKeyword {
    std::string_view word;
    std::uint32_t code;
    std::uint32_t mask;
};

constexpr CKeyword kKeywords[] = {
    {"ud", kUpDown, kFigureMask},
    {"du", kDownUp, kFigureMask},
    {"lr", kLeftRight, kFigureMask},
    {"rl", kRightLeft, kFigureMask},
    {"lurd", kCircleLeftUp, kFigureMask},
    {"ldru", kCircleLeftDown, kFigureMask},
    {"up_imm", kUpImmediate, kFigureMask},
    {"down_imm", kDownImmediate, kFigureMask},
    {"l", kLeft, kFigureMask},
    {"r", kRight, kFigureMask},
    {"horiz", kHorizontal, kFigureMask},
    {"dive_max", kDiveMax, kFigureMask},
    {"ldown_spiral", kDownSpiral, kFigureMask},
    {"lroll", kRollLeft, kRollMask},
    {"lroll2", kRollLeftTwice, kRollMask},
    {"rroll", kRollRight, kRollMask},
    {"rroll2", kRollRightTwice, kRollMask},
    {"noroll", kNoRoll, kRollMask},
    {"t_min", kThrottleMin, kThrottleMask},
    {"t_less", kThrottleLess, kThrottleMask},
    {"t_more", kThrottleMore, kThrottleMask},
    {"t_max", kThrottleMax, kThrottleMask},
};

const CKeyword* findKeyword(std::string_view word)
{
    for (const CKeyword& k : kKeywords)
        if (k.word == word)
            return &k;
    return nullptr;
}

// A word for a message: long ones are cut.
std::string quoted(std::string_view word)
{
    // The limit applies to the word as it stands in the file, before it is made printable.
    constexpr std::size_t kShown = 64;
    std::string text(1, '"');
    text += platform::printableText(word.substr(0, kShown));
    text += word.size() <= kShown ? "\"" : "...\"";
    return text;
}

// One element from the reader's current item, which stays current so that
// an error points at it. expanded[i] is the expanded length of maneuver i
// (0 for the one being read, which no item may name).
std::uint32_t parseElement(const CStructuredDataText& reader, const CManeuverTable& t, int current,
                           std::uint64_t& length, const std::vector<std::uint64_t>& expanded)
{
    const std::string& item = reader.getToken();
    std::uint32_t element = 0;
    std::uint32_t used = 0;
    std::size_t start = 0;
    // Takes one word between "&" signs per pass. Keywords are tried first, so a maneuver that
    // shares its name with a keyword cannot be referred to.
    for (;;) {
        const std::size_t amp = item.find('&', start);
        const std::string_view word =
            std::string_view(item).substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (const CKeyword* k = findKeyword(word)) {
            if (used & k->mask)
                reader.fail("Two keywords of one kind in " + quoted(item));
            used |= k->mask;
            element |= k->code;
        } else {
            const auto named = t.names.find(std::string(word));
            // A maneuver name has to be the whole item. The code below relies on fail not
            // returning, since it reads the entry found.
            if (named == t.names.end() || used != 0 || amp != std::string::npos)
                reader.fail("Unknown maneuver element " + quoted(item));
            // The maneuver's own name is already in the table while its items are read, so it is
            // found here; expanding it would never end.
            if (named->second == current)
                reader.fail("Maneuver " + quoted(word) + " refers to itself");
            length += expanded[std::size_t(named->second)];
            return kReference | std::uint32_t(named->second);
        }
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    // A keyword item counts as one element however many words it has. With A made of two such
    // items, a maneuver "A A ud" has length 5.
    ++length;
    return element;
}

void readManeuvers(CStructuredDataText& reader, CManeuverTable& t)
{
    std::vector<std::uint64_t> expanded;
    while (!reader.atSectionEnd()) {
        if (reader.atSectionStart())
            reader.fail("Opening section while data is expected");
        const std::string name = reader.readKeyedString("maneuver");
        const int index = int(t.maneuvers.size());
        // Entered before the content is read. A repeated name now leads to the new maneuver, while
        // references already read keep the index of the old one.
        t.names[name] = index;
        t.maneuvers.emplace_back();
        expanded.push_back(0);
        reader.enterSection();
        std::uint64_t length = 0;
        std::vector<std::uint32_t>& elements = t.maneuvers.back();
        while (!reader.atSectionEnd()) {
            if (reader.atSectionStart())
                reader.fail("Opening section while data is expected");
            elements.push_back(parseElement(reader, t, index, length, expanded));
            // Checked after each item, because references multiply: after a one-element maneuver,
            // thirty more that each name the previous one twice would reach 2^30 elements.
            if (length > kMaxExpandedLength)
                reader.fail("Maneuver " + quoted(name) + " expands to more than " +
                            std::to_string(kMaxExpandedLength) + " elements");
            reader.nextToken();
        }
        // Later maneuvers add this length when they name this one, so it is stored once all items
        // are counted.
        expanded.back() = length;
        reader.leaveSection();
    }
}

} // namespace

const CManeuverTable& getManeuverTable() { return table(); }

void loadManeuvers()
{
    // Emptied first, so a missing file also leaves no maneuvers rather than the previous ones.
    unloadManeuvers();
    if (!Brak::resourceFileExists(kManeuverFile, nullptr))
        return;
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, kManeuverFile, nullptr);
    CStructuredDataText reader(file.get());
    // Filled aside, so that a bad file leaves the table empty.
    CManeuverTable loaded;
    readManeuvers(reader, loaded);
    table() = std::move(loaded);
}

// The table object itself stays, so references from getManeuverTable remain valid, but references
// to its element lists do not.
void unloadManeuvers()
{
    CManeuverTable& t = table();
    t.names.clear();
    t.maneuvers.clear();
    t.maneuvers.shrink_to_fit();
}

// An unknown name gives 0, which is also the index of the first maneuver read, so the result alone
// does not tell the two apart. With an empty table addNamedManeuver ignores index 0.
int findManeuver(const std::string& name)
{
    const auto found = table().names.find(name);
    return found == table().names.end() ? 0 : found->second;
}
