// The layered-image (.psd) reader: a file of the supported subset becomes a
// Brak::JScene of picture sheets, text sheets, invisible path nodes and
// same-name groups. Every failure goes through the fatal report.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scenefile/Scene.h"

#include <cstdint>

namespace Brak {

// The bytes all text images of one picture may take, laid out (4 a pixel);
// a picture past it is refused, naming the text layer that passes it.
constexpr std::int64_t kMaxPictureTextBytes = std::int64_t(8) << 20;

// Reads the whole file into a new scene; the file is unmapped at the end
// (each layer image holds a window of it). Text layers are laid out with
// the fonts installed now, to measure them.
void loadLayeredImage(CRefPtr<JScene>& out, const CRefPtr<JMappedMemory>& file);

// A8R8G8B8 colours from fractions (rounded to nearest).
std::uint32_t hsbToColor(double h, double s, double v, std::uint8_t alpha);
std::uint32_t cmykToColor(double c, double m, double y, double k, std::uint8_t alpha);

} // namespace Brak
