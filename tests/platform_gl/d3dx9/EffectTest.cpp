// ID3DXEffect and texture shaders on a headless 64x64 device.
#include "../d3d9/DeviceFixture.h"

#include "platform/d3dx9/D3DXEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::colourNear;

namespace {

// One vertex as the stream holds it: position first, then the packed diffuse colour, the order
// that kColourFvf declares. draw() passes sizeof(ColourVertex) as the stride, so a new field must
// go into the FVF code as well.
struct ColourVertex {
    float x, y, z;
    D3DCOLOR colour;
};
constexpr DWORD kColourFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Builds a matrix for row vectors (v * M), so the offsets sit in the fourth row:
// translation(0.25f, -0.5f, 0) gives _41 = 0.25 and _42 = -0.5. With three zeros it yields the
// identity, which is how many of the tests use it.
D3DXMATRIX translation(float x, float y, float z)
{
    D3DXMATRIX m;
    // The elements that are not assigned below must be zero, so the whole matrix is cleared first,
    // through its plain D3DMATRIX base.
    std::memset(static_cast<D3DMATRIX*>(&m), 0, sizeof(D3DMATRIX));
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// Include handler that serves texts from memory. Open hands out a pointer into the string held by
// the map, without copying it, so the map must stay unchanged until the compile is over.
class StringInclude : public ID3DXInclude {
public:
    std::map<std::string, std::string> files;
    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        auto it = files.find(name);
        // An unknown name fails and leaves data and bytes as they were.
        if (it == files.end())
            return E_FAIL;
        *data = it->second.data();
        *bytes = UINT(it->second.size());
        return S_OK;
    }
    // Nothing to free: the map still owns the text that Open handed out.
    HRESULT Close(LPCVOID) override { return S_OK; }
};

// A quad over clip-space x in [x1, x2], y in [y1, y2], clockwise on screen.
std::vector<ColourVertex> quad(float x1, float y1, float x2, float y2, D3DCOLOR c)
{
    // Two triangles that share the diagonal from (x1, y1) to (x2, y2). Clip-space y points up, so
    // bottom left, top left, top right runs clockwise only while x1 < x2 and y1 < y2. On the
    // 64-pixel target a clip x maps to column (x + 1) * 32 and a clip y to row (1 - y) * 32, so x
    // from -0.5 to 0 covers columns 16 to 31.
    return {{x1, y1, 0.5f, c}, {x1, y2, 0.5f, c}, {x2, y2, 0.5f, c}, {x1, y1, 0.5f, c}, {x2, y2, 0.5f, c}, {x2, y1, 0.5f, c}};
}

// Effect text shared by the drawing and validation tests. The vertex shader multiplies the
// position as a row vector, matching translation(). tint starts out red, so a test that wants
// another colour has to set it. fromPalette reads element 1 alone. mainSampler names its texture
// while pipeMap names none and so depends on what is bound to stage 1. The body of broken is
// faulty on purpose, and the effect must still be created with it. The technique fixed has no
// shaders at all.
const char* const kShaded = R"(
float4x4 worldViewProj : WorldViewProjection;
float4 tint = {1, 0, 0, 1};
float4 palette[4];
int unusedCount;
texture mainMap;
sampler2D mainSampler : register(s0) = sampler_state { Texture = <mainMap>; MinFilter = Point; MagFilter = Point; };
sampler2D pipeMap : register(s1);
vertexshader vs {
    out vec4 vColour;
    void main() { gl_Position = inPosition * worldViewProj; vColour = inDiffuse; }
}
pixelshader tinted {
    in vec4 vColour;
    void main() { oColor = tint * vColour; }
}
pixelshader fromPalette {
    in vec4 vColour;
    void main() { oColor = palette[1]; }
}
pixelshader sampled {
    in vec4 vColour;
    void main() { oColor = texture(mainSampler, vec2(0.5)) + texture(pipeMap, vec2(0.5)); }
}
pixelshader broken { void main() { oColor = undeclared; } }
technique tinted { pass p { VertexShader = vs; PixelShader = tinted; CullMode = None; ZEnable = FALSE; } }
technique palette { pass p { VertexShader = vs; PixelShader = fromPalette; CullMode = None; ZEnable = FALSE; } }
technique sampled { pass p { VertexShader = vs; PixelShader = sampled; CullMode = None; ZEnable = FALSE; } }
technique broken { pass p { VertexShader = vs; PixelShader = broken; } }
technique fixed { pass p { Lighting = FALSE; CullMode = None; ZEnable = FALSE; ColorOp[0] = SelectArg2; ColorArg2[0] = Diffuse; } }
)";

// Fixture for the effect tests: a device with a small square back buffer, plus helpers that create
// effects, textures and quads. Objects passed through keep() live until the end of the test, so a
// test can leave early through an ASSERT without leaking them.
class Effect : public testsupport::DeviceFixture {
protected:
    static constexpr UINT kSide = 64;

    void SetUp() override
    {
        // The base fixture runs first because device and params are used right below.
        DeviceFixture::SetUp();
        // The size is stored in params, not in a local copy, so tests that later call Reset or
        // CreateDevice with the same params get a 64x64 target again.
        params.BackBufferWidth = params.BackBufferHeight = kSide;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
    }
    void TearDown() override
    {
        // The kept objects were made on the device, so their references are dropped before the
        // base fixture takes the device down.
        for (IUnknown* object : objects_)
            object->Release();
        DeviceFixture::TearDown();
    }
    // Takes over the caller's reference and returns the same pointer, so a creation result can be
    // returned directly. Null passes through and is not stored, which lets a failed creation reach
    // the caller. Whoever releases a kept object by hand must take it off the list first.
    template <class T>
    T* keep(T* object)
    {
        if (object)
            objects_.push_back(object);
        return object;
    }

    // Compiles an effect from text and keeps it for the test. With errors given, the compiler's
    // messages go there and a failure is left to the caller to judge; without it, a failed compile
    // fails the test with those messages. The result is null after a failure, so callers check it
    // before use.
    ID3DXEffect* create(const std::string& source, std::string* errors = nullptr, ID3DXInclude* include = nullptr)
    {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* messages = nullptr;
        const HRESULT hr =
            D3DXCreateEffect(device, source.data(), UINT(source.size()), nullptr, include, 0, nullptr, &effect, &messages);
        std::string text;
        if (messages) {
            // The text is copied out because the buffer goes away with the Release below.
            text = static_cast<const char*>(messages->GetBufferPointer());
            messages->Release();
        }
        if (errors)
            *errors = text;
        else if (FAILED(hr))
            ADD_FAILURE() << text;
        // Success and a non-null effect must go together: neither a success without an object nor
        // a failure that still returns one is accepted.
        EXPECT_EQ(SUCCEEDED(hr), effect != nullptr);
        return keep(effect);
    }

    // Draws a triangle list from a temporary vertex buffer, through whatever shaders, states and
    // transforms are in force at the call. The list length should be a multiple of three; a quad
    // has 6 vertices, which makes 96 bytes and 2 triangles. The FVF stays set afterwards. The
    // ASSERT inside leaves only this helper, not the calling test.
    void draw(const std::vector<ColourVertex>& vertices)
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        const UINT bytes = UINT(vertices.size() * sizeof(ColourVertex));
        ASSERT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kColourFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices.data(), bytes);
        vb->Unlock();
        device->SetFVF(kColourFvf);
        device->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(vertices.size() / 3)), D3D_OK);
        // Unbinds the stream so that the device keeps no reference and the Release below can free
        // the buffer.
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }

    // Clears the target to transparent black and the depth to 1, so that pixels no quad touched
    // compare equal to 0x000000.
    void clear() { device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0); }

    // Makes a 2x2 texture with one colour in all four texels, so neither the coordinates nor the
    // filter affects what a sampler reads. The fixture keeps the reference, which allows calls to
    // be nested directly in SetTexture.
    IDirect3DTexture9* solidTexture(D3DCOLOR colour)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        // Rows are stepped by the pitch in bytes, which may be larger than the two texels of a
        // row.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = colour;
        texture->UnlockRect(0);
        return keep(texture);
    }

    // Each entry stands for one reference that TearDown gives back.
    std::vector<IUnknown*> objects_;
};

TEST_F(Effect, DescriptionsFollowTheDeclarations)
{
    // Declares twelve parameters, among them scalars, matrices, an array, textures and samplers,
    // followed by two shader blocks. The blocks count as functions, not as parameters, which is
    // why the description below expects 12 and 2.
    ID3DXEffect* e = create("float scalar : Time;\nfloat3 vector3;\nfloat1x3 row : ROWVECTOR;\nfloat3x1 column;\n"
                            "float4x4 matrix;\nint counts[5];\nbool flag;\ntexture plain;\ntexture2D flatMap;\n"
                            "textureCUBE cube;\nsampler2D s2 : register(s3);\nsamplerCUBE sc : register(s4);\n"
                            "vertexshader vs { void main() {} }\npixelshader ps { void main() {} }\n"
                            "technique t { pass shaded { VertexShader = vs; PixelShader = ps; } pass fixed { } }\n");
    ASSERT_NE(e, nullptr);
    D3DXEFFECT_DESC ed{};
    ASSERT_EQ(e->GetDesc(&ed), D3D_OK);
    EXPECT_EQ(ed.Parameters, 12u);
    EXPECT_EQ(ed.Techniques, 1u);
    EXPECT_EQ(ed.Functions, 2u);
    // What GetParameterDesc should report for one parameter. A null semantic means that none may
    // be reported, elements is 0 for anything that is not an array, and bytes covers the whole
    // parameter, so int[5] takes 5 * 4 = 20.
    struct Expected {
        const char* name;
        const char* semantic;
        D3DXPARAMETER_CLASS cls;
        D3DXPARAMETER_TYPE type;
        UINT rows, columns, elements, bytes;
    };
    // In the order of declaration, because the loop uses the position as the parameter index.
    // float1x3 and float3x1 hold three floats like float3, yet they are reported as matrices, not
    // vectors. Textures and samplers have no rows or columns and take the size of one pointer.
    const Expected expected[] = {
        {"scalar", "Time", D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 0, 4},
        {"vector3", nullptr, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 3, 0, 12},
        {"row", "ROWVECTOR", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 1, 3, 0, 12},
        {"column", nullptr, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 3, 1, 0, 12},
        {"matrix", nullptr, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, 0, 64},
        {"counts", nullptr, D3DXPC_SCALAR, D3DXPT_INT, 1, 1, 5, 20},
        {"flag", nullptr, D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 0, 4},
        {"plain", nullptr, D3DXPC_OBJECT, D3DXPT_TEXTURE, 0, 0, 0, UINT(sizeof(void*))},
        {"flatMap", nullptr, D3DXPC_OBJECT, D3DXPT_TEXTURE2D, 0, 0, 0, UINT(sizeof(void*))},
        {"cube", nullptr, D3DXPC_OBJECT, D3DXPT_TEXTURECUBE, 0, 0, 0, UINT(sizeof(void*))},
        {"s2", nullptr, D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 0, 0, 0, UINT(sizeof(void*))},
        {"sc", nullptr, D3DXPC_OBJECT, D3DXPT_SAMPLERCUBE, 0, 0, 0, UINT(sizeof(void*))},
    };
    for (UINT i = 0; i < 12; ++i) {
        const Expected& x = expected[i];
        D3DXHANDLE h = e->GetParameter(nullptr, i);
        ASSERT_NE(h, nullptr) << x.name;
        // Looking a parameter up by name has to give the very handle that the index gave, since
        // handles are compared directly.
        EXPECT_EQ(e->GetParameterByName(nullptr, x.name), h) << x.name;
        D3DXPARAMETER_DESC d{};
        ASSERT_EQ(e->GetParameterDesc(h, &d), D3D_OK) << x.name;
        EXPECT_STREQ(d.Name, x.name);
        // A null has to be compared as a pointer, because EXPECT_STREQ would treat it as a string
        // that is missing rather than check the reported field itself.
        if (x.semantic)
            EXPECT_STREQ(d.Semantic, x.semantic) << x.name;
        else
            EXPECT_EQ(d.Semantic, nullptr) << x.name;
        EXPECT_EQ(d.Class, x.cls) << x.name;
        EXPECT_EQ(d.Type, x.type) << x.name;
        EXPECT_EQ(d.Rows, x.rows) << x.name;
        EXPECT_EQ(d.Columns, x.columns) << x.name;
        EXPECT_EQ(d.Elements, x.elements) << x.name;
        EXPECT_EQ(d.Bytes, x.bytes) << x.name;
    }
    // Index 12 is one past the last parameter and gives null.
    EXPECT_EQ(e->GetParameter(nullptr, 12), nullptr);
    // The semantic was declared as Time, so it is found regardless of case.
    EXPECT_EQ(e->GetParameterBySemantic(nullptr, "time"), e->GetParameter(nullptr, 0));
    // Array elements.
    D3DXHANDLE counts = e->GetParameterByName(nullptr, "counts");
    // Elements count from 0 and have handles of their own, and asking twice must return the same
    // one. Index 5 is one past the end of int[5] and gives null. An element describes itself as a
    // single int: no elements and 4 bytes.
    D3DXHANDLE third = e->GetParameterElement(counts, 2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(e->GetParameterElement(counts, 2), third);
    EXPECT_EQ(e->GetParameterElement(counts, 5), nullptr);
    D3DXPARAMETER_DESC d{};
    ASSERT_EQ(e->GetParameterDesc(third, &d), D3D_OK);
    EXPECT_EQ(d.Elements, 0u);
    EXPECT_EQ(d.Bytes, 4u);
    // Passes with and without a vertex shader.
    D3DXHANDLE t = e->GetTechnique(0);
    D3DXTECHNIQUE_DESC td{};
    ASSERT_EQ(e->GetTechniqueDesc(t, &td), D3D_OK);
    EXPECT_STREQ(td.Name, "t");
    EXPECT_EQ(td.Passes, 2u);
    D3DXPASS_DESC shaded{}, fixed{};
    ASSERT_EQ(e->GetPassDesc(e->GetPass(t, 0), &shaded), D3D_OK);
    ASSERT_EQ(e->GetPassDesc(e->GetPassByName(t, "fixed"), &fixed), D3D_OK);
    EXPECT_STREQ(shaded.Name, "shaded");
    EXPECT_NE(shaded.pVertexShaderFunction, nullptr);
    EXPECT_NE(shaded.pPixelShaderFunction, nullptr);
    // The empty pass must report null functions, so that a caller can tell a fixed-function pass
    // from a shader pass.
    EXPECT_EQ(fixed.pVertexShaderFunction, nullptr);
    EXPECT_EQ(fixed.pPixelShaderFunction, nullptr);
}

TEST_F(Effect, AnnotationsAreFoundInAnyCase)
{
    // Annotations on three kinds of owner: a parameter, a technique and a pass. The lookups below
    // spell the names in a different case from the declarations in several places.
    ID3DXEffect* e = create("texture noise : procedural_TX <string _function = \"noise\"; int _size[2] = {64, 32};"
                            " int _d3dFormat = 21; float Scale = 0.5;>;\n"
                            "technique t <string _pipe_maps = \"mainMap 0 detailMap 1\";> { pass p <bool Lit = true;> { } }\n");
    ASSERT_NE(e, nullptr);
    D3DXHANDLE noise = e->GetParameterByName(nullptr, "noise");
    LPCSTR text = nullptr;
    ASSERT_EQ(e->GetString(e->GetAnnotationByName(noise, "_FUNCTION"), &text), D3D_OK);
    EXPECT_STREQ(text, "noise");
    INT size[2] = {};
    // The array is read in one call, and the count matches its declared size of two.
    ASSERT_EQ(e->GetIntArray(e->GetAnnotationByName(noise, "_Size"), size, 2), D3D_OK);
    EXPECT_EQ(size[0], 64);
    EXPECT_EQ(size[1], 32);
    INT format = 0;
    ASSERT_EQ(e->GetInt(e->GetAnnotationByName(noise, "_d3dformat"), &format), D3D_OK);
    EXPECT_EQ(format, 21);
    FLOAT scale = 0;
    ASSERT_EQ(e->GetFloat(e->GetAnnotationByName(noise, "scale"), &scale), D3D_OK);
    EXPECT_FLOAT_EQ(scale, 0.5f);
    EXPECT_EQ(e->GetAnnotationByName(noise, "_missing"), nullptr);
    // The wrong type or size is refused.
    EXPECT_EQ(e->GetInt(e->GetAnnotationByName(noise, "_size"), &format), D3DERR_INVALIDCALL);
    // _d3dFormat is an int, so reading it as a string is refused rather than converted.
    EXPECT_EQ(e->GetString(e->GetAnnotationByName(noise, "_d3dFormat"), &text), D3DERR_INVALIDCALL);
    // Here the type does match, so the refusal can only come from the target being an annotation:
    // these can be read through the effect but not written.
    EXPECT_EQ(e->SetInt(e->GetAnnotationByName(noise, "_d3dFormat"), 1), D3DERR_INVALIDCALL);
    D3DXHANDLE t = e->GetTechnique(0);
    ASSERT_EQ(e->GetString(e->GetAnnotationByName(t, "_PIPE_MAPS"), &text), D3D_OK);
    EXPECT_STREQ(text, "mainMap 0 detailMap 1");
    // The index and the name lead to the same annotation handle, as they do for parameters.
    EXPECT_EQ(e->GetAnnotation(t, 0), e->GetAnnotationByName(t, "_pipe_maps"));
    BOOL lit = FALSE;
    ASSERT_EQ(e->GetBool(e->GetAnnotationByName(e->GetPass(t, 0), "lit"), &lit), D3D_OK);
    EXPECT_TRUE(lit);
    D3DXPARAMETER_DESC d{};
    ASSERT_EQ(e->GetParameterDesc(noise, &d), D3D_OK);
    // _function, _size, _d3dFormat and Scale: the array counts once, whatever its length.
    EXPECT_EQ(d.Annotations, 4u);
}

TEST_F(Effect, CreationReportsErrorsAndRefusesAnEmptyText)
{
    std::string errors;
    EXPECT_EQ(create("float a;\ntechnique t { pass p { Bogus = 1; } }\n", &errors), nullptr);
    // Lines and columns count from 1. The text before Bogus on the second line is 23 characters
    // long, so the error sits in column 24.
    EXPECT_EQ(errors, "(2,24): error: unknown state 'Bogus'\n");
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* messages = nullptr;
    const char text[] = "float a;";
    // A length of zero is treated as a bad call, not as a bad text: the result is
    // D3DERR_INVALIDCALL and no message buffer is made, whereas a text that fails to parse gives
    // D3DXERR_INVALIDDATA together with messages.
    EXPECT_EQ(D3DXCreateEffect(device, text, 0, nullptr, nullptr, 0, nullptr, &effect, &messages), D3DERR_INVALIDCALL);
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(messages, nullptr);
    // A terminating NUL may be counted.
    ASSERT_EQ(D3DXCreateEffect(device, text, sizeof(text), nullptr, nullptr, 0, nullptr, &effect, &messages), D3D_OK);
    // A compile without complaints leaves the message pointer null, so callers must test it before
    // reading.
    EXPECT_EQ(messages, nullptr);
    effect->Release();
    effect = nullptr;
    // The text has 7 characters, and the missing semicolon is reported in column 8, just behind
    // the last one.
    EXPECT_EQ(D3DXCreateEffect(device, "float a", 7, nullptr, nullptr, 0, nullptr, &effect, &messages), D3DXERR_INVALIDDATA);
    ASSERT_NE(messages, nullptr);
    EXPECT_STREQ(static_cast<const char*>(messages->GetBufferPointer()), "(1,8): error: expected ';' before the end of the text\n");
    messages->Release();
    StringInclude include;
    include.files["inc.fxh"] = "float b;\nfloat b;\n";
    EXPECT_EQ(create("#include \"inc.fxh\"\n", &errors, &include), nullptr);
    EXPECT_EQ(errors, "inc.fxh(2,7): error: 'b' is declared twice\n");
}

// Every demo effect compiles the same with a UTF-8 byte-order mark before
// it, as its own text or as an include.
TEST_F(Effect, DemoEffectsStartingWithAByteOrderMarkCompile)
{
    // The three bytes of the UTF-8 byte-order mark, put in front of each text below.
    const std::string mark = "\xEF\xBB\xBF";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(BRAK_DEMO_DATA_DIR))
        if (entry.is_regular_file() && entry.path().extension() == ".fx")
            files.push_back(entry.path());
    // The directory iterator gives no fixed order; sorting makes the run and its traces
    // repeatable.
    std::sort(files.begin(), files.end());
    // Guards against a wrong or empty data directory, where the loop below would pass without
    // checking anything.
    ASSERT_GE(files.size(), 13u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        // Binary mode keeps the bytes as they are on disk, without line-end translation.
        std::ifstream in(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(text.empty());
        ID3DXEffect* plain = create(text);
        ID3DXEffect* marked = create(mark + text);
        StringInclude include;
        // Here the mark stands at the start of the included text, so it turns up after the outer
        // text has already been opened.
        include.files["effect.fx"] = mark + text;
        ID3DXEffect* included = create("#include \"effect.fx\"\n", nullptr, &include);
        // One bad file does not end the test; the remaining ones are still compared.
        if (!plain || !marked || !included)
            continue; // create() has told why
        D3DXEFFECT_DESC want{}, got{}, viaInclude{};
        EXPECT_EQ(plain->GetDesc(&want), D3D_OK);
        EXPECT_EQ(marked->GetDesc(&got), D3D_OK);
        EXPECT_EQ(included->GetDesc(&viaInclude), D3D_OK);
        EXPECT_EQ(got.Parameters, want.Parameters);
        EXPECT_EQ(viaInclude.Parameters, want.Parameters);
        EXPECT_GT(want.Techniques, 0u);
        // The loop below addresses techniques of all three effects by one index, so it makes sense
        // only when their counts agree.
        if (got.Techniques != want.Techniques || viaInclude.Techniques != want.Techniques) {
            ADD_FAILURE() << "techniques: " << got.Techniques << " and " << viaInclude.Techniques << " for " << want.Techniques;
            continue;
        }
        for (UINT t = 0; t < want.Techniques; ++t) {
            // A demo technique is not required to be valid. What matters is that all three ways of
            // loading it give the same result code.
            const HRESULT valid = plain->ValidateTechnique(plain->GetTechnique(t));
            EXPECT_EQ(marked->ValidateTechnique(marked->GetTechnique(t)), valid) << "technique " << t;
            EXPECT_EQ(included->ValidateTechnique(included->GetTechnique(t)), valid) << "technique " << t;
        }
    }
}

// An include handler's own error (an exception) passes through unchanged.
TEST_F(Effect, AnIncludeHandlersExceptionPassesThrough)
{
    // Fails by throwing instead of returning an error code, so the test can see whether the
    // exception travels out of the compiler to the caller.
    struct ThrowingInclude : ID3DXInclude {
        HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID*, UINT*) override
        {
            // The handler receives the bare name, without the angle brackets, as the message
            // checked below shows.
            throw std::runtime_error(std::string("cannot find ") + name);
        }
        HRESULT Close(LPCVOID) override { return S_OK; }
    } include;
    const std::string text = "float a;\n#include <gone.fxh>\n";
    ID3DXEffect* effect = nullptr;
    try {
        D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, &include, 0, nullptr, &effect, nullptr);
        // Reached only if the call returned normally, which means that the exception was
        // swallowed.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot find gone.fxh");
    }
    // An exception must not leave a half-made effect in the output pointer.
    EXPECT_EQ(effect, nullptr);
}

TEST_F(Effect, SettersCheckTypeAndSizeAndWriteNothingOnError)
{
    // The parameters f, v and i start with distinct values, so a refused setter that still wrote
    // something would show up when they are read back.
    ID3DXEffect* e = create("float f = 2;\nfloat3 v = {1, 2, 3};\nfloat3x1 column;\nfloat4x4 m;\nint i[3] = {7, 8, 9};\n"
                            "texture tex;\nfloat2x3 wide;\n");
    ASSERT_NE(e, nullptr);
    D3DXHANDLE f = e->GetParameterByName(nullptr, "f"), v = e->GetParameterByName(nullptr, "v");
    D3DXHANDLE column = e->GetParameterByName(nullptr, "column"), m = e->GetParameterByName(nullptr, "m");
    D3DXHANDLE i = e->GetParameterByName(nullptr, "i"), tex = e->GetParameterByName(nullptr, "tex");
    D3DXHANDLE wide = e->GetParameterByName(nullptr, "wide");
    const D3DXMATRIX identity = translation(0, 0, 0);
    const D3DXVECTOR4 four(4, 5, 6, 7);
    const float many[20] = {};
    // Each call from here on breaks one rule and must be refused. v is a float3, so it takes
    // neither a matrix nor a single float, nor 4 floats, nor values of 16 or 6 bytes where it has
    // 12.
    EXPECT_EQ(e->SetMatrix(v, &identity), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetFloat(v, 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetVector(m, &four), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetTexture(f, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetFloatArray(v, many, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetValue(v, many, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetValue(v, many, 6), D3DERR_INVALIDCALL);
    // The buffer is large enough for four ints; the count alone is wrong, since i has three
    // elements.
    EXPECT_EQ(e->SetIntArray(i, reinterpret_cast<const INT*>(many), 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetString(f, "x"), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetFloat(reinterpret_cast<D3DXHANDLE>("f"), 1.0f), D3DERR_INVALIDCALL); // names are no handles
    // A null handle is refused as well, not taken to mean some default.
    EXPECT_EQ(e->SetFloat(nullptr, 1.0f), D3DERR_INVALIDCALL);
    D3DXVECTOR4 got;
    // Reading a float3 as a vector fills in the missing w with 0. The x and z values are still the
    // initial 1 and 3, which shows that the refused calls wrote nothing.
    ASSERT_EQ(e->GetVector(v, &got), D3D_OK);
    EXPECT_EQ(got.x, 1.0f);
    EXPECT_EQ(got.z, 3.0f);
    EXPECT_EQ(got.w, 0.0f);
    INT ints[3] = {};
    ASSERT_EQ(e->GetIntArray(i, ints, 3), D3D_OK);
    EXPECT_EQ(ints[2], 9);
    FLOAT value = 0;
    ASSERT_EQ(e->GetFloat(f, &value), D3D_OK);
    EXPECT_EQ(value, 2.0f);
    // What fits is written, converted to the parameter's type.
    EXPECT_EQ(e->SetInt(f, 5), D3D_OK);
    ASSERT_EQ(e->GetFloat(f, &value), D3D_OK);
    EXPECT_EQ(value, 5.0f);
    // A float3x1 accepts a vector although it is described as a matrix. It takes the first three
    // components, 4, 5 and 6, and drops the fourth.
    EXPECT_EQ(e->SetVector(column, &four), D3D_OK);
    ASSERT_EQ(e->GetVector(column, &got), D3D_OK);
    EXPECT_EQ(got.z, 6.0f);
    // Writing through an element handle changes that element only: {7, 8, 9} becomes {7, 42, 9}.
    EXPECT_EQ(e->SetInt(e->GetParameterElement(i, 1), 42), D3D_OK);
    ASSERT_EQ(e->GetIntArray(i, ints, 3), D3D_OK);
    EXPECT_EQ(ints[0], 7);
    EXPECT_EQ(ints[1], 42);
    // The source is always a full 4x4 matrix, but wide stores only two rows and three columns. _12
    // and _23 fall inside that and come back; _32 is in the third row, is dropped, and reads back
    // as 0.
    D3DXMATRIX w = translation(0, 0, 0);
    w._12 = 12;
    w._23 = 23;
    w._32 = 32; // outside 2x3
    EXPECT_EQ(e->SetMatrix(wide, &w), D3D_OK);
    D3DXMATRIX back;
    ASSERT_EQ(e->GetMatrix(wide, &back), D3D_OK);
    EXPECT_EQ(back._12, 12.0f);
    EXPECT_EQ(back._23, 23.0f);
    EXPECT_EQ(back._32, 0.0f);
    // The transpose is taken before the cut to 2x3: the 12 at _12 of the source lands at _21, and
    // _12 receives the source's _21, which is 0.
    EXPECT_EQ(e->SetMatrixTranspose(wide, &w), D3D_OK);
    ASSERT_EQ(e->GetMatrix(wide, &back), D3D_OK);
    EXPECT_EQ(back._21, 12.0f);
    EXPECT_EQ(back._12, 0.0f);
    IDirect3DTexture9* texture = solidTexture(0xFFFFFFFF);
    EXPECT_EQ(e->SetTexture(tex, texture), D3D_OK);
    IDirect3DBaseTexture9* stored = nullptr;
    ASSERT_EQ(e->GetTexture(tex, &stored), D3D_OK);
    EXPECT_EQ(stored, texture);
    // GetTexture hands out a reference of its own, which has to be given back here; the one held
    // by the fixture is separate.
    stored->Release();
    // The end of the range is exclusive. For int[3] the range 1 to 3 covers elements 1 and 2 and
    // is allowed, while an end of 4 goes past the array. A parameter that is not an array takes no
    // range at all.
    EXPECT_EQ(e->SetArrayRange(i, 1, 3), D3D_OK);
    EXPECT_EQ(e->SetArrayRange(i, 2, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(e->SetArrayRange(f, 0, 1), D3DERR_INVALIDCALL);
}

TEST_F(Effect, HandlesBelongToOneEffectAndAreNeverReused)
{
    // Both effects come from the same text, so any difference between their handles is due to the
    // effect they belong to, not to the declarations.
    ID3DXEffect* first = create("float a;\ntechnique t { pass p { } }\n");
    ASSERT_NE(first, nullptr);
    D3DXHANDLE a = first->GetParameterByName(nullptr, "a");
    D3DXHANDLE t = first->GetTechnique(0);
    ID3DXEffect* second = create("float a;\ntechnique t { pass p { } }\n");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->GetParameterByName(nullptr, "a"), a);
    // A foreign handle is refused even though second has a parameter with the same name and type.
    EXPECT_EQ(second->SetFloat(a, 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(second->SetTechnique(t), D3DERR_INVALIDCALL);
    EXPECT_EQ(first->SetFloat(a, 1.0f), D3D_OK);
    // A released effect's handles do not come back.
    objects_.pop_back();
    // The handles are collected while second is still alive; afterwards they are only compared,
    // not passed to any effect.
    std::vector<D3DXHANDLE> old = {second->GetParameterByName(nullptr, "a"), second->GetTechnique(0),
        second->GetPass(second->GetTechnique(0), 0)};
    // second was taken off objects_ above, so TearDown will not release it again.
    second->Release();
    // The allocator may give this effect the memory that second has just freed. Handles that were
    // plain addresses could then repeat, and a stale one would be accepted by the wrong effect.
    ID3DXEffect* third = create("float a;\ntechnique t { pass p { } }\n");
    ASSERT_NE(third, nullptr);
    for (D3DXHANDLE h : old) {
        EXPECT_NE(third->GetParameterByName(nullptr, "a"), h);
        EXPECT_NE(third->GetTechnique(0), h);
        EXPECT_NE(third->GetPass(third->GetTechnique(0), 0), h);
    }
}

TEST_F(Effect, ValidationCompilesAndLinksShaderPassesOnly)
{
    // Creation succeeds although one pixel shader uses an undeclared name; the fault comes to
    // light when the technique is validated.
    ID3DXEffect* e = create(kShaded);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ValidateTechnique(e->GetTechniqueByName("tinted")), D3D_OK);
    EXPECT_EQ(e->ValidateTechnique(e->GetTechniqueByName("broken")), E_FAIL);
    EXPECT_EQ(e->ValidateTechnique(e->GetTechniqueByName("fixed")), D3D_OK);
    D3DXHANDLE next = nullptr;
    // The search starts behind the given technique, so it moves from broken to fixed, which has no
    // shader that could fail.
    EXPECT_EQ(e->FindNextValidTechnique(e->GetTechniqueByName("broken"), &next), D3D_OK);
    EXPECT_EQ(next, e->GetTechniqueByName("fixed"));
    // Parameters in use: active uniforms, samplers and their textures, states.
    D3DXHANDLE tinted = e->GetTechniqueByName("tinted"), sampled = e->GetTechniqueByName("sampled");
    // tint is used by the pixel shader and worldViewProj by the vertex shader, so a parameter
    // counts when either stage of the pass uses it.
    EXPECT_TRUE(e->IsParameterUsed(e->GetParameterByName(nullptr, "tint"), tinted));
    EXPECT_TRUE(e->IsParameterUsed(e->GetParameterByName(nullptr, "worldViewProj"), tinted));
    EXPECT_FALSE(e->IsParameterUsed(e->GetParameterByName(nullptr, "palette"), tinted));
    EXPECT_FALSE(e->IsParameterUsed(e->GetParameterByName(nullptr, "unusedCount"), tinted));
    EXPECT_FALSE(e->IsParameterUsed(e->GetParameterByName(nullptr, "mainMap"), tinted));
    // mainMap never appears in the shader code. It counts because mainSampler, which the shader
    // reads, names it as its texture. pipeMap counts as a sampler in its own right.
    EXPECT_TRUE(e->IsParameterUsed(e->GetParameterByName(nullptr, "mainMap"), sampled));
    EXPECT_TRUE(e->IsParameterUsed(e->GetParameterByName(nullptr, "pipeMap"), sampled));
    // There are no shaders here: the parameters are used only as values of render and texture
    // states, one of them on stage 1.
    ID3DXEffect* states = create("float ref;\ntexture map;\ntechnique t { pass p { AlphaRef = <ref>; Texture[1] = <map>; } }\n");
    ASSERT_NE(states, nullptr);
    EXPECT_TRUE(states->IsParameterUsed(states->GetParameterByName(nullptr, "ref"), states->GetTechnique(0)));
    EXPECT_TRUE(states->IsParameterUsed(states->GetParameterByName(nullptr, "map"), states->GetTechnique(0)));
}

TEST_F(Effect, SamplerRegistersBeyondTheDeviceStagesFailValidation)
{
    // A new device with changed caps is needed. The count of zero proves that nothing holds on to
    // the old one, so no effect or texture may be created earlier in this test.
    ASSERT_EQ(device->Release(), 0u);
    device = nullptr;
    // The edit is installed before CreateDevice so that the new device reports it. With two stages
    // the valid registers are s0 and s1, which makes s1 the highest that passes and s2 the first
    // that fails.
    Brak::d3d9test::setCapsEdit([](D3DCAPS9& caps) { caps.MaxSimultaneousTextures = 2; });
    // Stores the new device in the fixture's own pointer, so the helpers and TearDown work on it.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device), D3D_OK);
    ID3DXEffect* e = create("sampler2D low : register(s1);\nsampler2D high : register(s2);\n"
                            "vertexshader vs { void main() { gl_Position = inPosition; } }\n"
                            "pixelshader lowPs { void main() { oColor = texture(low, vec2(0.5)); } }\n"
                            "pixelshader highPs { void main() { oColor = texture(high, vec2(0.5)); } }\n"
                            "technique ok { pass p { VertexShader = vs; PixelShader = lowPs; } }\n"
                            "technique tooHigh { pass p { VertexShader = vs; PixelShader = highPs; } }\n");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ValidateTechnique(e->GetTechniqueByName("ok")), D3D_OK);
    EXPECT_EQ(e->ValidateTechnique(e->GetTechniqueByName("tooHigh")), E_FAIL);
}

// The same quad through the fixed-function path with a world translation
// and through a shader pass with the translation in its matrix lands on the
// same pixels (a transposed matrix upload would not).
TEST_F(Effect, AShaderPassPlacesGeometryLikeTheFixedFunctionPath)
{
    // The same matrix serves as the world transform in the first half and as worldViewProj in the
    // second.
    const D3DXMATRIX moved = translation(0.25f, -0.5f, 0.0f);
    const auto geometry = quad(-0.5f, -0.25f, 0.25f, 0.5f, 0xFFFFFFFF);

    device->BeginScene();
    clear();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTransform(D3DTS_WORLD, &moved);
    draw(geometry);
    // Read back now, because the shader half clears and draws into the same target.
    const auto fixed = readBack();

    ID3DXEffect* e = create(kShaded);
    ASSERT_NE(e, nullptr);
    const D3DXMATRIX identity = translation(0, 0, 0);
    // The translation is taken out of the fixed-function state, so in the second half only the
    // shader's matrix can move the quad.
    device->SetTransform(D3DTS_WORLD, &identity);
    clear();
    ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName("tinted")), D3D_OK);
    // tint starts out red; white leaves the vertex colour unchanged, which the exact comparison
    // with the first image needs.
    const D3DXVECTOR4 white(1, 1, 1, 1);
    e->SetVector(e->GetParameterByName(nullptr, "tint"), &white);
    e->SetMatrix(e->GetParameterByName(nullptr, "worldViewProj"), &moved);
    UINT passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(passes, 1u);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    draw(geometry);
    e->EndPass();
    e->End();
    device->EndScene();
    const auto shaded = readBack();

    // Clip x -0.25..0.5, y -0.75..0: columns 24..47, rows 32..55.
    int lit = 0;
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x) {
            const std::uint32_t p = pixelAt(shaded, x, y);
            // A tolerance of 0: both paths must agree on every pixel, in colour as well as in
            // coverage.
            ASSERT_TRUE(colourNear(p, pixelAt(fixed, x, y), 0)) << x << "," << y;
            lit += (p & 0xFFFFFF) != 0;
        }
    EXPECT_EQ(lit, 24 * 24);
    // Two opposite corners of the square, each lit and with dark neighbours just outside: left and
    // above at (24, 32), right and below at (47, 55). This catches a shift by a single pixel that
    // would leave the lit count unchanged.
    EXPECT_TRUE(colourNear(pixelAt(shaded, 24, 32), 0xFFFFFF, 0));
    EXPECT_TRUE(colourNear(pixelAt(shaded, 47, 55), 0xFFFFFF, 0));
    EXPECT_TRUE(colourNear(pixelAt(shaded, 23, 32), 0x000000, 0));
    EXPECT_TRUE(colourNear(pixelAt(shaded, 48, 55), 0x000000, 0));
    EXPECT_TRUE(colourNear(pixelAt(shaded, 24, 31), 0x000000, 0));
    EXPECT_TRUE(colourNear(pixelAt(shaded, 47, 56), 0x000000, 0));
}

TEST_F(Effect, ValuesReachTheDrawOnlyThroughCommitChanges)
{
    ID3DXEffect* e = create(kShaded);
    ASSERT_NE(e, nullptr);
    const D3DXMATRIX identity = translation(0, 0, 0);
    D3DXHANDLE tint = e->GetParameterByName(nullptr, "tint");
    // Set before BeginPass, so the first draw already uses the identity matrix and the red tint
    // without a commit.
    e->SetMatrix(e->GetParameterByName(nullptr, "worldViewProj"), &identity);
    e->SetTechnique(e->GetTechniqueByName("tinted"));
    const D3DXVECTOR4 red(1, 0, 0, 1), green(0, 1, 0, 1);
    e->SetVector(tint, &red);
    device->BeginScene();
    clear();
    UINT passes = 0;
    e->Begin(&passes, 0);
    e->BeginPass(0);
    draw(quad(-1.0f, -1.0f, -0.5f, 1.0f, 0xFFFFFFFF)); // columns 0..15
    e->SetVector(tint, &green);
    draw(quad(-0.5f, -1.0f, 0.0f, 1.0f, 0xFFFFFFFF)); // 16..31: still red
    // BeginPass applied the red tint, and the SetVector above changed only the value stored in the
    // effect. This call hands it to the running pass, so the next strip is the first one in green.
    EXPECT_EQ(e->CommitChanges(), D3D_OK);
    draw(quad(0.0f, -1.0f, 0.5f, 1.0f, 0xFFFFFFFF)); // 32..47: green
    e->EndPass();
    e->End();
    device->EndScene();
    const auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 0, 0), 0xFF0000, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 31, 63), 0xFF0000, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 32, 0), 0x00FF00, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 47, 63), 0x00FF00, 0));
    // Column 48 lies to the right of the third strip and must be untouched.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 48, 0), 0x000000, 0));
}

TEST_F(Effect, ArrayRangeLimitsTheElementsUploaded)
{
    ID3DXEffect* e = create(kShaded);
    ASSERT_NE(e, nullptr);
    const D3DXMATRIX identity = translation(0, 0, 0);
    e->SetMatrix(e->GetParameterByName(nullptr, "worldViewProj"), &identity);
    D3DXHANDLE palette = e->GetParameterByName(nullptr, "palette");
    // Element 0 is the same in both arrays. The shader outputs palette[1], so the colour on screen
    // tells which version of element 1 was uploaded last.
    const D3DXVECTOR4 red[2] = {{0, 0, 0, 1}, {1, 0, 0, 1}}, green[2] = {{0, 0, 0, 1}, {0, 1, 0, 1}};
    // Two vectors for an array of four: fewer elements than declared are accepted.
    e->SetVectorArray(palette, red, 2);
    e->SetTechnique(e->GetTechniqueByName("palette"));
    device->BeginScene();
    clear();
    UINT passes = 0;
    e->Begin(&passes, 0);
    e->BeginPass(0);
    e->SetVectorArray(palette, green, 2);
    // The range covers element 0 only, so the commit leaves the red element 1 in the shader
    // although green is already stored in the effect.
    e->SetArrayRange(palette, 0, 1);
    e->CommitChanges();
    draw(quad(-1.0f, -1.0f, 0.0f, 1.0f, 0xFFFFFFFF)); // element 1 stays red
    // Now only element 1 is in range. The value is not set again, so the green that was held back
    // earlier must still be waiting for upload.
    e->SetArrayRange(palette, 1, 2);
    e->CommitChanges();
    draw(quad(0.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFF)); // now green
    e->EndPass();
    e->End();
    device->EndScene();
    const auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 0, 32), 0xFF0000, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 31, 32), 0xFF0000, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 32, 32), 0x00FF00, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 63, 32), 0x00FF00, 0));
}

TEST_F(Effect, EndRestoresWhatThePassesChanged)
{
    // The pass touches four kinds of device state: render states, a texture stage state, a sampler
    // state and a bound texture. Three of the settings go to stage 1, so a save that covered stage
    // 0 alone would be noticed.
    ID3DXEffect* e = create("texture map;\ntechnique t { pass p { CullMode = None; Lighting = FALSE; AlphaRef = 0x40;"
                            " ColorOp[1] = Add; Texture[1] = <map>; MinFilter[1] = Linear; } }\n");
    ASSERT_NE(e, nullptr);
    IDirect3DTexture9* before = solidTexture(0xFF0000FF);
    IDirect3DTexture9* map = solidTexture(0xFFFFFFFF);
    e->SetTexture(e->GetParameterByName(nullptr, "map"), map);
    // Twice: the second Begin saves the values in force then, not the first's.
    UINT passes = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The two rounds start with different cull modes and alpha references. If End put back the
        // values from the first round again, the second one would fail with D3DCULL_CW or 0x10.
        const DWORD cull = round == 0 ? D3DCULL_CW : D3DCULL_CCW;
        const DWORD alphaRef = round == 0 ? 0x10u : 0x20u;
        device->SetRenderState(D3DRS_CULLMODE, cull);
        device->SetRenderState(D3DRS_ALPHAREF, alphaRef);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE4X);
        device->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetTexture(1, before);
        ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(e->BeginPass(0), D3D_OK);
        DWORD value = 0;
        device->GetRenderState(D3DRS_CULLMODE, &value);
        EXPECT_EQ(value, DWORD(D3DCULL_NONE));
        device->GetRenderState(D3DRS_LIGHTING, &value);
        EXPECT_EQ(value, DWORD(FALSE));
        device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
        EXPECT_EQ(value, DWORD(D3DTOP_ADD));
        IDirect3DBaseTexture9* bound = nullptr;
        device->GetTexture(1, &bound);
        EXPECT_EQ(bound, map);
        // The device's GetTexture adds a reference, as usual in Direct3D, so each query in this
        // loop is paired with a Release.
        bound->Release();
        e->EndPass();
        ASSERT_EQ(e->End(), D3D_OK);
        device->GetRenderState(D3DRS_CULLMODE, &value);
        EXPECT_EQ(value, DWORD(cull));
        device->GetRenderState(D3DRS_LIGHTING, &value);
        // The test never sets lighting itself; TRUE is the Direct3D default that was in force
        // before the pass switched it off.
        EXPECT_EQ(value, DWORD(TRUE));
        device->GetRenderState(D3DRS_ALPHAREF, &value);
        EXPECT_EQ(value, alphaRef);
        device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
        EXPECT_EQ(value, DWORD(D3DTOP_MODULATE4X));
        device->GetSamplerState(1, D3DSAMP_MINFILTER, &value);
        EXPECT_EQ(value, DWORD(D3DTEXF_POINT));
        device->GetTexture(1, &bound);
        EXPECT_EQ(bound, before);
        bound->Release();
    }
    // Takes the test's texture off the stage, so the device does not go on holding it.
    device->SetTexture(1, nullptr);
}

TEST_F(Effect, TransformStatesAreSetByThePassAndRestoredByEnd)
{
    // The view matrix is written out as sixteen numbers row by row, so 3, 4, 0 form the
    // translation in the fourth row and arrive as _41 and _42. The projection is taken from a
    // parameter instead.
    ID3DXEffect* e = create("float4x4 proj;\ntechnique t { pass p { ViewTransform = {1, 0, 0, 0, 0, 1, 0, 0,"
                            " 0, 0, 1, 0, 3, 4, 0, 1}; ProjectionTransform = <proj>; } }\n");
    ASSERT_NE(e, nullptr);
    D3DMATRIX before{};
    // A diagonal of 2 is neither the identity nor anything the pass sets, so a reset to defaults
    // cannot be mistaken for a restore.
    before._11 = before._22 = before._33 = before._44 = 2.0f;
    device->SetTransform(D3DTS_VIEW, &before);
    device->SetTransform(D3DTS_PROJECTION, &before);
    D3DXMATRIX scale{};
    scale._11 = scale._22 = scale._33 = 0.5f;
    scale._44 = 1.0f;
    const D3DXHANDLE proj = e->GetParameterByName(nullptr, "proj");
    e->SetMatrix(proj, &scale);
    UINT passes = 0;
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    D3DMATRIX m{};
    device->GetTransform(D3DTS_VIEW, &m);
    EXPECT_EQ(m._11, 1.0f);
    EXPECT_EQ(m._41, 3.0f);
    EXPECT_EQ(m._42, 4.0f);
    EXPECT_EQ(m._44, 1.0f);
    device->GetTransform(D3DTS_PROJECTION, &m);
    EXPECT_EQ(m._11, 0.5f);
    // A parameter read again on commit.
    scale._11 = 0.25f;
    // Changes the parameter while the pass is active; the device must show the new 0.25 after the
    // commit, without another BeginPass.
    e->SetMatrix(proj, &scale);
    ASSERT_EQ(e->CommitChanges(), D3D_OK);
    device->GetTransform(D3DTS_PROJECTION, &m);
    EXPECT_EQ(m._11, 0.25f);
    e->EndPass();
    ASSERT_EQ(e->End(), D3D_OK);
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_VIEW, D3DTS_PROJECTION}) {
        device->GetTransform(t, &m);
        // Compares all sixteen elements at once, bit for bit, since End should put back the saved
        // matrix unchanged.
        EXPECT_EQ(std::memcmp(&m, &before, sizeof(m)), 0) << t;
    }
}

TEST_F(Effect, EndRestoresTheRenderAfterAShaderPass)
{
    ID3DXEffect* e = create(kShaded);
    ASSERT_NE(e, nullptr);
    const D3DXMATRIX identity = translation(0, 0, 0);
    e->SetMatrix(e->GetParameterByName(nullptr, "worldViewProj"), &identity);
    e->SetTechnique(e->GetTechniqueByName("tinted"));
    const D3DXVECTOR4 blue(0, 0, 1, 1);
    e->SetVector(e->GetParameterByName(nullptr, "tint"), &blue);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW); // culls the clockwise quads
    device->BeginScene();
    clear();
    UINT passes = 0;
    e->Begin(&passes, 0);
    e->BeginPass(0);
    draw(quad(-1.0f, -1.0f, 0.0f, 1.0f, 0xFFFFFFFF)); // drawn: the pass turns culling off
    e->EndPass();
    e->End();
    draw(quad(0.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFF)); // culled again, by the fixed-function path
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Drawn over the right half of the culled quad, columns 48 to 63. Columns 32 to 47 stay black
    // as proof that culling was back in force, and a pure green here shows that the blue tint and
    // its shader are no longer active.
    draw(quad(0.5f, -1.0f, 1.0f, 1.0f, 0xFF00FF00)); // the fixed-function colour, no tint
    device->EndScene();
    const auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 0, 0), 0x0000FF, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 31, 63), 0x0000FF, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 32, 0), 0x000000, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 47, 63), 0x000000, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 48, 0), 0x00FF00, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 63, 63), 0x00FF00, 0));
}

TEST_F(Effect, SamplersReadTheirTextureOrTheStageTexture)
{
    ID3DXEffect* e = create(kShaded);
    ASSERT_NE(e, nullptr);
    const D3DXMATRIX identity = translation(0, 0, 0);
    e->SetMatrix(e->GetParameterByName(nullptr, "worldViewProj"), &identity);
    // mainSampler names mainMap, so this texture reaches the shader through the effect and not
    // through a stage set by the test.
    e->SetTexture(e->GetParameterByName(nullptr, "mainMap"), solidTexture(0xFF800000));
    device->SetTexture(1, solidTexture(0xFF000080)); // a pipe map on stage 1
    e->SetTechnique(e->GetTechniqueByName("sampled"));
    device->BeginScene();
    clear();
    UINT passes = 0;
    e->Begin(&passes, 0);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    draw(quad(-1.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFF));
    e->EndPass();
    e->End();
    device->EndScene();
    const auto pixels = readBack();
    // The shader adds both samples: 0x800000 from mainMap and 0x000080 from stage 1 make 0x800080.
    // If either were missing, red or blue would be 0.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 0, 0), 0x800080, 1));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 63, 63), 0x800080, 1));
    IDirect3DBaseTexture9* stage0 = nullptr;
    device->GetTexture(0, &stage0);
    EXPECT_EQ(stage0, nullptr); // restored by End
    // The texture on stage 1 was bound by the test and not by the pass, so the test has to take it
    // off.
    device->SetTexture(1, nullptr);
}

// Vectors written 1xN or Nx1, a 2x4 matrix read as v * M, int vectors,
// bools and arrays, and opaque white for a vertex format without colours.
TEST_F(Effect, ParametersReachGlslWithTheirShapes)
{
    // The pixel shader splits the target at column 32 and puts a different value into each colour
    // channel, so six values can be checked with two pixels.
    ID3DXEffect* e = create("float1x3 row = {0.2, 0.4, 0.6};\nfloat3x1 column = {0.1, 0.3, 0.5};\nfloat2x4 wide;\n"
                            "int2 counts = {3, 5};\nbool on;\nfloat weights[3] = {0.1, 0.2, 0.8};\n"
                            "vertexshader vs { out vec4 colour; void main() { gl_Position = inPosition; colour = inDiffuse; } }\n"
                            "pixelshader shapes { in vec4 colour; void main() {\n"
                            "    vec4 w = vec2(0.0, 1.0) * wide;\n"
                            "    oColor = gl_FragCoord.x < 32.0 ? vec4(row.y, column.z, w.z, 1.0)\n"
                            "                                   : vec4(on ? float(counts.y) / 10.0 : 0.0, weights[2], colour.b, 1.0); } }\n"
                            "technique t { pass p { VertexShader = vs; PixelShader = shapes; CullMode = None; ZEnable = FALSE; } }\n");
    ASSERT_NE(e, nullptr);
    // The shader computes (0, 1) * wide, which picks out the second row, and then shows its z, the
    // 0.75 set below. A transposed upload would put some other element there.
    D3DXMATRIX wide = translation(0, 0, 0);
    wide._23 = 0.75f; // second row, third column
    ASSERT_EQ(e->SetMatrix(e->GetParameterByName(nullptr, "wide"), &wide), D3D_OK);
    ASSERT_EQ(e->SetBool(e->GetParameterByName(nullptr, "on"), TRUE), D3D_OK);
    // Positions only, without a colour, so inDiffuse has no data in the stream. draw() cannot be
    // used here because it always supplies coloured vertices.
    const float plain[6][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}};
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(plain), 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, plain, sizeof(plain));
    vb->Unlock();
    device->BeginScene();
    clear();
    UINT passes = 0;
    e->Begin(&passes, 0);
    e->BeginPass(0);
    device->SetFVF(D3DFVF_XYZ);
    // The stride is 12 bytes, three floats for each vertex.
    device->SetStreamSource(0, vb, 0, 12);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    device->SetStreamSource(0, nullptr, 0, 0);
    e->EndPass();
    e->End();
    device->EndScene();
    vb->Release();
    const auto pixels = readBack();
    // Left half: 0.4 * 255 = 102 (0x66), 0.5 * 255 = 127.5 (0x80 within the tolerance) and 0.75 *
    // 255 = 191.25 (0xBF).
    EXPECT_TRUE(colourNear(pixelAt(pixels, 0, 0), 0x6680BF, 1));
    // Right half: 5 / 10 gives 0x80 and also shows that the bool arrived as true, 0.8 * 255 = 204
    // (0xCC), and the blue of the absent vertex colour reads as full white, 0xFF.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 63, 63), 0x80CCFF, 1));
}

TEST_F(Effect, AlphaTestAppliesToShaderPasses)
{
    // The shader writes an alpha of 0.25, about 64 of 255, against a reference of 0x80 = 128.
    // Greater therefore rejects each pixel and Less accepts it; the second technique shows that
    // the quad is missing because of the test and not for another reason.
    ID3DXEffect* e = create("vertexshader vs { void main() { gl_Position = inPosition; } }\n"
                            "pixelshader ps { void main() { oColor = vec4(1.0, 1.0, 1.0, 0.25); } }\n"
                            "technique t { pass p { VertexShader = vs; PixelShader = ps; CullMode = None; ZEnable = FALSE;"
                            " AlphaTestEnable = TRUE; AlphaFunc = Greater; AlphaRef = 0x80; } }\n"
                            "technique kept { pass p { VertexShader = vs; PixelShader = ps; CullMode = None; ZEnable = FALSE;"
                            " AlphaTestEnable = TRUE; AlphaFunc = Less; AlphaRef = 0x80; } }\n");
    ASSERT_NE(e, nullptr);
    device->BeginScene();
    clear();
    UINT passes = 0;
    // No technique has been selected yet, so this runs the first one in the text.
    e->Begin(&passes, 0);
    e->BeginPass(0);
    draw(quad(-1.0f, -1.0f, 0.0f, 1.0f, 0xFFFFFFFF));
    e->EndPass();
    e->End();
    e->SetTechnique(e->GetTechniqueByName("kept"));
    e->Begin(&passes, 0);
    e->BeginPass(0);
    draw(quad(0.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFF));
    e->EndPass();
    e->End();
    device->EndScene();
    const auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 10, 10), 0x000000, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 50, 10), 0xFFFFFF, 0));
}

TEST_F(Effect, FixedFunctionPassesRunOnTheEmulationAndSurviveAReset)
{
    ID3DXEffect* e = create(kShaded);
    ASSERT_NE(e, nullptr);
    // Selected before the reset and not again afterwards, so the choice must survive it.
    e->SetTechnique(e->GetTechniqueByName("fixed"));
    // The order matters: the effect is told about the loss before Reset, and about the return only
    // once Reset has succeeded.
    ASSERT_EQ(e->OnLostDevice(), D3D_OK);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    ASSERT_EQ(e->OnResetDevice(), D3D_OK);
    device->BeginScene();
    clear();
    UINT passes = 0;
    e->Begin(&passes, 0);
    e->BeginPass(0);
    // The pass turns lighting off and selects the diffuse colour for stage 0, so the vertex colour
    // must come out exactly.
    draw(quad(-1.0f, -1.0f, 1.0f, 1.0f, 0xFF336699));
    e->EndPass();
    e->End();
    device->EndScene();
    const auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 0, 0), 0x336699, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 63, 63), 0x336699, 0));
}

// ---- texture shaders ----

class TextureShaders : public Effect {
protected:
    // Builds a texture shader in two steps, text to code and code to shader object, and keeps the
    // result for the test. A compile failure is recorded along with the compiler's messages and
    // gives null, so callers check the result first.
    ID3DXTextureShader* compile(const std::string& text, const char* function, ID3DXInclude* include = nullptr)
    {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCompileShader(text.data(), UINT(text.size()), nullptr, include, function, "tx_1_0", 0, &code,
            &errors, nullptr);
        EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors)
            errors->Release();
        if (!code)
            return nullptr;
        ID3DXTextureShader* shader = nullptr;
        EXPECT_EQ(D3DXCreateTextureShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
        // The shader is used long after this, so it must not depend on the code buffer.
        code->Release();
        return keep(shader);
    }
    // Creates a managed, lockable texture and keeps it for the test, so callers do not release it.
    IDirect3DTexture9* texture(UINT w, UINT h, D3DFORMAT format, UINT levels = 1)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        return keep(t);
    }
    // Copies one mip level into a tightly packed array, top row first, so that texel (x, y) is at
    // y * width + x. It copies four bytes per texel and is therefore suitable for 32-bit formats
    // only.
    static std::vector<std::uint32_t> texels(IDirect3DTexture9* t, UINT level = 0)
    {
        D3DSURFACE_DESC desc{};
        t->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(t->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // The rows are copied one by one because the locked pitch can be wider than Width * 4.
        std::vector<std::uint32_t> out(std::size_t(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&out[std::size_t(y) * desc.Width], static_cast<const BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch,
                desc.Width * 4);
        t->UnlockRect(level);
        return out;
    }
};

TEST_F(TextureShaders, EveryTexelGetsItsCentreTopRowFirst)
{
    StringInclude include;
    // The include stands inside the braces of the shader block, so the whole GLSL body comes from
    // the handler.
    include.files["uv.glsl"] = "void main() { oColor = vec4(texCoord, 0.0, 1.0); }\n";
    ID3DXTextureShader* shader = compile("float unrelated;\ntextureshader uv {\n#include \"uv.glsl\"\n}\n", "uv", &include);
    ASSERT_NE(shader, nullptr);
    // Width and height differ so that swapped axes would show, and there are two levels because
    // the fill has to cover each of them.
    IDirect3DTexture9* t = texture(8, 4, D3DFMT_A8R8G8B8, 2);
    ASSERT_EQ(D3DXFillTextureTX(t, shader), D3D_OK);
    const auto level0 = texels(t);
    auto channel = [](std::uint32_t p, int shift) { return int((p >> shift) & 0xFF); };
    // Texel (x, y) holds u = (x + 0.5) / 8 in red, v = (y + 0.5) / 4 in green.
    for (UINT y : {0u, 3u})
        for (UINT x : {0u, 7u}) {
            // Only the four corner texels are checked. For (7, 3) the red value is 7.5 / 8 * 255,
            // about 239, and the green is 3.5 / 4 * 255, about 223; a flipped image would exchange
            // the top and bottom values.
            const std::uint32_t p = level0[y * 8 + x];
            EXPECT_NEAR(channel(p, 16), (x + 0.5) / 8 * 255, 1.0) << x << "," << y;
            EXPECT_NEAR(channel(p, 8), (y + 0.5) / 4 * 255, 1.0) << x << "," << y;
            EXPECT_EQ(channel(p, 0), 0);
            EXPECT_EQ(channel(p, 24), 255);
        }
    const auto level1 = texels(t, 1); // 4x2
    // The second level has its own texel centres: u = 0.5 / 4 = 0.125 and v = 0.5 / 2 = 0.25.
    // Copying level 0 or reusing its size would give other values.
    EXPECT_NEAR(channel(level1[0], 16), 0.125 * 255, 1.0);
    EXPECT_NEAR(channel(level1[0], 8), 0.25 * 255, 1.0);
}

TEST_F(TextureShaders, ConstantsAndTexelSizeReachTheBody)
{
    // time is scaled so that its value can be read directly as the red byte, while texelSize goes
    // into green and blue.
    ID3DXTextureShader* shader = compile("textureshader animated {\n uniform int time;\n uniform float unused;\n"
                                         " void main() { oColor = vec4(float(time) / 255.0, texelSize * 4.0, 1.0); }\n}\n",
        "animated");
    ASSERT_NE(shader, nullptr);
    D3DXHANDLE time = shader->GetConstantByName(nullptr, "time");
    ASSERT_NE(time, nullptr);
    // A uniform that the body never uses is not listed, so callers must expect null even for a
    // declared name.
    EXPECT_EQ(shader->GetConstantByName(nullptr, "unused"), nullptr); // not active
    EXPECT_EQ(shader->SetFloat(nullptr, 1.0f), D3DERR_INVALIDCALL);
    // Not square, so the two parts of texelSize differ: 4 / 16 = 0.25 in green and 4 / 32 = 0.125
    // in blue.
    IDirect3DTexture9* t = texture(16, 32, D3DFMT_A8R8G8B8);
    ASSERT_EQ(shader->SetInt(time, 100), D3D_OK);
    ASSERT_EQ(D3DXFillTextureTX(t, shader), D3D_OK);
    const std::uint32_t first = texels(t)[0];
    EXPECT_EQ((first >> 16) & 0xFF, 100u);
    EXPECT_NEAR(double((first >> 8) & 0xFF), 4.0 / 16.0 * 255.0, 1.0);
    EXPECT_NEAR(double(first & 0xFF), 4.0 / 32.0 * 255.0, 1.0);
    // The constant can be changed between fills without compiling again; the new value is picked
    // up by the next fill.
    ASSERT_EQ(shader->SetInt(time, 200), D3D_OK);
    ASSERT_EQ(D3DXFillTextureTX(t, shader), D3D_OK);
    EXPECT_EQ((texels(t)[0] >> 16) & 0xFF, 200u);

    // The device draws into its own target and viewport again.
    D3DVIEWPORT9 viewport{16, 16, 32, 32, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // The fill happens in the middle of a scene and renders somewhere else, so it has to put the
    // device's target and viewport back before the next draw.
    ASSERT_EQ(D3DXFillTextureTX(t, shader), D3D_OK);
    draw(quad(-1.0f, -1.0f, 1.0f, 1.0f, 0xFF00FF00));
    device->EndScene();
    const auto pixels = readBack();
    // The quad covers all of clip space, so it fills exactly the viewport, pixels 16 to 47 in both
    // directions. The neighbours at 15 and 48 would be green if the viewport had been lost.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 16, 16), 0x00FF00, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 47, 47), 0x00FF00, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 15, 16), 0x000000, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 48, 47), 0x000000, 0));
}

TEST_F(TextureShaders, FillsTheListedFormatsOnly)
{
    // An alpha of 0 next to full red and blue shows whether each format stores or ignores the
    // alpha.
    ID3DXTextureShader* shader = compile("textureshader solid { void main() { oColor = vec4(1.0, 0.0, 1.0, 0.0); } }\n",
        "solid");
    ASSERT_NE(shader, nullptr);
    // expected is the raw texel as it lies in memory, read as a little-endian number of the given
    // number of bytes.
    struct Case {
        D3DFORMAT format;
        UINT bytes;
        std::uint32_t expected;
    };
    // Full red and blue without green gives, for R5G6B5, 31 << 11 plus 31 = 0xF81F. For A4R4G4B4
    // the four digits are alpha 0, red F, green 0 and blue F. A8 keeps only the alpha, which is 0.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 4, 0x00FF00FF},
        {D3DFMT_X8R8G8B8, 4, 0xFFFF00FF},
        {D3DFMT_R5G6B5, 2, 0xF81F},
        {D3DFMT_A4R4G4B4, 2, 0x0F0F},
        {D3DFMT_A8, 1, 0x00},
        {D3DFMT_L8, 1, 0x4A}, // 0.2126 + 0.0722 of 255
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* t = texture(4, 4, c.format);
        ASSERT_EQ(D3DXFillTextureTX(t, shader), D3D_OK) << c.format;
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::uint32_t value = 0;
        // Reads the last texel, (3, 3), which is right only if the whole surface was filled with
        // the correct row pitch. value starts at zero, so the bytes that narrow formats do not
        // supply stay zero.
        std::memcpy(&value, static_cast<const BYTE*>(locked.pBits) + 3 * locked.Pitch + 3 * c.bytes, c.bytes);
        t->UnlockRect(0);
        // The top byte of X8R8G8B8 has no defined content, so it is forced to the expected FF
        // before the comparison.
        if (c.format == D3DFMT_X8R8G8B8)
            value |= 0xFF000000u;
        EXPECT_NEAR(double(value), double(c.expected), c.format == D3DFMT_L8 ? 1.0 : 0.0) << c.format;
    }
    // A format outside the list is refused, and so is a null texture, both with the same error
    // code.
    IDirect3DTexture9* v8u8 = texture(4, 4, D3DFMT_V8U8);
    EXPECT_EQ(D3DXFillTextureTX(v8u8, shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXFillTextureTX(nullptr, shader), D3DERR_INVALIDCALL);
}

TEST_F(TextureShaders, CompileErrors)
{
    // The faulty function stands on the second line, which the message check below relies on.
    const std::string text = "textureshader good { void main() { oColor = vec4(1.0); } }\n"
                             "textureshader bad { void main() { oColor = missing; } }\n"
                             "pixelshader ps { void main() { oColor = vec4(1.0); } }\n";
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // An unsupported profile is a bad call even though the function itself is fine, and no code
    // comes back.
    EXPECT_EQ(D3DXCompileShader(text.data(), UINT(text.size()), nullptr, nullptr, "good", "ps_2_0", 0, &code, &errors, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(code, nullptr);
    // Three different reasons for the same result: bad has a faulty body, ps is a pixel shader and
    // not a texture shader, and absent does not exist.
    for (const char* function : {"bad", "ps", "absent"}) {
        EXPECT_EQ(D3DXCompileShader(text.data(), UINT(text.size()), nullptr, nullptr, function, "tx_1_0", 0, &code, &errors,
                      nullptr),
            D3DXERR_INVALIDDATA)
            << function;
        EXPECT_EQ(code, nullptr);
        ASSERT_NE(errors, nullptr) << function;
        const std::string message = static_cast<const char*>(errors->GetBufferPointer());
        EXPECT_FALSE(message.empty()) << function;
        if (std::string(function) == "bad") { // GLSL messages count the effect's lines
            EXPECT_NE(message.find(":2("), std::string::npos) << message;
        }
        // Released and set to null in each round, so the check in the next one cannot be satisfied
        // by an old buffer.
        errors->Release();
        errors = nullptr;
    }
    ID3DXConstantTable* table = nullptr;
    const std::string timed = "textureshader t { uniform int time; void main() { oColor = vec4(float(time)); } }";
    // Null is accepted for the messages, and the constant table can be requested in the same call
    // as the code.
    ASSERT_EQ(D3DXCompileShader(timed.data(), UINT(timed.size()), nullptr, nullptr, "t", "tx_1_0", 0, &code, nullptr, &table),
        D3D_OK);
    ASSERT_NE(table, nullptr);
    D3DXCONSTANT_DESC desc{};
    UINT count = 1;
    // count goes in as the number of descriptions that desc has room for, here one.
    ASSERT_EQ(table->GetConstantDesc(table->GetConstantByName(nullptr, "time"), &desc, &count), D3D_OK);
    EXPECT_STREQ(desc.Name, "time");
    EXPECT_EQ(desc.Type, D3DXPT_INT);
    table->Release();
    code->Release();
    ID3DXTextureShader* shader = nullptr;
    // Data that did not come from the compiler must be recognised and refused, leaving the output
    // pointer null.
    const DWORD garbage[4] = {1, 2, 3, 4};
    EXPECT_EQ(D3DXCreateTextureShader(garbage, &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
}

} // namespace

// A float4 given to a colour state is packed as A8R8G8B8: each channel
// clamped to 0..1, times 255, rounded half to even. A scalar still passes
// its first value.
TEST_F(Effect, AFloat4GivenToAColourStateIsPackedAsARGB)
{
    // One state takes a float4 and the other an int, so both conversions run in the same pass.
    ID3DXEffect* e = create("float4 color = {1, 1, 1, 1};\nint ref = 2;\n"
                            "technique t { pass p { TextureFactor = <color>; AmbientMaterialSource = <ref>; } }\n");
    ASSERT_NE(e, nullptr);
    // The input is in the order red, green, blue, alpha, while the packed value has alpha in the
    // top byte. (1, 0.5, 0, 0.25) thus becomes 40 FF 80 00.
    struct Case {
        D3DXVECTOR4 rgba;
        DWORD packed;
    };
    // The halves tell the rounding modes apart: 0.5 goes down to 0 and 2.5 down to 2, but 1.5 goes
    // up to 2. Plain rounding up would give 1 and 3 for the first two.
    const Case cases[] = {
        {{1, 1, 1, 1}, 0xFFFFFFFFu},
        {{1, 0.5f, 0, 0.25f}, 0x40FF8000u}, // 127.5 -> 128, 63.75 -> 64
        {{2, -1, 0.5f / 255, 1.5f / 255}, 0x02FF0000u}, // clamped; 0.5 -> 0, 1.5 -> 2
        {{2.5f / 255, 0, 0, 0.5f}, 0x80020000u},
    };
    const D3DXHANDLE colour = e->GetParameterByName(nullptr, "color");
    for (const Case& c : cases) {
        ASSERT_EQ(e->SetVector(colour, &c.rgba), D3D_OK);
        UINT passes = 0;
        // Each case runs a full Begin and End, so the state is packed afresh from the parameter's
        // current value.
        ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(e->BeginPass(0), D3D_OK);
        DWORD value = 0;
        device->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
        EXPECT_EQ(value, c.packed) << c.rgba.x << " " << c.rgba.y << " " << c.rgba.z << " " << c.rgba.w;
        // The int parameter reaches its state as the plain number 2, with no colour packing.
        device->GetRenderState(D3DRS_AMBIENTMATERIALSOURCE, &value);
        EXPECT_EQ(value, 2u);
        e->EndPass();
        e->End();
    }
}
