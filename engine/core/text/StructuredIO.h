// Brak::CStructuredIO<T>: marks a class that is read from structured text
// (it has a readDescription). No data and no virtual functions.
#pragma once

namespace Brak {

template <class T>
class CStructuredIO {};

} // namespace Brak
