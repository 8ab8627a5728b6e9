// JMessageManager: up to four lines of pilot messages with drop shadows,
// stacked under the HUD image's template text "Qwerty" (and its shadow
// "Qwerty_shadow"), wrapped to the width of the path "text_back". Each line
// fades out on its own timer over one fade path shared by every line. When
// the image has a layer "message_plate" (the plate of the line at row 0),
// each line carries a copy of it, shown and faded with the line.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/text/Text2D.h"

#include <array>
#include <string>
#include <vector>

// A text cut at single blanks: each blank ends a piece (two in a row give an
// empty piece, a leading one an empty first piece); a trailing blank gives
// no empty last piece.
void splitWords(const std::string& text, std::vector<std::string>& words);
// A message cut at line breaks: after a segment one "\r" and then one "\n"
// are skipped; a trailing break gives no empty last segment.
std::vector<std::string> splitSegments(const std::string& text);
// One segment as lines of at most maxWidth (charWidth per character); a
// word wider than maxWidth is a line of its own.
std::vector<std::string> wrapSegment(const std::string& segment, int charWidth, int maxWidth);

class JMessageManager : public Brak::JGroup {
public:
    static constexpr int kSlots = 4;
    static constexpr int kLineTime = 4000;

    struct CMessageLine {
        Brak::CRefPtr<Brak::JText2D> text;
        Brak::CRefPtr<Brak::JText2D> shadow;
        std::uint32_t reserved = 0;
        Brak::CRefPtr<Brak::JAlpha> timer;
        Brak::CRefPtr<Brak::JPath<float>> path;
        Brak::CRefPtr<Brak::JPathInterpolator<float>> fade;
        // The line's plate; null when the image has none.
        Brak::CRefPtr<Brak::JPictureSheet> plate;
    };

    // Builds the lines over the HUD image's scene; the templates become
    // hidden 2D texts. Raises the scene lookup's errors for a missing or
    // mistyped "Qwerty", "Qwerty_shadow" or "text_back", and for a
    // "message_plate" that is no picture layer.
    explicit JMessageManager(Brak::JScene& scene);
    ~JMessageManager() override;

    // The group's update, then the line colours.
    void update() override;

    // Cuts the text into lines (breaks, then wrapping), keeps the last four
    // and shows them in colour (0xAARRGGBB).
    void showMessage(const std::string& text, DWORD colour);
    // Lays one to four lines into the slots, newest first at row 0.
    void showLines(const std::vector<std::string>& lines, DWORD colour);
    // Line alpha from each fade: round(fade x 255); shadows black; a plate
    // at the same alpha, hidden while its line is.
    void updateColours();
    // Every timer to its end: all lines transparent at once.
    void hideAll();
    // Runs or freezes the four timers.
    void setFadesRunning(bool running);

    const CMessageLine& getLine(int slot) const { return lines[std::size_t(slot)]; }
    int getHead() const { return head; }
    int getMaxWidth() const { return maxWidth; }
    float getAreaWidth() const { return areaWidth; }
    float getAreaHeight() const { return areaHeight; }
    const SIZE& getCharSize() const { return charSize; }
    const Brak::CVector3<float>& getTextOrigin() const { return textOrigin; }
    const Brak::CVector3<float>& getShadowOrigin() const { return shadowOrigin; }
    const Brak::CVector3<float>& getPlateOrigin() const { return plateOrigin; }

    // The fade path shared by every line (made by the first manager).
    static Brak::JPath<float>* getSharedFadePath();
    // Tests: forgets the shared path, the next manager makes a new one.
    static void dropSharedFadePath();

private:
    void place(CMessageLine& line, int row);

    float areaWidth = 0;
    float areaHeight = 0;
    int head = 0;
    Brak::CVector3<float> textOrigin;
    Brak::CVector3<float> shadowOrigin;
    Brak::CVector3<float> plateOrigin;
    std::array<CMessageLine, kSlots> lines;
    int maxWidth = 0;
    SIZE charSize{0, 0};
};

// The flight's manager (null when none); the free functions below do
// nothing without one.
void setMessageManager(JMessageManager* manager);
JMessageManager* getMessageManager();
void showMessage(const std::string& text, DWORD colour);
void skipMessageFades();
void setMessageFadesRunning(bool running);
