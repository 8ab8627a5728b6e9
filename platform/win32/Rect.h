// Rectangle helpers of the USER API.
#pragma once

#include "platform/win32/WinTypes.h"

// Grows the rectangle by dx on the left and right and dy at the top and
// bottom (negative values shrink it). FALSE for no rectangle.
BOOL InflateRect(RECT* rect, int dx, int dy);
// The smallest rectangle holding both; an empty source (right <= left or
// bottom <= top) is left out. Both empty gives an all-zero rectangle and
// FALSE.
BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b);
