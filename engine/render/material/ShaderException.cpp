/*
 * Composes the message in a static function, since it is needed before the std::runtime_error base
 * exists; a null effect counts as one without a name.
 */
#include "engine/render/material/ShaderException.h"

namespace Brak {

CShaderException::CShaderException(const JAbstractValue<_com_ptr_t<ID3DXEffect>>* effect, const std::string& message)
    : std::runtime_error(format(effect ? effect->getEffectName() : std::string(), message))
{
}

std::string CShaderException::format(const std::string& name, const std::string& message)
{
    if (name.empty())
        return message;
    std::string text;
    // The 3 covers two quotes and a space.
    text.reserve(name.size() + message.size() + 3);
    text.append(1, '"').append(name).append("\" ").append(message);
    return text;
}

} // namespace Brak
