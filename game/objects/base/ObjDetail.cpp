#include "game/objects/base/ObjDetail.h"

float ObjDetail = 0.5f;
