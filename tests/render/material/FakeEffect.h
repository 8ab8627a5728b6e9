// A scripted ID3DXEffect: techniques, parameters and annotations from
// tables, validation answered per technique. It logs the calls that an
// evaluation makes and counts references; the rest is not implemented.
#pragma once

#include "platform/d3dx9/D3DXEffect.h"

#include <cstdint>
#include <functional>
#include <string>
#include <strings.h>
#include <vector>

namespace effecttest {

// The type decides which member is read: text for D3DXPT_STRING, ints for D3DXPT_INT. The other
// one stays empty when the helpers below build the annotation.
struct Annotation {
    std::string name;
    D3DXPARAMETER_TYPE type = D3DXPT_STRING;
    std::string text;     // strings
    std::vector<INT> ints; // ints: one is a scalar, more an array
};

inline Annotation stringAnnotation(std::string name, std::string text)
{
    return Annotation{std::move(name), D3DXPT_STRING, std::move(text), {}};
}
// One number makes a scalar that GetInt can read; {1, 2, 3} is described with Elements 3 and has
// to be read through GetIntArray.
inline Annotation intAnnotation(std::string name, std::vector<INT> ints)
{
    return Annotation{std::move(name), D3DXPT_INT, {}, std::move(ints)};
}

// The uses list holds positions in FakeEffect::parameters and is what IsParameterUsed searches.
// The valid flag sets the answer of ValidateTechnique.
struct Technique {
    std::string name;
    std::vector<Annotation> annotations;
    bool valid = true;
    std::vector<UINT> uses; // parameter indices
};

// An empty semantic is reported as a null pointer, not as an empty string.
struct Parameter {
    std::string name;
    std::string semantic;
    D3DXPARAMETER_TYPE type = D3DXPT_TEXTURE;
    std::vector<Annotation> annotations;
};

// Handles are plain numbers that encode a table position, so they survive growth of the vectors.
// The strings handed out do not: they point into the tables, which must stay unchanged while a
// caller still uses them.
class FakeEffect final : public ID3DXEffect {
public:
    std::vector<Technique> techniques;
    std::vector<Parameter> parameters;
    std::vector<std::string> log; // "desc", "validate <technique>"
    // Called at ValidateTechnique with the technique's name.
    std::function<void(const std::string&)> onValidate;
    int lost = 0;
    int resets = 0;
    // Starts at 1 for the reference of whoever created the fake, so holders that clean up properly
    // bring it back to 1.
    ULONG refs = 1;

    // Only IID_IUnknown is answered, with a new reference for the caller. Any other interface,
    // ID3DXEffect included, gives a null object and E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Reaching zero deletes nothing: the test owns the fake, often as a local variable, and can
    // read refs afterwards.
    ULONG Release() override { return --refs; }

    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override
    {
        log.push_back("desc");
        *desc = D3DXEFFECT_DESC{"fake", UINT(parameters.size()), UINT(techniques.size()), 0};
        return D3D_OK;
    }
    // Accepts parameter and annotation handles. Their number ranges do not overlap, so at most one
    // of the two lookups succeeds; for anything else the description stays zeroed and the call
    // fails.
    HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) override
    {
        *desc = D3DXPARAMETER_DESC{};
        if (const Parameter* p = parameter(handle)) {
            desc->Name = p->name.c_str();
            desc->Semantic = p->semantic.empty() ? nullptr : p->semantic.c_str();
            desc->Class = D3DXPC_OBJECT;
            desc->Type = p->type;
            desc->Annotations = UINT(p->annotations.size());
            return D3D_OK;
        }
        if (const Annotation* a = annotation(handle)) {
            desc->Name = a->name.c_str();
            desc->Type = a->type;
            desc->Class = a->type == D3DXPT_STRING ? D3DXPC_OBJECT : D3DXPC_SCALAR;
            desc->Rows = 1;
            desc->Columns = 1;
            // Elements is 0 for a scalar, so a single int gives 0 and three ints give 3. Strings
            // have no ints and also give 0.
            desc->Elements = a->ints.size() > 1 ? UINT(a->ints.size()) : 0;
            return D3D_OK;
        }
        return D3DERR_INVALIDCALL;
    }
    HRESULT GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) override
    {
        const std::uintptr_t id = key(handle);
        // Valid ids form a half-open range: with two techniques, 0x1000 and 0x1001 pass and 0x1002
        // is refused. A null handle lies below the range.
        if (id < TechniqueBase || id >= TechniqueBase + techniques.size())
            return D3DERR_INVALIDCALL;
        // Each technique reports exactly one pass, although the pass lookups themselves return
        // nothing.
        const Technique& t = techniques[id - TechniqueBase];
        *desc = D3DXTECHNIQUE_DESC{t.name.c_str(), 1, UINT(t.annotations.size())};
        return D3D_OK;
    }
    HRESULT GetPassDesc(D3DXHANDLE, D3DXPASS_DESC*) override { return E_NOTIMPL; }

    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override
    {
        // Only top-level parameters exist, so any non-null parent gives null, as does an index
        // past the end. A loop can therefore run until null.
        return !parent && index < parameters.size() ? handle(ParameterBase + index) : nullptr;
    }
    D3DXHANDLE GetParameterByName(D3DXHANDLE, LPCSTR) override { return nullptr; }
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE, LPCSTR) override { return nullptr; }
    D3DXHANDLE GetParameterElement(D3DXHANDLE, UINT) override { return nullptr; }
    D3DXHANDLE GetTechnique(UINT index) override
    {
        return index < techniques.size() ? handle(TechniqueBase + index) : nullptr;
    }
    D3DXHANDLE GetTechniqueByName(LPCSTR) override { return nullptr; }
    D3DXHANDLE GetPass(D3DXHANDLE, UINT) override { return nullptr; }
    D3DXHANDLE GetPassByName(D3DXHANDLE, LPCSTR) override { return nullptr; }
    D3DXHANDLE GetAnnotation(D3DXHANDLE, UINT) override { return nullptr; }
    // Finds which table the object handle belongs to, then searches that owner's annotations by
    // name. The result encodes owner and position, which annotation() later takes apart again.
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, LPCSTR name) override
    {
        const std::uintptr_t id = key(object);
        const std::vector<Annotation>* list = nullptr;
        std::uintptr_t base = 0;
        if (id >= TechniqueBase && id < TechniqueBase + techniques.size()) {
            list = &techniques[id - TechniqueBase].annotations;
            // Each owner gets a block of 256 ids: annotation 2 of technique 1 becomes 0x100000 +
            // 256 + 2 = 0x100102. An owner with more than 256 annotations would run into the next
            // block.
            base = TechniqueAnnotationBase + (id - TechniqueBase) * 256;
        } else if (id >= ParameterBase && id < ParameterBase + parameters.size()) {
            list = &parameters[id - ParameterBase].annotations;
            base = ParameterAnnotationBase + (id - ParameterBase) * 256;
        }
        // The handle named neither a technique nor a parameter; annotations have no annotations of
        // their own.
        if (!list)
            return nullptr;
        // Case is ignored, and among duplicate names the first entry wins.
        for (std::size_t i = 0; i < list->size(); ++i)
            if (strcasecmp((*list)[i].name.c_str(), name) == 0)
                return handle(base + i);
        return nullptr;
    }

    HRESULT SetValue(D3DXHANDLE, LPCVOID, UINT) override { return E_NOTIMPL; }
    HRESULT GetValue(D3DXHANDLE, LPVOID, UINT) override { return E_NOTIMPL; }
    HRESULT SetBool(D3DXHANDLE, BOOL) override { return E_NOTIMPL; }
    HRESULT GetBool(D3DXHANDLE, BOOL*) override { return E_NOTIMPL; }
    HRESULT SetBoolArray(D3DXHANDLE, const BOOL*, UINT) override { return E_NOTIMPL; }
    HRESULT GetBoolArray(D3DXHANDLE, BOOL*, UINT) override { return E_NOTIMPL; }
    HRESULT SetInt(D3DXHANDLE, INT) override { return E_NOTIMPL; }
    HRESULT GetInt(D3DXHANDLE handle, INT* value) override
    {
        const Annotation* a = annotation(handle);
        // An array is refused even though its first element could be returned; callers must use
        // GetIntArray for it.
        if (!a || a->type != D3DXPT_INT || a->ints.size() != 1)
            return D3DERR_INVALIDCALL;
        *value = a->ints[0];
        return D3D_OK;
    }
    HRESULT SetIntArray(D3DXHANDLE, const INT*, UINT) override { return E_NOTIMPL; }
    HRESULT GetIntArray(D3DXHANDLE handle, INT* values, UINT count) override
    {
        const Annotation* a = annotation(handle);
        // Asking for fewer values than stored is allowed and gives the first ones. Asking for more
        // fails before anything is written.
        if (!a || a->type != D3DXPT_INT || a->ints.size() < count)
            return D3DERR_INVALIDCALL;
        for (UINT i = 0; i < count; ++i)
            values[i] = a->ints[i];
        return D3D_OK;
    }
    HRESULT SetFloat(D3DXHANDLE, FLOAT) override { return E_NOTIMPL; }
    HRESULT GetFloat(D3DXHANDLE, FLOAT*) override { return E_NOTIMPL; }
    HRESULT SetFloatArray(D3DXHANDLE, const FLOAT*, UINT) override { return E_NOTIMPL; }
    HRESULT GetFloatArray(D3DXHANDLE, FLOAT*, UINT) override { return E_NOTIMPL; }
    HRESULT SetVector(D3DXHANDLE, const D3DXVECTOR4*) override { return E_NOTIMPL; }
    HRESULT GetVector(D3DXHANDLE, D3DXVECTOR4*) override { return E_NOTIMPL; }
    HRESULT SetVectorArray(D3DXHANDLE, const D3DXVECTOR4*, UINT) override { return E_NOTIMPL; }
    HRESULT GetVectorArray(D3DXHANDLE, D3DXVECTOR4*, UINT) override { return E_NOTIMPL; }
    HRESULT SetMatrix(D3DXHANDLE, const D3DXMATRIX*) override { return E_NOTIMPL; }
    HRESULT GetMatrix(D3DXHANDLE, D3DXMATRIX*) override { return E_NOTIMPL; }
    HRESULT SetMatrixArray(D3DXHANDLE, const D3DXMATRIX*, UINT) override { return E_NOTIMPL; }
    HRESULT GetMatrixArray(D3DXHANDLE, D3DXMATRIX*, UINT) override { return E_NOTIMPL; }
    HRESULT SetMatrixTranspose(D3DXHANDLE, const D3DXMATRIX*) override { return E_NOTIMPL; }
    HRESULT SetString(D3DXHANDLE, LPCSTR) override { return E_NOTIMPL; }
    HRESULT GetString(D3DXHANDLE handle, LPCSTR* string) override
    {
        const Annotation* a = annotation(handle);
        // Only annotations carry strings here, so a parameter or technique handle fails too. The
        // pointer returned still belongs to the annotation.
        if (!a || a->type != D3DXPT_STRING)
            return D3DERR_INVALIDCALL;
        *string = a->text.c_str();
        return D3D_OK;
    }
    HRESULT SetTexture(D3DXHANDLE, IDirect3DBaseTexture9*) override { return E_NOTIMPL; }
    HRESULT GetTexture(D3DXHANDLE, IDirect3DBaseTexture9**) override { return E_NOTIMPL; }
    HRESULT SetArrayRange(D3DXHANDLE, UINT, UINT) override { return E_NOTIMPL; }

    HRESULT SetTechnique(D3DXHANDLE) override { return E_NOTIMPL; }
    D3DXHANDLE GetCurrentTechnique() override { return nullptr; }
    HRESULT ValidateTechnique(D3DXHANDLE handle) override
    {
        const std::uintptr_t id = key(handle);
        if (id < TechniqueBase || id >= TechniqueBase + techniques.size())
            return D3DERR_INVALIDCALL;
        const Technique& t = techniques[id - TechniqueBase];
        // Logged before the callback runs, so the callback already finds its own technique at the
        // end of the log. Unknown handles are rejected earlier and leave no entry.
        log.push_back("validate " + t.name);
        // The callback must not add or remove techniques: t refers into that vector and is read
        // again afterwards.
        if (onValidate)
            onValidate(t.name);
        return t.valid ? D3D_OK : E_FAIL;
    }
    HRESULT FindNextValidTechnique(D3DXHANDLE, D3DXHANDLE*) override { return E_NOTIMPL; }
    BOOL IsParameterUsed(D3DXHANDLE parameterHandle, D3DXHANDLE techniqueHandle) override
    {
        // The subtraction is unsigned, so a handle below the base, null included, wraps to a huge
        // number and fails the size check. Handles 0x1000 and 0x2002 ask whether technique 0 lists
        // parameter 2.
        const std::uintptr_t t = key(techniqueHandle) - TechniqueBase;
        const std::uintptr_t p = key(parameterHandle) - ParameterBase;
        if (t >= techniques.size())
            return FALSE;
        for (UINT used : techniques[t].uses)
            if (used == p)
                return TRUE;
        return FALSE;
    }

    HRESULT Begin(UINT*, DWORD) override { return E_NOTIMPL; }
    HRESULT BeginPass(UINT) override { return E_NOTIMPL; }
    HRESULT CommitChanges() override { return E_NOTIMPL; }
    HRESULT EndPass() override { return E_NOTIMPL; }
    HRESULT End() override { return E_NOTIMPL; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    HRESULT OnLostDevice() override
    {
        ++lost;
        return D3D_OK;
    }
    HRESULT OnResetDevice() override
    {
        ++resets;
        return D3D_OK;
    }

    // Counts GetDesc calls only; the descriptions of parameters and techniques are not logged.
    // Each comparison adds 0 or 1.
    int getDescCalls() const
    {
        int n = 0;
        for (const std::string& entry : log)
            n += entry == "desc";
        return n;
    }
    // Gives tests a handle without going through the interface. The index is not checked, so one
    // just past the end makes a handle that the lookups reject.
    D3DXHANDLE techniqueHandle(std::size_t index) const { return handle(TechniqueBase + index); }
    D3DXHANDLE parameterHandle(std::size_t index) const { return handle(ParameterBase + index); }

private:
    // The bases keep the four kinds of handle apart and leave zero free to mean "none". The gap
    // between the first two has room for 0x1000 techniques, and the gap between the annotation
    // bases holds as many blocks of 256.
    static constexpr std::uintptr_t TechniqueBase = 0x1000;
    static constexpr std::uintptr_t ParameterBase = 0x2000;
    static constexpr std::uintptr_t TechniqueAnnotationBase = 0x100000;
    static constexpr std::uintptr_t ParameterAnnotationBase = 0x200000;

    // A handle is never dereferenced, only converted back by key(). Names passed in place of
    // handles, which D3DX itself accepts, are therefore not resolved.
    static D3DXHANDLE handle(std::uintptr_t id) { return reinterpret_cast<D3DXHANDLE>(id); }
    static std::uintptr_t key(D3DXHANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

    const Parameter* parameter(D3DXHANDLE h) const
    {
        const std::uintptr_t id = key(h);
        return id >= ParameterBase && id < ParameterBase + parameters.size() ? &parameters[id - ParameterBase] : nullptr;
    }
    // Reverses the numbering of GetAnnotationByName: 0x200103 is 0x103 past the parameter base, so
    // owner 1 and index 3.
    const Annotation* annotation(D3DXHANDLE h) const
    {
        const std::uintptr_t id = key(h);
        // The higher base has to be tested first, because parameter annotation ids also pass the
        // technique test below.
        if (id >= ParameterAnnotationBase) {
            const std::uintptr_t owner = (id - ParameterAnnotationBase) / 256, index = (id - ParameterAnnotationBase) % 256;
            // Owner and index are both checked, so a stale or invented handle gives null instead
            // of reading past a vector.
            return owner < parameters.size() && index < parameters[owner].annotations.size()
                ? &parameters[owner].annotations[index]
                : nullptr;
        }
        if (id >= TechniqueAnnotationBase) {
            const std::uintptr_t owner = (id - TechniqueAnnotationBase) / 256, index = (id - TechniqueAnnotationBase) % 256;
            return owner < techniques.size() && index < techniques[owner].annotations.size()
                ? &techniques[owner].annotations[index]
                : nullptr;
        }
        return nullptr;
    }
};

} // namespace effecttest
