// DirectX File text over arbitrary bytes: the enumeration is made from
// memory and every data object, nested ones included, is walked for its
// name, type and body. Failures must be clean results.
#include "platform/dxfile/DXFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void visit(IDirectXFileData* data, int depth)
{
    DWORD length = 0;
    if (SUCCEEDED(data->GetName(nullptr, &length))) {
        std::string name(length, '\0');
        data->GetName(name.data(), &length);
        DWORD shortLength = length > 1 ? length - 1 : 0;
        std::string small(shortLength, '\0');
        data->GetName(small.data(), &shortLength);
    }
    const char* type = nullptr;
    data->GetTypeName(&type);
    DWORD size = 0;
    void* body = nullptr;
    if (SUCCEEDED(data->GetData(nullptr, &size, &body)) && size) {
        volatile char last = static_cast<const char*>(body)[size - 1];
        (void)last;
    }
    IDirectXFileObject* child = nullptr;
    while (SUCCEEDED(data->GetNextObject(&child))) {
        // Nested objects are always data objects.
        if (depth < 64)
            visit(static_cast<IDirectXFileData*>(child), depth + 1);
        child->Release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IDirectXFile* file = nullptr;
    if (FAILED(DirectXFileCreate(&file)))
        return 0;
    std::vector<std::uint8_t> copy(data, data + size);
    DXFILELOADMEMORY memory{copy.data(), static_cast<DWORD>(copy.size())};
    IDirectXFileEnumObject* enumeration = nullptr;
    if (SUCCEEDED(file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &enumeration))) {
        IDirectXFileData* object = nullptr;
        while (SUCCEEDED(enumeration->GetNextDataObject(&object))) {
            visit(object, 0);
            object->Release();
        }
        enumeration->Release();
    }
    file->Release();
    return 0;
}
