#include "engine/render/material/Material2.h"

#include "engine/core/scenefile/ResourceCaches.h"

namespace Brak {

namespace {

template <class T>
void cloneTable(JMaterial2::CParameterTable<T>& to, const JMaterial2::CParameterTable<T>& from, CloneMap* cloneMap)
{
    for (const auto& [name, entry] : from) {
        JMaterial2::CParameter<T> copy;
        copy.connected = entry.connected;
        if (entry.connected)
            cloneOrShare<JAbstractValue<T>>(entry.value.get(), copy.value, cloneMap);
        else if (entry.value)
            copy.value = new JValue<T>(entry.value->getValue());
        to.emplace(name, std::move(copy));
    }
}

} // namespace

JMaterial2::JMaterial2()
{
    CRefPtr<EffectValue> effect = loadShader("default.fx", "Shaders");
    effect_.connect(*this, effect.get());
}

JMaterial2::JMaterial2(EffectValue* effect) { effect_.connect(*this, effect); }

JMaterial2::JMaterial2(const JMaterial2& source, CloneMap* cloneMap)
    : JNodeComponent(source, cloneMap), modeWords(source.modeWords)
{
    effect_.cloneFrom(source.effect_, cloneMap);
    gouraudLighting.cloneFrom(source.gouraudLighting, cloneMap);
    lightingFactor.cloneFrom(source.lightingFactor, cloneMap);
    for (const auto& [name, map] : source.textureMaps) {
        CRefPtr<JModelTextureMap> copy;
        cloneOrShare<JModelTextureMap>(map.get(), copy, cloneMap);
        textureMaps.emplace(name, copy);
    }
    cloneTable(floats, source.floats, cloneMap);
    cloneTable(matrices, source.matrices, cloneMap);
    cloneTable(vectors3, source.vectors3, cloneMap);
    cloneTable(vectors4, source.vectors4, cloneMap);
    textures = source.textures;
}

JMaterial2::~JMaterial2() = default;

void JMaterial2::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JMaterial2::setModeWord(std::size_t index, std::uint32_t value)
{
    markChanged();
    modeWords.at(index) = value;
}

std::map<std::string, CRefPtr<JModelTextureMap>>& JMaterial2::changeTextureMaps()
{
    markChanged();
    return textureMaps;
}

void JMaterial2::dropElsewhere(const std::string& name, const void* keep)
{
    if (keep != &floats)
        floats.erase(name);
    if (keep != &matrices)
        matrices.erase(name);
    if (keep != &vectors3)
        vectors3.erase(name);
    if (keep != &vectors4)
        vectors4.erase(name);
    if (keep != &textures)
        textures.erase(name);
}

template <class T>
void JMaterial2::setParameter(CParameterTable<T>& table, const std::string& name, const T& v)
{
    const auto it = table.find(name);
    if (it != table.end() && !it->second.connected && it->second.value) {
        static_cast<JValue<T>*>(it->second.value.get())->setValue(v);
        return;
    }
    markChanged();
    dropElsewhere(name, &table);
    CParameter<T>& entry = table[name];
    entry.value = new JValue<T>(v);
    entry.connected = false;
}

template <class T>
void JMaterial2::connectParameter(CParameterTable<T>& table, const std::string& name, JAbstractValue<T>* v)
{
    markChanged();
    dropElsewhere(name, &table);
    table.erase(name);
    table.emplace(name, CParameter<T>{CRefPtr<JAbstractValue<T>>(v), true});
}

template <class T>
void JMaterial2::removeParameter(CParameterTable<T>& table, const std::string& name)
{
    markChanged();
    table.erase(name);
}

#define BRAK_MATERIAL2_TABLE(T)                                                                            \
    template void JMaterial2::setParameter<T>(CParameterTable<T>&, const std::string&, const T&);              \
    template void JMaterial2::connectParameter<T>(CParameterTable<T>&, const std::string&, JAbstractValue<T>*); \
    template void JMaterial2::removeParameter<T>(CParameterTable<T>&, const std::string&);
BRAK_MATERIAL2_TABLE(float)
BRAK_MATERIAL2_TABLE(CMatrix)
BRAK_MATERIAL2_TABLE(CVector3<float>)
BRAK_MATERIAL2_TABLE(CVector4<float>)
#undef BRAK_MATERIAL2_TABLE

void JMaterial2::setTextureParameter(const std::string& name, TextureValue* texture)
{
    dropElsewhere(name, &textures);
    textures.insert_or_assign(name, CRefPtr<TextureValue>(texture));
    markChanged();
}

} // namespace Brak
