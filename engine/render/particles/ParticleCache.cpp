/*
 * Turns description files into particle systems and materials and keeps one shared object per open
 * file. Both public loaders go through loadCached, which opens the file, looks it up and reads it
 * only on a miss. Reading a system may in turn load a material, either from its own file through
 * the second cache or from a section written in place. Clearing drops both caches together.
 */
#include "engine/render/particles/ParticleCache.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/ErrorLogLine.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/material/Material2.h"
#include "engine/render/particles/ParticleSystem.h"
#include "platform/win32/System.h"

#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace Brak {

namespace {

// The degree-to-radian factor of descriptions, in single precision.
constexpr float degrees = 0.017453292f;
// Every float of a description lies within -maxValue..maxValue (a drag
// within 0..maxValue): far above any real effect, low enough that what the
// particles make of it over their lives (positions, speeds, sizes, angles,
// scaled times) stays finite. A value past it is refused where it stands.
constexpr float maxValue = 1.0e6f;

// Callers run a setter only when this returns true.
bool readValue(CStructuredDataText& reader, const char* key, float& out)
{
    return reader.readOptionalFloatInRange(key, -maxValue, maxValue, out);
}

// The entry holds the file as well as the object because the map's key is a bare pointer to that
// file. Were the file released, a new one could get the same address and find the wrong object.
template <class T>
struct CCacheEntry {
    CRefPtr<JMappedMemory> file;
    CRefPtr<T> object;
};

// Keyed by the open file and not by name, so two names that open the same file object share one
// entry.
template <class T>
using CFileCache = std::unordered_map<const JMappedMemory*, CCacheEntry<T>>;

// The first use of either cache registers both with clearResourceCaches:
// their keys are open files, which that lets go of too.
void registerClearHook()
{
    // Every access to a cache comes through here, but the initialiser of a local static runs once,
    // so the hook is added a single time. The comma expression merely supplies a value to store.
    static const bool registered = (addResourceCacheClearHook(&clearParticleCaches), true);
    (void)registered;
}

CFileCache<JParticleSystem2>& systemCache()
{
    static CFileCache<JParticleSystem2> cache;
    registerClearHook();
    return cache;
}

CFileCache<JMaterial2>& materialCache()
{
    static CFileCache<JMaterial2> cache;
    registerClearHook();
    return cache;
}

// Reads the whole file into a new T; nothing is kept when that throws.
template <class T>
CRefPtr<T>& loadCached(CFileCache<T>& cache, CRefPtr<T>& out, const std::string& name, const char* folder)
{
    CRefPtr<JMappedMemory> file;
    // Needed even for a cached object, since the open file is the key.
    openResourceFile(file, name, folder);
    if (const auto it = cache.find(file.get()); it != cache.end()) {
        out = it->second.object;
        return out;
    }
    // A material gets its effect from the description.
    CRefPtr<T> object;
    if constexpr (std::is_same_v<T, JMaterial2>)
        object = new JMaterial2(nullptr);
    else
        object = new T();
    try {
        CStructuredDataText reader(file.get(), true);
        if constexpr (std::is_same_v<T, JMaterial2>) {
            object->readDescription(reader, folder);
        } else {
            // Has to be asked before reading moves the reader on; afterwards an empty file could
            // not be told from one that lacks the section.
            const bool empty = reader.atSectionEnd();
            // Not an error: the system emits nothing without its section.
            if (!object->readDescription(reader, folder))
                writeErrorLogNote("particle description", "Particle description \"" + file->getName() +
                                        (empty ? "\" is empty" : "\" has no \"Particle\" section") +
                                        "; the effect shows nothing");
        }
    } catch (const CStructuredDataText::exception&) {
        // Handlers are tried in order, so this one stands before the general one and passes the
        // reader's own errors on unchanged.
        throw;
    } catch (const std::exception& e) {
        // Errors of the material reader (an unknown parameter type) do not
        // say which file they come from.
        const std::string what = e.what();
        // True when the text starts with these words. If a system's description names a material
        // file that fails, the inner load has already put that file's name in front, and the
        // message passes through here without a second prefix.
        if (what.rfind("File \"", 0) == 0)
            throw;
        throw std::runtime_error("File \"" + file->getName() + "\" - " + what);
    }
    // Reached only after a successful read, so a file that failed is read again at the next load.
    // A system without its section is kept too, and its note is not repeated while the entry
    // lasts.
    cache.insert_or_assign(file.get(), CCacheEntry<T>{file, object});
    out = object;
    return out;
}

} // namespace

CRefPtr<JParticleSystem2>& loadParticleSystem(CRefPtr<JParticleSystem2>& out, const std::string& name,
                                              const char* folder)
{
    // Callers loading the same file receive the same object, so a change made through one of them
    // shows in all.
    return loadCached(systemCache(), out, name, folder);
}

CRefPtr<JMaterial2>& loadParticleMaterial(CRefPtr<JMaterial2>& out, const std::string& name, const char* folder)
{
    return loadCached(materialCache(), out, name, folder);
}

CRefPtr<JMaterial2>& readParticleMaterial(CRefPtr<JMaterial2>& out, CStructuredDataText& reader,
                                          const char* folder)
{
    // Anything but a section is taken as a file name, and that material is cached and shared. A
    // section gives a new material on each call, which enters no cache.
    if (!reader.atSectionStart())
        return loadParticleMaterial(out, reader.readString(), folder);
    CRefPtr<JMaterial2> material(new JMaterial2(nullptr));
    reader.enterSection();
    material->readDescription(reader, folder);
    reader.leaveSection();
    out = material;
    return out;
}

void clearParticleCaches()
{
    // Only the caches' references go: an object still held elsewhere lives on, while the next load
    // of its file builds a new one.
    systemCache().clear();
    materialCache().clear();
}

std::size_t getParticleCacheSize() { return systemCache().size(); }
// Counts files, so materials written inside a system's description are not included.
std::size_t getParticleMaterialCacheSize() { return materialCache().size(); }

bool JParticleSystem2::readDescription(CStructuredDataText& reader, const char* folder)
{
    // The material stands before the Particle section and is set even if that section turns out to
    // be absent and the result is false.
    if (!reader.atSectionEnd() && reader.isToken("Material")) {
        reader.nextToken();
        CRefPtr<JMaterial2> read;
        readParticleMaterial(read, reader, folder);
        setMaterial(read.get());
    }
    if (!reader.enterSectionIf("Particle"))
        return false;
    // Scratch for the reads below. Because each setter waits for its own read to succeed, a value
    // left from an earlier key cannot reach another setting.
    float f = 0;
    int i = 0;
    if (reader.enterSectionIf("Emit")) {
        if (readValue(reader, "Delay", f))
            setDelay(f);
        float size[2];
        if (reader.readOptionalFloatsInRange("Size", -maxValue, maxValue, size, 2))
            setEmitSize(D3DXVECTOR2(size[0], size[1]));
        reader.readOptionalInt("Start", start);
        reader.readOptionalInt("Stop", stop);
        float m[16];
        if (reader.readOptionalFloatsInRange("XForm", -maxValue, maxValue, m, 16))
            setXForm(CMatrix(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13],
                m[14], m[15]));
        reader.leaveSection();
    }
    if (reader.enterSectionIf("LifeTime")) {
        if (reader.readOptionalInt("Base", i))
            setLifeTimeBase(i);
        if (reader.readOptionalInt("Variation", i))
            setLifeTimeVariation(i);
        reader.leaveSection();
    }
    if (reader.enterSectionIf("Move")) {
        // The range applies to the number as written, before conversion: 90 becomes about 1.5708
        // radians, and the limit of 1000000 about 17453.
        if (readValue(reader, "AngularVariation", f))
            setAngularVariation(f * degrees);
        // A drag below 0 speeds the particles up without end.
        if (reader.readOptionalFloatInRange("Drag", 0.0f, maxValue, f))
            setDrag(f);
        float v[3];
        if (reader.readOptionalFloatsInRange("Force", -maxValue, maxValue, v, 3))
            setForce(CVector3<float>(v[0], v[1], v[2]));
        if (readValue(reader, "Speed", f))
            setSpeed(f);
        if (readValue(reader, "SpeedDampening", f))
            setSpeedDampening(f);
        if (readValue(reader, "SpeedVariation", f))
            setSpeedVariation(f);
        reader.leaveSection();
    }
    if (reader.enterSectionIf("Rotation")) {
        if (readValue(reader, "Base", f))
            setRotationBase(f * degrees);
        if (readValue(reader, "Speed", f))
            setRotationSpeed(f * degrees);
        if (readValue(reader, "SpeedVariation", f))
            setRotationSpeedVariation(f * degrees);
        if (readValue(reader, "Variation", f))
            setRotationVariation(f * degrees);
        reader.leaveSection();
    }
    if (reader.enterSectionIf("Size")) {
        if (readValue(reader, "Base", f))
            setSizeBase(f);
        if (reader.readOptionalInt("FadeTime", i))
            setFadeTime(i);
        if (reader.readOptionalInt("GrowTime", i))
            setGrowTime(i);
        if (readValue(reader, "Variation", f))
            setSizeVariation(f);
        reader.leaveSection();
    }
    // Stands directly in the Particle section, so it is read after the subsections have been left.
    if (readValue(reader, "TimeScale", f))
        setTimeScale(f);
    // Closes the Particle section entered above; each section entered needs its own leave, or the
    // reader would stay one level too deep for whatever is read next.
    reader.leaveSection();
    return true;
}

} // namespace Brak
