// The start menu's interface sounds: the WAV files of "sounds/menu" played
// over everything else when the cursor comes over a button, a table scrolls
// or changes its selection, a bar moves and a page or pop-up switches; and
// the player's music volume applied to the menu music.
//
//   slot 0 "mouseHover.wav"      UI hook 0 (hover)
//   slot 1 "click.wav"           hooks 1 and 3 (table scroll buttons, text box)
//   slot 2 "changeSelected.wav"  hook 2 (table selection)
//   slot 3 "scrollchanged.wav"   hook 4 (scroll bar)
//   slot 4 "switch.wav"          hooks 5, 6 and 7 (goMenu, showModal, return)
//
// A missing file or music manager leaves its sound silent; a file that does
// not read as a wave is noted in the error log and stays silent too.
#pragma once

#include <string>

class JMappedMemory;

constexpr int menuSoundSlotCount = 7;

// Loads the slots still empty, sets the UI hooks and, on every call, the
// music volume: the music manager's master volume and the menu music node's
// volume (which is then shown, so it plays).
void initMenuSounds();
// Fills one slot from "sounds/menu/<name>" unless it holds a file already.
void loadMenuSound(int slot, const std::string& name);
// Whether the file reads as a wave; one that does not is noted in the error
// log, in a line with its date, time and error type as every error's, with
// what the menu does without it ("; <without>").
bool menuSoundReads(JMappedMemory& file, const char* without);
// Stops and frees every segment and file loaded here and hides the menu
// music node. The UI hooks stay; they then play nothing.
void releaseMenuSounds();
// Whether a slot or the "music1.wav" segment holds a sound.
bool areMenuSoundsLoaded();

void playHoverSound();
void playClickSound();
void playChangeSelectedSound();
void playScrollSound();
void playSwitchSound();

// Whether slot holds a file and whether it has a segment (tests).
bool hasMenuSoundFile(int slot);
bool hasMenuSoundSegment(int slot);
bool hasMenuMusicSegment();
