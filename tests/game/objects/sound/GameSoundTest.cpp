// Game sounds without a sound device: construction from the table's
// parameters, pitch, switching all sounds, copies and attaching waves.
#include "game/objects/sound/GameSound3D.h"

#include "engine/core/values/Value.h"
#include "engine/render/sound/Sound3D.h"
#include "platform/com/ComSupport.h"
#include "game/objects/sound/SoundFixture.h"

#include <gtest/gtest.h>

using Brak::CRefPtr;
using Brak::JSound3D;

namespace {

using GameSoundTest = SoundTableFixture;

// Checks how a game sound sets up and drives its scene node when there is no device to play on.
// Each test writes waves into the scratch folder, loads a table, makes sounds directly or takes
// them by id, and reads back the node's slots. Loudness is a product of two factors: the first is
// the table level, which the global switch sets to 0, and the second is the sound's own volume.
// The switch and the set of instances are shared by all sounds, copies included.
CSoundParams params(const char* fname, float frequency = 1.0f, float min = 30.0f, float volume = 1.0f)
{
    return CSoundParams{fname, frequency, min, volume};
}

// Clones through the scene graph interface and casts back. The result is null if the clone is not
// a game sound. The returned pointer takes its own reference before the local one is dropped.
CRefPtr<JGameSound3D> copyOf(const JGameSound3D& sound)
{
    CRefPtr<Brak::JSceneGraphObject> out;
    sound.clone(out, nullptr);
    return CRefPtr<JGameSound3D>(dynamic_cast<JGameSound3D*>(out.get()));
}

// The first factor: the table volume while sounds are on, 0 while they are off.
float level(const JGameSound3D& sound) { return sound.getVolumeProduct()->getFirst()->getValue(); }
// The second factor, set by setVolume or driven by a connected volume source.
float ownVolume(const JGameSound3D& sound) { return sound.getVolumeProduct()->getSecond()->getValue(); }

TEST_F(GameSoundTest, ConstructionTakesTheTableParametersAndTheWaveRate)
{
    writeWave("snd/a.wav");
    writeWave("snd/stereo.wav", 11025, 2);
    load("{ defaultDir \"snd\" }");

    CRefPtr<JGameSound3D> sound(new JGameSound3D(params("a.wav", 2.0f, 45.0f, 0.8f), false));
    // No device: the rate comes from the wave's header.
    EXPECT_EQ(sound->getBaseFrequency(), 22050u);
    JSound3D* node = sound->getSoundNode();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(sound->getChildCount(), 1u);
    EXPECT_EQ(sound->getChild(0), node);
    EXPECT_EQ(node->getMinDistanceSlot().getValueOr(0), 45.0f);
    // 22050 Hz from the header times the table frequency 2.0.
    EXPECT_EQ(node->getFrequencySlot().getValueOr(0), 44100u);
    // The slot holds the product itself, not its current value, so a later change of either factor
    // reaches the node.
    EXPECT_EQ(node->getVolumeSlot().get(), sound->getVolumeProduct());
    EXPECT_FALSE(node->isLooping());
    EXPECT_FLOAT_EQ(sound->getVolumeProduct()->getValue(), 0.8f);
    sound->setVolume(0.5f);
    // Only the second factor changed: 0.8 * 0.5.
    EXPECT_FLOAT_EQ(sound->getVolumeProduct()->getValue(), 0.4f);
    EXPECT_FALSE(sound->isPlaying());

    CRefPtr<JGameSound3D> stereo(new JGameSound3D(params("stereo.wav", 1.5f), true));
    EXPECT_EQ(stereo->getBaseFrequency(), 11025u);
    EXPECT_EQ(stereo->getSoundNode()->getFrequencySlot().getValueOr(0), 16538u); // 16537.5, ties to even
    EXPECT_TRUE(stereo->getSoundNode()->isLooping());
}

TEST_F(GameSoundTest, AMissingWaveGivesASilentSoundThatCopies)
{
    load("{ defaultDir \"snd\" }");
    CRefPtr<JGameSound3D> sound(new JGameSound3D(params("missing.wav", 1.0f, 30.0f, 0.7f), true));
    EXPECT_EQ(sound->getSoundNode(), nullptr);
    EXPECT_EQ(sound->getChildCount(), 0u);
    EXPECT_FALSE(sound->isPlaying());
    sound->setLooping(false); // nothing to do
    // Without a node, play and setPitch must do nothing rather than reach through a null pointer.
    sound->play();
    sound->setPitch(2.0f);
    CRefPtr<JGameSound3D> copy = copyOf(*sound);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getSoundNode(), nullptr);
    EXPECT_FALSE(copy->isPlaying());
    // The volume product exists without a node, so the table volume still reaches the copy.
    EXPECT_FLOAT_EQ(copy->getVolumeProduct()->getValue(), 0.7f);
    EXPECT_EQ(copy->getParams().fname, "missing.wav");
}

// The rate is wave rate * table frequency * factor, rounded and then held within DirectSound's
// limits. 22050 * 1.5 * 0.5 = 16537.5 goes up to 16538, but 11025 * 0.5 = 5512.5 goes down to
// 5512, so a half goes to the even number. A factor of 100 would give 2205000 and ends at the
// maximum.
TEST_F(GameSoundTest, PitchScalesTheTableFrequencyAndRoundsToTheNearestHertz)
{
    writeWave("snd/a.wav");
    writeWave("snd/odd.wav", 11025);
    load("{ defaultDir \"snd\" }");
    struct Case {
        const char* file;
        float frequency, factor;
        DWORD hz;
    };
    const Case cases[] = {
        {"a.wav", 1.5f, 1.0f, 33075},  // 1.5 times the wave's rate
        {"a.wav", 1.5f, 0.5f, 16538},  // 16537.5: ties to even
        {"odd.wav", 1.0f, 0.5f, 5512}, // 5512.5: ties to even
        {"a.wav", 1.0f, 0.0f, DSBFREQUENCY_MIN},
        {"a.wav", 1.0f, 100.0f, DSBFREQUENCY_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        CRefPtr<JGameSound3D> sound(new JGameSound3D(params(c.file, c.frequency), true));
        sound->setPitch(c.factor);
        EXPECT_EQ(sound->getSoundNode()->getFrequencySlot().getValueOr(0), c.hz);
    }
}

TEST_F(GameSoundTest, SwitchingAllSoundsSetsOnlyTheLevels)
{
    writeWave("snd/a.wav");
    load("{ defaultDir \"snd\" }\n1 a { fname \"a.wav\" volume 40 }\n2 b { volume 90 }\n");
    JGameSound3D* a = getGameSoundById(1);
    JGameSound3D* b = getGameSoundById(2);
    CRefPtr<JGameSound3D> copy = copyOf(*a);
    // An own volume other than 1 shows whether switching touches the second factor.
    copy->setVolume(0.3f);

    JGameSound3D::setAllEnabled(false);
    // The switch must reach table sounds, copies and the default sound alike.
    for (const JGameSound3D* s : {a, b, copy.get(), getSoundTable().defaultSound.get()})
        EXPECT_EQ(level(*s), 0.0f);
    EXPECT_FLOAT_EQ(ownVolume(*copy), 0.3f);
    // A node without a volume gives -1 here, so a missing value cannot pass for silence.
    EXPECT_EQ(copy->getSoundNode()->getVolume() ? *copy->getSoundNode()->getVolume() : -1.0f, 0.0f);

    // Only a change acts.
    a->getVolumeProduct()->setFirst(0.25f);
    JGameSound3D::setAllEnabled(false);
    // The planted 0.25 would be back at 0 if the repeated call had written the levels again.
    EXPECT_EQ(level(*a), 0.25f);

    // A sound made while sounds are off starts silent.
    CRefPtr<JGameSound3D> late(new JGameSound3D(params("a.wav", 1.0f, 30.0f, 0.6f), true));
    EXPECT_EQ(level(*late), 0.0f);

    // Each level comes back from the sound's own table volume, not from what the level was before:
    // the planted 0.25 on the first sound becomes 0.4.
    JGameSound3D::setAllEnabled(true);
    EXPECT_FLOAT_EQ(level(*a), 0.4f);
    EXPECT_FLOAT_EQ(level(*b), 0.9f);
    EXPECT_FLOAT_EQ(level(*copy), 0.4f);
    EXPECT_FLOAT_EQ(level(*late), 0.6f);
    EXPECT_FLOAT_EQ(ownVolume(*copy), 0.3f);
    // 0.4 from the table times its own 0.3.
    EXPECT_FLOAT_EQ(copy->getVolumeProduct()->getValue(), 0.12f);
    a->getVolumeProduct()->setFirst(0.25f);
    JGameSound3D::setAllEnabled(true);
    EXPECT_EQ(level(*a), 0.25f);
}

TEST_F(GameSoundTest, ACopyFreezesBothFactorsAndOwnsItsNode)
{
    writeWave("snd/a.wav");
    load("{ defaultDir \"snd\" }\n1 a { fname \"a.wav\" frequency 150 volume 40 }\n");
    JGameSound3D* source = getGameSoundById(1);
    CRefPtr<Brak::JValue<float>> throttle(new Brak::JValue<float>(0.5f));
    // The source's second factor now follows this value, which gives the copy something to freeze.
    source->connectVolumeSource(throttle.get());

    const std::size_t before = JGameSound3D::getInstances().size();
    CRefPtr<JGameSound3D> copy = copyOf(*source);
    EXPECT_EQ(JGameSound3D::getInstances().size(), before + 1);
    EXPECT_TRUE(JGameSound3D::getInstances().count(copy.get()));
    // Both factors are plain numbers in the copy, taken at the moment of cloning: 0.4 and 0.5.
    EXPECT_FALSE(copy->getVolumeProduct()->isFirstConnected());
    EXPECT_FALSE(copy->getVolumeProduct()->isSecondConnected());
    EXPECT_FLOAT_EQ(level(*copy), 0.4f);
    EXPECT_FLOAT_EQ(ownVolume(*copy), 0.5f);
    throttle->setValue(1.0f); // the source follows, the copy does not
    // The source is now at 0.4 * 1.0, while the copy stays at 0.4 * 0.5 = 0.2.
    EXPECT_FLOAT_EQ(source->getVolumeProduct()->getValue(), 0.4f);
    EXPECT_FLOAT_EQ(copy->getVolumeProduct()->getValue(), 0.2f);

    ASSERT_NE(copy->getSoundNode(), nullptr);
    EXPECT_EQ(copy->getChild(0), copy->getSoundNode());
    // With a shared node, the pitch change below would be heard on the source too.
    EXPECT_NE(copy->getSoundNode(), source->getSoundNode());
    EXPECT_EQ(copy->getSoundNode()->getVolumeSlot().get(), copy->getVolumeProduct());
    EXPECT_EQ(copy->getBaseFrequency(), 22050u);
    EXPECT_EQ(copy->getSoundNode()->getFrequencySlot().getValueOr(0), 33075u);
    copy->setPitch(2.0f);
    // 22050 * 1.5 * 2; the table frequency still counts in the copy.
    EXPECT_EQ(copy->getSoundNode()->getFrequencySlot().getValueOr(0), 66150u);
    EXPECT_EQ(source->getSoundNode()->getFrequencySlot().getValueOr(0), 33075u);

    // Drops the last reference; the destroyed copy must also leave the set of instances.
    copy = nullptr;
    EXPECT_EQ(JGameSound3D::getInstances().size(), before);
}

TEST_F(GameSoundTest, AttachReplacesTheNodeAndKeepsItsLoopingFlag)
{
    writeWave("snd/a.wav");
    writeWave("snd/b.wav", 11025);
    load("{ defaultDir \"snd\" }");
    CRefPtr<JGameSound3D> sound(new JGameSound3D(params("a.wav", 2.0f, 45.0f), false));
    // Held here, so the new node cannot take the old one's address.
    const CRefPtr<JSound3D> first(sound->getSoundNode());
    ASSERT_NE(first, nullptr);

    ASSERT_TRUE(sound->attach("b.wav"));
    JSound3D* second = sound->getSoundNode();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.get());
    EXPECT_EQ(sound->getChildCount(), 1u);
    EXPECT_EQ(sound->getChild(0), second);
    // Taken over from the replaced node, which was made with looping off.
    EXPECT_FALSE(second->isLooping());
    EXPECT_EQ(sound->getParams().fname, "b.wav");
    EXPECT_EQ(sound->getBaseFrequency(), 11025u);
    EXPECT_EQ(second->getFrequencySlot().get(), nullptr); // the buffer's own rate
    EXPECT_EQ(second->getMinDistanceSlot().getValueOr(0), 45.0f);
    EXPECT_EQ(second->getVolumeSlot().get(), sound->getVolumeProduct());
    sound->setLooping(true);
    EXPECT_TRUE(second->isLooping());

    // A failed attach still removes the old node, so the sound falls silent, yet the parameters
    // keep the last file that was found.
    EXPECT_FALSE(sound->attach("missing.wav"));
    EXPECT_EQ(sound->getSoundNode(), nullptr);
    EXPECT_EQ(sound->getChildCount(), 0u);
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_EQ(sound->getParams().fname, "b.wav");

    // With no node before, the new node loops.
    CRefPtr<JGameSound3D> silent(new JGameSound3D(params("missing.wav"), false));
    ASSERT_TRUE(silent->attach("a.wav"));
    // Looping was passed as false, but with no node there was nowhere to keep it.
    EXPECT_TRUE(silent->getSoundNode()->isLooping());
    EXPECT_EQ(silent->getBaseFrequency(), 22050u);
}

// Unlike a missing wave, which gives a silent sound, a file that exists but cannot be parsed makes
// the constructor throw.
TEST_F(GameSoundTest, AnUnreadableWaveRaisesTheReadersErrorNamingIt)
{
    dir.write("snd/broken.wav", "RIFF....WAVEjunk");
    load("{ defaultDir \"snd\" }");
    try {
        JGameSound3D sound(params("broken.wav"), true);
        ADD_FAILURE() << "no error";
    } catch (const _com_error& e) {
        EXPECT_NE(e.Description().find("broken.wav"), std::string::npos) << e.Description();
    }
}

} // namespace
