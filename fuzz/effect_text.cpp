// The effect preprocessor and parser (no GL) over arbitrary bytes. The input
// is the effect text, then any number of include files, each after a line
// "#--" and starting with a line holding its name. Includes are served from
// those files; an unknown name fails to open.
#include "platform/d3dx9/EffectParser.h"
#include "platform/d3dx9/EffectPreprocessor.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace {

class FuzzInclude : public ID3DXInclude {
public:
    std::map<std::string, std::string, std::less<>> files;
    int open = 0;

    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        auto it = files.find(std::string_view(name));
        if (it == files.end())
            return E_FAIL;
        ++open;
        *data = it->second.data();
        *bytes = UINT(it->second.size());
        return S_OK;
    }
    HRESULT Close(LPCVOID) override
    {
        --open;
        return S_OK;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view separator = "\n#--\n";
    FuzzInclude include;
    std::size_t end = input.find(separator);
    const std::string_view text = input.substr(0, end);
    while (end != std::string_view::npos) {
        const std::size_t start = end + separator.size();
        end = input.find(separator, start);
        const std::string_view part = input.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t newline = part.find('\n');
        const std::string_view name = part.substr(0, newline);
        const std::string_view body = newline == std::string_view::npos ? std::string_view() : part.substr(newline + 1);
        include.files.emplace(std::string(name), std::string(body));
    }
    const D3DXMACRO macros[] = {{"FUZZ", "1"}, {nullptr, nullptr}};
    Brak::d3dx9::fx::Preprocessed pre;
    std::string errors;
    if (Brak::d3dx9::fx::preprocess(text, macros, &include, pre, errors)) {
        Brak::d3dx9::fx::Effect effect;
        const bool parsed = Brak::d3dx9::fx::parseEffect(pre, effect, errors);
        if (parsed != errors.empty())
            __builtin_trap();
        // Everything the parser hands out points inside the effect.
        for (const auto& t : effect.techniques)
            for (const auto& p : t.passes)
                if (p.vertexShader >= int(effect.blocks.size()) || p.pixelShader >= int(effect.blocks.size()))
                    __builtin_trap();
    } else if (errors.empty()) {
        __builtin_trap();
    }
    if (include.open != 0)
        __builtin_trap();
    return 0;
}
