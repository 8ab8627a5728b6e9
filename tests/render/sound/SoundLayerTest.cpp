// The sound layer on OpenAL Soft's loopback device: scenes of sound nodes
// are rendered frame by frame and the mix is measured per channel.
#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Group.h"
#include "engine/core/values/Value.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/sound/MappedSoundData.h"
#include "engine/render/sound/Sound3D.h"
#include "engine/render/sound/SoundLayer.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/dsound/WaveReader.h"
#include "render/sound/RecordingSound.h"

#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace Brak;

namespace {

using testsupport::toneWave;

// Root mean square per channel, in units of 16-bit samples.
struct Level {
    double left = 0, right = 0;
    double loudest() const { return std::max(left, right); }
};

CMatrix translation(float x, float y, float z)
{
    CMatrix m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Appends child to group as its parent.
void adopt(JGroup& group, JNode* child) { group.insertChildAt(child, group.getChildCount()); }

// Each call makes separate sound data; a test that wants two sounds to share theirs calls this
// once and passes the result to both.
CRefPtr<JMappedSoundData> soundData(const std::string& wave)
{
    CRefPtr<JMemoryStreamBlock> block(new JMemoryStreamBlock);
    block->write(wave.data(), std::streamsize(wave.size()));
    return CRefPtr<JMappedSoundData>(new JMappedSoundData(block.get()));
}

// Counts the notifications it gets.
class CCountingNotify : public IDirectSoundNotify {
public:
    void onRestoreSound() override { ++restores; }
    void onReleaseSound() override { ++releases; }
    int restores = 0, releases = 0;
};

// A view of the scene through its own camera, as a viewport draws one:
// the camera made current, then the children drawn.
class CCameraPass : public JGroup {
public:
    explicit CCameraPass(JCamera* camera) : camera(camera) {}
    void render(bool ownPath, IRenderContext& context) override
    {
        // Sounds take their position relative to the current camera, so it has to be set before
        // the children are drawn.
        camera->makeCurrent();
        JGroup::render(ownPath, context);
    }

private:
    CRefPtr<JCamera> camera;
};

// Gives a test a reset render core, the sound layer on a loopback device and an empty scene. Time
// passes in the mixer as listen or pitch draws samples from it, so play cursors do not depend on
// the speed of the machine.
class SoundLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetRenderCore();
        resetFrameState();
        // Saved before installSoundLayer puts its own entries in, so that TearDown can take them
        // out again.
        savedHooks = getRenderCoreHooks();
        installSoundLayer();
        JNode::setCameraVelocityBase({});
        openDevice({});
        root = new JGroup;
    }
    void TearDown() override
    {
        root = nullptr;
        setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
        dsound::setTestSwitches({});
        getRenderCoreHooks() = savedHooks;
        resetRenderCore();
        resetFrameState();
        JNode::setCameraVelocityBase({});
    }

    // A loopback device with switches, made current.
    void openDevice(dsound::TestSwitches switches, bool hwAccel = true)
    {
        // Forced on whatever switches a test passes, so nothing reaches a real output.
        switches.loopback = true;
        // Has to precede DirectSoundCreate8, which opens the device according to these switches.
        dsound::setTestSwitches(switches);
        IDirectSound8* raw = nullptr;
        ASSERT_EQ(DirectSoundCreate8(nullptr, &raw, nullptr), DS_OK);
        // Attach takes over the reference that the create call returned, without adding a second
        // one.
        device.Attach(raw);
        setSoundDevice(device, nullptr, hwAccel, 2, 22050, 16);
    }

    // A sound node under the root, placed at (x, y, z).
    CRefPtr<JSound3D> addSound(JMappedSoundData* data, bool looping, float x = 0, float y = 0, float z = 0)
    {
        CRefPtr<JSound3D> sound(new JSound3D(data, looping));
        sound->setTransform(translation(x, y, z));
        adopt(*root, sound.get());
        return sound;
    }

    // One frame of the scene, as the engine renders it.
    void frame()
    {
        setSceneRoot(CRefPtr<JNode>(root.get()));
        renderFrame();
    }

    // RMS of each channel over the next frames, after the mixer's short
    // gain ramp.
    Level listen(std::size_t frames = 4096)
    {
        // Two interleaved samples per frame, left first: 4096 frames need 8192 values. The first
        // 512 frames are rendered and thrown away.
        std::vector<std::int16_t> skip(2 * 512), samples(2 * frames);
        EXPECT_TRUE(dsound::renderLoopback(device, skip.data(), 512));
        EXPECT_TRUE(dsound::renderLoopback(device, samples.data(), frames));
        Level l;
        for (std::size_t i = 0; i < frames; ++i) {
            // Summed as double: a single loud sample squared reaches up to 2 to the 30th, so a few
            // of them would overflow 32 bits.
            l.left += double(samples[2 * i]) * samples[2 * i];
            l.right += double(samples[2 * i + 1]) * samples[2 * i + 1];
        }
        l.left = std::sqrt(l.left / double(frames));
        l.right = std::sqrt(l.right / double(frames));
        return l;
    }

    // The tone's frequency in the left channel, from its zero crossings.
    double pitch()
    {
        // One second at the 22050 Hz the device runs at, so crossings per buffer are crossings per
        // second. A 441 Hz tone crosses zero twice a cycle, about 882 times, and half of that is
        // the pitch.
        constexpr std::size_t frames = 22050;
        std::vector<std::int16_t> skip(2 * 512), samples(2 * frames);
        EXPECT_TRUE(dsound::renderLoopback(device, skip.data(), 512));
        EXPECT_TRUE(dsound::renderLoopback(device, samples.data(), frames));
        int crossings = 0;
        // Compares neighbouring left samples, which stand two apart in the interleaved data. The
        // sign test counts zero as positive, so passing through an exact zero is one crossing, not
        // two.
        for (std::size_t i = 1; i < frames; ++i)
            if ((samples[2 * (i - 1)] < 0) != (samples[2 * i] < 0))
                ++crossings;
        return crossings / 2.0;
    }

    static DS3DBUFFER parameters(JSound3D& sound)
    {
        DS3DBUFFER p{};
        // DirectSound requires the structure's size to be filled in before the call.
        p.dwSize = sizeof(p);
        // This check does not stop the test, hence the separate guard; without a 3D buffer the
        // zeroed structure is returned.
        EXPECT_NE(sound.getBuffer3D(), nullptr);
        if (sound.getBuffer3D()) {
            EXPECT_EQ(sound.getBuffer3D()->GetAllParameters(&p), DS_OK);
        }
        return p;
    }

    static DWORD playCursor(JSound3D& sound)
    {
        // In bytes, not frames: the mono 16-bit tone takes two bytes a frame.
        DWORD at = 0;
        EXPECT_EQ(sound.getBuffer()->GetCurrentPosition(&at, nullptr), DS_OK);
        return at;
    }

    CRenderCoreHooks savedHooks;
    _com_ptr_t<IDirectSound8> device;
    CRefPtr<JGroup> root;
    // One second holding exactly 441 cycles, so the looped tone joins without a step.
    const std::string monoTone = toneWave(1, 16, 22050, 441, 22050);
    const std::string stereoTone = toneWave(2, 16, 22050, 441, 22050);
    // The mixer dithers its 16-bit output: silence measures below one step.
    static constexpr double kDither = 2.0;
};

TEST_F(SoundLayerTest, PositionInCameraSpacePansAndFarSoundsAreMuted)
{
    struct Case {
        float x, z;
        const char* heard; // "right", "left" or "none"
    };
    // The first two stand five units to a side; the third is 20 away, beyond the maximum distance
    // of 10.
    for (const Case c : {Case{5, 0, "right"}, Case{-5, 0, "left"}, Case{0, 20, "none"}}) {
        SCOPED_TRACE(c.heard);
        CRefPtr<JSound3D> sound = addSound(soundData(monoTone).get(), true, c.x, 0, c.z);
        frame();
        EXPECT_TRUE(sound->isPlaying());
        const DS3DBUFFER p = parameters(*sound);
        EXPECT_EQ(p.vPosition.x, c.x);
        EXPECT_EQ(p.vPosition.z, c.z);
        EXPECT_EQ(p.flMaxDistance, 10.0f);
        const Level l = listen();
        if (std::string(c.heard) == "none") {
            EXPECT_LT(l.loudest(), kDither);
        } else {
            const bool right = std::string(c.heard) == "right";
            EXPECT_GT(right ? l.right : l.left, 2 * (right ? l.left : l.right));
        }
        root->removeChild(sound.get());
        frame(); // the sweep stops it
        EXPECT_FALSE(sound->isPlaying());
    }
}

TEST_F(SoundLayerTest, VolumeHalvesAndStereoSoundsPlayCentred)
{
    CRefPtr<JSound3D> full = addSound(soundData(monoTone).get(), true);
    frame();
    const Level loud = listen();
    full->setVolume(0.5f);
    frame();
    const Level half = listen();
    EXPECT_NEAR(half.loudest() / loud.loudest(), 0.5, 0.05);
    // Taken out so that the next frame stops it and the stereo tone is measured alone.
    root->removeChild(full.get());

    CRefPtr<JSound3D> stereo = addSound(soundData(stereoTone).get(), true, 5, 0, 0);
    frame();
    // A stereo sound gets no 3D buffer, so its place 5 units to the right has no effect on the
    // balance.
    EXPECT_EQ(stereo->getBuffer3D(), nullptr);
    const Level centred = listen();
    EXPECT_GT(centred.left, 1000);
    EXPECT_NEAR(centred.left, centred.right, centred.left * 0.02);
}

TEST_F(SoundLayerTest, ASoundNotRenderedStopsAndStartsOverWhenRenderedAgain)
{
    CRefPtr<JSound3D> sound = addSound(soundData(monoTone).get(), true);
    CRefPtr<JSound3D> other = addSound(soundData(monoTone).get(), true, 0, 0, 30); // keeps a frame busy
    frame();
    // Run for its side effect: 512 plus 4096 frames are drawn, which moves the play cursor.
    listen();
    EXPECT_GT(playCursor(*sound), 0u);
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_TRUE(isPlayingSound(sound.get()));

    sound->setVisible(false);
    frame();
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_FALSE(sound->getPlayingValue()->getValue());
    EXPECT_FALSE(isPlayingSound(sound.get()));
    // Stopping also rewinds, so the next start is from the beginning.
    EXPECT_EQ(playCursor(*sound), 0u);
    EXPECT_LT(listen().loudest(), kDither);

    sound->setVisible(true);
    frame();
    EXPECT_TRUE(sound->isPlaying());
    // 600 frames of two bytes. Had it resumed, it would be near 4608 frames, or 9216 bytes.
    EXPECT_LT(playCursor(*sound), 2u * 600); // from the start, not where it stopped
    EXPECT_GT(listen().loudest(), 1000);
}

TEST_F(SoundLayerTest, APassOffTheOwnPathNeitherStartsNorKeepsASound)
{
    CRefPtr<JSound3D> sound = addSound(soundData(monoTone).get(), true);
    IRenderContext none;
    // Off the path alone: not started, not marked.
    prepareSoundListener();
    // The frame is driven by hand here, in the order listener, drawing, sweep, because renderFrame
    // would draw the scene on the own path.
    root->render(false, none);
    EXPECT_FALSE(sound->isRenderedThisFrame());
    EXPECT_FALSE(isPlayingSound(sound.get()));
    endSoundFrame();
    EXPECT_LT(listen().loudest(), kDither);

    // Started by a frame, then only a pass off the path: the sweep stops it.
    frame();
    EXPECT_GT(listen().loudest(), 1000);
    prepareSoundListener();
    root->render(false, none);
    endSoundFrame();
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_FALSE(isPlayingSound(sound.get()));
    EXPECT_LT(listen().loudest(), kDither);
}

TEST_F(SoundLayerTest, PlayRewindsAPlayingSoundAndRestartsAFinishedOneShot)
{
    // Looping and playing: rewound, kept in the playing set.
    CRefPtr<JSound3D> loop = addSound(soundData(monoTone).get(), true);
    frame();
    listen();
    ASSERT_GT(playCursor(*loop), 2u * 4000);
    loop->play();
    EXPECT_EQ(playCursor(*loop), 0u);
    EXPECT_TRUE(isPlayingSound(loop.get()));
    root->removeChild(loop.get());
    frame();

    // A one-shot of 0.1 s, played to its end.
    CRefPtr<JSound3D> shot = addSound(soundData(toneWave(1, 16, 22050, 441, 2205)).get(), false);
    frame();
    EXPECT_TRUE(shot->isPlaying());
    // Draws 4608 frames, more than the 2205 of the one-shot, so it ends in here.
    listen();
    frame();
    EXPECT_FALSE(shot->isPlaying());
    EXPECT_TRUE(isPlayingSound(shot.get())); // rendered, so the sweep keeps it
    frame();
    EXPECT_LT(listen(1000).loudest(), kDither); // not started again by itself

    shot->play();
    // For a finished sound play takes it out of the playing set; it is the next frame that starts
    // it. A running one stayed in the set above.
    EXPECT_FALSE(isPlayingSound(shot.get()));
    frame();
    EXPECT_TRUE(shot->isPlaying());
    // 512 skipped and 1000 measured frames stay within the 2205 the tone lasts.
    EXPECT_GT(listen(1000).loudest(), 1000);
}

TEST_F(SoundLayerTest, VelocitiesAreRelativeToTheCamera)
{
    // A carrier moving along z holds the camera and one sound; another
    // sound stands still in the world.
    CRefPtr<JGroup> carrier(new JGroup(translation(0, 0, 0)));
    // The camera and the riding sound hang below this group and get its velocity from it.
    carrier->setVelocity({0, 0, 10});
    CRefPtr<JCamera> camera(new JCamera(0.5f, 1.0f, 1000.0f));
    adopt(*carrier, camera.get());
    CRefPtr<JSound3D> riding(new JSound3D(soundData(monoTone).get(), true));
    adopt(*carrier, riding.get());
    adopt(*root, carrier.get());
    CRefPtr<JSound3D> still = addSound(soundData(monoTone).get(), true, 0, 0, 5);
    camera->makeCurrent();

    frame();
    const DS3DBUFFER withCamera = parameters(*riding);
    EXPECT_EQ(CVector3<float>(withCamera.vVelocity), CVector3<float>(0, 0, 0));
    EXPECT_EQ(CVector3<float>(withCamera.vPosition), CVector3<float>(0, 0, 0)); // the camera's own frame
    EXPECT_EQ(CVector3<float>(withCamera.vConeOrientation), CVector3<float>(0, 0, 1));
    const DS3DBUFFER passed = parameters(*still);
    // The sound stands still and the camera moves at 10, so relative to the camera it moves at 0 -
    // 10 = -10 along z.
    EXPECT_EQ(CVector3<float>(passed.vVelocity), CVector3<float>(0, 0, -10));

    // Heard one at a time: the riding tone keeps its pitch (441 Hz), the
    // still one approaching the camera sounds higher.
    still->setVolume(0);
    frame();
    EXPECT_NEAR(pitch(), 441.0, 3.0);
    still->setVolume(1);
    riding->setVolume(0);
    frame();
    // Doppler shift at a speed of sound of 343.3: 441 * 343.3 / 333.3 is about 454.2 Hz. The
    // tolerance of 4 keeps that apart from an unshifted 441.
    EXPECT_NEAR(pitch(), 441.0 * 343.3 / (343.3 - 10.0), 4.0);
}

TEST_F(SoundLayerTest, ASecondViewOfTheWorldLeavesTheSoundWhereTheFirstViewHearsIt)
{
    // The world (one sound 5 right of the main camera) is drawn by the main
    // view and, while the sight is open, again by a second view whose camera
    // stands 100 behind: a sight's camera must not move what is heard.
    CRefPtr<JGroup> world(new JGroup);
    CRefPtr<JSound3D> sound(new JSound3D(soundData(monoTone).get(), true));
    sound->setTransform(translation(5, 0, 0));
    adopt(*world, sound.get());
    // The camera takes its place from the mount above it, so both are returned and the caller
    // adopts the mount into the scene.
    const auto cameraAt = [](float z) {
        CRefPtr<JGroup> mount(new JGroup(translation(0, 0, z)));
        CRefPtr<JCamera> camera(new JCamera(0.5f, 1.0f, 1000.0f));
        adopt(*mount, camera.get());
        return std::make_pair(mount, camera);
    };
    const auto [mainMount, mainCamera] = cameraAt(0);
    const auto [sightMount, sightCamera] = cameraAt(-100);
    adopt(*root, mainMount.get());
    adopt(*root, sightMount.get());
    CRefPtr<CCameraPass> mainView(new CCameraPass(mainCamera.get()));
    CRefPtr<CCameraPass> sightView(new CCameraPass(sightCamera.get()));
    adopt(*mainView, world.get());
    sightView->addChild(world.get()); // drawn there, attached to the main view
    adopt(*root, mainView.get());

    // Closed, opened, closed again.
    for (const bool sightOpen : {false, true, false}) {
        SCOPED_TRACE(sightOpen ? "sight open" : "sight closed");
        if (sightOpen)
            adopt(*root, sightView.get());
        else
            root->removeChild(sightView.get());
        frame();
        frame();
        const DS3DBUFFER p = parameters(*sound);
        // Seen from the sight's camera the sound would be at (5, 0, 100).
        EXPECT_EQ(CVector3<float>(p.vPosition), CVector3<float>(5, 0, 0));
        const Level l = listen();
        EXPECT_GT(l.right, 1000);
        EXPECT_GT(l.right, 2 * l.left);
    }
}

TEST_F(SoundLayerTest, ConeAnglesAndMaximumDistances)
{
    struct Angle {
        float radians;
        DWORD degrees;
    };
    // A full turn is 360; 7 radians, about 401 degrees, is held at 360. 1 radian is 57.3 degrees
    // and loses its fraction, and a negative angle becomes 0.
    for (const Angle a : {Angle{6.2831855f, 360}, Angle{7.0f, 360}, Angle{1.0f, 57}, Angle{0.0f, 0}, Angle{-1.0f, 0}})
        EXPECT_EQ(coneAngleDegrees(a.radians), a.degrees) << a.radians;

    // The minimum distance set below is 2, so the two rules give 2 / 0.1 = 20 and 2 / 0.02 = 100.
    // The larger one needs a deferred buffer, meaning hardware buffers and hwAccel, whose hardware
    // start is then refused.
    struct Case {
        DWORD hardwareBuffers;
        bool hwAccel, failHardwarePlay;
        float maxDistance;
    };
    // Deferred buffers playing in software get min / 0.02, all others min / 0.1.
    for (const Case c : {Case{0, true, false, 20.0f}, Case{4, false, false, 20.0f}, Case{4, true, false, 20.0f},
                         Case{4, true, true, 100.0f}}) {
        SCOPED_TRACE(testing::Message() << c.hardwareBuffers << " " << c.hwAccel << " " << c.failHardwarePlay);
        setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
        dsound::TestSwitches s;
        s.hardwareBuffers = c.hardwareBuffers;
        s.failHardwarePlay = c.failHardwarePlay;
        openDevice(s, c.hwAccel);
        CRefPtr<JSound3D> sound = addSound(soundData(monoTone).get(), true);
        sound->setMinDistance(2.0f);
        sound->setInsideConeAngle(1.0f);
        sound->setOutsideConeAngle(7.0f);
        sound->setOutsideConeVolume(0.1f);
        frame();
        frame(); // the second frame sees where the first started it
        EXPECT_TRUE(sound->isPlaying()); // the TERMINATEBY_TIME retry plays a failed hardware start
        const DS3DBUFFER p = parameters(*sound);
        EXPECT_EQ(p.flMinDistance, 2.0f);
        EXPECT_EQ(p.flMaxDistance, c.maxDistance);
        EXPECT_EQ(p.dwInsideConeAngle, 57u);
        EXPECT_EQ(p.dwOutsideConeAngle, 360u);
        // Outside volume 0.1 is 20 * log10(0.1) = -20 dB, and DirectSound counts in hundredths of
        // a decibel.
        EXPECT_EQ(p.lConeOutsideVolume, -2000);
        // Positions are handed over already in camera space, so they are to be taken relative to
        // the listener's head, not to the world.
        EXPECT_EQ(p.dwMode, DS3DMODE_HEADRELATIVE);
        root->removeChild(sound.get());
    }
}

TEST_F(SoundLayerTest, BufferFlagsFollowChannelsHwAccelAndCaps)
{
    DSCAPS none{}, hw3D{}, hwMixing{};
    hw3D.dwMaxHw3DStaticBuffers = 8;
    hwMixing.dwMaxHwMixingStaticBuffers = 8;
    // Mono sounds look at the 3D buffer count and stereo sounds at the mixing count. With hwAccel
    // and a count above zero the flags hold DSBCAPS_LOCDEFER, otherwise 0x08 in its place; so hw3D
    // defers a mono sound but not a stereo one.
    struct Case {
        WORD channels;
        bool hwAccel;
        const DSCAPS* caps;
        DWORD flags;
    };
    for (const Case c : {Case{1, true, &hw3D, 0x200B0 | DSBCAPS_LOCDEFER}, Case{1, false, &hw3D, 0x200B0 | 0x08},
                         Case{1, true, &hwMixing, 0x200B0 | 0x08}, Case{1, true, &none, 0x200B0 | 0x08},
                         Case{2, true, &hwMixing, 0xA0 | DSBCAPS_LOCDEFER}, Case{2, true, &hw3D, 0xA0 | 0x08},
                         Case{2, false, &hwMixing, 0xA0 | 0x08}})
        EXPECT_EQ(soundBufferFlags(c.channels, c.hwAccel, *c.caps), c.flags)
            << c.channels << " " << c.hwAccel << " " << (c.caps == &hw3D ? "3D" : c.caps == &hwMixing ? "mixing" : "none");

    // The data's description: the file's size and format.
    CRefPtr<JMappedSoundData> data = soundData(toneWave(1, 8, 11025, 441, 1001));
    CRefPtr<JSound3D> sound = addSound(data.get(), false);
    frame();
    EXPECT_EQ(data->getBufferDesc().dwSize, DSBUFFERDESC_SIZE);
    // 1001 frames of one channel at one byte each.
    EXPECT_EQ(data->getBufferDesc().dwBufferBytes, 1001u);
    EXPECT_EQ(data->getBufferDesc().dwFlags, 0x200B0u | 0x08u);
    EXPECT_EQ(data->getFormat().wBitsPerSample, 8);
    // The description points into the data object itself, so it is good for as long as that object
    // lives.
    EXPECT_EQ(data->getBufferDesc().lpwfxFormat, &data->getFormat());

    // A data chunk claiming more than the file holds is read as far as the
    // file goes.
    using namespace testsupport;
    // The chunk claims 4000 bytes, but 100 frames of two channels at two bytes are there: 400.
    CRefPtr<JMappedSoundData> cut = soundData(riffWave(
        waveChunk("fmt ", waveFormatBody(2, 16, 22050)) + waveChunk("data", toneSamples(2, 16, 22050, 441, 100), 4000)));
    CRefPtr<JSound3D> truncated = addSound(cut.get(), false);
    frame();
    EXPECT_EQ(cut->getBufferDesc().dwBufferBytes, 400u);
    EXPECT_EQ(cut->getBufferDesc().dwFlags, 0xA0u | 0x08u);
    EXPECT_EQ(truncated->getBuffer3D(), nullptr);
}

TEST_F(SoundLayerTest, DeviceChangesReleaseAndRestoreEverySound)
{
    CCountingNotify counter;
    // Registered twice on purpose: the counts of 1 below show that it is notified once per change.
    registerSoundNotify(&counter);
    registerSoundNotify(&counter);
    setSoundDevice(device, nullptr, true, 2, 22050, 16); // the same device: nothing
    EXPECT_EQ(counter.restores, 0);
    EXPECT_EQ(counter.releases, 0);

    CRefPtr<JMappedSoundData> data = soundData(monoTone);
    CRefPtr<JSound3D> a = addSound(data.get(), true, -5, 0, 0);
    CRefPtr<JSound3D> b = addSound(data.get(), true, 5, 0, 0);
    frame();
    EXPECT_NE(a->getBuffer(), nullptr);
    EXPECT_EQ(playingSoundCount(), 2u);

    // The layer lets go of the device, yet the fixture's own reference keeps it alive for setting
    // it again further down.
    setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
    EXPECT_EQ(counter.releases, 1);
    EXPECT_EQ(a->getBuffer(), nullptr);
    EXPECT_EQ(b->getBuffer(), nullptr);
    EXPECT_EQ(data->getValue(), nullptr);
    EXPECT_FALSE(a->isPlaying());
    EXPECT_EQ(playingSoundCount(), 0u);
    setSoundDevice(nullptr, nullptr, true, 2, 22050, 16); // none twice: nothing
    EXPECT_EQ(counter.releases, 1);
    EXPECT_NO_THROW(frame()); // without a device rendering does nothing
    EXPECT_EQ(playingSoundCount(), 0u);

    setSoundDevice(device, nullptr, true, 2, 22050, 16);
    EXPECT_EQ(counter.restores, 1);
    // The buffers are back before a frame has run; playing starts again with the frame below.
    EXPECT_NE(a->getBuffer(), nullptr);
    EXPECT_NE(b->getBuffer3D(), nullptr);
    frame();
    EXPECT_TRUE(a->isPlaying());
    EXPECT_TRUE(b->isPlaying());
    const Level l = listen();
    EXPECT_NEAR(l.left, l.right, l.left * 0.05); // one on each side
    // The counter lives on this function's stack, and TearDown changes the device once more, so it
    // must leave the list here.
    unregisterSoundNotify(&counter);
}

TEST_F(SoundLayerTest, MusicFailingToInitialiseLeavesSoundsPlaying)
{
    EXPECT_NE(getMusicManager(), nullptr);
    setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
    dsound::TestSwitches s;
    s.failMusicInitialise = true;
    openDevice(s);
    EXPECT_EQ(getMusicManager(), nullptr);
    CRefPtr<JSound3D> sound = addSound(soundData(monoTone).get(), true);
    frame();
    EXPECT_GT(listen().loudest(), 1000);
}

TEST_F(SoundLayerTest, AnUnreadableWaveRaisesTheErrorNamingTheFile)
{
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. The wave has its RIFF header but no format or data chunk.
    CRefPtr<JMappedSoundData> data = soundData(std::string("RIFF\x04\0\0\0WAVE", 12));
    CRefPtr<JSound3D> sound = addSound(data.get(), true);
    EXPECT_THROW(frame(), _com_error);
    EXPECT_EQ(data->getValue(), nullptr);
}

TEST_F(SoundLayerTest, AudibleSoundsAreCounted)
{
    CRefPtr<JSound3D> a = addSound(soundData(monoTone).get(), true);
    CRefPtr<JSound3D> b = addSound(soundData(monoTone).get(), true);
    getRenderStats() = CRenderStats();
    frame();
    EXPECT_EQ(getRenderStats().sounds, 2);
}

TEST_F(SoundLayerTest, PrimaryBufferFlagsAndFormatAndItsVolumePutBack)
{
    for (const bool hwAccel : {true, false}) {
        SCOPED_TRACE(hwAccel);
        setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
        auto* fake = new soundtest::Device(0);
        _com_ptr_t<IDirectSound8> held;
        held.Attach(fake);
        const auto record = fake->record;
        setSoundDevice(held, nullptr, hwAccel, 1, 44100, 8);
        ASSERT_EQ(record->descs.size(), 1u);
        EXPECT_EQ(record->descs[0].dwSize, DSBUFFERDESC_SIZE);
        // Without hwAccel 0x08 is added: 0x91 | 0x08 is 0x99.
        EXPECT_EQ(record->descs[0].dwFlags, hwAccel ? 0x91u : 0x99u);
        // DirectSound wants a size of 0 for the primary buffer, whose format is set by a separate
        // call.
        EXPECT_EQ(record->descs[0].dwBufferBytes, 0u);
        const WAVEFORMATEX& f = record->primaryFormat;
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, 1);
        EXPECT_EQ(f.nSamplesPerSec, 44100u);
        EXPECT_EQ(f.wBitsPerSample, 8);
        // 1 channel * 8 bits / 8 is one byte a frame, and the rate times that gives 44100 bytes a
        // second.
        EXPECT_EQ(f.nBlockAlign, 1);
        EXPECT_EQ(f.nAvgBytesPerSec, 44100u);
        EXPECT_EQ(getMusicManager(), nullptr); // music plays only on a device of its own kind
        setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
        // The recorder reports -300 when asked, and exactly that must be written back, once, as
        // the device is let go.
        EXPECT_EQ(record->primaryVolumes, std::vector<LONG>{-300});
    }
}

TEST_F(SoundLayerTest, DeferredBuffersStartWithPriorityAndFallBackToTermination)
{
    using soundtest::PlayCall;
    constexpr DWORD kVoice = 5 + 0x80000000u;
    struct Case {
        const char* what;
        bool hwAccel, failHardware, looping;
        std::vector<PlayCall> plays;
        bool playing;
    };
    // Looping adds the lowest bit, 0x32 against 0x33. When the hardware start is refused, a second
    // call with the same priority and DSBPLAY_TERMINATEBY_TIME alone follows. The sound placed in
    // software is played with priority 0.
    const Case cases[] = {
        {"placed in software", false, false, true, {{0, DSBPLAY_LOOPING}}, true},
        {"deferred one-shot", true, false, false, {{kVoice, 0x32}}, true},
        {"deferred looping", true, false, true, {{kVoice, 0x33}}, true},
        {"hardware refused", true, true, false, {{kVoice, 0x32}, {kVoice, DSBPLAY_TERMINATEBY_TIME}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
        // Four hardware buffers let hwAccel alone decide whether the buffer is deferred.
        auto* fake = new soundtest::Device(4);
        _com_ptr_t<IDirectSound8> held;
        held.Attach(fake);
        const auto record = fake->record;
        record->failHardwarePlay = c.failHardware;
        setSoundDevice(held, nullptr, c.hwAccel, 2, 22050, 16);
        CRefPtr<JSound3D> sound = addSound(soundData(monoTone).get(), c.looping);
        sound->setPriority(5);
        frame();
        frame(); // started once only
        // The primary buffer is described first, so the last entry belongs to the sound.
        EXPECT_EQ(record->descs.back().dwFlags, c.hwAccel ? 0x200B0u | DSBCAPS_LOCDEFER : 0x200B0u | 0x08u);
        EXPECT_EQ(record->plays, c.plays);
        EXPECT_EQ(sound->isPlaying(), c.playing);
        // Stops the sound while its device is still current, before the next case replaces it.
        root->removeChild(sound.get());
        frame();
    }
}

TEST_F(SoundLayerTest, TheFrameworkHookOpensADeviceOnlyForAWindow)
{
    setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
    EXPECT_EQ(getFrameworkHooks().initSoundLayer, &initSoundLayer);
    EXPECT_EQ(getRenderCoreHooks().updateSounds, &endSoundFrame);
    initSoundLayer(nullptr, true, 2, 22050, 16);
    EXPECT_FALSE(getDirectSound());
    HWND window = reinterpret_cast<HWND>(std::uintptr_t(0x10));
    // The switches from SetUp still hold, so the device opened here is a loopback one too.
    initSoundLayer(window, true, 2, 22050, 16);
    ASSERT_TRUE(getDirectSound());
    EXPECT_TRUE(getPrimaryBuffer());
    EXPECT_NE(getMusicManager(), nullptr);
    // A sound under the new device plays.
    device = getDirectSound();
    CRefPtr<JSound3D> sound = addSound(soundData(monoTone).get(), true);
    frame();
    // listen draws from the fixture's device, which was pointed at the new one above; the old one
    // would not carry this sound.
    EXPECT_GT(listen().loudest(), 1000);
    initSoundLayer(nullptr, true, 2, 22050, 16);
    EXPECT_FALSE(getDirectSound());
}

TEST_F(SoundLayerTest, FrequencySetsThePitchAndClonesKeepTheirOwnState)
{
    CRefPtr<JSound3D> sound = addSound(soundData(monoTone).get(), true);
    // Twice the 22050 Hz of the data, so 441 Hz is heard as 882.
    sound->setFrequency(44100);
    frame();
    EXPECT_NEAR(pitch(), 882.0, 4.0);

    CRefPtr<JSceneGraphObject> copy;
    sound->clone(copy, nullptr);
    auto* twin = dynamic_cast<JSound3D*>(copy.get());
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->getFrequencySlot().getValueOr(0), 44100u);
    EXPECT_TRUE(twin->isLooping());
    EXPECT_EQ(twin->getBuffer(), nullptr);
    EXPECT_FALSE(twin->isPlaying());
    // Two separate objects, so one sound stopping does not report the other as stopped.
    EXPECT_NE(twin->getPlayingValue(), sound->getPlayingValue());
    EXPECT_EQ(twin->getSoundDataSlot().get(), sound->getSoundDataSlot().get()); // shared data
}

} // namespace
