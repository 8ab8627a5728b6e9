/*
 * Exercises a layer decoder on small hand-built channel buffers and compares the resulting pixels,
 * whose bytes run blue, green, red, transparency. CLayer joins channel bytes end to end, keeps a
 * table of ids and lengths beside them and lends both out as a view; CDestination passes that view
 * to decodeLayer while being constructed and keeps the output for inspection. The last test hands
 * views to checkLayerData instead and compares the texts that arrive through a replaceable error
 * handler. No file is read: the name in the messages is a fixed string set in the view.
 */
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/LayerDecoder.h"

#include "UiFixture.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Channel data built channel by channel, with the table beside it.
struct CLayer {
    Bytes data;
    std::vector<Brak::CLayerChannel> table;
    int width = 0;
    int height = 0;
    std::uint8_t opacity = 255;
    bool multiply = false;

    // The table stores no offset: a channel begins where the lengths before it end, so the order
    // of calls is the order in memory.
    CLayer& channel(std::int16_t id, const Bytes& bytes)
    {
        data.insert(data.end(), bytes.begin(), bytes.end());
        table.push_back({id, std::uint32_t(bytes.size())});
        return *this;
    }
    // The view holds raw pointers into data and table. It is valid only until either vector
    // changes or the layer goes away, so it is made afresh for each use.
    Brak::CLayerData view() const
    {
        Brak::CLayerData v;
        v.data = data.data();
        v.size = data.size();
        v.channels = table.data();
        v.channelCount = int(table.size());
        v.width = width;
        v.height = height;
        v.opacity = opacity;
        v.multiply = multiply;
        v.fileName = "ui/menu.psd";
        return v;
    }
};

// Decodes into a destination with a wider pitch and guard rows; checks that
// nothing outside the width x height area was written.
struct CDestination {
    // Members are initialised in the order they are declared, so pitch is ready before bits needs
    // it. A 3 x 2 layer gets a pitch of 3 x 4 + 8 = 20 and 4 rows, 80 bytes.
    explicit CDestination(const CLayer& layer, std::uint8_t fill = 0xCD)
        : width(layer.width), height(layer.height), pitch(std::size_t(layer.width) * 4 + 8),
          bits(pitch * std::size_t(layer.height + 2), fill), fill(fill)
    {
        // Row 0 of the buffer is the upper guard, so the decoder gets a pointer one pitch further
        // on.
        Brak::decodeLayer(layer.view(), bits.data() + pitch, std::ptrdiff_t(pitch));
    }
    Bytes pixel(int x, int y) const
    {
        const std::uint8_t* p = bits.data() + pitch * std::size_t(y + 1) + std::size_t(x) * 4;
        return Bytes(p, p + 4);
    }
    bool guardsIntact() const
    {
        for (std::size_t y = 0; y < std::size_t(height + 2); ++y) {
            for (std::size_t x = 0; x < pitch; ++x) {
                // With width 3, the guards are bytes 12 to 19 of the inner rows and the whole of
                // the first and last rows.
                const bool inside = y >= 1 && y <= std::size_t(height) && x < std::size_t(width) * 4;
                if (!inside && bits[y * pitch + x] != fill)
                    return false;
            }
        }
        return true;
    }
    int width;
    int height;
    std::size_t pitch;
    Bytes bits;
    std::uint8_t fill;
};

Bytes raw(const Bytes& values)
{
    // Compression code 0, then the bytes.
    Bytes b(values.size() + 2, 0);
    std::copy(values.begin(), values.end(), b.begin() + 2);
    return b;
}

TEST(LayerDecoder, RawChannelsGoToTheirBytesWithoutTransparency)
{
    CLayer layer;
    layer.width = 3;
    layer.height = 2;
    layer.channel(0, raw({1, 2, 3, 4, 5, 6})).channel(1, raw({11, 12, 13, 14, 15, 16})).channel(2, raw({21, 22, 23, 24, 25, 26}));
    const CDestination out(layer);
    // Ids 0, 1 and 2 land in bytes 2, 1 and 0.
    EXPECT_EQ(out.pixel(0, 0), (Bytes{21, 11, 1, 255}));
    EXPECT_EQ(out.pixel(2, 0), (Bytes{23, 13, 3, 255}));
    // Row 1 takes the values from index 3, the width: 4, 14 and 24.
    EXPECT_EQ(out.pixel(0, 1), (Bytes{24, 14, 4, 255}));
    EXPECT_EQ(out.pixel(2, 1), (Bytes{26, 16, 6, 255}));
    EXPECT_TRUE(out.guardsIntact());
}

TEST(LayerDecoder, RunLengthRowsRestartAtTheTableOffsets)
{
    CLayer layer;
    layer.width = 4;
    layer.height = 2;
    // Row 0: -128 (skipped), 2 literals, 2 repeats, then a stray byte that
    // its count includes; row 1: 4 repeats.
    const Bytes row0{0x80, 1, 7, 8, std::uint8_t(-1), 9, 0x55};
    // A negative count -n repeats the next byte n + 1 times, so -3 gives four pixels.
    const Bytes row1{std::uint8_t(-3), 4};
    // After code 1 come the row lengths, two bytes each with the high byte first: 7 and 2. Row 1
    // thus starts at 6 + 7 = 13; reading on from where row 0 became full would take 0x55 as its
    // first count.
    Bytes data{0, 1, 0, std::uint8_t(row0.size()), 0, std::uint8_t(row1.size())};
    data.insert(data.end(), row0.begin(), row0.end());
    data.insert(data.end(), row1.begin(), row1.end());
    layer.channel(-1, data);
    const CDestination out(layer);
    // The colours are 0 and not the 0xCD fill: bytes without a channel are cleared.
    EXPECT_EQ(out.pixel(0, 0), (Bytes{0, 0, 0, 7}));
    EXPECT_EQ(out.pixel(1, 0), (Bytes{0, 0, 0, 8}));
    EXPECT_EQ(out.pixel(3, 0), (Bytes{0, 0, 0, 9}));
    EXPECT_EQ(out.pixel(0, 1), (Bytes{0, 0, 0, 4}));
    EXPECT_EQ(out.pixel(3, 1), (Bytes{0, 0, 0, 4}));
    EXPECT_TRUE(out.guardsIntact());
}

TEST(LayerDecoder, OpacityScalesTransparencyAndMultiplyBlendsTowardsWhite)
{
    CLayer layer;
    layer.width = 2;
    layer.height = 1;
    layer.opacity = 128;
    layer.channel(-1, raw({200, 255})).channel(0, raw({50, 50}));
    const CDestination plain(layer);
    EXPECT_EQ(plain.pixel(0, 0), (Bytes{0, 0, 50, 100}));  // 200 x 128 / 255
    EXPECT_EQ(plain.pixel(1, 0), (Bytes{0, 0, 50, 128}));

    // Multiply: 255 - A x (255 - v) / 255; the transparency listed after
    // the colour is still decoded first.
    CLayer mul;
    mul.width = 2;
    mul.height = 1;
    mul.multiply = true;
    mul.channel(0, raw({50, 50})).channel(-1, raw({100, 0}));
    const CDestination out(mul);
    // Blue and green have no channel and stay 0; blending them too would have given 255 - 100 =
    // 155.
    EXPECT_EQ(out.pixel(0, 0), (Bytes{0, 0, 175, 100}));  // 255 - 20500 / 255
    EXPECT_EQ(out.pixel(1, 0), (Bytes{0, 0, 255, 0}));

    // Without a transparency channel byte 3 is 255: the colour stays.
    CLayer opaque;
    opaque.width = 1;
    opaque.height = 1;
    opaque.multiply = true;
    opaque.channel(1, raw({77}));
    EXPECT_EQ(CDestination(opaque).pixel(0, 0), (Bytes{0, 77, 0, 255}));
}

TEST(LayerDecoder, OverrunsShortDataAndUnknownIdsStayInside)
{
    CLayer layer;
    layer.width = 3;
    layer.height = 2;
    // A run of 100 and a literal of 4 in a 3-pixel row; a second row whose
    // data ends early; an id outside -1..2 is passed over.
    layer.channel(0, Bytes{0, 1, 0, 7, 0, 9, std::uint8_t(-99), 5, 3, 1, 2, 3, 4, 1, 6});
    // The 8 bytes of this channel still count towards the position of the next one.
    layer.channel(5, raw({1, 1, 1, 1, 1, 1}));
    layer.channel(2, raw({40, 41}));
    const CDestination out(layer);
    // The run of 100 is cut to 3 pixels, and the literals after it find the row full.
    EXPECT_EQ(out.pixel(0, 0), (Bytes{40, 0, 5, 255}));
    EXPECT_EQ(out.pixel(2, 0), (Bytes{0, 0, 5, 255}));
    // Row 1 claims 9 bytes but only 2 are left, which yield the single value 6. Reading on into
    // the next channel would have put 1 into pixel (2, 1).
    EXPECT_EQ(out.pixel(0, 1), (Bytes{0, 0, 6, 255}));
    EXPECT_EQ(out.pixel(2, 1), (Bytes{0, 0, 0, 255}));
    EXPECT_TRUE(out.guardsIntact());
}

TEST(LayerDecoder, DataCheckStopsShortChannelsAndBadCodes)
{
    // The handler has to throw for the lambda to see the text. The checks below use EXPECT because
    // a failing ASSERT would leave the test before the previous handler is restored.
    Brak::UI::FatalFileErrorHandler previous = Brak::UI::setFatalFileErrorHandler(&uitest::throwFatal);
    auto check = [](const CLayer& layer) -> std::string {
        try {
            Brak::checkLayerData(layer.view());
        } catch (const uitest::CFatal& e) {
            return e.what();
        }
        return "";
    };
    CLayer layer;
    layer.width = 200;
    layer.height = 2;
    EXPECT_EQ(check(layer), "File ui/menu.psd: layer data too short for 200x2");  // no channel
    // A run covers at most 128 pixels, so each 200-pixel row needs two runs of 2 bytes: 2 + 4 + 8
    // = 14 bytes.
    Bytes rle(2 + 4 + 2 * 2 * 2, 0);
    rle[1] = 1;
    layer.channel(0, rle);
    EXPECT_EQ(check(layer), "");  // 2 + 2h + 2h x ceil(200 / 128)
    // Data and table shrink together, leaving 13 bytes, one below the minimum.
    CLayer shortRle = layer;
    shortRle.data.pop_back();
    shortRle.table[0].length--;
    EXPECT_EQ(check(shortRle), "File ui/menu.psd: layer data too short for 200x2");
    CLayer shortRaw;
    shortRaw.width = 2;
    shortRaw.height = 2;
    shortRaw.channel(0, raw({1, 2, 3}));
    EXPECT_EQ(check(shortRaw), "File ui/menu.psd: layer data too short for 2x2");
    // The added byte brings the data to the 6 bytes that 2 x 2 needs, so it is the length reaching
    // past the end that is rejected.
    CLayer tableLonger = shortRaw;
    tableLonger.data.push_back(4);
    tableLonger.table[0].length = 10;  // more than the data holds
    EXPECT_EQ(check(tableLonger), "File ui/menu.psd: layer data too short for 2x2");
    CLayer badCode;
    badCode.width = 1;
    badCode.height = 1;
    badCode.channel(0, Bytes{0, 2, 9});
    EXPECT_EQ(check(badCode), "File ui/menu.psd: invalid layer compression 2 (not 0/1)");
    CLayer empty;
    EXPECT_EQ(check(empty), "");  // no area, nothing needed
    Brak::UI::setFatalFileErrorHandler(previous);
}

} // namespace
