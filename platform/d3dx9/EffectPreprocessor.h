// The preprocessor of effect texts (shader blocks included): comments,
// #include through an ID3DXInclude, object-like #define and #undef,
// #ifdef/#ifndef/#else/#endif. Needs no GL.
//
// The output keeps one line per source line (a directive leaves an empty
// line, an include puts the included lines in its place), so every output
// line knows the file and line it came from. LF, CR LF and a CR alone each
// end one line. A UTF-8 byte-order mark that starts a file's text is dropped.
#pragma once

#include "platform/d3dx9/D3DXEffect.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Brak::d3dx9::fx {

// Includes nest at most this deep.
constexpr int kMaxIncludeDepth = 16;
// Bounds on hostile texts: bytes after preprocessing, bytes of a line after
// macro expansion, include count.
constexpr std::size_t kMaxPreprocessedBytes = 4u << 20;
constexpr std::size_t kMaxLineBytes = 64u << 10;
constexpr int kMaxIncludes = 4096;

struct LineOrigin {
    std::uint32_t source = 0; // index into Preprocessed::sources
    std::uint32_t line = 1;
};

struct Preprocessed {
    std::string text;
    std::vector<std::string> sources{std::string()}; // 0: the effect's own text
    std::vector<LineOrigin> lines; // one per line of text
    std::vector<std::size_t> lineStarts; // offset of each line in text

    // "source(line,col)" of an offset into text.
    std::string where(std::size_t offset) const;
    // The origin of the line holding an offset.
    LineOrigin originOf(std::size_t offset) const;
};

// Appends "source(line,col): error: text\n".
void appendError(std::string& errors, std::string_view source, std::uint32_t line, std::uint32_t column,
    std::string_view text);

// Preprocesses text. False, with messages appended to errors, on an error.
// Exceptions thrown by the include handler pass through.
bool preprocess(std::string_view text, const D3DXMACRO* macros, ID3DXInclude* include, Preprocessed& out,
    std::string& errors);

} // namespace Brak::d3dx9::fx
