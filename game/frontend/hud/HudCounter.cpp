/*
 * Shows a number and tints its frame for a moment when it changes. setValue only picks the flash
 * colour and restarts the clock; update, called with the elapsed time, writes the blend to the
 * material.
 */
#include "game/frontend/hud/HudCounter.h"

#include <algorithm>
#include <string>

namespace {

void writeColour(Brak::JPictureSheet* sheet, const Brak::CVector4<float>& colour)
{
    if (sheet && sheet->getMaterial())
        sheet->getMaterial()->setVectorParameter("color", colour);
}

} // namespace

void CHudCounter::attach(Brak::JText2D* counterText, Brak::JPictureSheet* frame)
{
    text = counterText;
    sheet = frame;
    value = 0;
    flashTime = 0;
    baseColour = Brak::CVector4<float>(1, 1, 1, 1);
    flashColour = baseColour;
    if (text)
        text->setText("0");
    writeColour(sheet.get(), baseColour);
}

void CHudCounter::setValue(int v)
{
    if (v == value)
        return;
    // From a white base a rise gives (0, 1, 0, 1) and a fall (1, 0, 0, 1).
    flashColour = baseColour;
    flashColour.z = 0.0f;
    if (v >= value)
        flashColour.x = 0.0f;
    else
        flashColour.y = 0.0f;
    value = v;
    if (text)
        text->setText(std::to_string(v));
    flashTime = 0;
}

void CHudCounter::update(int elapsed)
{
    if (flashTime >= kFlashMs)
        return;
    // Capping at kFlashMs makes the last write land on t = 1, the plain base colour.
    flashTime = std::min(kFlashMs, flashTime + std::max(0, elapsed));
    const float t = float(flashTime) * 0.002f;
    writeColour(sheet.get(), flashColour * (1.0f - t) + baseColour * t);
}
