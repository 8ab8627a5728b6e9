// DirectX File stand-in: enumerates the data objects of text ".x" data held
// in memory. The enumeration copies the bytes it is given, so the caller may
// release or unmap its buffer at once. Only the text format ("xof 0302txt "
// or "0303txt ", float size "0032" or "0064") is read; templates are
// skipped, and a data object gives its type, name, raw body text and its
// nested data objects. Comments ("//", "#") end at LF, CR LF or a CR alone.
#pragma once

#include "platform/com/Unknown.h"

using DXFILELOADOPTIONS = DWORD;
constexpr DXFILELOADOPTIONS DXFILELOAD_FROMFILE = 0x00;
constexpr DXFILELOADOPTIONS DXFILELOAD_FROMRESOURCE = 0x01;
constexpr DXFILELOADOPTIONS DXFILELOAD_FROMMEMORY = 0x02;

// The source record of DXFILELOAD_FROMMEMORY.
struct DXFILELOADMEMORY {
    void* lpMemory;
    DWORD dSize;
};

constexpr HRESULT makeDxFileError(std::uint32_t code) { return makeHResult(0x88760000u | code); }
constexpr HRESULT DXFILEERR_BADVALUE = makeDxFileError(850);
constexpr HRESULT DXFILEERR_BADFILETYPE = makeDxFileError(851);
constexpr HRESULT DXFILEERR_BADFILEVERSION = makeDxFileError(852);
constexpr HRESULT DXFILEERR_BADFILEFLOATSIZE = makeDxFileError(853);
constexpr HRESULT DXFILEERR_PARSEERROR = makeDxFileError(854);
constexpr HRESULT DXFILEERR_NOMOREOBJECTS = makeDxFileError(855);
constexpr HRESULT DXFILEERR_BADARRAYSIZE = makeDxFileError(856);

struct IDirectXFileObject : IUnknown {
    // The object's name (NUL-terminated) into name; *length is the buffer
    // size in, the size needed (with the NUL) out. A null name asks for the
    // size only; a short buffer gives DXFILEERR_BADARRAYSIZE.
    virtual HRESULT GetName(char* name, DWORD* length) = 0;

protected:
    ~IDirectXFileObject() = default;
};

struct IDirectXFileData : IDirectXFileObject {
    // The type identifier the object was written with (valid while the
    // object lives).
    virtual HRESULT GetTypeName(const char** typeName) = 0;
    // The raw text between the object's braces (member must be null).
    virtual HRESULT GetData(const char* member, DWORD* size, void** data) = 0;
    // The next nested data object; DXFILEERR_NOMOREOBJECTS after the last.
    virtual HRESULT GetNextObject(IDirectXFileObject** child) = 0;

protected:
    ~IDirectXFileData() = default;
};

struct IDirectXFileEnumObject : IUnknown {
    // The next top-level data object; DXFILEERR_NOMOREOBJECTS after the last.
    virtual HRESULT GetNextDataObject(IDirectXFileData** object) = 0;

protected:
    ~IDirectXFileEnumObject() = default;
};

struct IDirectXFile : IUnknown {
    // Only DXFILELOAD_FROMMEMORY with a DXFILELOADMEMORY record is supported
    // (others: E_NOTIMPL). The data is checked and copied here: a bad header
    // or unbalanced braces fail and give no object.
    virtual HRESULT CreateEnumObject(void* source, DXFILELOADOPTIONS options, IDirectXFileEnumObject** enumObject) = 0;

protected:
    ~IDirectXFile() = default;
};

HRESULT DirectXFileCreate(IDirectXFile** out);
