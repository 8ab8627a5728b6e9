// The demo HUD images ("ui/game/<name>.psd") written from their psdgen
// descriptions into a test folder, with edits: a layer taken out, a text
// layer turned into a pixel layer of the same place (a sheet of the wrong
// type), or a text layer at another size.
#pragma once

#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>

namespace gametest {

// Every image the flight HUD reads.
inline const std::initializer_list<const char*> kHudImageNames = {
    "gameinterface", "recovering", "target", "black", "widescreen", "gunaim", "planes", "cur_target"};

// The demo description of "ui/game/<name>.psd".
inline std::string hudImageDescription(const std::string& name)
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/ui/game/" + name + ".psdgen", std::ios::binary);
    if (!in)
        throw std::runtime_error("no demo HUD image description " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The description without the block (layer, text or path) named name.
inline std::string withoutLayer(const std::string& description, const std::string& name)
{
    std::istringstream in(description);
    std::string out, line;
    bool skipping = false, found = false;
    while (std::getline(in, line)) {
        if (!skipping) {
            for (const char* kind : {"layer ", "text ", "path "})
                if (line == kind + name) {
                    skipping = found = true;
                    break;
                }
            if (!skipping)
                out += line + "\n";
        } else if (line == "end") {
            skipping = false;
        }
    }
    if (!found)
        throw std::runtime_error("no layer " + name + " to take out");
    return out;
}

// The description with the text layer name turned into a pixel layer over
// the same rectangle.
inline std::string withTextAsPixels(const std::string& description, const std::string& name)
{
    std::istringstream in(description);
    std::string out, line;
    bool inText = false, found = false;
    while (std::getline(in, line)) {
        if (line == "text " + name) {
            inText = found = true;
            out += "layer " + name + "\n";
        } else if (inText && line == "end") {
            out += "  fill 255 255 255\nend\n";
            inText = false;
        } else if (!inText || line.rfind("  rect ", 0) == 0) {
            out += line + "\n";
        }
    }
    if (!found)
        throw std::runtime_error("no text layer " + name);
    return out;
}

// The description with the text layer name's styles at size.
inline std::string withTextSize(const std::string& description, const std::string& name, int size)
{
    std::istringstream in(description);
    std::string out, line;
    bool inText = false, found = false;
    while (std::getline(in, line)) {
        if (line == "text " + name)
            inText = found = true;
        else if (inText && line == "end")
            inText = false;
        else if (inText && line.rfind("  style ", 0) == 0)
            line = line.substr(0, line.rfind(' ') + 1) + std::to_string(size);
        out += line + "\n";
    }
    if (!found)
        throw std::runtime_error("no text layer " + name);
    return out;
}

// The PSD bytes of a description.
inline std::string hudImageBytes(const std::string& description, const std::string& source)
{
    const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(description, source));
    return std::string(bytes.begin(), bytes.end());
}

// Writes every HUD image with write(path, bytes) (the demo's as they are).
template <class Write>
void writeHudImages(Write&& write)
{
    for (const char* name : kHudImageNames)
        write(std::string("ui/game/") + name + ".psd", hudImageBytes(hudImageDescription(name), name));
}

} // namespace gametest
