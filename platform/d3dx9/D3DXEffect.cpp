// ID3DXEffect on the device's GL context.
//
// - D3DXCreateEffect preprocesses and parses (no GL); programs are built by
//   ValidateTechnique (or the first Begin/BeginPass that needs them) and
//   kept for the effect's life, across device resets.
// - Values live on the CPU. BeginPass makes the pass's program the device's
//   drawing program and uploads every parameter; CommitChanges uploads the
//   parameters changed since, and re-applies the pass's <param> states.
// - GLSL bodies get the parameters as uniforms, the vertex inputs (vertex
//   stage) or oColor (pixel stage). main() is wrapped: the vertex stage adds
//   the device's half-pixel shift, the pixel stage the alpha test.
#include "platform/d3dx9/D3DXEffect.h"

#include "platform/d3dx9/EffectGl.h"
#include "platform/d3dx9/EffectParser.h"
#include "platform/d3dx9/EffectPreprocessor.h"
#include "platform/win32/System.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Brak::d3dx9 {

using d3d9::ComRef;
using d3d9::RefCounted;

namespace {

// Backs the buffers this file hands out. The size is fixed at construction and the bytes start as
// zero, so the pointer from GetBufferPointer stays the same for the object's life.
class Buffer final : public RefCounted<ID3DXBuffer> {
public:
    explicit Buffer(DWORD size) : bytes_(size) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    LPVOID GetBufferPointer() override { return bytes_.data(); }
    DWORD GetBufferSize() override { return DWORD(bytes_.size()); }

private:
    std::vector<BYTE> bytes_;
};

constexpr const char* kCreator = "Brak effect compiler";

// States that hold a colour (A8R8G8B8): a float4 parameter given to one is
// packed, not read as a number.
bool colourState(const fx::Assignment& a)
{
    // The same state number can mean different things in different targets, so the target is
    // tested before the number. stateValue asks this when a state is fed from a float parameter of
    // four values.
    switch (a.target) {
    case fx::Target::RenderState:
        return a.state == D3DRS_TEXTUREFACTOR || a.state == D3DRS_FOGCOLOR || a.state == D3DRS_AMBIENT;
    case fx::Target::SamplerState: return a.state == D3DSAMP_BORDERCOLOR;
    default: return false;
    }
}

// (r, g, b, a) float bits as A8R8G8B8: each channel clamped to 0..1, times
// 255, rounded half to even; not a number gives 0.
DWORD packColour(const DWORD* rgba)
{
    // Worked example: (1.0, 0.5, 0.0, 1.0) gives R = 255, G = 127.5 rounded to the even 128, B = 0
    // and A = 255, which packs as 0xFFFF8000.
    auto channel = [](DWORD bits) {
        const float f = bitsFloat(bits);
        // The negated comparison also catches NaN, for which f > 0 is false. Testing f <= 0
        // instead would let NaN through to the DWORD conversion, which is undefined for it.
        if (!(f > 0.0f))
            return DWORD(0);
        return DWORD(std::nearbyint(std::min(f, 1.0f) * 255.0f));
    };
    return (channel(rgba[3]) << 24) | (channel(rgba[0]) << 16) | (channel(rgba[1]) << 8) | channel(rgba[2]);
}

// Fixed locations keep the linker from choosing them, so an input has the same attribute number in
// every program, whichever inputs a body reads. programFor pastes this text right after the
// #version line.
const char* const kVertexInputs = "layout(location = 0) in vec4 inPosition;\n"
                                  "layout(location = 1) in vec3 inNormal;\n"
                                  "layout(location = 2) in vec4 inDiffuse;\n"
                                  "layout(location = 3) in vec4 inSpecular;\n"
                                  "layout(location = 4) in vec4 inTexCoord0;\n"
                                  "layout(location = 5) in vec4 inTexCoord1;\n"
                                  "layout(location = 6) in vec4 inTexCoord2;\n"
                                  "layout(location = 7) in vec4 inTexCoord3;\n"
                                  "layout(location = 8) in vec4 inTexCoord4;\n"
                                  "layout(location = 9) in vec4 inTexCoord5;\n"
                                  "layout(location = 10) in vec4 inTexCoord6;\n"
                                  "layout(location = 11) in vec4 inTexCoord7;\n"
                                  "layout(location = 12) in vec4 inBlendWeights;\n"
                                  "layout(location = 13) in vec4 inBlendIndices;\n";

// One parsed effect and its run-time state. The parse result in fx_ is const, so names,
// annotations and indices taken from it stay valid while the effect lives; everything that changes
// sits beside it, in values_, programs_ and the pass state. Calls must nest as Begin, BeginPass,
// EndPass, End, and a call out of turn gets D3DERR_INVALIDCALL.
class Effect final : public RefCounted<ID3DXEffect> {
public:
    // By the time the body runs, the argument has been moved into fx_, so the body must read fx_
    // and not the argument.
    Effect(d3d9::Device* device, fx::Effect&& fx) : device_(device), deviceRef_(device), fx_(std::move(fx))
    {
        // values_ runs parallel to fx_.parameters: one index serves both, as it does for
        // Program::locations.
        values_.resize(fx_.parameters.size());
        for (std::size_t p = 0; p < fx_.parameters.size(); ++p) {
            const fx::Parameter& par = fx_.parameters[p];
            Value& v = values_[p];
            if (par.numeric()) {
                // The initial values may be shorter than the parameter; the resize fills the rest
                // with zero bits, which read as 0, false or 0.0f. An array of two float4x4 ends
                // with 2 * 16 = 32 values. upload and the getters rely on this full length.
                v.data = par.initial;
                v.data.resize(std::size_t(par.valuesPerElement()) * par.count(), 0);
            }
            // The range starts as the whole parameter, so everything is uploaded until
            // SetArrayRange narrows it.
            v.rangeEnd = par.count();
        }
        // Static handles: parameters, techniques, passes, then annotations.
        auto add = [this](Target t) {
            targets_.push_back(t);
            return targets_.size() - 1;
        };
        // Parameters must come first: GetParameter and the lookups by name and semantic pass a
        // parameter index straight to handle(), which works only while target index and parameter
        // index are equal.
        for (std::size_t p = 0; p < fx_.parameters.size(); ++p)
            add({Kind::Parameter, int(p), -1, -1, -1, nullptr});
        for (std::size_t t = 0; t < fx_.techniques.size(); ++t)
            techniqueIndex_.push_back(add({Kind::Technique, -1, -1, int(t), -1, nullptr}));
        // Passes follow all the techniques, so a pass's target index cannot be worked out from its
        // technique's. passIndex_ records it, by technique and then by pass.
        for (std::size_t t = 0; t < fx_.techniques.size(); ++t) {
            passIndex_.emplace_back();
            for (std::size_t i = 0; i < fx_.techniques[t].passes.size(); ++i)
                passIndex_[t].push_back(add({Kind::Pass, -1, -1, int(t), int(i), nullptr}));
        }
        // n is taken before the loop because add() lengthens targets_. Annotations themselves are
        // not visited, so annotationsOf gives no null here.
        for (std::size_t i = 0, n = targets_.size(); i < n; ++i) {
            // A copy, not a reference: add() below can reallocate targets_ and would leave a
            // reference dangling.
            const Target owner = targets_[i];
            auto& annotations = *annotationsOf(owner);
            // Recorded before the annotations are added, so an owner's annotation i sits at this
            // index plus i. An owner with none gets an entry too, but the getters check the list
            // size before using it.
            annotationIndex_[i] = targets_.size();
            for (const fx::Annotation& a : annotations)
                add({Kind::Annotation, -1, -1, -1, -1, &a});
        }
        // A handle is a number, base_ plus the target index, dressed as a pointer; there is
        // nothing to read behind it. One handle is still asked for when the effect has no targets.
        base_ = reinterpret_cast<std::uintptr_t>(fx::newHandles(std::max<std::size_t>(targets_.size(), 1)));
        // One DWORD per shader block for GetPassDesc to point at, with the block index in the low
        // bits: block 3 gives 0xFFFE0003. The vector must not grow after this, or pointers already
        // handed out would dangle.
        for (std::size_t b = 0; b < fx_.blocks.size(); ++b)
            blockTokens_.push_back(DWORD(0xFFFE0000u | b));
    }
    ~Effect() override
    {
        // The device keeps a pointer to a program's gl member, which dies with programs_. If it
        // points at one of this effect's programs it is reset first, so that later draws do not
        // follow a dead pointer.
        if (device_->shaderProgram())
            for (auto& [key, program] : programs_)
                if (device_->shaderProgram() == &program->gl)
                    device_->setShaderProgram(nullptr);
        // An entry whose build failed is in the map as well but has no GL name to delete.
        for (auto& [key, program] : programs_)
            if (program->gl.program)
                gl::DeleteProgram(program->gl.program);
        // device_ can still be used here because deviceRef_ gives up its reference only when the
        // members are destroyed, after this body.
        device_->useShaderProgram(0);
    }

    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }

    // ---- descriptions ----

    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        desc->Creator = kCreator;
        desc->Parameters = UINT(fx_.parameters.size());
        desc->Techniques = UINT(fx_.techniques.size());
        desc->Functions = UINT(fx_.blocks.size());
        return D3D_OK;
    }
    // Describes a parameter, one array element or an annotation. The strings returned point into
    // fx_ and live as long as the effect. For a float4 array of 8, the parameter's handle reports
    // 8 elements and 4 * 8 * 4 = 128 bytes, while the handle of one element reports 0 elements and
    // 16 bytes.
    HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) override
    {
        const Target* t = find(handle);
        if (!desc || !t)
            return D3DERR_INVALIDCALL;
        *desc = D3DXPARAMETER_DESC{};
        if (t->kind == Kind::Annotation) {
            const fx::Annotation& a = *t->annotation;
            desc->Name = a.name.c_str();
            desc->Class = a.type == D3DXPT_STRING ? D3DXPC_OBJECT : D3DXPC_SCALAR;
            desc->Type = a.type;
            desc->Rows = desc->Columns = 1;
            desc->Elements = a.elements;
            // A string's size is that of a pointer, because GetValue copies out the address of the
            // text and not its characters.
            desc->Bytes = a.type == D3DXPT_STRING ? UINT(sizeof(LPCSTR)) : UINT(a.values.size() * 4);
            return D3D_OK;
        }
        if (t->kind != Kind::Parameter && t->kind != Kind::Element)
            return D3DERR_INVALIDCALL;
        const fx::Parameter& p = fx_.parameters[std::size_t(t->parameter)];
        desc->Name = p.name.c_str();
        desc->Semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
        desc->Class = p.cls;
        desc->Type = p.type;
        desc->Rows = p.numeric() ? p.rows : 0;
        desc->Columns = p.numeric() ? p.columns : 0;
        desc->Elements = t->kind == Kind::Element ? 0 : p.elements;
        desc->Annotations = t->kind == Kind::Element ? 0 : UINT(p.annotations.size());
        const UINT count = t->kind == Kind::Element ? 1 : p.count();
        desc->Bytes = p.numeric() ? p.valuesPerElement() * count * 4 : UINT(sizeof(void*)) * count;
        return D3D_OK;
    }
    HRESULT GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) override
    {
        const Target* t = find(handle);
        if (!desc || !t || t->kind != Kind::Technique)
            return D3DERR_INVALIDCALL;
        const fx::Technique& tech = fx_.techniques[std::size_t(t->technique)];
        desc->Name = tech.name.c_str();
        desc->Passes = UINT(tech.passes.size());
        desc->Annotations = UINT(tech.annotations.size());
        return D3D_OK;
    }
    HRESULT GetPassDesc(D3DXHANDLE handle, D3DXPASS_DESC* desc) override
    {
        const Target* t = find(handle);
        if (!desc || !t || t->kind != Kind::Pass)
            return D3DERR_INVALIDCALL;
        const fx::Pass& pass = fx_.techniques[std::size_t(t->technique)].passes[std::size_t(t->pass)];
        desc->Name = pass.name.c_str();
        desc->Annotations = UINT(pass.annotations.size());
        // The block indices may be followed only in a pass that has shaders; other passes report
        // null functions.
        desc->pVertexShaderFunction = pass.shaders() ? &blockTokens_[std::size_t(pass.vertexShader)] : nullptr;
        desc->pPixelShaderFunction = pass.shaders() ? &blockTokens_[std::size_t(pass.pixelShader)] : nullptr;
        return D3D_OK;
    }

    // ---- handles ----

    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override
    {
        // A parent must be a parameter, and its children are its array elements. Without a parent
        // the index counts the effect's parameters.
        if (parent) {
            const Target* t = find(parent);
            if (!t || t->kind != Kind::Parameter)
                return nullptr;
            return GetParameterElement(parent, index);
        }
        return index < fx_.parameters.size() ? handle(index) : nullptr;
    }
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override
    {
        if (parent || !name)
            return nullptr;
        // Names are compared exactly and the first match wins. Semantics and annotation names go
        // through fx::sameName instead.
        for (std::size_t p = 0; p < fx_.parameters.size(); ++p)
            if (fx_.parameters[p].name == name)
                return handle(p);
        return nullptr;
    }
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override
    {
        if (parent || !semantic)
            return nullptr;
        // Parameters without a semantic are skipped, so searching for an empty string does not
        // find them.
        for (std::size_t p = 0; p < fx_.parameters.size(); ++p)
            if (!fx_.parameters[p].semantic.empty() && fx::sameName(fx_.parameters[p].semantic, semantic))
                return handle(p);
        return nullptr;
    }
    // Element handles are made on first request, since a large array would otherwise need many
    // targets that may go unused. They lie outside the static range at base_, so find() looks them
    // up in lazy_.
    D3DXHANDLE GetParameterElement(D3DXHANDLE parameter, UINT index) override
    {
        const Target* t = find(parameter);
        if (!t || t->kind != Kind::Parameter)
            return nullptr;
        const fx::Parameter& p = fx_.parameters[std::size_t(t->parameter)];
        // elements is 0 for a parameter that is not an array, so every index fails here for it.
        if (index >= p.elements)
            return nullptr;
        const auto key = std::make_pair(t->parameter, int(index));
        // The same element must give the same handle each time; without this lookup, repeated
        // calls would keep adding entries to lazy_.
        auto it = elementHandles_.find(key);
        if (it != elementHandles_.end())
            return it->second;
        const D3DXHANDLE h = fx::newHandles(1);
        lazy_[reinterpret_cast<std::uintptr_t>(h)] = {Kind::Element, key.first, key.second, -1, -1, nullptr};
        elementHandles_[key] = h;
        return h;
    }
    D3DXHANDLE GetTechnique(UINT index) override
    {
        return index < fx_.techniques.size() ? handle(techniqueIndex_[index]) : nullptr;
    }
    D3DXHANDLE GetTechniqueByName(LPCSTR name) override
    {
        if (!name)
            return nullptr;
        for (std::size_t t = 0; t < fx_.techniques.size(); ++t)
            if (fx_.techniques[t].name == name)
                return handle(techniqueIndex_[t]);
        return nullptr;
    }
    D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) override
    {
        const Target* t = find(technique);
        if (!t || t->kind != Kind::Technique || index >= passIndex_[std::size_t(t->technique)].size())
            return nullptr;
        return handle(passIndex_[std::size_t(t->technique)][index]);
    }
    D3DXHANDLE GetPassByName(D3DXHANDLE technique, LPCSTR name) override
    {
        const Target* t = find(technique);
        if (!t || t->kind != Kind::Technique || !name)
            return nullptr;
        const auto& passes = fx_.techniques[std::size_t(t->technique)].passes;
        for (std::size_t i = 0; i < passes.size(); ++i)
            if (passes[i].name == name)
                return handle(passIndex_[std::size_t(t->technique)][i]);
        return nullptr;
    }
    // indexOf is valid here because annotationsOf gives a list only for parameters, techniques and
    // passes, whose handles all lie in the static range. Element and annotation handles get null
    // before reaching it.
    D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index) override
    {
        const Target* t = find(object);
        const std::vector<fx::Annotation>* list = t ? annotationsOf(*t) : nullptr;
        if (!list || index >= list->size())
            return nullptr;
        return handle(annotationIndex_[indexOf(object)] + index);
    }
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, LPCSTR name) override
    {
        const Target* t = find(object);
        const std::vector<fx::Annotation>* list = t ? annotationsOf(*t) : nullptr;
        if (!list || !name)
            return nullptr;
        for (std::size_t i = 0; i < list->size(); ++i)
            if (fx::sameName((*list)[i].name, name))
                return handle(annotationIndex_[indexOf(object)] + i);
        return nullptr;
    }

    // ---- values ----

    HRESULT SetValue(D3DXHANDLE h, LPCVOID data, UINT bytes) override
    {
        // SetValue copies raw 32-bit values without converting them, so the caller's data must
        // already be in the parameter's type. It may be shorter than the parameter: 8 bytes into a
        // float4 change x and y and leave z and w.
        View v;
        if (!data || !writable(h, v))
            return D3DERR_INVALIDCALL;
        const fx::Parameter& p = fx_.parameters[std::size_t(v.parameter)];
        // For a texture, data is the address of an interface pointer and bytes is that pointer's
        // size. The pointer is copied out with memcpy, so data need not be aligned, and SetTexture
        // does the rest.
        if (p.texture()) {
            if (bytes != sizeof(IDirect3DBaseTexture9*) || v.element >= 0)
                return D3DERR_INVALIDCALL;
            IDirect3DBaseTexture9* texture;
            std::memcpy(&texture, data, sizeof(texture));
            return SetTexture(h, texture);
        }
        if (!p.numeric() || bytes == 0 || bytes % 4 || bytes / 4 > v.total)
            return D3DERR_INVALIDCALL;
        std::vector<DWORD> values(bytes / 4);
        std::memcpy(values.data(), data, bytes);
        // Any nonzero BOOL is stored as 1, so reading it back as a number gives 1 and not the
        // caller's bits.
        if (p.type == D3DXPT_BOOL)
            for (DWORD& b : values)
                b = b ? 1 : 0;
        store(v, values);
        return D3D_OK;
    }
    HRESULT GetValue(D3DXHANDLE h, LPVOID data, UINT bytes) override
    {
        View v;
        if (!data || !readable(h, v))
            return D3DERR_INVALIDCALL;
        if (v.annotation) {
            // The caller receives a pointer to text that the effect owns; it must not free it or
            // keep it longer than the effect.
            if (v.annotation->type == D3DXPT_STRING) {
                if (bytes < sizeof(LPCSTR))
                    return D3DERR_INVALIDCALL;
                const LPCSTR text = v.annotation->text.c_str();
                std::memcpy(data, &text, sizeof(text));
                return D3D_OK;
            }
            if (bytes == 0 || bytes % 4 || bytes / 4 > v.annotation->values.size())
                return D3DERR_INVALIDCALL;
            std::memcpy(data, v.annotation->values.data(), bytes);
            return D3D_OK;
        }
        const fx::Parameter& p = fx_.parameters[std::size_t(v.parameter)];
        if (p.texture()) {
            if (bytes < sizeof(IDirect3DBaseTexture9*) || v.element >= 0)
                return D3DERR_INVALIDCALL;
            // The texture is handed out with a reference of its own, which the caller must
            // release. An unset texture gives null.
            IDirect3DBaseTexture9* texture = values_[std::size_t(v.parameter)].texture.get();
            if (texture)
                texture->AddRef();
            std::memcpy(data, &texture, sizeof(texture));
            return D3D_OK;
        }
        // The same size rule as in SetValue: whole 32-bit values, at least one and no more than
        // the handle covers. An element handle starts at its own first value.
        if (!p.numeric() || bytes == 0 || bytes % 4 || bytes / 4 > v.total)
            return D3DERR_INVALIDCALL;
        std::memcpy(data, values_[std::size_t(v.parameter)].data.data() + v.first, bytes);
        return D3D_OK;
    }
    // The typed setters and getters convert between their own type and the parameter's, unlike
    // SetValue and GetValue. The scalar forms need a target of exactly one value; the array forms
    // count single values, not elements.
    HRESULT SetBool(D3DXHANDLE h, BOOL value) override { return setScalar(h, D3DXPT_BOOL, DWORD(value ? 1 : 0)); }
    HRESULT GetBool(D3DXHANDLE h, BOOL* value) override { return getArray(h, D3DXPT_BOOL, value, 1, true); }
    HRESULT SetBoolArray(D3DXHANDLE h, const BOOL* values, UINT count) override
    {
        return setArray(h, D3DXPT_BOOL, values, count);
    }
    HRESULT GetBoolArray(D3DXHANDLE h, BOOL* values, UINT count) override
    {
        return getArray(h, D3DXPT_BOOL, values, count, false);
    }
    HRESULT SetInt(D3DXHANDLE h, INT value) override { return setScalar(h, D3DXPT_INT, DWORD(value)); }
    HRESULT GetInt(D3DXHANDLE h, INT* value) override { return getArray(h, D3DXPT_INT, value, 1, true); }
    HRESULT SetIntArray(D3DXHANDLE h, const INT* values, UINT count) override
    {
        return setArray(h, D3DXPT_INT, values, count);
    }
    HRESULT GetIntArray(D3DXHANDLE h, INT* values, UINT count) override
    {
        return getArray(h, D3DXPT_INT, values, count, false);
    }
    HRESULT SetFloat(D3DXHANDLE h, FLOAT value) override { return setScalar(h, D3DXPT_FLOAT, floatBits(value)); }
    HRESULT GetFloat(D3DXHANDLE h, FLOAT* value) override { return getArray(h, D3DXPT_FLOAT, value, 1, true); }
    HRESULT SetFloatArray(D3DXHANDLE h, const FLOAT* values, UINT count) override
    {
        return setArray(h, D3DXPT_FLOAT, values, count);
    }
    HRESULT GetFloatArray(D3DXHANDLE h, FLOAT* values, UINT count) override
    {
        return getArray(h, D3DXPT_FLOAT, values, count, false);
    }
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* vector) override { return SetVectorArray(h, vector, 1); }
    HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* vector) override { return GetVectorArray(h, vector, 1); }
    HRESULT SetVectorArray(D3DXHANDLE h, const D3DXVECTOR4* vectors, UINT count) override
    {
        View v;
        // count is in array elements and may be less than the parameter has; the elements after it
        // keep their values.
        if (!vectors || count == 0 || !writable(h, v) || !vectorShaped(v) || count > v.count)
            return D3DERR_INVALIDCALL;
        const fx::Parameter& p = fx_.parameters[std::size_t(v.parameter)];
        const UINT n = p.valuesPerElement();
        std::vector<DWORD> values;
        // A vector narrower than four takes its leading components: a float3 has n = 3, so x, y
        // and z are stored and w is ignored. Indexing from &x treats the four members as an array.
        for (UINT e = 0; e < count; ++e)
            for (UINT i = 0; i < n; ++i)
                values.push_back(convert(p.type, D3DXPT_FLOAT, floatBits((&vectors[e].x)[i])));
        store(v, values);
        return D3D_OK;
    }
    HRESULT GetVectorArray(D3DXHANDLE h, D3DXVECTOR4* vectors, UINT count) override
    {
        View v;
        if (!vectors || count == 0 || !readable(h, v) || v.annotation || !vectorShaped(v) || count > v.count)
            return D3DERR_INVALIDCALL;
        const fx::Parameter& p = fx_.parameters[std::size_t(v.parameter)];
        const UINT n = p.valuesPerElement();
        const DWORD* data = values_[std::size_t(v.parameter)].data.data() + v.first;
        for (UINT e = 0; e < count; ++e) {
            vectors[e] = D3DXVECTOR4();
            // Values lie packed, n to an element, so vector e starts at e * n. For a float2 array,
            // vector 3 comes from values 6 and 7.
            for (UINT i = 0; i < n; ++i)
                (&vectors[e].x)[i] = bitsFloat(convert(D3DXPT_FLOAT, p.type, data[e * n + i]));
        }
        return D3D_OK;
    }
    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* matrix) override { return setMatrices(h, matrix, 1, false); }
    HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* matrix) override { return GetMatrixArray(h, matrix, 1); }
    HRESULT SetMatrixArray(D3DXHANDLE h, const D3DXMATRIX* matrices, UINT count) override
    {
        return setMatrices(h, matrices, count, false);
    }
    HRESULT GetMatrixArray(D3DXHANDLE h, D3DXMATRIX* matrices, UINT count) override
    {
        View v;
        if (!matrices || count == 0 || !readable(h, v) || v.annotation || count > v.count)
            return D3DERR_INVALIDCALL;
        const fx::Parameter& p = fx_.parameters[std::size_t(v.parameter)];
        if (p.cls != D3DXPC_MATRIX_ROWS)
            return D3DERR_INVALIDCALL;
        const DWORD* data = values_[std::size_t(v.parameter)].data.data() + v.first;
        for (UINT e = 0; e < count; ++e) {
            // The whole 4x4 is cleared first, because a smaller parameter fills only its own rows
            // and columns and the rest must not keep the caller's old contents.
            for (auto& row : matrices[e].m)
                for (float& x : row)
                    x = 0.0f;
            // Storage is row by row and packed. In a 4x3 array, element 1, row 2, column 1 is
            // value (1 * 4 + 2) * 3 + 1 = 19.
            for (UINT r = 0; r < p.rows; ++r)
                for (UINT c = 0; c < p.columns; ++c)
                    matrices[e].m[r][c] = bitsFloat(convert(D3DXPT_FLOAT, p.type, data[(e * p.rows + r) * p.columns + c]));
        }
        return D3D_OK;
    }
    HRESULT SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* matrix) override
    {
        return setMatrices(h, matrix, 1, true);
    }
    // Strings are found only in annotations, and annotations cannot be written, so there is no
    // handle this could accept.
    HRESULT SetString(D3DXHANDLE, LPCSTR) override { return D3DERR_INVALIDCALL; }
    HRESULT GetString(D3DXHANDLE h, LPCSTR* string) override
    {
        View v;
        if (!string || !readable(h, v) || !v.annotation || v.annotation->type != D3DXPT_STRING)
            return D3DERR_INVALIDCALL;
        *string = v.annotation->text.c_str();
        return D3D_OK;
    }
    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) override
    {
        View v;
        if (!writable(h, v) || v.element >= 0 || !fx_.parameters[std::size_t(v.parameter)].texture())
            return D3DERR_INVALIDCALL;
        // The ComRef holds a reference while the texture is set and drops the one to the texture
        // it replaces. A null texture clears the slot. The parameter is marked even when the
        // texture is the same as before.
        Value& value = values_[std::size_t(v.parameter)];
        value.texture = ComRef<IDirect3DBaseTexture9>(texture);
        markDirty(v.parameter);
        return D3D_OK;
    }
    HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** texture) override
    {
        View v;
        if (!texture || !readable(h, v) || v.annotation || v.element >= 0 ||
            !fx_.parameters[std::size_t(v.parameter)].texture())
            return D3DERR_INVALIDCALL;
        *texture = values_[std::size_t(v.parameter)].texture.get();
        if (*texture)
            (*texture)->AddRef();
        return D3D_OK;
    }
    // Limits which elements upload() sends; the stored values and the setters and getters are
    // unaffected. end is exclusive, so 2 to 5 sends elements 2, 3 and 4, and start equal to end
    // sends nothing. The parameter is marked so that CommitChanges sends the new range.
    HRESULT SetArrayRange(D3DXHANDLE h, UINT start, UINT end) override
    {
        const Target* t = find(h);
        if (!t || t->kind != Kind::Parameter)
            return D3DERR_INVALIDCALL;
        const fx::Parameter& p = fx_.parameters[std::size_t(t->parameter)];
        if (!p.numeric() || !p.elements || start > end || end > p.elements)
            return D3DERR_INVALIDCALL;
        Value& v = values_[std::size_t(t->parameter)];
        v.rangeStart = start;
        v.rangeEnd = end;
        markDirty(t->parameter);
        return D3D_OK;
    }

    // ---- techniques ----

    HRESULT SetTechnique(D3DXHANDLE technique) override
    {
        const Target* t = find(technique);
        // The technique is locked between Begin and End, because pass_ is an index into its passes
        // and saved_ was filled from its plan.
        if (!t || t->kind != Kind::Technique || begun_)
            return D3DERR_INVALIDCALL;
        technique_ = t->technique;
        return D3D_OK;
    }
    D3DXHANDLE GetCurrentTechnique() override
    {
        // Technique 0 is current until SetTechnique picks another, so an effect with any technique
        // has a current one.
        return fx_.techniques.empty() ? nullptr : handle(techniqueIndex_[std::size_t(technique_)]);
    }
    // Succeeds when the program of every shader pass builds and its active samplers fit the
    // device's texture stages. Passes without shaders are not checked. Calling this early moves
    // the cost of building out of the first Begin.
    HRESULT ValidateTechnique(D3DXHANDLE technique) override
    {
        const Target* t = find(technique);
        if (!t || t->kind != Kind::Technique)
            return D3DERR_INVALIDCALL;
        D3DCAPS9 caps{};
        device_->GetDeviceCaps(&caps);
        for (const fx::Pass& pass : fx_.techniques[std::size_t(t->technique)].passes) {
            if (!pass.shaders())
                continue;
            Program* program = programFor(pass);
            if (!program)
                return E_FAIL;
            for (std::size_t p = 0; p < fx_.parameters.size(); ++p) {
                const fx::Parameter& par = fx_.parameters[p];
                // A sampler that the linked program does not use has location -1 and cannot fail
                // the technique, however high its register.
                if (par.sampler() && program->locations[p] >= 0 && par.samplerRegister >= caps.MaxSimultaneousTextures) {
                    OutputDebugStringA(("Effect sampler '" + par.name + "' uses register s" +
                                        std::to_string(par.samplerRegister) + ", beyond the device's " +
                                        std::to_string(caps.MaxSimultaneousTextures) + " stages\n")
                                           .c_str());
                    return E_FAIL;
                }
            }
        }
        return D3D_OK;
    }
    // Searches after the given technique, or from the first when it is null. When none is left it
    // returns S_FALSE, which SUCCEEDED() accepts, so callers must look at the handle, which is
    // null then. Trying a technique can build its programs.
    HRESULT FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE* next) override
    {
        if (!next)
            return D3DERR_INVALIDCALL;
        *next = nullptr;
        std::size_t from = 0;
        if (technique) {
            const Target* t = find(technique);
            if (!t || t->kind != Kind::Technique)
                return D3DERR_INVALIDCALL;
            from = std::size_t(t->technique) + 1;
        }
        for (std::size_t t = from; t < fx_.techniques.size(); ++t)
            if (SUCCEEDED(ValidateTechnique(handle(techniqueIndex_[t])))) {
                *next = handle(techniqueIndex_[t]);
                return D3D_OK;
            }
        return S_FALSE;
    }
    BOOL IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique) override
    {
        const Target* p = find(parameter);
        const Target* t = find(technique);
        if (!p || !t || t->kind != Kind::Technique || (p->kind != Kind::Parameter && p->kind != Kind::Element))
            return FALSE;
        // An element handle stands for its whole array here, since assignments and uniform
        // locations are kept per parameter.
        const int index = p->parameter;
        for (const fx::Pass& pass : fx_.techniques[std::size_t(t->technique)].passes) {
            // A state assignment counts as a use even if the pass's program does not build, so
            // this comes before the program is asked for.
            for (const fx::Assignment& a : pass.assignments)
                if (a.parameter == index)
                    return TRUE;
            if (!pass.shaders())
                continue;
            Program* program = programFor(pass);
            if (!program)
                continue;
            // Use is judged by what survived linking. A texture parameter has no uniform of its
            // own; it counts through an active sampler that names it, and so does a parameter that
            // feeds one of that sampler's states.
            for (std::size_t s = 0; s < fx_.parameters.size(); ++s) {
                const fx::Parameter& par = fx_.parameters[s];
                if (program->locations[s] < 0)
                    continue;
                if (int(s) == index)
                    return TRUE;
                if (par.sampler() && par.samplerTexture == index)
                    return TRUE;
                if (par.sampler())
                    for (const fx::Assignment& a : par.samplerStates)
                        if (a.parameter == index)
                            return TRUE;
            }
        }
        return FALSE;
    }

    // ---- drawing ----

    HRESULT Begin(UINT* passes, DWORD flags) override
    {
        if (begun_ || fx_.techniques.empty())
            return D3DERR_INVALIDCALL;
        const fx::Technique& tech = fx_.techniques[std::size_t(technique_)];
        if (passes)
            *passes = UINT(tech.passes.size());
        begun_ = true;
        flags_ = flags;
        // Cleared before the early return below, so that with D3DXFX_DONOTSAVESTATE End finds
        // empty lists and restores nothing.
        saved_.clear();
        if (flags & D3DXFX_DONOTSAVESTATE)
            return D3D_OK;
        // Asking for the plan may build the technique's programs, because the samplers they use
        // decide which stages must be saved.
        const SavePlan& plan = savePlan(std::size_t(technique_), (flags & D3DXFX_DONOTSAVESAMPLERSTATE) != 0);
        const auto& render = plan.render;
        const auto& stage = plan.stage;
        const auto& sampler = plan.sampler;
        const auto& textures = plan.textures;
        const auto& transforms = plan.transforms;
        for (DWORD s : render) {
            DWORD v = 0;
            device_->GetRenderState(D3DRENDERSTATETYPE(s), &v);
            saved_.render.push_back({s, v});
        }
        for (auto [index, s] : stage) {
            DWORD v = 0;
            device_->GetTextureStageState(index, D3DTEXTURESTAGESTATETYPE(s), &v);
            saved_.stage.push_back({index, s, v});
        }
        for (auto [index, s] : sampler) {
            DWORD v = 0;
            device_->GetSamplerState(index, D3DSAMPLERSTATETYPE(s), &v);
            saved_.sampler.push_back({index, s, v});
        }
        for (UINT index : textures) {
            IDirect3DBaseTexture9* texture = nullptr;
            device_->GetTexture(index, &texture);
            // GetTexture returned a reference and the ComRef takes its own, so the first is
            // released here. The saved one keeps the texture alive until End puts it back.
            saved_.textures.push_back({index, ComRef<IDirect3DBaseTexture9>(texture)});
            if (texture)
                texture->Release();
        }
        for (DWORD t : transforms) {
            D3DMATRIX m{};
            device_->GetTransform(D3DTRANSFORMSTATETYPE(t), &m);
            saved_.transforms.push_back({t, m});
        }
        return D3D_OK;
    }

    // What Begin saves for a technique: every state its passes assign, and
    // the textures and sampler states of the samplers its programs use.
    // Built once per technique and sampler-saving choice.
    struct SavePlan {
        // Needed as a flag because a finished plan can be empty; testing the lists would rebuild
        // such a plan at every Begin.
        bool built = false;
        std::vector<DWORD> render;
        std::vector<std::pair<UINT, DWORD>> stage, sampler;
        std::vector<UINT> textures;
        std::vector<DWORD> transforms;
    };
    const SavePlan& savePlan(std::size_t technique, bool skipSamplers)
    {
        // Two slots per technique, the odd one for the plan without sampler states: technique 3
        // with skipSamplers uses slot 7.
        const std::size_t slot = technique * 2 + (skipSamplers ? 1 : 0);
        // Growing plans_ can move the plans, so a reference returned earlier must not be kept over
        // a call for another slot. Begin is done with its plan before it returns.
        if (plans_.size() <= slot)
            plans_.resize(slot + 1);
        SavePlan& plan = plans_[slot];
        if (plan.built)
            return plan;
        // Sets, because several passes often assign the same state; each state is then read once
        // in Begin and written once in End.
        std::set<DWORD> render;
        std::set<std::pair<UINT, DWORD>> stage, sampler;
        std::set<UINT> textures;
        std::set<DWORD> transforms;
        for (const fx::Pass& pass : fx_.techniques[technique].passes) {
            for (const fx::Assignment& a : pass.assignments) {
                switch (a.target) {
                case fx::Target::RenderState: render.insert(a.state); break;
                case fx::Target::StageState: stage.insert({a.index, a.state}); break;
                case fx::Target::SamplerState: sampler.insert({a.index, a.state}); break;
                case fx::Target::Texture: textures.insert(a.index); break;
                case fx::Target::Transform: transforms.insert(a.state); break;
                default: break;
                }
            }
            if (!pass.shaders())
                continue;
            Program* program = programFor(pass);
            // A program that does not build adds nothing; the plan then covers just the pass's own
            // assignments, and BeginPass will fail for that pass.
            for (std::size_t s = 0; program && s < fx_.parameters.size(); ++s) {
                const fx::Parameter& par = fx_.parameters[s];
                // This must stay the same test as in applyStates. If a sampler were applied there
                // but skipped here, its texture and states would still be set after End.
                if (!par.sampler() || !par.hasSamplerState || program->locations[s] < 0)
                    continue;
                // The texture is saved even with skipSamplers, which leaves out just the states
                // listed in the samplers themselves.
                textures.insert(par.samplerRegister);
                if (!skipSamplers)
                    for (const fx::Assignment& a : par.samplerStates)
                        sampler.insert({par.samplerRegister, a.state});
            }
        }
        plan.render.assign(render.begin(), render.end());
        plan.stage.assign(stage.begin(), stage.end());
        plan.sampler.assign(sampler.begin(), sampler.end());
        plan.textures.assign(textures.begin(), textures.end());
        plan.transforms.assign(transforms.begin(), transforms.end());
        plan.built = true;
        return plan;
    }
    // Opens a pass inside Begin and End, with no other pass open. It sets the states in full and
    // uploads every parameter, so earlier changes need no CommitChanges.
    HRESULT BeginPass(UINT index) override
    {
        if (!begun_ || pass_ >= 0)
            return D3DERR_INVALIDCALL;
        const fx::Technique& tech = fx_.techniques[std::size_t(technique_)];
        if (index >= tech.passes.size())
            return D3DERR_INVALIDCALL;
        const fx::Pass& pass = tech.passes[index];
        Program* program = nullptr;
        if (pass.shaders()) {
            // Fetched before pass_ is set, so that a failed build leaves no pass open and the
            // caller can go on to another pass or to End.
            program = programFor(pass);
            if (!program)
                return E_FAIL;
        }
        pass_ = int(index);
        // applyStates reads program_ to find the active samplers, so this must be set before the
        // call below.
        program_ = program;
        device_->setShaderProgram(program ? &program->gl : nullptr);
        applyStates(pass, false);
        if (program) {
            // The glUniform calls write to the current program, so it has to be current before the
            // uploads.
            device_->useShaderProgram(program->gl.program);
            // All parameters, not just the marked ones: uniform values are kept by each GL program
            // separately, and dirty_ does not record which programs have seen a change.
            for (std::size_t p = 0; p < fx_.parameters.size(); ++p)
                upload(*program, p);
        }
        // The flags and the list are cleared together. markDirty skips a parameter whose flag is
        // set, so a flag left over from an emptied list would hide later changes to it.
        for (int p : dirty_)
            values_[std::size_t(p)].dirty = false;
        dirty_.clear();
        return D3D_OK;
    }
    HRESULT CommitChanges() override
    {
        if (pass_ < 0)
            return D3DERR_INVALIDCALL;
        // The usual call with nothing changed ends here without touching the device.
        if (dirty_.empty())
            return D3D_OK;
        const fx::Pass& pass = fx_.techniques[std::size_t(technique_)].passes[std::size_t(pass_)];
        // States go first and uniforms second, as in BeginPass. Textures reach the draw through
        // this call, since upload() skips parameters that are not numeric.
        applyStates(pass, true);
        if (program_) {
            // Building a program, for instance in ValidateTechnique during the pass, makes that
            // one current, so the pass's program is selected again before uploading.
            device_->useShaderProgram(program_->gl.program);
            for (int p : dirty_)
                upload(*program_, std::size_t(p));
        }
        for (int p : dirty_)
            values_[std::size_t(p)].dirty = false;
        dirty_.clear();
        return D3D_OK;
    }
    // Only closes the pass. Its states and program stay on the device until the next BeginPass or
    // End, and program_ stays set as well.
    HRESULT EndPass() override
    {
        if (pass_ < 0)
            return D3DERR_INVALIDCALL;
        pass_ = -1;
        return D3D_OK;
    }
    // Also closes a pass left open. The device's program is taken away first, then the values
    // saved in Begin are written back; states that no pass of the technique assigns are not
    // touched.
    HRESULT End() override
    {
        if (!begun_)
            return D3DERR_INVALIDCALL;
        pass_ = -1;
        begun_ = false;
        program_ = nullptr;
        device_->setShaderProgram(nullptr);
        for (const auto& [s, v] : saved_.render)
            device_->SetRenderState(D3DRENDERSTATETYPE(s), v);
        for (const auto& [index, s, v] : saved_.stage)
            device_->SetTextureStageState(index, D3DTEXTURESTAGESTATETYPE(s), v);
        for (const auto& [index, s, v] : saved_.sampler)
            device_->SetSamplerState(index, D3DSAMPLERSTATETYPE(s), v);
        for (const auto& [index, texture] : saved_.textures)
            device_->SetTexture(index, texture.get());
        for (const auto& [t, m] : saved_.transforms)
            device_->SetTransform(D3DTRANSFORMSTATETYPE(t), &m);
        // This also drops the references held on the saved textures, which the device has been
        // given back by now.
        saved_.clear();
        return D3D_OK;
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        // The caller gets its own reference and must release it.
        device_->AddRef();
        *device = device_;
        return D3D_OK;
    }
    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }

private:
    enum class Kind { Parameter, Element, Technique, Pass, Annotation };
    // What a handle stands for. Indices that do not apply to the kind are -1: an element uses
    // parameter and element, a pass uses technique and pass. An annotation has just its pointer,
    // which leads into fx_.
    struct Target {
        Kind kind;
        int parameter;
        int element;
        int technique;
        int pass;
        const fx::Annotation* annotation;
    };
    // The current value of one parameter. data holds raw 32-bit values in the parameter's own
    // type, with the elements one after another; for a texture parameter the ComRef is used
    // instead. The range counts elements and excludes its end.
    struct Value {
        std::vector<DWORD> data;
        ComRef<IDirect3DBaseTexture9> texture;
        UINT rangeStart = 0, rangeEnd = 0;
        // True exactly while the parameter's index is in dirty_, which keeps the index from being
        // listed twice.
        bool dirty = false;
    };
    struct Program {
        // The device is given the address of this member, so a Program must not move; programs_
        // holds it through a unique_ptr.
        d3d9::ShaderProgram gl;
        bool failed = false;
        std::vector<GLint> locations; // per parameter: the uniform, -1 when inactive
        // Locations of single array elements, keyed by parameter and element. upload() fills it
        // for ranges that do not start at element 0, and keeps -1 too, so the name is looked up
        // once.
        std::map<std::pair<std::size_t, UINT>, GLint> elementLocations;
    };
    // A value's place: a parameter (all elements), one element, or an
    // annotation.
    struct View {
        int parameter = -1;
        int element = -1;
        const fx::Annotation* annotation = nullptr;
        std::size_t first = 0; // first value
        std::size_t total = 0; // values
        UINT count = 1; // elements
    };
    // What Begin read from the device, in the form End writes it back. The tuples are stage or
    // sampler index, state, value.
    struct Saved {
        std::vector<std::pair<DWORD, DWORD>> render;
        std::vector<std::tuple<UINT, DWORD, DWORD>> stage, sampler;
        std::vector<std::pair<UINT, ComRef<IDirect3DBaseTexture9>>> textures;
        std::vector<std::pair<DWORD, D3DMATRIX>> transforms;
        // Empties the lists, keeping their storage for the next Begin.
        void clear()
        {
            render.clear();
            stage.clear();
            sampler.clear();
            textures.clear();
            transforms.clear();
        }
    };

    D3DXHANDLE handle(std::size_t index) const { return reinterpret_cast<D3DXHANDLE>(base_ + index); }
    // Meaningful only for handles in the static range; an element's handle would give an index
    // outside targets_.
    std::size_t indexOf(D3DXHANDLE h) const { return reinterpret_cast<std::uintptr_t>(h) - base_; }
    // The handle is compared as a number and not read through, so an unknown or null one is just
    // not found. It also means that a parameter's name passed in place of a handle is not looked
    // up.
    const Target* find(D3DXHANDLE h) const
    {
        const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(h);
        if (id >= base_ && id - base_ < targets_.size())
            return &targets_[id - base_];
        auto it = lazy_.find(id);
        return it == lazy_.end() ? nullptr : &it->second;
    }
    const std::vector<fx::Annotation>* annotationsOf(const Target& t) const
    {
        switch (t.kind) {
        case Kind::Parameter: return &fx_.parameters[std::size_t(t.parameter)].annotations;
        case Kind::Technique: return &fx_.techniques[std::size_t(t.technique)].annotations;
        case Kind::Pass: return &fx_.techniques[std::size_t(t.technique)].passes[std::size_t(t.pass)].annotations;
        default: return nullptr;
        }
    }

    // Turns a handle into a view of its values and fails for techniques, passes and unknown
    // handles. For an annotation, parameter stays -1, so callers must test v.annotation before
    // indexing values_.
    bool readable(D3DXHANDLE h, View& v) const
    {
        const Target* t = find(h);
        if (!t)
            return false;
        if (t->kind == Kind::Annotation) {
            v.annotation = t->annotation;
            v.total = t->annotation->values.size();
            v.count = t->annotation->elements ? t->annotation->elements : 1;
            return true;
        }
        if (t->kind != Kind::Parameter && t->kind != Kind::Element)
            return false;
        const fx::Parameter& p = fx_.parameters[std::size_t(t->parameter)];
        v.parameter = t->parameter;
        v.element = t->element;
        v.count = t->kind == Kind::Element ? 1 : p.count();
        // Element 2 of a float4x4 array has first = 2 * 16 = 32, total = 16 and count = 1, so the
        // setters reach just that element.
        v.first = t->kind == Kind::Element ? std::size_t(t->element) * p.valuesPerElement() : 0;
        // Parameters that are not numeric have a total of 0, which is how the scalar and array
        // accessors come to refuse textures and samplers.
        v.total = p.numeric() ? std::size_t(p.valuesPerElement()) * v.count : 0;
        return true;
    }
    bool writable(D3DXHANDLE h, View& v) const { return readable(h, v) && !v.annotation; }
    // Scalars pass too, having one row; a full matrix does not.
    bool vectorShaped(const View& v) const
    {
        if (v.annotation)
            return false;
        const fx::Parameter& p = fx_.parameters[std::size_t(v.parameter)];
        return p.numeric() && (p.rows == 1 || p.columns == 1);
    }

    void markDirty(int p)
    {
        if (!values_[std::size_t(p)].dirty) {
            values_[std::size_t(p)].dirty = true;
            dirty_.push_back(p);
        }
    }
    // The caller must have checked that the values fit within v.total; the copy itself has no
    // bounds test. Values after the copied ones stay as they are.
    void store(const View& v, const std::vector<DWORD>& values)
    {
        auto& data = values_[std::size_t(v.parameter)].data;
        std::copy(values.begin(), values.end(), data.begin() + std::ptrdiff_t(v.first));
        markDirty(v.parameter);
    }
    HRESULT setScalar(D3DXHANDLE h, D3DXPARAMETER_TYPE from, DWORD value)
    {
        View v;
        if (!writable(h, v) || v.total != 1)
            return D3DERR_INVALIDCALL;
        store(v, {convert(fx_.parameters[std::size_t(v.parameter)].type, from, value)});
        return D3D_OK;
    }
    // T must be a 32-bit type, as four bytes are copied from each entry. count is in single
    // values: a float4 array of 2 takes up to 8, and fewer leave the rest alone.
    template <class T>
    HRESULT setArray(D3DXHANDLE h, D3DXPARAMETER_TYPE from, const T* values, UINT count)
    {
        View v;
        if (!values || count == 0 || !writable(h, v) || count > v.total)
            return D3DERR_INVALIDCALL;
        const D3DXPARAMETER_TYPE to = fx_.parameters[std::size_t(v.parameter)].type;
        std::vector<DWORD> out(count);
        for (UINT i = 0; i < count; ++i) {
            DWORD raw;
            std::memcpy(&raw, &values[i], 4);
            out[i] = convert(to, from, raw);
        }
        store(v, out);
        return D3D_OK;
    }
    // Reads count values (exactly one when scalar is set) as the type.
    template <class T>
    HRESULT getArray(D3DXHANDLE h, D3DXPARAMETER_TYPE as, T* out, UINT count, bool scalar)
    {
        View v;
        if (!out || count == 0 || !readable(h, v))
            return D3DERR_INVALIDCALL;
        const DWORD* data;
        D3DXPARAMETER_TYPE type;
        if (v.annotation) {
            if (v.annotation->type == D3DXPT_STRING)
                return D3DERR_INVALIDCALL;
            data = v.annotation->values.data();
            type = v.annotation->type;
        } else {
            data = values_[std::size_t(v.parameter)].data.data() + v.first;
            type = fx_.parameters[std::size_t(v.parameter)].type;
        }
        // The scalar form refuses anything with more than one value, so GetFloat on a float4 fails
        // and does not return x.
        if (v.total == 0 || count > v.total || (scalar && v.total != 1))
            return D3DERR_INVALIDCALL;
        for (UINT i = 0; i < count; ++i) {
            const DWORD raw = convert(as, type, data[i]);
            std::memcpy(&out[i], &raw, 4);
        }
        return D3D_OK;
    }
    // count is in matrices and must not exceed the elements the handle covers. Only the
    // parameter's own rows and columns are taken from each 4x4 source.
    HRESULT setMatrices(D3DXHANDLE h, const D3DXMATRIX* matrices, UINT count, bool transpose)
    {
        View v;
        if (!matrices || count == 0 || !writable(h, v) || count > v.count)
            return D3DERR_INVALIDCALL;
        const fx::Parameter& p = fx_.parameters[std::size_t(v.parameter)];
        if (p.cls != D3DXPC_MATRIX_ROWS)
            return D3DERR_INVALIDCALL;
        std::vector<DWORD> out;
        out.reserve(std::size_t(count) * p.valuesPerElement());
        for (UINT e = 0; e < count; ++e)
            for (UINT r = 0; r < p.rows; ++r)
                for (UINT c = 0; c < p.columns; ++c)
                    out.push_back(convert(p.type, D3DXPT_FLOAT,
                        floatBits(transpose ? matrices[e].m[c][r] : matrices[e].m[r][c])));
        store(v, out);
        return D3D_OK;
    }

    // The value of a state assignment.
    DWORD stateValue(const fx::Assignment& a) const
    {
        // A literal was put in its final form by the parser; the conversions below are for values
        // that come from parameters.
        if (a.parameter < 0)
            return a.value;
        const fx::Parameter& p = fx_.parameters[std::size_t(a.parameter)];
        const std::vector<DWORD>& data = values_[std::size_t(a.parameter)].data;
        // Comes before the single-value path, which would take just the first component, red, and
        // use it as a number.
        if (p.type == D3DXPT_FLOAT && p.valuesPerElement() == 4 && data.size() >= 4 && colourState(a))
            return packColour(data.data());
        const DWORD raw = data[0];
        // The device takes all state values as DWORDs. Some states want the bits of a float there,
        // others an integer: a float parameter of 2.0 gives 0x40000000 for the first kind and 2
        // for the second.
        if (a.isFloat)
            return convert(D3DXPT_FLOAT, p.type, raw);
        return convert(D3DXPT_INT, p.type, raw);
    }
    // Sets the pass's states (only those read from parameters when
    // parametersOnly) and its samplers' textures and states.
    void applyStates(const fx::Pass& pass, bool parametersOnly)
    {
        // Literals were set by BeginPass and have not changed since, so CommitChanges skips them.
        // It sets every parameter-fed state again, whichever parameter changed.
        for (const fx::Assignment& a : pass.assignments) {
            if (parametersOnly && a.parameter < 0)
                continue;
            switch (a.target) {
            case fx::Target::RenderState: device_->SetRenderState(D3DRENDERSTATETYPE(a.state), stateValue(a)); break;
            case fx::Target::StageState:
                device_->SetTextureStageState(a.index, D3DTEXTURESTAGESTATETYPE(a.state), stateValue(a));
                break;
            case fx::Target::SamplerState:
                device_->SetSamplerState(a.index, D3DSAMPLERSTATETYPE(a.state), stateValue(a));
                break;
            case fx::Target::Texture:
                // A texture assignment without a parameter can only mean no texture, so null is
                // set.
                device_->SetTexture(a.index, a.parameter >= 0 ? values_[std::size_t(a.parameter)].texture.get() : nullptr);
                break;
            case fx::Target::Transform: {
                const std::vector<DWORD>& bits = a.parameter >= 0 ? values_[std::size_t(a.parameter)].data : a.matrix;
                D3DMATRIX m{};
                // The matrix is copied whole or not at all; with fewer than 16 values the device
                // gets the zero matrix.
                if (bits.size() >= 16)
                    std::memcpy(&m, bits.data(), sizeof(m));
                device_->SetTransform(D3DTRANSFORMSTATETYPE(a.state), &m);
                break;
            }
            default: break;
            }
        }
        if (!program_)
            return;
        // Samplers come after the pass's assignments, so where both set the same register the
        // sampler's texture and states win. Samplers that the program does not use are left out.
        for (std::size_t s = 0; s < fx_.parameters.size(); ++s) {
            const fx::Parameter& par = fx_.parameters[s];
            if (!par.sampler() || !par.hasSamplerState || program_->locations[s] < 0)
                continue;
            // Bound again at each call, even when only parameter-fed states were asked for,
            // because a changed texture parameter has no other way to the device.
            if (par.samplerTexture >= 0)
                device_->SetTexture(par.samplerRegister, values_[std::size_t(par.samplerTexture)].texture.get());
            for (const fx::Assignment& a : par.samplerStates)
                if (!parametersOnly || a.parameter >= 0)
                    device_->SetSamplerState(par.samplerRegister, D3DSAMPLERSTATETYPE(a.state), stateValue(a));
        }
    }

    // Sends one parameter's current range to the program, which must already be current. Samplers
    // return early: their texture unit was stored when the program was built.
    void upload(Program& program, std::size_t p)
    {
        GLint location = program.locations[p];
        const fx::Parameter& par = fx_.parameters[p];
        if (location < 0 || !par.numeric())
            return;
        const Value& v = values_[p];
        if (v.rangeStart >= v.rangeEnd)
            return;
        // An array's plain name gives the location of element 0, and GL does not promise
        // consecutive locations, so another start must be looked up by name: start 3 of an array
        // called p asks for p[3]. The result is -1 when linking dropped that element.
        if (v.rangeStart > 0) {
            auto key = std::make_pair(p, v.rangeStart);
            auto it = program.elementLocations.find(key);
            if (it == program.elementLocations.end())
                it = program.elementLocations
                         .emplace(key, gl::GetUniformLocation(program.gl.program,
                                           std::string(par.name).append("[").append(std::to_string(v.rangeStart)).append("]").c_str()))
                         .first;
            location = it->second;
            if (location < 0)
                return;
        }
        const UINT n = par.valuesPerElement();
        const GLsizei count = GLsizei(v.rangeEnd - v.rangeStart);
        const DWORD* data = v.data.data() + std::size_t(v.rangeStart) * n;
        // One row or one column counts as a vector, so a 4x1 parameter goes up as four values.
        const bool matrix = par.rows > 1 && par.columns > 1;
        if (par.type == D3DXPT_FLOAT) {
            d3d9::uploadMatrices(location, matrix ? int(par.rows) : 1, matrix ? int(par.columns) : int(n), count,
                reinterpret_cast<const float*>(data));
        } else if (matrix) {
            // GLSL 3.30 has no integer or boolean matrices, so such values are turned into floats:
            // a stored 1 goes up as 1.0.
            std::vector<float> f(std::size_t(count) * n);
            for (std::size_t i = 0; i < f.size(); ++i)
                f[i] = float(INT(data[i]));
            d3d9::uploadMatrices(location, int(par.rows), int(par.columns), count, f.data());
        } else {
            // The integer calls serve bool uniforms as well, where GL takes any nonzero value as
            // true.
            const GLint* ints = reinterpret_cast<const GLint*>(data);
            switch (n) {
            case 1: gl::Uniform1iv(location, count, ints); break;
            case 2: gl::Uniform2iv(location, count, ints); break;
            case 3: gl::Uniform3iv(location, count, ints); break;
            default: gl::Uniform4iv(location, count, ints); break;
            }
        }
    }

    // Numbers the body's lines as in its file (GLSL counts the line after
    // the directive as the one given).
    static std::string lineDirective(const fx::ShaderBlock& block)
    {
        return std::string("#line ").append(std::to_string(block.line)).append("\n");
    }

    // Declares each numeric and sampler parameter. The same text goes into both stages, so a name
    // used in both is a single uniform after linking, and unused ones end up with location -1.
    // Textures have no declaration, as shaders reach them through samplers.
    std::string uniforms() const
    {
        std::string out;
        for (const fx::Parameter& p : fx_.parameters) {
            if (!p.numeric() && !p.sampler())
                continue;
            out.append("uniform ").append(fx::glslType(p)).append(" ").append(p.name);
            if (p.elements)
                out.append("[").append(std::to_string(p.elements)).append("]");
            out.append(";\n");
        }
        return out;
    }

    // The program of a shader pass, built on first use; null when it does
    // not build (the log went to the debug output once).
    Program* programFor(const fx::Pass& pass)
    {
        // Keyed by the two block indices, so passes that use the same pair of shaders share one
        // program and its uniform values.
        const auto key = std::make_pair(pass.vertexShader, pass.pixelShader);
        auto it = programs_.find(key);
        if (it != programs_.end())
            return it->second->failed ? nullptr : it->second.get();
        auto program = std::make_unique<Program>();
        Program* raw = program.get();
        // Entered before the build, so each failing return below leaves a failed entry behind, and
        // later calls get null without compiling or logging again. raw stays valid because the map
        // owns the object by pointer.
        programs_.emplace(key, std::move(program));
        if (!fx::glReady()) {
            raw->failed = true;
            return nullptr;
        }
        const fx::ShaderBlock& vs = fx_.blocks[std::size_t(pass.vertexShader)];
        const fx::ShaderBlock& ps = fx_.blocks[std::size_t(pass.pixelShader)];
        const std::string decls = uniforms();
        std::string vertex("#version 330 core\n");
        // The order matters: inputs and uniforms must be declared before the body uses them. The
        // #define renames the body's main() to fxBodyMain, which leaves the name free for the
        // wrapper after the #undef. The line directive comes last, so the added lines do not shift
        // the numbers in the log.
        vertex.append(kVertexInputs)
            .append(decls)
            .append("uniform vec2 fxHalfPixel;\n#define main fxBodyMain\n")
            .append(lineDirective(vs))
            .append(vs.body)
            .append("\n#undef main\nvoid main() {\n    fxBodyMain();\n"
                    "    gl_Position.xy += fxHalfPixel * gl_Position.w;\n}\n");
        std::string fragment("#version 330 core\nout vec4 oColor;\nuniform vec2 fxAlphaTest;\n");
        // x picks the comparison and y is the reference on a 0 to 255 scale. 0 turns the test off,
        // 8 keeps every pixel, and 1 matches no branch and discards every pixel. An alpha of 0.5
        // becomes floor(127.5 + 0.5) = 128, so function 7 with reference 128 keeps it. The test
        // runs after the body has written oColor.
        fragment.append(decls).append("#define main fxBodyMain\n").append(lineDirective(ps)).append(ps.body).append(
            "\n#undef main\nvoid main() {\n    fxBodyMain();\n"
            "    int f = int(fxAlphaTest.x);\n"
            "    if (f != 0) {\n"
            "        float a = floor(clamp(oColor.a, 0.0, 1.0) * 255.0 + 0.5);\n"
            "        float r = fxAlphaTest.y;\n"
            "        bool keep = f == 2 ? a < r : f == 3 ? a == r : f == 4 ? a <= r : f == 5 ? a > r :\n"
            "                    f == 6 ? a != r : f == 7 ? a >= r : f == 8;\n"
            "        if (!keep) discard;\n"
            "    }\n}\n");
        std::string log;
        const GLuint name = fx::buildProgram(vertex, fragment, log);
        // The build uses GL directly and not through the device, so the device is told that the GL
        // state may differ from what it last set. This is done on failure as well.
        device_->glStateChanged();
        if (!name) {
            // Line numbers in the log are those of the blocks' files.
            std::string text("Effect pass '");
            text.append(pass.name).append("' (vertex shader '").append(vs.name).append("' of ");
            text.append(vs.source.empty() ? "the effect" : "\"" + vs.source + "\"").append(", pixel shader '");
            text.append(ps.name).append("' of ").append(ps.source.empty() ? "the effect" : "\"" + ps.source + "\"");
            text.append("): ").append(log);
            OutputDebugStringA(text.c_str());
            raw->failed = true;
            return nullptr;
        }
        raw->gl.program = name;
        raw->gl.halfPixel = gl::GetUniformLocation(name, "fxHalfPixel");
        raw->gl.alphaTest = gl::GetUniformLocation(name, "fxAlphaTest");
        // The sampler assignments below write to the current program, so it is selected first. It
        // stays selected on return, which is why BeginPass and CommitChanges select their own
        // program before uploading.
        device_->useShaderProgram(name);
        // One entry per parameter, starting at -1, so textures, which are not looked up, read as
        // inactive and the index matches fx_.parameters.
        raw->locations.resize(fx_.parameters.size(), -1);
        for (std::size_t p = 0; p < fx_.parameters.size(); ++p) {
            const fx::Parameter& par = fx_.parameters[p];
            if (!par.numeric() && !par.sampler())
                continue;
            raw->locations[p] = gl::GetUniformLocation(name, par.name.c_str());
            // A sampler's texture unit is its register. GL keeps uniform values with the program,
            // so setting it once here is enough.
            if (par.sampler() && raw->locations[p] >= 0)
                gl::Uniform1i(raw->locations[p], GLint(par.samplerRegister));
        }
        return raw;
    }

    // The concrete device, needed for calls that IDirect3DDevice9 lacks. It holds no reference;
    // deviceRef_ below keeps the device alive.
    d3d9::Device* device_;
    ComRef<IDirect3DDevice9> deviceRef_;
    // Const, because the annotation pointers in targets_ and the strings handed to callers lead
    // into it.
    const fx::Effect fx_;
    std::vector<Value> values_;
    std::vector<int> dirty_;

    // The static handles' targets in the order parameters, techniques, passes, annotations. It is
    // fixed once the constructor is done.
    std::vector<Target> targets_;
    std::uintptr_t base_ = 0;
    std::vector<std::size_t> techniqueIndex_;
    std::vector<std::vector<std::size_t>> passIndex_;
    std::unordered_map<std::size_t, std::size_t> annotationIndex_; // owner target -> its first annotation
    // Targets of the element handles, keyed by the handle's number; elementHandles_ is the way
    // back, from parameter and element to handle.
    std::unordered_map<std::uintptr_t, Target> lazy_;
    std::map<std::pair<int, int>, D3DXHANDLE> elementHandles_;
    std::vector<DWORD> blockTokens_;

    std::map<std::pair<int, int>, std::unique_ptr<Program>> programs_;
    int technique_ = 0;
    bool begun_ = false;
    DWORD flags_ = 0;
    // The open pass, or -1 between passes. CommitChanges and EndPass refuse to run at -1.
    int pass_ = -1;
    // The program of the last pass begun, null if that pass has no shaders. programs_ owns it, and
    // End clears it.
    Program* program_ = nullptr;
    Saved saved_;
    std::vector<SavePlan> plans_;
};

} // namespace

// Runs the preprocessor and then the parser, and stops at the first that fails, with its messages
// in errors. Neither step needs a device.
bool compileEffectText(LPCVOID source, UINT size, const D3DXMACRO* macros, ID3DXInclude* include, fx::Effect& effect,
    std::string& errors)
{
    // A terminating NUL counted in the size is no part of the text.
    const char* bytes = static_cast<const char*>(source);
    // All trailing NULs are dropped, not just one, so a text of nothing but NULs reaches the
    // preprocessor empty.
    while (size > 0 && bytes[size - 1] == '\0')
        --size;
    fx::Preprocessed text;
    if (!fx::preprocess(std::string_view(bytes, size), macros, include, text, errors))
        return false;
    return fx::parseEffect(text, effect, errors);
}

HRESULT makeBuffer(const void* data, std::size_t size, ID3DXBuffer** buffer)
{
    auto* b = new Buffer(DWORD(size));
    // An empty source may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size)
        std::memcpy(b->GetBufferPointer(), data, size);
    *buffer = b;
    return D3D_OK;
}

HRESULT writeMessages(const std::string& text, ID3DXBuffer** errors)
{
    if (!errors)
        return D3D_OK;
    // The added byte is the terminating NUL, so callers can read the buffer as a C string: "abc"
    // makes a buffer of 4 bytes. A caller that passed no errors pointer simply gets no messages.
    return makeBuffer(text.c_str(), text.size() + 1, errors);
}

} // namespace Brak::d3dx9

// The new buffer is filled with zeros and belongs to the caller, who must release it.
HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = new Brak::d3dx9::Buffer(numBytes);
    return D3D_OK;
}

namespace {

// The text parsed into effect, or D3DXERR_INVALIDDATA with the messages.
HRESULT parseEffectText(LPCVOID source, UINT size, const D3DXMACRO* macros, ID3DXInclude* include,
    Brak::d3dx9::fx::Effect& effect, ID3DXBuffer** errors)
{
    std::string text;
    if (!Brak::d3dx9::compileEffectText(source, size, macros, include, effect, text)) {
        Brak::d3dx9::writeMessages(text, errors);
        return D3DXERR_INVALIDDATA;
    }
    return D3D_OK;
}

} // namespace

// The device must be this library's own Device, since it is cast to that type without a check. The
// flags are ignored and an effect pool is refused. GLSL mistakes do not show up here, because the
// shader bodies are compiled only when a program is first needed.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, LPCVOID source, UINT size, const D3DXMACRO* macros,
    ID3DXInclude* include, DWORD, ID3DXEffectPool* pool, ID3DXEffect** effect, ID3DXBuffer** errors)
{
    // Both outputs are cleared before anything can fail, so a caller may test them after an error
    // without having set them first.
    if (errors)
        *errors = nullptr;
    if (effect)
        *effect = nullptr;
    if (!device || !source || size == 0 || !effect || pool)
        return D3DERR_INVALIDCALL;
    Brak::d3dx9::fx::Effect parsed;
    if (const HRESULT hr = parseEffectText(source, size, macros, include, parsed, errors); FAILED(hr))
        return hr;
    *effect = new Brak::d3dx9::Effect(static_cast<Brak::d3d9::Device*>(device), std::move(parsed));
    return D3D_OK;
}

// Gives the same verdict on the text as D3DXCreateEffect and then drops the parsed result. Success
// means that the effect file parses, not that its shader bodies compile.
HRESULT D3DXCheckEffect(LPCVOID source, UINT size, const D3DXMACRO* macros, ID3DXInclude* include,
    ID3DXBuffer** errors)
{
    if (errors)
        *errors = nullptr;
    if (!source || size == 0)
        return D3DERR_INVALIDCALL;
    Brak::d3dx9::fx::Effect parsed;
    return parseEffectText(source, size, macros, include, parsed, errors);
}
