/*
 * Turns preprocessed effect text into an Effect: parameters and samplers, shader blocks, and
 * techniques with their passes. Lexer cuts one token at a time and Parser descends through the
 * grammar with that single token of lookahead, using the tables of states and enumerants to turn
 * words into Direct3D numbers. Names are resolved against what has been read so far, so parameters
 * and blocks must stand above their first use. Shader bodies are not tokenised but copied as raw
 * text. The first error writes one message and ends the parse through an exception that run()
 * catches.
 */
#include "platform/d3dx9/EffectParser.h"

#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace Brak::d3dx9::fx {

// Folds only the letters A to Z, so the result does not depend on the locale: "ZEnable" equals
// "zenable". The lengths are compared first, which lets the loop index both views.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Matches the listed names exactly, and also the pattern "fx" plus a capital letter: "fxColor" is
// taken, while "fx" and "fxcolor" are not. checkName() refuses such names for parameters and
// samplers, so a name added to the generated declarations belongs here too.
bool declaredByStandIn(std::string_view name)
{
    static const char* const names[] = {"inPosition", "inNormal", "inDiffuse", "inSpecular", "inTexCoord0",
        "inTexCoord1", "inTexCoord2", "inTexCoord3", "inTexCoord4", "inTexCoord5", "inTexCoord6", "inTexCoord7",
        "inBlendWeights", "inBlendIndices", "oColor", "texCoord", "texelSize", "main"};
    for (const char* n : names)
        if (name == n)
            return true;
    return name.substr(0, 2) == "fx" && name.size() > 2 && name[2] >= 'A' && name[2] <= 'Z';
}

namespace {

// Case matters here as it does in GLSL, so "Float" is free while "float" is not. The set is built
// on the first call and its views point at string literals, which live as long as the program.
bool glslReserved(std::string_view name)
{
    static const std::set<std::string_view> words = {"attribute", "const", "uniform", "varying", "layout", "centroid",
        "flat", "smooth", "noperspective", "break", "continue", "do", "for", "while", "switch", "case", "default", "if",
        "else", "in", "out", "inout", "float", "int", "void", "bool", "true", "false", "invariant", "discard",
        "return", "mat2", "mat3", "mat4", "mat2x2", "mat2x3", "mat2x4", "mat3x2", "mat3x3", "mat3x4", "mat4x2",
        "mat4x3", "mat4x4", "vec2", "vec3", "vec4", "ivec2", "ivec3", "ivec4", "bvec2", "bvec3", "bvec4", "uint",
        "uvec2", "uvec3", "uvec4", "lowp", "mediump", "highp", "precision", "sampler1D", "sampler2D", "sampler3D",
        "samplerCube", "sampler1DShadow", "sampler2DShadow", "samplerCubeShadow", "sampler1DArray", "sampler2DArray",
        "sampler1DArrayShadow", "sampler2DArrayShadow", "isampler1D", "isampler2D", "isampler3D", "isamplerCube",
        "isampler1DArray", "isampler2DArray", "usampler1D", "usampler2D", "usampler3D", "usamplerCube",
        "usampler1DArray", "usampler2DArray", "sampler2DRect", "sampler2DRectShadow", "isampler2DRect",
        "usampler2DRect", "samplerBuffer", "isamplerBuffer", "usamplerBuffer", "sampler2DMS", "isampler2DMS",
        "usampler2DMS", "sampler2DMSArray", "isampler2DMSArray", "usampler2DMSArray", "struct", "common",
        "partition", "active", "asm", "class", "union", "enum", "typedef", "template", "this", "packed", "goto",
        "inline", "noinline", "volatile", "public", "static", "extern", "external", "interface", "long", "short",
        "double", "half", "fixed", "unsigned", "superp", "input", "output", "hvec2", "hvec3", "hvec4", "dvec2",
        "dvec3", "dvec4", "fvec2", "fvec3", "fvec4", "sampler3DRect", "filter", "image1D", "image2D", "image3D",
        "imageCube", "iimage1D", "iimage2D", "iimage3D", "iimageCube", "uimage1D", "uimage2D", "uimage3D",
        "uimageCube", "image1DArray", "image2DArray", "iimage1DArray", "iimage2DArray", "uimage1DArray",
        "uimage2DArray", "image1DShadow", "image2DShadow", "image1DArrayShadow", "image2DArrayShadow", "imageBuffer",
        "iimageBuffer", "uimageBuffer", "sizeof", "cast", "namespace", "using", "row_major", "patch", "sample",
        "subroutine", "resource"};
    return words.count(name) != 0;
}

// ---- tokens ----

enum class Tok { End, Ident, Number, String, Punct };

// text is a view into the preprocessed source and is valid only while that source lives. value
// owns its characters because the escapes of a string are resolved, so it can differ from the
// source.
struct Token {
    Tok kind = Tok::End;
    std::string_view text;
    std::size_t offset = 0;
    std::string value; // a string's contents
};

// Splits the text on demand and keeps nothing but a position, which is why the parser can jump
// over a shader body with seek(). It knows no comments; they must have been removed before.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // False for a character no token starts with or an unterminated string.
    bool next(Token& t)
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                          text_[pos_] == '\r' || text_[pos_] == '\f' || text_[pos_] == '\v'))
            ++pos_;
        // The token is reset and given its offset before anything can fail, since
        // Parser::advance() uses the offset to word the error. On failure the position stays where
        // it was.
        t = Token{};
        t.offset = pos_;
        // The end counts as success and gives an End token with empty text; further calls give the
        // same again.
        if (pos_ >= text_.size())
            return true;
        const char c = text_[pos_];
        std::size_t end = pos_ + 1;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            // The cast to unsigned char is needed because isalnum is undefined for negative
            // values, which a plain char can hold for bytes above 127.
            while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_'))
                ++end;
            t.kind = Tok::Ident;
        } else if ((c >= '0' && c <= '9') || (c == '.' && end < text_.size() && text_[end] >= '0' && text_[end] <= '9')) {
            // Takes more than a valid number on purpose: "12abc" becomes one token, which
            // integer() and number() then refuse as a whole. A sign belongs to the number only
            // straight after an e, so "1e-5" is one token. In hex the e is a digit, so "0x1E-2"
            // splits into "0x1E", "-" and "2".
            while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '.' ||
                                             ((text_[end] == '-' || text_[end] == '+') &&
                                                 (text_[end - 1] == 'e' || text_[end - 1] == 'E') &&
                                                 !(text_[pos_] == '0' && end > pos_ + 1 &&
                                                     (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')))))
                ++end;
            t.kind = Tok::Number;
        } else if (c == '"') {
            while (end < text_.size() && text_[end] != '"' && text_[end] != '\n') {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the string. Only n and t have a special meaning; other characters stand for
                // themselves. A backslash before a line break is kept as it is, and the line break
                // then ends the loop.
                if (text_[end] == '\\' && end + 1 < text_.size() && text_[end + 1] != '\n') {
                    ++end;
                    const char e = text_[end];
                    t.value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    t.value += text_[end];
                }
                ++end;
            }
            // A string must close on its own line; a line break or the end of the text in between
            // is an error.
            if (end >= text_.size() || text_[end] != '"')
                return false;
            ++end;
            t.kind = Tok::String;
        } else if (std::strchr("{}[]()<>=;:,|-", c)) {
            // A punctuation token is a single character. The minus is a token of its own, so a
            // negative number arrives as two tokens that number() joins.
            t.kind = Tok::Punct;
        } else {
            return false;
        }
        // For a string this view still includes the quotes; its contents are in value.
        t.text = text_.substr(pos_, end - pos_);
        pos_ = end;
        return true;
    }
    std::size_t position() const { return pos_; }
    // Moves only the reading position. The token the parser already holds stays until its next
    // advance().
    void seek(std::size_t pos) { pos_ = pos; }
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// ---- states and enumerants ----

enum class Enums { None, Bool, ZBuffer, Cmp, Blend, Cull, Fill, Mcs, TextureOp, TextureArg, Tci, Ttff, Filter, Address };

// One state name and how its value is read. target decides which form of value assignment()
// accepts, enums which words stateValue() knows, and isFloat whether a number is stored as the
// bits of a float or as an integer.
struct StateInfo {
    const char* name;
    Target target;
    DWORD state;
    Enums enums;
    bool isFloat;
};

// Names are matched without regard to case. The texture and shader rows carry state 0 because
// their target alone says where the value goes. A row with Enums::None has no words of its own and
// takes numbers, or true and false. With isFloat set, as for DepthBias, 0.5 is stored as
// 0x3F000000.
const StateInfo kStates[] = {
    {"ZEnable", Target::RenderState, D3DRS_ZENABLE, Enums::ZBuffer, false},
    {"ZWriteEnable", Target::RenderState, D3DRS_ZWRITEENABLE, Enums::Bool, false},
    {"ZFunc", Target::RenderState, D3DRS_ZFUNC, Enums::Cmp, false},
    {"AlphaBlendEnable", Target::RenderState, D3DRS_ALPHABLENDENABLE, Enums::Bool, false},
    {"SrcBlend", Target::RenderState, D3DRS_SRCBLEND, Enums::Blend, false},
    {"DestBlend", Target::RenderState, D3DRS_DESTBLEND, Enums::Blend, false},
    {"AlphaTestEnable", Target::RenderState, D3DRS_ALPHATESTENABLE, Enums::Bool, false},
    {"AlphaFunc", Target::RenderState, D3DRS_ALPHAFUNC, Enums::Cmp, false},
    {"AlphaRef", Target::RenderState, D3DRS_ALPHAREF, Enums::None, false},
    {"CullMode", Target::RenderState, D3DRS_CULLMODE, Enums::Cull, false},
    {"FillMode", Target::RenderState, D3DRS_FILLMODE, Enums::Fill, false},
    {"Lighting", Target::RenderState, D3DRS_LIGHTING, Enums::Bool, false},
    {"SpecularEnable", Target::RenderState, D3DRS_SPECULARENABLE, Enums::Bool, false},
    {"FogEnable", Target::RenderState, D3DRS_FOGENABLE, Enums::Bool, false},
    {"NormalizeNormals", Target::RenderState, D3DRS_NORMALIZENORMALS, Enums::Bool, false},
    {"ColorVertex", Target::RenderState, D3DRS_COLORVERTEX, Enums::Bool, false},
    {"DiffuseMaterialSource", Target::RenderState, D3DRS_DIFFUSEMATERIALSOURCE, Enums::Mcs, false},
    {"AmbientMaterialSource", Target::RenderState, D3DRS_AMBIENTMATERIALSOURCE, Enums::Mcs, false},
    {"EmissiveMaterialSource", Target::RenderState, D3DRS_EMISSIVEMATERIALSOURCE, Enums::Mcs, false},
    {"TextureFactor", Target::RenderState, D3DRS_TEXTUREFACTOR, Enums::None, false},
    {"DepthBias", Target::RenderState, D3DRS_DEPTHBIAS, Enums::None, true},
    {"ColorWriteEnable", Target::RenderState, D3DRS_COLORWRITEENABLE, Enums::None, false},
    {"ColorOp", Target::StageState, D3DTSS_COLOROP, Enums::TextureOp, false},
    {"AlphaOp", Target::StageState, D3DTSS_ALPHAOP, Enums::TextureOp, false},
    {"ColorArg1", Target::StageState, D3DTSS_COLORARG1, Enums::TextureArg, false},
    {"ColorArg2", Target::StageState, D3DTSS_COLORARG2, Enums::TextureArg, false},
    {"AlphaArg1", Target::StageState, D3DTSS_ALPHAARG1, Enums::TextureArg, false},
    {"AlphaArg2", Target::StageState, D3DTSS_ALPHAARG2, Enums::TextureArg, false},
    {"TexCoordIndex", Target::StageState, D3DTSS_TEXCOORDINDEX, Enums::Tci, false},
    {"TextureTransformFlags", Target::StageState, D3DTSS_TEXTURETRANSFORMFLAGS, Enums::Ttff, false},
    {"BumpEnvMat00", Target::StageState, D3DTSS_BUMPENVMAT00, Enums::None, true},
    {"BumpEnvMat01", Target::StageState, D3DTSS_BUMPENVMAT01, Enums::None, true},
    {"BumpEnvMat10", Target::StageState, D3DTSS_BUMPENVMAT10, Enums::None, true},
    {"BumpEnvMat11", Target::StageState, D3DTSS_BUMPENVMAT11, Enums::None, true},
    {"Texture", Target::Texture, 0, Enums::None, false},
    {"MinFilter", Target::SamplerState, D3DSAMP_MINFILTER, Enums::Filter, false},
    {"MagFilter", Target::SamplerState, D3DSAMP_MAGFILTER, Enums::Filter, false},
    {"MipFilter", Target::SamplerState, D3DSAMP_MIPFILTER, Enums::Filter, false},
    {"AddressU", Target::SamplerState, D3DSAMP_ADDRESSU, Enums::Address, false},
    {"AddressV", Target::SamplerState, D3DSAMP_ADDRESSV, Enums::Address, false},
    {"AddressW", Target::SamplerState, D3DSAMP_ADDRESSW, Enums::Address, false},
    {"MaxAnisotropy", Target::SamplerState, D3DSAMP_MAXANISOTROPY, Enums::None, false},
    {"VertexShader", Target::VertexShader, 0, Enums::None, false},
    {"PixelShader", Target::PixelShader, 0, Enums::None, false},
    {"ViewTransform", Target::Transform, D3DTS_VIEW, Enums::None, true},
    {"ProjectionTransform", Target::Transform, D3DTS_PROJECTION, Enums::None, true},
};

struct Enumerant {
    Enums set;
    const char* name;
    DWORD value;
};

// The same word may stand in several sets with different values: "None" is 1 for CullMode but 0
// for a filter. A lookup must therefore compare the set as well as the name. Enums::Bool has no
// rows, since stateValue() handles true and false itself.
const Enumerant kEnumerants[] = {
    {Enums::ZBuffer, "UseW", D3DZB_USEW},
    {Enums::Cmp, "Never", D3DCMP_NEVER},
    {Enums::Cmp, "Less", D3DCMP_LESS},
    {Enums::Cmp, "Equal", D3DCMP_EQUAL},
    {Enums::Cmp, "LessEqual", D3DCMP_LESSEQUAL},
    {Enums::Cmp, "Greater", D3DCMP_GREATER},
    {Enums::Cmp, "NotEqual", D3DCMP_NOTEQUAL},
    {Enums::Cmp, "GreaterEqual", D3DCMP_GREATEREQUAL},
    {Enums::Cmp, "Always", D3DCMP_ALWAYS},
    {Enums::Blend, "Zero", D3DBLEND_ZERO},
    {Enums::Blend, "One", D3DBLEND_ONE},
    {Enums::Blend, "SrcColor", D3DBLEND_SRCCOLOR},
    {Enums::Blend, "InvSrcColor", D3DBLEND_INVSRCCOLOR},
    {Enums::Blend, "SrcAlpha", D3DBLEND_SRCALPHA},
    {Enums::Blend, "InvSrcAlpha", D3DBLEND_INVSRCALPHA},
    {Enums::Blend, "DestAlpha", D3DBLEND_DESTALPHA},
    {Enums::Blend, "InvDestAlpha", D3DBLEND_INVDESTALPHA},
    {Enums::Blend, "DestColor", D3DBLEND_DESTCOLOR},
    {Enums::Blend, "InvDestColor", D3DBLEND_INVDESTCOLOR},
    {Enums::Blend, "SrcAlphaSat", D3DBLEND_SRCALPHASAT},
    {Enums::Blend, "BothSrcAlpha", D3DBLEND_BOTHSRCALPHA},
    {Enums::Blend, "BothInvSrcAlpha", D3DBLEND_BOTHINVSRCALPHA},
    {Enums::Cull, "None", D3DCULL_NONE},
    {Enums::Cull, "CW", D3DCULL_CW},
    {Enums::Cull, "CCW", D3DCULL_CCW},
    {Enums::Fill, "Point", D3DFILL_POINT},
    {Enums::Fill, "Wireframe", D3DFILL_WIREFRAME},
    {Enums::Fill, "Solid", D3DFILL_SOLID},
    {Enums::Mcs, "Material", D3DMCS_MATERIAL},
    {Enums::Mcs, "Color1", D3DMCS_COLOR1},
    {Enums::Mcs, "Color2", D3DMCS_COLOR2},
    {Enums::TextureOp, "Disable", D3DTOP_DISABLE},
    {Enums::TextureOp, "SelectArg1", D3DTOP_SELECTARG1},
    {Enums::TextureOp, "SelectArg2", D3DTOP_SELECTARG2},
    {Enums::TextureOp, "Modulate", D3DTOP_MODULATE},
    {Enums::TextureOp, "Modulate2x", D3DTOP_MODULATE2X},
    {Enums::TextureOp, "Modulate4x", D3DTOP_MODULATE4X},
    {Enums::TextureOp, "Add", D3DTOP_ADD},
    {Enums::TextureOp, "AddSigned", D3DTOP_ADDSIGNED},
    {Enums::TextureOp, "AddSigned2x", D3DTOP_ADDSIGNED2X},
    {Enums::TextureOp, "Subtract", D3DTOP_SUBTRACT},
    {Enums::TextureOp, "AddSmooth", D3DTOP_ADDSMOOTH},
    {Enums::TextureOp, "BlendDiffuseAlpha", D3DTOP_BLENDDIFFUSEALPHA},
    {Enums::TextureOp, "BlendTextureAlpha", D3DTOP_BLENDTEXTUREALPHA},
    {Enums::TextureOp, "BlendFactorAlpha", D3DTOP_BLENDFACTORALPHA},
    {Enums::TextureOp, "BlendTextureAlphaPM", D3DTOP_BLENDTEXTUREALPHAPM},
    {Enums::TextureOp, "BlendCurrentAlpha", D3DTOP_BLENDCURRENTALPHA},
    {Enums::TextureOp, "PreModulate", D3DTOP_PREMODULATE},
    {Enums::TextureOp, "BumpEnvMap", D3DTOP_BUMPENVMAP},
    {Enums::TextureOp, "BumpEnvMapLuminance", D3DTOP_BUMPENVMAPLUMINANCE},
    {Enums::TextureOp, "DotProduct3", D3DTOP_DOTPRODUCT3},
    {Enums::TextureOp, "MultiplyAdd", D3DTOP_MULTIPLYADD},
    {Enums::TextureOp, "Lerp", D3DTOP_LERP},
    {Enums::TextureArg, "Diffuse", D3DTA_DIFFUSE},
    {Enums::TextureArg, "Current", D3DTA_CURRENT},
    {Enums::TextureArg, "Texture", D3DTA_TEXTURE},
    {Enums::TextureArg, "TFactor", D3DTA_TFACTOR},
    {Enums::TextureArg, "Specular", D3DTA_SPECULAR},
    {Enums::TextureArg, "Temp", D3DTA_TEMP},
    {Enums::TextureArg, "Constant", D3DTA_CONSTANT},
    {Enums::TextureArg, "Complement", D3DTA_COMPLEMENT},
    {Enums::TextureArg, "AlphaReplicate", D3DTA_ALPHAREPLICATE},
    {Enums::Tci, "PassThru", D3DTSS_TCI_PASSTHRU},
    {Enums::Tci, "CameraSpaceNormal", D3DTSS_TCI_CAMERASPACENORMAL},
    {Enums::Tci, "CameraSpacePosition", D3DTSS_TCI_CAMERASPACEPOSITION},
    {Enums::Tci, "CameraSpaceReflectionVector", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
    {Enums::Tci, "SphereMap", D3DTSS_TCI_SPHEREMAP},
    {Enums::Ttff, "Disable", D3DTTFF_DISABLE},
    {Enums::Ttff, "Count1", D3DTTFF_COUNT1},
    {Enums::Ttff, "Count2", D3DTTFF_COUNT2},
    {Enums::Ttff, "Count3", D3DTTFF_COUNT3},
    {Enums::Ttff, "Count4", D3DTTFF_COUNT4},
    {Enums::Ttff, "Projected", D3DTTFF_PROJECTED},
    {Enums::Filter, "None", D3DTEXF_NONE},
    {Enums::Filter, "Point", D3DTEXF_POINT},
    {Enums::Filter, "Linear", D3DTEXF_LINEAR},
    {Enums::Filter, "Anisotropic", D3DTEXF_ANISOTROPIC},
    {Enums::Address, "Wrap", D3DTADDRESS_WRAP},
    {Enums::Address, "Mirror", D3DTADDRESS_MIRROR},
    {Enums::Address, "Clamp", D3DTADDRESS_CLAMP},
    {Enums::Address, "Border", D3DTADDRESS_BORDER},
    {Enums::Address, "MirrorOnce", D3DTADDRESS_MIRRORONCE},
};

// The result points into the static table, so it stays valid; null means the name is unknown.
const StateInfo* findState(std::string_view name)
{
    for (const StateInfo& s : kStates)
        if (sameName(name, s.name))
            return &s;
    return nullptr;
}

// ---- the parser ----

class ParseError {};

// Recursive descent over one token of lookahead, tok_. A parse method starts with tok_ on the
// first token of its construct and leaves it on the first token after it. Methods that may report
// an error later save the offset of the token first, so that the message points there and not at
// where reading stopped. The text, the effect and the error string are held by reference and must
// outlive the parser.
class Parser {
public:
    Parser(const Preprocessed& text, Effect& effect, std::string& errors)
        : source_(text), lexer_(text.text), effect_(effect), errors_(errors)
    {
    }

    // Loads the first token, then reads declarations until the end. Results go straight into the
    // effect, so after a failure it still holds the declarations completed before the error.
    bool run()
    {
        try {
            advance();
            while (tok_.kind != Tok::End)
                topLevel();
            return true;
        } catch (const ParseError&) {
            return false;
        }
    }

private:
    // Appends one line and leaves by exception, so a parse stops at its first error. The offset
    // counts in the preprocessed text, and source_ maps it back to a place in the sources. Being
    // noreturn, it can end a branch that would otherwise have to return a value.
    [[noreturn]] void fail(std::size_t offset, const std::string& text)
    {
        errors_ += platform::printableText(source_.where(offset) + ": error: " + text) + "\n";
        throw ParseError();
    }
    // Blames the current token, which suits errors about what was found instead of something
    // expected.
    [[noreturn]] void fail(const std::string& text) { fail(tok_.offset, text); }

    void advance()
    {
        if (!lexer_.next(tok_)) {
            // The lexer refuses either a string that does not close or a character that starts no
            // token, and the first character tells which. Indexing it is valid because the lexer
            // does not fail at the end of the text.
            const std::size_t at = tok_.offset;
            fail(at, lexer_.text()[at] == '"' ? "string without an end" : "unexpected character");
        }
    }
    bool is(std::string_view punct) const { return tok_.kind == Tok::Punct && tok_.text == punct; }
    // Keywords need their exact case: "pass" is recognised and "Pass" is not. State names and
    // their values go through sameName() instead.
    bool isWord(std::string_view word) const { return tok_.kind == Tok::Ident && tok_.text == word; }
    std::string describe() const
    {
        // The End token has empty text, so quoting it would print a bare pair of quotes.
        if (tok_.kind == Tok::End)
            return "the end of the text";
        return std::string("'").append(tok_.text).append("'");
    }
    void expect(std::string_view punct)
    {
        // Checks the current token and steps past it. Punctuation tokens are one character long,
        // so punct must be too.
        if (!is(punct))
            fail("expected '" + std::string(punct) + "' before " + describe());
        advance();
    }
    std::string identifier(const char* what)
    {
        if (tok_.kind != Tok::Ident)
            fail(std::string("expected ") + what + " before " + describe());
        // The name is copied before advance(), which overwrites tok_.
        std::string name(tok_.text);
        advance();
        return name;
    }
    // An unsigned integer (decimal or 0x).
    std::uint64_t integer(const char* what)
    {
        if (tok_.kind != Tok::Number)
            fail(std::string("expected ") + what + " before " + describe());
        const std::string text(tok_.text);
        char* end = nullptr;
        // strtoull reports overflow only through errno and does not clear it on success, so an old
        // error would be taken for a new one.
        errno = 0;
        // Base 0 lets the prefix choose: "0x1F" is 31, and a leading zero means octal, so "010" is
        // 8. The test of *end below refuses what strtoull leaves over, such as the ".5" of "1.5".
        const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
        if (errno || !end || *end)
            fail(std::string("bad ") + what + " '" + text + "'");
        advance();
        return v;
    }

    // A number, optionally negative: true when it was written as a float.
    bool number(double& value)
    {
        // The sign is taken off first because the lexer delivers it as a separate token.
        bool negative = false;
        if (is("-")) {
            negative = true;
            advance();
        }
        if (tok_.kind != Tok::Number)
            fail("expected a number before " + describe());
        std::string text(tok_.text);
        // A point or an exponent makes a float, but not in hex, where e is a digit: "1e3" is a
        // float and "0x1E" is the integer 30.
        bool isFloat = text.find_first_of(".eE") != std::string::npos && text.find_first_of("xX") == std::string::npos;
        // Removes a float suffix, which strtod would leave unread: "2.0f" becomes "2.0", and "1f"
        // is the float 1. In hex the f is a digit, so "0x1F" keeps it.
        if (!text.empty() && (text.back() == 'f' || text.back() == 'F') && text.find_first_of("xX") == std::string::npos) {
            text.pop_back();
            isFloat = true;
        }
        char* end = nullptr;
        errno = 0;
        if (isFloat) {
            value = std::strtod(text.c_str(), &end);
        } else {
            const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
            value = double(v);
            // Integers must fit in 32 bits, which a double holds exactly. Setting ERANGE by hand
            // sends 4294967296 into the same error as an overflow in the library.
            if (v > 0xFFFFFFFFull)
                errno = ERANGE;
        }
        // *end catches leftovers such as the second point in "1.2.3". tok_ is still the number
        // here, so the message shows it as written, suffix included.
        if (errno || !end || *end || !std::isfinite(value))
            fail("bad number '" + std::string(tok_.text) + "'");
        advance();
        if (negative)
            value = -value;
        return isFloat;
    }

    // Converts a number to a value of the type.
    DWORD valueOf(D3DXPARAMETER_TYPE type, double v, bool isFloat, std::size_t at)
    {
        // Effect values are kept as DWORDs, so a float is stored by its bits: 1 becomes
        // 0x3F800000. A number written without a point is accepted as well.
        if (type == D3DXPT_FLOAT) {
            const float f = float(v);
            DWORD bits;
            std::memcpy(&bits, &f, 4);
            return bits;
        }
        // What counts is the value and not the spelling: 2.0 passes as an integer, 2.5 does not.
        if (isFloat && v != std::floor(v))
            fail(at, "expected an integer");
        // The range joins signed and unsigned 32-bit integers, so both -1 and 4294967295 are
        // accepted and both end up as 0xFFFFFFFF.
        if (v < -2147483648.0 || v > 4294967295.0)
            fail(at, "number out of range");
        if (type == D3DXPT_BOOL)
            return v != 0 ? 1 : 0;
        // Goes through a signed 64-bit integer because converting a negative double straight to an
        // unsigned type is undefined.
        return DWORD(std::int64_t(v));
    }
    // A number, TRUE or FALSE as the type.
    DWORD scalar(D3DXPARAMETER_TYPE type)
    {
        // Taken before a possible minus sign, so a range error points at the start of the number.
        const std::size_t at = tok_.offset;
        if (tok_.kind == Tok::Ident && (sameName(tok_.text, "true") || sameName(tok_.text, "false"))) {
            const bool t = sameName(tok_.text, "true");
            advance();
            // The words work for numeric types too: TRUE in a float parameter is stored as 1.0.
            return valueOf(type, t ? 1.0 : 0.0, false, at);
        }
        double v = 0;
        const bool isFloat = number(v);
        return valueOf(type, v, isFloat, at);
    }
    // A scalar or a brace list of them.
    std::vector<DWORD> values(D3DXPARAMETER_TYPE type, std::size_t limit)
    {
        std::vector<DWORD> out;
        // A bare scalar counts as a list of one. Callers needing more compare the size with what
        // they want, so the shorthand works only for single values.
        if (!is("{")) {
            out.push_back(scalar(type));
            return out;
        }
        advance();
        // The list is flat, even for matrices and arrays, because scalar() refuses a nested brace.
        // A comma before the closing brace is accepted, and "{}" gives an empty list, which the
        // callers' count checks turn down. The limit is tested before each value, so a long list
        // cannot grow the vector beyond it.
        while (!is("}")) {
            if (out.size() >= limit)
                fail("too many values");
            out.push_back(scalar(type));
            if (!is(","))
                break;
            advance();
        }
        expect("}");
        return out;
    }

    // Reads "<type name = value; ...>" and appends to out. The block is optional: without an
    // opening "<" nothing is consumed and out stays as it was.
    void annotations(std::vector<Annotation>& out)
    {
        if (!is("<"))
            return;
        advance();
        while (!is(">")) {
            Annotation a;
            const std::size_t at = tok_.offset;
            const std::string type = identifier("an annotation type");
            if (type == "string")
                a.type = D3DXPT_STRING;
            else if (type == "int")
                a.type = D3DXPT_INT;
            else if (type == "float")
                a.type = D3DXPT_FLOAT;
            else if (type == "bool")
                a.type = D3DXPT_BOOL;
            else
                fail(at, "unknown annotation type '" + type + "'");
            a.name = identifier("an annotation name");
            // Annotation names are compared without regard to case, so "Min" and "min" clash,
            // although parameter names are compared exactly.
            for (const Annotation& other : out)
                if (sameName(other.name, a.name))
                    fail(at, "annotation '" + a.name + "' given twice");
            if (is("[")) {
                advance();
                const std::uint64_t n = integer("an element count");
                if (n < 1 || n > kMaxElements)
                    fail(at, "element count out of range (1.." + std::to_string(kMaxElements) + ")");
                // elements is set only for an array; 0 stands for a single value. "float a[1]"
                // therefore differs from "float a", though both need one value.
                a.elements = UINT(n);
                expect("]");
            }
            expect("=");
            if (a.type == D3DXPT_STRING) {
                if (a.elements)
                    fail(at, "string annotations cannot be arrays");
                if (tok_.kind != Tok::String)
                    fail("expected a string before " + describe());
                // Takes value and not the token's text, which still has its quotes and unresolved
                // escapes.
                a.text = tok_.value;
                advance();
            } else {
                const std::size_t valuesAt = tok_.offset;
                a.values = values(a.type, a.elements ? a.elements : 1);
                // values() enforces only the upper limit, so too few values are caught here.
                if (a.values.size() != (a.elements ? a.elements : 1))
                    fail(valuesAt, "annotation '" + a.name + "' needs " + std::to_string(a.elements ? a.elements : 1) +
                                       " values");
            }
            expect(";");
            out.push_back(std::move(a));
        }
        expect(">");
    }

    // Returns an index rather than a pointer, since the vector may move when it grows. Parameters
    // are only appended, so an index stored in an assignment or sampler stays right. The
    // comparison is exact, and -1 means not found.
    int findParameter(std::string_view name) const
    {
        for (std::size_t i = 0; i < effect_.parameters.size(); ++i)
            if (effect_.parameters[i].name == name)
                return int(i);
        return -1;
    }
    // Blocks have a list of their own, so a block may bear the same name as a parameter.
    int findBlock(std::string_view name) const
    {
        for (std::size_t i = 0; i < effect_.blocks.size(); ++i)
            if (effect_.blocks[i].name == name)
                return int(i);
        return -1;
    }
    // "<name>": a declared parameter.
    int parameterReference()
    {
        expect("<");
        const std::size_t at = tok_.offset;
        const std::string name = identifier("a parameter name");
        // Sees only parameters declared above this point; a forward reference is reported as
        // unknown.
        const int p = findParameter(name);
        if (p < 0)
            fail(at, "unknown parameter '" + name + "'");
        expect(">");
        return p;
    }

    // State = value; with what is allowed inside sampler_state or a pass.
    Assignment assignment(bool inSampler)
    {
        const std::size_t at = tok_.offset;
        const std::string name = identifier("a state name");
        const StateInfo* info = findState(name);
        // Inside sampler_state only sampler states and Texture are allowed. Another state that
        // would be valid in a pass gets the same message as a misspelt one.
        if (!info || (inSampler && info->target != Target::SamplerState && info->target != Target::Texture))
            fail(at, "unknown state '" + name + "'");
        Assignment a;
        a.target = info->target;
        a.state = info->state;
        a.isFloat = info->isFloat;
        // In a pass, stage states, sampler states and Texture may name their unit, as in
        // "ColorOp[1] = Modulate;". Within sampler_state an index is refused, because the
        // sampler's own register already fixes the unit.
        if (is("[")) {
            if (info->target == Target::RenderState || info->target == Target::VertexShader ||
                info->target == Target::PixelShader || info->target == Target::Transform || inSampler)
                fail("state '" + name + "' takes no index");
            advance();
            const std::uint64_t n = integer("an index");
            if (n > kMaxSamplerRegister)
                fail(at, "index of '" + name + "' out of range (0.." + std::to_string(kMaxSamplerRegister) + ")");
            a.index = UINT(n);
            expect("]");
        }
        expect("=");
        const std::size_t valueAt = tok_.offset;
        // The value's form depends on the target, so the branches follow it from here: shaders
        // take a block name, textures a reference, transforms a matrix, and the rest a scalar
        // reference or constants.
        if (info->target == Target::VertexShader || info->target == Target::PixelShader) {
            const std::string block = identifier("a shader block name");
            if (block != "NULL") {
                // The block must stand above the technique and be of the matching stage; a
                // textureshader block never qualifies. A negative index is tested first, because
                // it must not be used to index the list. NULL skips all this and leaves a.block
                // untouched, which technique() reads as no shader.
                a.block = findBlock(block);
                const Stage want = info->target == Target::VertexShader ? Stage::Vertex : Stage::Pixel;
                if (a.block < 0 || effect_.blocks[std::size_t(a.block)].stage != want)
                    fail(valueAt, std::string("unknown ") + (want == Stage::Vertex ? "vertex" : "pixel") +
                                      "shader '" + block + "'");
            }
        } else if (info->target == Target::Texture) {
            if (isWord("NULL")) {
                advance();
            } else {
                // Only a parameter that is a texture may be bound. With NULL a.parameter keeps its
                // initial value.
                a.parameter = parameterReference();
                if (!effect_.parameters[std::size_t(a.parameter)].texture())
                    fail(valueAt, "'" + effect_.parameters[std::size_t(a.parameter)].name + "' is no texture");
            }
        } else if (info->target == Target::Transform) {
            // A float4x4 parameter, or the 16 values of a matrix row by row.
            if (is("<")) {
                a.parameter = parameterReference();
                const Parameter& p = effect_.parameters[std::size_t(a.parameter)];
                if (p.type != D3DXPT_FLOAT || p.rows != 4 || p.columns != 4 || p.elements)
                    fail(valueAt, "'" + p.name + "' is no float4x4");
            } else {
                // values() would also take a bare scalar, so the brace is asked for first to give
                // a message that names both accepted forms.
                if (!is("{"))
                    fail(valueAt, "'" + name + "' needs a matrix: 16 values in braces or a <parameter>");
                a.matrix = values(D3DXPT_FLOAT, 16);
                if (a.matrix.size() != 16)
                    fail(valueAt, "'" + name + "' needs 16 values");
            }
        } else if (is("<")) {
            a.parameter = parameterReference();
            const Parameter& p = effect_.parameters[std::size_t(a.parameter)];
            // A colour state also takes a float4 (packed when the pass is set).
            const bool colour = (info->target == Target::RenderState &&
                                 (info->state == D3DRS_TEXTUREFACTOR || info->state == D3DRS_FOGCOLOR ||
                                  info->state == D3DRS_AMBIENT)) ||
                                (info->target == Target::SamplerState && info->state == D3DSAMP_BORDERCOLOR);
            // TextureFactor thus accepts either one packed scalar or a float4 parameter, while a
            // state such as AlphaRef accepts only a single numeric value. Arrays are refused in
            // both cases.
            const bool float4 = p.type == D3DXPT_FLOAT && p.rows * p.columns == 4 && !p.elements;
            if (!(colour && float4) && (!p.numeric() || p.rows * p.columns != 1 || p.elements))
                fail(valueAt, "'" + p.name + "' is no scalar");
        } else {
            // Words and numbers can be joined with "|": "Count3 | Projected" gives 3 | 256 = 259,
            // and "1 | 2 | 4" gives 7.
            a.value = stateValue(info);
            while (is("|")) {
                advance();
                a.value |= stateValue(info);
            }
        }
        expect(";");
        return a;
    }
    // Reads one term of a state's value. true and false are tried before the table and so work for
    // a state of any set; other words must belong to the state's own set.
    DWORD stateValue(const StateInfo* info)
    {
        const std::size_t at = tok_.offset;
        if (tok_.kind == Tok::Ident) {
            const std::string word(tok_.text);
            advance();
            if (sameName(word, "true"))
                return 1;
            if (sameName(word, "false"))
                return 0;
            // Comparing the set keeps words of other states out: "Linear" is valid for MinFilter
            // and unknown for CullMode.
            for (const Enumerant& e : kEnumerants)
                if (e.set == info->enums && sameName(word, e.name))
                    return e.value;
            fail(at, "unknown value '" + word + "' for '" + info->name + "'");
        }
        double v = 0;
        const bool isFloat = number(v);
        // For an integer state a fraction is refused: "AlphaRef = 128" is stored as 128, but
        // "AlphaRef = 0.5" is an error.
        return valueOf(info->isFloat ? D3DXPT_FLOAT : D3DXPT_INT, v, isFloat, at);
    }

    // texture, sampler or numeric type name; false when the word is none.
    bool typeOf(std::string_view word, Parameter& p)
    {
        // Fills in the type, class and dimensions the word states and leaves the other fields
        // alone, so p must be freshly made. When it returns false the type may already have been
        // changed, and p should be dropped.
        if (word == "texture") { p.type = D3DXPT_TEXTURE; p.cls = D3DXPC_OBJECT; return true; }
        if (word == "texture2D") { p.type = D3DXPT_TEXTURE2D; p.cls = D3DXPC_OBJECT; return true; }
        if (word == "texture3D") { p.type = D3DXPT_TEXTURE3D; p.cls = D3DXPC_OBJECT; return true; }
        if (word == "textureCUBE") { p.type = D3DXPT_TEXTURECUBE; p.cls = D3DXPC_OBJECT; return true; }
        if (word == "bool") { p.type = D3DXPT_BOOL; return true; }
        std::string_view rest;
        if (word.substr(0, 3) == "int") {
            p.type = D3DXPT_INT;
            rest = word.substr(3);
        } else if (word.substr(0, 5) == "float") {
            p.type = D3DXPT_FLOAT;
            rest = word.substr(5);
        } else {
            return false;
        }
        // Dimensions run from 1 to 4, so "int5" and "float0" are no types.
        auto digit = [](char c) { return c >= '1' && c <= '4'; };
        if (rest.empty()) {
            p.cls = D3DXPC_SCALAR;
        } else if (rest.size() == 1 && digit(rest[0])) {
            // A vector is described by its columns: "float3" sets columns to 3 and does not touch
            // rows.
            p.cls = D3DXPC_VECTOR;
            p.columns = UINT(rest[0] - '0');
        } else if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
            // Rows come first in the word: "float4x3" has 4 rows and 3 columns.
            p.cls = D3DXPC_MATRIX_ROWS;
            p.rows = UINT(rest[0] - '0');
            p.columns = UINT(rest[2] - '0');
        } else {
            return false;
        }
        return true;
    }

    // Guards the names of parameters and samplers, which share one list. GLSL reserves the "gl_"
    // prefix and double underscores as well as its keywords. Duplicates are compared exactly, so
    // "Tint" and "tint" can both exist. Blocks, techniques and passes do not come through here.
    void checkName(const std::string& name, std::size_t at)
    {
        if (glslReserved(name) || name.substr(0, 3) == "gl_" || name.find("__") != std::string::npos ||
            declaredByStandIn(name))
            fail(at, "'" + name + "' is a reserved name");
        if (findParameter(name) >= 0)
            fail(at, "'" + name + "' is declared twice");
    }

    // Chooses the construct by its first word, compared exactly. Sampler words have to be handled
    // before typeOf(), which does not know them; a word that reaches typeOf() and fails there is
    // reported as unknown.
    void topLevel()
    {
        const std::size_t at = tok_.offset;
        if (tok_.kind != Tok::Ident)
            fail("unexpected " + describe());
        const std::string word(tok_.text);
        if (word == "technique") {
            advance();
            technique(at);
            return;
        }
        if (word == "vertexshader" || word == "pixelshader" || word == "textureshader") {
            advance();
            block(word == "vertexshader" ? Stage::Vertex : word == "pixelshader" ? Stage::Pixel : Stage::Texture);
            return;
        }
        if (word == "sampler2D" || word == "sampler3D" || word == "samplerCUBE") {
            advance();
            sampler(word == "sampler2D" ? D3DXPT_SAMPLER2D : word == "sampler3D" ? D3DXPT_SAMPLER3D : D3DXPT_SAMPLERCUBE,
                at);
            return;
        }
        Parameter p;
        if (!typeOf(word, p))
            fail(at, "unknown type or block '" + word + "'");
        advance();
        // The type word has been consumed, so parameter() starts on the name.
        parameter(p);
    }

    // Reads the rest of "type name[n] : semantic <annotations> = values;" into p, whose type the
    // caller has set. The parts after the name are optional, but their order is fixed.
    void parameter(Parameter& p)
    {
        const std::size_t nameAt = tok_.offset;
        p.name = identifier("a parameter name");
        checkName(p.name, nameAt);
        if (is("[")) {
            advance();
            const std::size_t countAt = tok_.offset;
            const std::uint64_t n = integer("an element count");
            if (n < 1 || n > kMaxElements)
                fail(countAt, "element count out of range (1.." + std::to_string(kMaxElements) + ")");
            p.elements = UINT(n);
            expect("]");
        }
        // Keeps a running total over all parameters of the effect, so many arrays that are fine
        // singly can still exceed the limit together. With 16 values per element, an array of ten
        // adds 160. The product is formed as size_t, and the limit is applied before an
        // initialiser is read.
        values_ += std::size_t(p.valuesPerElement()) * p.count();
        if (values_ > kMaxParameterValues)
            fail(nameAt, "parameters hold more than " + std::to_string(kMaxParameterValues) + " values in all");
        if (is(":")) {
            advance();
            p.semantic = identifier("a semantic");
        }
        annotations(p.annotations);
        if (is("=")) {
            advance();
            const std::size_t valuesAt = tok_.offset;
            if (!p.numeric())
                fail(valuesAt, "textures take no initialiser");
            // An initialiser must be complete: missing values are not filled with zeros but
            // reported. Without "=" the initial list stays empty.
            const std::size_t want = std::size_t(p.valuesPerElement()) * p.count();
            p.initial = values(p.type, want);
            if (p.initial.size() != want)
                fail(valuesAt, "'" + p.name + "' needs " + std::to_string(want) + " values");
        }
        expect(";");
        // Added only once the declaration is complete, so it cannot refer to itself. p is moved
        // from and must not be used afterwards.
        effect_.parameters.push_back(std::move(p));
    }

    void sampler(D3DXPARAMETER_TYPE type, std::size_t)
    {
        // A sampler is stored as a parameter of class object in the same list, so other parameters
        // cannot reuse its name. The form is "sampler2D name : register(s0) = sampler_state { ...
        // };", where the part from "=" on is optional.
        Parameter p;
        p.type = type;
        p.cls = D3DXPC_OBJECT;
        const std::size_t nameAt = tok_.offset;
        p.name = identifier("a sampler name");
        checkName(p.name, nameAt);
        expect(":");
        if (!isWord("register"))
            fail("expected 'register' before " + describe());
        advance();
        expect("(");
        const std::size_t regAt = tok_.offset;
        const std::string reg = identifier("a sampler register");
        // The lexer reads "s3" as one identifier. It has at least one character, so substr(1)
        // cannot throw; for a lone "s" digits is empty.
        const std::string digits = reg.substr(1);
        // The length is tested first, so that digits[0] is looked at only when there is exactly
        // one. Reading a single digit works only while kMaxSamplerRegister stays below 10.
        if (reg.size() != 2 || (reg[0] != 's' && reg[0] != 'S') || digits[0] < '0' || digits[0] > char('0' + kMaxSamplerRegister))
            fail(regAt, "sampler register '" + reg + "' out of range (s0..s" + std::to_string(kMaxSamplerRegister) + ")");
        p.samplerRegister = UINT(digits[0] - '0');
        expect(")");
        if (is("=")) {
            advance();
            if (!isWord("sampler_state"))
                fail("expected 'sampler_state' before " + describe());
            advance();
            expect("{");
            // Set even when the braces are empty, so an empty sampler_state can be told from none
            // at all.
            p.hasSamplerState = true;
            while (!is("}")) {
                // Without this test a missing brace would be reported as a missing state name.
                if (tok_.kind == Tok::End)
                    fail("sampler_state without an end");
                const Assignment a = assignment(true);
                // The texture is kept as a parameter index, and a later Texture line replaces an
                // earlier one. Other states are appended in source order, repeats included.
                if (a.target == Target::Texture)
                    p.samplerTexture = a.parameter;
                else
                    p.samplerStates.push_back(a);
            }
            advance();
        }
        expect(";");
        effect_.parameters.push_back(std::move(p));
    }

    // Takes a shader block's name and raw body. The body cannot go through the lexer, which
    // refuses GLSL characters such as "+" and "*", so it is skipped by counting braces.
    void block(Stage stage)
    {
        const std::size_t nameAt = tok_.offset;
        ShaderBlock b;
        b.stage = stage;
        b.name = identifier("a shader block name");
        if (findBlock(b.name) >= 0)
            fail(nameAt, "shader block '" + b.name + "' is declared twice");
        // Only looks at the brace and does not call expect(), because that would read the first
        // token of the body.
        if (!is("{"))
            fail("expected '{' before " + describe());
        // The body runs to the matching brace (comments are gone already).
        const std::string_view text = lexer_.text();
        const std::size_t open = tok_.offset;
        std::size_t i = open + 1;
        // The opening brace counts as the first level, so the scan starts behind it and ends when
        // the depth returns to 0.
        int depth = 1;
        while (i < text.size() && depth > 0) {
            if (text[i] == '{')
                ++depth;
            else if (text[i] == '}')
                --depth;
            ++i;
        }
        if (depth > 0)
            fail(open, "shader block '" + b.name + "' without an end");
        // i is now one past the closing brace, so two characters are taken off for the braces. For
        // "{ab}" at offset 0, i is 4 and the body is the 2 characters from offset 1.
        b.body.assign(text.substr(open + 1, i - open - 2));
        // The body begins right behind the brace, so its first line is the line of the brace in
        // the original source. Storing both the source name and the line lets a place in the body
        // be traced back through includes.
        const LineOrigin origin = source_.originOf(open);
        b.source = source_.sources[origin.source];
        b.line = origin.line;
        // The lexer must be moved before advance(), which then loads the first token after the
        // block. No semicolon is expected.
        lexer_.seek(i);
        advance();
        effect_.blocks.push_back(std::move(b));
    }

    // Reads a technique and its passes; names and annotations are optional for both. at is the
    // offset of the keyword, used when the closing brace is missing, since the end of the text
    // would be a poor place to point at.
    void technique(std::size_t at)
    {
        Technique t;
        if (tok_.kind == Tok::Ident)
            t.name = identifier("a technique name");
        annotations(t.annotations);
        expect("{");
        while (!is("}")) {
            if (tok_.kind == Tok::End)
                fail(at, "technique '" + t.name + "' without an end");
            if (!isWord("pass"))
                fail("expected 'pass' before " + describe());
            const std::size_t passAt = tok_.offset;
            advance();
            Pass pass;
            if (tok_.kind == Tok::Ident)
                pass.name = identifier("a pass name");
            annotations(pass.annotations);
            expect("{");
            // These follow the last assignment of each kind: a NULL after a block name clears the
            // flag again.
            bool vertexSet = false, pixelSet = false;
            while (!is("}")) {
                if (tok_.kind == Tok::End)
                    fail(passAt, "pass '" + pass.name + "' without an end");
                const Assignment a = assignment(false);
                if (a.target == Target::VertexShader) {
                    // Shaders go into fields of their own as block indices, while the other
                    // assignments keep their source order in the list.
                    pass.vertexShader = a.block;
                    vertexSet = a.block >= 0;
                } else if (a.target == Target::PixelShader) {
                    pass.pixelShader = a.block;
                    pixelSet = a.block >= 0;
                } else {
                    pass.assignments.push_back(a);
                }
            }
            // A pass needs both shaders or neither. NULL counts like a missing line, so two NULLs
            // pass, but a vertex shader with a NULL pixel shader is refused.
            if (vertexSet != pixelSet)
                fail(passAt, std::string("pass '") + pass.name + "' has a " + (vertexSet ? "vertex" : "pixel") +
                                 " shader alone");
            advance();
            t.passes.push_back(std::move(pass));
        }
        advance();
        effect_.techniques.push_back(std::move(t));
    }

    const Preprocessed& source_;
    // Views the text held by source_, so that text must not change while parsing.
    Lexer lexer_;
    Effect& effect_;
    std::string& errors_;
    // The token under examination, not yet consumed.
    Token tok_;
    std::size_t values_ = 0; // of the parameters so far
};

} // namespace

bool parseEffect(const Preprocessed& text, Effect& effect, std::string& errors)
{
    // Empties the result first, so nothing from an earlier parse remains. The error string is not
    // cleared; a message is added to what it already holds.
    effect = Effect{};
    Parser parser(text, effect, errors);
    return parser.run();
}

} // namespace Brak::d3dx9::fx
