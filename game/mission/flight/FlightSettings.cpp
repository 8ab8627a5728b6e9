#include "game/mission/flight/FlightSettings.h"

#include "engine/core/text/StructuredDataText.h"
#include "game/mission/GameSettings.h"
#include "game/mission/QuickFlight.h"

namespace {

bool quitRequest = false;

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
    if (reader.readOptionalInt("Difficulty", settings.difficulty))
        getGameSettings().Difficulty = settings.difficulty;
    reader.readOptionalString("Name", settings.missionName);
    reader.readOptionalBool("StartFromAirdrom", settings.startFromAirdrom);
    reader.readOptionalString("UserAircraft", settings.aircraftName);
    reader.readOptionalUnsignedLong("UserWeapon", settings.userWeapon);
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
