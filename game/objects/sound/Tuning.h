// The named tuning values a sound table entry can take its parameters from
// ("& key name"). A lookup of a missing name creates it (empty or 0).
#pragma once

#include <map>
#include <string>

extern std::map<std::string, std::string> tuningStrings;
extern std::map<std::string, float> tuningFloats;
