// The effect format without GL: preprocessor and parser.
#include "platform/d3dx9/EffectParser.h"
#include "platform/d3dx9/EffectPreprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Brak::d3dx9;

namespace {

// Serves texts from a map and records what was asked.
class MapInclude : public ID3DXInclude {
public:
    // Keyed by the name exactly as the directive spells it. Open hands out pointers into these
    // strings, so an entry must not change while its include is open.
    std::map<std::string, std::string> files;
    // Filled before the lookup, so a request that fails is recorded too.
    std::vector<std::pair<D3DXINCLUDE_TYPE, std::string>> opened;
    // Successful opens minus closes; back at 0 once each opened include has been closed.
    int open = 0;

    // The parent's data is ignored, so a nested name is looked up as written and not relative to
    // the including text. For an unknown name the outputs and the open count stay untouched.
    HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        opened.push_back({type, name});
        auto it = files.find(name);
        if (it == files.end())
            return E_FAIL;
        ++open;
        *data = it->second.data();
        *bytes = UINT(it->second.size());
        return S_OK;
    }
    // Nothing is freed, because the map still owns the text; only the balance changes.
    HRESULT Close(LPCVOID) override
    {
        --open;
        return S_OK;
    }
};

// Outcome of one parse() call. If the preprocessor fails, effect keeps its default state and
// errors tells why, one line with a closing newline for each error.
struct Parsed {
    bool ok = false;
    fx::Effect effect;
    std::string errors;
};

// The && keeps the parser from running on a text the preprocessor has refused, so a directive
// error is not followed by parser errors. A macros array must end with an entry whose name is
// null.
Parsed parse(const std::string& text, ID3DXInclude* include = nullptr, const D3DXMACRO* macros = nullptr)
{
    Parsed out;
    fx::Preprocessed pre;
    out.ok = fx::preprocess(text, macros, include, pre, out.errors) && fx::parseEffect(pre, out.effect, out.errors);
    return out;
}

// Float values are kept as their bit pattern in a DWORD, so the bits are copied and not converted:
// 0x3F000000 gives 0.5, where a cast would give 1056964608.
float asFloat(DWORD v)
{
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

TEST(EffectText, CreationErrorsNameLineAndColumn)
{
    struct Case {
        const char* what;
        // The range cases sit just past their limit: register s8 against s7, stage 8 against 7,
        // 4097 elements against 4096, 15 matrix values against 16.
        std::string text;
        std::string message; // the first error line
    };
    // Lines and columns count from 1. The position is that of the token at fault: in "AlphaRef =
    // <ref>" it is column 36, the name after the bracket, not the bracket at 35. Something left
    // open is reported where it began, not at the end of the text, and a shader block at its
    // opening brace. An index out of range points at the state name (column 24), but an index on a
    // state that takes none points at the "[" (column 32).
    const Case cases[] = {
        {"unknown state", "technique t {\n  pass p {\n    CullMod = None;\n  }\n}\n",
            "(3,5): error: unknown state 'CullMod'"},
        {"unknown value", "technique t { pass p {\n CullMode = Sideways; } }",
            "(2,13): error: unknown value 'Sideways' for 'CullMode'"},
        {"unknown block", "float a;\nvertexshadr vs { }\n", "(2,1): error: unknown type or block 'vertexshadr'"},
        {"vertex shader alone", "vertexshader vs { void main() {} }\ntechnique t {\n  pass p { VertexShader = vs; }\n}\n",
            "(3,3): error: pass 'p' has a vertex shader alone"},
        {"pixel shader alone",
            "pixelshader ps { void main() {} }\ntechnique t {\n  pass p { VertexShader = NULL; PixelShader = ps; }\n}\n",
            "(3,3): error: pass 'p' has a pixel shader alone"},
        {"open shader block", "float a;\npixelshader ps { void main() { oColor = vec4(1); }\n",
            "(2,16): error: shader block 'ps' without an end"},
        {"open technique", "technique t { pass p { }\n", "(1,1): error: technique 't' without an end"},
        {"open comment", "float a;\n  /* never closed\n", "(2,3): error: comment without an end"},
        {"unresolved parameter", "technique t { pass p { AlphaRef = <ref>; } }",
            "(1,36): error: unknown parameter 'ref'"},
        {"texture state from a number", "float4 c;\ntechnique t { pass p { Texture[0] = <c>; } }",
            "(2,37): error: 'c' is no texture"},
        {"bad directive", "float a;\n#pragma once\n", "(2,1): error: unknown directive #pragma"},
        {"version directive", "  #version 330\n", "(1,3): error: unknown directive #version"},
        {"include without handler", "#include \"a.fx\"\n", "(1,1): error: #include \"a.fx\" without an include handler"},
        {"open ifdef", "float a;\n#ifdef X\nfloat b;\n", "(2,1): error: #ifdef without #endif"},
        {"stray endif", "#endif\n", "(1,1): error: #endif without #ifdef"},
        {"reserved keyword", "int uniform;", "(1,5): error: 'uniform' is a reserved name"},
        {"reserved gl_ name", "float gl_Thing;", "(1,7): error: 'gl_Thing' is a reserved name"},
        {"stand-in input", "float4 inPosition;", "(1,8): error: 'inPosition' is a reserved name"},
        {"stand-in output", "sampler2D oColor : register(s0);", "(1,11): error: 'oColor' is a reserved name"},
        {"declared twice", "float a;\nint a;", "(2,5): error: 'a' is declared twice"},
        {"sampler register", "sampler2D s : register(s8);", "(1,24): error: sampler register 's8' out of range (s0..s7)"},
        {"stage index", "technique t { pass p { ColorOp[8] = Modulate; } }",
            "(1,24): error: index of 'ColorOp' out of range (0..7)"},
        {"element count", "float a[4097];", "(1,9): error: element count out of range (1..4096)"},
        {"initialiser count", "float3 a = {1, 2};", "(1,12): error: 'a' needs 3 values"},
        {"unknown type", "float5 a;", "(1,1): error: unknown type or block 'float5'"},
        {"render state index", "technique t { pass p { CullMode[1] = None; } }",
            "(1,32): error: state 'CullMode' takes no index"},
        {"transform index", "technique t { pass p { ViewTransform[1] = <m>; } }",
            "(1,37): error: state 'ViewTransform' takes no index"},
        {"transform from a number", "technique t { pass p { ViewTransform = 1; } }",
            "(1,40): error: 'ViewTransform' needs a matrix: 16 values in braces or a <parameter>"},
        {"transform of 15 values", "technique t { pass p { ProjectionTransform = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0}; } }",
            "(1,46): error: 'ProjectionTransform' needs 16 values"},
        {"transform from a vector", "float4 v;\ntechnique t { pass p { ViewTransform = <v>; } }",
            "(2,40): error: 'v' is no float4x4"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok) << c.what;
        // Further error lines are cut off, so a follow-up error does not break a case. Without a
        // newline, find gives npos and substr keeps the whole string.
        EXPECT_EQ(p.errors.substr(0, p.errors.find('\n')), c.message) << c.what;
    }
}

TEST(EffectText, ValidTextsParse)
{
    // Covers each kind of declaration in one text. The order matters, because the checks below
    // address parameters and blocks by their position in it.
    const Parsed p = parse("float4x4 m : WorldViewProjection;\n"
                           "float3 colour <string UIName = \"tint\"; int range[2] = {0, 255};> = {1, 0.5, 0.25};\n"
                           "int3 flags[2] = {1, 2, 3, 4, 5, 6};\n"
                           "texture mainMap;\n"
                           "sampler2D mainSampler : register(s1) = sampler_state { Texture = <mainMap>; "
                           "MinFilter = Linear; AddressU = Clamp; };\n"
                           "sampler3D volume : register(s2);\n"
                           "vertexshader vs { void main() { gl_Position = inPosition * m; } }\n"
                           "pixelshader ps { void main() { oColor = vec4(colour, 1.0); } }\n"
                           "technique shaded <string _pipe_maps = \"mainMap 0\";> {\n"
                           "  pass one { VertexShader = vs; PixelShader = ps; }\n"
                           "  pass two { VertexShader = NULL; PixelShader = NULL; Lighting = FALSE; }\n"
                           "}\n");
    ASSERT_TRUE(p.ok) << p.errors;
    const fx::Effect& e = p.effect;
    // Textures and samplers count as parameters like m, colour and flags; annotations, shader
    // blocks and techniques do not. The indices run m 0, colour 1, flags 2, mainMap 3, mainSampler
    // 4, volume 5.
    ASSERT_EQ(e.parameters.size(), 6u);
    EXPECT_EQ(e.parameters[0].semantic, "WorldViewProjection");
    EXPECT_EQ(e.parameters[1].annotations.size(), 2u);
    EXPECT_EQ(e.parameters[1].annotations[0].text, "tint");
    // Integers are stored as they are, while the floats of the next check are stored as bits and
    // need asFloat.
    EXPECT_EQ(e.parameters[1].annotations[1].values, (std::vector<DWORD>{0, 255}));
    EXPECT_FLOAT_EQ(asFloat(e.parameters[1].initial[1]), 0.5f);
    // Array elements lie one after another: int3 with 2 elements needs 3 * 2 = 6 values in one
    // flat list.
    EXPECT_EQ(e.parameters[2].initial, (std::vector<DWORD>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(e.parameters[4].samplerRegister, 1u);
    // The texture is kept as an index into parameters, here 3 for mainMap, not as a name.
    EXPECT_EQ(e.parameters[4].samplerTexture, 3);
    // Three assignments give two states, because Texture goes to samplerTexture. The two stay in
    // written order, so AddressU is at 1.
    ASSERT_EQ(e.parameters[4].samplerStates.size(), 2u);
    EXPECT_EQ(e.parameters[4].samplerStates[1].state, DWORD(D3DSAMP_ADDRESSU));
    EXPECT_EQ(e.parameters[4].samplerStates[1].value, DWORD(D3DTADDRESS_CLAMP));
    // A register alone does not count as sampler state; that takes a sampler_state block.
    EXPECT_FALSE(e.parameters[5].hasSamplerState);
    ASSERT_EQ(e.techniques.size(), 1u);
    ASSERT_EQ(e.techniques[0].passes.size(), 2u);
    EXPECT_TRUE(e.techniques[0].passes[0].shaders());
    // NULL for both shaders is a valid pass without shaders; naming just one shader is refused, as
    // the error cases above show.
    EXPECT_FALSE(e.techniques[0].passes[1].shaders());
    // The body is what stands between the outer braces, with its leading and trailing space.
    EXPECT_EQ(e.blocks[0].body, " void main() { gl_Position = inPosition * m; } ");
}

TEST(EffectText, StatesTakeTheDeviceNumbersInAnyCase)
{
    struct Case {
        const char* assignment;
        fx::Target target;
        // state and value are the numbers a Direct3D 9 device takes. index is the stage or
        // sampler, and 0 for states that take none.
        DWORD state, index, value;
    };
    // A word's number depends on its state: Disable is 0 for TextureTransformFlags but 1 for
    // ColorOp, so there can be no single table of value names. Words and numbers joined by | are
    // combined bit by bit, as in Texture | Complement = 0x02 | 0x10 = 0x12. ColorOp without an
    // index means stage 0.
    const Case cases[] = {
        {"SrcBlend = SrcAlpha", fx::Target::RenderState, D3DRS_SRCBLEND, 0, D3DBLEND_SRCALPHA},
        {"destblend = invsrcalpha", fx::Target::RenderState, D3DRS_DESTBLEND, 0, D3DBLEND_INVSRCALPHA},
        {"CullMode = ccw", fx::Target::RenderState, D3DRS_CULLMODE, 0, D3DCULL_CCW},
        {"FillMode = Wireframe", fx::Target::RenderState, D3DRS_FILLMODE, 0, D3DFILL_WIREFRAME},
        {"AlphaFunc = GreaterEqual", fx::Target::RenderState, D3DRS_ALPHAFUNC, 0, D3DCMP_GREATEREQUAL},
        {"AlphaRef = 0x80", fx::Target::RenderState, D3DRS_ALPHAREF, 0, 0x80},
        {"ZEnable = TRUE", fx::Target::RenderState, D3DRS_ZENABLE, 0, 1},
        {"ZWriteEnable = false", fx::Target::RenderState, D3DRS_ZWRITEENABLE, 0, 0},
        {"DiffuseMaterialSource = Color1", fx::Target::RenderState, D3DRS_DIFFUSEMATERIALSOURCE, 0, D3DMCS_COLOR1},
        {"ColorWriteEnable = 7", fx::Target::RenderState, D3DRS_COLORWRITEENABLE, 0, 7},
        {"ColorOp[1] = Modulate2x", fx::Target::StageState, D3DTSS_COLOROP, 1, D3DTOP_MODULATE2X},
        {"ColorOp = SelectArg1", fx::Target::StageState, D3DTSS_COLOROP, 0, D3DTOP_SELECTARG1},
        {"AlphaArg2[3] = TFactor", fx::Target::StageState, D3DTSS_ALPHAARG2, 3, D3DTA_TFACTOR},
        {"ColorArg1[0] = Texture | Complement", fx::Target::StageState, D3DTSS_COLORARG1, 0, D3DTA_TEXTURE | D3DTA_COMPLEMENT},
        {"TexCoordIndex[2] = CameraSpacePosition | 1", fx::Target::StageState, D3DTSS_TEXCOORDINDEX, 2,
            D3DTSS_TCI_CAMERASPACEPOSITION | 1},
        {"TextureTransformFlags[0] = Disable", fx::Target::StageState, D3DTSS_TEXTURETRANSFORMFLAGS, 0, D3DTTFF_DISABLE},
        {"ColorOp[2] = Disable", fx::Target::StageState, D3DTSS_COLOROP, 2, D3DTOP_DISABLE},
        {"MinFilter[2] = Linear", fx::Target::SamplerState, D3DSAMP_MINFILTER, 2, D3DTEXF_LINEAR},
        {"MipFilter[0] = None", fx::Target::SamplerState, D3DSAMP_MIPFILTER, 0, D3DTEXF_NONE},
        {"AddressV[7] = Mirror", fx::Target::SamplerState, D3DSAMP_ADDRESSV, 7, D3DTADDRESS_MIRROR},
        {"Texture[4] = NULL", fx::Target::Texture, 0, 4, 0},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(std::string("technique t { pass p { ") + c.assignment + "; } }");
        ASSERT_TRUE(p.ok) << c.assignment << ": " << p.errors;
        // at() throws if nothing was recorded, where [] would read past the end of an empty list.
        const fx::Assignment& a = p.effect.techniques[0].passes[0].assignments.at(0);
        EXPECT_EQ(a.target, c.target) << c.assignment;
        EXPECT_EQ(a.state, c.state) << c.assignment;
        EXPECT_EQ(a.index, c.index) << c.assignment;
        EXPECT_EQ(a.value, c.value) << c.assignment;
        // -1 marks a literal value. 0 could not serve, since it is the index of the first
        // parameter.
        EXPECT_EQ(a.parameter, -1) << c.assignment;
    }
    // Transforms: a matrix literal row by row, or a float4x4 read when the pass begins.
    const Parsed transforms = parse("float4x4 proj;\ntechnique t { pass p { viewtransform = {1, 0, 0, 0, 0, 2, 0, 0,"
                                    " 0, 0, 1, 0, 5, 6, 7, 1}; ProjectionTransform = <proj>; } }");
    ASSERT_TRUE(transforms.ok) << transforms.errors;
    const auto& view = transforms.effect.techniques[0].passes[0].assignments.at(0);
    EXPECT_EQ(view.target, fx::Target::Transform);
    EXPECT_EQ(view.state, DWORD(D3DTS_VIEW));
    // A matrix does not fit the single DWORD of value, so its 16 floats have a list of their own.
    // Element 4 * row + column: 5 is row 1, column 1 (the 2), and 12 is row 3, column 0 (the 5).
    ASSERT_EQ(view.matrix.size(), 16u);
    EXPECT_FLOAT_EQ(asFloat(view.matrix[5]), 2.0f);
    EXPECT_FLOAT_EQ(asFloat(view.matrix[12]), 5.0f);
    EXPECT_FLOAT_EQ(asFloat(view.matrix[15]), 1.0f);
    const auto& projection = transforms.effect.techniques[0].passes[0].assignments.at(1);
    EXPECT_EQ(projection.state, DWORD(D3DTS_PROJECTION));
    EXPECT_EQ(projection.parameter, 0);
    // Nothing is copied from proj at parse time; the assignment holds just its index, so a value
    // set later still counts.
    EXPECT_TRUE(projection.matrix.empty());

    // The state decides how a number is stored, not its spelling: the 2 for BumpEnvMat01 becomes
    // the bits of 2.0f, while AlphaRef above keeps 0x80 as an integer.
    const Parsed bias = parse("technique t { pass p { DepthBias = -0.5; BumpEnvMat01[1] = 2; } }");
    ASSERT_TRUE(bias.ok) << bias.errors;
    EXPECT_FLOAT_EQ(asFloat(bias.effect.techniques[0].passes[0].assignments[0].value), -0.5f);
    EXPECT_FLOAT_EQ(asFloat(bias.effect.techniques[0].passes[0].assignments[1].value), 2.0f);
}

TEST(EffectText, ShaderBlocksEndAtTheMatchingBraceOutsideComments)
{
    // Counting braces inside comments would go wrong both ways: the stray } would end the block on
    // its first line, and the { in the second comment would leave it open to the end.
    const Parsed p = parse("pixelshader ps { // a stray } here\n"
                           "  void main() { /* and { here */ if (true) { oColor = vec4(1); } }\n"
                           "}\n"
                           "float after;\n");
    ASSERT_TRUE(p.ok) << p.errors;
    ASSERT_EQ(p.effect.blocks.size(), 1u);
    // The closing braces of the if and of main both belong to the body; the one on the next line
    // ends the block.
    EXPECT_NE(p.effect.blocks[0].body.find("oColor = vec4(1); } }"), std::string::npos);
    // Comments are gone from the body, not just skipped in the brace count.
    EXPECT_EQ(p.effect.blocks[0].body.find("stray"), std::string::npos);
    ASSERT_EQ(p.effect.parameters.size(), 1u);
    // Finding this parameter shows that parsing goes on right behind the block's closing brace.
    EXPECT_EQ(p.effect.parameters[0].name, "after");
}

TEST(EffectText, MacrosComeFirstAndExpandEverywhereButStrings)
{
    // A null definition still defines the name, with empty text, so #ifndef EMPTY below drops c.
    const D3DXMACRO macros[] = {{"LEVEL", "3"}, {"EMPTY", nullptr}, {nullptr, nullptr}};
    // LEVEL is defined, so a stays and b goes; COUNT gives d 2 elements, and after #undef its
    // #ifdef drops e. That leaves a and d. The shader body may say uniform, a word refused as a
    // parameter name, because its text is not read as declarations.
    const Parsed p = parse("#ifdef LEVEL\nfloat a = LEVEL;\n#else\nfloat b;\n#endif\n"
                           "#define COUNT 2\n#ifndef EMPTY\nfloat c;\n#endif\n"
                           "float d[COUNT] <string s = \"LEVEL\";>;\n#undef COUNT\n#ifdef COUNT\nfloat e;\n#endif\n"
                           "textureshader tx { uniform int time; void main() { oColor = vec4(LEVEL); } }\n",
        nullptr, macros);
    ASSERT_TRUE(p.ok) << p.errors;
    ASSERT_EQ(p.effect.parameters.size(), 2u);
    EXPECT_EQ(p.effect.parameters[0].name, "a");
    EXPECT_FLOAT_EQ(asFloat(p.effect.parameters[0].initial[0]), 3.0f);
    EXPECT_EQ(p.effect.parameters[1].name, "d");
    EXPECT_EQ(p.effect.parameters[1].elements, 2u);
    EXPECT_EQ(p.effect.parameters[1].annotations[0].text, "LEVEL");
    EXPECT_NE(p.effect.blocks[0].body.find("vec4(3)"), std::string::npos);
}

TEST(EffectText, IncludesAreLocalOrSystemCopiedAndClosed)
{
    MapInclude include;
    include.files["common.fxh"] = "float shared;\n#include <deep/inner.fxh>\n";
    include.files["deep/inner.fxh"] = "int inner;\n";
    include.files["body.glsl"] = "void main() { oColor = vec4(texCoord, 0.0, 1.0); }\n";
    // The second include stands inside a shader block, so includes must be resolved before the
    // block's end is searched for.
    const Parsed p = parse("#include \"common.fxh\"\nfloat own;\ntextureshader tx {\n#include \"body.glsl\"\n}\n", &include);
    ASSERT_TRUE(p.ok) << p.errors;
    // Includes open depth first: the one nested in common.fxh comes before body.glsl, which the
    // outer text names later.
    ASSERT_EQ(include.opened.size(), 3u);
    EXPECT_EQ(include.opened[0], std::make_pair(D3DXINC_LOCAL, std::string("common.fxh")));
    EXPECT_EQ(include.opened[1], std::make_pair(D3DXINC_SYSTEM, std::string("deep/inner.fxh")));
    EXPECT_EQ(include.opened[2], std::make_pair(D3DXINC_LOCAL, std::string("body.glsl")));
    EXPECT_EQ(include.open, 0);
    // An included text takes the place of its directive, which gives the order shared, inner, own.
    ASSERT_EQ(p.effect.parameters.size(), 3u);
    EXPECT_EQ(p.effect.parameters[1].name, "inner");
    EXPECT_NE(p.effect.blocks[0].body.find("texCoord"), std::string::npos);
}

TEST(EffectText, ErrorsInsideIncludesNameTheInclude)
{
    MapInclude include;
    include.files["a.fxh"] = "float ok;\nbogus thing;\n";
    const Parsed p = parse("float first;\n#include \"a.fxh\"\n", &include);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.errors, "a.fxh(2,1): error: unknown type or block 'bogus'\n");

    MapInclude none;
    const Parsed missing = parse("\n  #include <missing.fxh>\n", &none);
    EXPECT_FALSE(missing.ok);
    // The position is that of the directive in the including text, behind two spaces. The message
    // puts the name in double quotes even when it was asked for with angle brackets.
    EXPECT_EQ(missing.errors, "(2,3): error: cannot open include file \"missing.fxh\"\n");
}

TEST(EffectText, IncludesNestSixteenDeepAndNoDeeper)
{
    // A cycle stops at the limit with an error naming the include.
    MapInclude cycle;
    cycle.files["self.fxh"] = "#include \"self.fxh\"\n";
    const Parsed p = parse("#include \"self.fxh\"\n", &cycle);
    EXPECT_FALSE(p.ok);
    // The outer text opens the first level and the include itself the other 15. The directive in
    // the sixteenth copy is refused before the handler is asked, hence 16 requests and not 17.
    EXPECT_EQ(p.errors, "self.fxh(1,1): error: #include \"self.fxh\" nested more than 16 deep\n");
    // The error path has to close the includes still open at that point, here sixteen of them.
    EXPECT_EQ(cycle.open, 0);
    EXPECT_EQ(cycle.opened.size(), 16u);

    // A chain of exactly sixteen is fine.
    MapInclude chain;
    // f1 to f15 each include the next one and f16 includes nothing, so the depth is just 16.
    for (int i = 1; i < 16; ++i)
        chain.files["f" + std::to_string(i)] = "#include \"f" + std::to_string(i + 1) + "\"\n";
    chain.files["f16"] = "float last;\n";
    const Parsed ok = parse("#include \"f1\"\n", &chain);
    EXPECT_TRUE(ok.ok) << ok.errors;
}

// A UTF-8 byte-order mark may start a text or an include and counts for no
// column; anywhere else it is a stray character.
TEST(EffectText, AByteOrderMarkStartsATextOrAnInclude)
{
    const std::string mark = "\xEF\xBB\xBF";
    MapInclude include;
    include.files["marked.fxh"] = mark + "float inner;\n";
    const Parsed p = parse(mark + "float own;\n#include \"marked.fxh\"\n", &include);
    ASSERT_TRUE(p.ok) << p.errors;
    ASSERT_EQ(p.effect.parameters.size(), 2u);
    EXPECT_EQ(p.effect.parameters[0].name, "own");
    EXPECT_EQ(p.effect.parameters[1].name, "inner");

    // Counting the mark's three bytes would put the error at column 4.
    EXPECT_EQ(parse(mark + "bogus thing;\n").errors, "(1,1): error: unknown type or block 'bogus'\n");
    include.files["bad.fxh"] = mark + "float ok;\nbogus thing;\n";
    EXPECT_EQ(parse("#include \"bad.fxh\"\n", &include).errors, "bad.fxh(2,1): error: unknown type or block 'bogus'\n");
    const Parsed inside = parse("float a;\n" + mark + "float b;\n");
    EXPECT_FALSE(inside.ok);
    // rfind with position 0 compares just the start of the string, so the wording after the
    // position is left open.
    EXPECT_EQ(inside.errors.rfind("(2,1): error: ", 0), 0u) << inside.errors;
}

// Expects a text with LF ends only: a CR already in it would stay and, before a replaced LF,
// change the count of line ends.
std::string withLineEnds(std::string text, const std::string& end)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? end : std::string(1, c);
    return out;
}

// LF, CR LF and a CR alone each end one line, as in the structured text:
// every demo effect reads the same with each (a comment ends at any of
// them), and a line number counts each once.
TEST(EffectText, EachLineEndEndsOneLine)
{
    const std::string ends[] = {"\r\n", "\r"};
    std::vector<std::filesystem::path> effects;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(BRAK_DEMO_DATA_DIR))
        if (entry.path().extension() == ".fx")
            effects.push_back(entry.path());
    // Directory iteration has no fixed order; sorting makes each run go through the files in the
    // same order.
    std::sort(effects.begin(), effects.end());
    // Without this, an empty directory would pass with nothing checked.
    ASSERT_GE(effects.size(), 3u);
    for (const auto& path : effects) {
        SCOPED_TRACE(path.string());
        // Binary mode keeps the bytes as they are. Text mode on Windows would turn CR LF into LF
        // and hide from the check below what it looks for.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_EQ(text.str().find('\r'), std::string::npos) << "the demo effects end their lines with LF";
        const Parsed lf = parse(text.str());
        ASSERT_TRUE(lf.ok) << lf.errors;
        ASSERT_FALSE(lf.effect.techniques.empty());
        for (const std::string& end : ends) {
            SCOPED_TRACE(end == "\r" ? "CR" : "CR LF");
            const Parsed p = parse(withLineEnds(text.str(), end));
            ASSERT_TRUE(p.ok) << p.errors;
            // Counts are asserted before each loop, because the loops index both effects with the
            // same i.
            ASSERT_EQ(p.effect.techniques.size(), lf.effect.techniques.size());
            for (std::size_t i = 0; i < p.effect.techniques.size(); ++i) {
                EXPECT_EQ(p.effect.techniques[i].name, lf.effect.techniques[i].name);
                EXPECT_EQ(p.effect.techniques[i].passes.size(), lf.effect.techniques[i].passes.size());
            }
            ASSERT_EQ(p.effect.parameters.size(), lf.effect.parameters.size());
            for (std::size_t i = 0; i < p.effect.parameters.size(); ++i)
                EXPECT_EQ(p.effect.parameters[i].name, lf.effect.parameters[i].name);
            ASSERT_EQ(p.effect.blocks.size(), lf.effect.blocks.size());
            // Equal bodies mean that line ends inside a shader block come out alike, whichever the
            // source used.
            for (std::size_t i = 0; i < p.effect.blocks.size(); ++i)
                EXPECT_EQ(p.effect.blocks[i].body, lf.effect.blocks[i].body);
        }
    }

    // Comments, a directive and a shader block before the error, which is on
    // line 7 with any line end; mixed ends count one line each.
    const std::string before = "float a; // note\n/* two\nlines */\n#define X 1\npixelshader ps {\n}\nbogus thing;\n";
    for (const std::string& end : {std::string("\n"), std::string("\r\n"), std::string("\r")})
        EXPECT_EQ(parse(withLineEnds(before, end)).errors, "(7,1): error: unknown type or block 'bogus'\n");
    EXPECT_EQ(parse("float a;\r\n\rfloat b;\n\r// c\rbogus thing;").errors,
              "(6,1): error: unknown type or block 'bogus'\n");
    MapInclude include;
    // If the CR did not end the comment, the bogus line would vanish into it and the text would
    // parse.
    include.files["cr.fxh"] = "float inner; // c\rbogus thing;\r";
    EXPECT_EQ(parse("#include \"cr.fxh\"\r", &include).errors, "cr.fxh(2,1): error: unknown type or block 'bogus'\n");
}

TEST(EffectText, HostileTextsStayBounded)
{
    // Doubling macros would grow without end.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "#define M" + std::to_string(i + 1) + " M" + std::to_string(i) + " M" + std::to_string(i) + "\n";
    text += "float a = M40;\n";
    const Parsed p = parse(text);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.errors.find("(41,1): error: line too long after macro expansion"), std::string::npos) << p.errors;

    // A self-referencing macro stays as it is.
    const Parsed self = parse("#define A A\nfloat A;\n");
    EXPECT_TRUE(self.ok) << self.errors;
}

} // namespace
