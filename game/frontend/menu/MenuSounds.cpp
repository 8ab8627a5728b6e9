/*
 * Loads the menu's WAV files into numbered slots and plays them through hooks set in the UI
 * toolkit, so widgets make sounds without knowing about this code. Slots and the music segment
 * live in function-local statics shared by all the functions here. initMenuSounds fills them and
 * sets the volume, the play functions start a slot's segment if it has one, and releaseMenuSounds
 * empties everything so that a later init can load again. A sound that cannot be had leaves its
 * slot without a segment, which playing passes over.
 */
#include "game/frontend/menu/MenuSounds.h"

#include "engine/core/files/MappedMemory.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/ErrorLogLine.h"
#include "engine/render/sound/Sound3D.h"
#include "engine/render/sound/SoundLayer.h"
#include "engine/render/sound/Volume.h"
#include "engine/ui/menu/UIState.h"
#include "game/frontend/menu/StartMenu.h"
#include "game/objects/base/AudioVolumes.h"
#include "platform/dsound/MusicManager.h"
#include "platform/dsound/WaveReader.h"
#include "platform/win32/System.h"

#include <array>
#include <memory>

namespace {

constexpr const char* soundFolder = "sounds/menu";

// A slot has three states: no file means nothing was loaded, a file without a segment means it was
// tried and stays silent, and both together can be played. The segment is made from the file's
// bytes, so the file is kept beside it.
struct CSoundSlot {
    std::unique_ptr<CMusicSegment> segment;
    Brak::CRefPtr<JMappedMemory> file;
};

// Being a local static, the array is built on first use, whatever order other global objects are
// set up in.
std::array<CSoundSlot, menuSoundSlotCount>& slots()
{
    static std::array<CSoundSlot, menuSoundSlotCount> s;
    return s;
}

// "music1.wav" as a segment repeating for ever. Never started: the menu
// music node plays the music; the segment only holds the file.
std::unique_ptr<CMusicSegment>& musicSegment()
{
    static std::unique_ptr<CMusicSegment> s;
    return s;
}

std::string soundPath(const std::string& name) { return std::string(soundFolder) + "/" + name; }

// A segment of the file's bytes, or null without a music manager or when
// the manager refuses them.
std::unique_ptr<CMusicSegment> makeSegment(JMappedMemory& file, DWORD repeats)
{
    CMusicManager* manager = Brak::getMusicManager();
    if (!manager)
        return nullptr;
    CMusicSegment* segment = nullptr;
    if (FAILED(manager->CreateSegmentFromMemory(file.getData(), file.getSize(), &segment)) || !segment)
        return nullptr;
    // The raw pointer gets its owner at once, so the segment is freed however the function is
    // left.
    std::unique_ptr<CMusicSegment> owned(segment);
    owned->SetRepeats(repeats);
    return owned;
}

// The secondary flag lets the sound play over what is already running instead of replacing it. The
// index is not checked here, so it must be within 0 to 6; the callers pass 0 to 4.
void play(int slot)
{
    if (CMusicSegment* segment = slots()[std::size_t(slot)].segment.get())
        segment->Play(DMUS_SEGF_SECONDARY, nullptr);
}

} // namespace

void loadMenuSound(int slot, const std::string& name)
{
    CSoundSlot& s = slots().at(std::size_t(slot));
    // The file, not the segment, marks a slot as done: one that failed to become a segment is not
    // tried again until releaseMenuSounds clears it.
    if (s.file)
        return;
    const std::string path = soundPath(name);
    // A missing file leaves the slot fully empty, so a later call looks for it again.
    if (!Brak::resourceFileExists(path, nullptr))
        return;
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, path, nullptr);
    // Kept even when it does not read, so it is noted once.
    s.file = file;
    if (menuSoundReads(*file, "the menu plays no sound in its place"))
        s.segment = makeSegment(*file, 0);
}

bool menuSoundReads(JMappedMemory& file, const char* without)
{
    try {
        // The decoded wave is thrown away; only whether reading raises a CWaveError matters. Other
        // exceptions pass through to the caller.
        Brak::dsound::readWave(file.getData(), file.getSize(), file.getName());
    } catch (const Brak::dsound::CWaveError& e) {
        platform::writeErrorLog(formatErrorLogLine(readableTypeName(typeid(e)), e.description() + "; " + without));
        return false;
    }
    return true;
}

void initMenuSounds()
{
    // The music segment is the sign that loading is done. While it is missing, for example without
    // a music manager, each call runs this block again; filled slots are skipped and the hooks are
    // set to the same functions.
    if (!musicSegment()) {
        const std::string music = soundPath("music1.wav");
        if (!StartMenu::menuTrack().menuMusicFile && Brak::resourceFileExists(music, nullptr)) {
            Brak::openResourceFile(StartMenu::menuTrack().menuMusicFile, music, nullptr);
            musicSegment() = makeSegment(*StartMenu::menuTrack().menuMusicFile, DMUS_SEG_REPEAT_INFINITE);
        }
        loadMenuSound(0, "mouseHover.wav");
        loadMenuSound(1, "click.wav");
        loadMenuSound(2, "changeSelected.wav");
        loadMenuSound(3, "scrollchanged.wav");
        loadMenuSound(4, "switch.wav");
        Brak::UI::CHooks& hooks = Brak::UI::getHooks();
        // All hooks are cleared first, so any set elsewhere before this call are lost.
        hooks = {};
        hooks.scrollTable1 = [](Brak::JNode*) { playClickSound(); };
        hooks.textBox = [](Brak::JNode*) { playClickSound(); };
        hooks.hover = [](Brak::JNode*) { playHoverSound(); };
        hooks.scrollTable2 = [](Brak::JNode*) { playChangeSelectedSound(); };
        hooks.scrollBar = [](Brak::JNode*) { playScrollSound(); };
        hooks.goMenu = [](Brak::JNode*) { playSwitchSound(); };
        hooks.showModal = [](Brak::JNode*) { playSwitchSound(); };
        hooks.modalReturn = [](Brak::JNode*) { playSwitchSound(); };
    }
    // This part stands outside the block above, so calling again after the player changes the
    // volume applies the new value without reloading anything.
    const float music = getAudioVolumes().Music;
    if (CMusicManager* manager = Brak::getMusicManager()) {
        if (IDirectMusicPerformance8* performance = manager->GetPerformance()) {
            // The performance takes its master volume as a LONG in hundredths of a decibel, hence
            // the conversion; the menu music node below takes the setting as it is.
            LONG volume = Brak::volumeToMillibels(music);
            performance->SetGlobalParam(GUID_PerfMasterVolume, &volume, sizeof volume);
        }
    }
    if (StartMenu::menuTrack().menuMusic) {
        StartMenu::menuTrack().menuMusic->setVolume(music);
        StartMenu::menuTrack().menuMusic->setVisible(true);
    }
}

void releaseMenuSounds()
{
    if (musicSegment()) {
        // Stopped before it is freed, and freed before the file it was made from is let go; the
        // slots below keep the same order.
        musicSegment()->Stop();
        musicSegment().reset();
        StartMenu::menuTrack().menuMusicFile = nullptr;
    }
    // Silent slots let go of their files too, so a later load finds a
    // music manager that has come since.
    for (CSoundSlot& s : slots()) {
        if (s.segment) {
            s.segment->Stop();
            s.segment.reset();
        }
        s.file = nullptr;
    }
    if (StartMenu::menuTrack().menuMusic)
        StartMenu::menuTrack().menuMusic->setVisible(false);
}

// Segments count, files do not: a slot holding only an unreadable file does not make this true.
bool areMenuSoundsLoaded()
{
    if (musicSegment())
        return true;
    for (const CSoundSlot& s : slots())
        if (s.segment)
            return true;
    return false;
}

// These numbers must match the slots initMenuSounds loads the files into.
void playHoverSound() { play(0); }
void playClickSound() { play(1); }
void playChangeSelectedSound() { play(2); }
void playScrollSound() { play(3); }
void playSwitchSound() { play(4); }

bool hasMenuSoundFile(int slot) { return bool(slots().at(std::size_t(slot)).file); }
bool hasMenuSoundSegment(int slot) { return bool(slots().at(std::size_t(slot)).segment); }
bool hasMenuMusicSegment() { return bool(musicSegment()); }
