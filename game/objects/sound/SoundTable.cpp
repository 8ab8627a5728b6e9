/*
 * Parses the sound file into the program-wide table and answers lookups by id, name, or name plus
 * wave file. Loading makes the default sound first, then merges each entry's keys over its base's
 * parameters and passes the result to addSound, which fills both the list and the id map.
 * createGameSound also grows the table while the game runs, drawing new ids from lastSoundId. The
 * list owns the sounds; the id map and the variant keys borrow them, so these must be emptied
 * together.
 */
#include "game/objects/sound/SoundTable.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/Tuning.h"

#include <algorithm>
#include <cctype>

using Brak::CRefPtr;

namespace {

const char* const kTableFile = "sounds/sounds.txt";

// The next id after the last: wraps rather than overflows at the top of
// the range.
std::int32_t nextSoundId(std::int32_t last) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(last) + 1u); }

// A percentage as a factor, rounded once (80 gives 0.8f).
float percent(float v) { return static_cast<float>(double(v) * 0.01); }

// A repeated id redirects soundById to the new sound, while soundList keeps the earlier one alive
// for whoever still points at it.
JGameSound3D* addSound(const CSoundParams& params, int id)
{
    CSoundTable& table = getSoundTable();
    CRefPtr<JGameSound3D> sound(new JGameSound3D(params, true));
    table.soundList.push_back(sound);
    table.soundById[id] = sound.get();
    return sound.get();
}

// The parameter section of one entry over params.
void readParams(CStructuredDataText& reader, CSoundParams& params)
{
    static const char* const keys[] = {"fname", "frequency", "min", "volume"};
    reader.enterSection();
    // Index of the first key still allowed. Keys may be left out but not repeated or swapped:
    // after min (index 2) next is 3, so a following frequency is not matched, key reaches 4 and
    // the loop ends.
    std::size_t next = 0;
    while (!reader.atSectionEnd()) {
        const bool tuned = reader.atDataElement() && reader.getToken() == "&";
        if (tuned)
            reader.nextToken();
        std::size_t key = next;
        while (key < 4 && (!reader.atDataElement() || !reader.isToken(keys[key])))
            ++key;
        if (key == 4) {
            if (tuned)
                reader.fail("Expected a parameter key after \"&\", got \"" + reader.getToken() + "\"");
            break; // data out of order or unknown: the section end check reports it
        }
        reader.nextToken();
        next = key + 1;
        if (key == 0) {
            if (tuned)
                params.fname = tuningTables().tuningStrings[reader.readString()];
            else
                reader.readStringInto(params.fname);
            continue;
        }
        float v = 0.0f;
        if (tuned)
            v = tuningTables().tuningFloats[reader.readString()];
        else
            reader.readFloat(v);
        if (key == 1)
            params.frequency = percent(v);
        else if (key == 2)
            params.min = v;
        else
            params.volume = percent(v);
    }
    reader.leaveSection();
}

// The parameters of the base sound named by the current token, which is
// consumed. A base that names no sound read before is refused at its token.
CSoundParams readBase(CStructuredDataText& reader)
{
    CSoundTable& table = getSoundTable();
    const std::string token = reader.getToken();
    int base = 0;
    // The first character decides: a digit makes the token an id, anything else a name, so -3
    // would be looked up as a name.
    if (reader.atDataElement() && !token.empty() && std::isdigit(static_cast<unsigned char>(token[0]))) {
        if (!reader.peekInt(base))
            reader.fail("Integer expected");
    } else if (reader.atDataElement()) {
        const auto named = table.soundIdByName.find(token);
        base = named == table.soundIdByName.end() ? 0 : named->second;
    }
    if (reader.atSectionStart())
        reader.readString(); // an empty base: the reader refuses the section
    const auto found = table.soundById.find(base);
    if (found == table.soundById.end())
        reader.fail("Unknown base sound \"" + token + "\"");
    reader.nextToken();
    // The caller gets the base's fname as well, so an entry without its own fname plays the base's
    // wave.
    return found->second->getParams();
}

} // namespace

CSoundTable& getSoundTable()
{
    // Never destroyed: sounds may outlive static destruction order.
    static CSoundTable* table = new CSoundTable;
    return *table;
}

void loadSoundTable()
{
    CSoundTable& table = getSoundTable();
    // Must precede the first sound, since one built while sounds are off starts at level 0, and
    // unloadGameSounds leaves the flag false.
    table.soundsEnabled = true;
    table.defaultSound = new JGameSound3D(CSoundParams{}, true);
    if (!Brak::resourceFileExists(kTableFile, nullptr))
        return;

    CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, kTableFile, nullptr);
    CStructuredDataText reader(file.get());
    reader.enterSection();
    table.soundDirectory = reader.readKeyedString("defaultDir");
    reader.leaveSection();

    while (!reader.atSectionEnd()) {
        int id = 0;
        reader.readInt(id);
        // The name is optional: "12 engine : 3 {" gives id 12, name engine and base 3, while "12
        // {" goes straight to the parameters.
        if (reader.atDataElement() && reader.getToken() != ":")
            table.soundIdByName[reader.readString()] = id;
        // Ids may come in any order; keeping the highest (5 then 3 leaves 5) puts run-time ids
        // above those of the file.
        table.lastSoundId = std::max(table.lastSoundId, id);
        CSoundParams params;
        if (reader.atDataElement()) {
            reader.nextToken(); // the separator
            params = readBase(reader);
        }
        readParams(reader, params);
        addSound(params, id);
    }
}

JGameSound3D* createGameSound(const std::string& name, const char* file)
{
    CSoundTable& table = getSoundTable();
    const auto named = table.soundIdByName.find(name);
    if (named != table.soundIdByName.end() && !file) {
        const auto found = table.soundById.find(named->second);
        return found != table.soundById.end() ? found->second : table.defaultSound.get();
    }
    // A null file gets here only with an unknown name and is refused, so the string assignments
    // below never see null.
    if (!soundFileExists(file))
        return table.defaultSound.get();

    JGameSound3D* sound = nullptr;
    if (named != table.soundIdByName.end()) {
        const auto found = table.soundById.find(named->second);
        if (found == table.soundById.end())
            return table.defaultSound.get();
        sound = found->second;
    } else {
        // A new name takes two ids. With lastSoundId at 40, the named sound becomes 41 and, its
        // variant map being empty, the code below makes 42, which is returned now and on later
        // calls with the same file.
        CSoundParams params;
        params.fname = file;
        table.lastSoundId = nextSoundId(table.lastSoundId);
        sound = addSound(params, table.lastSoundId);
        table.soundIdByName[name] = table.lastSoundId;
    }

    auto& variants = table.soundVariants[sound];
    if (const auto known = variants.find(file); known != variants.end()) {
        const auto found = table.soundById.find(known->second);
        if (found != table.soundById.end())
            return found->second;
    }
    // The variant differs from the named sound in its file alone; frequency, min and volume are
    // inherited.
    CSoundParams params = sound->getParams();
    params.fname = file;
    table.lastSoundId = nextSoundId(table.lastSoundId);
    JGameSound3D* variant = addSound(params, table.lastSoundId);
    variants[file] = table.lastSoundId;
    return variant;
}

JGameSound3D* getGameSoundById(int id)
{
    CSoundTable& table = getSoundTable();
    const auto found = table.soundById.find(id);
    return found != table.soundById.end() ? found->second : table.defaultSound.get();
}

bool soundFileExists(const char* name) { return name && soundFileExists(std::string(name)); }

bool soundFileExists(const std::string& name)
{
    const std::string& folder = getSoundTable().soundDirectory;
    return Brak::resourceFileExists(name, folder.empty() ? nullptr : folder.c_str());
}

void unloadGameSounds()
{
    CSoundTable& table = getSoundTable();
    table.soundList.clear();
    table.soundIdByName.clear();
    table.soundById.clear();
    table.soundVariants.clear();
    table.soundsEnabled = false;
    table.defaultSound = nullptr;
    table.sharedCopies.clear();
}

void resetSoundTable()
{
    unloadGameSounds();
    CSoundTable& table = getSoundTable();
    table.soundDirectory.clear();
    table.lastSoundId = 0;
    table.soundsEnabled = true;
}
