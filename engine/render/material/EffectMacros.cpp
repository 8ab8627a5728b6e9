#include "engine/render/material/EffectMacros.h"

#include "engine/render/core/RenderDevice.h"

#include <cstring>

namespace Brak {

namespace {

std::vector<D3DXMACRO>& macros()
{
    static std::vector<D3DXMACRO> list;
    return list;
}

char* copyOf(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

const std::vector<D3DXMACRO>& getEffectMacros() { return macros(); }

const D3DXMACRO* getEffectMacroList() { return macros().empty() ? nullptr : macros().data(); }

void clearEffectMacros()
{
    for (D3DXMACRO& macro : macros()) {
        delete[] macro.Name;
        delete[] macro.Definition;
    }
    std::vector<D3DXMACRO>().swap(macros());
}

void addEffectMacro(const std::string& name, const std::string& definition)
{
    D3DXMACRO macro{};
    macro.Name = copyOf(name);
    macro.Definition = copyOf(definition);
    macros().push_back(macro);
}

void terminateEffectMacros() { macros().push_back(D3DXMACRO{nullptr, nullptr}); }

void createSharedEffectTables()
{
    clearEffectMacros();
    terminateEffectMacros();
}

void clearSharedEffectTables() { clearEffectMacros(); }

void installEffectTables()
{
    CRenderCoreHooks& hooks = getRenderCoreHooks();
    hooks.createSharedTables = &createSharedEffectTables;
    hooks.clearSharedTables = &clearSharedEffectTables;
}

} // namespace Brak
