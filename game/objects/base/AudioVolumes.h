// The pilot settings' linear volumes (0 to 1), each 1.0 at program start.
// Engine scales the aircraft engine sounds, Effects the other game sounds.
#pragma once

struct CAudioVolumes {
    float Speech = 1.0f;
    float Engine = 1.0f;
    float Effects = 1.0f;
    float Music = 1.0f;
};

// The program's one record.
CAudioVolumes& getAudioVolumes();
