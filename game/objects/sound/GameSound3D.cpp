/*
 * Plays one sound file through a child sound node and lets the game change its volume, pitch and
 * looping. The volume is a product of two factors: the first is the sound's own volume, or 0 while
 * sounds are switched off, and the second is set by the game. Every object registers in one shared
 * set, through which setAllEnabled reaches the first factors. Without a node, playing, pitch and
 * looping calls do nothing.
 */
#include "game/objects/sound/GameSound3D.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/render/sound/MappedSoundData.h"
#include "engine/render/sound/Sound3D.h"
#include "engine/render/sound/SoundLayer.h"
#include "platform/com/ComSupport.h"
#include "platform/dsound/WaveReader.h"

#include <cmath>

using Brak::CRefPtr;

namespace {

std::set<JGameSound3D*>& instanceSet()
{
    // Allocated and never freed, so the set still exists when objects with static lifetime are
    // destroyed at program exit and unregister.
    static auto* set = new std::set<JGameSound3D*>;
    return *set;
}

// hz rounded to the nearest integer, ties to even, within the range a
// buffer takes (a NaN gives the lowest).
DWORD roundFrequency(double hz)
{
    // Written as a negated comparison because each comparison with NaN is false; hz <
    // DSBFREQUENCY_MIN would let a NaN through to the integer cast.
    if (!(hz >= DSBFREQUENCY_MIN))
        return DSBFREQUENCY_MIN;
    if (hz >= DSBFREQUENCY_MAX)
        return DSBFREQUENCY_MAX;
    return static_cast<DWORD>(std::nearbyint(hz));
}

// The current value of a factor (1 when empty).
float factorValue(Brak::JAbstractValue<float>* factor) { return factor ? factor->getValue() : 1.0f; }

} // namespace

JGameSound3D::JGameSound3D(const CSoundParams& soundParams, bool looping)
    : params(soundParams),
      volumeProduct(new CVolumeProduct(getSoundTable().soundsEnabled ? soundParams.volume : 0.0f, 1.0f))
{
    // attach has to come first: it creates the node and finds baseFrequency, which the pitch is
    // computed from. A rate of 22050 with a factor of 1.5 gives 33075.
    if (!params.fname.empty() && attach(params.fname)) {
        soundNode->setMinDistance(params.min);
        soundNode->setFrequency(roundFrequency(double(baseFrequency) * params.frequency));
        soundNode->connectVolume(volumeProduct.get());
        soundNode->markChanged();
        soundNode->setLooping(looping);
    }
    instanceSet().insert(this);
}

// The copy gets a volume product of its own, filled with the factors' present values, so later
// volume changes on one object do not reach the other.
JGameSound3D::JGameSound3D(const JGameSound3D& source, Brak::CloneMap* cloneMap)
    : JGroup(source, cloneMap), baseFrequency(source.baseFrequency), params(source.params),
      volumeProduct(new CVolumeProduct(factorValue(source.volumeProduct->getFirst()),
                                       factorValue(source.volumeProduct->getSecond())))
{
    if (getChildCount() > 0)
        soundNode = dynamic_cast<Brak::JSound3D*>(getChild(0));
    if (soundNode)
        soundNode->connectVolume(volumeProduct.get());
    instanceSet().insert(this);
}

// Without this, setAllEnabled would go through a dangling pointer.
JGameSound3D::~JGameSound3D() { instanceSet().erase(this); }

void JGameSound3D::clone(CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

bool JGameSound3D::attach(const std::string& file)
{
    bool hadNode = false;
    bool wasLooping = true;
    // The old node goes before the new file is looked for, so a missing file leaves the object
    // without a node. The local reference keeps the old node alive while it is being removed.
    if (soundNode) {
        hadNode = true;
        wasLooping = soundNode->isLooping();
        CRefPtr<Brak::JSound3D> old(soundNode);
        soundNode = nullptr;
        if (Brak::JGroup* parent = old->getParent())
            parent->removeChild(old.get());
        else
            removeChild(old.get());
    }
    if (!soundFileExists(file))
        return false;

    params.fname = file;
    const std::string& folder = getSoundTable().soundDirectory;
    CRefPtr<JMappedMemory> wave;
    Brak::openResourceFile(wave, file, folder.empty() ? nullptr : folder.c_str());
    CRefPtr<Brak::JMappedSoundData> data(new Brak::JMappedSoundData(wave.get()));

    CRefPtr<Brak::JSound3D> node(new Brak::JSound3D(data.get(), true));
    addChild(node.get());
    attachChild(*node);
    soundNode = node.get();
    if (soundNode->isInvalid())
        soundNode->ensureValid();

    if (Brak::getDirectSound()) {
        IDirectSoundBuffer8* buffer = data->getValue();
        if (!buffer)
            _com_issue_error(E_POINTER);
        DWORD hz = 0;
        const HRESULT hr = buffer->GetFrequency(&hz);
        if (FAILED(hr))
            _com_issue_error(hr);
        baseFrequency = hz;
    } else {
        // No device, no buffer: the rate comes from the header.
        baseFrequency = Brak::dsound::readWaveFormat(wave->getData(), wave->getSize(), wave->getName()).nSamplesPerSec;
    }

    soundNode->markChanged();
    soundNode->connectFrequency(nullptr);
    soundNode->setMinDistance(params.min);
    soundNode->connectVolume(volumeProduct.get());
    soundNode->markChanged();
    // Looping carries over only from a replaced node; on the first attach the constructor sets it.
    if (hadNode)
        soundNode->setLooping(wasLooping);
    return true;
}

void JGameSound3D::setVolume(float v) { volumeProduct->setSecond(v); }

// Works from the file's own rate, so factors do not build up: 2 and then 1 returns to the normal
// pitch.
void JGameSound3D::setPitch(float factor)
{
    if (soundNode)
        soundNode->setFrequency(roundFrequency(double(baseFrequency) * params.frequency * factor));
}

void JGameSound3D::setAllEnabled(bool on)
{
    CSoundTable& table = getSoundTable();
    if (on != table.soundsEnabled) {
        // Only the first factor changes, so a volume set while sounds are off is kept and takes
        // effect when they return.
        for (JGameSound3D* sound : instanceSet())
            sound->volumeProduct->setFirst(on ? sound->params.volume : 0.0f);
    }
    table.soundsEnabled = on;
}

void JGameSound3D::setLooping(bool on)
{
    if (!soundNode)
        return;
    soundNode->markChanged();
    soundNode->setLooping(on);
}

bool JGameSound3D::isPlaying() { return soundNode && soundNode->isPlaying(); }

void JGameSound3D::connectVolumeSource(Brak::JAbstractValue<float>* component)
{
    volumeProduct->connectSecond(component);
}

void JGameSound3D::play()
{
    if (soundNode)
        soundNode->play();
}

const std::set<JGameSound3D*>& JGameSound3D::getInstances() { return instanceSet(); }
