#include "platform/gdi/FontBackend.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <map>
#include <mutex>
#include <tuple>

namespace Brak::gdi {

namespace {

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
        if (!library_ || FT_New_Face(library_, file.c_str(), index, &opened) != 0)
            opened = nullptr;
        // A failure is remembered too: the file will not open next time either.
        faces_.emplace(key, opened);
        return opened;
    }

private:
    CBackend()
    {
        config_ = FcInitLoadConfigAndFonts();
        // fontconfig's own caches are freed at exit with the configuration.
        std::atexit([] {
            FcConfig* config = std::exchange(instance().config_, nullptr);
            if (config)
                FcConfigDestroy(config);
            FcFini();
        });
        if (FT_Init_FreeType(&library_) != 0)
            library_ = nullptr;
    }

    CMatch findMatch(const std::string& family, int weight, bool italic)
    {
        CMatch out;
        if (!config_)
            return out;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.empty() ? "Arial" : family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, weight);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config_, pattern, &result);
        if (match) {
            FcChar8* path = nullptr;
            FcBool outline = FcFalse;
            const bool isOutline = FcPatternGetBool(match, FC_OUTLINE, 0, &outline) != FcResultMatch || outline;
            if (isOutline && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
                out.found = true;
                out.file = reinterpret_cast<const char*>(path);
                int i = 0;
                out.index = FcPatternGetInteger(match, FC_INDEX, 0, &i) == FcResultMatch ? i : 0;
                int got = FC_WEIGHT_REGULAR;
                if (FcPatternGetInteger(match, FC_WEIGHT, 0, &got) == FcResultMatch)
                    out.embolden = weight >= FC_WEIGHT_DEMIBOLD && got < FC_WEIGHT_DEMIBOLD;
                int slant = FC_SLANT_ROMAN;
                if (FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch)
                    out.oblique = italic && slant == FC_SLANT_ROMAN;
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
        return out;
    }

    FcConfig* config_ = nullptr;
    FT_Library library_ = nullptr;
    std::map<std::tuple<std::string, int, bool>, CMatch> matches_;
    std::map<std::pair<std::string, int>, FT_Face> faces_;
};

int roundedPixels(FT_Pos value26_6) { return int(std::lround(double(value26_6) / 64.0)); }

} // namespace

CFontFace::~CFontFace()
{
    if (size_)
        FT_Done_Size(size_);
}

bool CFontFace::hasGlyph(char32_t c) const { return FT_Get_Char_Index(face_, FT_ULong(c)) != 0; }

FT_GlyphSlotRec_* CFontFace::load(char32_t c, bool render, bool mono, bool allowMissing)
{
    const FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(c));
    if (index == 0 && !allowMissing)
        return nullptr;
    return loadIndex(index, render, mono);
}

unsigned CFontFace::glyphIndex(char32_t c) const { return FT_Get_Char_Index(face_, FT_ULong(c)); }

void CFontFace::activate() const { FT_Activate_Size(size_); }

unsigned CFontFace::glyphCount() const { return unsigned(face_->num_glyphs); }

FT_GlyphSlotRec_* CFontFace::loadIndex(unsigned index, bool render, bool mono)
{
    if (index >= glyphCount())
        return nullptr;
    FT_Activate_Size(size_);
    FT_Int32 flags = FT_LOAD_NO_BITMAP;
    if (mono)
        flags |= FT_LOAD_TARGET_MONO;
    if (FT_Load_Glyph(face_, index, flags) != 0)
        return nullptr;
    FT_GlyphSlot slot = face_->glyph;
    if (oblique_)
        FT_GlyphSlot_Oblique(slot);
    if (embolden_)
        FT_GlyphSlot_Embolden(slot);
    if (render && FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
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
    if (FT_New_Size(face, &font->size_) != 0) {
        font->size_ = nullptr;
        return nullptr;
    }
    FT_Activate_Size(font->size_);
    FT_Error error = 0;
    if (height <= 0) {
        error = FT_Set_Pixel_Sizes(face, FT_UInt(width), FT_UInt(height == 0 ? 12 : -height));
    } else {
        FT_Size_RequestRec size{};
        size.type = FT_SIZE_REQUEST_TYPE_CELL;
        size.width = FT_Long(width) << 6;
        size.height = FT_Long(height) << 6;
        error = FT_Request_Size(face, &size);
    }
    if (error != 0)
        return nullptr;
    const FT_Size_Metrics& metrics = font->size_->metrics;
    font->ascent = roundedPixels(metrics.ascender);
    font->descent = roundedPixels(-metrics.descender);
    font->emPixels = int(metrics.y_ppem);
    FT_Short gapUnits = 0;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF)
        gapUnits = os2->sTypoLineGap;
    else
        gapUnits = FT_Short(face->height - face->ascender + face->descender);
    font->lineGap = FT_IS_SCALABLE(face) ? roundedPixels(FT_MulFix(gapUnits, metrics.y_scale)) : 0;
    backend.sizes.emplace(key, font);
    return font;
}

} // namespace Brak::gdi
