// DirectSound on OpenAL Soft, heard through the loopback device: every test
// mixes a few thousand frames and measures each channel.
#include "platform/com/ComPtr.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/dsound/MusicManager.h"
#include "platform/dsound/StreamVoice.h"
#include "platform/dsound/WaveReader.h"

#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace testsupport;
using Brak::dsound::TestSwitches;

// Root-mean-square loudness of the two channels in 16-bit sample units. Both start at zero because
// listen() first sums squares into them and takes the root at the end.
struct Level {
    double left = 0, right = 0;
};

// Each test gets a new fixture object and so its own loopback device. Nothing plays in real time:
// sound advances only when a test renders frames, so positions and levels depend on how many
// frames have been pulled so far.
class DSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSwitches s;
        s.loopback = true;
        // The switches have to be in place before the device is created. A device made with them
        // cleared is the default one, and renderLoopback() refuses it.
        Brak::dsound::setTestSwitches(s);
        IDirectSound8* raw = nullptr;
        ASSERT_EQ(DirectSoundCreate8(nullptr, &raw, nullptr), DS_OK);
        // Attach takes over the reference that DirectSoundCreate8 returned without adding one, so
        // the smart pointer's single release is enough.
        device.Attach(raw);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    // The switches are global and outlive the fixture, so they go back to their defaults here
    // rather than leaking into the next test.
    void TearDown() override { Brak::dsound::setTestSwitches({}); }

    // Changes the switches under a device that already exists; GetCaps, CreateSoundBuffer and Play
    // take notice of the new values. The whole record is replaced, which is why loopback has to be
    // set again.
    void setSwitches(DWORD hardwareBuffers, bool failHardwarePlay)
    {
        TestSwitches s;
        s.loopback = true;
        s.hardwareBuffers = hardwareBuffers;
        s.failHardwarePlay = failHardwarePlay;
        Brak::dsound::setTestSwitches(s);
    }

    // A buffer holding the file's samples, as the engine makes one.
    _com_ptr_t<IDirectSoundBuffer> makeBuffer(const std::string& file, DWORD flags)
    {
        const auto wave = Brak::dsound::readWave(file.data(), file.size(), "test.wav");
        // A local copy, because the description wants a pointer to a non-const format and the wave
        // is const.
        WAVEFORMATEX format = wave.format;
        DSBUFFERDESC desc{};
        desc.dwSize = DSBUFFERDESC_SIZE;
        desc.dwFlags = flags;
        desc.dwBufferBytes = wave.size;
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* raw = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&desc, &raw, nullptr), DS_OK);
        // The false means the pointer adopts the reference it is given instead of adding a second
        // one, which would leak the buffer.
        _com_ptr_t<IDirectSoundBuffer> buffer(raw, false);
        // A failed EXPECT_EQ does not leave the function, so without this return the Lock below
        // would go through a null pointer.
        if (!buffer)
            return buffer;
        void* p = nullptr;
        DWORD n = 0;
        // Locking from offset 0 over the whole size cannot wrap round the end, so the second
        // pointer and length are not needed and are passed as null. Unlock mirrors this.
        EXPECT_EQ(buffer->Lock(0, wave.size, &p, &n, nullptr, nullptr, 0), DS_OK);
        Brak::dsound::copyWaveSamples(wave, p, n);
        EXPECT_EQ(buffer->Unlock(p, n, nullptr, 0), DS_OK);
        return buffer;
    }

    // QueryInterface hands out a reference of its own, which the returned pointer adopts. Used as
    // a temporary, as in get3D(buffer)->SetAllParameters(...), it lives until the end of the full
    // expression.
    _com_ptr_t<IDirectSound3DBuffer> get3D(IDirectSoundBuffer* b)
    {
        void* p = nullptr;
        EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, &p), S_OK);
        return _com_ptr_t<IDirectSound3DBuffer>(static_cast<IDirectSound3DBuffer*>(p), false);
    }

    // Builds a complete, valid record that tests then alter in one or two fields. The position is
    // relative to the listener, with x to the right and z ahead. Cones of 360 degrees cover all
    // directions, so orientation has no effect, and the zeroed velocity gives no pitch shift. The
    // maximum distance is ten times the minimum: 1 / 0.1 = 10.
    static DS3DBUFFER headRelative(float x, float y, float z, float minDistance = 1.0f)
    {
        DS3DBUFFER p{};
        p.dwSize = sizeof(p);
        p.vPosition = {x, y, z};
        p.dwInsideConeAngle = p.dwOutsideConeAngle = 360;
        p.vConeOrientation = {0, 0, 1};
        p.flMinDistance = minDistance;
        p.flMaxDistance = minDistance / 0.1f;
        p.dwMode = DS3DMODE_HEADRELATIVE;
        return p;
    }

    // RMS of each channel over the next frames, after skipping the mixer's
    // short gain ramp.
    Level listen(std::size_t frames = 4096)
    {
        // The output is interleaved stereo, two samples to a frame. With the default argument a
        // call moves playback on by 512 + 4096 = 4608 frames, which matters to tests on short
        // sounds.
        std::vector<std::int16_t> skip(2 * 512), samples(2 * frames);
        EXPECT_TRUE(Brak::dsound::renderLoopback(device, skip.data(), 512));
        EXPECT_TRUE(Brak::dsound::renderLoopback(device, samples.data(), frames));
        Level l;
        for (std::size_t i = 0; i < frames; ++i) {
            // The sum is kept in double: 4096 squares of a full-scale sample come to about 4.4e12,
            // far beyond a 32-bit integer.
            l.left += double(samples[2 * i]) * samples[2 * i];
            l.right += double(samples[2 * i + 1]) * samples[2 * i + 1];
        }
        l.left = std::sqrt(l.left / frames);
        l.right = std::sqrt(l.right / frames);
        return l;
    }

    _com_ptr_t<IDirectSound8> device;
    // One second of tone. At 22050 Hz a 441 Hz cycle takes exactly 50 frames, so the sound holds
    // 441 whole cycles and loops without a click or a phase jump.
    const std::string monoTone = toneWave(1, 16, 22050, 441, 22050);
    const std::string stereoTone = toneWave(2, 16, 22050, 441, 22050);
    // For mono sounds placed in space. The value includes the bit that mutes beyond the maximum
    // distance, which one test masks off again.
    static constexpr DWORD kMono3D = 0x200B0 | DSBCAPS_LOCSOFTWARE;
    // For sounds without a 3D interface. Stereo files need this one, since a stereo buffer with 3D
    // control is refused at creation.
    static constexpr DWORD kOther = 0xA0 | DSBCAPS_LOCSOFTWARE;
    // The mixer dithers its 16-bit output: silence measures below one step.
    static constexpr double kDither = 2.0;
};

TEST_F(DSoundTest, PositionPansLeftAndRight)
{
    struct Case {
        float x;
        bool rightLouder;
    };
    // Five units straight to the right, then straight to the left. Running both sides catches
    // swapped channels as well as a missing pan.
    for (const Case c : {Case{5, true}, Case{-5, false}}) {
        SCOPED_TRACE(c.x);
        auto buffer = makeBuffer(monoTone, kMono3D);
        auto b3d = get3D(buffer);
        const DS3DBUFFER p = headRelative(c.x, 0, 0);
        ASSERT_EQ(b3d->SetAllParameters(&p, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        const Level l = listen();
        const double louder = c.rightLouder ? l.right : l.left, quieter = c.rightLouder ? l.left : l.right;
        // The floor makes sure there is a real signal, so that the ratio below is not judged on
        // dither.
        EXPECT_GT(louder, 100);
        EXPECT_GT(louder, 2 * quieter) << l.left << " " << l.right;
        buffer->Stop();
    }
}

TEST_F(DSoundTest, ConeOrientationAndOutsideVolume)
{
    // Five ahead, a narrow cone with silence outside: heard only when the
    // cone points back at the listener.
    struct Case {
        float dz;
        bool heard;
    };
    // The sound sits at z = 5 and the listener at the origin. Cone angles are full angles, so the
    // inside reaches 15 degrees from the axis and the outside begins at 30. With dz = -1 the
    // listener is at 0 degrees, well inside; with dz = 1 at 180 degrees, where only the outside
    // volume applies.
    for (const Case c : {Case{-1, true}, Case{1, false}}) {
        SCOPED_TRACE(c.dz);
        auto buffer = makeBuffer(monoTone, kMono3D);
        DS3DBUFFER p = headRelative(0, 0, 5);
        p.dwInsideConeAngle = 30;
        p.dwOutsideConeAngle = 60;
        p.vConeOrientation = {0, 0, c.dz};
        p.lConeOutsideVolume = DSBVOLUME_MIN;
        ASSERT_EQ(get3D(buffer)->SetAllParameters(&p, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        const Level l = listen();
        if (c.heard)
            EXPECT_GT(l.left + l.right, 500);
        else
            EXPECT_LT(l.left + l.right, kDither);
        buffer->Stop();
    }
}

TEST_F(DSoundTest, VelocityShiftsThePitch)
{
    // A 441 Hz tone five ahead: coming closer at a fifth of the speed of
    // sound sounds higher, going away lower, standing still unchanged.
    struct Case {
        float vz;
        double hz;
    };
    // Speed of sound in units per second. For a moving source the pitch is f * c / (c - v) with v
    // towards the listener: 441 / 0.8 = 551.25 Hz approaching and 441 / 1.2 = 367.5 Hz receding.
    // Approaching means a negative z velocity, because the sound is ahead at positive z.
    const double c = 343.3;
    for (const Case k : {Case{0, 441}, Case{float(-c / 5), 441 * c / (c - c / 5)}, Case{float(c / 5), 441 * c / (c + c / 5)}}) {
        SCOPED_TRACE(k.vz);
        auto buffer = makeBuffer(monoTone, kMono3D);
        DS3DBUFFER p = headRelative(0, 0, 5);
        p.vVelocity = {0, 0, k.vz};
        ASSERT_EQ(get3D(buffer)->SetAllParameters(&p, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        // Rendered directly instead of through listen(), because the pitch has to be counted from
        // the samples themselves.
        std::vector<std::int16_t> samples(2 * 8192);
        ASSERT_TRUE(Brak::dsound::renderLoopback(device, samples.data(), 8192));
        int crossings = 0;
        // Looks at the left channel only and compares each frame with the one before. Starting at
        // frame 1025 leaves out the first 1024 frames, where the gain is still settling.
        for (std::size_t i = 2 * 1024 + 2; i < samples.size(); i += 2)
            crossings += (samples[i - 2] < 0) != (samples[i] < 0);
        // A sine crosses zero twice per cycle, and 8192 - 1024 = 7168 frames are counted. That
        // gives about 287 crossings at rest, 358 approaching and 239 receding, so a tolerance of 4
        // cannot confuse the cases.
        EXPECT_NEAR(crossings, 2 * k.hz * 7168 / 22050, 4);
        buffer->Stop();
    }
}

TEST_F(DSoundTest, DeferredParametersWaitForTheListenersCommit)
{
    void* p = nullptr;
    // A primary buffer is described with zero bytes and no format. It is needed here because the
    // listener interface is obtained from the primary buffer, not from a sound.
    const DSBUFFERDESC primaryDesc{DSBUFFERDESC_SIZE, 0x91, 0, 0, nullptr, GUID_NULL};
    IDirectSoundBuffer* rawPrimary = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&primaryDesc, &rawPrimary, nullptr), DS_OK);
    _com_ptr_t<IDirectSoundBuffer> primary(rawPrimary, false);
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, &p), S_OK);
    _com_ptr_t<IDirectSound3DListener> listener(static_cast<IDirectSound3DListener*>(p), false);

    auto buffer = makeBuffer(monoTone, kMono3D);
    auto b3d = get3D(buffer);
    const DS3DBUFFER right = headRelative(5, 0, 0), left = headRelative(-5, 0, 0);
    // Applied at once, so that the sound has a known side before the deferred change is made.
    ASSERT_EQ(b3d->SetAllParameters(&right, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(b3d->SetAllParameters(&left, DS3D_DEFERRED), DS_OK);
    Level l = listen();
    // Still on the right: the deferred position has been stored but not applied, even though
    // frames were mixed in between.
    EXPECT_GT(l.right, 2 * l.left);
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    // Measured afresh after the commit; the frames listen() skips cover the move from one side to
    // the other.
    l = listen();
    EXPECT_GT(l.left, 2 * l.right);
}

TEST_F(DSoundTest, BeyondTheMaximumDistanceIsMutedOnlyWhenAsked)
{
    // Minimum distance 1, maximum 10, the sound 20 ahead.
    for (const bool mute : {true, false}) {
        SCOPED_TRACE(mute);
        // The mask applies only to the second alternative, since & binds tighter than ?:. The
        // muted case keeps the flags whole.
        auto buffer = makeBuffer(monoTone, mute ? kMono3D : kMono3D & ~DSBCAPS_MUTE3DATMAXDISTANCE);
        auto b3d = get3D(buffer);
        // Twice the maximum distance of 10. Without the mute flag the attenuation stops growing at
        // 10, which leaves 1 / 10 of the amplitude instead of 1 / 20.
        const DS3DBUFFER p = headRelative(0, 0, 20);
        ASSERT_EQ(b3d->SetAllParameters(&p, DS3D_IMMEDIATE), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        const Level l = listen();
        if (mute) {
            EXPECT_LT(l.left + l.right, kDither);
        } else {
            EXPECT_GT(l.left + l.right, 100); // clamped at a tenth
        }
        buffer->Stop();
    }
}

TEST_F(DSoundTest, VolumeScalesTheAmplitudeAndStereoPlaysCentred)
{
    auto buffer = makeBuffer(stereoTone, kOther);
    void* p = nullptr;
    // Without 3D control the buffer has no 3D interface, and the out pointer must come back null
    // so that callers can test it.
    EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const Level full = listen();
    EXPECT_GT(full.left, 1000);
    EXPECT_NEAR(full.left, full.right, full.left * 0.01);

    // Volume is in hundredths of a decibel: 10^(-6.02 / 20) = 0.5.
    ASSERT_EQ(buffer->SetVolume(-602), DS_OK); // half the amplitude
    const Level half = listen();
    EXPECT_NEAR(half.left / full.left, 0.5, 0.01);
    EXPECT_NEAR(half.right / full.right, 0.5, 0.01);

    ASSERT_EQ(buffer->SetVolume(DSBVOLUME_MIN), DS_OK);
    // This whole measurement is thrown away. The limit below is under two sample steps, so even
    // the tail of the fade would exceed it.
    listen(); // the mixer fades to the new gain
    const Level none = listen();
    EXPECT_LT(none.left + none.right, kDither);
}

TEST_F(DSoundTest, PrimaryVolumeIsTheMasterVolume)
{
    const DSBUFFERDESC desc{DSBUFFERDESC_SIZE, 0x91 | DSBCAPS_LOCSOFTWARE, 0, 0, nullptr, GUID_NULL};
    IDirectSoundBuffer* raw = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &raw, nullptr), DS_OK);
    _com_ptr_t<IDirectSoundBuffer> primary(raw, false);
    // The derived fields have to agree: 2 channels of 16 bits make 4 bytes a frame, and 22050 * 4
    // = 88200 bytes a second.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    EXPECT_EQ(primary->SetFormat(&format), DS_OK);
    // Starts at a value no volume can have, as 0 is the loudest, so reading 0 shows that the call
    // really wrote it.
    LONG volume = 1;
    ASSERT_EQ(primary->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, 0);

    auto buffer = makeBuffer(stereoTone, kOther);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const Level full = listen();
    ASSERT_EQ(primary->SetVolume(-602), DS_OK);
    ASSERT_EQ(primary->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, -602);
    // Only the primary's volume changed; the sound's own volume was left alone, so the halving
    // shows that the primary scales what other buffers play.
    const Level half = listen();
    EXPECT_NEAR(half.left / full.left, 0.5, 0.01);
}

TEST_F(DSoundTest, FrequencyIsThePitch)
{
    // A 441 Hz tone at twice its rate: 882 Hz, so 2 x 441 x 4096 / 22050
    // zero crossings in 4096 frames.
    auto buffer = makeBuffer(monoTone, kOther);
    DWORD hz = 0;
    ASSERT_EQ(buffer->GetFrequency(&hz), DS_OK);
    EXPECT_EQ(hz, 22050u); // the format's own rate
    // Twice the format's rate, set before Play, so the first rendered frame already runs at the
    // new speed.
    ASSERT_EQ(buffer->SetFrequency(44100), DS_OK);
    ASSERT_EQ(buffer->GetFrequency(&hz), DS_OK);
    EXPECT_EQ(hz, 44100u);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<std::int16_t> samples(2 * 4096);
    ASSERT_TRUE(Brak::dsound::renderLoopback(device, samples.data(), 4096));
    int crossings = 0;
    // Left channel only, leaving out the first 512 frames.
    for (std::size_t i = 2 * 512 + 2; i < samples.size(); i += 2)
        crossings += (samples[i - 2] < 0) != (samples[i] < 0);
    // 4096 - 512 = 3584 frames are counted, and the integer division gives 286 crossings. A rate
    // that had not taken effect would give about 143.
    EXPECT_NEAR(crossings, 2 * 882 * 3584 / 22050, 3);
    // Below the lowest rate DirectSound allows, so it is refused. The next call does not take a
    // rate but asks for the format's own one back.
    EXPECT_EQ(buffer->SetFrequency(50), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    ASSERT_EQ(buffer->GetFrequency(&hz), DS_OK);
    EXPECT_EQ(hz, 22050u);
    EXPECT_EQ(buffer->GetFrequency(nullptr), DSERR_INVALIDPARAM);
}

TEST_F(DSoundTest, StopKeepsThePositionAndAOneShotEnds)
{
    // 0.1 s one-shot.
    auto buffer = makeBuffer(toneWave(1, 16, 22050, 441, 2205), kOther);
    // The position starts at 1 and is overwritten by each successful query, so a later 0 is a real
    // answer.
    DWORD status = 0, at = 1;
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    std::vector<std::int16_t> samples(2 * 1000);
    Brak::dsound::renderLoopback(device, samples.data(), 1000);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(buffer->GetCurrentPosition(&at, nullptr), DS_OK);
    EXPECT_NEAR(double(at), 2000.0, 200.0); // 1000 frames of 2 bytes, give or take a mixing block
    // Positions are in bytes, not frames. The buffer holds 2205 frames of 2 bytes, 4410 in all, so
    // 4000 leaves 410 bytes or 205 frames to play.
    ASSERT_EQ(buffer->SetCurrentPosition(4000), DS_OK);
    ASSERT_EQ(buffer->GetCurrentPosition(&at, nullptr), DS_OK);
    EXPECT_EQ(at, 4000u);
    // 4410 is the size itself and so the first offset past the end.
    EXPECT_EQ(buffer->SetCurrentPosition(4410), DSERR_INVALIDPARAM);

    // Playing on from 4000: the last 205 frames, then it has ended.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    // 1000 frames are far more than the 205 left, so the sound ends inside this render. Ending by
    // itself puts the position back to 0, whereas Stop above kept it.
    Brak::dsound::renderLoopback(device, samples.data(), 1000);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(buffer->GetCurrentPosition(&at, nullptr), DS_OK);
    EXPECT_EQ(at, 0u);
}

TEST_F(DSoundTest, DuplicatesShareTheSamples)
{
    IDirectSoundBuffer* raw = nullptr;
    _com_ptr_t<IDirectSoundBuffer> duplicate;
    {
        auto original = makeBuffer(monoTone, kMono3D);
        ASSERT_EQ(device->DuplicateSoundBuffer(original, &raw), DS_OK);
        // DuplicateSoundBuffer returns a reference the caller owns; Attach adopts it.
        duplicate.Attach(raw);
        void* p = nullptr;
        // Each successful query adds a reference, which is given back at once because only the
        // availability of the interface matters here.
        ASSERT_EQ(duplicate->QueryInterface(IID_IDirectSoundBuffer8, &p), S_OK);
        static_cast<IUnknown*>(p)->Release();
        ASSERT_EQ(duplicate->QueryInterface(IID_IDirectSound3DBuffer, &p), S_OK);
        static_cast<IUnknown*>(p)->Release();
    } // the original is gone; its samples live on in the duplicate
    // Played after the original's scope has closed, so it would fail or be silent if the samples
    // belonged to the original alone.
    ASSERT_EQ(duplicate->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const Level l = listen();
    EXPECT_GT(l.left, 1000);

    const DSBUFFERDESC primaryDesc{DSBUFFERDESC_SIZE, 0x91, 0, 0, nullptr, GUID_NULL};
    ASSERT_EQ(device->CreateSoundBuffer(&primaryDesc, &raw, nullptr), DS_OK);
    _com_ptr_t<IDirectSoundBuffer> primary(raw, false);
    IDirectSoundBuffer* none = nullptr;
    // A primary buffer holds no samples of its own to share and cannot be duplicated.
    EXPECT_EQ(device->DuplicateSoundBuffer(primary, &none), DSERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DSoundTest, PlayFailsWhenNoVoiceIsFree)
{
    // Every playing buffer holds one OpenAL source; the mixer has a few
    // hundred. A buffer that finds none stays silent until one comes free.
    auto original = makeBuffer(toneWave(1, 16, 22050, 441, 100), kOther);
    // Owns the buffers for the whole test. Each one has to stay alive and looping, or its source
    // would come free and the limit would not be reached.
    std::vector<_com_ptr_t<IDirectSoundBuffer>> buffers;
    // Plain pointers borrowed from the vector above. They stay valid when it grows, because only
    // the smart pointers move and not the buffers.
    std::vector<IDirectSoundBuffer*> refused;
    IDirectSoundBuffer* last = nullptr;
    // Ends at the first refusal. The bound of 1000 keeps a mixer without a limit from looping on;
    // the size check after the loop then fails.
    for (int i = 0; i < 1000 && refused.empty(); ++i) {
        IDirectSoundBuffer* raw = nullptr;
        ASSERT_EQ(device->DuplicateSoundBuffer(original, &raw), DS_OK);
        buffers.emplace_back(raw, false);
        const HRESULT hr = raw->Play(0, 0, DSBPLAY_LOOPING);
        if (FAILED(hr)) {
            EXPECT_EQ(hr, DSERR_ALLOCATED);
            refused.push_back(raw);
        } else {
            last = raw;
        }
    }
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_NE(last, nullptr);
    DWORD status = 1;
    ASSERT_EQ(refused[0]->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    // Stopping one buffer has to free its source at once: nothing is rendered before the refused
    // buffer tries again, and it now plays.
    ASSERT_EQ(last->Stop(), DS_OK);
    EXPECT_EQ(refused[0]->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
}

TEST(DSoundDevice, DefaultDeviceOpensOnTheNullBackend)
{
    // Tests run with OpenAL Soft's null output: the game's own device opens,
    // mixes nothing a test can read, and its buffers may outlive it.
    Brak::dsound::setTestSwitches({});
    IDirectSound8* raw = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &raw, nullptr), DS_OK);
    _com_ptr_t<IDirectSound8> device(raw, false);
    std::int16_t frame[2];
    // Only a loopback device can be rendered by hand; for this one the call reports false.
    EXPECT_FALSE(Brak::dsound::renderLoopback(device, frame, 1));

    const std::string tone = toneWave(1, 8, 22050, 441, 2205);
    const auto wave = Brak::dsound::readWave(tone.data(), tone.size(), "tone.wav");
    WAVEFORMATEX format = wave.format;
    const DSBUFFERDESC desc{DSBUFFERDESC_SIZE, 0xA0 | DSBCAPS_LOCSOFTWARE, wave.size, 0, &format, GUID_NULL};
    IDirectSoundBuffer* rawBuffer = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &rawBuffer, nullptr), DS_OK);
    _com_ptr_t<IDirectSoundBuffer> buffer(rawBuffer, false);
    // Drops the test's only reference to the device while the buffer lives on. The calls below
    // must still work, so the buffer has to keep alive whatever it needs.
    device = nullptr;
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(buffer->Stop(), DS_OK);

    // A non-null marker that is not dereferenced. It shows that a failed creation writes null
    // instead of leaving the pointer as it was.
    IDirectSound8* none = reinterpret_cast<IDirectSound8*>(1);
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DirectSoundCreate8(&other, &none, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(none, nullptr);
}

TEST_F(DSoundTest, CapsReportTheHardwareSwitch)
{
    for (const DWORD hw : {0u, 8u}) {
        // Set on a device that already exists, so the counts have to be read from the switch when
        // GetCaps is called, not when the device was made.
        setSwitches(hw, false);
        DSCAPS caps{};
        // DSCAPS is 24 fields of 4 bytes, 96 in all. The caller must fill in the size first; 92
        // below is one field short and is refused.
        caps.dwSize = 96;
        ASSERT_EQ(device->GetCaps(&caps), DS_OK);
        EXPECT_EQ(caps.dwMaxHw3DStaticBuffers, hw);
        EXPECT_EQ(caps.dwMaxHwMixingStaticBuffers, hw);
        EXPECT_EQ(caps.dwMaxSecondarySampleRate, DSBFREQUENCY_MAX);
    }
    DSCAPS caps{};
    caps.dwSize = 92;
    EXPECT_EQ(device->GetCaps(&caps), DSERR_INVALIDPARAM);
}

TEST_F(DSoundTest, BufferFlagsAndDescriptions)
{
    // Hardware buffers are available for the whole table, so a failure in it comes from the
    // description and not from missing hardware.
    setSwitches(8, false);
    WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    WAVEFORMATEX stereo{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    WAVEFORMATEX adpcm{2, 1, 22050, 11025, 256, 4, 0};
    struct Case {
        const char* what;
        DWORD size, flags, bytes;
        WAVEFORMATEX* format;
        HRESULT hr;
        bool has3D;
    };
    // The rows list primary buffers first, then accepted sounds, then refused ones. At 16 bits,
    // 100 bytes are 50 mono or 25 stereo frames. Both 36 and this build's own record size are
    // accepted, since the two can differ where pointers are wider.
    const Case cases[] = {
        {"primary", 36, 0x91, 0, nullptr, DS_OK, false},
        {"primary in software", 36, 0x99, 0, nullptr, DS_OK, false},
        {"primary with bytes", 36, 0x91, 100, nullptr, DSERR_INVALIDPARAM, false},
        {"mono 3D deferred", 36, 0x200B0 | DSBCAPS_LOCDEFER, 100, &mono, DS_OK, true},
        {"mono 3D in software", 36, 0x200B0 | DSBCAPS_LOCSOFTWARE, 100, &mono, DS_OK, true},
        {"stereo deferred", 36, 0xA0 | DSBCAPS_LOCDEFER, 100, &stereo, DS_OK, false},
        {"stereo in software", 36, 0xA0 | DSBCAPS_LOCSOFTWARE, 100, &stereo, DS_OK, false},
        {"mono without 3D", 36, 0xA0, 100, &mono, DS_OK, false},
        {"this build's record size", DWORD(sizeof(DSBUFFERDESC)), 0xA0, 100, &mono, DS_OK, false},
        {"stereo 3D", 36, 0x200B0, 100, &stereo, DSERR_INVALIDPARAM, false},
        {"two locations", 36, 0xA0 | DSBCAPS_LOCDEFER | DSBCAPS_LOCSOFTWARE, 100, &mono, DSERR_INVALIDPARAM, false},
        {"3D and pan", 36, DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, 100, &mono, DSERR_INVALIDPARAM, false},
        {"unknown flag", 36, 0xA0 | 0x80000000, 100, &mono, DSERR_INVALIDPARAM, false},
        {"wrong record size", 20, 0xA0, 100, &mono, DSERR_INVALIDPARAM, false},
        {"no format", 36, 0xA0, 100, nullptr, DSERR_INVALIDPARAM, false},
        {"too small", 36, 0xA0, 3, &mono, DSERR_INVALIDPARAM, false},
        {"too large", 36, 0xA0, DSBSIZE_MAX + 1, &mono, DSERR_INVALIDPARAM, false},
        {"not PCM", 36, 0xA0, 100, &adpcm, DSERR_BADFORMAT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DSBUFFERDESC desc{c.size, c.flags, c.bytes, 0, c.format, GUID_NULL};
        // Starts non-null so that the check after a failure proves the pointer was cleared. The
        // smart pointer below relies on that too, as it would otherwise adopt the marker.
        IDirectSoundBuffer* raw = reinterpret_cast<IDirectSoundBuffer*>(1);
        // Fatal on purpose: with an unexpected result there is no point in adopting the pointer
        // and querying it.
        ASSERT_EQ(device->CreateSoundBuffer(&desc, &raw, nullptr), c.hr);
        _com_ptr_t<IDirectSoundBuffer> buffer(raw, false);
        if (FAILED(c.hr)) {
            EXPECT_EQ(raw, nullptr);
            continue;
        }
        void* p = nullptr;
        const bool primary = c.flags & DSBCAPS_PRIMARYBUFFER;
        EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound3DBuffer, &p), c.has3D ? S_OK : E_NOINTERFACE);
        if (p)
            static_cast<IUnknown*>(p)->Release();
        // p still holds the interface released just above if the first query succeeded. A failing
        // query has to set it to null, or the release that follows would give back a reference no
        // longer held.
        EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound3DListener, &p), primary ? S_OK : E_NOINTERFACE);
        if (p)
            static_cast<IUnknown*>(p)->Release();
    }

    // With no hardware buffers, a buffer that insists on hardware is refused at creation. A
    // deferred one would not fail until it is played.
    setSwitches(0, false);
    DSBUFFERDESC hardware{36, 0xA0 | DSBCAPS_LOCHARDWARE, 100, 0, &mono, GUID_NULL};
    IDirectSoundBuffer* raw = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&hardware, &raw, nullptr), DSERR_HWUNAVAIL);
}

TEST_F(DSoundTest, PlayFlagsOfDeferredAndPlacedBuffers)
{
    constexpr DWORD kPriority = 0x80000000;
    constexpr DWORD kHardware = DSBPLAY_LOCHARDWARE | DSBPLAY_TERMINATEBY_DISTANCE | DSBPLAY_TERMINATEBY_PRIORITY;
    struct Case {
        const char* what;
        // The number of hardware buffers at the time of Play, not at creation.
        DWORD bufferFlags, hw;
        bool failHardware;
        DWORD priority, playFlags;
        HRESULT hr;
        DWORD status;
    };
    // A deferred buffer is placed by Play and then reports its place in the status; a buffer
    // placed at creation reports none. Priority and placement flags are only valid for deferred
    // buffers. With no place named and hardware failing, a deferred buffer falls back to software,
    // while asking for hardware outright returns the error.
    const Case cases[] = {
        {"deferred in hardware", 0x200B0 | DSBCAPS_LOCDEFER, 8, false, kPriority, kHardware | DSBPLAY_LOOPING, DS_OK,
         DSBSTATUS_PLAYING | DSBSTATUS_LOOPING | DSBSTATUS_LOCHARDWARE},
        {"hardware play fails", 0x200B0 | DSBCAPS_LOCDEFER, 8, true, kPriority, kHardware, DSERR_HWUNAVAIL, 0},
        {"no hardware", 0x200B0 | DSBCAPS_LOCDEFER, 0, false, kPriority, kHardware, DSERR_HWUNAVAIL, 0},
        {"the time fallback", 0x200B0 | DSBCAPS_LOCDEFER, 8, true, kPriority, DSBPLAY_TERMINATEBY_TIME, DS_OK,
         DSBSTATUS_PLAYING | DSBSTATUS_LOCSOFTWARE},
        {"software buffer", 0x200B0 | DSBCAPS_LOCSOFTWARE, 0, false, 0, DSBPLAY_LOOPING, DS_OK,
         DSBSTATUS_PLAYING | DSBSTATUS_LOOPING},
        {"priority without deferring", 0x200B0 | DSBCAPS_LOCSOFTWARE, 0, false, kPriority, 0, DSERR_INVALIDPARAM, 0},
        {"hardware without deferring", 0x200B0 | DSBCAPS_LOCSOFTWARE, 8, false, 0, kHardware, DSERR_INVALIDPARAM, 0},
        {"both places", 0x200B0 | DSBCAPS_LOCDEFER, 8, false, 0, DSBPLAY_LOCHARDWARE | DSBPLAY_LOCSOFTWARE,
         DSERR_INVALIDPARAM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Creation runs under the same settings for every row, so the row's own switches can only
        // affect Play.
        setSwitches(8, false); // creation of a deferred buffer
        auto buffer = makeBuffer(monoTone, c.bufferFlags);
        setSwitches(c.hw, c.failHardware);
        EXPECT_EQ(buffer->Play(0, c.priority, c.playFlags), c.hr);
        // A marker that is no valid status, so the zero expected after a failed Play is known to
        // have been written.
        DWORD status = 1234;
        ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(DSoundTest, ThreeDParameterChecks)
{
    auto buffer = makeBuffer(monoTone, kMono3D);
    auto b3d = get3D(buffer);
    struct Case {
        const char* what;
        // The lambdas capture nothing and so convert to plain function pointers. Each one spoils a
        // single aspect of a valid record.
        void (*change)(DS3DBUFFER&);
        DWORD apply;
        HRESULT hr;
    };
    // An apply value of 0 is DS3D_IMMEDIATE. The record is 64 bytes, so 60 is too short. The NaN
    // row matters because every ordered comparison with NaN is false: a check that only rejects
    // values below the minimum would let it through.
    const Case cases[] = {
        {"valid", [](DS3DBUFFER&) {}, DS3D_IMMEDIATE, DS_OK},
        {"deferred", [](DS3DBUFFER&) {}, DS3D_DEFERRED, DS_OK},
        {"cones of 360", [](DS3DBUFFER& p) { p.dwInsideConeAngle = p.dwOutsideConeAngle = 360; }, 0, DS_OK},
        {"cone above 360", [](DS3DBUFFER& p) { p.dwOutsideConeAngle = 361; }, 0, DSERR_INVALIDPARAM},
        {"record size", [](DS3DBUFFER& p) { p.dwSize = 60; }, 0, DSERR_INVALIDPARAM},
        {"zero minimum distance", [](DS3DBUFFER& p) { p.flMinDistance = 0; }, 0, DSERR_INVALIDPARAM},
        {"NaN maximum distance", [](DS3DBUFFER& p) { p.flMaxDistance = std::nanf(""); }, 0, DSERR_INVALIDPARAM},
        {"outside volume above 0", [](DS3DBUFFER& p) { p.lConeOutsideVolume = 1; }, 0, DSERR_INVALIDPARAM},
        {"mode", [](DS3DBUFFER& p) { p.dwMode = 3; }, 0, DSERR_INVALIDPARAM},
        {"apply", [](DS3DBUFFER&) {}, 2, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each row, so one row's change does not carry over into the next.
        DS3DBUFFER p = headRelative(1, 2, 3);
        c.change(p);
        EXPECT_EQ(b3d->SetAllParameters(&p, c.apply), c.hr);
    }
}

// The music player on the same device.
class MusicTest : public DSoundTest {
protected:
    void SetUp() override
    {
        // The base has to run first: it creates the loopback device that the music player is
        // given. Sounds and music then meet in the same mix and listen() hears both.
        DSoundTest::SetUp();
        ASSERT_EQ(music.Initialize(nullptr, 128, DMUS_APATH_DYNAMIC_STEREO, device), S_OK);
    }
    // The caller owns the segment through plain delete, not through a COM reference count. Held in
    // a local, it is destroyed before the fixture's music player.
    std::unique_ptr<CMusicSegment> makeSegment(const std::string& file)
    {
        CMusicSegment* raw = nullptr;
        EXPECT_EQ(music.CreateSegmentFromMemory(file.data(), file.size(), &raw), S_OK);
        return std::unique_ptr<CMusicSegment>(raw);
    }
    // Takes hundredths of a decibel, like a buffer's volume, but acts on the performance. The
    // parameter travels as raw bytes, so the size passed must be that of a LONG.
    void setMasterVolume(LONG v)
    {
        ASSERT_EQ(music.GetPerformance()->SetGlobalParam(GUID_PerfMasterVolume, &v, sizeof(v)), S_OK);
    }

    // A member of the derived class, so it is destroyed before the device held by the base.
    CMusicManager music;
};

TEST_F(MusicTest, SecondarySegmentMixesOverASoundUnderItsMasterVolume)
{
    // A sound on the right alone, then with a centred segment over it, then
    // with the segment's master volume at silence.
    auto buffer = makeBuffer(monoTone, kMono3D);
    const DS3DBUFFER right = headRelative(5, 0, 0);
    ASSERT_EQ(get3D(buffer)->SetAllParameters(&right, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const Level alone = listen();
    ASSERT_GT(alone.right, 2 * alone.left);

    // A different pitch from the 441 Hz sound, so the two add up in loudness whatever their phase.
    // One second is enough: the three measurements after Play use 3 * 4608 = 13824 of its 22050
    // frames, so the last one is quiet because of the volume and not because the segment ended.
    auto segment = makeSegment(toneWave(2, 16, 22050, 300, 22050));
    ASSERT_EQ(segment->Play(DMUS_SEGF_SECONDARY), S_OK);
    EXPECT_TRUE(segment->IsPlaying());
    const Level both = listen();
    EXPECT_GT(both.left, alone.left + 1000);

    setMasterVolume(-10000);
    LONG v = 1;
    ASSERT_EQ(music.GetPerformance()->GetGlobalParam(GUID_PerfMasterVolume, &v, sizeof(v)), S_OK);
    EXPECT_EQ(v, -10000);
    listen(); // the fade to the new gain
    const Level muted = listen();
    // The sound must be back at its level from before the segment, which shows that the music's
    // master volume leaves sound buffers alone. The quiet left side gets the dither added to its
    // margin, since 5 percent of it may be very little.
    EXPECT_NEAR(muted.left, alone.left, alone.left * 0.05 + kDither);
    EXPECT_NEAR(muted.right, alone.right, alone.right * 0.05);
}

TEST_F(MusicTest, RepeatsAndStop)
{
    // A 0.05 s tone: once, it has ended within 4608 frames; for ever, it
    // still plays until stopped.
    const std::string shortTone = toneWave(1, 16, 22050, 441, 1102);
    auto once = makeSegment(shortTone);
    ASSERT_EQ(once->Play(), S_OK);
    // Renders 4608 frames, well past the 1102 of the tone. The result is ignored; the call only
    // moves time on.
    listen();
    EXPECT_FALSE(once->IsPlaying());
    EXPECT_LT(listen().left, kDither);

    auto endless = makeSegment(shortTone);
    ASSERT_EQ(endless->SetRepeats(DMUS_SEG_REPEAT_INFINITE), S_OK);
    ASSERT_EQ(endless->Play(), S_OK);
    // The same 4608 frames are a little over four passes of the tone, so still playing here means
    // it has really repeated.
    listen();
    EXPECT_TRUE(endless->IsPlaying());
    EXPECT_GT(listen().left, 1000);
    ASSERT_EQ(endless->Stop(), S_OK);
    EXPECT_FALSE(endless->IsPlaying());
    EXPECT_LT(listen().left, kDither);

    // Infinite is a special value outside the counted range, so it is accepted above while one
    // more than the largest count is not.
    EXPECT_EQ(endless->SetRepeats(DMUS_SEG_REPEAT_MAX + 1), E_INVALIDARG);
}

TEST_F(MusicTest, InitialiseAndSegmentFailures)
{
    struct Case {
        const char* what;
        IDirectSound8* device;
        DWORD channels, path;
        bool failSwitch;
        HRESULT hr;
    };
    const Case cases[] = {
        {"no device", nullptr, 128, DMUS_APATH_DYNAMIC_STEREO, false, E_INVALIDARG},
        {"no channels", device, 0, DMUS_APATH_DYNAMIC_STEREO, false, E_INVALIDARG},
        {"another audio path", device, 128, 1, false, E_NOTIMPL},
        {"forced to fail", device, 128, DMUS_APATH_DYNAMIC_STEREO, true, E_FAIL},
        {"good", device, 128, DMUS_APATH_DYNAMIC_STEREO, false, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record replaces all switches, so loopback is set again next to the one under test.
        TestSwitches s;
        s.loopback = true;
        s.failMusicInitialise = c.failSwitch;
        Brak::dsound::setTestSwitches(s);
        // A new manager for each row, so an earlier success or failure leaves no state behind.
        CMusicManager manager;
        EXPECT_EQ(manager.Initialize(nullptr, c.channels, c.path, c.device), c.hr);
        // The performance exists only after a successful Initialize, so callers can use it as the
        // sign that music is available.
        EXPECT_EQ(manager.GetPerformance() != nullptr, SUCCEEDED(c.hr));
        CMusicSegment* segment = reinterpret_cast<CMusicSegment*>(1);
        const std::string tone = toneWave(1, 8, 22050, 441, 100);
        EXPECT_EQ(manager.CreateSegmentFromMemory(tone.data(), tone.size(), &segment),
                  SUCCEEDED(c.hr) ? S_OK : DMUS_E_NOT_INIT);
        // Starting from the non-null marker, this relies on a refused creation having set the
        // pointer to null, for which delete does nothing.
        delete segment;
    }

    CMusicSegment* segment = reinterpret_cast<CMusicSegment*>(1);
    // Only the first four bytes of a wave file, so reading it fails. The file after it is complete
    // but not PCM, which is reported as a bad format instead. The fixture's player is initialised,
    // so neither error comes from its state.
    const std::string notWave = "RIFF";
    EXPECT_EQ(music.CreateSegmentFromMemory(notWave.data(), notWave.size(), &segment), E_FAIL);
    EXPECT_EQ(segment, nullptr);
    const std::string adpcm = riffWave(waveChunk("fmt ", waveFormatBody(1, 4, 22050, 2)) + waveChunk("data", "abcd"));
    EXPECT_EQ(music.CreateSegmentFromMemory(adpcm.data(), adpcm.size(), &segment), DSERR_BADFORMAT);
    EXPECT_EQ(segment, nullptr);
}

// 16-bit samples of a tone, as a video decoder hands them on.
std::vector<std::int16_t> toneFrames(int channels, std::size_t frames, double amplitude = 0.5)
{
    // Interleaved, with the same value in each channel of a frame, so a correct voice plays it
    // centred. At the default amplitude the peak is about 16384 and the RMS about 11585.
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(std::int16_t(std::lround(32767 * amplitude * std::sin(2 * 3.14159265358979 * 441 * double(i) / 22050))));
    return out;
}

TEST_F(DSoundTest, StreamVoicePlaysWhatItIsFedCentredUntilStopped)
{
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        // Declared inside the loop, so mono and stereo each start with an empty queue.
        Brak::dsound::StreamVoice voice(device);
        const std::vector<std::int16_t> tone = toneFrames(channels, 2205);
        // Five blocks make 11025 frames, more than the 4608 that listen() takes, so the queue does
        // not run dry during the measurement. A block is 44.1 cycles long, which puts small phase
        // jumps at the joins; they do not matter to a loudness check.
        for (int block = 0; block < 5; ++block)
            voice.feed(tone.data(), 2205, 22050, channels);
        EXPECT_EQ(voice.queued(), 5);
        const Level heard = listen(4096);
        EXPECT_GT(heard.left, 5000);
        EXPECT_NEAR(heard.left, heard.right, heard.left * 0.02);
        // More than half of what was fed is still waiting at this point. Stop has to discard it,
        // or it would sound in the next measurement.
        voice.stop();
        EXPECT_EQ(voice.queued(), 0);
        const Level after = listen();
        EXPECT_LT(std::max(after.left, after.right), kDither);
        // Fed again after a stop, it plays again.
        voice.feed(tone.data(), 2205, 22050, channels);
        // One block has 2205 frames, and listen(1000) uses 1512 with the skipped ones, so the
        // default length would run past its end.
        EXPECT_GT(listen(1000).left, 5000);
    }
}

TEST_F(DSoundTest, StreamVoiceDropsWhatItCannotPlay)
{
    const std::vector<std::int16_t> tone = toneFrames(2, 100);
    {
        // Not a device of DirectSoundCreate8: everything is dropped.
        Brak::dsound::StreamVoice voice(nullptr);
        voice.feed(tone.data(), 50, 22050, 1);
        EXPECT_EQ(voice.queued(), 0);
    }
    // One voice serves all the refused feeds and then the good ones, so a bad feed must not leave
    // it unusable.
    Brak::dsound::StreamVoice voice(device);
    struct Case {
        const char* what;
        const std::int16_t* samples;
        std::size_t frames;
        int rate, channels;
    };
    // The frame counts stay within the 200 samples of the tone: 30 frames of three channels are
    // 90. A refusal therefore comes from the argument named and not from a short array.
    for (const Case c : {Case{"no samples", nullptr, 50, 22050, 1}, Case{"no frames", tone.data(), 0, 22050, 1},
                         Case{"three channels", tone.data(), 30, 22050, 3}, Case{"rate 0", tone.data(), 50, 0, 1},
                         Case{"rate too high", tone.data(), 50, 400000, 1}}) {
        voice.feed(c.samples, c.frames, c.rate, c.channels);
        EXPECT_EQ(voice.queued(), 0) << c.what;
    }
    // Nothing plays the queue: it stops growing at its limit.
    for (int i = 0; i < Brak::dsound::StreamVoice::kQueueLimit + 10; ++i)
        voice.feed(tone.data(), 100, 22050, 2);
    // No frames are rendered, so no block is used up. The last ten feeds find the queue full and
    // are dropped.
    EXPECT_EQ(voice.queued(), Brak::dsound::StreamVoice::kQueueLimit);
}

} // namespace
