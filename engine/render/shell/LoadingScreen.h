// The loading screen: a background picture, a progress bar and one line of
// text, drawn straight to the back buffer and presented while the program
// loads. Its look comes from "splash.txt" in "ui/intro". Loaders report
// progress as fractions of nested sections. Main thread only.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scene/RefPtr.h"
#include "platform/d3dx9/D3DXTex.h"

#include <string>

namespace Brak {

// The description read from "splash.txt".
struct CLoadingScreenLayout {
    float baseWidth = 1024.0f;
    float baseHeight = 768.0f;
    // The bar as fractions of the base resolution.
    float barLeft = 0.0f, barTop = 0.0f, barRight = 0.0f, barBottom = 0.0f;
    unsigned barColor = 0xFF000000u; // A8R8G8B8
    float progressScale = 1.0f;      // 1 / "Step"
    std::string fontName = "Courier";
    int fontSize = 0;
    int fontWeight = 400;
    bool fontItalic = false;
    unsigned textColor = 0xFFFFFFFFu;
    int textAlign = 0; // 0 left, 1 center, 2 right
    int textX = 0, textY = 0;
    std::string text;
};

// Reads name (through the virtual file system; folder goes to the reader).
// A font size beyond 1024 pixels or a base resolution that is not positive
// is an error naming the file.
void readLoadingScreen(const char* folder, const std::string& name);
const CLoadingScreenLayout& getLoadingScreenLayout();

void setLoadingText(const std::string& text);
const std::string& getLoadingText();
// Setting a picture (null clears it) drops the surface made from the old one.
// A picture that is no readable image, or larger than the loaders decode, is
// refused with std::runtime_error naming it (from its header alone).
void setLoadingBackground(JMappedMemory* picture);
void setProgressBarPicture(JMappedMemory* picture);
JMappedMemory* getLoadingBackground();
JMappedMemory* getProgressBarPicture();
// The device-free half of making a picture's surface: its pixels decoded.
bool decodeLoadingPicture(JMappedMemory& picture, d3dx9::ArgbImage& image, std::string* error);

// Plays the pending videos, resets the progress and draws the screen.
void beginLoading();
// Opens a section covering fraction of the current one (or of the whole).
void beginProgressSection(float fraction);
// Advances by fraction of the current section; redraws when the bar grows
// by a pixel.
void advanceProgress(float fraction);
// Closes the open section (the progress jumps to its end) and releases the
// surfaces.
void finishLoading();
// Draws and presents one image of the screen.
void drawLoadingScreen();
// Draws and presents the background picture alone, stretched over the back
// buffer: the program's first frame, which needs no font.
void drawLoadingPicture();
// Releases the background and progress-bar surfaces.
void releaseLoadingSurfaces();
// After the first rendered frame of a scene root: releases the progress
// bar's surface, and the background's only when the back buffer is
// multisampled (otherwise it is kept for the next loading screen).
void releaseLoadingSurfacesAfterFrame(bool multisampled);
// True while a surface made from a picture is held.
bool hasLoadingSurfaces();
bool hasLoadingBackgroundSurface();
bool hasProgressBarSurface();

float getProgress();
int getProgressPixels();

// Back to the defaults, nothing loaded (tests).
void resetLoadingScreen();

} // namespace Brak
