// Linear volumes (0 silent, 1 full) in DirectSound's hundredths of a decibel.
#pragma once

#include "platform/win32/WinTypes.h"

namespace Brak {

// -10000 (silence) at or below 0.00001, 0 above 1, else 2000 log10 v rounded
// to the nearest integer, ties to even.
LONG volumeToMillibels(float v);

} // namespace Brak
