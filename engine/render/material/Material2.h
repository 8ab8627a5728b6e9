// Brak::JMaterial2: the effect material of model groups and skinned models.
// It holds the effect, the fixed-function material and lighting factor, four
// mode words (blend, fill, cull and a fourth word), named texture maps and
// the effect parameters by name in five tables (float, matrix, 3- and
// 4-component vectors, textures). A name lives in one parameter table at a
// time. Binding the parameters to the effect is the drawing code's.
#pragma once

#include "engine/core/values/ValueSlot.h"
#include "engine/render/material/ModelTextureMap.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

class CStructuredDataText;

namespace Brak {

class JMaterial2 : public JNodeComponent, public ID3DDeviceNotify {
public:
    using EffectValue = JAbstractValue<_com_ptr_t<ID3DXEffect>>;
    using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;

    // One entry of a parameter table: own (connected clear) or outside.
    template <class T>
    struct CParameter {
        CRefPtr<JAbstractValue<T>> value;
        bool connected = false;
    };
    template <class T>
    using CParameterTable = std::map<std::string, CParameter<T>>;

    enum : std::size_t { BlendMode = 0, FillMode = 1, CullMode = 2, FourthMode = 3 };

    // Empty tables; the effect "default.fx" from "Shaders" through the
    // effect cache (throws when no mounted component holds it); modes 0, 3,
    // 3, 0; no GouraudLighting; lighting factor 1.
    JMaterial2();
    // The same defaults with the given effect (may be null) instead.
    explicit JMaterial2(EffectValue* effect);
    // Clone-map copy: slots and parameters by the slot rule, texture maps
    // shared unless they ask for duplication.
    JMaterial2(const JMaterial2& source, CloneMap* cloneMap);
    ~JMaterial2() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    void setGouraudLighting(const D3DMATERIAL9& m) { gouraudLighting.set(*this, m); }
    void connectGouraudLighting(JAbstractValue<D3DMATERIAL9>* v) { gouraudLighting.connect(*this, v); }
    const CValueSlot<D3DMATERIAL9>& getGouraudLightingSlot() const { return gouraudLighting; }
    void setLightingFactor(float f) { lightingFactor.set(*this, f); }
    void connectLightingFactor(JAbstractValue<float>* v) { lightingFactor.connect(*this, v); }
    const CValueSlot<float>& getLightingFactorSlot() const { return lightingFactor; }
    void connectEffect(EffectValue* effect) { effect_.connect(*this, effect); }
    EffectValue* getEffect() const { return effect_.get(); }

    // Marks the material changed, then stores mode word index (0..3).
    void setModeWord(std::size_t index, std::uint32_t value);
    std::uint32_t getModeWord(std::size_t index) const { return modeWords.at(index); }

    // The texture maps by name: marks the material changed, for the caller
    // to fill.
    std::map<std::string, CRefPtr<JModelTextureMap>>& changeTextureMaps();
    const std::map<std::string, CRefPtr<JModelTextureMap>>& getTextureMaps() const { return textureMaps; }

    // Parameters by name: set stores a constant (into an own entry, else a
    // new own entry after marking changed); connect marks changed and makes
    // the entry follow the value; remove marks changed and drops the entry.
    void setFloatParameter(const std::string& name, float v) { setParameter(floats, name, v); }
    void connectFloatParameter(const std::string& name, JAbstractValue<float>* v) { connectParameter(floats, name, v); }
    void removeFloatParameter(const std::string& name) { removeParameter(floats, name); }
    void setMatrixParameter(const std::string& name, const CMatrix& v) { setParameter(matrices, name, v); }
    void connectMatrixParameter(const std::string& name, JAbstractValue<CMatrix>* v) { connectParameter(matrices, name, v); }
    void removeMatrixParameter(const std::string& name) { removeParameter(matrices, name); }
    void setVector3ParameterValue(const std::string& name, const CVector3<float>& v) { setParameter(vectors3, name, v); }
    void connectVector3Parameter(const std::string& name, JAbstractValue<CVector3<float>>* v)
    {
        connectParameter(vectors3, name, v);
    }
    void removeVector3Parameter(const std::string& name) { removeParameter(vectors3, name); }
    void setVectorParameter(const std::string& name, const CVector4<float>& v) { setParameter(vectors4, name, v); }
    void connectVectorParameter(const std::string& name, JAbstractValue<CVector4<float>>* v)
    {
        connectParameter(vectors4, name, v);
    }
    void removeVectorParameter(const std::string& name) { removeParameter(vectors4, name); }
    // Binds a texture (or none) to the name.
    void setTextureParameter(const std::string& name, TextureValue* texture);

    const CParameterTable<float>& getFloatParameters() const { return floats; }
    const CParameterTable<CMatrix>& getMatrixParameters() const { return matrices; }
    const CParameterTable<CVector3<float>>& getVector3Parameters() const { return vectors3; }
    const CParameterTable<CVector4<float>>& getVectorParameters() const { return vectors4; }
    const std::map<std::string, CRefPtr<TextureValue>>& getTextureParameters() const { return textures; }

    // Reads a material description (Material2Description.h) from the
    // reader's position into this material; the effect, colour files and
    // images are looked up in folder (may be null). Reader errors carry
    // file, line and column; an unknown type word throws CShaderException.
    // What was read before an error stays set.
    void readDescription(CStructuredDataText& reader, const char* folder);

private:
    // Drops name from every parameter table but keep.
    void dropElsewhere(const std::string& name, const void* keep);
    template <class T>
    void setParameter(CParameterTable<T>& table, const std::string& name, const T& v);
    template <class T>
    void connectParameter(CParameterTable<T>& table, const std::string& name, JAbstractValue<T>* v);
    template <class T>
    void removeParameter(CParameterTable<T>& table, const std::string& name);

    CValueSlot<_com_ptr_t<ID3DXEffect>> effect_;
    CValueSlot<D3DMATERIAL9> gouraudLighting;
    CValueSlot<float> lightingFactor{1.0f};
    std::array<std::uint32_t, 4> modeWords{0, 3, 3, 0};
    std::map<std::string, CRefPtr<JModelTextureMap>> textureMaps;
    CParameterTable<float> floats;
    CParameterTable<CMatrix> matrices;
    CParameterTable<CVector3<float>> vectors3;
    CParameterTable<CVector4<float>> vectors4;
    std::map<std::string, CRefPtr<TextureValue>> textures;
};

} // namespace Brak
