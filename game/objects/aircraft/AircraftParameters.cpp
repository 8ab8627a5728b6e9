/*
 * Parses the aircraft table into reference-counted records held in one static map.
 * loadAircraftParameters opens the scenario file and passes a reader to
 * loadAircraftParametersFrom, which walks the entries and lets the record's constructor consume
 * each section body. The constructor's statements follow the file's key order, so moving one
 * changes the format. A record enters the map only after its closing brace has been read, so an
 * entry that throws leaves no half-filled record behind.
 */
#include "game/objects/aircraft/AircraftParameters.h"

#include "engine/core/files/ResourceName.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/base/TableLimits.h"

#include <cfloat>
#include <climits>
#include <map>

using Brak::CRefPtr;

namespace {

// Names that differ only in letter case are equivalent to the map, so insertion and lookup meet
// the same entry.
struct CNameLess {
    bool operator()(const std::string& a, const std::string& b) const { return Brak::lessNoCase(a, b); }
};

std::map<std::string, CRefPtr<JAircraftParameters>, CNameLess>& table()
{
    // Emptied at exit with the other statics.
    static std::map<std::string, CRefPtr<JAircraftParameters>, CNameLess> records;
    return records;
}

// The file the table was last read from ("" for memory).
std::string& tableFile()
{
    static std::string name;
    return name;
}

// The flight model divides by these; a value past high is refused at
// itself.
float readPositive(CStructuredDataText& reader, const char* key, float high)
{
    reader.expectKeyword(key);
    float value = 0.0f;
    reader.readFloatInRange(key, -FLT_MAX, high, value);
    // The range above is open downward, so zero and negative values arrive here for this message.
    // The negated comparison also refuses NaN.
    if (!(value > 0.0f))
        reader.fail("Value must be above 0");
    return value;
}

// A number within low..high (one too large for a float reads as
// infinity); refused at the value.
float readBounded(CStructuredDataText& reader, const char* key, float low, float high)
{
    reader.expectKeyword(key);
    float value = 0.0f;
    reader.readFloatInRange(key, low, high, value);
    return value;
}

// Stores carried: none or more.
int readCount(CStructuredDataText& reader, const char* key)
{
    reader.expectKeyword(key);
    int value = 0;
    reader.readIntInRange(key, 0, INT_MAX, value);
    return value;
}

} // namespace

JAircraftParameters::JAircraftParameters(CStructuredDataText& reader)
{
    // Kept as the fallback place; it is overwritten below when the entry has a shadowInd.
    shadowPlace = reader.getPlace();
    // The thrust takes a power of the engine's power: none below 0.
    enginePower = readBounded(reader, "enginePower", 0.0f, tablelimits::power);
    practAltitude = readBounded(reader, "practAltitude", -tablelimits::distance, tablelimits::distance);
    // The limit applies to the km/h in the file, before scaling: 360 becomes 50 units per second.
    cruisVel = readPositive(reader, "cruisVel", tablelimits::speed) * kVelocityScale;
    maxVel = readPositive(reader, "maxVel", tablelimits::speed) * kVelocityScale;
    mass = readPositive(reader, "mass", tablelimits::mass);

    reader.expectKeyword("sightCnt");
    int n = 0;
    // Peeking leaves the reader on the number, so the error points at the count and not at what
    // follows it.
    if (reader.peekInt(n) && n < 0)
        reader.fail("Hardpoint count out of range");
    reader.readInt(n);
    // One at a time: the count reserves nothing.
    for (int i = 0; i < n; ++i) {
        int packed = 0;
        reader.readInt(packed);
        hardpoints.push_back(packed);
    }

    reader.expectKeyword("engSound");
    reader.readStringInto(engSound);
    armo = readBounded(reader, "armo", -tablelimits::plain, tablelimits::plain);

    reader.enterSection();
    counts[Rockets] = readCount(reader, "rocketCnt");
    counts[Bombs] = readCount(reader, "bombCnt");
    counts[Torpedoes] = readCount(reader, "torpedoCnt");
    reader.leaveSection();

    if (reader.enterSectionIf("towers")) {
        while (reader.atSectionStart())
            towers.push_back(readTurretLimits(reader));
        reader.leaveSection();
    }
    if (reader.enterSectionIf("flags")) {
        // Each flag is tested once and in this order, so jet has to come before noHideShassi.
        if (reader.atDataElement() && reader.isToken("jet")) {
            jet = true;
            reader.nextToken();
        }
        if (reader.atDataElement() && reader.isToken("noHideShassi")) {
            noHideShassi = true;
            reader.nextToken();
        }
        reader.leaveSection();
    }
    if (reader.atDataElement() && reader.isToken("shadowInd"))
        shadowPlace = reader.getPlace();
    reader.readOptionalInt("shadowInd", shadowInd);
}

void loadAircraftParameters()
{
    CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, "Scenario/aircrafts.txt", nullptr);
    CStructuredDataText reader(file.get());
    loadAircraftParametersFrom(reader);
}

void loadAircraftParametersFrom(CStructuredDataText& reader)
{
    tableFile() = reader.getFileName();
    int scoreOType = 0;
    while (!reader.atSectionEnd()) {
        // The category in force goes in and comes back, so it carries over to entries that set
        // none.
        scoreOType = readScoreOType(reader, scoreOType);
        // A category may be the last thing in the table, with no entry after it to read.
        if (reader.atSectionEnd())
            break;
        const std::string name = reader.readString();
        reader.enterSection();
        CRefPtr<JAircraftParameters> record(new JAircraftParameters(reader));
        record->scoreOType = scoreOType;
        reader.leaveSection();
        table()[name] = record;
    }
}

// The pointer is borrowed from the table: replacing the entry or clearing the table drops the
// table's reference, so a caller that keeps the record needs its own.
JAircraftParameters* findAircraftParameters(const std::string& name)
{
    const auto it = table().find(name);
    return it == table().end() ? nullptr : it->second.get();
}

std::size_t aircraftParameterCount() { return table().size(); }

void clearAircraftParameters()
{
    table().clear();
    tableFile().clear();
}

const std::string& aircraftTableFileName() { return tableFile(); }
