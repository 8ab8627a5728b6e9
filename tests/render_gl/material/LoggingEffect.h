// An ID3DXEffect that forwards every call to a real effect and logs the
// setters (with the parameter's name), technique and pass calls.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/d3dx9/D3DXEffect.h"

#include <string>
#include <vector>

namespace materialtest {

// Reference counting belongs to the wrapper itself: the count starts at 0 and the destructor is
// private, so an instance must be created with new and held by something that calls AddRef. Log
// entries are written before the call is forwarded, so a setter that fails in the real effect
// still appears, and the caller gets the real result unchanged.
class CLoggingEffect final : public ID3DXEffect {
public:
    // Starts with no references of its own; the creator has to take the first one. The effect is
    // kept in a smart pointer for as long as the wrapper lives.
    explicit CLoggingEffect(ID3DXEffect* effect) : real(effect) {}

    // Entries stand in call order. A parameter setter gives its method name, a space and the
    // parameter's name; technique and pass calls give the method name alone. Values are not
    // recorded. It is public, so a test can clear it between steps.
    std::vector<std::string> log;
    // Reads of the effect description: one per technique a binding tries.
    int descReads = 0;

    // The real effect answers, so calls made through the returned interface do not pass through
    // this wrapper and leave no log entry.
    HRESULT QueryInterface(REFIID riid, void** object) override { return real->QueryInterface(riid, object); }
    // Counts references to the wrapper, apart from those on the real effect. The first call
    // returns 1.
    ULONG AddRef() override { return ++refs; }
    // Destroys the wrapper when the last reference goes: with two holders the first Release
    // returns 1, the second deletes the object and returns 0.
    ULONG Release() override
    {
        // The new count is copied to a local because refs is a member and must not be read once
        // the object has deleted itself.
        const ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    // Hands out the pointer without adding a reference for the caller, who must not release it or
    // use it after the wrapper and other owners are gone.
    ID3DXEffect* getReal() const { return real; }

    // Counted before forwarding, so a failed read counts as well. It goes into the counter and not
    // the log, which keeps expected call lists free of lookups.
    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override
    {
        ++descReads;
        return real->GetDesc(desc);
    }
    HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc) override
    {
        return real->GetParameterDesc(parameter, desc);
    }
    HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) override
    {
        return real->GetTechniqueDesc(technique, desc);
    }
    HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc) override
    {
        return real->GetPassDesc(pass, desc);
    }
    // Handles from this and the other lookups are the real effect's own, passed back unwrapped.
    // That is why they can be forwarded as they are, and why note() can ask the real effect for
    // their names.
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override
    {
        return real->GetParameter(parent, index);
    }
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override
    {
        return real->GetParameterByName(parent, name);
    }
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override
    {
        return real->GetParameterBySemantic(parent, semantic);
    }
    D3DXHANDLE GetParameterElement(D3DXHANDLE parameter, UINT index) override
    {
        return real->GetParameterElement(parameter, index);
    }
    D3DXHANDLE GetTechnique(UINT index) override
    {
        return real->GetTechnique(index);
    }
    D3DXHANDLE GetTechniqueByName(LPCSTR name) override
    {
        return real->GetTechniqueByName(name);
    }
    D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) override
    {
        return real->GetPass(technique, index);
    }
    D3DXHANDLE GetPassByName(D3DXHANDLE technique, LPCSTR name) override
    {
        return real->GetPassByName(technique, name);
    }
    D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index) override
    {
        return real->GetAnnotation(object, index);
    }
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, LPCSTR name) override
    {
        return real->GetAnnotationByName(object, name);
    }
    // The pattern for the parameter setters: note() first, then forward with the same arguments.
    // Keep the text equal to the method name, since the log is the way to tell which setter was
    // used.
    HRESULT SetValue(D3DXHANDLE parameter, LPCVOID data, UINT bytes) override
    {
        note("SetValue", parameter);
        return real->SetValue(parameter, data, bytes);
    }
    // Getters forward without a log entry, so reading a value back does not disturb a recorded
    // sequence.
    HRESULT GetValue(D3DXHANDLE parameter, LPVOID data, UINT bytes) override
    {
        return real->GetValue(parameter, data, bytes);
    }
    HRESULT SetBool(D3DXHANDLE parameter, BOOL value) override
    {
        note("SetBool", parameter);
        return real->SetBool(parameter, value);
    }
    HRESULT GetBool(D3DXHANDLE parameter, BOOL* value) override
    {
        return real->GetBool(parameter, value);
    }
    HRESULT SetBoolArray(D3DXHANDLE parameter, const BOOL* values, UINT count) override
    {
        note("SetBoolArray", parameter);
        return real->SetBoolArray(parameter, values, count);
    }
    HRESULT GetBoolArray(D3DXHANDLE parameter, BOOL* values, UINT count) override
    {
        return real->GetBoolArray(parameter, values, count);
    }
    HRESULT SetInt(D3DXHANDLE parameter, INT value) override
    {
        note("SetInt", parameter);
        return real->SetInt(parameter, value);
    }
    HRESULT GetInt(D3DXHANDLE parameter, INT* value) override
    {
        return real->GetInt(parameter, value);
    }
    HRESULT SetIntArray(D3DXHANDLE parameter, const INT* values, UINT count) override
    {
        note("SetIntArray", parameter);
        return real->SetIntArray(parameter, values, count);
    }
    HRESULT GetIntArray(D3DXHANDLE parameter, INT* values, UINT count) override
    {
        return real->GetIntArray(parameter, values, count);
    }
    HRESULT SetFloat(D3DXHANDLE parameter, FLOAT value) override
    {
        note("SetFloat", parameter);
        return real->SetFloat(parameter, value);
    }
    HRESULT GetFloat(D3DXHANDLE parameter, FLOAT* value) override
    {
        return real->GetFloat(parameter, value);
    }
    HRESULT SetFloatArray(D3DXHANDLE parameter, const FLOAT* values, UINT count) override
    {
        note("SetFloatArray", parameter);
        return real->SetFloatArray(parameter, values, count);
    }
    HRESULT GetFloatArray(D3DXHANDLE parameter, FLOAT* values, UINT count) override
    {
        return real->GetFloatArray(parameter, values, count);
    }
    HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) override
    {
        note("SetVector", parameter);
        return real->SetVector(parameter, vector);
    }
    HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) override
    {
        return real->GetVector(parameter, vector);
    }
    HRESULT SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* vectors, UINT count) override
    {
        note("SetVectorArray", parameter);
        return real->SetVectorArray(parameter, vectors, count);
    }
    HRESULT GetVectorArray(D3DXHANDLE parameter, D3DXVECTOR4* vectors, UINT count) override
    {
        return real->GetVectorArray(parameter, vectors, count);
    }
    HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) override
    {
        note("SetMatrix", parameter);
        return real->SetMatrix(parameter, matrix);
    }
    HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) override
    {
        return real->GetMatrix(parameter, matrix);
    }
    HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* matrices, UINT count) override
    {
        note("SetMatrixArray", parameter);
        return real->SetMatrixArray(parameter, matrices, count);
    }
    HRESULT GetMatrixArray(D3DXHANDLE parameter, D3DXMATRIX* matrices, UINT count) override
    {
        return real->GetMatrixArray(parameter, matrices, count);
    }
    // Logged under its own name, so a transposed upload can be told from a plain SetMatrix on the
    // same parameter.
    HRESULT SetMatrixTranspose(D3DXHANDLE parameter, const D3DXMATRIX* matrix) override
    {
        note("SetMatrixTranspose", parameter);
        return real->SetMatrixTranspose(parameter, matrix);
    }
    HRESULT SetString(D3DXHANDLE parameter, LPCSTR string) override
    {
        note("SetString", parameter);
        return real->SetString(parameter, string);
    }
    HRESULT GetString(D3DXHANDLE parameter, LPCSTR* string) override
    {
        return real->GetString(parameter, string);
    }
    HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) override
    {
        note("SetTexture", parameter);
        return real->SetTexture(parameter, texture);
    }
    HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture) override
    {
        return real->GetTexture(parameter, texture);
    }
    // Logs the parameter but not the start and end of the range.
    HRESULT SetArrayRange(D3DXHANDLE parameter, UINT start, UINT end) override
    {
        note("SetArrayRange", parameter);
        return real->SetArrayRange(parameter, start, end);
    }
    // Logged without the technique's name, unlike parameter setters. A test that needs to know
    // which technique was chosen can ask GetCurrentTechnique.
    HRESULT SetTechnique(D3DXHANDLE technique) override
    {
        log.push_back("SetTechnique");
        return real->SetTechnique(technique);
    }
    D3DXHANDLE GetCurrentTechnique() override
    {
        return real->GetCurrentTechnique();
    }
    HRESULT ValidateTechnique(D3DXHANDLE technique) override
    {
        return real->ValidateTechnique(technique);
    }
    HRESULT FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE* next) override
    {
        return real->FindNextValidTechnique(technique, next);
    }
    BOOL IsParameterUsed(D3DXHANDLE parameter, D3DXHANDLE technique) override
    {
        return real->IsParameterUsed(parameter, technique);
    }
    // One complete pass without further changes logs "Begin", "BeginPass", "EndPass", "End". The
    // pass count comes from the real effect, so the caller's loop runs as it would without the
    // wrapper.
    HRESULT Begin(UINT* passes, DWORD flags) override
    {
        log.push_back("Begin");
        return real->Begin(passes, flags);
    }
    HRESULT BeginPass(UINT pass) override
    {
        log.push_back("BeginPass");
        return real->BeginPass(pass);
    }
    // D3DX needs this call for parameters changed inside an active pass to reach the device. Its
    // place in the log shows whether it came after the setters it is meant to apply.
    HRESULT CommitChanges() override
    {
        log.push_back("CommitChanges");
        return real->CommitChanges();
    }
    HRESULT EndPass() override
    {
        log.push_back("EndPass");
        return real->EndPass();
    }
    HRESULT End() override
    {
        log.push_back("End");
        return real->End();
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        return real->GetDevice(device);
    }
    HRESULT OnLostDevice() override
    {
        return real->OnLostDevice();
    }
    HRESULT OnResetDevice() override
    {
        return real->OnResetDevice();
    }

private:
    // Private so that neither a stack object nor an outside delete compiles; Release is the one
    // place that destroys the wrapper.
    ~CLoggingEffect() = default;
    // Adds a setter's entry, turning the opaque handle into a readable name by asking the real
    // effect for the parameter's description.
    void note(const char* call, D3DXHANDLE parameter)
    {
        D3DXPARAMETER_DESC desc{};
        // Stays "?" when the description cannot be read or has no name, so the call still takes
        // its place in the log.
        std::string name = "?";
        if (SUCCEEDED(real->GetParameterDesc(parameter, &desc)) && desc.Name)
            name = desc.Name;
        // SetFloat on a parameter named "alpha" becomes "SetFloat alpha".
        log.push_back(std::string(call) + " " + name);
    }

    _com_ptr_t<ID3DXEffect> real;
    ULONG refs = 0;
};

} // namespace materialtest
