// The one font backend of the platform layer, shared by GDI text and the
// D3DX font: faces found by fontconfig and rasterised by FreeType.
//
// The backend keeps one fontconfig configuration and one FreeType library
// for the process, and caches the match of every request, every face it
// opened and every size made on a face (FT_New_Size), so creating the same
// font again and again costs a lookup. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct FT_FaceRec_;
struct FT_SizeRec_;
struct FT_GlyphSlotRec_;

namespace Brak::gdi {

// A font request: family name ("" asks for "Arial"), weight (400 regular,
// 600 semi-bold, 700 bold, 900 black), italic, and the height in pixels: a
// negative height asks for the em, a positive one for the cell (ascent plus
// descent), 0 for a 12-pixel em. width 0 keeps the face's proportions.
struct CFontRequest {
    std::string family;
    int weight = 400;
    bool italic = false;
    int height = 0;
    int width = 0;
};

// The largest glyph drawn, in pixels, for GDI text and the D3DX font alike:
// the height either way (larger requests are cut to it, or refused) and
// either side of a glyph's drawn box (a larger glyph is not drawn).
constexpr int kMaxFontPixels = 1024;

// A face at one size. Bold and italic are synthesised when the matched face
// lacks them.
class CFontFace {
public:
    ~CFontFace();
    CFontFace(const CFontFace&) = delete;
    CFontFace& operator=(const CFontFace&) = delete;

    // Loads the glyph of character c at this size (index 0, the face's
    // missing-glyph box, when the face lacks c and allowMissing is set);
    // render makes its bitmap, grey (8 bits) or monochrome. Null on failure,
    // and (render) for a glyph larger than kMaxFontPixels either way, which
    // is refused before its bitmap is made.
    FT_GlyphSlotRec_* load(char32_t c, bool render, bool mono, bool allowMissing);
    // The same by glyph index (0 is the missing-glyph box); the face's
    // glyph index of c, 0 when it lacks c.
    FT_GlyphSlotRec_* loadIndex(unsigned index, bool render, bool mono);
    unsigned glyphIndex(char32_t c) const;
    // Makes this size the face's current one (the face is shared by sizes).
    void activate() const;
    unsigned glyphCount() const;
    bool hasGlyph(char32_t c) const;
    FT_FaceRec_* face() const { return face_; }

    // Whole pixels, rounded: ascent above and descent below the baseline;
    // the face's line gap scaled to the size.
    int ascent = 0;
    int descent = 0;
    int lineGap = 0;
    int emPixels = 0;
    // Unique for the life of the process (never reused, unlike addresses).
    std::uint64_t serial = 0;

private:
    friend std::shared_ptr<CFontFace> openFont(const CFontRequest&);
    CFontFace() = default;

    FT_FaceRec_* face_ = nullptr;
    FT_SizeRec_* size_ = nullptr;
    bool embolden_ = false;
    bool oblique_ = false;
};

// The face matching the request at its size, shared with every font of the
// same request; null when fontconfig finds no outline face that FreeType
// opens and whose letters and digits load, draw ink and stay within
// kMaxFontPixels at the largest size text is asked for (a file that is
// empty, cut or damaged, or whose units make its glyphs huge, is passed
// over). The face has every printable ASCII
// character: where the best match lacks one (a symbol font), fontconfig's
// next candidate that has them all is taken. Where none has them all, or no
// face can draw, the error log and the terminal are told once per family.
std::shared_ptr<CFontFace> openFont(const CFontRequest& request);

} // namespace Brak::gdi
