/*
 * Implements the GDI text calls on top of glyph sources. Context and font handles are the
 * addresses of objects held in one process-wide registry, and a call looks a handle up there
 * before it touches the object. CreateFontA builds a font and opens its source, SelectObject puts
 * it into a context, and the metric, extent and outline calls then go from context to font to
 * source, turning bytes into characters through the font's own table. Selection counts tie the two
 * kinds together: a font can be deleted only once no context holds it.
 */
#include "platform/gdi/Gdi.h"

#include "platform/gdi/FontBackend.h"
#include "platform/gdi/GlyphSource.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace {

using Brak::gdi::CGlyph;
using Brak::gdi::IGlyphSource;

// No character: a byte the font's code page does not map.
constexpr char32_t kNoCharacter = 0xFFFFFFFFu;

struct CFont {
    Brak::gdi::CFontRequest request;
    std::unique_ptr<IGlyphSource> glyphs;
    BYTE charSet = ANSI_CHARSET;
    UINT codePage = CP_LATIN1;
    bool doubleByte = false;
    // The character of each single byte, or kNoCharacter; copied from the character set's shared
    // table, so a lookup needs no conversion.
    std::array<char32_t, 256> characters{};
    // How many contexts hold the font now. DeleteObject refuses while it is above 0, so a
    // context's font pointer cannot dangle.
    int selections = 0;
    bool stock = false;
    bool opened = false;

    // Opens the glyphs on first use and keeps the outcome, null included: opened is set before the
    // attempt, so a font without a face is not searched for again on each call.
    IGlyphSource* source()
    {
        if (!opened) {
            opened = true;
            glyphs = Brak::gdi::openGlyphSource(request);
        }
        return glyphs.get();
    }

    void setCharSet(BYTE set)
    {
        // One table per character set for the process: made through the
        // code page once.
        struct CTable {
            UINT codePage = CP_LATIN1;
            bool doubleByte = false;
            std::array<char32_t, 256> characters{};
        };
        static std::array<std::unique_ptr<CTable>, 256> tables;
        std::unique_ptr<CTable>& table = tables[set];
        if (!table) {
            table = std::make_unique<CTable>();
            CHARSETINFO info{};
            table->codePage = TranslateCharsetInfo(set, &info, TCI_SRCCHARSET) ? info.ciACP : CP_LATIN1;
            const UINT page = table->codePage;
            table->doubleByte = page == 932 || page == 936 || page == 949 || page == 950 || page == 1361;
            for (int b = 0; b < 256; ++b) {
                table->characters[std::size_t(b)] = kNoCharacter;
                // In a double-byte page the upper half stays unmapped, as such a byte may be only
                // the first of a pair.
                if (table->doubleByte && b >= 0x80)
                    continue;
                const char byte = char(b);
                const std::u16string wide = multiByteToWide(page, std::string_view(&byte, 1));
                // U+FFFD stands for a failed decode, so it leaves the byte unmapped just as an
                // empty or longer result does.
                if (wide.size() == 1 && wide[0] != u'\uFFFD')
                    table->characters[std::size_t(b)] = wide[0];
            }
        }
        charSet = set;
        codePage = table->codePage;
        doubleByte = table->doubleByte;
        characters = table->characters;
    }

    // Codes below 256 come from the table. A larger one is split into lead and trail byte and
    // decoded on each call: 0x8140 becomes the bytes 0x81, 0x40. Single-byte sets have no such
    // codes.
    char32_t character(UINT code) const
    {
        if (code < 256)
            return characters[code];
        if (!doubleByte || code > 0xFFFF)
            return kNoCharacter;
        const char bytes[2] = {char(code >> 8), char(code & 0xFF)};
        const std::u16string wide = multiByteToWide(codePage, std::string_view(bytes, 2));
        return wide.size() == 1 && wide[0] != u'\uFFFD' ? char32_t(wide[0]) : kNoCharacter;
    }
};

struct CDc {
    CFont* font = nullptr;
    int mapMode = MM_TEXT;
};

struct CObjects {
    std::unordered_set<CDc*> dcs;
    std::unordered_set<CFont*> fonts;
    CFont* stock = nullptr;

    // Made with the first context. Its face is not opened here, so a context can be created even
    // where no face is found; the first measuring call opens it.
    CFont* stockFont()
    {
        if (!stock) {
            stock = new CFont();
            stock->stock = true;
            stock->setCharSet(ANSI_CHARSET);
            fonts.insert(stock);
        }
        return stock;
    }
};

CObjects& objects()
{
    // Allocated and never freed, so no destructor runs at exit and late calls still find the
    // registry.
    static CObjects* all = new CObjects();
    return *all;
}

CDc* findDc(HDC dc)
{
    // The address is only compared with the registered ones; the object behind it is not read
    // until it is found.
    auto* p = reinterpret_cast<CDc*>(dc);
    return objects().dcs.count(p) ? p : nullptr;
}

CFont* findFont(HGDIOBJ object)
{
    auto* p = reinterpret_cast<CFont*>(object);
    return objects().fonts.count(p) ? p : nullptr;
}

IGlyphSource* selectedSource(HDC dc, CFont** font = nullptr)
{
    CDc* context = findDc(dc);
    if (!context || !context->font)
        return nullptr;
    if (font)
        *font = context->font;
    return context->font->source();
}

bool isIdentity(const MAT2& m)
{
    auto is = [](const FIXED& f, SHORT value) { return f.fract == 0 && f.value == value; };
    return is(m.eM11, 1) && is(m.eM12, 0) && is(m.eM21, 0) && is(m.eM22, 1);
}

} // namespace

HDC CreateCompatibleDC(HDC dc)
{
    if (dc)
        return nullptr;
    auto* context = new CDc();
    context->font = objects().stockFont();
    // The stock font counts as a selection too, so a context holds a font from the start and
    // SelectObject can use the previous one without a null check.
    ++context->font->selections;
    objects().dcs.insert(context);
    return reinterpret_cast<HDC>(context);
}

BOOL DeleteDC(HDC dc)
{
    CDc* context = findDc(dc);
    if (!context)
        return FALSE;
    if (context->font)
        --context->font->selections;
    objects().dcs.erase(context);
    delete context;
    return TRUE;
}

int SetMapMode(HDC dc, int mode)
{
    CDc* context = findDc(dc);
    if (!context || mode != MM_TEXT)
        return 0;
    const int previous = context->mapMode;
    context->mapMode = mode;
    return previous;
}

HFONT CreateFontA(int height, int width, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD charSet, DWORD,
    DWORD, DWORD, DWORD, LPCSTR faceName)
{
    if (width < 0)
        return nullptr;
    auto font = std::make_unique<CFont>();
    // Reads at most 32 bytes, so a name filling its whole field without a terminator is not
    // overrun.
    font->request.family = faceName ? std::string(faceName, strnlen(faceName, 32)) : std::string();
    font->request.weight = weight <= 0 ? 400 : weight;
    font->request.italic = italic != 0;
    font->request.height = std::clamp(height, -Brak::gdi::kMaxFontPixels, Brak::gdi::kMaxFontPixels);
    font->request.width = std::min(width, Brak::gdi::kMaxFontPixels);
    font->setCharSet(BYTE(charSet));
    // Opened now rather than on first use, so a request without a face fails here; the unique_ptr
    // then frees the font before it was ever registered.
    if (!font->source())
        return nullptr;
    CFont* created = font.release();
    objects().fonts.insert(created);
    return reinterpret_cast<HFONT>(created);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    CDc* context = findDc(dc);
    CFont* font = findFont(object);
    if (!context || !font)
        return nullptr;
    CFont* previous = context->font;
    // Down before up: reselecting the font already held leaves its count unchanged.
    --previous->selections;
    context->font = font;
    ++font->selections;
    return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL DeleteObject(HGDIOBJ object)
{
    CFont* font = findFont(object);
    if (!font || font->stock || font->selections > 0)
        return FALSE;
    objects().fonts.erase(font);
    delete font;
    return TRUE;
}

UINT GetOutlineTextMetricsA(HDC dc, UINT size, OUTLINETEXTMETRICA* metrics)
{
    CFont* font = nullptr;
    IGlyphSource* source = selectedSource(dc, &font);
    if (!source)
        return 0;
    constexpr UINT needed = sizeof(OUTLINETEXTMETRICA);
    if (!metrics)
        return needed;
    if (size < needed)
        return 0;
    // Built in a zeroed local, so fields not set below read as 0 and the caller's struct is
    // written only once, whole.
    OUTLINETEXTMETRICA m{};
    m.otmSize = needed;
    TEXTMETRICA& t = m.otmTextMetrics;
    t.tmAscent = source->ascent();
    t.tmDescent = source->descent();
    t.tmHeight = t.tmAscent + t.tmDescent;
    // The part of the cell beyond the em: ascent 15 and descent 4 at an em of 16 give 19 - 16 = 3.
    t.tmInternalLeading = std::max(0, t.tmHeight - source->emPixels());
    t.tmExternalLeading = source->lineGap();
    t.tmAveCharWidth = source->advance(U'x');
    t.tmWeight = font->request.weight;
    t.tmItalic = font->request.italic ? 1 : 0;
    t.tmCharSet = font->charSet;
    t.tmDefaultChar = '.';
    t.tmBreakChar = ' ';
    t.tmLastChar = 255;
    m.otmEMSquare = UINT(source->emPixels());
    m.otmAscent = source->ascent();
    // Negative here, as a position below the baseline, while tmDescent is a positive distance.
    m.otmDescent = -source->descent();
    // This field is unsigned: a negative gap is cut to 0 so it cannot wrap to a huge value.
    // tmExternalLeading keeps the sign.
    m.otmLineGap = UINT(std::max(0, source->lineGap()));
    m.otmMacAscent = m.otmAscent;
    m.otmMacDescent = m.otmDescent;
    m.otmMacLineGap = m.otmLineGap;
    std::memcpy(metrics, &m, needed);
    return needed;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size)
{
    CFont* font = nullptr;
    IGlyphSource* source = selectedSource(dc, &font);
    if (!source || !size || length < 0 || (!text && length > 0))
        return FALSE;
    // Summed in 64 bits, so a long text cannot overflow before the clamp below.
    std::int64_t width = 0;
    for (int i = 0; i < length; ++i) {
        const char32_t c = font->character(static_cast<unsigned char>(text[i]));
        // An unmapped byte still takes up room: it is measured as U+FFFD, although
        // GetGlyphOutlineA refuses to draw it.
        width += source->advance(c == kNoCharacter ? U'\uFFFD' : c);
    }
    size->cx = LONG(std::clamp<std::int64_t>(width, INT32_MIN, INT32_MAX));
    size->cy = source->ascent() + source->descent();
    return TRUE;
}

DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize, LPVOID buffer,
    const MAT2* matrix)
{
    CFont* font = nullptr;
    IGlyphSource* source = selectedSource(dc, &font);
    if (!source || !metrics || !matrix || !isIdentity(*matrix))
        return GDI_ERROR;
    if (format != GGO_METRICS && format != GGO_BITMAP && format != GGO_GRAY8_BITMAP)
        return GDI_ERROR;
    const char32_t c = font->character(character);
    if (c == kNoCharacter)
        return GDI_ERROR;
    const bool grey = format == GGO_GRAY8_BITMAP;
    // The size query and GGO_METRICS need only the box, so the pixels are not copied for them.
    const bool bits = buffer && format != GGO_METRICS;
    CGlyph glyph;
    if (!source->glyph(c, grey, bits, glyph))
        return GDI_ERROR;
    GLYPHMETRICS m{};
    m.gmBlackBoxX = UINT(glyph.width);
    m.gmBlackBoxY = UINT(glyph.height);
    m.gmptGlyphOrigin = {glyph.originX, glyph.originY};
    m.gmCellIncX = SHORT(std::clamp(glyph.advance, -32768, 32767));
    m.gmCellIncY = 0;
    if (format == GGO_METRICS) {
        *metrics = m;
        return 0;
    }
    const std::size_t w = std::size_t(glyph.width), h = std::size_t(glyph.height);
    // Rows are padded to 4 bytes: a glyph 10 pixels wide takes 12 bytes a row in grey and 4 in
    // monochrome; at 33 pixels monochrome needs 8.
    const std::size_t pitch = grey ? (w + 3) & ~std::size_t(3) : (w + 31) / 32 * 4;
    const std::size_t size = pitch * h;
    // 0xFFFFFFFF is GDI_ERROR, so a size must stay below it to be told from a failure.
    if (size > 0xFFFFFFFEu)
        return GDI_ERROR;
    if (!buffer) {
        *metrics = m;
        return DWORD(size);
    }
    if (bufferSize < size)
        return GDI_ERROR;
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Clears the row padding, and the monochrome bits, which are only ever switched on below.
    std::memset(out, 0, size);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* src = &glyph.coverage[y * w];
        std::uint8_t* row = out + y * pitch;
        for (std::size_t x = 0; x < w; ++x) {
            // Grey scales 0..255 to 0..64 with rounding: 255 gives 64, 128 gives 32, 1 gives 0.
            // Monochrome sets one bit from the left: x = 10 is bit 0x20 of byte 1.
            if (grey)
                row[x] = std::uint8_t((unsigned(src[x]) * 64 + 127) / 255);
            else if (src[x])
                row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        }
    }
    *metrics = m;
    return DWORD(size);
}
