// psdgen's description language: structured text of our own, one item per
// line, "#" starts a comment, strings in double quotes.
//
//   image <width> <height>
//   path <name> [id <n>]            subpaths follow, then "end"
//     closed | open                 starts a subpath
//     knot <x> <y>                  pixels
//   end
//   layer <name>                    a pixel layer
//     rect <top> <left> <bottom> <right>
//     fill <r> <g> <b> [<alpha>]    one colour; alpha adds a transparency channel
//     opacity <0..255>
//     blend <key>                   "norm", "mul ", ...
//     flags <n>
//     compression raw | rle
//   end
//   text <name>                     a type layer (rect, opacity, blend, flags as above)
//     at <tx> <ty>
//     face <mark> "<family>" "<style>"
//     style <mark> <face mark> <size> [leading <n>] [tracking <n>] [kerning <n>]
//     scaling <factor>
//     line <alignment> <style mark> "<characters>" [<style mark> "<characters>" ...]
//     colour rgb|hsb|cmyk <c1> <c2> <c3> [<c4>]   fractions 0..1
//     faux <style mark> <flags>
//   end
#pragma once

#include "tools/psdgen/PsdGen.h"

#include <string>

namespace psdgen {

// Throws std::runtime_error naming source and line on a bad description.
Document parseDescription(const std::string& text, const std::string& source);

} // namespace psdgen
