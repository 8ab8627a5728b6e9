// Brak::JMappedShader: the effect value over an effect file. It holds the
// file and reads nothing until it is validated; the effect is compiled from
// the file's bytes whenever a device is created (or at validation when one
// exists), kept across resets and dropped with the device; validated without
// a device, it checks the text only. Reading the value
// evaluates it: the techniques the device can run, with their pipe maps,
// and the procedural textures they ask for.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/values/AbstractValue.h"

#include <string>

namespace Brak {

class JMappedShader : public JAbstractValue<_com_ptr_t<ID3DXEffect>> {
public:
    // file: the effect text; sourceName: the name errors carry (empty: the
    // file's own name).
    JMappedShader(JMappedMemory* file, std::string sourceName);
    // Clone-map copy: the same file and name; compiles its own effect.
    JMappedShader(const JMappedShader& source, CloneMap* cloneMap);
    ~JMappedShader() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    // The effect file; setting it marks the value changed.
    JMappedMemory* getSource() const { return file.get(); }
    JMappedMemory* getFile() const { return file.get(); }
    void setSource(JMappedMemory* source);
    // The name given for the file; setting it marks the value changed.
    const std::string& getSourceName() const { return sourceName; }
    void setSourceName(std::string name);

    // Compiles the file (D3DXCreateEffect with the macro list and the
    // include handler). A failure raises CShaderException with the
    // compiler's messages ("Shader compile error" when it gave none) and
    // keeps no effect. Success unmaps the file, stores the effect and
    // leaves the value out of date.
    void onCreateDevice() override;

protected:
    // Takes the file as the value's source and, when the value has no name,
    // the file's name; then registers (compiling when a device exists).
    // Without a device the file's text is checked as the compile checks it
    // (D3DXCheckEffect), a failure raised as the compile's.
    void validate() override;
    // Unregisters, then forgets a name taken from the file.
    void invalidate() override;
    // Rebuilds the technique records and the procedural textures; raises
    // CShaderException "No valid techniques in shader" when no technique
    // validates. Without an effect the value is current and empty.
    void evaluate() override;
    void effectStored() override { setValid(false); }

private:
    // The name validation gives the value.
    std::string fileName() const;
    // The text checked without a device; unmapped when it passes.
    void checkText();
    // A failed compile: no effect kept, CShaderException with the messages
    // ("Shader compile error" for none).
    [[noreturn]] void refuse(std::string message);
    // Reads the technique's "_pipe_maps" and empties those stages.
    void readPipeMaps(IDirect3DDevice9& device, D3DXHANDLE technique, CTechniqueRecord& record);
    // Builds the procedural textures of the parameters technique uses.
    void makeProceduralTextures(D3DXHANDLE technique);

    std::string sourceName;
    CRefPtr<JMappedMemory> file;
};

} // namespace Brak
