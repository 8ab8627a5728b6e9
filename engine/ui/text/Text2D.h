// Brak::JText2D: a scene node that draws one line of text with a device
// font (a shared font value) through the engine's shared sprite, in the
// node's own space (object units through the device's transforms).
//
// Text, position, colour and font are value slots: an own value (private
// to the node) or a connected one (possibly shared with other nodes). A
// clone shares or clones the connected ones and gives the own ones new
// stored values holding their current content.
#pragma once

#include "engine/core/scene/Node.h"

#include <string>

namespace Brak {

class JText2D : public JNode {
public:
    using FontValue = JAbstractValue<_com_ptr_t<ID3DXFont>>;

    // DT_EXPANDTABS.
    static constexpr DWORD DefaultFormat = 0x40;

    // Own text and colour values, own position (0, 0, 0), the default
    // format; font is connected (shared).
    JText2D(FontValue* font, const std::string& text, DWORD colour);
    // Clone-map copy (see above); the format is copied.
    JText2D(const JText2D& source, CloneMap* cloneMap);
    ~JText2D() override;

    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;
    // The node's setInvalid, then the connected font value's with the same
    // flag.
    void setInvalid(bool value) override;
    // Draws the text with its base line's left end at the position rounded
    // to whole units (halves to even). Blending is turned on (SRCALPHA,
    // INVSRCALPHA) and the alpha test off before the sprite begins.
    void render(bool effectPass, IRenderContext& context) override;

    // Sets the own text, or replaces a connected one by a new own value.
    void setText(const std::string& text);
    // Formats printf-style; sets the text only when the result differs
    // from the current text.
    void setTextf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same copy-on-write setters for position and colour.
    void setOffset(const CVector3<float>& position);
    void setColour(DWORD colour);
    void setFormat(DWORD newFormat) { format = newFormat; }
    DWORD getFormat() const { return format; }

    // The current text (empty when the slot is empty).
    std::string getText() const { return text.getValueOr(std::string()); }

    CValueSlot<std::string>& getTextSlot() { return text; }
    CValueSlot<CVector3<float>>& getPositionSlot() { return position; }
    CValueSlot<DWORD>& getColourSlot() { return colour; }
    CValueSlot<_com_ptr_t<ID3DXFont>>& getFontSlot() { return font; }

private:
    CValueSlot<std::string> text;
    CValueSlot<CVector3<float>> position;
    DWORD format = DefaultFormat;
    CValueSlot<DWORD> colour;
    CValueSlot<_com_ptr_t<ID3DXFont>> font;
};

} // namespace Brak

namespace Brak {

// The node as a text node, or null when it is none (or null).
CRefPtr<JText2D> castToText2D(JNode* node);

} // namespace Brak
