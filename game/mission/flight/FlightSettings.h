// The settings of the flight to start, one program-wide record: what
// "fly_settings.txt" and the mission header give, and the area's map size.
// The game instance gets a copy.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

class CStructuredDataText;

struct FlightSettings {
    std::string missionName;
    // Where "fly_settings.txt" gave the name; the file and 0 when the file
    // gave none (the name is then the default), "" and 0 without the file.
    std::string missionNameFile;
    unsigned missionNameLine = 0;
    int difficulty = 1;
    std::string aircraftName;
    // Where "fly_settings.txt" gave the aircraft, as for the name.
    std::string aircraftNameFile;
    unsigned aircraftNameLine = 0;
    // The system's reason when "fly_settings.txt" went unread: the names
    // are then the defaults, blamed on the file.
    std::string unreadReason;
    std::uint32_t userWeapon = 0;
    bool startFromAirdrom = false;
    std::string areaName;
    // Where the mission gave the weather ("" and 0 for no file).
    std::string weatherFile;
    unsigned weatherLine = 0;
    // Set by whoever loads a shared map; the flight set-up clears it.
    bool commonMap = false;
    int mapWidth = 0;
    int mapHeight = 0;
    // Centre x, centre z, radius.
    float missionCircle[3] = {0.0f, 0.0f, 1000000.0f};
};

// The place an error about a name of the settings file starts with:
// "File "<file>", line <n>", or for a default the file gave no key for,
// "File "<file>" (no <key>: the default)", or when the file went unread
// for that reason, "File "<file>" (not read: <reason>; <key>: the
// default)". "" without a file.
std::string flySettingsPlace(const std::string& file, unsigned line, const char* key,
                             const std::string& unreadReason = {});

FlightSettings& getFlightSettings();
// From the quick-flight settings: mission, aircraft, weapon and start place;
// difficulty 1; no file gave them.
void seedFlightSettings();

// "fly_settings.txt": "Difficulty", "Name", "StartFromAirdrom",
// "UserAircraft", "UserWeapon", each optional but only in this order (keys
// in any letter case). A key that is absent leaves its field; the
// difficulty (0 to 2) also becomes the game settings' difficulty. An empty
// file, or anything the keys leave unread, is the reader's error.
void readFlySettings(CStructuredDataText& reader, FlightSettings& settings);

// The text of "fly_settings.txt" that the menu could not write: the
// flights start from it rather than from the file until a write succeeds
// ("" lets go of it).
void setUnsavedFlySettings(std::string text);
const std::string& getUnsavedFlySettings();

// The mission header: "weather" name, "sunangle" degrees, "area" name, in
// this order; the reader then stands behind the area.
struct CMissionHeader {
    std::string weather;
    // The line of the weather's name.
    unsigned weatherLine = 0;
    float sunAngle = 0.0f;
    std::string area;
};
// With checkArea, an area whose files the file system lacks (checkMapFiles)
// is refused at its name.
CMissionHeader readMissionHeader(CStructuredDataText& reader, bool checkArea = false);
// Refuses, at the reader's position, a map name whose files the file system
// lacks: "<what> \"<name>\" has no file \"<file>\"" for the first of files
// (formats with one %s for the name) that is missing.
void checkMapFiles(const CStructuredDataText& reader, const char* what, const std::string& name,
                   std::initializer_list<const char*> files);
// The optional "missionCircle" x z radius after the header; without it the
// circle is (0, 0, 1000000).
void readMissionCircle(CStructuredDataText& reader, float circle[3]);

// Set when the player confirms "Quit to system?": the flight is left and the
// program ends.
bool getQuitRequest();
void setQuitRequest(bool on);
