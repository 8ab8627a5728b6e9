// Brak::CShaderException: the error of effects and materials. Its text
// names the effect file: "\"name\" message", or the message alone when the
// effect value has no name.
#pragma once

#include "engine/core/values/AbstractValue.h"

#include <stdexcept>
#include <string>

namespace Brak {

class CShaderException : public std::runtime_error {
public:
    // effect may be null (no prefix).
    CShaderException(const JAbstractValue<_com_ptr_t<ID3DXEffect>>* effect, const std::string& message);

    // The text for an effect of that name.
    static std::string format(const std::string& name, const std::string& message);
};

} // namespace Brak
