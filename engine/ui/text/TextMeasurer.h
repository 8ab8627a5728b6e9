// Brak::UI::CTextMeasurer: a GDI memory context holding the font of a text
// image's first style, for widgets that cut and wrap text by its width in
// pixels (GetTextExtentPoint32A on getDC()). Brak::UI::cloneNode: a node's
// clone without a clone map.
#pragma once

#include "engine/core/scene/Node.h"
#include "platform/gdi/Gdi.h"

namespace Brak {

class JTextSheetImage;

namespace UI {

class CTextMeasurer {
public:
    // Size of the image's first style, weight, italic and name of its first
    // face (not the style's face), the image's character set. An image
    // without styles measures at size 0, one without faces with the default
    // face, weight 400, upright.
    explicit CTextMeasurer(const JTextSheetImage& image);
    ~CTextMeasurer();
    CTextMeasurer(const CTextMeasurer&) = delete;
    CTextMeasurer& operator=(const CTextMeasurer&) = delete;

    HDC getDC() const { return dc; }
    HFONT getFont() const { return font; }

private:
    HDC dc = nullptr;
    HFONT font = nullptr;
    HGDIOBJ previousFont = nullptr;
};

// The distance between the image's lines: its first style's leading, or
// for automatic leading the font's line spacing in whole pixels, at least 1.
float getLineHeight(const JTextSheetImage& image);

// The node's clone (no clone map) in out; returns out.
CRefPtr<JNode>& cloneNode(const JNode& node, CRefPtr<JNode>& out);

} // namespace UI
} // namespace Brak
