// menugen's layout language: the start menu's layered images, one line per
// widget, expanded into the layer and path names the menu widgets bind.
// "#" starts a comment, strings are in double quotes, coordinates are
// pixels of a 1024 x 768 canvas (x, y of the top left corner, then width
// and height). Every text is set in "DejaVu Sans".
//
//   page <file.psd>                               starts an image
//   picture <name> <x> <y> <w> <h> <r> <g> <b> [<alpha>]
//                                                 one flat layer
//   path <name> <x> <y> <w> <h>                   one path (a place, drawn by
//                                                 nothing)
//   text <name> <x> <y> <w> <h> <size> "<text>"   one type layer; "\n"
//                                                 starts a line
//   button <name> <x> <y> <w> <h> "<label>"       path n, label n, group
//                                                 n_over_r (bar, label),
//                                                 n_disabled_r (grey label)
//   table <name> <x> <y> <w> <rows> <rowHeight> <column>... [cell]
//       column: <width> (left to right) or
//               group <count> <dx> <dy> <width> (a group's first cell)
//                                                 cells t_0_c and t_1_c,
//                                                 path t_line_0 with
//                                                 t_line_0_over (or paths
//                                                 t_cell_0_c), buttons t_up
//                                                 and t_down, paths and
//                                                 pictures t_scroll and
//                                                 t_scroll_line
//   bar <name> <x> <y> <positions> <step> ["<label>"...]
//                                                 path and picture b (first
//                                                 notch), b_light, track
//                                                 b_track, labels b_value_k
//   prevnext <name> <x> <y> <w> <h> "<text>"      text p, buttons p_prev
//                                                 and p_next
//   textbox <name> <x> <y> <w> <h> <size> <leading>
//                                                 template text x, paths
//                                                 x_area, buttons x_up and
//                                                 x_down, paths and pictures
//                                                 x_scroll, x_scroll_line
//   input <name> <x> <y> <w> <h> <size> "<text>"  text layer i
//   shot <name> <x> <y> <w> <h> day|dusk          a sky-and-sea picture
//   map <name> <x> <y> <w> <h>                    a coastline with a route
//
// Options after a line's values: "size <n>" (labels and cells), "left",
// "centre", "right", "bold", "bottom" (a button's label at its foot),
// "colour <r> <g> <b>", "hover <r> <g> <b>" (a button's bar), "leading <n>"
// (a text's line spacing), "hidden".
#pragma once

#include "tools/psdgen/PsdGen.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace menugen {

constexpr std::uint32_t canvasWidth = 1024;
constexpr std::uint32_t canvasHeight = 768;

struct Page {
    std::string file;
    psdgen::Document document;
};

// Thrown for a bad line: "<source>:<line>: <what>".
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The images of a layout, in file order. LF, CR LF and a CR alone each end
// a line.
std::vector<Page> parseLayout(const std::string& text, const std::string& source);

// The names of a document: layers in file order, then paths ("path:" +
// name), as the tests compare them.
std::vector<std::string> namesOf(const psdgen::Document& document);

} // namespace menugen
