// GDI text: memory device contexts, TrueType fonts, their outline metrics,
// text extents and glyph bitmaps. Fonts come from the font backend
// (FontBackend.h) or, in tests, from a fixed-metric glyph source
// (GlyphSource.h).
//
// Semantics of this stand-in:
// - CreateFontA: a negative height asks for the em in pixels, a positive one
//   for the cell, 0 for a 12-pixel em; heights are capped at 2048. Faces are
//   matched by family, weight (400, 600, 700, 900) and italic, outline faces
//   only; bold or italic is synthesised when the face lacks it.
// - Bytes become characters through the code page of the font's character
//   set; the symbol set reads as Latin-1; under double-byte sets the bytes
//   0x80-0xFF have no glyph.
// - GetGlyphOutlineA: a character the face lacks fails with GDI_ERROR; a
//   blank glyph succeeds with size 0, a 0x0 box and its advance. Only the
//   identity MAT2 is taken.
// - otmLineGap is the face's line gap scaled to the size and rounded;
//   GetTextExtentPoint32A adds rounded advances, cy = ascent + descent.
// Handles are checked: a stale or foreign handle fails, it never crashes.
#pragma once

#include "platform/win32/WinTypes.h"

struct HDC__;
using HDC = HDC__*;
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HFONT = HGDIOBJ;

constexpr int MM_TEXT = 1;

constexpr UINT FW_DONTCARE = 0;
constexpr UINT FW_NORMAL = 400;
constexpr UINT FW_SEMIBOLD = 600;
constexpr UINT FW_BOLD = 700;
constexpr UINT FW_HEAVY = 900;

constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD OUT_TT_ONLY_PRECIS = 7;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;

constexpr UINT LF_FACESIZE = 32;

constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_BITMAP = 1;
constexpr UINT GGO_GRAY8_BITMAP = 6;
constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

struct FIXED {
    WORD fract;
    SHORT value;
};

struct MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    SHORT gmCellIncX;
    SHORT gmCellIncY;
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct PANOSE {
    BYTE bFamilyType;
    BYTE bSerifStyle;
    BYTE bWeight;
    BYTE bProportion;
    BYTE bContrast;
    BYTE bStrokeVariation;
    BYTE bArmStyle;
    BYTE bLetterform;
    BYTE bMidline;
    BYTE bXHeight;
};

struct OUTLINETEXTMETRICA {
    UINT otmSize;
    TEXTMETRICA otmTextMetrics;
    BYTE otmFiller;
    PANOSE otmPanoseNumber;
    UINT otmfsSelection;
    UINT otmfsType;
    INT otmsCharSlopeRise;
    INT otmsCharSlopeRun;
    INT otmItalicAngle;
    UINT otmEMSquare;
    INT otmAscent;
    INT otmDescent;
    UINT otmLineGap;
    UINT otmsCapEmHeight;
    UINT otmsXHeight;
    RECT otmrcFontBox;
    INT otmMacAscent;
    INT otmMacDescent;
    UINT otmMacLineGap;
    UINT otmusMinimumPPEM;
    POINT otmptSubscriptSize;
    POINT otmptSubscriptOffset;
    POINT otmptSuperscriptSize;
    POINT otmptSuperscriptOffset;
    UINT otmsStrikeoutSize;
    INT otmsStrikeoutPosition;
    INT otmsUnderscoreSize;
    INT otmsUnderscorePosition;
};

// A memory context (only null, the screen, may be given); it starts with
// the stock font selected.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Only MM_TEXT; returns the previous mode, 0 on failure.
int SetMapMode(HDC dc, int mode);
// Null when no face matches.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
    DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
    LPCSTR faceName);
// Selects a font; returns the one it replaces, null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a font that no context holds selected (FALSE otherwise, and for the
// stock font).
BOOL DeleteObject(HGDIOBJ object);
// With no buffer: the size needed; with one of at least that size: fills it
// and returns the size; 0 on failure.
UINT GetOutlineTextMetricsA(HDC dc, UINT size, OUTLINETEXTMETRICA* metrics);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
// GGO_METRICS, GGO_BITMAP (1 bit, most significant first) or GGO_GRAY8_BITMAP
// (levels 0..64), rows aligned to 4 bytes. With no buffer: the bitmap size.
// With a buffer: it must hold the bitmap; returns the size. GDI_ERROR on any
// failure. character is the byte (or, under double-byte sets, lead byte
// times 256 plus trail byte).
DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize, LPVOID buffer,
    const MAT2* matrix);
