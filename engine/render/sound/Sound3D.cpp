/*
 * Turns a scene node into one DirectSound voice. Validation and device notifications give the node
 * its own duplicate of the shared data buffer. Each rendered frame pushes fresh parameters to that
 * duplicate, and joining the sound layer's playing list is what triggers the start. At the end of
 * the frame the layer calls back for each sound in that list: one that was not rendered is stopped
 * and leaves the list, the others publish whether they are still audible. The status read while
 * rendering therefore has to be current when the frame ends.
 */
#include "engine/render/sound/Sound3D.h"

#include "engine/core/scene/ProgramExit.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/sound/MappedSoundData.h"
#include "engine/render/sound/SoundLayer.h"
#include "engine/render/sound/Volume.h"
#include "platform/com/ComSupport.h"

#include <cmath>

namespace Brak {

namespace {

// The interface iid of object, counted; null for E_NOINTERFACE when
// optional, any other failure raised.
template <class I>
_com_ptr_t<I> queryInterface(IUnknown* object, REFIID iid, bool optional)
{
    void* p = nullptr;
    const HRESULT hr = object->QueryInterface(iid, &p);
    // Attach takes over the reference QueryInterface already counted, so the pointer must not add
    // another.
    _com_ptr_t<I> out;
    if (SUCCEEDED(hr))
        out.Attach(static_cast<I*>(p));
    else if (!(optional && hr == E_NOINTERFACE))
        _com_issue_error(hr);
    return out;
}

} // namespace

DWORD coneAngleDegrees(float radians)
{
    // 0.5 radians gives 28.65 and so 29 degrees; the default 6.2831855 gives 360, the full cone.
    const float degrees = std::round(radians * 57.295776f);
    // Written as a negation so that NaN gives 0 too and never reaches the cast to DWORD.
    if (!(degrees > 0.0f))
        return 0;
    return degrees >= 360.0f ? DS3D_MAXCONEANGLE : DWORD(degrees);
}

JSound3D::JSound3D(SoundBufferValue* data, bool loop)
    : playing(new JValue<bool>(false)), soundData(data), looping(loop)
{
}

// Buffers, status and the playing state stay behind: the copy starts silent with its own playing
// value and makes its own duplicate when it is validated.
JSound3D::JSound3D(const JSound3D& source, CloneMap* cloneMap)
    : JNode(source, cloneMap), playing(new JValue<bool>(false)), looping(source.looping)
{
    soundData.cloneFrom(source.soundData, cloneMap);
    volume.cloneFrom(source.volume, cloneMap);
    frequency.cloneFrom(source.frequency, cloneMap);
    minDistance.cloneFrom(source.minDistance, cloneMap);
    insideConeAngle.cloneFrom(source.insideConeAngle, cloneMap);
    outsideConeAngle.cloneFrom(source.outsideConeAngle, cloneMap);
    outsideConeVolume.cloneFrom(source.outsideConeVolume, cloneMap);
}

JSound3D::~JSound3D()
{
    // The layer's lists are in a function-local static that may already be destroyed at program
    // exit, so they are left alone then.
    if (programExiting())
        return;
    unregisterSoundNotify(this);
    removePlayingSound(this);
}

void JSound3D::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

void JSound3D::validate()
{
    JNode::validate();
    if (getDirectSound())
        onRestoreSound();
    // Registers even without a device, so that one set later reaches this node through
    // onRestoreSound.
    registerSoundNotify(this);
}

void JSound3D::invalidate()
{
    if (!programExiting())
        unregisterSoundNotify(this);
    if (getDirectSound())
        onReleaseSound();
    JNode::invalidate();
}

void JSound3D::onRestoreSound()
{
    _com_ptr_t<IDirectSound8> device = getDirectSound();
    SoundBufferValue* data = soundData.get();
    if (!device || !data || buffer)
        return;
    // The data must have its buffer before it can be duplicated. Data that already holds one keeps
    // it, so nodes sharing the data can each ask.
    data->onRestoreSound();
    IDirectSoundBuffer8* original = data->getValue();
    if (!original)
        return;
    // A duplicate shares the sample memory but has its own play position, volume and frequency, so
    // nodes with the same data play independently.
    IDirectSoundBuffer* raw = nullptr;
    const HRESULT hr = device->DuplicateSoundBuffer(original, &raw);
    if (FAILED(hr))
        _com_issue_error(hr);
    _com_ptr_t<IDirectSoundBuffer> duplicate;
    duplicate.Attach(raw);
    if (!duplicate)
        _com_issue_error(E_POINTER);
    buffer = queryInterface<IDirectSoundBuffer8>(duplicate, IID_IDirectSoundBuffer8, false);
    // A buffer without 3D control answers E_NOINTERFACE. buffer3D then stays null and
    // updateSoundParameters skips the placement.
    buffer3D = queryInterface<IDirectSound3DBuffer>(duplicate, IID_IDirectSound3DBuffer, true);
    renderedThisFrame = false;
}

void JSound3D::onReleaseSound()
{
    // Leaving the playing list lets the first render after a restore insert the sound again, and
    // so start it.
    removePlayingSound(this);
    if (buffer)
        buffer->Stop();
    buffer3D = nullptr;
    buffer = nullptr;
    setPlaying(false);
    if (SoundBufferValue* data = soundData.get())
        data->onReleaseSound();
}

bool JSound3D::isDeferred() const
{
    // The slot only promises an abstract buffer value; data of another kind counts as not
    // deferred.
    const auto* data = dynamic_cast<const JMappedSoundData*>(soundData.get());
    return data && (data->getBufferDesc().dwFlags & DSBCAPS_LOCDEFER);
}

void JSound3D::setPlaying(bool on)
{
    if (playing->getValue() != on)
        playing->setValue(on);
}

void JSound3D::render(bool ownPath, IRenderContext& context)
{
    (void)context;
    if (!ownPath)
        return;
    // Validation may create the buffer, so it has to come before the buffer test.
    ensureValid();
    if (!getDirectSound() || !buffer)
        return;
    // Drawn again in the same frame by another view of the world (the bomb
    // sight's): the sound stays where the first view, the one heard, put it.
    if (renderedThisFrame && renderedFrame == getRenderFrameCounter())
        return;
    updateSoundParameters();
    // Insertion succeeds only for a sound not yet in the list, so Play runs once per start. A
    // one-shot that has run out stays listed while it is rendered and is not restarted.
    if (insertPlayingSound(this)) {
        const DWORD flags = looping ? DSBPLAY_LOOPING : 0;
        HRESULT hr = S_OK;
        if (!isDeferred()) {
            hr = buffer->Play(0, 0, flags);
        } else {
            // Shifts the signed priority into unsigned order: -1 becomes 0x7FFFFFFF, 0 becomes
            // 0x80000000 and 1 becomes 0x80000001.
            const DWORD voicePriority = DWORD(priority) + 0x80000000u;
            hr = buffer->Play(0, voicePriority,
                              flags | DSBPLAY_LOCHARDWARE | DSBPLAY_TERMINATEBY_DISTANCE | DSBPLAY_TERMINATEBY_PRIORITY);
            // The first attempt insists on a hardware voice. This one leaves the location open and
            // may end the voice with the least time left to play.
            if (FAILED(hr))
                hr = buffer->Play(0, voicePriority, flags | DSBPLAY_TERMINATEBY_TIME);
        }
        // The status was read before Play. Without this bit endFrame would report a sound that has
        // just started as not playing.
        if (SUCCEEDED(hr))
            status |= DSBSTATUS_PLAYING;
    }
    renderedThisFrame = true;
    renderedFrame = getRenderFrameCounter();
}

void JSound3D::updateSoundParameters()
{
    if (!buffer)
        _com_issue_error(E_POINTER);
    status = 0;
    if (FAILED(buffer->GetStatus(&status)))
        status = 0;
    if (const float* v = volume.getValuePtr())
        buffer->SetVolume(volumeToMillibels(*v));
    if (const DWORD* hz = frequency.getValuePtr())
        buffer->SetFrequency(*hz);
    if (!buffer3D)
        return;

    DS3DBUFFER params{};
    params.dwSize = sizeof(DS3DBUFFER);
    // Row 4 of the matrix is the position and row 3 the z axis, used as the cone's direction.
    // Without a matrix the sound sits at the listener, facing forward.
    if (const CMatrix* m = getCameraSpaceMatrix(this)) {
        params.vPosition = D3DVECTOR{m->_41, m->_42, m->_43};
        params.vConeOrientation = D3DVECTOR{m->_31, m->_32, m->_33};
    } else {
        params.vPosition = D3DVECTOR{0, 0, 0};
        params.vConeOrientation = D3DVECTOR{0, 0, 1};
    }
    params.vVelocity = updateVelocity();
    params.dwInsideConeAngle = coneAngleDegrees(insideConeAngle.getValueOr(6.2831855f));
    params.dwOutsideConeAngle = coneAngleDegrees(outsideConeAngle.getValueOr(6.2831855f));
    params.lConeOutsideVolume = volumeToMillibels(outsideConeVolume.getValueOr(1.0f));
    const float nearest = minDistance.getValueOr(1.0f);
    const bool inSoftware = !(status & DSBSTATUS_PLAYING) || (status & DSBSTATUS_LOCSOFTWARE);
    // The maximum distance is the minimum divided by k: a minimum of 1 gives 50 for deferred data
    // in software and 10 otherwise. A sound not playing yet counts as software, so a deferred one
    // starts with the longer range.
    const float k = isDeferred() && inSoftware ? 0.02f : 0.1f;
    params.flMinDistance = nearest;
    params.flMaxDistance = nearest / k;
    params.dwMode = DS3DMODE_HEADRELATIVE;
    buffer3D->SetAllParameters(&params, DS3D_IMMEDIATE);
}

void JSound3D::play()
{
    if (buffer)
        buffer->SetCurrentPosition(0);
    // Once out of the list, the next render can insert and start it. A sound still playing stays
    // listed and just carries on from the beginning.
    if (!isPlaying())
        removePlayingSound(this);
}

void JSound3D::endFrame()
{
    if (!renderedThisFrame) {
        // Stop keeps the position: rendered again, the sound starts over.
        if (buffer) {
            buffer->Stop();
            buffer->SetCurrentPosition(0);
        }
        removePlayingSound(this);
        setPlaying(false);
        return;
    }
    // Uses the status from this frame's render, so a one-shot that has run out turns its playing
    // value false here.
    const bool audible = (status & DSBSTATUS_PLAYING) != 0;
    setPlaying(audible);
    if (audible)
        ++getRenderStats().sounds;
    // Cleared for the next frame: unless render sets it again, the next sweep stops the sound.
    renderedThisFrame = false;
}

} // namespace Brak
