#include "platform/gdi/FontBackend.h"

#include "platform/win32/SharedLibrary.h"
#include "platform/win32/System.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace Brak::gdi {

namespace {

#define BRAK_FREETYPE_FUNCTIONS(X) \
    X(FT_Init_FreeType) \
    X(FT_New_Face) \
    X(FT_Done_Size) \
    X(FT_Get_Char_Index) \
    X(FT_Activate_Size) \
    X(FT_Load_Glyph) \
    X(FT_GlyphSlot_Oblique) \
    X(FT_GlyphSlot_Embolden) \
    X(FT_Render_Glyph) \
    X(FT_New_Size) \
    X(FT_Set_Pixel_Sizes) \
    X(FT_Request_Size) \
    X(FT_Get_Sfnt_Table) \
    X(FT_MulFix) \
    X(FT_Outline_Get_CBox) \
    X(FT_Get_Glyph_Name)

#define BRAK_FONTCONFIG_FUNCTIONS(X) \
    X(FcInitLoadConfigAndFonts) \
    X(FcConfigDestroy) \
    X(FcFini) \
    X(FcPatternCreate) \
    X(FcPatternAddString) \
    X(FcPatternAddInteger) \
    X(FcPatternAddBool) \
    X(FcConfigSubstitute) \
    X(FcDefaultSubstitute) \
    X(FcFontMatch) \
    X(FcFontSort) \
    X(FcFontRenderPrepare) \
    X(FcFontSetDestroy) \
    X(FcPatternGetCharSet) \
    X(FcCharSetHasChar) \
    X(FcPatternGetBool) \
    X(FcPatternGetString) \
    X(FcPatternGetInteger) \
    X(FcPatternDestroy)

// FreeType and fontconfig, opened on the first font.
struct CFontLibraries {
#define BRAK_DECLARE(name) decltype(&::name) name = nullptr;
    BRAK_FREETYPE_FUNCTIONS(BRAK_DECLARE)
    BRAK_FONTCONFIG_FUNCTIONS(BRAK_DECLARE)
#undef BRAK_DECLARE
    std::string error;

    CFontLibraries()
    {
        platform::CSharedLibrary freetype(BRAK_SONAME_LIBFREETYPE);
        platform::CSharedLibrary fontconfig(BRAK_SONAME_LIBFONTCONFIG);
#define BRAK_BIND_FREETYPE(name) freetype.bind(name, #name);
#define BRAK_BIND_FONTCONFIG(name) fontconfig.bind(name, #name);
        BRAK_FREETYPE_FUNCTIONS(BRAK_BIND_FREETYPE)
        BRAK_FONTCONFIG_FUNCTIONS(BRAK_BIND_FONTCONFIG)
#undef BRAK_BIND_FREETYPE
#undef BRAK_BIND_FONTCONFIG
        error = !freetype.ok() ? freetype.error() : fontconfig.error();
    }
};

const CFontLibraries& fonts()
{
    static const CFontLibraries libraries;
    return libraries;
}

// True when the loaded glyph, drawn at scale times its size, would cover
// no more than kMaxFontPixels either way: its outline is measured, nothing
// is drawn. A glyph that is not an outline does not fit.
bool fitsGlyphBound(FT_GlyphSlot slot, int scale = 1)
{
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    FT_BBox box{};
    fonts().FT_Outline_Get_CBox(&slot->outline, &box);
    const auto pixels = [scale](FT_Pos low, FT_Pos high) {
        const FT_Pos cells = ((high + 63) >> 6) - (low >> 6);
        return cells >= 0 && cells <= FT_Pos(kMaxFontPixels) / scale;
    };
    return pixels(box.xMin, box.xMax) && pixels(box.yMin, box.yMax);
}

} // namespace


namespace {

// The font check's em, and the largest em the game's own text asks for (the
// menu generator's sizes stop at 200): at that em a face's letters and
// digits must fit the glyph bound.
constexpr int kCheckEm = 32;
constexpr int kLargestTextEm = 256;

// What fontconfig answered for a family, weight class and slant.
struct CMatch {
    bool found = false;
    std::string file;
    int index = 0;
    bool embolden = false;
    bool oblique = false;
};

int fontconfigWeight(int weight)
{
    if (weight >= 800)
        return FC_WEIGHT_BLACK;
    if (weight >= 650)
        return FC_WEIGHT_BOLD;
    if (weight >= 550)
        return FC_WEIGHT_DEMIBOLD;
    return FC_WEIGHT_REGULAR;
}

// One configuration, one library, and the caches, for the whole process.
// Held for the life of the process (faces may be in use until exit).
class CBackend {
public:
    static CBackend& instance()
    {
        static CBackend* backend = new CBackend();
        return *backend;
    }

    std::mutex lock;

    const CMatch& match(const std::string& family, int weight, bool italic)
    {
        const auto key = std::make_tuple(family, fontconfigWeight(weight), italic);
        auto it = matches_.find(key);
        if (it != matches_.end())
            return it->second;
        return matches_.emplace(key, findMatch(family, std::get<1>(key), italic)).first->second;
    }

    std::map<std::tuple<FT_Face, int, int>, std::shared_ptr<CFontFace>> sizes;

    FT_Face face(const std::string& file, int index)
    {
        const auto key = std::make_pair(file, index);
        auto it = faces_.find(key);
        if (it != faces_.end())
            return it->second;
        FT_Face opened = nullptr;
        if (!library_ || fonts().FT_New_Face(library_, file.c_str(), index, &opened) != 0)
            opened = nullptr;
        // A failure is remembered too: the file will not open next time either.
        faces_.emplace(key, opened);
        return opened;
    }

private:
    CBackend()
    {
        // Without the libraries no face matches: every font request fails.
        if (!fonts().error.empty()) {
            platform::reportLibraryError(fonts().error);
            return;
        }
        config_ = fonts().FcInitLoadConfigAndFonts();
        // fontconfig's own caches are freed at exit with the configuration.
        std::atexit([] {
            FcConfig* config = std::exchange(instance().config_, nullptr);
            if (config)
                fonts().FcConfigDestroy(config);
            fonts().FcFini();
        });
        if (fonts().FT_Init_FreeType(&library_) != 0)
            library_ = nullptr;
    }

    // The printable ASCII characters a candidate lacks: those fontconfig's
    // character set leaves out; all of them when its glyph names say its
    // letters and digits are other glyphs (a dingbat font maps them to its
    // symbols, and a family may resolve to one through a generic family such
    // as "fantasy"). kUnusable when its file does not open, or a letter or
    // digit it has does not load or draws no ink (a cut or damaged file).
    // Faces are opened (and kept) only for candidates that may be chosen:
    // those lacking no more than fewer, the best so far.
    static constexpr int kAll = 0x7F - 0x20;
    static constexpr int kUnusable = kAll + 1;
    int missingCharacters(FcPattern* font, int fewer = kAll)
    {
        FcCharSet* characters = nullptr;
        if (fonts().FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch || !characters)
            return kUnusable;
        int missing = 0;
        for (FcChar32 c = 0x20; c < 0x7F; ++c)
            missing += fonts().FcCharSetHasChar(characters, c) ? 0 : 1;
        if (missing > fewer)
            return missing;
        FcChar8* path = nullptr;
        int index = 0;
        if (fonts().FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || !path)
            return kUnusable;
        fonts().FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FT_Face opened = face(reinterpret_cast<const char*>(path), index);
        if (!opened || !drawsLettersAndDigits(opened))
            return kUnusable;
        return missing == 0 && namesOtherGlyphs(opened) ? kAll : missing;
    }

    // True when every letter and digit the face maps loads and draws ink at
    // kCheckEm pixels to the em, and would fit the glyph bound at
    // kLargestTextEm (measured before it is drawn), and it maps at least
    // one. Once per face.
    bool drawsLettersAndDigits(FT_Face face)
    {
        const auto known = draws_.find(face);
        if (known != draws_.end())
            return known->second;
        bool draws = false;
        FT_Size size = nullptr;
        if (fonts().FT_New_Size(face, &size) == 0) {
            fonts().FT_Activate_Size(size);
            draws = fonts().FT_Set_Pixel_Sizes(face, 0, kCheckEm) == 0;
            int drawn = 0;
            for (char32_t c = U'0'; draws && c <= U'z'; ++c) {
                if (!(c <= U'9' || (c >= U'A' && c <= U'Z') || c >= U'a'))
                    continue;
                const FT_UInt glyph = fonts().FT_Get_Char_Index(face, FT_ULong(c));
                if (glyph == 0)
                    continue;
                draws = fonts().FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP) == 0 &&
                        fitsGlyphBound(face->glyph, kLargestTextEm / kCheckEm) &&
                        fonts().FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0 && hasInk(face->glyph->bitmap);
                ++drawn;
            }
            draws = draws && drawn > 0;
            fonts().FT_Done_Size(size);
        }
        draws_.emplace(face, draws);
        return draws;
    }

    static bool hasInk(const FT_Bitmap& bitmap)
    {
        if (!bitmap.buffer)
            return false;
        const unsigned stride = unsigned(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned i = 0; i < std::min(stride, bitmap.width); ++i)
                if (bitmap.buffer[std::size_t(row) * stride + i] != 0)
                    return true;
        return false;
    }

    // True when the face names its glyphs and fewer than half of the letters
    // and digits map to a glyph of their own name ("zero", "A", "uni0041").
    static bool namesOtherGlyphs(FT_Face face)
    {
        if (!FT_HAS_GLYPH_NAMES(face))
            return false;
        static constexpr const char* kDigits[] = {"zero", "one", "two", "three", "four",
                                                  "five", "six", "seven", "eight", "nine"};
        int own = 0;
        int total = 0;
        for (char32_t c = U'0'; c <= U'z'; ++c) {
            const bool digit = c <= U'9';
            if (!digit && !(c >= U'A' && c <= U'Z') && !(c >= U'a' && c <= U'z'))
                continue;
            ++total;
            const FT_UInt glyph = fonts().FT_Get_Char_Index(face, FT_ULong(c));
            char buffer[64] = {};
            if (glyph == 0 || fonts().FT_Get_Glyph_Name(face, glyph, buffer, sizeof buffer) != 0)
                continue;
            std::string name(buffer);
            name = name.substr(0, name.find('.'));
            char code[8];
            std::snprintf(code, sizeof code, "%04X", unsigned(c));
            const std::string expected = digit ? kDigits[c - U'0'] : std::string(1, char(c));
            if (name == expected || name == std::string("uni") + code || name == std::string("u") + code)
                ++own;
        }
        return own * 2 < total;
    }

    static bool isOutline(FcPattern* font)
    {
        FcBool outline = FcFalse;
        return fonts().FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || outline;
    }

    // Once per family, in the error log and on the terminal.
    void reportFamily(const std::string& family, const std::string& text)
    {
        if (reported_.insert(family).second)
            platform::writeErrorLogAndTerminal("font", text);
    }

    // The first outline face of the sorted candidates with every character;
    // failing that the one missing the fewest (said once). Null when none
    // can draw (said once too).
    FcPattern* chooseFace(FcPattern* pattern, const std::string& family)
    {
        FcResult result = FcResultNoMatch;
        FcPattern* first = fonts().FcFontMatch(config_, pattern, &result);
        const int firstMissing = first && isOutline(first) ? missingCharacters(first) : kUnusable;
        if (firstMissing == 0)
            return first;
        FcPattern* chosen = nullptr;
        int fewest = kUnusable;
        if (FcFontSet* sorted = fonts().FcFontSort(config_, pattern, FcFalse, nullptr, &result)) {
            FcPattern* best = nullptr;
            for (int i = 0; i < sorted->nfont; ++i) {
                FcPattern* candidate = sorted->fonts[i];
                if (!isOutline(candidate))
                    continue;
                const int missing = missingCharacters(candidate, best ? fewest - 1 : kAll);
                if (missing < fewest) {
                    best = candidate;
                    fewest = missing;
                }
                if (missing == 0)
                    break;
            }
            if (best)
                chosen = fonts().FcFontRenderPrepare(config_, pattern, best);
            fonts().FcFontSetDestroy(sorted);
        }
        if (chosen && fewest == 0) {
            if (first)
                fonts().FcPatternDestroy(first);
            return chosen;
        }
        // Nothing has them all: the best there is, which the log names.
        if (!chosen && firstMissing < kUnusable)
            std::swap(chosen, first);
        if (first)
            fonts().FcPatternDestroy(first);
        if (!chosen) {
            reportFamily(family, "No installed font can draw the font \"" + family + "\": its text is not drawn");
            return nullptr;
        }
        FcChar8* name = nullptr;
        const std::string drawn = fonts().FcPatternGetString(chosen, FC_FAMILY, 0, &name) == FcResultMatch && name
                                      ? reinterpret_cast<const char*>(name)
                                      : "?";
        reportFamily(family, "No installed font has the letters and digits of the font \"" + family +
                                 "\": its text is drawn in \"" + drawn + "\", which lacks some of them");
        return chosen;
    }

    CMatch findMatch(const std::string& family, int weight, bool italic)
    {
        CMatch out;
        if (!config_)
            return out;
        const std::string name = family.empty() ? "Arial" : family;
        FcPattern* pattern = fonts().FcPatternCreate();
        fonts().FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        fonts().FcPatternAddInteger(pattern, FC_WEIGHT, weight);
        fonts().FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        fonts().FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        fonts().FcConfigSubstitute(config_, pattern, FcMatchPattern);
        fonts().FcDefaultSubstitute(pattern);
        if (FcPattern* match = chooseFace(pattern, name)) {
            FcChar8* path = nullptr;
            if (fonts().FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                out.found = true;
                out.file = reinterpret_cast<const char*>(path);
                int i = 0;
                out.index = fonts().FcPatternGetInteger(match, FC_INDEX, 0, &i) == FcResultMatch ? i : 0;
                int got = FC_WEIGHT_REGULAR;
                if (fonts().FcPatternGetInteger(match, FC_WEIGHT, 0, &got) == FcResultMatch)
                    out.embolden = weight >= FC_WEIGHT_DEMIBOLD && got < FC_WEIGHT_DEMIBOLD;
                int slant = FC_SLANT_ROMAN;
                if (fonts().FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch)
                    out.oblique = italic && slant == FC_SLANT_ROMAN;
            }
            fonts().FcPatternDestroy(match);
        }
        fonts().FcPatternDestroy(pattern);
        return out;
    }

    FcConfig* config_ = nullptr;
    FT_Library library_ = nullptr;
    std::map<std::tuple<std::string, int, bool>, CMatch> matches_;
    std::map<std::pair<std::string, int>, FT_Face> faces_;
    std::map<FT_Face, bool> draws_;
    std::set<std::string> reported_;
};

int roundedPixels(FT_Pos value26_6) { return int(std::lround(double(value26_6) / 64.0)); }

} // namespace

CFontFace::~CFontFace()
{
    if (size_)
        fonts().FT_Done_Size(size_);
}

bool CFontFace::hasGlyph(char32_t c) const { return fonts().FT_Get_Char_Index(face_, FT_ULong(c)) != 0; }

FT_GlyphSlotRec_* CFontFace::load(char32_t c, bool render, bool mono, bool allowMissing)
{
    const FT_UInt index = fonts().FT_Get_Char_Index(face_, FT_ULong(c));
    if (index == 0 && !allowMissing)
        return nullptr;
    return loadIndex(index, render, mono);
}

unsigned CFontFace::glyphIndex(char32_t c) const { return fonts().FT_Get_Char_Index(face_, FT_ULong(c)); }

void CFontFace::activate() const { fonts().FT_Activate_Size(size_); }

unsigned CFontFace::glyphCount() const { return unsigned(face_->num_glyphs); }

FT_GlyphSlotRec_* CFontFace::loadIndex(unsigned index, bool render, bool mono)
{
    if (index >= glyphCount())
        return nullptr;
    fonts().FT_Activate_Size(size_);
    FT_Int32 flags = FT_LOAD_NO_BITMAP;
    if (mono)
        flags |= FT_LOAD_TARGET_MONO;
    if (fonts().FT_Load_Glyph(face_, index, flags) != 0)
        return nullptr;
    FT_GlyphSlot slot = face_->glyph;
    if (oblique_)
        fonts().FT_GlyphSlot_Oblique(slot);
    if (embolden_)
        fonts().FT_GlyphSlot_Embolden(slot);
    if (render && !fitsGlyphBound(slot))
        return nullptr;
    if (render && fonts().FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
        return nullptr;
    return slot;
}

std::shared_ptr<CFontFace> openFont(const CFontRequest& request)
{
    CBackend& backend = CBackend::instance();
    std::unique_lock guard(backend.lock);
    const CMatch& match = backend.match(request.family, request.weight, request.italic);
    if (!match.found)
        return nullptr;
    FT_Face face = backend.face(match.file, match.index);
    if (!face)
        return nullptr;
    const int height = std::clamp(request.height, -kMaxFontPixels, kMaxFontPixels);
    const int width = std::clamp(request.width, 0, kMaxFontPixels);
    // Synthesised styles differ only by request weight and slant, which the
    // match decides: the key holds them through the weight class.
    const auto key = std::make_tuple(face, height * 8 + (match.embolden ? 2 : 0) + (match.oblique ? 1 : 0), width);
    if (auto it = backend.sizes.find(key); it != backend.sizes.end())
        return it->second;
    if (backend.sizes.size() >= 256)
        std::erase_if(backend.sizes, [](const auto& entry) { return entry.second.use_count() == 1; });
    std::shared_ptr<CFontFace> font(new CFontFace());
    static std::uint64_t serials = 0;
    font->serial = ++serials;
    font->face_ = face;
    font->embolden_ = match.embolden;
    font->oblique_ = match.oblique;
    if (fonts().FT_New_Size(face, &font->size_) != 0) {
        font->size_ = nullptr;
        return nullptr;
    }
    fonts().FT_Activate_Size(font->size_);
    FT_Error error = 0;
    if (height <= 0) {
        error = fonts().FT_Set_Pixel_Sizes(face, FT_UInt(width), FT_UInt(height == 0 ? 12 : -height));
    } else {
        FT_Size_RequestRec size{};
        size.type = FT_SIZE_REQUEST_TYPE_CELL;
        size.width = FT_Long(width) << 6;
        size.height = FT_Long(height) << 6;
        error = fonts().FT_Request_Size(face, &size);
    }
    if (error != 0)
        return nullptr;
    const FT_Size_Metrics& metrics = font->size_->metrics;
    font->ascent = roundedPixels(metrics.ascender);
    font->descent = roundedPixels(-metrics.descender);
    font->emPixels = int(metrics.y_ppem);
    FT_Short gapUnits = 0;
    if (const auto* os2 = static_cast<const TT_OS2*>(fonts().FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF)
        gapUnits = os2->sTypoLineGap;
    else
        gapUnits = FT_Short(face->height - face->ascender + face->descender);
    font->lineGap = FT_IS_SCALABLE(face) ? roundedPixels(fonts().FT_MulFix(gapUnits, metrics.y_scale)) : 0;
    backend.sizes.emplace(key, font);
    return font;
}

} // namespace Brak::gdi
