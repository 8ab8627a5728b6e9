#include "game/objects/sound/Tuning.h"

std::map<std::string, std::string> tuningStrings;
std::map<std::string, float> tuningFloats;
