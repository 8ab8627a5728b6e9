// Changing a text sheet's text at run time. A text change never writes into
// a text image that others may share: the sheet's own text image (its
// template) is copied, the copy gets the text and becomes both the shown
// image and the new template, so the styling carries over.
#pragma once

#include "engine/ui/image/TextSheet.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace Brak {

// Gives the sheet the text (nothing for no sheet). With onlyIfChanged set,
// nothing happens when the shown image is a JTextSheetImage (exactly that
// class) whose text equals text.
void setSheetText(JTextSheet* sheet, bool onlyIfChanged, std::string_view text);

// One argument of formatText, with its kind.
struct CFormatArgument {
    enum class Kind { Signed, Unsigned, Floating, Text } kind;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0;
    std::string_view s;

    template <std::integral T>
    CFormatArgument(T v) : kind(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned), i(std::int64_t(v)), u(std::uint64_t(v))
    {
    }
    template <std::floating_point T>
    CFormatArgument(T v) : kind(Kind::Floating), f(double(v))
    {
    }
    CFormatArgument(const char* v) : kind(Kind::Text), s(v ? v : "") {}
    CFormatArgument(const std::string& v) : kind(Kind::Text), s(v) {}
    CFormatArgument(std::string_view v) : kind(Kind::Text), s(v) {}
};

// printf over typed arguments, safe for formats that are data: d, i, u, x,
// X, c, s, f, e, g and %% with flags, width and precision (and an ignored h,
// l or ll), each checked against the argument in turn. Any other conversion,
// or one whose argument is missing or of another kind, is copied as text and
// takes no argument. The result is cut at 4096 bytes.
std::string formatText(std::string_view format, std::initializer_list<CFormatArgument> arguments);

// The sheet's own text image's text used as the format over the arguments;
// the result is set as with setSheetText.
template <class... Args>
void formatSheetText(JTextSheet* sheet, bool onlyIfChanged, const Args&... args)
{
    if (!sheet || !sheet->getTextImage())
        return;
    setSheetText(sheet, onlyIfChanged, formatText(sheet->getTextImage()->text, {CFormatArgument(args)...}));
}

} // namespace Brak
