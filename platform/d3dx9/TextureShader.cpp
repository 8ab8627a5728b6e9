// Texture shaders: a textureshader block of an effect text, compiled by
// D3DXCompileShader ("tx_1_0") into a function buffer, linked by
// D3DXCreateTextureShader and drawn texel by texel by D3DXFillTextureTX
// into a framebuffer of its own.
//
// The function buffer holds a tag, the byte count of the GLSL body and the
// body (NUL-terminated).
#include "platform/d3dx9/D3DXEffect.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/EffectGl.h"
#include "platform/d3dx9/EffectParser.h"
#include "platform/win32/System.h"

#include <cstring>
#include <cctype>
#include <cstdlib>
#include <algorithm>
#include <vector>

namespace Brak::d3dx9 {

using d3d9::RefCounted;

namespace {

// The first DWORD of a function buffer. D3DXCompileShader writes it, and functionBody turns away a
// buffer that starts with anything else before it reads the text.
constexpr DWORD kFunctionTag = 0x31465854; // "TXF1"
// The largest body length functionBody accepts from a buffer's second DWORD; it shares the
// preprocessor's output limit of 4 MiB.
constexpr std::size_t kMaxFunctionBytes = fx::kMaxPreprocessedBytes;

// A uniform a body declares: "uniform <type> <name>[N];".
struct Constant {
    // D3DXCONSTANT_DESC::Name points into this string, so a description is valid only while its
    // table or texture shader lives.
    std::string name;
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    // An elements value of 0 means the uniform is no array; count() turns it into 1 so that sizes
    // can be multiplied without a special case.
    UINT rows = 1, columns = 1, elements = 0;
    // Stays -1 until D3DXCreateTextureShader asks the linked program, and after that when the
    // linker has dropped the uniform. draw skips such a constant.
    GLint location = -1;
    // Raw 32-bit values, float bits or integers according to type, with rows * columns * count()
    // entries. Matrices lie row by row without padding.
    std::vector<DWORD> values;
    UINT count() const { return elements ? elements : 1; }
};

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 becomes where
// char is signed.
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Finds the numeric uniforms a GLSL body declares (samplers are no
// constants here).
std::vector<Constant> scanUniforms(std::string_view body)
{
    // Walks the text word by word instead of parsing GLSL. A declaration it can't use is left with
    // continue and the scan goes on behind the words already read. The order of the result fixes
    // the handles, as Constants numbers them by index.
    std::vector<Constant> out;
    std::vector<std::string> words;
    // The number of values accepted so far over all constants, which kMaxParameterValues bounds as
    // a whole.
    std::size_t i = 0, total = 0;
    auto word = [&]() -> std::string {
        // Skips white space and takes the following run of identifier characters. If punctuation
        // comes next the result is empty and i stays on it, which lets the caller look at a '['.
        while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i])))
            ++i;
        const std::size_t start = i;
        while (i < body.size() && identChar(body[i]))
            ++i;
        return std::string(body.substr(start, i - start));
    };
    while (i < body.size()) {
        if (!identChar(body[i])) {
            ++i;
            continue;
        }
        const bool boundary = i == 0 || !identChar(body[i - 1]);
        const std::string w = word();
        if (!boundary || w != "uniform")
            continue;
        const std::string type = word();
        Constant c;
        // A scalar keeps the defaults of Constant: scalar class, one row, one column.
        if (type == "float" || type == "int" || type == "bool") {
            c.type = type == "float" ? D3DXPT_FLOAT : type == "int" ? D3DXPT_INT : D3DXPT_BOOL;
        } else if ((type.size() == 4 && type.substr(0, 3) == "vec") || (type.size() == 5 && type.substr(0, 4) == "ivec")) {
            // "vec3" gives 3 columns and "ivec2" gives 2. The last character is not checked here:
            // "vecx" would give 'x' - '0' = 72, which the range check below refuses.
            c.type = type[0] == 'i' ? D3DXPT_INT : D3DXPT_FLOAT;
            c.cls = D3DXPC_VECTOR;
            c.columns = UINT(type.back() - '0');
        } else if (type.size() == 4 && type.substr(0, 3) == "mat") {
            c.cls = D3DXPC_MATRIX_ROWS;
            c.rows = c.columns = UINT(type.back() - '0');
        } else if (type.size() == 6 && type.substr(0, 3) == "mat" && type[4] == 'x') {
            // GLSL names the columns first: mat2x3 has 2 columns and 3 rows, so the digit after
            // "mat" goes to columns and the one after 'x' to rows.
            c.cls = D3DXPC_MATRIX_ROWS;
            c.columns = UINT(type[3] - '0');
            c.rows = UINT(type[5] - '0');
        } else {
            // Samplers, uniform blocks and types behind a precision qualifier end here and yield
            // no constant.
            continue;
        }
        // Also catches characters below '0', since their difference wraps to a huge UINT.
        if (c.rows < 1 || c.rows > 4 || c.columns < 1 || c.columns > 4)
            continue;
        // texelSize is the uniform that textureFragment adds. draw sets it for each level, so it
        // must not show up as a constant of the caller.
        c.name = word();
        if (c.name.empty() || c.name == "texelSize")
            continue;
        while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i])))
            ++i;
        if (i < body.size() && body[i] == '[') {
            ++i;
            // strtoul gives 0 for an empty word or a name, so "w[4]" yields 4 elements while
            // "w[N]" is refused by the lower bound and the declaration is skipped.
            const std::string n = word();
            const unsigned long count = std::strtoul(n.c_str(), nullptr, 10);
            if (count < 1 || count > fx::kMaxElements)
                continue;
            c.elements = UINT(count);
        }
        const std::size_t values = std::size_t(c.rows) * c.columns * c.count();
        // total grows only by amounts that passed this test, so it stays at or below the limit and
        // the subtraction can't wrap.
        if (values > fx::kMaxParameterValues - total)
            continue;
        total += values;
        // Zero bits are 0.0 as well as 0 and false, so one fill serves all three types.
        c.values.assign(values, 0);
        out.push_back(std::move(c));
    }
    return out;
}

// One triangle covers the whole viewport without a vertex buffer: vertices 0, 1 and 2 lie at
// (-1,-1), (3,-1) and (-1,3), and clipping cuts away what sticks out.
const char* const kTextureVertex = "#version 330 core\n"
                                   "out vec2 texCoord;\n"
                                   "void main() {\n"
                                   "    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
                                   "    texCoord = vec2(p.x + 1.0, 1.0 - p.y) * 0.5;\n"
                                   "    gl_Position = vec4(p, 0.0, 1.0);\n"
                                   "}\n";

// The fragment stage of a body; a line number other than 0 numbers the
// body's lines as in its file.
std::string textureFragment(std::string_view body, std::uint32_t line = 0)
{
    // These four lines stand before the body and would shift the line numbers in a compile log;
    // the #line directive sets them back to those of the source. A body taken from a function
    // buffer has no line number and goes without.
    std::string text("#version 330 core\nin vec2 texCoord;\nuniform vec2 texelSize;\nout vec4 oColor;\n");
    if (line)
        text.append("#line ").append(std::to_string(line)).append("\n");
    return text.append(body).append("\n");
}


// Constants of a table or a texture shader, addressed by opaque handles.
class Constants {
public:
    // A handle is base_ plus the constant's index, so with a base of 1000 the third constant is
    // 1002. The max asks for one handle even when there are no constants, so the request is never
    // for zero.
    explicit Constants(std::vector<Constant> constants) : constants_(std::move(constants))
    {
        base_ = reinterpret_cast<std::uintptr_t>(fx::newHandles(std::max<std::size_t>(constants_.size(), 1)));
    }
    std::vector<Constant>& list() { return constants_; }
    // Turns a handle back into its constant, or null for a handle outside this object's range. The
    // handle is compared as a number and not read through. Testing against base_ first keeps the
    // subtraction from wrapping.
    Constant* find(D3DXHANDLE h)
    {
        const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(h);
        return id >= base_ && id - base_ < constants_.size() ? &constants_[id - base_] : nullptr;
    }
    HRESULT desc(D3DXCONSTANTTABLE_DESC* d) const
    {
        if (!d)
            return D3DERR_INVALIDCALL;
        d->Creator = "Brak effect compiler";
        d->Version = 0x54580100; // tx_1_0
        d->Constants = UINT(constants_.size());
        return D3D_OK;
    }
    // With count given, it is the room in d on entry and 1 on return; room for 0 fills nothing but
    // still reports the 1. Without count, d is taken to hold one description.
    HRESULT constantDesc(D3DXHANDLE h, D3DXCONSTANT_DESC* d, UINT* count)
    {
        Constant* c = find(h);
        if (!c)
            return D3DERR_INVALIDCALL;
        if (count) {
            if (*count >= 1 && d)
                fill(*c, *d);
            *count = 1;
        } else if (d) {
            fill(*c, *d);
        }
        return D3D_OK;
    }
    // The list is flat: no constant has members, so asking below a parent finds nothing.
    D3DXHANDLE constant(D3DXHANDLE parent, UINT index) const
    {
        if (parent || index >= constants_.size())
            return nullptr;
        return reinterpret_cast<D3DXHANDLE>(base_ + index);
    }
    // activeOnly leaves out uniforms without a location. The texture shader asks that way; the
    // compile-time table can't, since its constants were never looked up in a program and all have
    // location -1.
    D3DXHANDLE byName(D3DXHANDLE parent, LPCSTR name, bool activeOnly) const
    {
        if (parent || !name)
            return nullptr;
        for (std::size_t i = 0; i < constants_.size(); ++i)
            if (constants_[i].name == name && (!activeOnly || constants_[i].location >= 0))
                return reinterpret_cast<D3DXHANDLE>(base_ + i);
        return nullptr;
    }
    // count is in 32-bit values, not in array elements. Fewer than the constant holds leaves the
    // rest as they were, and more is refused. scalar demands a constant of exactly one value, so
    // SetFloat on a vec4 fails.
    HRESULT set(D3DXHANDLE h, D3DXPARAMETER_TYPE from, const void* values, UINT count, bool scalar)
    {
        Constant* c = find(h);
        if (!c || !values || count == 0 || count > c->values.size() || (scalar && c->values.size() != 1))
            return D3DERR_INVALIDCALL;
        for (UINT i = 0; i < count; ++i) {
            DWORD raw;
            // Copied as bits, because the source may hold floats, integers or a BOOL; convert gets
            // both the source's type and the constant's.
            std::memcpy(&raw, static_cast<const BYTE*>(values) + 4 * i, 4);
            c->values[i] = convert(c->type, from, raw);
        }
        return D3D_OK;
    }

private:
    static void fill(const Constant& c, D3DXCONSTANT_DESC& d)
    {
        d = D3DXCONSTANT_DESC{};
        d.Name = c.name.c_str();
        d.RegisterSet = c.type == D3DXPT_FLOAT ? D3DXRS_FLOAT4 : c.type == D3DXPT_INT ? D3DXRS_INT4 : D3DXRS_BOOL;
        // One register per row: a vec3 takes 1, and an array of three mat4 takes 4 * 3 = 12.
        d.RegisterCount = c.rows * c.count();
        d.Class = c.cls;
        d.Type = c.type;
        d.Rows = c.rows;
        d.Columns = c.columns;
        d.Elements = c.elements;
        // The tightly packed size, which is also the most SetValue accepts: a mat3 has 9 values
        // and 36 bytes.
        d.Bytes = UINT(c.values.size() * 4);
    }

    std::vector<Constant> constants_;
    std::uintptr_t base_ = 0;
};

// What D3DXCompileShader hands out beside the buffer. It keeps its own copy of the function bytes,
// so it may outlive that buffer.
class ConstantTable final : public RefCounted<ID3DXConstantTable> {
public:
    ConstantTable(std::vector<Constant> constants, const void* function, std::size_t size)
        : constants_(std::move(constants)), bytes_(static_cast<const BYTE*>(function), static_cast<const BYTE*>(function) + size)
    {
    }
    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    LPVOID GetBufferPointer() override { return bytes_.data(); }
    DWORD GetBufferSize() override { return DWORD(bytes_.size()); }
    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override { return constants_.desc(desc); }
    HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, UINT* count) override
    {
        return constants_.constantDesc(constant, desc, count);
    }
    D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) override { return constants_.constant(parent, index); }
    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override
    {
        return constants_.byName(parent, name, false);
    }

private:
    Constants constants_;
    std::vector<BYTE> bytes_;
};

// Owns the linked program from construction on and deletes it at the end. The constants passed in
// must already carry their locations in this program, since only texelSize is looked up here.
class TextureShader final : public RefCounted<ID3DXTextureShader> {
public:
    TextureShader(std::vector<BYTE> function, GLuint program, std::vector<Constant> constants)
        : function_(std::move(function)), program_(program), constants_(std::move(constants))
    {
        // -1 when the body doesn't use texelSize, as the linker then drops it; draw tests for
        // that.
        texelSize_ = gl::GetUniformLocation(program, "texelSize");
    }
    ~TextureShader() override
    {
        // Without a ready GL there is nothing to call, so the program name is just forgotten.
        if (fx::glReady())
            gl::DeleteProgram(program_);
    }
    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    HRESULT GetFunction(ID3DXBuffer** function) override
    {
        if (!function)
            return D3DERR_INVALIDCALL;
        return makeBuffer(function_.data(), function_.size(), function);
    }
    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override { return constants_.desc(desc); }
    HRESULT GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, UINT* count) override
    {
        return constants_.constantDesc(constant, desc, count);
    }
    D3DXHANDLE GetConstant(D3DXHANDLE parent, UINT index) override { return constants_.constant(parent, index); }
    D3DXHANDLE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override
    {
        return constants_.byName(parent, name, true);
    }
    HRESULT SetDefaults() override
    {
        // Goes back to the zeros that scanUniforms starts every constant with.
        for (Constant& c : constants_.list())
            std::fill(c.values.begin(), c.values.end(), 0);
        return D3D_OK;
    }
    HRESULT SetValue(D3DXHANDLE constant, LPCVOID data, UINT bytes) override
    {
        Constant* c = constants_.find(constant);
        // Takes whole 32-bit values only and copies them unconverted, unlike the typed setters:
        // the caller must supply the bits of the constant's own type. A shorter block changes just
        // the first values.
        if (!c || !data || bytes == 0 || bytes % 4 || bytes / 4 > c->values.size())
            return D3DERR_INVALIDCALL;
        std::memcpy(c->values.data(), data, bytes);
        return D3D_OK;
    }
    HRESULT SetBool(D3DXHANDLE constant, BOOL value) override
    {
        // Any nonzero BOOL becomes 1 before it is converted.
        const DWORD v = value ? 1 : 0;
        return constants_.set(constant, D3DXPT_BOOL, &v, 1, true);
    }
    HRESULT SetInt(D3DXHANDLE constant, INT value) override { return constants_.set(constant, D3DXPT_INT, &value, 1, true); }
    HRESULT SetIntArray(D3DXHANDLE constant, const INT* values, UINT count) override
    {
        return constants_.set(constant, D3DXPT_INT, values, count, false);
    }
    HRESULT SetFloat(D3DXHANDLE constant, FLOAT value) override
    {
        return constants_.set(constant, D3DXPT_FLOAT, &value, 1, true);
    }
    HRESULT SetFloatArray(D3DXHANDLE constant, const FLOAT* values, UINT count) override
    {
        return constants_.set(constant, D3DXPT_FLOAT, values, count, false);
    }
    HRESULT SetVector(D3DXHANDLE constant, const D3DXVECTOR4* vector) override
    {
        Constant* c = constants_.find(constant);
        // Takes a single scalar or vector; arrays and matrices are refused. The count comes from
        // the constant, so a vec3 reads x, y and z and leaves w.
        if (!c || !vector || c->elements || (c->rows != 1 && c->columns != 1))
            return D3DERR_INVALIDCALL;
        return constants_.set(constant, D3DXPT_FLOAT, &vector->x, UINT(c->values.size()), false);
    }
    HRESULT SetMatrix(D3DXHANDLE constant, const D3DXMATRIX* matrix) override
    {
        Constant* c = constants_.find(constant);
        if (!c || !matrix || c->elements || c->cls != D3DXPC_MATRIX_ROWS)
            return D3DERR_INVALIDCALL;
        // Repacks the upper left part of the 4x4 matrix without gaps: for 3 rows and 2 columns it
        // takes m[0][0], m[0][1], m[1][0] and so on, 6 values in all.
        std::vector<float> values;
        for (UINT r = 0; r < c->rows; ++r)
            for (UINT k = 0; k < c->columns; ++k)
                values.push_back(matrix->m[r][k]);
        return constants_.set(constant, D3DXPT_FLOAT, values.data(), UINT(values.size()), false);
    }

    // Draws one level of w x h texels; their A8R8G8B8 values in pixels.
    void draw(d3d9::Device* device, UINT w, UINT h, std::vector<std::uint32_t>& pixels)
    {
        // Must come before the uniforms, because glUniform calls act on the program in use.
        device->useShaderProgram(program_);
        for (const Constant& c : constants_.list()) {
            if (c.location < 0)
                continue;
            const GLsizei count = GLsizei(c.count());
            const bool matrix = c.rows > 1 && c.columns > 1;
            if (c.type == D3DXPT_FLOAT) {
                // A vector or scalar goes up as a single row: a vec3 passes 1 and 3, a mat2x3
                // passes 3 and 2.
                d3d9::uploadMatrices(c.location, matrix ? int(c.rows) : 1, matrix ? int(c.columns) : int(c.columns * c.rows),
                    count, reinterpret_cast<const float*>(c.values.data()));
            } else {
                const GLint* ints = reinterpret_cast<const GLint*>(c.values.data());
                // Integer and bool constants are scalars or ivecs with one row, so columns alone
                // picks the call. GL accepts the integer calls for bool uniforms too.
                switch (c.columns) {
                case 1: gl::Uniform1iv(c.location, count, ints); break;
                case 2: gl::Uniform2iv(c.location, count, ints); break;
                case 3: gl::Uniform3iv(c.location, count, ints); break;
                default: gl::Uniform4iv(c.location, count, ints); break;
                }
            }
        }
        // The step between neighbouring texels, which changes with each level: a level of 256 x
        // 128 gets 1/256 and 1/128.
        if (texelSize_ >= 0)
            gl::Uniform2f(texelSize_, 1.0f / float(w), 1.0f / float(h));
        GLuint texture = 0, framebuffer = 0;
        gl::GenTextures(1, &texture);
        gl::ActiveTexture(GL_TEXTURE0);
        gl::BindTexture(GL_TEXTURE_2D, texture);
        // Drawing goes to a private RGBA8 texture, so the format of the texture being filled need
        // not be one GL can render to. The null pointer just reserves the storage.
        gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        gl::GenFramebuffers(1, &framebuffer);
        gl::BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // The device may have left any state behind. Each setting from here to ColorMask could
        // otherwise clip, hide, blend or mask part of the triangle and so change the texels read
        // back.
        gl::Viewport(0, 0, GLsizei(w), GLsizei(h));
        gl::Disable(GL_SCISSOR_TEST);
        gl::Disable(GL_DEPTH_TEST);
        gl::Disable(GL_BLEND);
        gl::Disable(GL_CULL_FACE);
        gl::Disable(GL_POLYGON_OFFSET_FILL);
        gl::PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        gl::ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl::DrawArrays(GL_TRIANGLES, 0, 3);
        pixels.assign(std::size_t(w) * h, 0);
        // Rows of 4-byte pixels have no padding at this alignment, so the w * h words of pixels
        // are filled exactly.
        gl::PixelStorei(GL_PACK_ALIGNMENT, 4);
        // This format and type pair puts alpha in the top byte and blue in the lowest of each
        // 32-bit word, whatever the byte order of the machine.
        gl::ReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        gl::BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl::DeleteFramebuffers(1, &framebuffer);
        gl::DeleteTextures(1, &texture);
        // Comes after the last direct GL call, since the calls above went past the device and
        // changed state it may have recorded.
        device->glStateChanged();
    }

private:
    std::vector<BYTE> function_;
    GLuint program_;
    Constants constants_;
    GLint texelSize_ = -1;
};

// The GLSL body of a function buffer; false when it is none.
bool functionBody(const DWORD* function, std::string& body)
{
    // The length is read only after the tag has matched, and a length of 0 counts as no function.
    // There is no size argument, so the caller must pass a complete buffer as D3DXCompileShader
    // lays it out.
    if (!function || function[0] != kFunctionTag || function[1] == 0 || function[1] > kMaxFunctionBytes)
        return false;
    const char* text = reinterpret_cast<const char*>(function + 2);
    body.assign(text, function[1]);
    return true;
}

} // namespace

} // namespace Brak::d3dx9

using namespace Brak::d3dx9;

HRESULT D3DXCompileShader(LPCSTR source, UINT size, const D3DXMACRO* macros, ID3DXInclude* include, LPCSTR function,
    LPCSTR profile, DWORD, ID3DXBuffer** shader, ID3DXBuffer** errors, ID3DXConstantTable** constants)
{
    // The outputs are cleared before any check, so each failing return leaves null pointers rather
    // than old ones.
    if (shader)
        *shader = nullptr;
    if (errors)
        *errors = nullptr;
    if (constants)
        *constants = nullptr;
    if (!source || size == 0 || !function || !profile || !shader || std::strcmp(profile, "tx_1_0") != 0)
        return D3DERR_INVALIDCALL;
    fx::Effect effect;
    std::string text;
    // On failure text holds the messages, which go out through errors.
    if (!compileEffectText(source, size, macros, include, effect, text)) {
        writeMessages(text, errors);
        return D3DXERR_INVALIDDATA;
    }
    const fx::ShaderBlock* block = nullptr;
    // The loop doesn't stop at a match, so of several texture blocks with the same name the last
    // is used.
    for (const fx::ShaderBlock& b : effect.blocks)
        if (b.stage == fx::Stage::Texture && b.name == function)
            block = &b;
    if (!block) {
        writeMessages("(1,1): error: no textureshader block '" + std::string(function) + "'\n", errors);
        return D3DXERR_INVALIDDATA;
    }
    // A trial build, made only to report GLSL errors at compile time with the file's line numbers.
    // The program is thrown away, and D3DXCreateTextureShader builds its own. Without GL the check
    // is skipped and the buffer is still produced.
    if (fx::glReady()) {
        std::string log;
        const GLuint program = fx::buildProgram(kTextureVertex, textureFragment(block->body, block->line), log);
        if (!program) {
            std::string text("textureshader '");
            text.append(block->name).append("' of ");
            text.append(block->source.empty() ? "the effect" : "\"" + block->source + "\"").append(": ").append(log);
            writeMessages(text, errors);
            return D3DXERR_INVALIDDATA;
        }
        // GL only marks a program for deletion while it is current, so UseProgram(0) afterwards
        // lets it go if the build left it in use.
        Brak::gl::DeleteProgram(program);
        Brak::gl::UseProgram(0);
    }
    // Two header words, the body and its NUL, padded with zeros to whole DWORDs: a body of 5 bytes
    // needs 14 and takes 16.
    std::vector<BYTE> bytes(8 + block->body.size() + 1, 0);
    const DWORD header[2] = {kFunctionTag, DWORD(block->body.size())};
    std::memcpy(bytes.data(), header, 8);
    std::memcpy(bytes.data() + 8, block->body.data(), block->body.size());
    bytes.resize((bytes.size() + 3) & ~std::size_t(3), 0);
    makeBuffer(bytes.data(), bytes.size(), shader);
    if (constants)
        *constants = new ConstantTable(scanUniforms(block->body), bytes.data(), bytes.size());
    return D3D_OK;
}

HRESULT D3DXCreateTextureShader(const DWORD* function, ID3DXTextureShader** textureShader)
{
    if (!textureShader)
        return D3DERR_INVALIDCALL;
    *textureShader = nullptr;
    std::string body;
    // Unlike compiling, creating needs GL, because the shader object holds a linked program.
    if (!functionBody(function, body) || !fx::glReady())
        return D3DERR_INVALIDCALL;
    std::string log;
    const GLuint program = fx::buildProgram(kTextureVertex, textureFragment(body), log);
    Brak::gl::UseProgram(0);
    if (!program) {
        OutputDebugStringA(("Texture shader: " + log).c_str());
        return E_FAIL;
    }
    std::vector<Constant> constants = scanUniforms(body);
    // Needs the linked program; a uniform the linker removed gets -1 and byName no longer finds
    // it.
    for (Constant& c : constants)
        c.location = Brak::gl::GetUniformLocation(program, c.name.c_str());
    // Must give the same size as the padding in D3DXCompileShader. A body of 5 bytes gives 8 + 8 =
    // 16, one of 8 bytes 8 + 12 = 20, both with the NUL included.
    const std::size_t bytes = 8 + ((body.size() + 4) & ~std::size_t(3));
    std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(function), reinterpret_cast<const BYTE*>(function) + bytes);
    *textureShader = new TextureShader(std::move(copy), program, std::move(constants));
    return D3D_OK;
}

HRESULT D3DXFillTextureTX(IDirect3DTexture9* texture, ID3DXTextureShader* textureShader)
{
    if (!texture || !textureShader)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    if (FAILED(texture->GetLevelDesc(0, &desc)))
        return D3DERR_INVALIDCALL;
    // Settled before the device is fetched, so this return has no reference to give back.
    switch (desc.Format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_L8: break;
    default: return D3DERR_INVALIDCALL;
    }
    IDirect3DDevice9* owner = nullptr;
    if (FAILED(texture->GetDevice(&owner)) || !owner)
        return D3DERR_INVALIDCALL;
    // Both casts rely on the objects being this library's own classes; another implementation of
    // the interfaces must not be passed.
    auto* device = static_cast<Brak::d3d9::Device*>(owner);
    auto* shader = static_cast<TextureShader*>(textureShader);
    HRESULT result = D3D_OK;
    std::vector<std::uint32_t> pixels;
    // Each level is drawn by the shader at its own size, not scaled down from level 0. Failures
    // leave the loop instead of returning, so that the device reference is released below.
    for (DWORD level = 0; level < texture->GetLevelCount() && SUCCEEDED(result); ++level) {
        texture->GetLevelDesc(level, &desc);
        shader->draw(device, desc.Width, desc.Height, pixels);
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) {
            result = D3DERR_INVALIDCALL;
            break;
        }
        if (desc.Format == D3DFMT_L8)
            for (std::uint32_t& p : pixels) {
                // Luminance of the colour, kept in every channel for the encoder.
                const float l = 0.2126f * float((p >> 16) & 0xFF) + 0.7152f * float((p >> 8) & 0xFF) +
                                0.0722f * float(p & 0xFF);
                // The 0.5 rounds and the min holds white at 255. Pure green 0xFF00FF00 gives
                // 182.4, so y is 182 and the pixel becomes 0xFFB6B6B6.
                const std::uint32_t y = std::uint32_t(std::min(255.0f, l + 0.5f));
                p = (p & 0xFF000000u) | (y << 16) | (y << 8) | y;
            }
        // A failure is only noted here, so the level is still unlocked before the loop condition
        // ends the run.
        if (!Brak::d3d9::encodeFromArgb(desc.Format, pixels.data(), desc.Width, desc.Height,
                static_cast<BYTE*>(locked.pBits), locked.Pitch))
            result = D3DERR_INVALIDCALL;
        texture->UnlockRect(level);
    }
    owner->Release();
    return result;
}
