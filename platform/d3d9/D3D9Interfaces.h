// Direct3D 9 device-object interfaces held by engine values.
#pragma once

#include "platform/d3d9/D3D9.h"
