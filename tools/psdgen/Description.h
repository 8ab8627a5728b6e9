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
//     box <top> <left> <bottom> <right> <r> <g> <b> [<alpha>]
//     disc <cx> <cy> <radius> <r> <g> <b> [<alpha>]
//     ring <cx> <cy> <inner> <outer> <r> <g> <b> [<alpha>]
//     ticks <cx> <cy> <inner> <outer> <width> <from> <to> <count> <r> <g> <b> [<alpha>]
//                                   count bars from angle from to angle to
//                                   (degrees clockwise from up), radius inner
//                                   to outer
//     glyphs <cx> <cy> <cell> "<characters>" <r> <g> <b> [<alpha>]
//                                   a built-in pixel font, 5 rows high and 3
//                                   columns wide, "m" 5 (0-9 N E S W K M H A L
//                                   T / x m, blank) in cells of <cell> pixels,
//                                   centred on (cx, cy)
//   end
//   Shapes take image pixel coordinates and are drawn in their order over
//   the fill (or over nothing), edges smoothed; a layer with shapes has a
//   transparency channel.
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
// LF, CR LF and a CR alone each end a line.
Document parseDescription(const std::string& text, const std::string& source);

} // namespace psdgen
