/*
 * Keeps the program-wide record of flight settings and fills it from the quick-flight settings or
 * from the settings text. The origin of the mission and aircraft names is stored beside them, so a
 * later error can point at file and line through flySettingsPlace. The mission header functions
 * share one reader: readMissionHeader runs first, and readMissionCircle continues where it
 * stopped. The quit flag and the unsaved settings text are kept apart from the record.
 */
#include "game/mission/flight/FlightSettings.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/settings/QuickFlight.h"

#include <string>
#include <utility>

namespace {

bool quitRequest = false;
std::string unsavedFlySettings;

constexpr const char* kFlyKeys = "the keys are Difficulty, Name, StartFromAirdrom, UserAircraft and UserWeapon, "
                                 "in this order";

} // namespace

FlightSettings& getFlightSettings()
{
    static FlightSettings settings;
    return settings;
}

// Area, weather, map size and circle keep their old values until the flight set-up writes them.
// The origins are cleared here, so a caller that blames a file sets them afterwards, as
// startFlight does.
void seedFlightSettings()
{
    const CQuickFlightSettings& quick = getQuickFlightSettings();
    FlightSettings& settings = getFlightSettings();
    settings.missionName = quick.missionName;
    settings.missionNameFile.clear();
    settings.missionNameLine = 0;
    settings.difficulty = 1;
    settings.aircraftName = quick.userAircraft;
    settings.aircraftNameFile.clear();
    settings.aircraftNameLine = 0;
    settings.unreadReason.clear();
    settings.userWeapon = std::uint32_t(quick.userWeapon);
    settings.startFromAirdrom = quick.startFromAirdrom;
}

void setUnsavedFlySettings(std::string text) { unsavedFlySettings = std::move(text); }

const std::string& getUnsavedFlySettings() { return unsavedFlySettings; }

std::string flySettingsPlace(const std::string& file, unsigned line, const char* key, const std::string& unreadReason)
{
    if (file.empty())
        return {};
    if (!unreadReason.empty())
        return formatString("File \"%s\" (not read: %s; %s: the default)", file.c_str(), unreadReason.c_str(), key);
    if (line == 0)
        return formatString("File \"%s\" (no %s: the default)", file.c_str(), key);
    return formatString("File \"%s\", line %u", file.c_str(), line);
}

void readFlySettings(CStructuredDataText& reader, FlightSettings& settings)
{
    // A name the file does not give stays the default, blamed on the file.
    settings.missionNameFile = settings.aircraftNameFile = reader.getFileName();
    // Drops the lines an earlier read left behind; 0 beside a file name marks an absent key.
    settings.missionNameLine = settings.aircraftNameLine = 0;
    settings.unreadReason.clear();
    // A file that gives nothing, or a word the keys do not explain, is a
    // damaged file: the flight would start from defaults nobody chose.
    if (reader.atSectionEnd())
        reader.fail("No settings: " + std::string(kFlyKeys));
    if (reader.readOptionalIntInRange("Difficulty", 0, 2, settings.difficulty))
        getGameSettings().Difficulty = settings.difficulty;
    // Each key is tried once, so a misplaced one is left for the check at the end: with UserWeapon
    // ahead of Name, the weapon is read and Name is then refused.
    if (reader.atDataElement() && reader.isToken("Name")) {
        // Kept for the flight set-up: a mission it cannot open names this line.
        settings.missionNameFile = reader.getFileName();
        settings.missionNameLine = reader.getLine();
        reader.nextToken();
        reader.readStringInto(settings.missionName);
    }
    reader.readOptionalBool("StartFromAirdrom", settings.startFromAirdrom);
    if (reader.atDataElement() && reader.isToken("UserAircraft")) {
        // Kept for the flight: a type the aircraft table lacks names this line.
        reader.nextToken();
        settings.aircraftNameFile = reader.getFileName();
        settings.aircraftNameLine = reader.getLine();
        reader.readStringInto(settings.aircraftName);
    }
    reader.readOptionalUnsignedLong("UserWeapon", settings.userWeapon);
    if (!reader.atSectionEnd())
        reader.fail("Unexpected \"" + reader.getToken().substr(0, 200) + "\": " + kFlyKeys);
}

CMissionHeader readMissionHeader(CStructuredDataText& reader, bool checkArea)
{
    CMissionHeader header;
    reader.expectKeyword("weather");
    // Taken between keyword and name, since reading the name moves the reader on.
    header.weatherLine = reader.getLine();
    header.weather = reader.readString();
    reader.expectKeyword("sunangle");
    reader.readFloat(header.sunAngle);
    reader.expectKeyword("area");
    // Must come before the name is read, while the reader still stands at it, so that a refusal
    // points there.
    if (checkArea && reader.atDataElement())
        checkMapFiles(reader, "Area", reader.getToken(),
                      {"terra/Roads/roads_%s.txt", "terra/Objects/obj_%s.txt", "Terra/elevmap/%s.raw",
                       "Terra/ecomap/e_%s.raw"});
    header.area = reader.readString();
    return header;
}

void checkMapFiles(const CStructuredDataText& reader, const char* what, const std::string& name,
                   std::initializer_list<const char*> files)
{
    for (const char* format : files) {
        // For example, "alps" in "Terra/elevmap/%s.raw" gives "Terra/elevmap/alps.raw".
        const std::string file = formatString(format, name.c_str());
        if (!Brak::resourceFileExists(file, nullptr))
            reader.fail(formatString("%s \"%s\" has no file \"%s\"", what, name.c_str(), file.c_str()));
    }
}

void readMissionCircle(CStructuredDataText& reader, float circle[3])
{
    // Written first, so a mission without the key does not inherit the previous circle, whose
    // centre the set-up has turned into world coordinates in the same array.
    circle[0] = 0.0f;
    circle[1] = 0.0f;
    circle[2] = 1000000.0f;
    if (!reader.atSectionEnd() && reader.isToken("missionCircle")) {
        reader.nextToken();
        reader.readFloat(circle[0]);
        reader.readFloat(circle[1]);
        reader.readFloat(circle[2]);
    }
}

bool getQuitRequest() { return quitRequest; }

// JSimManager::update looks at the flag after the frame's work, so a request takes effect at the
// end of an update, not at once.
void setQuitRequest(bool on) { quitRequest = on; }
