// Brak::JMappedShader: the effect value over an effect file. It holds the
// file and reads nothing until the device exists; the effect is compiled
// from the file's bytes then.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/values/AbstractValue.h"

#include <string>

namespace Brak {

class JMappedShader : public JAbstractValue<_com_ptr_t<ID3DXEffect>> {
public:
    JMappedShader(JMappedMemory* file, std::string name);
    // Clone-map copy: the same file and name; no effect.
    JMappedShader(const JMappedShader& source, CloneMap* cloneMap);
    ~JMappedShader() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    JMappedMemory* getFile() const { return file.get(); }
    const std::string& getShaderName() const { return name; }

private:
    std::string name;
    CRefPtr<JMappedMemory> file;
};

} // namespace Brak
