// The menu sounds on a recording music manager: which file each UI hook
// plays, one load between releases, silence without a file or manager,
// the music volume on every call, and the release order.
#include "PlayerStorage.h"

#include "engine/render/sound/Sound3D.h"
#include "engine/ui/menu/UIState.h"
#include "game/frontend/menu/MenuSounds.h"
#include "game/frontend/menu/StartMenu.h"
#include "game/objects/base/AudioVolumes.h"
#include "game/support/RecordingMusicManager.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

namespace {

const char* const kFiles[] = {"mouseHover.wav", "click.wav", "changeSelected.wav", "scrollchanged.wav", "switch.wav"};

class MenuSounds : public frontendtest::PlayerStorage {
protected:
    void SetUp() override
    {
        PlayerStorage::SetUp();
        getAudioVolumes() = {};
        music = std::make_unique<testsupport::RecordingMusicManager>();
    }
    void TearDown() override
    {
        // Segments go before their manager.
        releaseMenuSounds();
        StartMenu::menuTrack().menuMusicFile = nullptr;
        StartMenu::menuTrack().menuMusic = nullptr;
        music.reset();
        PlayerStorage::TearDown();
    }
    // Each file is a wave of its own name, which names the segments made
    // of it.
    void storeSounds(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            store(std::string("sounds/menu/") + name, testsupport::namedWave(name));
    }
    void storeAllSounds()
    {
        for (const char* name : kFiles)
            store(std::string("sounds/menu/") + name, testsupport::namedWave(name));
    }
    int plays(const char* name) const { return music->playsOf(name); }

    std::unique_ptr<testsupport::RecordingMusicManager> music;
};

using HookPtr = Brak::UI::Hook Brak::UI::CHooks::*;

TEST_F(MenuSounds, EachHookPlaysItsSlotAsASecondarySegment)
{
    storeAllSounds();
    initMenuSounds();
    const struct {
        HookPtr hook;
        const char* file;
    } cases[] = {
        {&Brak::UI::CHooks::hover, "mouseHover.wav"},        {&Brak::UI::CHooks::scrollTable1, "click.wav"},
        {&Brak::UI::CHooks::textBox, "click.wav"},           {&Brak::UI::CHooks::scrollTable2, "changeSelected.wav"},
        {&Brak::UI::CHooks::scrollBar, "scrollchanged.wav"}, {&Brak::UI::CHooks::goMenu, "switch.wav"},
        {&Brak::UI::CHooks::showModal, "switch.wav"},        {&Brak::UI::CHooks::modalReturn, "switch.wav"},
    };
    for (const auto& c : cases) {
        const int before = plays(c.file);
        Brak::UI::Hook hook = Brak::UI::getHooks().*(c.hook);
        ASSERT_NE(hook, nullptr) << c.file;
        hook(nullptr);
        EXPECT_EQ(plays(c.file), before + 1) << c.file;
        EXPECT_EQ(music->made(c.file).at(0)->lastFlags, DMUS_SEGF_SECONDARY);
        EXPECT_EQ(music->made(c.file).at(0)->repeats, 0u);
    }
    // Nothing else was played along the way.
    int total = 0;
    for (const auto& segment : music->segments)
        total += segment->plays;
    EXPECT_EQ(total, 8);
}

TEST_F(MenuSounds, AMissingClickLeavesTablesSilentAndTheRestAudible)
{
    storeSounds({"mouseHover.wav", "changeSelected.wav", "scrollchanged.wav", "switch.wav"});
    initMenuSounds();
    EXPECT_FALSE(hasMenuSoundFile(1));
    Brak::UI::CHooks& hooks = Brak::UI::getHooks();
    hooks.scrollTable1(nullptr);
    hooks.textBox(nullptr);
    int total = 0;
    for (const auto& segment : music->segments)
        total += segment->plays;
    EXPECT_EQ(total, 0);
    hooks.hover(nullptr);
    hooks.scrollTable2(nullptr);
    hooks.scrollBar(nullptr);
    hooks.goMenu(nullptr);
    EXPECT_EQ(plays("mouseHover.wav"), 1);
    EXPECT_EQ(plays("changeSelected.wav"), 1);
    EXPECT_EQ(plays("scrollchanged.wav"), 1);
    EXPECT_EQ(plays("switch.wav"), 1);
}

TEST_F(MenuSounds, TwoInitsLoadEachSlotOnceAndSetTheVolumeTwice)
{
    storeAllSounds();
    initMenuSounds();
    getAudioVolumes().Music = 0.1f;
    initMenuSounds();
    for (const char* name : kFiles)
        EXPECT_EQ(music->made(name).size(), 1u) << name;
    EXPECT_EQ(music->recorder.masterVolumes, (std::vector<LONG>{0, -2000}));
}

TEST_F(MenuSounds, AfterAReleaseTheHooksStayAndPlayNothingUntilTheNextInit)
{
    storeAllSounds();
    initMenuSounds();
    releaseMenuSounds();
    for (const char* name : kFiles) {
        EXPECT_TRUE(music->made(name).at(0)->released) << name;
        EXPECT_GE(music->made(name).at(0)->stops, 1) << name;
    }
    EXPECT_FALSE(areMenuSoundsLoaded());
    Brak::UI::CHooks& hooks = Brak::UI::getHooks();
    ASSERT_NE(hooks.hover, nullptr);
    hooks.hover(nullptr);
    hooks.goMenu(nullptr);
    EXPECT_EQ(plays("mouseHover.wav"), 0);
    EXPECT_EQ(plays("switch.wav"), 0);

    initMenuSounds();
    EXPECT_EQ(music->made("click.wav").size(), 2u);
    hooks.hover(nullptr);
    EXPECT_EQ(plays("mouseHover.wav"), 1);
}

TEST_F(MenuSounds, MusicVolumeGoesToTheMasterAndTheMenuMusicNode)
{
    Brak::CRefPtr<Brak::JSound3D> node(new Brak::JSound3D(nullptr, true));
    node->setVisible(false);
    StartMenu::menuTrack().menuMusic = node;
    getAudioVolumes().Music = 0.5f;
    initMenuSounds();
    EXPECT_EQ(music->recorder.masterVolumes, std::vector<LONG>{-602});
    ASSERT_NE(node->getVolume(), nullptr);
    EXPECT_FLOAT_EQ(*node->getVolume(), 0.5f);
    EXPECT_TRUE(node->isVisible());

    releaseMenuSounds();
    EXPECT_FALSE(node->isVisible());
}

TEST_F(MenuSounds, MusicOneIsHeldAsAnEndlessSegmentThatNeverStarts)
{
    storeSounds({"music1.wav"});
    initMenuSounds();
    ASSERT_EQ(music->made("music1.wav").size(), 1u);
    EXPECT_EQ(music->made("music1.wav")[0]->repeats, DMUS_SEG_REPEAT_INFINITE);
    EXPECT_EQ(music->made("music1.wav")[0]->plays, 0);
    EXPECT_TRUE(StartMenu::menuTrack().menuMusicFile);
    initMenuSounds();
    EXPECT_EQ(music->made("music1.wav").size(), 1u);
    releaseMenuSounds();
    EXPECT_TRUE(music->made("music1.wav")[0]->released);
    EXPECT_FALSE(StartMenu::menuTrack().menuMusicFile);
}

TEST_F(MenuSounds, TheMenuTrackHeldAlreadyMakesNoMusicOneSegment)
{
    storeSounds({"music1.wav", "music2.wav"});
    Brak::openResourceFile(StartMenu::menuTrack().menuMusicFile, "sounds/menu/music2.wav", nullptr);
    initMenuSounds();
    EXPECT_TRUE(music->made("music1.wav").empty());
    releaseMenuSounds();
    // Not the release's to drop: the menu plays it.
    EXPECT_TRUE(StartMenu::menuTrack().menuMusicFile);
}

TEST_F(MenuSounds, WithoutAMusicManagerEverythingIsSilent)
{
    storeAllSounds();
    music.reset();
    ASSERT_EQ(Brak::getMusicManager(), nullptr);
    initMenuSounds();
    EXPECT_TRUE(hasMenuSoundFile(0));
    EXPECT_FALSE(hasMenuSoundSegment(0));
    EXPECT_FALSE(areMenuSoundsLoaded());
    Brak::UI::getHooks().hover(nullptr);
    playSwitchSound();
}

} // namespace
