/*
 * Turns the text layers of a HUD image into live text nodes drawn with one of four shared fonts.
 * createHudFonts must run before getText2D has to convert a layer, and after releaseHudFonts a
 * conversion fails as an unsupported font. The first getText2D call for a name puts a text node in
 * the sheet's place, in the parent and in the scene's name table, so later calls find that same
 * node.
 */
#include "game/frontend/hud/HudText.h"

#include "engine/core/text/FormatString.h"
#include "engine/core/values/Value.h"
#include "engine/ui/image/TextSheet.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <strings.h>

namespace {

using Brak::CRefPtr;

struct CHudFontDesc {
    const char* face;
    int size;
    int weight;
};

// The index of each entry is the slot number getHudFont chooses, so the order here and the tests
// there must change together.
constexpr std::array<CHudFontDesc, 4> kHudFonts{{
    {"Impact", 15, 400},
    {"Tahoma", 15, 400},
    {"Tahoma", 20, 700},
    {"Tahoma", 30, 700},
}};

std::array<CRefPtr<HudFont>, 4> hudFonts;

[[noreturn]] void unsupported(const std::string& face, int size, bool italic, int weight)
{
    char text[512];
    std::snprintf(text, sizeof text, "Unsupported font: %s %d %s %s", face.c_str(), size, italic ? "Italic" : "",
                  weight == 700 ? "Bold" : "");
    throw std::runtime_error(text);
}

} // namespace

void createHudFonts()
{
    // A negative height asks for character height instead of cell height; getText2D negates it
    // again when it works out the scale.
    for (std::size_t i = 0; i < kHudFonts.size(); ++i)
        hudFonts[i] = new Brak::JValue<_com_ptr_t<ID3DXFont>>(std::string(kHudFonts[i].face), -kHudFonts[i].size,
                                                             kHudFonts[i].weight, false);
}

void releaseHudFonts()
{
    for (CRefPtr<HudFont>& font : hudFonts)
        font = nullptr;
}

CRefPtr<HudFont> getHudFont(const Brak::JTextSheetImage& description)
{
    std::string face;
    int weight = 400;
    bool italic = false;
    float size = 0;
    if (!description.styles.empty()) {
        const Brak::JTextSheetImage::CStyle& style = description.styles.front();
        size = style.size;
        if (style.face >= 0 && std::size_t(style.face) < description.faces.size()) {
            const Brak::JTextSheetImage::CFace& f = description.faces[std::size_t(style.face)];
            face = f.name;
            weight = f.weight;
            italic = f.italic;
        }
    }
    const double rounded = std::nearbyint(double(size));
    // A NaN or huge size fails the comparison and becomes 0, which matches no font; converting it
    // to int directly would be undefined.
    const int whole = std::fabs(rounded) < 1e9 ? int(rounded) : 0;
    int slot = -1;
    if (!italic) {
        const bool impact = strcasecmp(face.c_str(), "Impact") == 0;
        const bool tahoma = strcasecmp(face.c_str(), "Tahoma") == 0;
        if (impact && weight == 400 && whole == 15)
            slot = 0;
        else if (tahoma && weight == 400 && whole == 15)
            slot = 1;
        else if (tahoma && weight == 700 && whole == 20)
            slot = 2;
        else if (tahoma && weight == 700 && whole == 30)
            slot = 3;
    }
    // A description without styles also ends here, as its size stays 0 and its face empty.
    if (slot < 0 || !hudFonts[std::size_t(slot)])
        unsupported(face, whole, italic, weight);
    return hudFonts[std::size_t(slot)];
}

CRefPtr<Brak::JText2D> getText2D(Brak::JScene& scene, const std::string& name)
{
    // A name that leads to something other than a text node falls through to the text sheet
    // lookup.
    const auto found = scene.namedNodes.find(name);
    if (found != scene.namedNodes.end())
        if (CRefPtr<Brak::JText2D> text = Brak::castToText2D(found->second.get()))
            return text;
    CRefPtr<Brak::JTextSheet> sheet;
    scene.find<Brak::JTextSheet>(name.c_str(), sheet);
    // Errors name the layer; the HUD names its image.
    Brak::JTextSheetImage* description = sheet->getTextImage();
    if (!description)
        throw CHudTextError("Text layer \"" + quotedToken(name) + "\" has no text");
    CRefPtr<HudFont> font;
    try {
        font = getHudFont(*description);
    } catch (const std::runtime_error& e) {
        // Rethrown as CHudTextError because that is the type namingHudImage catches to add the
        // image's file name.
        throw CHudTextError("Text layer \"" + quotedToken(name) + "\": " + e.what());
    }

    CRefPtr<Brak::JText2D> text(new Brak::JText2D(font.get(), "", description->colour));
    text->setOffset(Brak::CVector3<float>(0, 0, 0));
    if (!description->alignments.empty()) {
        // Only the first alignment counts, and values other than 1 and 2 keep the text's default
        // format.
        const int alignment = description->alignments.front();
        if (alignment == 1)
            text->setFormat(1);
        else if (alignment == 2)
            text->setFormat(2);
    }
    // The front style exists, since getHudFont has thrown if there was none. The scale restores
    // the fraction lost in rounding: size 15.3 uses the 15 font at 15.3 / 15 = 1.02.
    const float s = description->styles.front().size / float(-font->getHeight());
    const Brak::CMatrix placement = sheet->getTransformSlot().getValueOr(Brak::CMatrix::identity());
    Brak::CMatrix m;
    const Brak::CMatrix shift = Brak::CMatrix::createTranslation(Brak::CVector3<float>(-0.5f, 0.5f, 0));
    const Brak::CMatrix scale = Brak::CMatrix::createScaling(Brak::CVector3<float>(s, s, s));
    // The half-unit shift comes first, so it is scaled and placed along with the text.
    D3DXMatrixMultiply(&m, &shift, &scale);
    D3DXMatrixMultiply(&m, &m, &placement);
    text->setTransform(m);
    text->setName(name);

    if (Brak::JGroup* parent = sheet->getParent()) {
        parent->addChild(text.get());
        parent->attachChild(*text);
        // The local sheet reference keeps the sheet alive after its parent lets go of it.
        parent->removeChild(sheet.get());
    }
    scene.namedNodes[name] = CRefPtr<Brak::JNode>(text.get());
    return text;
}
