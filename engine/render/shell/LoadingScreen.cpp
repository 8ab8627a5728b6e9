#include "engine/render/shell/LoadingScreen.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Scalar.h"
#include "engine/core/scene/ProgramExit.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/FontCharset.h"
#include "engine/render/core/Frame.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/video/VideoTools.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/D3DXFont.h"
#include "platform/d3dx9/D3DXTex.h"
#include "platform/gdi/FontBackend.h"
#include "platform/win32/System.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Brak {

namespace {

struct CLoadingScreen {
    CLoadingScreenLayout layout;
    CRefPtr<JMappedMemory> background;
    CRefPtr<JMappedMemory> barPicture;
    IDirect3DSurface9* backgroundSurface = nullptr;
    IDirect3DSurface9* barSurface = nullptr;
    std::string loadingText;
    float progress = 0.0f;
    int pixels = 0;
    std::vector<std::pair<float, float>> sections;
};

CLoadingScreen& screen()
{
    static CLoadingScreen s;
    return s;
}

void release(IDirect3DSurface9*& surface)
{
    if (surface) {
        surface->Release();
        surface = nullptr;
    }
}

unsigned toByte(float v)
{
    return unsigned(std::nearbyint(clampUnit(v) * 255.0f));
}

// A system-memory surface holding the picture, or null when the picture
// does not decode. The picture is decoded before the surface is made and
// streamed into it, so at most two full-size copies exist at once.
IDirect3DSurface9* makeSurface(IDirect3DDevice9* device, JMappedMemory& picture)
{
    d3dx9::ArgbImage image;
    std::string error;
    if (!decodeLoadingPicture(picture, image, &error)) {
        OutputDebugStringA((error + "\n").c_str());
        return nullptr;
    }
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(image.width, image.height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, 0))) {
        surface->Release();
        return nullptr;
    }
    const bool ok = d3d9::encodeFromArgb(D3DFMT_X8R8G8B8, image.pixels.get(), image.width, image.height,
        static_cast<BYTE*>(locked.pBits), locked.Pitch);
    surface->UnlockRect();
    if (!ok) {
        surface->Release();
        return nullptr;
    }
    return surface;
}

// A pixel coordinate from a float, kept far inside LONG's range.
LONG toPixel(float v)
{
    if (!(v == v))
        return 0;
    return LONG(std::nearbyint(std::clamp(v, -1.0e9f, 1.0e9f)));
}

// A picture must be an image the loaders read, within their size limits.
void checkPicture(JMappedMemory* picture)
{
    if (!picture)
        return;
    D3DXIMAGE_INFO info{};
    std::string error;
    if (!d3dx9::probeImage(picture->getData(), picture->getSize(), picture->getName(), info, &error))
        throw std::runtime_error(error);
}

// The progress core: fraction of the top section (or the whole).
void advance(float fraction, bool openSection)
{
    // Each step of a loader gives way to a quit from outside.
    if (std::uncaught_exceptions() == 0)
        checkTermination();
    CLoadingScreen& s = screen();
    const float width = s.sections.empty() ? 1.0f : s.sections.back().second - s.sections.back().first;
    const float target = s.progress + width * fraction;
    if (openSection) {
        s.sections.emplace_back(s.progress, target);
        return;
    }
    const float value = std::min(target * s.layout.progressScale, 1.0f);
    if (!(value > s.progress))
        return;
    s.progress = std::clamp(value, 0.0f, 1.0f);
    const D3DSURFACE_DESC& back = getFrameworkBackBufferDesc();
    const int pixels = int(toPixel((s.layout.barRight - s.layout.barLeft) * float(back.Width) * s.progress));
    if (pixels != s.pixels) {
        s.pixels = pixels;
        drawLoadingScreen();
    }
}

// The picture named by key's value, opened from folder and handed to use;
// a picture that does not open or is refused is refused at its name.
void usePictureAt(CStructuredDataText& reader, const char* key, const char* folder, void (*use)(JMappedMemory*))
{
    if (!reader.atDataElement() || !reader.isToken(key))
        return;
    reader.nextToken();
    CStructuredDataText nameAt;
    nameAt.initEmptyAt(reader);
    const std::string picture = reader.readString();
    try {
        CRefPtr<JMappedMemory> image;
        openResourceFile(image, picture, folder);
        use(image.get());
    } catch (const std::exception& e) {
        nameAt.fail(e.what());
    }
}

} // namespace

void readLoadingScreen(const char* folder, const std::string& name)
{
    CLoadingScreen& s = screen();
    CLoadingScreenLayout& l = s.layout;
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, name, folder);
    CStructuredDataText reader(file.get());

    usePictureAt(reader, "BackgroundImage", folder, setLoadingBackground);
    float barRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool hasRect = false;
    if (reader.enterSectionIf("ProgressBar")) {
        if (reader.isToken("BaseResolution")) {
            reader.nextToken();
            reader.readFloat(l.baseWidth);
            reader.readFloat(l.baseHeight);
            if (!(l.baseWidth > 0.0f && l.baseHeight > 0.0f && std::isfinite(l.baseWidth) && std::isfinite(l.baseHeight)))
                reader.fail("BaseResolution must be positive");
        }
        if (reader.isToken("Color")) {
            reader.nextToken();
            float rgb[3];
            reader.readVector3(rgb);
            l.barColor = 0xFF000000u | (toByte(rgb[0]) << 16) | (toByte(rgb[1]) << 8) | toByte(rgb[2]);
        }
        usePictureAt(reader, "ImageFile", folder, setProgressBarPicture);
        if (reader.isToken("Rect")) {
            reader.nextToken();
            for (float& v : barRect)
                reader.readFloat(v);
            hasRect = true;
        }
        float step = 1.0f;
        if (reader.readOptionalFloat("Step", step))
            l.progressScale = step != 0.0f ? 1.0f / step : 1.0f;
        reader.leaveSection();
    }
    if (hasRect) {
        // Fractions of the base resolution, whichever came first in the file.
        l.barLeft = l.baseWidth != 0.0f ? barRect[0] / l.baseWidth : 0.0f;
        l.barTop = l.baseHeight != 0.0f ? barRect[1] / l.baseHeight : 0.0f;
        l.barRight = l.baseWidth != 0.0f ? barRect[2] / l.baseWidth : 0.0f;
        l.barBottom = l.baseHeight != 0.0f ? barRect[3] / l.baseHeight : 0.0f;
    }
    if (reader.enterSectionIf("Text")) {
        if (reader.enterSectionIf("Font")) {
            reader.readOptionalString("name", l.fontName);
            if (reader.readOptionalInt("size", l.fontSize) && !d3dx9::isFontHeightAllowed(l.fontSize))
                reader.fail("font size " + std::to_string(l.fontSize) + " is out of range (at most " +
                            std::to_string(gdi::kMaxFontPixels) + " pixels either way)");
            std::string weight;
            if (reader.readOptionalString("weight", weight))
                l.fontWeight = weight == "bold" ? 700 : 400;
            reader.readOptionalBool("italic", l.fontItalic);
            int color = 0;
            if (reader.readOptionalInt("color", color))
                l.textColor = unsigned(color);
            reader.leaveSection();
        }
        std::string align;
        if (reader.readOptionalString("halign", align))
            l.textAlign = align == "center" ? 1 : align == "right" ? 2 : 0;
        if (reader.isToken("pos")) {
            reader.nextToken();
            reader.readInt(l.textX);
            reader.readInt(l.textY);
        }
        reader.expectKeyword("text");
        l.text = reader.readString();
        reader.leaveSection();
    }
}

const CLoadingScreenLayout& getLoadingScreenLayout() { return screen().layout; }

void setLoadingText(const std::string& text) { screen().loadingText = text; }
const std::string& getLoadingText() { return screen().loadingText; }

void setLoadingBackground(JMappedMemory* picture)
{
    checkPicture(picture);
    screen().background = picture;
    release(screen().backgroundSurface);
}

void setProgressBarPicture(JMappedMemory* picture)
{
    checkPicture(picture);
    screen().barPicture = picture;
    release(screen().barSurface);
}

void beginLoading()
{
    CLoadingScreen& s = screen();
    if (JVideoTools* video = getVideoTools()) {
        const std::string first = takePendingVideo();
        const std::string second = takeSecondPendingVideo();
        if (!first.empty())
            video->play(first);
        if (!second.empty() && !terminationRequested())
            video->play(second);
    }
    checkTermination();
    s.progress = 0.0f;
    s.pixels = 0;
    s.sections.clear();
    drawLoadingScreen();
}

void beginProgressSection(float fraction) { advance(fraction, true); }
void advanceProgress(float fraction) { advance(fraction, false); }

void finishLoading()
{
    CLoadingScreen& s = screen();
    if (!s.sections.empty()) {
        const std::pair<float, float> section = s.sections.back();
        s.sections.pop_back();
        // Forward to the section's end through the core.
        const float width = s.sections.empty() ? 1.0f : s.sections.back().second - s.sections.back().first;
        if (width != 0.0f)
            advance((section.second - s.progress) / width, false);
    }
    releaseLoadingSurfaces();
}

namespace {

// Clears the back buffer to black and stretches the background picture
// over it; the back buffer, for the caller to release (null on failure).
IDirect3DSurface9* drawBackground(CLoadingScreen& s, IDirect3DDevice9& device)
{
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return nullptr;
    if (!s.backgroundSurface && s.background)
        s.backgroundSurface = makeSurface(&device, *s.background);
    if (s.backgroundSurface)
        device.StretchRect(s.backgroundSurface, nullptr, back, nullptr, D3DTEXF_LINEAR);
    return back;
}

// The font of the loading text; null when none is made.
ID3DXFont* createLoadingFont(IDirect3DDevice9& device, const CLoadingScreenLayout& l)
{
    ID3DXFont* font = nullptr;
    if (FAILED(D3DXCreateFontA(&device, l.fontSize, 0, UINT(l.fontWeight), 1, l.fontItalic ? TRUE : FALSE,
            DWORD(getFontCharset()), OUT_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
            l.fontName.c_str(), &font)))
        return nullptr;
    return font;
}

} // namespace

void drawLoadingPicture()
{
    IDirect3DDevice9* device = getFrameworkDevice();
    if (!device)
        return;
    IDirect3DSurface9* back = drawBackground(screen(), *device);
    if (!back)
        return;
    back->Release();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

void drawLoadingScreen()
{
    CLoadingScreen& s = screen();
    const CLoadingScreenLayout& l = s.layout;
    IDirect3DDevice9* device = getFrameworkDevice();
    if (!device)
        return;
    const std::string& text = s.loadingText.empty() ? l.text : s.loadingText;
    if (isDrawingSkipped()) {
        // A frame nobody sees shows no loading screen. The text's font is
        // made all the same, so that one no installed font draws is noted
        // as when drawn.
        if (!text.empty())
            if (ID3DXFont* font = createLoadingFont(*device, l))
                font->Release();
        return;
    }
    IDirect3DSurface9* back = drawBackground(s, *device);
    if (!back)
        return;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    const float scaleX = float(desc.Width) / l.baseWidth;
    const float scaleY = float(desc.Height) / l.baseHeight;

    if (s.pixels > 0) {
        RECT bar{toPixel(l.barLeft * float(desc.Width)), toPixel(l.barTop * float(desc.Height)), 0,
            toPixel(l.barBottom * float(desc.Height))};
        bar.right = std::min<LONG>(bar.left + s.pixels, LONG(desc.Width));
        bar.left = std::max<LONG>(bar.left, 0);
        bar.top = std::max<LONG>(bar.top, 0);
        bar.bottom = std::min<LONG>(bar.bottom, LONG(desc.Height));
        if (bar.right > bar.left && bar.bottom > bar.top) {
            if (!s.barSurface && s.barPicture)
                s.barSurface = makeSurface(device, *s.barPicture);
            if (s.barSurface) {
                D3DSURFACE_DESC picture{};
                s.barSurface->GetDesc(&picture);
                const float full = (l.barRight - l.barLeft) * float(desc.Width);
                const float part = full > 0.0f ? float(bar.right - bar.left) / full : 1.0f;
                RECT source{0, 0, std::max<LONG>(1, toPixel(float(picture.Width) * std::min(part, 1.0f))), LONG(picture.Height)};
                device->StretchRect(s.barSurface, &source, back, &bar, D3DTEXF_LINEAR);
            } else {
                device->ColorFill(back, &bar, l.barColor);
            }
        }
    }
    back->Release();

    if (!text.empty()) {
        ID3DXFont* font = createLoadingFont(*device, l);
        ID3DXSprite* sprite = nullptr;
        const int charset = getFontCharset();
        if (font && SUCCEEDED(D3DXCreateSprite(device, &sprite))) {
            CHARSETINFO info{};
            const UINT page = TranslateCharsetInfo(DWORD(charset), &info, TCI_SRCCHARSET) ? info.ciACP : CP_LATIN1;
            const std::u16string wide = multiByteToWide(page, text);
            const LONG x = toPixel(float(l.textX) * scaleX);
            const LONG y = toPixel(float(l.textY) * scaleY);
            // Left: starts at the point; center: centred on it; right: ends at it.
            RECT rect{x, y, x, y + LONG(desc.Height)};
            DWORD format = DT_SINGLELINE | DT_NOCLIP;
            if (l.textAlign == 1) {
                rect.left = x - LONG(desc.Width);
                rect.right = x + LONG(desc.Width);
                format |= DT_CENTER;
            } else if (l.textAlign == 2) {
                rect.left = x - LONG(desc.Width);
                format |= DT_RIGHT;
            } else {
                rect.right = x + LONG(desc.Width);
            }
            device->BeginScene();
            sprite->Begin(D3DXSPRITE_ALPHABLEND);
            font->DrawTextW(sprite, wide.c_str(), INT(wide.size()), &rect, format, l.textColor);
            sprite->End();
            device->EndScene();
        }
        if (sprite)
            sprite->Release();
        if (font)
            font->Release();
    }
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

void releaseLoadingSurfaces()
{
    release(screen().backgroundSurface);
    release(screen().barSurface);
}

bool decodeLoadingPicture(JMappedMemory& picture, d3dx9::ArgbImage& image, std::string* error)
{
    return d3dx9::decodeImage(picture.getData(), picture.getSize(), picture.getName(), image, error);
}

JMappedMemory* getLoadingBackground() { return screen().background.get(); }
JMappedMemory* getProgressBarPicture() { return screen().barPicture.get(); }

void releaseLoadingSurfacesAfterFrame(bool multisampled)
{
    if (multisampled)
        release(screen().backgroundSurface);
    release(screen().barSurface);
}

bool hasLoadingSurfaces() { return screen().backgroundSurface || screen().barSurface; }
bool hasLoadingBackgroundSurface() { return screen().backgroundSurface != nullptr; }
bool hasProgressBarSurface() { return screen().barSurface != nullptr; }

float getProgress() { return screen().progress; }
int getProgressPixels() { return screen().pixels; }

void resetLoadingScreen()
{
    releaseLoadingSurfaces();
    screen() = CLoadingScreen();
}

} // namespace Brak
