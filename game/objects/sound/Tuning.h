// The named tuning values a sound table entry can take its parameters from
// ("& key name"). A lookup of a missing name creates it (empty or 0). One
// program-wide record.
#pragma once

#include <map>
#include <string>

struct CTuningTables {
    std::map<std::string, std::string> tuningStrings;
    std::map<std::string, float> tuningFloats;
};
CTuningTables& tuningTables();
