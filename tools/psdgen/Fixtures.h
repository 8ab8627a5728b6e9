// The layered images the tests, the fuzz seeds and the benchmarks use.
#pragma once

#include "tools/psdgen/PsdGen.h"

#include <string>
#include <utility>
#include <vector>

namespace psdgen {

using NamedFile = std::pair<std::string, Bytes>;

// A 320x240 image with every supported feature: resources of both name
// parities, paths (ids 2000, 2999 and between; closed, open, "_hit", 52
// and 0 bytes), skipped ids 1999 and 3000, the layer name rules, three
// same-name layers, hidden, zero-width, multiply and other blend keys,
// raw and run-length channels, opacity 128, a 3000x8 layer, and the text
// layers "caption" (RGB, faux table, scaling 2), "note" (HSB, no faux
// table) and "ink" (CMYK).
Document standardDocument();

// A small valid image: one opaque layer "base", one transparent "top" and
// a text layer "label".
Document smallDocument();

// One file per reader and decoder message, plus a signature holding a zero
// byte; each name says which ("bad_depth.psd", ...).
std::vector<NamedFile> messageFiles();

// Files that must never crash the reader or the decoder: truncations, a
// 27-byte path, no "lyid", a run that overruns its row, a channel shorter
// than its layer, a layer wider than 30000.
std::vector<NamedFile> robustnessFiles();

// A w x h layer of four channels: noise rows and long runs alike.
Layer benchmarkLayer(std::int32_t width, std::int32_t height, std::uint16_t compression);

} // namespace psdgen
