// Brak::refCast: typed cast of a counted reference.
#pragma once

#include "engine/core/scene/RefPtr.h"

namespace Brak {

// out = source as a T (run-time type check). Empty when source is empty or
// its object is not a T; on success the object gains one reference. Never
// throws: the caller decides what an empty result means.
template <class T, class S>
CRefPtr<T>& refCast(CRefPtr<T>& out, const CRefPtr<S>& source)
{
    out = source ? dynamic_cast<T*>(source.get()) : nullptr;
    return out;
}

class JNode;
class JLight;
// node as a light (one more reference), or null when it is none.
CRefPtr<JLight> castNodeToLight(const CRefPtr<JNode>& node);

} // namespace Brak
