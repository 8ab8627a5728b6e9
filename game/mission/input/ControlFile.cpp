/*
 * Moves the rebindable rows of the binding table to and from decimal text in storage. Loading puts
 * the defaults in first, lays the file's numbers over them and then rebuilds the reverse maps.
 * Saving formats the table and hands the text to the storage layer. With a negative control-file
 * number, loading stops at the defaults and saving returns false.
 */
#include "game/mission/input/ControlFile.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/InputDevices.h"

#include <cstdio>

std::string getControlFileName(int number) { return "control" + std::to_string(number) + ".txt"; }

void loadControlFile()
{
    setDefaultBindings();
    const int number = getInputDevices().controlFileNumber;
    if (number < 0)
        return;
    const std::string name = getControlFileName(number);
    if (!Brak::resourceFileExists(name, nullptr))
        return;
    // A damaged file is set aside (or kept, unread) and reported; the
    // numbers read before the damage give way to the defaults.
    if (!Brak::readStorageFile(name, [](CStructuredDataText& reader) { readControlFile(reader); },
                               [] { return std::string("the default key bindings apply"); }))
        setDefaultBindings();
}

void readControlFile(CStructuredDataText& reader)
{
    auto& table = getBindings().table;
    try {
        for (int a = 0; a < kConfigurableActionCount; ++a)
            for (std::size_t c = 0; c < 4; ++c)
                reader.readUnsignedLong(table[std::size_t(a)][c]);
    } catch (...) {
        // Cells read before the error have already changed the table, so the maps are rebuilt
        // before it goes on; otherwise they would still describe the old cells.
        rebuildBindingMaps();
        throw;
    }
    rebuildBindingMaps();
}

std::string formatControlFile()
{
    std::string text;
    // A row takes at most 45 characters (four numbers of ten digits, three blanks, CR and LF), so
    // 48 per row is enough and line[64] holds any row.
    text.reserve(kConfigurableActionCount * 48);
    const auto& table = getBindings().table;
    char line[64];
    for (int a = 0; a < kConfigurableActionCount; ++a) {
        const auto& row = table[std::size_t(a)];
        const int n = std::snprintf(line, sizeof line, "%u %u %u %u\r\n", unsigned(row[0]), unsigned(row[1]),
            unsigned(row[2]), unsigned(row[3]));
        text.append(line, std::size_t(n));
    }
    return text;
}

bool saveControlFile()
{
    const int number = getInputDevices().controlFileNumber;
    if (number < 0)
        return false;
    return Brak::writeStorageFile(getControlFileName(number), formatControlFile());
}
