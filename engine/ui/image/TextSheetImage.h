// Brak::JTextSheetImage: a sheet image of styled text (faces, styles,
// colour, line alignments, the text with in-band style switches).
#pragma once

#include "engine/ui/image/PictureSheetImage.h"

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

    std::vector<CFace> faces;
    std::vector<CStyle> styles;
    // Byte 14 then n switches to style n - 1; 13 ends a line.
    std::string text;
    std::uint32_t colour = 0xFFFFFFFFu;
    bool multiply = false;
    std::vector<int> alignments;
    int charset = 0;
};

// The image's clone as a text image.
CRefPtr<JTextSheetImage>& cloneTextSheetImage(CRefPtr<JTextSheetImage>& out, const JTextSheetImage& image,
                                              CloneMap* cloneMap);

} // namespace Brak
