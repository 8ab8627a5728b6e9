// Game sounds heard through the loopback device, and the demo sound table
// over the waves soundgen makes.
#include "game/objects/sound/GameSound3D.h"

#include "engine/core/scene/RenderCore.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/sound/Sound3D.h"
#include "engine/render/sound/SoundLayer.h"
#include "game/objects/sound/SoundFixture.h"
#include "platform/dsound/DSoundTesting.h"
#include "platform/dsound/WaveReader.h"
#include "tools/soundgen/HitSounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

using Brak::CRefPtr;

namespace {

// Plays game sounds through a DirectSound device that renders into memory and measures how loud
// they are, then checks the demo table against the generated waves without a device. In the
// loopback tests a cloned sound is hung under the scene root, frame() renders the scene so that
// changes reach the device, and listen() pulls mixed samples and returns their loudness. The
// device, the render hooks and the scene root are global, so the fixture sets them up in a fixed
// order and undoes them afterwards.
class SoundLoopbackTest : public SoundTableFixture {
protected:
    void SetUp() override
    {
        SoundTableFixture::SetUp();
        Brak::resetRenderCore();
        Brak::resetFrameState();
        // Saved before the sound layer is installed, so TearDown can put back the hooks as they
        // were.
        savedHooks = Brak::getRenderCoreHooks();
        Brak::installSoundLayer();
        Brak::dsound::TestSwitches switches;
        switches.loopback = true;
        // Must come before the device is created, so that the device made next is a loopback one.
        Brak::dsound::setTestSwitches(switches);
        IDirectSound8* raw = nullptr;
        ASSERT_EQ(DirectSoundCreate8(nullptr, &raw, nullptr), DS_OK);
        // Takes over the reference that the create call returned, without adding another.
        device.Attach(raw);
        // Two channels at 22050 Hz and 16 bits: listen() relies on this when it reads two samples
        // per frame.
        Brak::setSoundDevice(device, nullptr, true, 2, 22050, 16);
        root = new Brak::JGroup;
    }
    void TearDown() override
    {
        // The fixture lets go of the scene and the table's sounds while the device is still set,
        // then withdraws the device and restores switches and hooks. The base class goes last, as
        // it shuts down the resource system.
        root = nullptr;
        resetSoundTable();
        Brak::setSoundDevice(nullptr, nullptr, true, 2, 22050, 16);
        Brak::dsound::setTestSwitches({});
        Brak::getRenderCoreHooks() = savedHooks;
        Brak::resetRenderCore();
        Brak::resetFrameState();
        SoundTableFixture::TearDown();
    }

    // Sets the root on every call and renders one frame. The tests call it after each change they
    // want to hear.
    void frame()
    {
        Brak::setSceneRoot(CRefPtr<Brak::JNode>(root.get()));
        Brak::renderFrame();
    }

    // RMS of the left channel over the next frames, after the mixer's
    // short gain ramp.
    double listen(std::size_t frames = 4096)
    {
        // Samples are interleaved left and right, hence two per frame. The first 512 frames are
        // thrown away, so the gain ramp does not colour the measurement.
        std::vector<std::int16_t> skip(2 * 512), samples(2 * frames);
        EXPECT_TRUE(Brak::dsound::renderLoopback(device, skip.data(), 512));
        EXPECT_TRUE(Brak::dsound::renderLoopback(device, samples.data(), frames));
        // A double, because 4096 squares of loud 16-bit samples add up to far more than 32 bits
        // can hold.
        double sum = 0;
        for (std::size_t i = 0; i < frames; ++i)
            sum += double(samples[2 * i]) * samples[2 * i];
        return std::sqrt(sum / double(frames));
    }

    Brak::CRenderCoreHooks savedHooks;
    _com_ptr_t<IDirectSound8> device;
    CRefPtr<Brak::JGroup> root;
    // The mixer dithers its 16-bit output: silence measures below one step.
    static constexpr double kDither = 2.0;
};

TEST_F(SoundLoopbackTest, AVisibleGameSoundIsHeardAndSwitchingSoundsOffSilencesIt)
{
    // A one-second tone, looping, at the listener.
    dir.write("snd/tone.wav", testsupport::toneWave(1, 16, 22050, 441, 22050));
    load("{ defaultDir \"snd\" }\n1 half { fname \"tone.wav\" min 60 volume 50 }\n2 full { fname \"tone.wav\" min 60 }\n");
    JGameSound3D* half = createGameSound("half", nullptr);
    EXPECT_EQ(half->getBaseFrequency(), 22050u); // the buffer's rate
    CRefPtr<Brak::JSceneGraphObject> made;
    // The clone goes into the scene, not the table's own sound. The copy keeps its own reference,
    // so "made" can be used again below.
    half->clone(made, nullptr);
    CRefPtr<JGameSound3D> copy(static_cast<JGameSound3D*>(made.get()));
    root->insertChildAt(copy.get(), 0);
    frame();
    // The loudness at table volume 50, the reference for the two ratios below.
    const double heard = listen();
    EXPECT_GT(heard, 1000.0);
    EXPECT_TRUE(copy->isPlaying());

    JGameSound3D::setAllEnabled(false);
    frame();
    listen(); // the mixer takes the new gain at its next update
    EXPECT_LT(listen(), kDither);

    JGameSound3D::setAllEnabled(true);
    frame();
    // Switching back on must restore the earlier loudness to within 2 percent.
    EXPECT_NEAR(listen() / heard, 1.0, 0.02);

    // The table volume: half of a full-volume copy of the same wave.
    root->removeChild(copy.get());
    getGameSoundById(2)->clone(made, nullptr);
    CRefPtr<JGameSound3D> full(static_cast<JGameSound3D*>(made.get()));
    root->insertChildAt(full.get(), 0);
    frame();
    // Volume 50 against the default of 100 gives 0.5; the earlier measurement is still valid
    // because both sounds play the same wave.
    EXPECT_NEAR(heard / listen(), 0.5, 0.02);
}

TEST_F(SoundLoopbackTest, WithADeviceAttachTakesTheBuffersRate)
{
    dir.write("snd/low.wav", testsupport::toneWave(1, 16, 11025, 441, 1102));
    load("{ defaultDir \"snd\" }");
    // The wave has 1102 frames at 11025 Hz, about 0.1 s. The table frequency 2.0 applies to the
    // buffer's rate: 11025 * 2 = 22050.
    CRefPtr<JGameSound3D> sound(new JGameSound3D(CSoundParams{"low.wav", 2.0f, 30.0f, 1.0f}, true));
    EXPECT_EQ(sound->getBaseFrequency(), 11025u);
    EXPECT_EQ(sound->getSoundNode()->getFrequencySlot().getValueOr(0), 22050u);
}

// The demo table with the waves the build synthesises: three hit sounds,
// 22050 Hz mono, none looping by accident of a missing file.
using DemoSoundsTest = SoundTableFixture;

TEST_F(DemoSoundsTest, TheDemoTableFindsTheGeneratedHitSounds)
{
    std::ifstream in(std::filesystem::path(BRAK_DEMO_DATA_DIR) / "sounds" / "sounds.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (const soundgen::CSoundFile& file : soundgen::hitSounds()) {
        // Parsed straight from memory, so a badly generated wave shows here and not as a silent
        // sound later.
        const auto wave = Brak::dsound::readWave(file.bytes.data(), file.bytes.size(), file.name);
        EXPECT_EQ(wave.format.nSamplesPerSec, 22050u);
        EXPECT_EQ(wave.format.nChannels, 1u);
        EXPECT_EQ(wave.format.wBitsPerSample, 16u);
        dir.write("Sounds/" + file.name, file.bytes);
    }
    EXPECT_EQ(soundgen::hitSounds()[1].bytes, soundgen::hitSounds()[1].bytes); // the same on every run
    EXPECT_NE(soundgen::hitSounds()[0].bytes, soundgen::hitSounds()[2].bytes);
    // The waves must be in place first: the sounds are built while the table is read, and one
    // whose file is missing gets no node.
    load(text.str());
    EXPECT_EQ(getSoundTable().soundDirectory, "sounds");
    struct Case {
        const char* name;
        int id;
        const char* fname;
    };
    for (const Case& c : {Case{"airHit", 1, "hit_air.wav"}, Case{"groundHit", 2, "hit_ground.wav"},
                          Case{"waterHit", 3, "hit_water.wav"}}) {
        SCOPED_TRACE(c.name);
        JGameSound3D* sound = createGameSound(c.name, nullptr);
        // Name and id must lead to the very same object, not to two equal sounds.
        EXPECT_EQ(sound, getGameSoundById(c.id));
        EXPECT_EQ(sound->getParams().fname, c.fname);
        EXPECT_EQ(sound->getParams().min, 60.0f);
        ASSERT_NE(sound->getSoundNode(), nullptr);
        EXPECT_EQ(sound->getBaseFrequency(), 22050u);
    }
}

TEST_F(DemoSoundsTest, TheRadioVoicesAreTheGeneratedBlipsEachOfItsOwnPitch)
{
    std::ifstream in(std::filesystem::path(BRAK_DEMO_DATA_DIR) / "sounds" / "sounds.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<soundgen::CSoundFile> voices = soundgen::voiceSounds();
    ASSERT_EQ(voices.size(), 5u);
    // Compares each pair once; five voices give ten pairs.
    for (std::size_t i = 0; i < voices.size(); ++i)
        for (std::size_t j = i + 1; j < voices.size(); ++j)
            EXPECT_NE(voices[i].bytes, voices[j].bytes) << voices[i].name << " " << voices[j].name;
    for (const soundgen::CSoundFile& file : voices)
        dir.write("Sounds/" + file.name, file.bytes);
    load(text.str());
    int voicesInTable = 0;
    // Counts names, not ids: 80 to 84 are 5 and 301 to 316 are 16, together 21. Two entries
    // sharing a name would leave one fewer.
    for (const auto& entry : getSoundTable().soundIdByName)
        voicesInTable += (entry.second >= 80 && entry.second <= 84) || (entry.second >= 301 && entry.second <= 316);
    EXPECT_EQ(voicesInTable, 21);
    std::set<std::pair<std::string, float>> pitches; // each id is told apart
    // Steps from 84 straight to 301, over the ids between the two groups.
    for (int id = 80; id <= 316; id = id == 84 ? 301 : id + 1) {
        SCOPED_TRACE(id);
        const bool enemy = id <= 84;
        JGameSound3D* sound = getGameSoundById(id);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->getParams().fname, enemy ? "radio_enemy.wav" : "radio_own.wav");
        ASSERT_NE(sound->getSoundNode(), nullptr);
        EXPECT_EQ(sound->getBaseFrequency(), 22050u);
        // The insertion fails if another id already has the same file and frequency. The set is
        // carried on into the loop below.
        EXPECT_TRUE(pitches.insert({sound->getParams().fname, sound->getParams().frequency}).second);
    }
    // The aircraft radio: taunts, hits on enemies, the player's damage.
    for (int id = 85; id <= 515; ++id) {
        // Picks the expected file by id range: 85 and 86, then 101 to 119 with 401 to 409, then
        // 501 to 515. Ids between the ranges, such as 120, give null and are skipped.
        const char* file = id <= 86 ? "radio_taunt.wav"
                           : (id >= 101 && id <= 119) || (id >= 401 && id <= 409) ? "radio_hit.wav"
                           : id >= 501 ? "radio_self.wav"
                                       : nullptr;
        if (!file)
            continue;
        SCOPED_TRACE(id);
        JGameSound3D* sound = getGameSoundById(id);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->getParams().fname, file);
        ASSERT_NE(sound->getSoundNode(), nullptr);
        EXPECT_TRUE(pitches.insert({sound->getParams().fname, sound->getParams().frequency}).second);
    }
}

} // namespace
