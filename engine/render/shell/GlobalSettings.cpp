/*
 * Loads global.txt into the caller's record, the shared program globals and, through
 * readEngineSettings, the engine settings. A file that is absent, cannot be opened or fails at its
 * first token leaves the defaults in force. From the first recognised section on, errors reach the
 * caller as exceptions. The text is read once from front to back, so sections and keys must be
 * asked for in file order.
 */
#include "engine/render/shell/GlobalSettings.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/text/ErrorLogLine.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/text/FormatString.h"
#include "engine/render/shell/EngineSettings.h"
#include "platform/win32/System.h"

#include <optional>

namespace Brak {

namespace {

// The sections the file may start with: any of them, since each is optional.
bool opensWithASection(const CStructuredDataText& reader)
{
    for (const char* name : {"Brak", "Episode", "Program", "Terra", "Viewer"})
        if (reader.isToken(name))
            return true;
    return false;
}

} // namespace

CProgramGlobals& getProgramGlobals()
{
    // Built on the first call and returned by reference, so a change made through one caller is
    // seen by the others.
    static CProgramGlobals globals;
    return globals;
}

void readGlobalSettings(CGlobalSettings& record)
{
    // Only the record is reset. Globals and engine settings keep what they held wherever the file
    // has no key for them.
    record = CGlobalSettings{};
    if (!resourceFileExists("global.txt", nullptr))
        return;
    // One the system will not open or read is named with its reason.
    CRefPtr<JMappedMemory> file =
        openStorageFile("global.txt", [] { return std::string("the game starts with the default settings"); });
    if (!file)
        return;
    // A file that cannot be read from its first token is reported and
    // otherwise ignored: the game starts with the defaults.
    std::optional<CStructuredDataText> opened;
    // Covers just the opening and the first token. The optional lets the reader be built inside
    // the try block and still be used after it.
    try {
        opened.emplace(file.get(), true);
        // An empty file is at its end at once and passes. An unknown first word fails here and is
        // merely logged, whereas the same word after a valid section fails at the end of the
        // function and reaches the caller.
        if (!opened->atSectionEnd() && !opensWithASection(*opened))
            opened->fail(formatString("Unknown section \"%s\"", opened->getToken().c_str()));
    } catch (const CStructuredDataText::exception& e) {
        writeErrorLogNote(readableTypeName(typeid(e)), e.what());
        return;
    }
    CStructuredDataText& reader = *opened;
    CProgramGlobals& globals = getProgramGlobals();

    // Each test looks only at the current token, so a misplaced section is missed. With Terra
    // before Episode, the Episode test finds Terra and moves on, Terra is read, and Episode is
    // left over for the last check to refuse.
    if (reader.enterSectionIf("Brak")) {
        readEngineSettings(reader);
        reader.leaveSection();
    }
    if (reader.enterSectionIf("Episode")) {
        reader.readOptionalBool("DebugInfo", record.debugInfo);
        reader.readOptionalFloatInRange("Difficulty", 0.0f, 2.0f, record.difficulty);
        reader.readOptionalBool("FPS", record.fps);
        reader.readOptionalString("Name", record.name);
        reader.readOptionalFloatInRange("Sensitivity", 0.0f, 1.0f, record.sensitivity);
        reader.readOptionalBool("StartFromAirdrom", record.startFromAirdrom);
        reader.readOptionalFloatInRange("SunAngle", -90.0f, 90.0f, record.sunAngle);
        reader.readOptionalString("UserAircraft", record.userAircraft);
        reader.readOptionalInt("UserWeapon", record.userWeapon);
        reader.readOptionalString("Weather", record.weather);
        reader.leaveSection();
    }
    if (reader.enterSectionIf("Program")) {
        reader.readOptionalBool("AircraftRestrictions", globals.aircraftRestrictions);
        reader.readOptionalBool("CaptureTools", globals.captureTools);
        reader.readOptionalBool("MissionRestrictions", globals.missionRestrictions);
        reader.readOptionalBool("ShowIntro", record.showIntro);
        reader.readOptionalBool("SkipMenu", record.skipMenu);
        if (reader.enterSectionIf("VCapture")) {
            // CaptureTools is read earlier in the same section, so it already applies here. When
            // it is off, the keys are passed over unchecked; when it is on, both are required. The
            // largest ring is 600000 ms at 100 frames a second, or 60000 frames.
            if (globals.captureTools) {
                globals.frameRingCapture = true;
                // The ring holds duration x rate frames: at most ten minutes at 100 a second.
                reader.expectKeyword("BufferDuration");
                reader.readIntInRange("BufferDuration", 1, 600000, globals.bufferDuration);
                reader.expectKeyword("BufferFramesPerSecond");
                reader.readIntInRange("BufferFramesPerSecond", 1, 100, globals.bufferFramesPerSecond);
            }
            // Moves past whatever has not been read, since leaveSection fails on remaining data.
            reader.skipToSectionEnd();
            reader.leaveSection();
        } else {
            globals.frameRingCapture = false;
        }
        reader.leaveSection();
    }
    // Copied whether or not the Program section exists, so without the key the global takes the
    // record's default.
    globals.skipMenu = record.skipMenu;
    if (reader.enterSectionIf("Terra")) {
        reader.readOptionalFloatInRange("RoadFadeStartWidthMul", 0.0f, 1000.0f, globals.roadFadeStartWidthMul);
        reader.readOptionalFloatInRange("RoadFadeEndWidthMul", 0.0f, 1000.0f, globals.roadFadeEndWidthMul);
        reader.leaveSection();
    }
    if (reader.enterSectionIf("Viewer")) {
        reader.readOptionalIntInRange("BigStep", 1, 1000000, globals.viewerBigStep);
        reader.readOptionalBool("Enable", globals.viewerEnable);
        reader.readOptionalIntInRange("SmallStep", 1, 1000000, globals.viewerSmallStep);
        reader.leaveSection();
    }
    // A section out of order (or any other text) would be passed over
    // without a word.
    if (!reader.atSectionEnd())
        reader.fail(formatString("Unexpected \"%s\": the sections are Brak, Episode, Program, Terra and Viewer, "
                                 "each at most once and in this order",
                                 reader.getToken().substr(0, 200).c_str()));
}

} // namespace Brak
