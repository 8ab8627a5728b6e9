// Live HUD texts: the four HUD fonts and the replacement of a layered
// image's text sheet by a 2D text node with the sheet's font, colour,
// alignment and placement.
#pragma once

#include "engine/core/scenefile/Scene.h"
#include "engine/ui/image/TextSheetImage.h"
#include "engine/ui/text/Text2D.h"

#include <stdexcept>
#include <string>

using HudFont = Brak::JText2D::FontValue;

// A text layer the HUD cannot draw, named: "Text layer "<name>": <why>".
class CHudTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates the four table fonts (Impact 400 15, Tahoma 400 15, Tahoma 700
// 20, Tahoma 700 30) into their globals.
void createHudFonts();
// Releases the globals; texts keep the font values they hold.
void releaseHudFonts();
// The table font of a text layer (its first style and that style's face):
// the face compared ignoring case, the size rounded half to even. Throws
// std::runtime_error "Unsupported font: <face> <size> <Italic|> <Bold|>"
// for any other font, or when its slot holds no font.
Brak::CRefPtr<HudFont> getHudFont(const Brak::JTextSheetImage& description);
// The named text as a 2D text node: on first use the text sheet of that
// name is replaced in its parent and in the scene's name map by a node in
// its table font, its colour and first line's alignment, placed where the
// sheet was; later calls give that node. A name that is no text sheet
// raises the scene lookup's error and changes nothing; a sheet without
// text or in a font the table lacks raises CHudTextError naming the layer.
Brak::CRefPtr<Brak::JText2D> getText2D(Brak::JScene& scene, const std::string& name);
