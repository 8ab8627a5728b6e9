/*
 * Draws geometry with a Direct3D 9 effect whose parameters come from named values and texture maps
 * held by the material. bindSemantics picks the first technique the material can feed and stores
 * its handles; beginPasses applies the render states, uploads the values and opens the effect,
 * nextPass steps through the passes, and endPasses closes it and puts the states back. Batches are
 * queued per sorter stream, or drawn at once when there is no sorter, and both ways end in
 * drawQueued. Nesting depth, light cache and scratch arrays are shared by the materials through
 * one process-wide object, so begins and ends must pair up.
 */
#include "engine/render/material/Material2.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/light/LightScope.h"
#include "engine/render/material/EffectMacros.h"
#include "engine/render/material/ShaderException.h"
#include "platform/win32/PrintableText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Brak {

namespace {

// Copying through memcpy lets a word be read from an address that is not aligned for it, which a
// pointer cast would not allow.
template <class Word>
Word loadWord(const char* at)
{
    Word w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

// Byte-for-byte equal names. Short ones are compared as two overlapping
// words, without a library call.
bool sameSpelling(const std::string& a, const std::string& b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const char* p = a.data();
    const char* q = b.data();
    // Two words of 8 bytes reach 16 at most, so longer names go to memcmp. For 11 characters the
    // words cover bytes 0 to 7 and 3 to 10; for 5 characters the 4-byte words cover 0 to 3 and 1
    // to 4.
    if (n > 16)
        return std::memcmp(p, q, n) == 0;
    if (n >= 8)
        return loadWord<std::uint64_t>(p) == loadWord<std::uint64_t>(q) &&
            loadWord<std::uint64_t>(p + n - 8) == loadWord<std::uint64_t>(q + n - 8);
    if (n >= 4)
        return loadWord<std::uint32_t>(p) == loadWord<std::uint32_t>(q) &&
            loadWord<std::uint32_t>(p + n - 4) == loadWord<std::uint32_t>(q + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i])
            return false;
    return true;
}

// The material system's process-wide state.
struct CMaterialSystem {
    // Tells how far a draw has got: beginPasses adds 1 before its upload and 1 after opening the
    // effect, and uploadDrawParameters adds 1 itself. For one material drawing, 2 with the effect
    // open means the per-draw values are still to come, and 3 means they are in place. The closing
    // endPasses brings it back to 0.
    int depth = 0;
    // The effect that holds the lights last uploaded, and what they were:
    // an effect keeps its parameters between begins, so the same scope in
    // the same frame and camera is not collected again for it.
    const ID3DXEffect* lightEffect = nullptr;
    CEffectLightCache lightCache;
    // Set once the empty light set of world space has gone to lightEffect; a collection for a node
    // clears it.
    bool worldLights = false;
    // Scratch for uploadLights. It grows as needed and is reused, so its contents mean nothing
    // between calls.
    std::vector<D3DXVECTOR4> vectors;
    std::vector<INT> integers;
};

CMaterialSystem& materialSystem()
{
    static CMaterialSystem s;
    return s;
}

// The next upload collects afresh, whatever effect it goes to.
void forgetUploadedLights(CMaterialSystem& s)
{
    s.lightEffect = nullptr;
    s.lightCache = CEffectLightCache();
    s.worldLights = false;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Compares without regard to ASCII case. The last test holds only if both names have ended, so
// "fog" does not match "fogDensity".
bool sameName(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    return *a == *b;
}

std::string quoted(const std::string& text) { return "\"" + platform::printableText(text) + "\""; }

// A connected value goes through cloneOrShare, so the link follows the clone map. An own value
// gets a fresh JValue, so a later write to the clone does not show in the source. Handles are not
// copied, as they belong to the source's binding.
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

// uploadTable passes over an entry with a null handle, so a value the bound technique does not use
// is kept but not sent.
template <class Table>
void clearTableHandles(Table& table)
{
    for (auto& [name, entry] : table)
        entry.handle = nullptr;
}

// Uploads the entries of table that have a handle, each value evaluated.
template <class T>
void uploadTable(ID3DXEffect& fx, const JMaterial2::CParameterTable<T>& table, UINT bytes)
{
    // bytes must match the size of T, for instance 12 for a vector of three floats, since D3DX
    // reads that many bytes from the address.
    for (const auto& [name, entry] : table)
        if (entry.handle && entry.value)
            fx.SetValue(entry.handle, &entry.value->getValue(), bytes);
}

template <class T>
void invalidateTable(const JMaterial2::CParameterTable<T>& table, bool value)
{
    for (const auto& [name, entry] : table)
        if (entry.value)
            entry.value->setInvalid(value);
}

// The engine semantics: name, type, shape (rows x columns; a vector also
// binds transposed), whether it may be an array.
struct CEngineSemantic {
    const char* name;
    D3DXPARAMETER_TYPE type;
    UINT rows, columns;
    bool array;
};

// The position of a row is its index in the semantics array, which the drawing code reads through
// the Semantic enumerators. Rows and enumerators must therefore stay in the same order.
constexpr CEngineSemantic engineSemantics[] = {
    {"xformFromCamera", D3DXPT_FLOAT, 4, 4, false},
    {"xformToCamera", D3DXPT_FLOAT, 4, 4, false},
    {"xformProjection", D3DXPT_FLOAT, 4, 4, false},
    {"fogDensity", D3DXPT_FLOAT, 1, 1, false},
    {"lightsNumber", D3DXPT_INT, 1, 3, false},
    {"lightsTotalNumber", D3DXPT_INT, 1, 1, false},
    {"lightsAmbient", D3DXPT_FLOAT, 1, 4, true},
    {"lightsDiffuse", D3DXPT_FLOAT, 1, 4, true},
    {"lightsDirection", D3DXPT_FLOAT, 1, 4, true},
    {"lightsPosition", D3DXPT_FLOAT, 1, 4, true},
    {"lightsAttenuation", D3DXPT_FLOAT, 1, 4, true},
    {"lightsDeviceID", D3DXPT_INT, 1, 1, true},
    {"lightsTotalDiffuse", D3DXPT_FLOAT, 1, 3, false},
    {"lightsTotalAmbient", D3DXPT_FLOAT, 1, 3, false},
};

bool sameShape(const D3DXPARAMETER_DESC& desc, UINT rows, UINT columns)
{
    return (desc.Rows == rows && desc.Columns == columns) || (desc.Rows == columns && desc.Columns == rows);
}

// Both range tests rest on D3DX numbering the sampler types in one run and the texture types in
// another.
bool isSampler(D3DXPARAMETER_TYPE type) { return type >= D3DXPT_SAMPLER && type <= D3DXPT_SAMPLERCUBE; }
bool isTexture(D3DXPARAMETER_TYPE type) { return type >= D3DXPT_TEXTURE && type <= D3DXPT_TEXTURECUBE; }

// The mode words as the drawing code reads them; other values act as the
// default of their word.
std::uint32_t blendOf(std::uint32_t v) { return v <= 4 ? v : 0; }
std::uint32_t fillOf(std::uint32_t v) { return v >= 1 && v <= 3 ? v : 3; }
// The plain values are those of D3DCULL, so 0 and unknown words become 3, which is
// counter-clockwise. The two mirrored modes pass through and are settled for each upload by the
// sign of the transform.
std::uint32_t cullOf(std::uint32_t v)
{
    return v == 1 || v == 2 || v == 3 || v == JMaterial2::MirroredCull || v == JMaterial2::MirroredCull + 1 ? v : 3;
}
// 1 turns normalising on in the recorded block, 3 decides it per upload from the node's scale, and
// 0 does neither. The value 2 and anything above 3 count as 0.
std::uint32_t normalizeOf(std::uint32_t v) { return v == 0 || v == 1 || v == 3 ? v : 0; }

D3DXVECTOR4 vector4(const CVector3<float>& v) { return D3DXVECTOR4(v.x, v.y, v.z, 0.0f); }

} // namespace

// Binds the texture's own stage state, then the map's matrix if it has coordinate transform flags.
// The sorter path and drawAtOnce both use this when transformArg is not 0.
void JMaterial2::CStageState::apply()
{
    if (!map)
        return;
    if (TextureValue* texture = map->getTextureSlot().get())
        texture->getStageState(stage).apply();
    if (map->getCoordTransformFlags() != 0) {
        const CMatrix transform = map->getTransform();
        requireDevice().SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &transform);
    }
}

// A second call does nothing, since material is null by then. The entry is erased only if it still
// points here, so another semantic stored under the same name stays.
void JMaterial2::JExternalSemantic::finalRelease()
{
    if (!material)
        return;
    auto it = material->externals.find(name);
    if (it != material->externals.end() && it->second == this)
        material->externals.erase(it);
    material->markChanged();
    material = nullptr;
}

JMaterial2::JMaterial2()
{
    CRefPtr<EffectValue> effect = loadShader("default.fx", "Shaders");
    effect_.connect(*this, effect.get());
}

JMaterial2::JMaterial2(EffectValue* effect) { effect_.connect(*this, effect); }

// Mode words are copied and values cloned, but external semantics, handles, state blocks and
// queues are not taken over, so the copy has to bind and record for itself.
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
    cloneTable(textures, source.textures, cloneMap);
}

JMaterial2::~JMaterial2() = default;

void JMaterial2::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

// at() throws for an index outside the array. The recorded state blocks still hold the old modes
// until invalidate() drops them.
void JMaterial2::setModeWord(std::size_t index, std::uint32_t value)
{
    markChanged();
    modeWords.at(index) = value;
}

// The change is marked by this call and not by the edits made afterwards, so fetch the table anew
// for a later edit instead of keeping the reference.
JMaterial2::CTextureMapTable& JMaterial2::changeTextureMaps()
{
    markChanged();
    return textureMaps;
}

// A null map takes the name out, after which a technique with a pipe of that name no longer binds.
void JMaterial2::connectParameter(const std::string& name, JModelTextureMap* map)
{
    markChanged();
    if (map)
        textureMaps.insert_or_assign(name, CRefPtr<JModelTextureMap>(map));
    else
        textureMaps.erase(name);
}

// A name lives in one table at a time: setting "tint" as a vector of four erases a "tint" that was
// a vector of three. keep is the address of the table to leave alone. The write cache is cleared
// first because it may point at an entry erased here.
void JMaterial2::dropElsewhere(const std::string& name, const void* keep)
{
    lastWriteTable = nullptr;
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

// The table address is tested before the name, because lastWriteName may be stale once
// lastWriteTable has been set to null. A matching address also proves the element type, which
// makes the cast below valid.
template <class T>
JMaterial2::CParameter<T>* JMaterial2::lastWritten(CParameterTable<T>& table, const std::string& name) const
{
    if (lastWriteTable != &table || !sameSpelling(*lastWriteName, name))
        return nullptr;
    return &static_cast<typename CParameterTable<T>::value_type*>(lastWriteEntry)->second;
}

// On a hit in the table it caches pointers to the entry and to its key. They hold until the entry
// is erased, which is why dropElsewhere and removeParameter clear the cache. A miss leaves the
// cache as it was.
template <class T>
JMaterial2::CParameter<T>* JMaterial2::findForWrite(CParameterTable<T>& table, const std::string& name)
{
    if (CParameter<T>* entry = lastWritten(table, name))
        return entry;
    const auto it = table.find(name);
    if (it == table.end())
        return nullptr;
    lastWriteTable = &table;
    lastWriteName = &it->first;
    lastWriteEntry = &*it;
    return &it->second;
}

template <class T>
void JMaterial2::setParameter(CParameterTable<T>& table, const std::string& name, const T& v)
{
    // The same own value written again (a value fed each frame) takes no
    // lookup.
    CParameter<T>* entry = lastWritten(table, name);
    // An unconnected value was created as a JValue<T>, so the cast holds. A connected value may be
    // shared with others and is not written to; that case goes on to setLookedUp, which replaces
    // it. Writing in place needs no markChanged, since entry and handle stay the same.
    if (entry && !entry->connected && entry->value) {
        static_cast<JValue<T>*>(entry->value.get())->setValue(v);
        return;
    }
    setLookedUp(table, name, v);
}

// Staying out of line keeps the short path in setParameter small. found is still usable after
// dropElsewhere, which leaves this table alone. A connected entry is reused, but gets a new own
// value and loses its link.
template <class T>
[[gnu::noinline]] void JMaterial2::setLookedUp(CParameterTable<T>& table, const std::string& name, const T& v)
{
    CParameter<T>* found = findForWrite(table, name);
    if (found && !found->connected && found->value) {
        static_cast<JValue<T>*>(found->value.get())->setValue(v);
        return;
    }
    markChanged();
    dropElsewhere(name, &table);
    CParameter<T>& entry = found ? *found : table[name];
    entry.value = new JValue<T>(v);
    entry.connected = false;
}

// A null value means removal. Connecting the value already held returns before markChanged, so
// repeating the call does not disturb the binding.
template <class T>
void JMaterial2::connectParameter(CParameterTable<T>& table, const std::string& name, JAbstractValue<T>* v)
{
    if (!v) {
        removeParameter(table, name);
        return;
    }
    const auto it = table.find(name);
    if (it != table.end() && it->second.value.get() == v)
        return;
    markChanged();
    dropElsewhere(name, &table);
    CParameter<T>& entry = it != table.end() ? it->second : table[name];
    entry.connected = true;
    entry.value = v;
}

// The cache is cleared before the erase, as it may point at this very entry. The change is marked
// even if the name was not in the table.
template <class T>
void JMaterial2::removeParameter(CParameterTable<T>& table, const std::string& name)
{
    markChanged();
    lastWriteTable = nullptr;
    table.erase(name);
}

// The template bodies are in this source file, so the value types used from outside must be
// instantiated here. Textures get connectParameter only, because their own values are set through
// setTextureParameterValue.
#define BRAK_MATERIAL2_TABLE(T)                                                                            \
    template void JMaterial2::setParameter<T>(CParameterTable<T>&, const std::string&, const T&);              \
    template void JMaterial2::connectParameter<T>(CParameterTable<T>&, const std::string&, JAbstractValue<T>*); \
    template void JMaterial2::removeParameter<T>(CParameterTable<T>&, const std::string&);
BRAK_MATERIAL2_TABLE(float)
BRAK_MATERIAL2_TABLE(CMatrix)
BRAK_MATERIAL2_TABLE(CVector3<float>)
BRAK_MATERIAL2_TABLE(CVector4<float>)
#undef BRAK_MATERIAL2_TABLE
template void JMaterial2::connectParameter<_com_ptr_t<IDirect3DBaseTexture9>>(
    CTextureTable&, const std::string&, TextureValue*);

// Follows the steps of setLookedUp, but writes an existing own value through setComValue. The
// smart pointer adds its own reference, so the caller keeps the one it has. A null texture is
// stored as a null value and later sent to the effect as such.
void JMaterial2::setTextureParameterValue(const std::string& name, IDirect3DBaseTexture9* texture)
{
    const _com_ptr_t<IDirect3DBaseTexture9> pointer(texture);
    CParameter<_com_ptr_t<IDirect3DBaseTexture9>>* found = findForWrite(textures, name);
    if (found && !found->connected && found->value) {
        found->value->setComValue(pointer);
        return;
    }
    markChanged();
    dropElsewhere(name, &textures);
    CParameter<_com_ptr_t<IDirect3DBaseTexture9>>& entry = found ? *found : textures[name];
    entry.value = new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(pointer);
    entry.connected = false;
}

// Callers asking for the same name share one object while it stays in the table. A new one has no
// parameter to point at until the next binding finds its semantic in the effect, hence the
// markChanged.
CRefPtr<JMaterial2::JExternalSemantic> JMaterial2::getExternalSemantic(const std::string& name)
{
    if (auto it = externals.find(name); it != externals.end())
        return CRefPtr<JExternalSemantic>(it->second);
    CRefPtr<JExternalSemantic> semantic(new JExternalSemantic(*this, name));
    externals.insert_or_assign(name, semantic.get());
    markChanged();
    return semantic;
}

// Ignores case. The result is null for an unknown name and also for an engine semantic that the
// bound technique does not use.
D3DXHANDLE JMaterial2::getSemanticHandle(const std::string& semantic) const
{
    for (std::size_t i = 0; i < SemanticCount; ++i)
        if (sameName(engineSemantics[i].name, semantic.c_str()))
            return semantics[i];
    return nullptr;
}

// ---- Lifecycle ----

void JMaterial2::validate()
{
    // invalidate() undoes both steps, the tie to the effect and the device registration, so the
    // two methods must be changed together.
    if (EffectValue* effect = effect_.get())
        binding.addTo(*effect);
    registerDeviceNotify(this, 0);
}

void JMaterial2::invalidate()
{
    unregisterDeviceNotify(this, 0);
    // While the program is exiting, the effect, the binding and the state blocks are left alone.
    if (!programExiting()) {
        if (EffectValue* effect = effect_.get())
            binding.removeFrom(*effect);
        clearBinding();
        // The blocks hold the modes and the colour block's presence.
        applyBlock = nullptr;
        restoreBlock = nullptr;
    }
    JNodeComponent::invalidate();
}

// Passes the flag to what the material reads from, namely effect, maps and parameter values, and
// then to the node itself. Null maps and values are skipped.
void JMaterial2::setInvalid(bool value)
{
    if (EffectValue* effect = effect_.get())
        effect->setInvalid(value);
    for (const auto& [name, map] : textureMaps)
        if (map)
            map->setInvalid(value);
    invalidateTable(floats, value);
    invalidateTable(vectors3, value);
    invalidateTable(vectors4, value);
    invalidateTable(matrices, value);
    invalidateTable(textures, value);
    JNodeComponent::setInvalid(value);
}

// Direct3D 9 cannot reset a device while state blocks are alive, so both are released here.
// beginPasses records them again when it finds applyBlock null.
void JMaterial2::onLostDevice()
{
    applyBlock = nullptr;
    restoreBlock = nullptr;
    clearBinding();
    clearTableHandles(textures);
}

void JMaterial2::onResetDevice()
{
    // A failure shows again at the next draw, which binds once more.
    try {
        bindSemantics();
    } catch (const std::exception&) {
    }
}

// Makes the next bindSemantics start over instead of returning early. Parameter handles are not
// cleared here; that happens when the new binding begins.
void JMaterial2::clearBinding()
{
    technique = nullptr;
    binding.invalidate();
    binding.setValid(false);
}

// ---- Binding ----

void JMaterial2::clearHandles()
{
    // Runs before a technique's parameters are looked at and after a failed binding, so handles of
    // different techniques do not mix. A lightCapacity of 0 makes uploadDrawParameters skip the
    // light arrays.
    semantics.fill(nullptr);
    lightCapacity = 0;
    clearTableHandles(floats);
    clearTableHandles(vectors3);
    clearTableHandles(vectors4);
    clearTableHandles(matrices);
    clearTableHandles(textures);
    for (auto& [name, semantic] : externals)
        semantic->handle = nullptr;
    proceduralTextures.clear();
}

// Returns false when the material lacks something the technique needs, so the caller can go on to
// the next one. It throws on an unknown semantic, which ends the search. Some handles may be set
// by then; the next try or bindSemantics clears them.
bool JMaterial2::tryTechnique(EffectValue& effect, ID3DXEffect& fx, const CTechniqueRecord& record)
{
    for (const auto& pipe : record.pipeMaps)
        if (textureMaps.find(pipe.name) == textureMaps.end())
            return false;
    clearHandles();
    checkDirectX(fx.SetTechnique(record.technique));
    D3DXEFFECT_DESC effectDesc{};
    checkDirectX(fx.GetDesc(&effectDesc));
    for (UINT i = 0; i < effectDesc.Parameters; ++i) {
        const D3DXHANDLE handle = fx.GetParameter(nullptr, i);
        // A parameter the technique does not use needs no value, so it cannot stop the binding.
        if (!handle || !fx.IsParameterUsed(handle, record.technique))
            continue;
        D3DXPARAMETER_DESC desc{};
        checkDirectX(fx.GetParameterDesc(handle, &desc));
        const std::string name = desc.Name ? desc.Name : "";
        if (!desc.Semantic || !*desc.Semantic) {
            // Samplers have no table to be fed from, so one without a semantic is passed over and
            // does not reject the technique.
            if (isSampler(desc.Type))
                continue;
            // Finding the name is enough: an entry whose value is null still counts as fed, and
            // uploadTable later skips it.
            auto feed = [&](auto& table) {
                auto it = table.find(name);
                if (it == table.end())
                    return false;
                it->second.handle = handle;
                return true;
            };
            bool fed = false;
            if (isTexture(desc.Type) && desc.Elements == 0)
                fed = feed(textures);
            else if (desc.Type == D3DXPT_FLOAT && desc.Elements == 0) {
                // The shape picks the table. A float3 "tint" needs an entry in vectors3, and one
                // of that name in vectors4 does not count. Integers, arrays and other shapes have
                // no table and so reject the technique.
                if (desc.Rows == 1 && desc.Columns == 1)
                    fed = feed(floats);
                else if (sameShape(desc, 1, 3))
                    fed = feed(vectors3);
                else if (sameShape(desc, 1, 4))
                    fed = feed(vectors4);
                else if (desc.Rows == 4 && desc.Columns == 4)
                    fed = feed(matrices);
            }
            if (!fed)
                return false;
            continue;
        }
        const std::string semantic = desc.Semantic;
        // Externals come first, so one registered under the name of an engine semantic takes that
        // parameter over. This match depends on case, while the engine names below ignore it.
        if (auto it = externals.find(semantic); it != externals.end()) {
            it->second->handle = handle;
            continue;
        }
        const auto& procedural = effect.getProceduralTextures();
        if (auto it = procedural.find(handle); it != procedural.end()) {
            proceduralTextures.insert_or_assign(handle, it->second);
            continue;
        }
        bool known = false;
        for (std::size_t s = 0; s < SemanticCount; ++s) {
            const CEngineSemantic& entry = engineSemantics[s];
            // A known name with the wrong type or shape, or an array where none is allowed, is no
            // match and ends in the exception below.
            if (!sameName(entry.name, desc.Semantic) || desc.Type != entry.type ||
                !sameShape(desc, entry.rows, entry.columns) || (desc.Elements != 0 && !entry.array))
                continue;
            semantics[s] = handle;
            // D3DX reports 0 elements for a parameter that is not an array, which gives room for
            // one light; an array of 4 gives 4.
            if (entry.array)
                lightCapacity = int(std::max<UINT>(desc.Elements, 1));
            known = true;
            break;
        }
        if (!known)
            throw CShaderException(&effect, "Unknown semantic " + quoted(semantic) + " on parameter " + quoted(name));
    }
    return true;
}

void JMaterial2::bindSemantics()
{
    // validate() ties the binding to the effect, so it has to run before the binding is tested.
    ensureValid();
    if (binding.isValid())
        return;
    technique = nullptr;
    EffectValue* effect = effect_.get();
    ID3DXEffect* fx = effect ? effect->getValue().GetInterfacePtr() : nullptr;
    if (!fx) {
        clearHandles();
        // An effect that failed to compile says why, not just that it has nothing.
        const std::string why = effect ? effect->getCompileError() : std::string();
        throw CShaderException(effect, why.empty() ? "No bindable techniques in shader" : why);
    }
    const CTechniqueRecord* chosen = nullptr;
    try {
        // Records are tried in the effect's order and the first that fits wins, even if a later
        // one would use more of the material's values.
        for (const CTechniqueRecord& record : effect->getTechniqueRecords()) {
            if (tryTechnique(*effect, *fx, record)) {
                chosen = &record;
                break;
            }
        }
    } catch (...) {
        clearHandles();
        throw;
    }
    if (!chosen) {
        clearHandles();
        throw CShaderException(effect, "No bindable techniques in shader");
    }
    // at() finds each of these names, because tryTechnique refuses a technique with a pipe that
    // has no map.
    stageMaps.clear();
    for (const auto& pipe : chosen->pipeMaps)
        stageMaps.emplace_back(pipe.stage, textureMaps.at(pipe.name));
    fixedFunctionPass = false;
    D3DXTECHNIQUE_DESC techniqueDesc{};
    checkDirectX(fx->GetTechniqueDesc(chosen->technique, &techniqueDesc));
    for (UINT p = 0; p < techniqueDesc.Passes; ++p) {
        D3DXPASS_DESC passDesc{};
        checkDirectX(fx->GetPassDesc(fx->GetPass(chosen->technique, p), &passDesc));
        // Without a vertex shader the fixed pipeline runs, which takes lights, material colours
        // and world transform from the device and not from effect parameters. One such pass sets
        // the flag for the whole technique.
        if (!passDesc.pVertexShaderFunction)
            fixedFunctionPass = true;
    }
    // Set at the end, so that a throw further up leaves the binding invalid and the next call
    // starts over. The pointer leads into the effect's own records.
    technique = chosen;
    binding.setValid(true);
    // A new effect object may sit where an old one was.
    forgetUploadedLights(materialSystem());
}

// ---- Direct drawing ----

void JMaterial2::recordBlocks(IDirect3DDevice9& device)
{
    // Two blocks are recorded: restoreBlock with the resting values of the states this material
    // changes, then applyBlock with its own values. Between BeginStateBlock and EndStateBlock the
    // calls are recorded, not carried out. Both halves must test the same conditions, or a state
    // set by beginPasses would not be put back by endPasses.
    const bool lit = !gouraudLighting.isEmpty();
    const std::uint32_t blend = blendOf(modeWords[BlendMode]);
    const std::uint32_t fill = fillOf(modeWords[FillMode]);
    const std::uint32_t cull = cullOf(modeWords[CullMode]);
    const std::uint32_t normalize = normalizeOf(modeWords[FourthMode]);
    const bool blends = blend != 0 && blend != 1;
    // Mode 3 is the resting state and needs no entry. The mirrored modes depend on the transform,
    // so uploadDrawParameters sets them.
    const bool culls = cull == 1 || cull == 2;

    bool recorded = false;
    checkDirectX(device.BeginStateBlock());
    if (!lit) {
        device.SetRenderState(D3DRS_LIGHTING, TRUE);
        recorded = true;
    } else if (normalize == 1) {
        device.SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
        recorded = true;
    }
    if (blends) {
        device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        recorded = true;
    }
    if (culls) {
        device.SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        recorded = true;
    }
    if (fill != 3) {
        device.SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        recorded = true;
    }
    IDirect3DStateBlock9* block = nullptr;
    checkDirectX(device.EndStateBlock(&block));
    restoreBlock.Attach(block);
    // An empty block is dropped, and endPasses takes a null one to mean that nothing needs
    // restoring.
    if (!recorded)
        restoreBlock = nullptr;

    checkDirectX(device.BeginStateBlock());
    if (!lit)
        device.SetRenderState(D3DRS_LIGHTING, FALSE);
    else if (normalize == 1)
        device.SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    if (blends) {
        // Indexed by blend modes 2 to 4; the first two places are fillers, as blends is false for
        // 0 and 1. Mode 2 adds the source weighted by its alpha, 3 multiplies the target by the
        // source colour, and 4 multiplies it by one minus that colour.
        static constexpr DWORD source[] = {0, 0, D3DBLEND_SRCALPHA, D3DBLEND_ZERO, D3DBLEND_ZERO};
        static constexpr DWORD destination[] = {0, 0, D3DBLEND_ONE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR};
        device.SetRenderState(D3DRS_SRCBLEND, source[blend]);
        device.SetRenderState(D3DRS_DESTBLEND, destination[blend]);
    }
    if (fill != 3)
        device.SetRenderState(D3DRS_FILLMODE, fill);
    if (culls)
        device.SetRenderState(D3DRS_CULLMODE, cull);
    block = nullptr;
    checkDirectX(device.EndStateBlock(&block));
    applyBlock.Attach(block);
    // Unlike restoreBlock this one is kept even with nothing in it, because beginPasses takes a
    // null applyBlock as the sign to record.
    if (!applyBlock)
        checkDirectX(E_POINTER);
}

// The diffuse alpha is not halved: a diffuse of (0.8, 0.6, 0.4, 1) becomes (0.4, 0.3, 0.2, 1).
// Without a colour block the result starts from zeros.
D3DMATERIAL9 JMaterial2::halvedColours() const
{
    D3DMATERIAL9 m = gouraudLighting.getValueOr(D3DMATERIAL9{});
    m.Diffuse.r *= 0.5f;
    m.Diffuse.g *= 0.5f;
    m.Diffuse.b *= 0.5f;
    for (D3DCOLORVALUE* c : {&m.Ambient, &m.Emissive}) {
        c->r *= 0.5f;
        c->g *= 0.5f;
        c->b *= 0.5f;
        c->a *= 0.5f;
    }
    // A power of 0 means no highlight. Direct3D 9's (N.H)^Power would make
    // it the whole specular colour on every lit vertex, washing the surface
    // out to white under the render core's global specular state.
    if (!(m.Power > 0.0f))
        m.Specular = D3DCOLORVALUE{0.0f, 0.0f, 0.0f, m.Specular.a};
    return m;
}

void JMaterial2::beginPasses(JNode* renderItem, std::uint32_t flags)
{
    if (renderItem && renderItem->isInvalid())
        renderItem->ensureValid();
    // -3 marks a closed material. A depth of 2 further down means the outer begin left out the
    // per-draw upload, so this nested begin may do it; at 3 it has been done already.
    if (passIndex != -3) {
        // Inside this material's own passes: the effect stays open.
        const bool upload = (flags & NoDrawUpload) == 0 && materialSystem().depth == 2;
        // One bit per nested begin, the newest lowest, tells the matching endPasses whether this
        // begin uploaded. A begin with an upload followed by one without gives binary 10.
        nestedUploads = nestedUploads << 1 | (upload ? 1u : 0u);
        ++nestedBegins;
        if (upload)
            uploadDrawParameters(renderItem);
        return;
    }
    bindSemantics();
    for (const auto& [stage, map] : stageMaps)
        JModelTextureMap::applyStage(map.get(), std::uint32_t(stage), (flags & KeepStageTextures) == 0);
    IDirect3DDevice9& device = requireDevice();
    if (!applyBlock)
        recordBlocks(device);
    applyBlock->Apply();
    // Colours that do not depend on the lights are set once here. From a lighting factor of 0.001
    // upwards uploadDrawParameters sets them instead, as it mixes in the light that reaches the
    // node.
    if (fixedFunctionPass && !gouraudLighting.isEmpty()) {
        const float* factor = lightingFactor.getValuePtr();
        if (!factor || *factor < 0.001f) {
            const D3DMATERIAL9 m = halvedColours();
            device.SetMaterial(&m);
        }
    }
    CMaterialSystem& s = materialSystem();
    // At 1 the effect is not open yet, so uploadDrawParameters skips CommitChanges; values set
    // before Begin take effect when a pass begins.
    s.depth += 1;
    if ((flags & NoDrawUpload) == 0)
        uploadDrawParameters(renderItem);

    ID3DXEffect& fx = *effect_.get()->getValue();
    checkDirectX(fx.SetTechnique(technique->technique));
    uploadTable(fx, floats, 4);
    uploadTable(fx, vectors3, 12);
    uploadTable(fx, vectors4, 16);
    uploadTable(fx, matrices, 64);
    int textureCount = 0;
    // A texture with a handle but no value is set to null here, where uploadTable would skip it,
    // so that the effect does not keep the texture of an earlier draw.
    for (const auto& [name, texture] : textures) {
        if (!texture.handle)
            continue;
        fx.SetTexture(texture.handle, texture.value ? texture.value->getValue().GetInterfacePtr() : nullptr);
        ++textureCount;
    }
    getRenderStats().textureSets += textureCount;
    if (D3DXHANDLE fog = semantics[FogDensity])
        fx.SetFloat(fog, getFogDensity());
    for (const auto& [handle, texture] : proceduralTextures)
        fx.SetTexture(handle, texture->getValue().GetInterfacePtr());
    UINT passes = 0;
    checkDirectX(fx.Begin(&passes, 0));
    passCount = int(passes);
    passIndex = 0;
    // With the effect open this gives 3 if the per-draw upload is done, or 2 if NoDrawUpload left
    // it to the nested begins.
    s.depth += 1;
    getRenderStats().shaderChanges += 1;
}

bool JMaterial2::nextPass()
{
    // The last pass stays open when the loop ends, and from then on calls alternate between true
    // and false, so a nested drawing loop gets one turn in the open pass. With one pass, passIndex
    // goes from 0 to 1 (true), 2 (false), 3 (true), 2 (false) and so on.
    if (passIndex < passCount) {
        ID3DXEffect& fx = *effect_.get()->getValue();
        if (passIndex > 0)
            fx.EndPass();
        checkDirectX(fx.BeginPass(UINT(passIndex)));
        ++passIndex;
        return true;
    }
    if (passIndex == passCount) {
        passIndex = passCount + 1;
        return false;
    }
    if (passIndex == passCount + 1) {
        passIndex = passCount + 2;
        return true;
    }
    passIndex = passCount + 1;
    return false;
}

void JMaterial2::endPasses()
{
    CMaterialSystem& s = materialSystem();
    // Closes the newest nested begin and leaves the effect open for the outer one. The lowest bit
    // tells whether that begin uploaded and therefore has states to undo.
    if (nestedBegins > 0) {
        if ((nestedUploads & 1u) != 0 && s.depth == 3)
            restoreDrawStates();
        nestedUploads >>= 1;
        --nestedBegins;
        return;
    }
    // A depth of 3 here means the outer begin did the per-draw upload itself, so its cull and
    // normalise changes are undone now.
    if (s.depth == 3)
        restoreDrawStates();
    if (EffectValue* effect = effect_.get()) {
        if (ID3DXEffect* fx = effect->getValue()) {
            // Above 0 a pass has been started. nextPass ends a pass only on the way to the next,
            // so the last one is still open and has to end before End.
            if (passIndex > 0)
                fx->EndPass();
            fx->End();
        }
    }
    if (restoreBlock)
        restoreBlock->Apply();
    for (const auto& [stage, map] : stageMaps)
        JModelTextureMap::restoreStage(map.get(), std::uint32_t(stage));
    passIndex = -3;
    nestedBegins = 0;
    nestedUploads = 0;
    // Takes back the two steps of beginPasses. The step of the upload was taken back by
    // restoreDrawStates.
    s.depth -= 2;
}

void JMaterial2::restoreDrawStates()
{
    // Counter-clockwise culling and no normalising are the resting values recordBlocks also uses,
    // so they are written outright and not read from the device first. The flags keep untouched
    // states from being set again.
    if (cullChanged) {
        requireDevice().SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        cullChanged = false;
    }
    if (normalizeChanged) {
        requireDevice().SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
        normalizeChanged = false;
    }
    // Pairs with the step at the end of uploadDrawParameters and brings 3 back to 2, so the next
    // nested begin may upload again.
    materialSystem().depth -= 1;
}

// ---- Per-draw upload ----

void JMaterial2::uploadLights(ID3DXEffect& fx, JNode* node, bool& changed)
{
    CMaterialSystem& s = materialSystem();
    // A different effect does not hold the lights sent last, so the cache is emptied and the
    // collection below starts afresh.
    if (s.lightEffect != &fx) {
        forgetUploadedLights(s);
        s.lightEffect = &fx;
    }
    // This one carries no arrays: the first collection brings the counts, and the second, further
    // down, fills the arrays. If the first returns false, nothing is sent and changed keeps its
    // value.
    EffectLightArrays counts;
    if (node) {
        if (!collectEffectLights(*node, s.lightCache, counts))
            return;
        s.worldLights = false;
    } else {
        // World space has no light scope: no lights, uploaded once.
        if (s.worldLights)
            return;
        s.worldLights = true;
        s.lightCache = CEffectLightCache();
    }
    const int directional = counts.nextDirectional;
    const int point = counts.nextPoint;
    if (D3DXHANDLE number = semantics[LightsNumber]) {
        const INT values[3] = {directional, point, 0};
        fx.SetValue(number, values, sizeof(values));
    }
    CRenderStats& stats = getRenderStats();
    // The statistics keep the full number, while the arrays are filled only as far as the effect
    // has room: 6 lights with a capacity of 4 upload 4.
    stats.effectLights = std::max(stats.effectLights, counts.total);
    const int total = std::min(counts.total, lightCapacity);
    if (D3DXHANDLE number = semantics[LightsTotalNumber])
        fx.SetInt(number, total);
    if (total != 0) {
        const auto n = std::size_t(total);
        // The five arrays share one buffer in runs of n. For two lights, ambient takes places 0
        // and 1, diffuse 2 and 3, direction 4 and 5, position 6 and 7, attenuation 8 and 9.
        if (s.vectors.size() < 5 * n)
            s.vectors.resize(5 * n);
        if (s.integers.size() < n)
            s.integers.resize(n, 0);
        D3DXVECTOR4* base = s.vectors.data();
        EffectLightArrays fill;
        fill.ambient = base;
        fill.diffuse = base + n;
        fill.direction = base + 2 * n;
        fill.position = base + 3 * n;
        fill.attenuation = base + 4 * n;
        fill.deviceIds = s.integers.data();
        // Directional lights come first, then point lights, then spots. With 2 directional and 3
        // point lights the groups start at 0, 2 and 5.
        fill.nextDirectional = 0;
        fill.nextPoint = directional;
        fill.nextSpot = directional + point;
        fill.total = total;
        collectEffectLights(*node, s.lightCache, fill);
        const D3DXVECTOR4* slices[5] = {fill.ambient, fill.diffuse, fill.direction, fill.position, fill.attenuation};
        const Semantic arrays[5] = {LightsAmbient, LightsDiffuse, LightsDirection, LightsPosition, LightsAttenuation};
        for (int a = 0; a < 5; ++a) {
            if (D3DXHANDLE h = semantics[arrays[a]]) {
                // Limits what D3DX passes to the device to the filled part of the array.
                fx.SetArrayRange(h, 0, UINT(total));
                fx.SetVectorArray(h, slices[a], UINT(total));
            }
        }
        if (D3DXHANDLE h = semantics[LightsDeviceID]) {
            fx.SetArrayRange(h, 0, UINT(total));
            fx.SetIntArray(h, s.integers.data(), UINT(total));
        }
    }
    // Also reached when total is 0, because the counts have been sent even then.
    changed = true;
}

void JMaterial2::uploadDrawParameters(JNode* renderItem)
{
    JNode* node = renderItem;
    if (node)
        node->ensureValid();
    // The owner's frame gives the transforms below. It stays null without an item, which stands
    // for world space.
    JNode* owner = node ? node->getFrameNode() : nullptr;
    bindSemantics();
    IDirect3DDevice9& device = requireDevice();

    const std::uint32_t cull = cullOf(modeWords[CullMode]);
    const bool normalizes = !gouraudLighting.isEmpty() && normalizeOf(modeWords[FourthMode]) == 3;
    // The scale is fetched only if the cull or normalise mode needs it; 1 acts as unmirrored and
    // unscaled.
    const float determinant = (cull & MirroredCull) || normalizes ? getCameraSpaceScale(owner) : 1.0f;
    cullChanged = false;
    if (cull & MirroredCull) {
        // A mirroring transform reverses the winding of triangles, so a negative value picks the
        // other entry. The low bit of the mode gives the entry for the unmirrored case: with 0 a
        // positive value takes the first and a negative one the second, with 1 it is the other way
        // round.
        const D3DCULL modes[2] = {getCullCCW(), getCullCW()};
        const std::uint32_t m = cull & 1;
        const D3DCULL chosen = modes[determinant >= 0.0f ? m : 1 - m];
        // Counter-clockwise is already set as the resting state, so nothing is changed and nothing
        // needs undoing.
        if (chosen != D3DCULL_CCW) {
            device.SetRenderState(D3DRS_CULLMODE, chosen);
            cullChanged = true;
        }
    }
    normalizeChanged = false;
    // The sign is ignored, so -1 counts as unscaled and a value of 0.5 switches normalising on.
    // Scaled normals would otherwise change the brightness of the lighting.
    if (normalizes && std::fabs(std::fabs(determinant) - 1.0f) >= 2.3841858e-07f) {
        device.SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        normalizeChanged = true;
    }

    ID3DXEffect& fx = *effect_.get()->getValue();
    bool changed = false;
    if (lightCapacity != 0)
        uploadLights(fx, node, changed);

    if (fixedFunctionPass) {
        applyWorldTransform(node);
        if (!gouraudLighting.isEmpty()) {
            if (node)
                activateLightSet(*node);
            const float* factor = lightingFactor.getValuePtr();
            if (factor && *factor >= 0.001f) {
                const float f = *factor;
                D3DMATERIAL9 m = halvedColours();
                const CVector3<float> light = node ? getTotalLightDiffuse(*node) : CVector3<float>();
                // Part of the diffuse colour moves into the emissive one. A diffuse red of 0.8 is
                // halved to 0.4; with light 1 and f 0.5 the emissive red gains 0.4 * 1 * 0.165 =
                // 0.066 and the diffuse red drops to 0.2.
                const float scale = 0.33f * f;
                m.Emissive.r += m.Diffuse.r * light.x * scale;
                m.Emissive.g += m.Diffuse.g * light.y * scale;
                m.Emissive.b += m.Diffuse.b * light.z * scale;
                m.Diffuse.r *= 1.0f - f;
                m.Diffuse.g *= 1.0f - f;
                m.Diffuse.b *= 1.0f - f;
                device.SetMaterial(&m);
            }
        }
    }

    for (const auto& [stage, map] : stageMaps)
        JModelTextureMap::applyTransform(map.get(), std::uint32_t(stage), owner);

    if (D3DXHANDLE h = semantics[LightsTotalDiffuse]) {
        const D3DXVECTOR4 v = vector4(node ? getTotalLightDiffuse(*node) : CVector3<float>());
        fx.SetVector(h, &v);
        changed = true;
    }
    if (D3DXHANDLE h = semantics[LightsTotalAmbient]) {
        const D3DXVECTOR4 v = vector4(node ? getTotalLightAmbient(*node) : CVector3<float>());
        fx.SetVector(h, &v);
        changed = true;
    }

    const D3DXHANDLE toCamera = semantics[XformToCamera];
    const D3DXHANDLE fromCamera = semantics[XformFromCamera];
    if (toCamera || fromCamera) {
        JCamera* camera = getCurrentCamera();
        JNode* cameraFrame = camera ? camera->getFrameNode() : nullptr;
        // The identity for the camera's own frame (two nulls are equal).
        const bool cameraSpace = owner == cameraFrame;
        if (toCamera) {
            // The camera's own frame gets the identity, another owner its camera-space matrix, and
            // world space the view matrix. A null matrix from the owner also ends up as the
            // identity.
            const CMatrix* m = cameraSpace ? nullptr : owner ? JNode::getCameraSpaceMatrix(owner) : &getViewMatrix();
            const CMatrix identity = CMatrix::identity();
            fx.SetMatrix(toCamera, m ? m : &identity);
        }
        if (fromCamera) {
            CMatrix inverse = CMatrix::identity();
            // Mirrors the cases above with inverses; world space inverts the view matrix on the
            // spot.
            if (!cameraSpace && !owner) {
                inverse = getViewMatrix().getInverse();
            } else if (!cameraSpace) {
                if (const CMatrix* m = JNode::getInverseCameraSpaceMatrix(owner))
                    inverse = *m;
            }
            fx.SetMatrix(fromCamera, &inverse);
        }
        changed = true;
    }
    const D3DXHANDLE projection = semantics[XformProjection];
    if (projection) {
        const CMatrix identity = CMatrix::identity();
        JCamera* camera = getCurrentCamera();
        fx.SetMatrix(projection, camera ? &camera->getProjectionMatrix() : &identity);
    }
    CMaterialSystem& s = materialSystem();
    // At depth 2 the effect is already open, and D3DX passes on values changed inside a pass only
    // after CommitChanges. At depth 1 Begin is still to come, so the call is not needed.
    if ((changed || projection) && s.depth == 2)
        fx.CommitChanges();
    s.depth += 1;
}

// ---- Sorted drawing ----

JMaterial2::CQueue& JMaterial2::streamQueue(std::uint32_t transformArg)
{
    // Batches of one stream in one frame share a queue, which goes to the sorter once, when it is
    // opened. The stage states are added at that moment too, so the transformArg of the first
    // batch decides for the whole queue.
    CStateSorter* sorter = getCurrentStateSorter();
    const std::int64_t frame = getRenderFrameCounter();
    const std::uint64_t stream = sorter->getStream();
    CQueue* queue = nullptr;
    for (const std::unique_ptr<CQueue>& q : queues) {
        if (q->stream == stream && q->frame == frame && !q->drawn)
            return *q;
        // A queue may be reused if it has been drawn or comes from another frame, but not while
        // its batches are still drawing, since clearing it would empty the lists being walked.
        if (!queue && !q->drawing && (q->drawn || q->frame != frame))
            queue = q.get();
    }
    // Each queue is held by its own pointer, so those handed to the sorter stay in place when the
    // list of queues grows.
    if (!queue)
        queue = queues.emplace_back(std::make_unique<CQueue>(*this)).get();
    queue->stream = stream;
    queue->frame = frame;
    queue->drawn = false;
    queue->batches.clear();
    queue->stateBatches.clear();
    queue->stateOrder.clear();
    for (const auto& [stage, map] : stageMaps) {
        TextureValue* texture = map ? map->getTextureSlot().get() : nullptr;
        if (!texture)
            continue;
        if (transformArg != 0) {
            // at() throws for a stage beyond the array. The state is kept in the material because
            // the sorter is given a reference to it.
            CStageState& state = stageStates.at(std::size_t(stage));
            state.map = map;
            state.stage = std::uint32_t(stage);
            sorter->addState(state);
        } else {
            texture->addTextureState(*sorter, std::uint32_t(stage));
        }
    }
    sorter->addBatch(*queue);
    return *queue;
}

void JMaterial2::addBatch(CStateSorter::IBatch& batch, std::uint32_t transformArg)
{
    // streamQueue and drawAtOnce read stageMaps, which binding fills, so it has to come first.
    bindSemantics();
    if (!getCurrentStateSorter()) {
        drawAtOnce(nullptr, batch, transformArg);
        return;
    }
    // Only the address is kept, so the batch must live until the queue has drawn.
    streamQueue(transformArg).batches.push_back(&batch);
}

void JMaterial2::addStateBatch(CStateSorter::CState& state, CStateSorter::IBatch& batch, std::uint32_t transformArg)
{
    bindSemantics();
    if (!getCurrentStateSorter()) {
        drawAtOnce(&state, batch, transformArg);
        return;
    }
    CQueue& queue = streamQueue(transformArg);
    // stateOrder remembers the order in which states first came in, so that drawing follows it
    // whatever order the map keeps.
    auto [it, added] = queue.stateBatches.try_emplace(&state);
    if (added)
        queue.stateOrder.push_back(&state);
    it->second.push_back(&batch);
}

void JMaterial2::CQueue::draw()
{
    // The pointers in a queue of an earlier frame may no longer be good, so such a queue is not
    // drawn.
    if (drawn || frame != std::int64_t(getRenderFrameCounter()))
        return;
    // Set before drawing, so a batch that adds to the same stream meanwhile gets a different
    // queue.
    drawn = true;
    // Not reused while its batches draw.
    drawing = true;
    // Clears the flag on the way out even if a batch throws; otherwise the queue could not be
    // reused.
    struct CDone {
        bool& flag;
        ~CDone() { flag = false; }
    } done{drawing};
    material->drawQueued(batches, stateOrder, stateBatches);
}

void JMaterial2::draw()
{
    // Goes by index because a batch may add a queue while drawing, which would invalidate
    // iterators.
    for (std::size_t i = 0; i < queues.size(); ++i)
        queues[i]->draw();
}

void JMaterial2::drawAtOnce(CStateSorter::CState* state, CStateSorter::IBatch& batch, std::uint32_t transformArg)
{
    if (isDrawingSkipped())
        return;
    // What the sorter's texture states would have bound.
    for (const auto& [stage, map] : stageMaps) {
        TextureValue* texture = map ? map->getTextureSlot().get() : nullptr;
        if (!texture)
            continue;
        if (transformArg != 0) {
            CStageState& stageState = stageStates.at(std::size_t(stage));
            stageState.map = map;
            stageState.stage = std::uint32_t(stage);
            stageState.apply();
        } else {
            texture->getStageState(std::uint32_t(stage)).apply();
        }
    }
    std::vector<CStateSorter::IBatch*> one;
    std::vector<CStateSorter::CState*> order;
    CStateBatches byState;
    // Wraps the single batch in the lists drawQueued expects, so that both ways of drawing share
    // the same pass handling.
    if (state) {
        order.push_back(state);
        byState[state].push_back(&batch);
    } else {
        one.push_back(&batch);
    }
    drawQueued(one, order, byState);
}

void JMaterial2::drawQueued(const std::vector<CStateSorter::IBatch*>& plain,
    const std::vector<CStateSorter::CState*>& order, const CStateBatches& byState)
{
    if (isDrawingSkipped())
        return;
    // The per-draw upload is left to the nested begins of the batches, as there is no single item
    // here. The textures were bound by the sorter or by drawAtOnce and are kept.
    beginPasses(nullptr, KeepStageTextures | NoDrawUpload);
    // With at most one pass, one begin serves the whole list. The empty loop runs nextPass to its
    // end, which leaves the pass open, so a batch that loops over nextPass itself gets one turn.
    if (passCount < 2) {
        while (nextPass()) {
        }
        for (CStateSorter::IBatch* batch : plain)
            batch->draw();
        for (CStateSorter::CState* state : order) {
            state->apply();
            for (CStateSorter::IBatch* batch : byState.at(state))
                batch->draw();
        }
        endPasses();
        return;
    }
    // With several passes a batch has to go through them from the first, so the effect is closed
    // after it and opened again for the next. The first batch uses the begin made above, where
    // passIndex is not negative.
    auto drawOne = [this](CStateSorter::IBatch* batch) {
        if (passIndex < 0)
            beginPasses(nullptr, KeepStageTextures | NoDrawUpload);
        batch->draw();
        endPasses();
    };
    for (CStateSorter::IBatch* batch : plain)
        drawOne(batch);
    for (CStateSorter::CState* state : order) {
        state->apply();
        for (CStateSorter::IBatch* batch : byState.at(state))
            drawOne(batch);
    }
    // Nothing was drawn if the effect is still open here, so the first begin has to be closed.
    if (passIndex >= 0)
        endPasses();
}

// ---- Process-wide state ----

int getMaterialNestingDepth() { return materialSystem().depth; }

std::pair<std::size_t, std::size_t> getMaterialScratchSizes()
{
    return {materialSystem().vectors.size(), materialSystem().integers.size()};
}

void resetMaterialSystem()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    CMaterialSystem& s = materialSystem();
    s.depth = 0;
    forgetUploadedLights(s);
    std::vector<D3DXVECTOR4>().swap(s.vectors);
    std::vector<INT>().swap(s.integers);
}

void createSharedMaterialTables()
{
    createSharedEffectTables();
    // clear() empties the scratch arrays but keeps their storage for the next uploads.
    CMaterialSystem& s = materialSystem();
    s.vectors.clear();
    s.integers.clear();
}

void clearSharedMaterialTables()
{
    clearSharedEffectTables();
    // The light cache is dropped along with the effect tables, so no effect address is remembered
    // past this point. The nesting depth is not touched.
    CMaterialSystem& s = materialSystem();
    forgetUploadedLights(s);
    std::vector<D3DXVECTOR4>().swap(s.vectors);
    std::vector<INT>().swap(s.integers);
}

void installMaterialTables()
{
    // The render core calls the two functions through these hooks, so this must run before it
    // creates its shared tables.
    CRenderCoreHooks& hooks = getRenderCoreHooks();
    hooks.createSharedTables = &createSharedMaterialTables;
    hooks.clearSharedTables = &clearSharedMaterialTables;
}

} // namespace Brak
