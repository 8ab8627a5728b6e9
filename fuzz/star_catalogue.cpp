// Star catalogues over arbitrary bytes: a horizon reads them as it is
// built. A catalogue that is not a run of three-float entries must fail
// with the reader's error, never crash or hang.
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Value.h"
#include "engine/world/sky/Horizon.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    Brak::CRefPtr<Brak::JValue<_com_ptr_t<IDirect3DBaseTexture9>>> moon(
        new Brak::JValue<_com_ptr_t<IDirect3DBaseTexture9>>(nullptr));
    try {
        CStructuredDataText reader;
        reader.init(reinterpret_cast<const char*>(data), size);
        Brak::CRefPtr<Brak::JHorizon> horizon(new Brak::JHorizon(moon.get(), reader));
        if (horizon->getStars().size() > size)
            __builtin_trap(); // at least two bytes per star
    } catch (const std::exception&) {
    }
    return 0;
}
