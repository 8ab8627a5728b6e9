/*
 * Replaces a text sheet's text and formats printf-style formats over typed arguments. formatText
 * walks the format once, checks each conversion against the next argument with fits, and hands
 * accepted ones to appendConverted, which completes the specification for snprintf. setSheetText
 * works on a copy of the sheet's template, so the image shown before the call is never written to.
 */
#include "engine/ui/image/SheetText.h"

#include <cstdio>
#include <typeinfo>

namespace Brak {

namespace {

constexpr std::size_t kMaxFormatted = 4096;
// Widths and precisions above this are refused, which bounds the work one conversion can ask of
// snprintf.
constexpr int kMaxField = 4096;

bool takesSigned(char c) { return c == 'd' || c == 'i' || c == 'c'; }
bool takesUnsigned(char c) { return c == 'u' || c == 'x' || c == 'X'; }
bool takesFloating(char c) { return c == 'f' || c == 'e' || c == 'g'; }

// Appends one converted argument; spec holds the flags, width and precision.
void appendConverted(std::string& out, std::string spec, char conversion, const CFormatArgument& a)
{
    char buffer[kMaxFormatted + 1];
    int n = 0;
    if (conversion == 's') {
        // A view need not end in a zero byte, and snprintf needs one, hence the string.
        const std::string text(a.s.substr(0, kMaxFormatted));
        spec += 's';
        n = std::snprintf(buffer, sizeof(buffer), spec.c_str(), text.c_str());
    } else if (takesFloating(conversion)) {
        spec += conversion;
        n = std::snprintf(buffer, sizeof(buffer), spec.c_str(), a.f);
    } else if (conversion == 'c') {
        spec += 'c';
        n = std::snprintf(buffer, sizeof(buffer), spec.c_str(), int(static_cast<unsigned char>(a.i)));
    } else if (a.kind == CFormatArgument::Kind::Signed && (conversion == 'd' || conversion == 'i')) {
        spec += "lld";
        n = std::snprintf(buffer, sizeof(buffer), spec.c_str(), static_cast<long long>(a.i));
    } else {
        // The value goes out as 64 bits to match the added ll. An unsigned argument under d or i
        // prints as u, so large values do not turn negative; a signed -1 under x prints sixteen f
        // digits.
        spec += "ll";
        spec += conversion == 'i' ? 'u' : conversion == 'd' ? 'u' : conversion;
        n = std::snprintf(buffer, sizeof(buffer), spec.c_str(), static_cast<unsigned long long>(a.u));
    }
    // snprintf returns the length the full text would have had, which can exceed the buffer, and a
    // negative number on failure, which appends nothing.
    if (n > 0)
        out.append(buffer, std::min<std::size_t>(std::size_t(n), kMaxFormatted));
}

// Kinds are not converted into each other: an integer under %f is refused, as is a floating value
// under %d.
bool fits(const CFormatArgument& a, char conversion)
{
    using Kind = CFormatArgument::Kind;
    const bool integral = a.kind == Kind::Signed || a.kind == Kind::Unsigned;
    if (takesSigned(conversion) || takesUnsigned(conversion))
        return integral;
    if (takesFloating(conversion))
        return a.kind == Kind::Floating;
    if (conversion == 's')
        return a.kind == Kind::Text;
    return false;
}

} // namespace

std::string formatText(std::string_view format, std::initializer_list<CFormatArgument> arguments)
{
    std::string out;
    auto next = arguments.begin();
    std::size_t i = 0;
    while (i < format.size() && out.size() < kMaxFormatted) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // %[flags][width][.precision][h|l|ll]conversion
        std::size_t j = i + 1;
        std::string spec = "%";
        while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos)
            spec += format[j++];
        int widthDigits = 0, width = 0;
        // Six digits at most keep the number inside an int. A seventh is then taken as the
        // conversion character, is unknown, and turns the piece into plain text.
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && widthDigits < 6) {
            width = width * 10 + (format[j] - '0');
            spec += format[j++];
            ++widthDigits;
        }
        int precision = 0;
        if (j < format.size() && format[j] == '.') {
            spec += format[j++];
            int digits = 0;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9' && digits < 6) {
                precision = precision * 10 + (format[j] - '0');
                spec += format[j++];
                ++digits;
            }
        }
        // Length letters are skipped and kept out of spec, because appendConverted adds the length
        // that matches its 64-bit values.
        if (j < format.size() && (format[j] == 'h' || format[j] == 'l'))
            if (++j < format.size() && format[j] == format[j - 1])
                ++j;
        const char conversion = j < format.size() ? format[j] : '\0';
        const bool known = conversion && std::string_view("diuxXcsfeg").find(conversion) != std::string_view::npos;
        // A refused conversion leaves next where it is: with the single argument 5, "%s %d" gives
        // "%s 5".
        if (!known || next == arguments.end() || !fits(*next, conversion) || width > kMaxField || precision > kMaxField) {
            // Copied as text, taking nothing: the '%' and what follows it
            // up to (and with) the conversion character.
            const std::size_t end = conversion ? j + 1 : j;
            out.append(format.substr(i, end - i));
            i = end;
            continue;
        }
        // For "%-8.3s" and "abcdef" the text becomes "abc" and spec "%-8", giving "abc" and five
        // spaces.
        if (conversion == 's' && spec.find('.') != std::string::npos) {
            // A precision cuts the text.
            CFormatArgument cut = *next;
            cut.s = cut.s.substr(0, std::size_t(precision));
            spec.erase(spec.find('.'));
            appendConverted(out, spec, conversion, cut);
        } else {
            appendConverted(out, spec, conversion, *next);
        }
        ++next;
        i = j + 1;
    }
    // The loop tests the size only before each piece, so the last piece may overshoot the limit.
    if (out.size() > kMaxFormatted)
        out.resize(kMaxFormatted);
    return out;
}

void setSheetText(JTextSheet* sheet, bool onlyIfChanged, std::string_view text)
{
    if (!sheet)
        return;
    if (onlyIfChanged) {
        const CRefPtr<JPictureSheetImage> held = sheet->getImage();
        const JPictureSheetImage* shown = held.get();
        // The exact type test also makes the static_cast valid; an image of a derived class is
        // always replaced.
        if (shown && typeid(*shown) == typeid(JTextSheetImage) &&
            static_cast<const JTextSheetImage*>(shown)->text == text)
            return;
    }
    JTextSheetImage* own = sheet->getTextImage();
    if (!own)
        return;
    CRefPtr<JTextSheetImage> copy;
    cloneTextSheetImage(copy, *own, nullptr);
    if (!copy)
        return;
    // The text is set before the sheet receives the copy, so the sheet never sees it with the old
    // text.
    copy->text = std::string(text);
    sheet->setImage(copy.get());
    sheet->setTextImage(copy.get());
}

} // namespace Brak
