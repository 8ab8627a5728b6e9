// The layered-image model psdgen writes: every field the reader looks at,
// open to overrides, so that tests can build good and broken files alike.
// All integers are written big-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace psdgen {

using Bytes = std::vector<std::uint8_t>;

struct Channel {
    std::int16_t id = 0;
    // 0 raw, 1 run-length; any other code is written with a raw body.
    std::uint16_t compression = 1;
    // width x height values, row after row.
    Bytes plane;
    // Run-length rows written as given instead of encoding the plane.
    std::vector<Bytes> rleRows;
    // The channel's complete data (code included) instead of the above.
    std::optional<Bytes> data;
    // The length written to the channel table instead of the data's.
    std::optional<std::uint32_t> tableLength;
};

struct Face {
    std::uint16_t mark = 0;
    std::string fontName;
    std::string family;
    std::string style;
    Bytes designVector;
};

struct Style {
    std::uint16_t mark = 0;
    std::uint16_t faceMark = 0;
    double size = 12;
    double tracking = 0;
    double kerning = 0;
    double leading = 0;
    double baseShift = 0;
    std::uint8_t autoKern = 0;
    std::uint8_t rotate = 0;
};

struct Character {
    std::uint16_t code = 0;
    std::uint16_t styleMark = 0;
};

struct Line {
    std::uint16_t alignment = 0;
    std::vector<Character> characters;
};

struct Faux {
    std::uint16_t styleMark = 0;
    std::uint16_t flags = 0;
};

struct Text {
    double xx = 1, xy = 0, yx = 0, yy = 1, tx = 0, ty = 0;
    std::vector<Face> faces;
    std::vector<Style> styles;
    double scaling = 1;
    std::vector<Line> lines;
    std::uint16_t colourSpace = 0;
    std::uint16_t colour[4] = {65535, 65535, 65535, 0};
    bool hasFaux = false;
    std::vector<Faux> faux;
};

struct Layer {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::string name;
    std::vector<Channel> channels;
    std::string blendSignature = "8BIM";
    std::string blendKey = "norm";
    std::uint8_t opacity = 255;
    std::uint8_t flags = 0;
    std::uint32_t maskLength = 0;
    Bytes blendingRanges;
    // Tagged blocks written before the text block: key and data.
    std::vector<std::pair<std::string, Bytes>> blocks;
    std::optional<Text> text;
    std::string tagSignature = "8BIM";
    bool lyid = true;
    // The channel count written instead of the table's size.
    std::optional<std::uint16_t> channelCount;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
};

struct Knot {
    double x = 0;
    double y = 0;
};

struct Subpath {
    bool open = false;
    std::vector<Knot> knots;
};

struct Resource {
    std::string signature = "8BIM";
    std::uint16_t id = 1005;
    std::string name;
    Bytes data;
};

struct Document {
    std::string signature = "8BPS";
    std::uint16_t version = 1;
    std::uint16_t channelCount = 3;
    std::uint32_t width = 320;
    std::uint32_t height = 240;
    std::uint16_t depth = 8;
    std::uint16_t mode = 3;
    Bytes colourModeData;
    std::vector<Resource> resources;
    bool negativeLayerCount = true;
    // The layer count written instead of the list's size.
    std::optional<std::int16_t> layerCount;
    std::vector<Layer> layers;
};

// The file's bytes.
Bytes write(const Document& document);

// A path resource over pixel coordinates of a width x height image:
// subpath records (0 closed, 3 open), knots 1 and 2 (closed) or 4 and 5
// (open).
Resource pathResource(std::uint16_t id, const std::string& name, const std::vector<Subpath>& subpaths,
                      std::uint32_t width, std::uint32_t height);

// Channels over a plane of width x height values.
Channel planeChannel(std::int16_t id, Bytes plane, std::uint16_t compression = 1);
Channel solidChannel(std::int16_t id, std::int32_t width, std::int32_t height, std::uint8_t value,
                     std::uint16_t compression = 1);
// A layer filled with one colour (a transparency channel when alpha is set).
Layer solidLayer(const std::string& name, std::int32_t top, std::int32_t left, std::int32_t bottom,
                 std::int32_t right, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::optional<std::uint8_t> alpha = std::nullopt, std::uint16_t compression = 1);
// One run-length row: literal and repeat runs, the way image editors write.
Bytes encodeRleRow(const std::uint8_t* row, std::size_t width);
// A channel's data, code included, as write stores it.
Bytes encodeChannel(const Channel& channel, std::int32_t width, std::int32_t height);
// A line of characters in one style; code 13 may end it.
Line textLine(const std::string& characters, std::uint16_t styleMark, std::uint16_t alignment = 0);

} // namespace psdgen
