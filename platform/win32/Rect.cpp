#include "platform/win32/Rect.h"

#include <algorithm>

namespace {

bool isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Wraps around on overflow as the 32-bit platform call does.
LONG add(LONG a, int b) { return LONG(std::uint32_t(a) + std::uint32_t(b)); }
LONG sub(LONG a, int b) { return LONG(std::uint32_t(a) - std::uint32_t(b)); }

} // namespace

BOOL InflateRect(RECT* rect, int dx, int dy)
{
    if (!rect)
        return FALSE;
    rect->left = sub(rect->left, dx);
    rect->right = add(rect->right, dx);
    rect->top = sub(rect->top, dy);
    rect->bottom = add(rect->bottom, dy);
    return TRUE;
}

BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b)
{
    if (!dst || !a || !b)
        return FALSE;
    const bool emptyA = isEmpty(*a), emptyB = isEmpty(*b);
    if (emptyA && emptyB) {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (emptyA) {
        *dst = *b;
        return TRUE;
    }
    if (emptyB) {
        *dst = *a;
        return TRUE;
    }
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
        std::max(a->bottom, b->bottom)};
    return TRUE;
}
