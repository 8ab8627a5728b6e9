// Material descriptions over arbitrary text: the section is entered, read
// and left as the material entry reader does, and the material evaluated.
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/MaterialController.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Brak::CRefPtr<Brak::JMaterial> material(new Brak::JMaterial);
    CStructuredDataText reader;
    try {
        reader.init(reinterpret_cast<const char*>(data), size);
        reader.enterSection();
        material->readDescription(reader);
        reader.leaveSection();
    } catch (const CStructuredDataText::exception&) {
    }
    material->getValue();
    return 0;
}
