#include "engine/ui/image/LayeredImageReader.h"

#include "engine/core/values/RefCast.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/PSDLayerImage.h"
#include "engine/ui/image/PSDPath.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/image/TextSheetImage.h"
#include "platform/gdi/FontBackend.h"
#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace Brak {

namespace {

using UI::fatalFileError;
using UI::formatFileError;

// A read cursor over [begin, limit) of the file's bytes; every read is
// checked against the limit.
class CCursor {
public:
    CCursor(const std::uint8_t* data, std::uint64_t position, std::uint64_t limit, const std::string& fileName)
        : data(data), position(position), limit(limit), fileName(fileName)
    {
    }
    // A cursor from here to length bytes on (checked).
    CCursor sub(std::uint64_t length)
    {
        need(length);
        return CCursor(data, position, position + length, fileName);
    }

    std::uint64_t offset() const { return position; }
    std::uint64_t end() const { return limit; }
    std::uint64_t remaining() const { return limit - position; }

    void need(std::uint64_t n) const
    {
        if (n > limit - position)
            fatalFileError(formatFileError("File %s: unexpected end of data at offset %u", fileName.c_str(),
                                           unsigned(position)));
    }
    const std::uint8_t* bytes(std::uint64_t n)
    {
        need(n);
        const std::uint8_t* p = data + position;
        position += n;
        return p;
    }
    void skip(std::uint64_t n) { bytes(n); }
    void seek(std::uint64_t to)
    {
        if (to < position)
            position = to;
        else
            skip(to - position);
    }
    std::uint8_t u8() { return *bytes(1); }
    std::uint16_t u16()
    {
        const std::uint8_t* p = bytes(2);
        return std::uint16_t(p[0] << 8 | p[1]);
    }
    std::int16_t i16() { return std::int16_t(u16()); }
    std::uint32_t u32()
    {
        const std::uint8_t* p = bytes(4);
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
    std::int32_t i32() { return std::int32_t(u32()); }
    double f64()
    {
        const std::uint8_t* p = bytes(8);
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | p[i];
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    float fixed() { return float(double(i32()) / 65536.0); }
    // A counted string: one length byte, then the text.
    std::string counted()
    {
        const std::uint8_t length = u8();
        const std::uint8_t* p = bytes(length);
        return std::string(reinterpret_cast<const char*>(p), length);
    }

private:
    const std::uint8_t* data;
    std::uint64_t position;
    std::uint64_t limit;
    const std::string& fileName;
};

bool isKey(const std::uint8_t* p, const char (&key)[5]) { return std::memcmp(p, key, 4) == 0; }
// Four bytes of the file as a message quotes them.
std::string text4(const std::uint8_t* p)
{
    return platform::printableText(std::string_view(reinterpret_cast<const char*>(p), 4));
}

void addTo(JGroup& group, JNode* node)
{
    group.addChild(node);
    group.attachChild(*node);
}

std::uint8_t roundByte(double v)
{
    const double r = std::nearbyint(v * 255.0);
    return std::uint8_t(std::clamp(r, 0.0, 255.0));
}

std::uint32_t makeColor(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
}

struct CLayerRecord {
    CRefPtr<JPSDLayerImage> image;
    std::uint64_t dataLength = 0;
};

class CReader {
public:
    CReader(const CRefPtr<JMappedMemory>& file)
        : file(file), fileName(file->getName()), c(file->getData(), 0, file->getSize(), fileName)
    {
    }

    CRefPtr<JScene> read()
    {
        scene = new JScene();
        readHeader();
        c.skip(c.u32());
        readResources();
        readLayers();
        file->unmap();
        return scene;
    }

private:
    void readHeader()
    {
        const std::uint8_t* signature = c.bytes(4);
        if (!isKey(signature, "8BPS"))
            fatal(formatFileError("File %s: invalid PSD signature %s (not 8BPS)", fileName.c_str(),
                                  text4(signature).c_str()));
        const int version = c.u16();
        if (version != 1)
            fatal(formatFileError("File %s: invalid PSD version %d (not 1)", fileName.c_str(), version));
        c.skip(6 + 2);
        height = c.u32();
        width = c.u32();
        const int depth = c.u16();
        if (depth != 8)
            fatal(formatFileError("File %s: invalid PSD depth %d (not 8-bit)", fileName.c_str(), depth));
        const int mode = c.u16();
        if (mode != 3)
            fatal(formatFileError("File %s: invalid PSD mode %d (not RGB)", fileName.c_str(), mode));
        const CMatrix scaling = CMatrix::createScaling(CVector3<float>(2.0f / float(width), -2.0f / float(height), 1));
        scene->setTransform(scaling * CMatrix::createTranslation(CVector3<float>(-1, 1, 0)));
        scene->setFlagBits(2, 1, JNode::FlagAssign, JNode::FlagSelf);
    }

    void readResources()
    {
        const std::uint32_t length = c.u32();
        const std::uint64_t start = c.offset();
        while (c.offset() - start < length) {
            const std::uint8_t* signature = c.bytes(4);
            if (!isKey(signature, "8BIM"))
                fatal(formatFileError("File %s: invalid OSType signature %s (not 8BIM)", fileName.c_str(),
                                      text4(signature).c_str()));
            const std::uint16_t id = c.u16();
            const std::string name = c.counted();
            if ((1 + name.size()) % 2 != 0)
                c.skip(1);
            const std::uint32_t size = c.u32();
            CCursor data = c.sub(size);
            if (id >= 2000 && id <= 2999)
                readPath(data, name);
            c.skip(size + (size & 1));
        }
    }

    void readPath(CCursor& data, std::string name)
    {
        CRefPtr<JPSDPath> path = new JPSDPath();
        const double w = double(width);
        const double h = double(height);
        constexpr double unit = 16777216.0;
        for (std::uint64_t records = data.remaining() / 26; records > 0; --records) {
            const std::uint16_t selector = data.u16();
            if (selector == 0 || selector == 3) {
                path->beginSubpath(selector == 3);
                data.skip(24);
            } else if (selector == 1 || selector == 2 || selector == 4 || selector == 5) {
                data.skip(8);
                const std::int32_t vertical = data.i32();
                const std::int32_t horizontal = data.i32();
                data.skip(8);
                path->addPoint(float(horizontal * w / unit), float(vertical * h / unit));
            } else {
                data.skip(24);
            }
        }
        path->setVisible(false);
        path->setFlagBits(2, 0, JNode::FlagAssign, JNode::FlagSelf);
        if (!name.empty() && name[0] == '_')
            name.erase(0, 1);
        else if (path->hasClosedSubpath())
            path->setFlagBits(2, 1, JNode::FlagAssign, JNode::FlagSelf);
        path->setName(name);
        scene->namedNodes.insert_or_assign(name, CRefPtr<JNode>(path.get()));
        scene->namedNodes.insert_or_assign("Pathes\\" + name, CRefPtr<JNode>(path.get()));
        addTo(*scene, path.get());
    }

    void readLayers()
    {
        c.skip(8);
        const int count = std::abs(int(c.i16()));
        std::vector<CLayerRecord> records;
        for (int i = 0; i < count; ++i)
            records.push_back(readLayer());
        for (CLayerRecord& record : records) {
            c.need(record.dataLength);
            file->createChild(record.image->data, std::uint32_t(c.offset()), std::uint32_t(record.dataLength));
            c.skip(record.dataLength);
        }
    }

    CLayerRecord readLayer()
    {
        CLayerRecord record;
        const std::int64_t top = c.i32();
        const std::int64_t left = c.i32();
        const std::int64_t bottom = c.i32();
        const std::int64_t right = c.i32();
        const std::int64_t w = right - left;
        const std::int64_t h = bottom - top;
        CRefPtr<JPSDLayerImage> image = new JPSDLayerImage();
        record.image = image;
        image->width = w < 1 || w > 30000 ? 0 : std::int32_t(w);
        image->height = h < 1 || h > 30000 ? 0 : std::int32_t(h);
        image->rect = {float(left), float(top), float(right), float(bottom)};
        std::int32_t format = JPictureSheetImage::FormatX8R8G8B8;

        const int channels = c.u16();
        if (channels > 4)
            fatal(formatFileError("File %s: don't supports more then 4 layer channels", fileName.c_str()));
        image->channelCount = channels;
        for (int i = 0; i < channels; ++i) {
            image->channels[i].id = c.i16();
            image->channels[i].length = c.u32();
            record.dataLength += image->channels[i].length;
            if (image->channels[i].id == -1)
                format = JPictureSheetImage::FormatA8R8G8B8;
        }

        const std::uint8_t* signature = c.bytes(4);
        if (!isKey(signature, "8BIM"))
            fatal(formatFileError("File %s: invalid BlendMode signature %s (not 8BIM)", fileName.c_str(),
                                  text4(signature).c_str()));
        const std::uint8_t* blendKey = c.bytes(4);
        image->opacity = c.u8();
        c.skip(1);
        const std::uint8_t flags = c.u8();
        c.skip(1);

        const std::uint32_t extraLength = c.u32();
        CCursor extra = c.sub(extraLength);
        c.skip(extraLength);
        if (extra.u32() != 0)
            fatal(formatFileError("File %s: don't supports layer masks", fileName.c_str()));
        extra.skip(extra.u32());
        std::string name = extra.counted();
        extra.skip((4 - (1 + name.size()) % 4) % 4);

        if (!name.empty() && name.back() == '$') {
            name.pop_back();
        } else if (!name.empty() && name.back() == '*') {
            name.pop_back();
            format = JPictureSheetImage::FormatX8R8G8B8;
        } else if (!name.empty() && name.back() == '.') {
            name.pop_back();
            format = JPictureSheetImage::FormatA8R8G8B8;
        }
        if (!name.empty() && (name[0] == '#' || name[0] == '.'))
            name.erase(0, 1);

        if (w > 30000 || h > 30000)
            fatal(formatFileError("File %s, layer %s: layer too large (%lldx%lld)", fileName.c_str(),
                                  platform::printableText(name).c_str(),
                                  static_cast<long long>(w), static_cast<long long>(h)));

        const bool multiply = isKey(blendKey, "mul ");
        if (multiply)
            format = JPictureSheetImage::FormatX8R8G8B8;
        image->multiply = multiply;
        if (!multiply && !isKey(blendKey, "norm") && format == JPictureSheetImage::FormatA8R8G8B8)
            fatal(formatFileError("File %s, layer %s: invalid BlendMode key %s", fileName.c_str(),
                                  platform::printableText(name).c_str(),
                                  text4(blendKey).c_str()));

        CRefPtr<JTextSheet> textSheet;
        while (extra.remaining() > 0) {
            const std::uint8_t* tag = extra.bytes(4);
            if (!isKey(tag, "8BIM"))
                fatal(formatFileError("File %s: invalid additional data tag signature %s (not 8BIM)",
                                      fileName.c_str(), text4(tag).c_str()));
            const std::uint8_t* key = extra.bytes(4);
            if (isKey(key, "lyid"))
                break;
            const std::uint32_t length = extra.u32();
            CCursor block = extra.sub(length);
            if (isKey(key, "tySh"))
                textSheet = readText(block, name, multiply, image->opacity);
            extra.skip(length);
        }

        image->requestedFormat = format;
        if (image->width == 0 || image->height == 0)
            return record;
        CRefPtr<JNode> sheet;
        if (textSheet) {
            // All text images of the picture, as they will be laid out,
            // stay within one budget.
            textBytes += textSheet->getTextImage()->measureBytes();
            if (textBytes > kMaxPictureTextBytes)
                fatal(formatFileError("File %s, layer %s: text images of %lld bytes in all are out of range (at most "
                                      "%lld bytes)",
                                      fileName.c_str(), platform::printableText(name).c_str(),
                                      static_cast<long long>(textBytes), static_cast<long long>(kMaxPictureTextBytes)));
            sheet = textSheet.get();
        } else {
            sheet = new JPictureSheet(image.get());
        }
        sheet->setVisible((flags & 2) == 0);
        sheet->setFlagBits(2, 0, JNode::FlagAssign, JNode::FlagSelf);
        sheet->setName(name);
        place(sheet, name);
        return record;
    }

    // Enters a layer's node, grouping layers of the same name.
    void place(const CRefPtr<JNode>& sheet, const std::string& name)
    {
        const std::string key = "Layers\\" + name;
        const auto found = scene->namedNodes.find(key);
        if (found == scene->namedNodes.end() || !found->second) {
            scene->namedNodes.insert_or_assign(name, sheet);
            scene->namedNodes.insert_or_assign(key, sheet);
            addTo(*scene, sheet.get());
            return;
        }
        CRefPtr<JNode> earlier = found->second;
        CRefPtr<JGroup> group;
        if (refCast(group, earlier)) {
            addTo(*group, sheet.get());
            return;
        }
        group = new JGroup();
        group->setName(name);
        scene->namedNodes.insert_or_assign(name, CRefPtr<JNode>(group.get()));
        scene->namedNodes.insert_or_assign(key, CRefPtr<JNode>(group.get()));
        addTo(*scene, group.get());
        if (JGroup* parent = earlier->getParent())
            parent->removeChild(earlier.get());
        addTo(*group, earlier.get());
        addTo(*group, sheet.get());
    }

    CRefPtr<JTextSheet> readText(CCursor& t, const std::string& layer, bool multiply, std::uint8_t opacity)
    {
        CRefPtr<JTextSheetImage> text = new JTextSheetImage();
        text->multiply = multiply;
        t.skip(2);
        double m[6];
        for (double& v : m)
            v = t.f64();

        t.skip(2);
        std::map<std::uint16_t, int> faceMarks;
        for (int faces = t.u16(); faces > 0; --faces) {
            const std::uint16_t mark = t.u16();
            t.skip(4);
            t.counted();
            JTextSheetImage::CFace face;
            face.name = t.counted();
            std::string style = t.counted();
            for (char& ch : style)
                ch = char(std::toupper(static_cast<unsigned char>(ch)));
            face.italic = style.find("ITALIC") != std::string::npos;
            face.weight = style.find("BOLD") != std::string::npos ? 700 : 400;
            t.skip(2);
            t.skip(t.u32());
            faceMarks[mark] = int(text->faces.size());
            text->faces.push_back(face);
        }

        std::map<std::uint16_t, int> styleMarks;
        for (int styles = t.u16(); styles > 0; --styles) {
            const std::uint16_t mark = t.u16();
            const auto face = faceMarks.find(t.u16());
            if (face == faceMarks.end())
                fatal(formatFileError("File %s, layer %s: face mark binding error", fileName.c_str(),
                                      platform::printableText(layer).c_str()));
            JTextSheetImage::CStyle style;
            style.face = face->second;
            style.size = t.fixed();
            style.tracking = t.fixed();
            style.kerning = t.fixed();
            style.leading = t.fixed();
            style.baseShift = t.fixed();
            style.autoKern = t.u8();
            style.rotate = t.u8();
            styleMarks[mark] = int(text->styles.size());
            text->styles.push_back(style);
        }
        t.skip(2);
        const float scale = t.fixed();
        for (JTextSheetImage::CStyle& style : text->styles) {
            style.size *= scale;
            style.tracking *= scale;
            style.kerning *= scale;
            style.leading *= scale;
            style.baseShift *= scale;
            // The picture's text is drawn at this size: beyond the glyph
            // bound it is refused, not cut. A type size is never negative
            // (the font would take it for a cell height).
            if (style.size < 0)
                fatal(formatFileError("File %s, layer %s: text size %g is negative", fileName.c_str(),
                                      platform::printableText(layer).c_str(), double(style.size)));
            if (!(style.size <= float(gdi::kMaxFontPixels)))
                fatal(formatFileError("File %s, layer %s: text size %g is out of range (at most %d pixels)",
                                      fileName.c_str(), platform::printableText(layer).c_str(), double(style.size),
                                      gdi::kMaxFontPixels));
        }

        t.skip(20);
        int current = 0;
        for (int lines = t.u16(); lines > 0; --lines) {
            const std::uint32_t characters = t.u32();
            t.skip(2);
            const int alignment = t.u16();
            if (alignment == 0 || alignment == 1)
                text->alignments.push_back(alignment);
            else if (alignment == 65535)
                text->alignments.push_back(JTextSheetImage::AlignRight);
            else
                fatal(formatFileError("File %s, layer %s: unknown line alignment %d", fileName.c_str(),
                                      platform::printableText(layer).c_str(),
                                      alignment));
            for (std::uint32_t i = 0; i < characters; ++i) {
                const std::uint16_t character = t.u16();
                const auto style = styleMarks.find(t.u16());
                if (style == styleMarks.end())
                    fatal(formatFileError("File %s, layer %s: style mark binding error", fileName.c_str(),
                                          platform::printableText(layer).c_str()));
                if (style->second != current) {
                    current = style->second;
                    text->text += char(14);
                    text->text += char(current + 1);
                }
                text->text += char(character & 0xFF);
                if ((character & 0xFF) == 13)
                    text->text += char(10);
            }
        }

        const int space = t.u16();
        double component[4];
        for (double& v : component)
            v = t.u16() / 65536.0;
        if (space == 0)
            text->colour = makeColor(opacity, roundByte(component[0]), roundByte(component[1]), roundByte(component[2]));
        else if (space == 1 || space == 8)
            text->colour = hsbToColor(component[0], component[1], component[2], opacity);
        else if (space == 2)
            text->colour = cmykToColor(1 - component[0], 1 - component[1], 1 - component[2], 1 - component[3], opacity);
        else
            fatal(formatFileError("File %s, layer %s: invalid color space %d (neither 0-RGB, nor 1,2-HSB)",
                                  fileName.c_str(), platform::printableText(layer).c_str(), space));

        t.skip(3);
        if (t.remaining() > 0) {
            for (int entries = t.u16(); entries > 0; --entries) {
                const auto style = styleMarks.find(t.u16());
                if (style == styleMarks.end())
                    fatal(formatFileError("File %s, layer %s: style mark binding error (faux table)", fileName.c_str(),
                                          platform::printableText(layer).c_str()));
                const std::uint16_t flags = t.u16();
                if (flags == 0)
                    continue;
                JTextSheetImage::CStyle& target = text->styles[std::size_t(style->second)];
                JTextSheetImage::CFace face = text->faces.at(std::size_t(target.face));
                if (flags & 2)
                    face.italic = true;
                if (flags & 1)
                    face.weight += 200;
                target.face = int(text->faces.size());
                text->faces.push_back(face);
            }
        }

        CMatrix matrix = CMatrix::identity();
        matrix._11 = float(m[0]);
        matrix._12 = float(m[1]);
        matrix._21 = float(m[2]);
        matrix._22 = float(m[3]);
        matrix._41 = float(std::nearbyint(m[4]));
        matrix._42 = float(std::nearbyint(m[5]));
        CRefPtr<JTextSheet> sheet = new JTextSheet(text.get());
        sheet->setTransform(matrix);
        return sheet;
    }

    [[noreturn]] static void fatal(const std::string& text) { fatalFileError(text); }

    CRefPtr<JMappedMemory> file;
    std::string fileName;
    CCursor c;
    CRefPtr<JScene> scene;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The bytes of the text images read so far.
    std::int64_t textBytes = 0;
};

} // namespace

void loadLayeredImage(CRefPtr<JScene>& out, const CRefPtr<JMappedMemory>& file)
{
    CReader reader(file);
    out = reader.read();
}

std::uint32_t hsbToColor(double h, double s, double v, std::uint8_t alpha)
{
    if (s == 0) {
        const std::uint8_t g = roundByte(v);
        return makeColor(alpha, g, g, g);
    }
    const double h6 = (h - std::floor(h)) * 6;
    const int sector = int(std::floor(h6));
    const double f = h6 - sector;
    const double p = (1 - s) * v;
    const double q = (1 - s * f) * v;
    const double t = (1 - (1 - f) * s) * v;
    double r = v, g = p, b = q;
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    return makeColor(alpha, roundByte(r), roundByte(g), roundByte(b));
}

std::uint32_t cmykToColor(double c, double m, double y, double k, std::uint8_t alpha)
{
    auto channel = [k](double x) {
        const double r = std::min(std::nearbyint((x * (1 - k) + k) * 255.0), 255.0);
        return std::uint8_t(255 - std::max(r, 0.0));
    };
    return makeColor(alpha, channel(c), channel(m), channel(y));
}

} // namespace Brak
