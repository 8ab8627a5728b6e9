// Brak::JTextSheetImage: a sheet image of styled text (faces, styles,
// colour, line alignments, the text with in-band style switches).
//
// validate lays the text out in lines, measures it with the GDI fonts of
// its styles and registers with the device; fillSurface paints the glyph
// coverage as alpha over the colour (or, for multiply, darkens white towards
// the colour). The layout ignores a switch to a style outside the list and a
// style mark at the very end; an image without styles, with blank text, with
// no measured glyph, larger than 16384 pixels either way or than 16 Mi
// pixels in all is 0x0 and draws nothing (measuring stops once that is
// certain). Fonts and the device context exist only inside validate,
// measureBytes and fillSurface. A quit from outside
// (terminationRequested) stops the measuring too, leaving the image blank
// for the main loop to end the program.
#pragma once

#include "engine/ui/image/PictureSheetImage.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Brak {

class JTextSheetImage : public JPictureSheetImage {
public:
    struct CFace {
        std::string name;
        int weight = 400;
        bool italic = false;
    };
    struct CStyle {
        int face = 0;
        float size = 0;
        float tracking = 0;
        float kerning = 0;
        float leading = 0;
        float baseShift = 0;
        std::uint8_t autoKern = 0;
        std::uint8_t rotate = 0;
    };
    enum : int { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

    // Empty text in opaque white; the character set is the application's
    // font character set now.
    JTextSheetImage();
    // Clone-map copy: the base fields and the text fields.
    JTextSheetImage(const JTextSheetImage& source, CloneMap* cloneMap);
    ~JTextSheetImage() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
    bool isMultiply() const override { return multiply; }
    // Paints the laid-out text into the surface (lock, paint, unlock).
    void fillSurface(IDirect3DSurface9* surface) override;
    // Paints into width x height pixels at bits (32 bits each, B G R A in
    // memory, rows pitch bytes apart), clipped to w x h.
    void paint(std::uint8_t* bits, std::ptrdiff_t pitch, int w, int h);

    // A laid-out line: its text (style marks kept) and its origin relative
    // to the image's pixel space.
    struct CLine {
        std::string text;
        int originX = 0;
        int originY = 0;
    };
    const std::vector<CLine>& getLines() const { return lines; }
    // The measured rectangle, inflated by 1 (0 when blank).
    const RECT& getMeasuredRect() const { return measured; }
    bool isAntiAliased() const { return antiAliased; }

    std::vector<CFace> faces;
    std::vector<CStyle> styles;
    // Byte 14 then n switches to style n - 1; 13 ends a line.
    std::string text;
    std::uint32_t colour = 0xFFFFFFFFu;
    bool multiply = false;
    std::vector<int> alignments;
    int charset = 0;

    // Largest text image side and area laid out; larger ones are blank.
    static constexpr int kMaxSide = 16384;
    static constexpr std::int64_t kMaxPixels = std::int64_t(4096) * 4096;

    // The bytes of the image's pixels (4 each; 0 when blank): those laid
    // out when valid, else laid out here as validate would (with the fonts
    // installed now), leaving the image unvalidated.
    std::int64_t measureBytes();

protected:
    // Layout and measuring; then registers with the device.
    void validate() override;
    // Clears the lines, then as the base.
    void invalidate() override;

private:
    // Splits the text into lines and measures them; false when the image is
    // blank, else r is the measured rectangle (inflated by 1).
    bool layOut(RECT& r);
    // A rectangle while measuring (64 bits: pens may run far).
    struct CBox {
        std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
        bool empty() const { return left > right || top > bottom; }
        void unite(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b);
    };
    struct CGlyphHit {
        GLYPHMETRICS metrics{};
        DWORD size = 0;
    };
    void setBlank();
    void createFonts();
    void releaseFonts();
    void selectStyle(int index);
    // One pass over the lines, measuring or painting.
    void pass(bool measuring);
    CGlyphHit measureGlyph(unsigned char c);
    CGlyphHit paintGlyph(unsigned char c);
    void drawGlyph(const CGlyphHit& glyph, std::int64_t x, std::int64_t y);

    // Working fields (never copied).
    std::vector<CLine> lines;
    HDC dc = nullptr;
    HGDIOBJ initialFont = nullptr;
    std::vector<HFONT> fonts;
    int currentStyle = 0;
    int lineHeight = 0;
    DWORD largestGlyph = 0;
    CBox box;
    RECT measured{};
    std::uint8_t* bits = nullptr;
    std::ptrdiff_t pitch = 0;
    int clipWidth = 0;
    int clipHeight = 0;
    std::vector<std::uint8_t> glyphBuffer;
    bool antiAliased = true;
};

// The image's clone as a text image.
CRefPtr<JTextSheetImage>& cloneTextSheetImage(CRefPtr<JTextSheetImage>& out, const JTextSheetImage& image,
                                              CloneMap* cloneMap);

} // namespace Brak
