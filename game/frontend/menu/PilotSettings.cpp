/*
 * Turns a pilot's settings file into program state and back. loadPilotSettings hands a reader over
 * the selected pilot's file, or over empty text, to readPilotSettings, which fills the shared
 * volumes, game settings and object detail and keeps the video part in a program-wide record. The
 * format functions build the text in the order that reader expects, and the write functions store
 * it. selectPilot changes the roster's selection and then loads, while createPilot selects the new
 * pilot and writes his files without loading them. Menu sounds are reached through replaceable
 * hooks.
 */
#include "game/frontend/menu/PilotSettings.h"

#include "game/frontend/menu/MenuSounds.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/EngineSettings.h"
#include "engine/render/sound/SoundLayer.h"
#include "engine/render/sound/Volume.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PlayerFiles.h"
#include "game/mission/input/ControlFile.h"
#include "game/objects/base/AudioVolumes.h"
#include "game/objects/base/ObjDetail.h"

#include <charconv>
#include <unordered_set>

namespace {

// Built during static initialization, so it copies whatever the live settings hold at that moment;
// resetPilotVideoSettings takes a fresh copy later.
CPilotProgramSettings programSettings{{Brak::getDeviceSettings(), Brak::getVideoSettings()}};

} // namespace

CPilotProgramSettings& pilotProgramSettings() { return programSettings; }

void resetPilotVideoSettings()
{
    pilotProgramSettings().pilotVideoSettings = {Brak::getDeviceSettings(), Brak::getVideoSettings()};
    pilotProgramSettings().pilotVideoSettings.device.windowed = 0;
}

CMenuSoundHooks defaultMenuSoundHooks()
{
    return {&releaseMenuSounds, &initMenuSounds, &areMenuSoundsLoaded, &Brak::resetSoundDevice};
}

CMenuSoundHooks& getMenuSoundHooks()
{
    // Returned by reference, so a caller can replace single hooks and later reads use the
    // replacements.
    static CMenuSoundHooks hooks = defaultMenuSoundHooks();
    return hooks;
}

std::string getPilotSettingsFileName(int number) { return "pilot" + std::to_string(number) + ".txt"; }

namespace {

void call(const std::function<void()>& hook)
{
    // Calling an empty std::function throws, so the test is what lets an unset hook do nothing.
    if (hook)
        hook();
}

// Puts the live video settings back however the engine section ends.
struct LiveVideoGuard {
    // Both copies are taken when the guard is built, so it must stand before the read. The
    // destructor also runs when the reader throws.
    Brak::CDeviceSettings device = Brak::getDeviceSettings();
    Brak::CVideoSettings video = Brak::getVideoSettings();
    ~LiveVideoGuard()
    {
        Brak::getDeviceSettings() = device;
        Brak::getVideoSettings() = video;
    }
};

void readEngineSection(CStructuredDataText& reader)
{
    // A copy by value, to compare with after the read has changed the live settings. Audio changes
    // stay in force, unlike the video ones.
    const Brak::CAudioSettings audio = Brak::getAudioSettings();
    {
        LiveVideoGuard live;
        Brak::readEngineSettings(reader);
        Brak::getDeviceSettings().windowed = 0;
        reader.leaveSection();
        // The pilot's copy has to be taken inside this block: at its end the guard puts the menu's
        // own video settings back and the values read would be gone.
        pilotProgramSettings().pilotVideoSettings = {Brak::getDeviceSettings(), Brak::getVideoSettings()};
    }
    const Brak::CAudioSettings& now = Brak::getAudioSettings();
    // Only these two values call for a device reset, for example a sample rate going from 44100 to
    // 48000. The menu sounds are released before the reset and set up again after it.
    if (now.samplesPerSec != audio.samplesPerSec || now.hwAccel != audio.hwAccel) {
        CMenuSoundHooks& hooks = getMenuSoundHooks();
        call(hooks.releaseMenuSounds);
        call(hooks.resetSoundDevice);
        call(hooks.initMenuSounds);
    }
}

void appendFloat(std::string& out, float value)
{
    char text[32];
    // Six significant digits and no locale: 0.1f becomes "0.1", with a point whatever the user's
    // language. The longest results, such as "-1.17549e-38", fit well within the buffer.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    out.append(text, result.ptr);
}

void appendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

} // namespace

void readPilotSettings(CStructuredDataText& reader, CPilotInfo& pilot)
{
    // Each pilot's own: a file without "Master" is at full volume.
    pilotProgramSettings().pilotMasterVolume = 1.0f;
    CAudioVolumes& volumes = getAudioVolumes();
    if (reader.enterSectionIf("AudioVolumes")) {
        reader.readOptionalFloatInRange("Effects", 0.0f, 1.0f, volumes.Effects);
        reader.readOptionalFloatInRange("Engine", 0.0f, 1.0f, volumes.Engine);
        float master = 1.0f;
        // The volume is stored even without a primary buffer, so it is not lost while there is no
        // sound device. The buffer itself takes hundredths of a decibel, hence the conversion.
        if (reader.readOptionalFloatInRange("Master", 0.0f, 1.0f, master)) {
            pilotProgramSettings().pilotMasterVolume = master;
            if (const auto primary = Brak::getPrimaryBuffer())
                primary->SetVolume(Brak::volumeToMillibels(master));
        }
        reader.readOptionalFloatInRange("Music", 0.0f, 1.0f, volumes.Music);
        reader.readOptionalFloatInRange("Speech", 0.0f, 1.0f, volumes.Speech);
        reader.leaveSection();
    }
    CGameSettings& game = getGameSettings();
    CGameSettings defaults;
    // A file that gives no difficulty leaves the pilot list's.
    defaults.Difficulty = pilot.difficulty;
    if (reader.enterSectionIf("GameSettings")) {
        // Each value within what the options pages can set.
        game = defaults;
        reader.readOptionalFloatInRange("RadarDist", 1000.0f, 3000.0f, game.RadarDist);
        reader.readOptionalFloatInRange("AutoaimRadius", 0.0f, 1.0f, game.AutoaimRadius);
        game.AimOn = reader.readBoolOr("AimOn", defaults.AimOn);
        game.LightPanel = reader.readBoolOr("LightPanel", defaults.LightPanel);
        reader.readOptionalIntInRange("Difficulty", 0, 2, game.Difficulty);
        game.JoymouseOn = reader.readBoolOr("JoymouseOn", defaults.JoymouseOn);
        game.MouseInverse = reader.readBoolOr("MouseInverse", defaults.MouseInverse);
        reader.readOptionalFloatInRange("MouseSensitivity", 0.0f, 1.0f, game.MouseSensitivity);
        reader.readOptionalFloatInRange("Sensitivity", 0.0f, 1.0f, game.Sensitivity);
        reader.leaveSection();
    } else {
        game = defaults;
    }
    // Copied back so that the pilot and the game settings agree: a file giving 2 for a pilot
    // listed with 1 makes him 2.
    pilot.difficulty = game.Difficulty;
    int voices = 0;
    if (reader.readOptionalIntInRange("MaxVoices", 4, 64, voices))
        Brak::setMaxVoices(voices);
    reader.readOptionalFloatInRange("ObjDetail", 0.0f, 1.0f, objectDetail().ObjDetail);
    // readEngineSection leaves the section itself, so there is no leaveSection here.
    if (reader.enterSectionIf("Brak"))
        readEngineSection(reader);
    // Anything else (a word out of order, a second section) would be lost
    // by the next write.
    if (!reader.atSectionEnd())
        reader.fail("Unexpected \"" + reader.getToken().substr(0, 200) +
                    "\": the file holds AudioVolumes, GameSettings, MaxVoices, ObjDetail and Brak, once each and "
                    "in this order");
    // Comes last, after the volumes and a possible device reset. Menu sounds that are not loaded
    // are not started from here.
    const CMenuSoundHooks& hooks = getMenuSoundHooks();
    if (hooks.areMenuSoundsLoaded && hooks.areMenuSoundsLoaded())
        call(hooks.initMenuSounds);
}

void loadPilotSettings()
{
    CPilotInfo* pilot = getPilotRoster().currentPilot();
    if (!pilot)
        return;
    const std::string name = getPilotSettingsFileName(pilot->number);
    const bool exists = Brak::resourceFileExists(name, nullptr);
    // Kept before the read, because readPilotSettings overwrites the pilot's difficulty.
    const int listed = pilot->difficulty;
    if (exists &&
        Brak::readStorageFile(name, [&](CStructuredDataText& reader) { readPilotSettings(reader, *pilot); },
                              [] { return std::string("the pilot's settings are the defaults, with the "
                                                      "difficulty of the pilot list"); }))
        return;
    // No file, or a damaged one set aside: as without a file, with the
    // pilot list's difficulty.
    pilot->difficulty = listed; // a damaged file may have set its own before the damage
    // A reader without text finds no section, so the same code path applies the defaults: a pilot
    // listed with 2 gets Difficulty 2 and default values for the other game settings.
    CStructuredDataText reader(nullptr);
    readPilotSettings(reader, *pilot);
    // The short form keeps the difficulty in the pilot's own file too.
    if (exists && listed != 1 && !Brak::resourceFileExists(name, nullptr))
        writeShortPilotSettings(pilot->number, listed);
}

std::string formatPilotSettings(const CPilotSettingsValues& v)
{
    // The order of the lines below is part of the format: readPilotSettings takes the sections in
    // this order and fails on anything left over, so a key moved or added here needs the same
    // change there.
    std::string out;
    out.reserve(1024);
    // The key passed in carries its own indentation and the blank before the value; the helpers
    // add only the value and the line end.
    auto floatLine = [&](const char* key, float value) {
        out += key;
        appendFloat(out, value);
        out += "\r\n";
    };
    auto boolLine = [&](const char* key, bool value) {
        out += key;
        appendBool(out, value);
        out += "\r\n";
    };
    auto intLine = [&](const char* key, long long value) {
        out += key;
        out += std::to_string(value);
        out += "\r\n";
    };
    out += "AudioVolumes {\r\n";
    floatLine("  Effects ", v.effects);
    floatLine("  Engine ", v.engine);
    floatLine("  Master ", v.master);
    floatLine("  Music ", v.music);
    floatLine("  Speech ", v.speech);
    out += "}\r\nGameSettings {\r\n";
    floatLine("  RadarDist ", v.game.RadarDist);
    floatLine("  AutoaimRadius ", v.game.AutoaimRadius);
    boolLine("  AimOn ", v.game.AimOn);
    boolLine("  LightPanel ", v.game.LightPanel);
    intLine("  Difficulty ", v.game.Difficulty);
    boolLine("  JoymouseOn ", v.game.JoymouseOn);
    boolLine("  MouseInverse ", v.game.MouseInverse);
    floatLine("  MouseSensitivity ", v.game.MouseSensitivity);
    floatLine("  Sensitivity ", v.game.Sensitivity);
    out += "}\r\n";
    intLine("MaxVoices ", v.maxVoices);
    floatLine("ObjDetail ", v.objDetail);
    out += "\r\nBrak {\r\n  Audio {\r\n";
    boolLine("    HWAccel ", v.hwAccel);
    intLine("    SamplesPerSec ", v.samplesPerSec);
    out += "  }\r\n\r\n  Terra {\r\n";
    floatLine("    DetailRangeMultiplier ", v.detailRangeMultiplier);
    boolLine("    DetailTextures ", v.detailTextures);
    boolLine("    Debug_Wireframe ", v.debugWireframe);
    out += "  }\r\n\r\n  Video {\r\n";
    intLine("    AntiAliasing ", v.antiAliasing);
    boolLine("    AutoGenMipMaps ", v.autoGenMipMaps);
    // Three numbers on one line; the default values give "FullScreenMode 1024 768 32".
    out += "    FullScreenMode " + std::to_string(v.width) + ' ' + std::to_string(v.height) + ' ' +
           std::to_string(v.bitsPerPixel) + "\r\n";
    intLine("    TextureCompression ", v.textureCompression);
    intLine("    TextureResDegradation ", v.textureResDegradation);
    out += "  }\r\n\r\n}\r\n";
    return out;
}

std::string formatShortPilotSettings(int difficulty)
{
    // readPilotSettings accepts this as a complete file: the other game settings become defaults,
    // and the sections left out change nothing.
    return "GameSettings {\r\n  Difficulty " + std::to_string(difficulty) + "\r\n}";
}

bool writePilotSettings(int number, const CPilotSettingsValues& values)
{
    return Brak::writeStorageFile(getPilotSettingsFileName(number), formatPilotSettings(values));
}

bool writeShortPilotSettings(int number, int difficulty)
{
    // Uses the same file name as the full form, so writing the short form over a full file drops
    // the other settings in it.
    return Brak::writeStorageFile(getPilotSettingsFileName(number), formatShortPilotSettings(difficulty));
}

bool createPilot(const std::string& text, int difficulty)
{
    CPilotRoster& roster = getPilotRoster();
    std::string name = text;
    // Only trailing blanks go: "Ace " becomes "Ace", leading ones stay, and a name of blanks alone
    // becomes empty and is still accepted.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    // The first number that no listed pilot has and no file in Storage
    // names: a number whose files are still there belongs to a deleted
    // pilot or to one the list lost, and his files stay his.
    const auto filesThere = [](int n) {
        for (const std::string& name : {getStatsFileName(n), getPilotSettingsFileName(n), getControlFileName(n)})
            if (Brak::resourceFileExists(name, nullptr))
                return true;
        return false;
    };
    std::unordered_set<int> listed;
    for (const CPilotInfo& pilot : roster.pilots)
        listed.insert(pilot.number);
    int number = 0;
    // With 0 and 2 listed and a statistics file left for 1, the new number is 3. The list is asked
    // first, so the files are checked only for unlisted numbers.
    while (listed.count(number) || filesThere(number))
        ++number;
    // Growing the vector may move the pilots, so pointers from currentPilot taken before this call
    // must not be used after it.
    roster.pilots.emplace_back(number, std::move(name), difficulty);
    // A failed write only affects the return value; the pilot stays in the list and becomes the
    // selected one.
    bool written = roster.pilots.back().saveStats();
    roster.selectedPilot = int(roster.pilots.size()) - 1;
    if (difficulty != 1) {
        getGameSettings().Difficulty = difficulty;
        // The write stands on the left of && so that it is tried even when the statistics file
        // failed; the result is true only if both succeeded.
        written = writeShortPilotSettings(number, difficulty) && written;
    }
    return written;
}

bool selectPilot(int index)
{
    CPilotRoster& roster = getPilotRoster();
    if (index == roster.selectedPilot)
        return false;
    // Must come before the load, which works on whichever pilot the roster has selected. An index
    // outside the list is stored as well, and the load then does nothing.
    roster.selectedPilot = index;
    loadPilotSettings();
    return true;
}
