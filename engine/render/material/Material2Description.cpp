/*
 * Fills a material from the tokens of a structured text reader, storing everything through the
 * material's own connect and set methods. The order is fixed: the effect's name, an optional
 * colour block, then parameter groups until the enclosing section ends. Each group's keyword picks
 * a reader function from a small table. Effects and images come from a replaceable pair of loader
 * functions, while colour blocks named by file come from a process-wide cache, so materials that
 * name the same opened file share one colour object.
 */
#include "engine/render/material/Material2Description.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/MaterialController.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ShaderException.h"

#include <unordered_map>

namespace Brak {

namespace {

struct CColourFile {
    // The counted reference keeps the mapped file alive as long as its entry, so the raw pointer
    // used as the key cannot be reused by another file.
    CRefPtr<JMappedMemory> file;
    CRefPtr<JMaterial> colour;
};

// Colour descriptions by the opened file. The first use registers the
// cache with clearResourceCaches.
std::unordered_map<const JMappedMemory*, CColourFile>& colourCache()
{
    static std::unordered_map<const JMappedMemory*, CColourFile> cache;
    // The comma expression turns the call into an initialiser for a static, which makes the
    // registration run once however often the cache is fetched.
    static const bool registered = (addResourceCacheClearHook(&clearMaterialDescriptionCache), true);
    (void)registered;
    return cache;
}

CMaterialDescriptionLoaders& loaders()
{
    static CMaterialDescriptionLoaders installed{&loadShader, &loadImage};
    return installed;
}

// The colour component of the description file name, read once per file.
CRefPtr<JMaterial> colourFromFile(const std::string& name, const char* folder)
{
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, name, folder);
    auto& cache = colourCache();
    if (const auto it = cache.find(file.get()); it != cache.end())
        return it->second.colour;
    CRefPtr<JMaterial> colour(new JMaterial);
    CStructuredDataText reader(file.get());
    colour->readDescription(reader);
    // Stored only after the whole description was read, so a read that throws leaves no
    // half-filled colour in the cache.
    cache.insert_or_assign(file.get(), CColourFile{file, colour});
    return colour;
}

// The name an effect's errors carry: its own, else the one validation will
// give it, so that a material read before any draw names its effect too.
std::string effectName(JMaterial2::EffectValue* effect)
{
    if (!effect)
        return {};
    if (!effect->getEffectName().empty())
        return effect->getEffectName();
    // An effect of another kind makes the cast null and ends with the empty name.
    if (const auto* mapped = dynamic_cast<const JMappedShader*>(effect)) {
        if (!mapped->getSourceName().empty())
            return mapped->getSourceName();
        if (mapped->getFile())
            return mapped->getFile()->getName();
    }
    return {};
}

float readNumber(CStructuredDataText& reader)
{
    float v = 0;
    reader.readFloat(v);
    return v;
}

// One parameter type: its keyword and how a name's value is read and stored.
struct CParameterType {
    const char* keyword;
    void (*readValue)(CStructuredDataText& reader, JMaterial2& material, const std::string& name, const char* folder);
};

void readTexture(CStructuredDataText& reader, JMaterial2& material, const std::string& name, const char* folder)
{
    const std::string image = reader.readString();
    CRefPtr<TextureValue> texture = loaders().loadImage(image, folder);
    material.setTextureParameter(name, texture.get());
}

void readFloat(CStructuredDataText& reader, JMaterial2& material, const std::string& name, const char*)
{
    material.setFloatParameter(name, readNumber(reader));
}

void readFloat3(CStructuredDataText& reader, JMaterial2& material, const std::string& name, const char*)
{
    float v[3];
    reader.readVector3(v);
    material.setVector3ParameterValue(name, CVector3<float>(v[0], v[1], v[2]));
}

void readFloat4(CStructuredDataText& reader, JMaterial2& material, const std::string& name, const char*)
{
    // The four numbers may stand bare or in a section of their own; the flag remembers which, so
    // that only an entered section is left again.
    const bool braced = reader.atSectionStart();
    if (braced)
        reader.enterSection();
    float v[4];
    for (float& x : v)
        x = readNumber(reader);
    if (braced)
        reader.leaveSection();
    material.setVectorParameter(name, CVector4<float>(v[0], v[1], v[2], v[3]));
}

// Tried in this order against the current token. As float comes before float3 and float4, the
// choice relies on isToken matching the whole word.
constexpr CParameterType parameterTypes[] = {
    {"texture", &readTexture},
    {"float", &readFloat},
    {"float3", &readFloat3},
    {"float4", &readFloat4},
};

// A name (a data token) and its value.
void readNamedValue(CStructuredDataText& reader, JMaterial2& material, const CParameterType& type,
                    const char* folder)
{
    const std::string name = reader.readString();
    type.readValue(reader, material, name, folder);
}

// The keyword's group, when the current token is it: a section of names and
// values (also empty) or one name and value.
bool readGroup(CStructuredDataText& reader, JMaterial2& material, const CParameterType& type, const char* folder)
{
    // A false return has consumed nothing, so the caller can test the same token against the next
    // type.
    if (reader.atSectionEnd() || !reader.isToken(type.keyword))
        return false;
    reader.nextToken();
    if (!reader.atSectionStart()) {
        readNamedValue(reader, material, type, folder);
        return true;
    }
    reader.enterSection();
    // For example, a float section holding a 1 b 2 runs this twice and stores two parameters; an
    // empty section stores none.
    while (!reader.atSectionEnd())
        readNamedValue(reader, material, type, folder);
    reader.leaveSection();
    return true;
}

} // namespace

void setMaterialDescriptionLoaders(const CMaterialDescriptionLoaders* installed)
{
    // Both functions must be present; null or an incomplete pair brings back the defaults. The
    // pair is copied, so the caller's struct need not outlive the call.
    if (installed && installed->loadShader && installed->loadImage)
        loaders() = *installed;
    else
        loaders() = CMaterialDescriptionLoaders{&loadShader, &loadImage};
}

void clearMaterialDescriptionCache() { colourCache().clear(); }

void JMaterial2::readDescription(CStructuredDataText& reader, const char* folder)
{
    const std::string effectFile = reader.readString();
    CRefPtr<EffectValue> effect = loaders().loadShader(effectFile, folder);
    connectEffect(effect.get());

    // The colour block is recognised only here, directly after the effect name. Further down the
    // keyword matches no parameter type and throws. Without the block the material keeps the
    // lighting it had.
    if (!reader.atSectionEnd() && reader.isToken("GouraudLighting")) {
        reader.nextToken();
        CRefPtr<JMaterial> colour;
        if (reader.atSectionStart()) {
            reader.enterSection();
            colour = new JMaterial;
            colour->readDescription(reader);
            reader.leaveSection();
        } else {
            colour = colourFromFile(reader.readString(), folder);
        }
        // Connected, not copied: a colour from a file stays shared with the cache, while an inline
        // one was made for this material alone.
        connectGouraudLighting(colour.get());
    }

    // Each round either consumes at least a keyword or throws, so the loop advances. The section
    // end itself is left for the caller to consume.
    while (!reader.atSectionEnd()) {
        bool matched = false;
        for (const CParameterType& type : parameterTypes) {
            if (readGroup(reader, *this, type, folder)) {
                matched = true;
                break;
            }
        }
        if (!matched)
            throw CShaderException(nullptr,
                                   CShaderException::format(effectName(getEffect()), "Unknown material parameter type"));
    }
}

} // namespace Brak
