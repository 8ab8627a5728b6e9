/*
 * Draws a string with a shared device font through the engine's sprite. The setters write into
 * value slots, and render reads them back once the node and the font are up to date. Since the
 * font value is connected from outside, setInvalid passes its flag on to it, which also reaches
 * other nodes that use the same font.
 */
#include "engine/ui/text/Text2D.h"

#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/d3dx9/D3DXFont.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace Brak {

namespace {

// Whole units, halves to even (the FPU's rounding); far values are clamped,
// not a number gives 0.
LONG roundToLong(float v)
{
    // Infinities end here as 0 too, not at the clamp's bounds; converting a NaN to LONG would be
    // undefined.
    if (!std::isfinite(v))
        return 0;
    // 2.5 gives 2 and 3.5 gives 4. The bound fits a 32-bit LONG and leaves room for subtracting
    // the ascent in render.
    return LONG(std::nearbyint(std::clamp(double(v), -1.0e9, 1.0e9)));
}

// Ends the sprite's batch on every way out.
class CSpriteBatch {
public:
    CSpriteBatch(ID3DXSprite& sprite, DWORD flags) : sprite(sprite) { begun = SUCCEEDED(sprite.Begin(flags)); }
    ~CSpriteBatch()
    {
        // End is paired only with a Begin that succeeded.
        if (begun)
            sprite.End();
    }
    CSpriteBatch(const CSpriteBatch&) = delete;
    CSpriteBatch& operator=(const CSpriteBatch&) = delete;

private:
    ID3DXSprite& sprite;
    bool begun = false;
};

} // namespace

JText2D::JText2D(FontValue* fontValue, const std::string& initialText, DWORD initialColour)
    : text(initialText), position(CVector3<float>(0, 0, 0)), colour(initialColour), font(fontValue)
{
}

JText2D::JText2D(const JText2D& source, CloneMap* cloneMap) : JNode(source, cloneMap), format(source.format)
{
    text.cloneFrom(source.text, cloneMap);
    position.cloneFrom(source.position, cloneMap);
    colour.cloneFrom(source.colour, cloneMap);
    font.cloneFrom(source.font, cloneMap);
}

JText2D::~JText2D() = default;

void JText2D::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs<JText2D>(*this, out, cloneMap);
}

void JText2D::setInvalid(bool value)
{
    JNode::setInvalid(value);
    if (FontValue* fontValue = font.get())
        fontValue->setInvalid(value);
}

void JText2D::setText(const std::string& newText) { text.set(*this, newText); }

void JText2D::setTextf(const char* textFormat, ...)
{
    // vsnprintf returns the length without the terminator: a result of 300 characters fails the
    // first pass, the buffer grows to 301 and the second pass fits. The argument list is started
    // anew for each pass because formatting consumes it.
    std::vector<char> buffer(256);
    for (;;) {
        va_list args;
        va_start(args, textFormat);
        const int needed = std::vsnprintf(buffer.data(), buffer.size(), textFormat, args);
        va_end(args);
        // A formatting error leaves the current text as it was.
        if (needed < 0)
            return;
        if (std::size_t(needed) < buffer.size())
            break;
        buffer.resize(std::size_t(needed) + 1);
    }
    const std::string formatted(buffer.data());
    if (formatted != getText())
        setText(formatted);
}

void JText2D::setOffset(const CVector3<float>& newPosition) { position.set(*this, newPosition); }

void JText2D::setColour(DWORD newColour) { colour.set(*this, newColour); }

void JText2D::render(bool, IRenderContext&)
{
    ensureValid();
    FontValue* fontValue = font.get();
    if (fontValue && !fontValue->isValid())
        fontValue->getValue();
    if (isDrawingSkipped())
        return;

    // An object-space sprite draws through the device's transforms, so the node's world transform
    // must be set before the batch begins.
    applyWorldTransform(this);
    IDirect3DDevice9& device = requireDevice();
    device.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    ID3DXSprite& sprite = getSprite();
    // Stays open until the function returns, so the return for a missing font ends the batch as
    // well.
    const CSpriteBatch batch(sprite, D3DXSPRITE_OBJECTSPACE | D3DXSPRITE_SORT_TEXTURE);

    const CVector3<float> at = position.getValueOr(CVector3<float>(0, 0, 0));
    const LONG x = roundToLong(at.x), y = roundToLong(at.y);
    if (!fontValue)
        return;
    fontValue->ensureValid();
    // DrawTextA places the top of the line, so the ascent is taken off to put the base line at y:
    // with y 100 and ascent 12 the top is 88.
    const LONG top = y - fontValue->getTextMetrics().tmAscent;
    // An empty rectangle is enough as an anchor, because DT_NOCLIP lets the text run past it.
    RECT rect{x, top, x, top};
    const DWORD argb = colour.getValueOr(0);
    const std::string shown = getText();
    if (ID3DXFont* d3dFont = fontValue->getValue())
        d3dFont->DrawTextA(&sprite, shown.c_str(), -1, &rect, format | DT_NOCLIP, argb);
}

} // namespace Brak

namespace Brak {

CRefPtr<JText2D> castToText2D(JNode* node) { return CRefPtr<JText2D>(dynamic_cast<JText2D*>(node)); }

} // namespace Brak
