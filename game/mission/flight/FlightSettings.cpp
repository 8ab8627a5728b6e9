#include "game/mission/flight/FlightSettings.h"

#include "engine/core/text/StructuredDataText.h"
#include "game/mission/GameSettings.h"
#include "game/mission/QuickFlight.h"

#include <string>

namespace {

bool quitRequest = false;

constexpr const char* kFlyKeys = "the keys are Difficulty, Name, StartFromAirdrom, UserAircraft and UserWeapon, "
                                 "in this order";

} // namespace

FlightSettings& getFlightSettings()
{
    static FlightSettings settings;
    return settings;
}

void seedFlightSettings()
{
    const CQuickFlightSettings& quick = getQuickFlightSettings();
    FlightSettings& settings = getFlightSettings();
    settings.missionName = quick.missionName;
    settings.difficulty = 1;
    settings.aircraftName = quick.userAircraft;
    settings.userWeapon = std::uint32_t(quick.userWeapon);
    settings.startFromAirdrom = quick.startFromAirdrom;
}

void readFlySettings(CStructuredDataText& reader, FlightSettings& settings)
{
    // A file that gives nothing, or a word the keys do not explain, is a
    // damaged file: the flight would start from defaults nobody chose.
    if (reader.getState() == 0)
        reader.fail("No settings: " + std::string(kFlyKeys));
    if (reader.readOptionalIntInRange("Difficulty", 0, 2, settings.difficulty))
        getGameSettings().Difficulty = settings.difficulty;
    reader.readOptionalString("Name", settings.missionName);
    reader.readOptionalBool("StartFromAirdrom", settings.startFromAirdrom);
    reader.readOptionalString("UserAircraft", settings.aircraftName);
    reader.readOptionalUnsignedLong("UserWeapon", settings.userWeapon);
    if (reader.getState() != 0)
        reader.fail("Unexpected \"" + reader.getToken().substr(0, 200) + "\": " + kFlyKeys);
}

CMissionHeader readMissionHeader(CStructuredDataText& reader)
{
    CMissionHeader header;
    reader.expectKeyword("weather");
    header.weather = reader.readString();
    reader.expectKeyword("sunangle");
    reader.readFloat(header.sunAngle);
    reader.expectKeyword("area");
    header.area = reader.readString();
    return header;
}

void readMissionCircle(CStructuredDataText& reader, float circle[3])
{
    circle[0] = 0.0f;
    circle[1] = 0.0f;
    circle[2] = 1000000.0f;
    if (reader.getState() != 0 && reader.isToken("missionCircle")) {
        reader.nextToken();
        reader.readFloat(circle[0]);
        reader.readFloat(circle[1]);
        reader.readFloat(circle[2]);
    }
}

bool getQuitRequest() { return quitRequest; }

void setQuitRequest(bool on) { quitRequest = on; }
