#include "engine/render/material/MappedShader.h"

namespace Brak {

JMappedShader::JMappedShader(JMappedMemory* source, std::string shaderName)
    : name(std::move(shaderName)), file(source)
{
}

JMappedShader::JMappedShader(const JMappedShader& source, CloneMap* cloneMap)
    : JAbstractValue(source, cloneMap), name(source.name), file(source.file)
{
}

JMappedShader::~JMappedShader() = default;

void JMappedShader::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

} // namespace Brak
